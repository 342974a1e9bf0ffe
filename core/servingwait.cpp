#include "core/servingwait.h"

#include "core/roadstate.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>
#include <vector>

namespace {

thread_local quint64 t_uRounds = 0;
thread_local qint64 t_iRoundEndMs = -1;
// The loop level the innermost serve running dispatches at (-1: none): a
// loop deeper than it is one of its own inside a wait.
thread_local int t_iServeLevel = -1;

struct AfterRound
{
    QPointer<QObject> pContext;
    std::function<void()> fn;
};
thread_local std::vector<AfterRound> t_vAfterRound;
// The dispatcher whose loops are watched for the rounds they serve.
thread_local QPointer<QAbstractEventDispatcher> t_pWatched;

void roundServed()
{
    ++t_uRounds;
    t_iRoundEndMs = RoadParts::coarseMs();
    if (t_vAfterRound.empty())
        return;
    std::vector<AfterRound> vDue;
    vDue.swap(t_vAfterRound);
    for (AfterRound &due : vDue) {
        if (due.pContext)
            QMetaObject::invokeMethod(due.pContext.data(), std::move(due.fn), Qt::QueuedConnection);
    }
}

// The thread's dispatcher is about to wait for events: a loop of its own
// running inside a wait (a dialog's) has served what was pending, a round.
// A serve's own dispatch is counted when the serve ends.
void loopWaits()
{
    if (ServingWait::depth() > 0 && QThread::currentThread()->loopLevel() > t_iServeLevel)
        roundServed();
}

void watchLoops(QAbstractEventDispatcher *pDispatcher)
{
    if (t_pWatched == pDispatcher)
        return;
    t_pWatched = pDispatcher;
    QObject::connect(pDispatcher, &QAbstractEventDispatcher::aboutToBlock, pDispatcher, &loopWaits,
                     Qt::DirectConnection);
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

void ServingWait::afterRound(QObject *pContext, std::function<void()> fn)
{
    if (depth() == 0) {
        QMetaObject::invokeMethod(pContext, std::move(fn), Qt::QueuedConnection);
        return;
    }
    t_vAfterRound.push_back(AfterRound{pContext, std::move(fn)});
}

void ServingWait::serve(int iMaxWaitMs) const
{
    QThread *pThread = QThread::currentThread();
    QAbstractEventDispatcher *pDispatcher = pThread->eventDispatcher();
    if (!pDispatcher) {
        QThread::msleep(static_cast<unsigned long>(qMax(0, iMaxWaitMs)));
        return;
    }
    watchLoops(pDispatcher);
    const int iOuterLevel = std::exchange(t_iServeLevel, pThread->loopLevel());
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
    } else {
        // The timer ends the wait for an event at the latest; what is pending runs at once.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(static_cast<int>(iLeftMs));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    t_iServeLevel = iOuterLevel;
    roundServed();
}
