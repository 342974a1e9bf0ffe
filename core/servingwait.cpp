#include "core/servingwait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

thread_local int t_iWaits = 0;

} // namespace

ServingWait::ServingWait()
{
    ++t_iWaits;
}

ServingWait::~ServingWait()
{
    --t_iWaits;
}

int ServingWait::depth()
{
    return t_iWaits;
}

void ServingWait::serve(int iMaxWaitMs) const
{
    if (!QThread::currentThread()->eventDispatcher()) {
        QThread::msleep(static_cast<unsigned long>(qMax(0, iMaxWaitMs)));
        return;
    }
    if (iMaxWaitMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The timer ends the wait for an event at the latest; what is pending runs at once.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(iMaxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
