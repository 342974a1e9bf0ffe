#include "core/servingwait.h"

#include "core/roadstate.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace {

thread_local quint64 t_uRounds = 0;
thread_local qint64 t_iRoundEndMs = -1;

void roundServed()
{
    ++t_uRounds;
    t_iRoundEndMs = RoadParts::coarseMs();
}

} // namespace

int ServingWait::depth()
{
    // Each wait holds one suspension, and nothing else makes one.
    return DeliveryPass::Suspension::depth();
}

quint64 ServingWait::rounds()
{
    return t_uRounds;
}

qint64 ServingWait::sinceRoundMs()
{
    const qint64 iNow = RoadParts::coarseMs();
    if (t_iRoundEndMs < 0)
        t_iRoundEndMs = iNow;
    return iNow - t_iRoundEndMs;
}

void ServingWait::serve(int iMaxWaitMs) const
{
    if (!QThread::currentThread()->eventDispatcher()) {
        QThread::msleep(static_cast<unsigned long>(qMax(0, iMaxWaitMs)));
        return;
    }
    // Posted events first: a dispatcher may hold back, inside a wait begun by
    // a posted event's handler, the events posted before that handler ran
    // until something new is posted (the glib dispatcher does). The time
    // they took counts to the wait; once it is spent, the rest (timers,
    // sockets) is served without blocking, so the wait looks at its end soon.
    QElapsedTimer posted;
    posted.start();
    QCoreApplication::sendPostedEvents();
    const qint64 iLeftMs = iMaxWaitMs - posted.elapsed();
    if (iMaxWaitMs <= 0 || iLeftMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        roundServed();
        return;
    }
    // The timer ends the wait for an event at the latest; what is pending runs at once.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(static_cast<int>(iLeftMs));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    roundServed();
}
