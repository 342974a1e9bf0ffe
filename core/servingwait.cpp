#include "core/servingwait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

int ServingWait::depth()
{
    // Each wait holds one suspension, and nothing else makes one.
    return DeliveryPass::Suspension::depth();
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
