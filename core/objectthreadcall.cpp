#include "core/objectthreadcall.h"

#include "core/runningcode.h"
#include "core/thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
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

// The thread whose call runs in this thread now.
thread_local QThread *t_pCallFrom = nullptr;

// One call on its way into another thread. Whoever moves it from waiting to
// running (the object's event loop or a serving hand-shake) runs it; the caller
// gives up only while it is still waiting. A hand-shake that waits for the
// caller refuses a call it may not serve.
struct PendingCall
{
    enum Phase { Waiting, Running, Abandoned, Refused };

    PendingCall(QObject *pContext, const std::function<void()> &fnCall, QThread *pCaller, bool bServableCall)
        : pObject(pContext)
        , fn(fnCall)
        , pFrom(pCaller)
        , pTo(pContext->thread())
        , bServable(bServableCall)
        , caller(RunningCode::caller())
    {
    }

    // In the object's thread.
    void run()
    {
        int iWaiting = Waiting;
        if (!pObject || !iPhase.compare_exchange_strong(iWaiting, Running))
            return;
        {
            const CallFromScope scope(pFrom);
            // The caller's code waits for this: its projects' objects must outlive it.
            const RunningCode::OnBehalf onBehalf(caller);
            fn();
        }
        semDone.release();
    }
    bool abandon()
    {
        int iWaiting = Waiting;
        return iPhase.compare_exchange_strong(iWaiting, Abandoned);
    }
    // In the object's thread, while it waits for the caller.
    void refuse()
    {
        int iWaiting = Waiting;
        if (iPhase.compare_exchange_strong(iWaiting, Refused))
            semDone.release();
    }

    QPointer<QObject> pObject;
    const std::function<void()> &fn;
    QThread *const pFrom;
    QThread *const pTo;
    const bool bServable;
    // Whose code runs in the caller while it waits, and where steps that wait
    // for it go (RunningCode::caller, taken there).
    const RunningCode::Caller caller;
    std::atomic<int> iPhase{Waiting};
    QSemaphore semDone;
};

// The calls on their way and the hand-shakes in progress, of all threads. Only
// the hand-shake itself knows whether it still waits for a caller: it may have
// got its answer and not have seen it yet.
struct CallBoard
{
    QMutex mutex;
    QWaitCondition wake;
    QList<std::shared_ptr<PendingCall>> lCalls;

    void add(const std::shared_ptr<PendingCall> &pCall)
    {
        QMutexLocker locker(&mutex);
        lCalls.append(pCall);
        wake.wakeAll();
    }
    void remove(const std::shared_ptr<PendingCall> &pCall)
    {
        QMutexLocker locker(&mutex);
        lCalls.removeOne(pCall);
    }
    // The next call of pFrom into pTo that nobody has taken; null for none.
    std::shared_ptr<PendingCall> next(QThread *pTo, QThread *pFrom)
    {
        for (const std::shared_ptr<PendingCall> &pCall : std::as_const(lCalls)) {
            if (pCall->pTo == pTo && pCall->pFrom == pFrom && pCall->iPhase.load() == PendingCall::Waiting)
                return pCall;
        }
        return nullptr;
    }
};

// How often a serving wait looks whether what it waits for has come.
constexpr int kServeSliceMs = 2;

CallBoard &callBoard()
{
    static CallBoard board;
    return board;
}

// Waits for the call; on giving up the call is abandoned, unless it has begun,
// in which case it is waited for to the end.
ThreadCallStatus waitForCall(PendingCall &call, const ThreadCallOptions &options)
{
    ThreadCallStatus eEnd = ThreadCallStatus::Done;
    const bool bEnded = Thread::waitBounded(
        qMax(options.iTimeoutMs, 1),
        [&](int iSliceMs) {
            if (call.semDone.tryAcquire(1, iSliceMs))
                return true;
            if (call.pObject.isNull())
                eEnd = ThreadCallStatus::Gone;
            else if (options.fnKeepWaiting && !options.fnKeepWaiting())
                eEnd = ThreadCallStatus::Cancelled;
            else
                return false;
            return true;
        },
        qMax(options.iSliceMs, 1));
    if (!bEnded)
        eEnd = Thread::stopRequested() ? ThreadCallStatus::Cancelled : ThreadCallStatus::TimedOut;
    if (eEnd == ThreadCallStatus::Done || !call.abandon()) {
        // Done, refused, or begun: it finishes without waiting for anything of ours.
        if (eEnd != ThreadCallStatus::Done)
            call.semDone.acquire();
        return call.iPhase.load() == PendingCall::Refused ? ThreadCallStatus::WouldDeadlock : ThreadCallStatus::Done;
    }
    return eEnd;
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
    auto pCall = std::make_shared<PendingCall>(pContext, fn, pCaller, options.bServable);
    // A hand-shake of the object's thread with this one runs the call, or refuses it.
    CallBoard &board = callBoard();
    board.add(pCall);
    QMetaObject::invokeMethod(
        pContext, [pCall]() { pCall->run(); }, Qt::QueuedConnection);
    const ThreadCallStatus eStatus = waitForCall(*pCall, options);
    board.remove(pCall);
    return eStatus;
}

namespace {

// What a call to an object of pThread is posted to: the application object for
// the GUI thread; otherwise the object itself (whose thread keeps it while
// calls wait for it), null when it is gone.
QObject *callContext(const QPointer<QObject> &pObject, QThread *pThread)
{
    QCoreApplication *pApplication = QCoreApplication::instance();
    if (pApplication && pThread == pApplication->thread())
        return pApplication;
    return pObject.data();
}

} // namespace

ThreadCallStatus runOnGuardedObject(const QPointer<QObject> &pObject, QThread *pThread,
                                    const std::function<void(QObject *)> &fn, const ThreadCallOptions &options)
{
    if (pThread == QThread::currentThread()) {
        QObject *pTarget = pObject.data();
        if (!pTarget)
            return ThreadCallStatus::Gone;
        fn(pTarget);
        return ThreadCallStatus::Done;
    }
    bool bGone = false;
    const ThreadCallStatus eStatus = runInObjectThread(
        callContext(pObject, pThread),
        [&]() {
            QObject *pTarget = pObject.data();
            if (pTarget)
                fn(pTarget);
            else
                bGone = true;
        },
        options);
    return eStatus == ThreadCallStatus::Done && bGone ? ThreadCallStatus::Gone : eStatus;
}

void postToGuardedObject(const QPointer<QObject> &pObject, QThread *pThread, std::function<void(QObject *)> fn)
{
    QObject *pContext = callContext(pObject, pThread);
    if (!pContext)
        return;
    QThread *pFrom = QThread::currentThread();
    QMetaObject::invokeMethod(
        pContext,
        [pObject, fn, pFrom]() {
            const CallFromScope scope(pFrom);
            if (QObject *pTarget = pObject.data())
                fn(pTarget);
        },
        Qt::QueuedConnection);
}

QThread *threadOfRunningCall()
{
    return t_pCallFrom;
}

CallFromScope::CallFromScope(QThread *pFrom)
    : m_pOuter(t_pCallFrom)
{
    t_pCallFrom = pFrom;
}

CallFromScope::~CallFromScope()
{
    t_pCallFrom = m_pOuter;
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

bool waitServingCallsFrom(QThread *pFrom, qint64 iTimeoutMs, const std::function<bool()> &fnDone,
                          const StopRequest *pStop)
{
    QThread *pThis = QThread::currentThread();
    if (!pFrom || pFrom == pThis) {
        return Thread::waitBounded(
            iTimeoutMs,
            [&fnDone](int iSliceMs) {
                if (fnDone())
                    return true;
                QThread::msleep(static_cast<unsigned long>(qMin(iSliceMs, kServeSliceMs)));
                return fnDone();
            },
            Thread::kWaitSliceMs, pStop);
    }
    CallBoard &board = callBoard();
    return Thread::waitBounded(
        iTimeoutMs,
        [&](int iSliceMs) {
            if (fnDone())
                return true;
            std::shared_ptr<PendingCall> pCall;
            {
                QMutexLocker locker(&board.mutex);
                pCall = board.next(pThis, pFrom);
                // What is waited for comes without a word to the board: look again soon.
                if (!pCall && board.wake.wait(&board.mutex, QDeadlineTimer(qMin(iSliceMs, kServeSliceMs))))
                    pCall = board.next(pThis, pFrom);
            }
            if (!pCall)
                return fnDone();
            if (pCall->bServable) {
                pCall->run();
                return fnDone();
            }
            // A call this wait may not serve waits for it only while it lasts:
            // over already, it leaves the call to the event loop.
            if (fnDone())
                return true;
            pCall->refuse();
            return fnDone();
        },
        Thread::kWaitSliceMs, pStop);
}
