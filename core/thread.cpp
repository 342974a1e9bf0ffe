#include "core/thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>

namespace {

void waitProcessingEvents(unsigned int ms, QObject *pScript)
{
    if (ms == 0)
        return;
    QMetaMethod trigger;
    if (pScript) {
        const QMetaObject *pMeta = pScript->metaObject();
        const int iIndex = pMeta->indexOfMethod("triggerWatchdog()");
        if (iIndex >= 0)
            trigger = pMeta->method(iIndex);
    }
    QElapsedTimer timer;
    timer.start();
    qint64 next = 0;
    for (;;) {
        const qint64 elapsed = timer.elapsed();
        if (elapsed >= qint64(ms))
            return;
        if (elapsed < next)
            QThread::msleep(1);
        next = elapsed + 1;
        if (trigger.isValid())
            trigger.invoke(pScript, Qt::DirectConnection);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (next >= qint64(ms))
            return;
    }
}

} // namespace

void Thread::busyWait(unsigned int ms)
{
    waitProcessingEvents(ms, nullptr);
}

void Thread::sleep(unsigned int ms, QObject *pScript)
{
    waitProcessingEvents(ms, pScript);
}

void Thread::msleep(unsigned int ms)
{
    QThread::msleep(ms);
}
