#include "core/objectthreadcall.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace {

// One call on its way into another thread. Whoever moves it from waiting to
// running (the object's event loop or a serving hand-shake) runs it; the caller
// gives up only while it is still waiting.
struct PendingCall
{
    enum Phase { Waiting, Running, Abandoned };

    PendingCall(QObject *pContext, const std::function<void()> &fnCall, QThread *pCaller)
        : pObject(pContext)
        , fn(fnCall)
        , pFrom(pCaller)
        , pTo(pContext->thread())
    {
    }

    // In the object's thread.
    void run()
    {
        int iWaiting = Waiting;
        if (!pObject || !iPhase.compare_exchange_strong(iWaiting, Running))
            return;
        fn();
        semDone.release();
    }
    bool abandon()
    {
        int iWaiting = Waiting;
        return iPhase.compare_exchange_strong(iWaiting, Abandoned);
    }

    QPointer<QObject> pObject;
    const std::function<void()> &fn;
    QThread *const pFrom;
    QThread *const pTo;
    std::atomic<int> iPhase{Waiting};
    QSemaphore semDone;
};

// The servable calls on their way and the hand-shakes in progress, of all threads.
struct CallBoard
{
    QMutex mutex;
    QWaitCondition wake;
    QList<std::shared_ptr<PendingCall>> lServable;
    // A thread in a hand-shake -> the thread it waits for.
    QHash<QThread *, QThread *> hWaits;

    bool waitsFor(QThread *pWaiting, QThread *pAwaited)
    {
        QMutexLocker locker(&mutex);
        return hWaits.value(pWaiting) == pAwaited;
    }
    void remove(const std::shared_ptr<PendingCall> &pCall)
    {
        QMutexLocker locker(&mutex);
        lServable.removeOne(pCall);
    }
    // The next servable call of pFrom into pTo that nobody has taken; null for none.
    std::shared_ptr<PendingCall> next(QThread *pTo, QThread *pFrom)
    {
        for (const std::shared_ptr<PendingCall> &pCall : std::as_const(lServable)) {
            if (pCall->pTo == pTo && pCall->pFrom == pFrom && pCall->iPhase.load() == PendingCall::Waiting)
                return pCall;
        }
        return nullptr;
    }
};

CallBoard &callBoard()
{
    static CallBoard board;
    return board;
}

// Waits for the call; on giving up the call is abandoned, unless it has begun,
// in which case it is waited for to the end.
ThreadCallStatus waitForCall(PendingCall &call, const ThreadCallOptions &options)
{
    const QDeadlineTimer deadline(qMax(options.iTimeoutMs, 0));
    const int iSliceMs = qMax(options.iSliceMs, 1);
    for (;;) {
        const int iWaitMs = int(qMin<qint64>(iSliceMs, qMax<qint64>(deadline.remainingTime(), 0)));
        if (call.semDone.tryAcquire(1, iWaitMs))
            return ThreadCallStatus::Done;
        ThreadCallStatus eGiveUp = ThreadCallStatus::Done;
        if (call.pObject.isNull())
            eGiveUp = ThreadCallStatus::Gone;
        else if (!options.bServable && callBoard().waitsFor(call.pTo, call.pFrom))
            eGiveUp = ThreadCallStatus::WouldDeadlock;
        else if (options.fnKeepWaiting && !options.fnKeepWaiting())
            eGiveUp = ThreadCallStatus::Cancelled;
        else if (deadline.hasExpired())
            eGiveUp = ThreadCallStatus::TimedOut;
        if (eGiveUp == ThreadCallStatus::Done)
            continue;
        if (call.abandon())
            return eGiveUp;
        // It has begun: it finishes without waiting for anything of ours.
        call.semDone.acquire();
        return ThreadCallStatus::Done;
    }
}

} // namespace

ThreadCallStatus runInObjectThread(QObject *pContext, const std::function<void()> &fn, const ThreadCallOptions &options)
{
    if (!pContext)
        return ThreadCallStatus::Gone;
    QThread *pCaller = QThread::currentThread();
    if (pContext->thread() == pCaller) {
        fn();
        return ThreadCallStatus::Done;
    }
    auto pCall = std::make_shared<PendingCall>(pContext, fn, pCaller);
    CallBoard &board = callBoard();
    if (!options.bServable && board.waitsFor(pCall->pTo, pCaller))
        return ThreadCallStatus::WouldDeadlock;
    if (options.bServable) {
        QMutexLocker locker(&board.mutex);
        board.lServable.append(pCall);
        board.wake.wakeAll();
    }
    QMetaObject::invokeMethod(
        pContext, [pCall]() { pCall->run(); }, Qt::QueuedConnection);
    const ThreadCallStatus eStatus = waitForCall(*pCall, options);
    if (options.bServable)
        board.remove(pCall);
    return eStatus;
}

QString threadCallFailure(ThreadCallStatus eStatus, int iTimeoutMs)
{
    switch (eStatus) {
    case ThreadCallStatus::Done:
        return QString();
    case ThreadCallStatus::TimedOut:
        return QStringLiteral("no answer within %1 ms").arg(iTimeoutMs);
    case ThreadCallStatus::Gone:
        return QStringLiteral("the object no longer exists");
    case ThreadCallStatus::Cancelled:
        return QStringLiteral("the call was cancelled");
    case ThreadCallStatus::WouldDeadlock:
        return QStringLiteral("not possible while the program waits for this thread");
    }
    return QString();
}

void waitServingCallsFrom(QSemaphore &sem, QThread *pFrom)
{
    QThread *pThis = QThread::currentThread();
    if (!pFrom || pFrom == pThis) {
        sem.acquire();
        return;
    }
    CallBoard &board = callBoard();
    QThread *pOuter = nullptr;
    {
        QMutexLocker locker(&board.mutex);
        pOuter = board.hWaits.value(pThis);
        board.hWaits.insert(pThis, pFrom);
    }
    while (!sem.tryAcquire()) {
        std::shared_ptr<PendingCall> pCall;
        {
            QMutexLocker locker(&board.mutex);
            pCall = board.next(pThis, pFrom);
            // The permit is released without a word to the board: look again soon.
            if (!pCall && board.wake.wait(&board.mutex, 2))
                pCall = board.next(pThis, pFrom);
        }
        if (pCall)
            pCall->run();
    }
    QMutexLocker locker(&board.mutex);
    if (pOuter)
        board.hWaits.insert(pThis, pOuter);
    else
        board.hWaits.remove(pThis);
}
