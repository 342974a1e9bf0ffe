#include "core/thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>

#include <atomic>
#include <ctime>
#include <limits>

namespace {

// Monotonic milliseconds of the first stop request, 0 while there was none.
std::atomic<qint64> s_iStopRequestedAt{0};
static_assert(std::atomic<qint64>::is_always_lock_free, "written from a signal handler");

qint64 monotonicMs()
{
    timespec ts = {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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

void Thread::noteStopRequest()
{
    qint64 iNone = 0;
    s_iStopRequestedAt.compare_exchange_strong(iNone, qMax<qint64>(1, monotonicMs()));
}

bool Thread::stopRequested()
{
    return s_iStopRequestedAt.load() != 0;
}

BoundedWait::BoundedWait(qint64 iMs)
    : m_iStartMs(monotonicMs())
    , m_iMs(iMs)
{
}

int BoundedWait::remainingMs() const
{
    const qint64 iNow = monotonicMs();
    qint64 iLeft = m_iStartMs + m_iMs - iNow;
    const qint64 iStop = s_iStopRequestedAt.load();
    if (iStop != 0)
        iLeft = qMin(iLeft, qMax(iStop, m_iStartMs) + Thread::kStopGraceMs - iNow);
    return int(qBound<qint64>(0, iLeft, qint64(std::numeric_limits<int>::max())));
}
