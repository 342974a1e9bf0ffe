#pragma once

#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QString>

#include <functional>
#include <optional>

class QThread;
class StopRequest;

// Runs a function in the thread that owns an object and waits for it: the one
// way in which a thread (a script's, most of all) calls an object of another
// thread. In the object's own thread the function runs at once; from any other
// thread it is queued to the object and the caller waits. The function runs
// only while its caller waits (never after the call has given up), so it may
// use the caller's stack.
//
// A thread that waits for another one in a hand-shake (waitServingCallsFrom)
// runs meanwhile the servable calls of the thread it waits for, which would
// otherwise wait for it in turn; a call that is not servable fails at once
// there instead of waiting for its time-out, unless the hand-shake has got its
// answer by then: such a call runs once the hand-shake is over.

// How a call ended.
enum class ThreadCallStatus {
    Done,
    // The object's thread did not come round within the time-out.
    TimedOut,
    // The object was deleted before the call ran.
    Gone,
    // The caller stopped waiting (ThreadCallOptions::fnKeepWaiting), or the
    // program was asked to end.
    Cancelled,
    // The object's thread waits for the calling thread and does not run this call meanwhile.
    WouldDeadlock,
};

struct ThreadCallOptions
{
    int iTimeoutMs = 2000;
    // May run while the object's thread waits for the calling thread in a hand-shake.
    bool bServable = false;
    // Asked in the calling thread every iSliceMs while the caller waits; false gives up.
    std::function<bool()> fnKeepWaiting;
    int iSliceMs = 100;
};

ThreadCallStatus runInObjectThread(QObject *pContext, const std::function<void()> &fn,
                                   const ThreadCallOptions &options);

// The same for an object that may go at any time, known by a guard: pThread is
// its thread as recorded there. The calling thread never looks at the object:
// the call is posted to a context that outlives it (the application object, for
// an object of the GUI thread) and the guard is read in the object's thread,
// where alone it can go. Gone when it went before the call ran.
ThreadCallStatus runOnGuardedObject(const QPointer<QObject> &pObject, QThread *pThread,
                                    const std::function<void(QObject *)> &fn, const ThreadCallOptions &options);
// Posts fn to the guarded object the same way, without waiting; fn does not run
// when the object has gone by then.
void postToGuardedObject(const QPointer<QObject> &pObject, QThread *pThread, std::function<void(QObject *)> fn);

// The thread whose call (runInObjectThread) runs in the calling thread now;
// null outside such a call.
QThread *threadOfRunningCall();

// While it lives, what runs in this thread counts as asked for by pFrom
// (threadOfRunningCall): for a call another thread posted without waiting.
class CallFromScope
{
public:
    explicit CallFromScope(QThread *pFrom);
    ~CallFromScope();
    CallFromScope(const CallFromScope &) = delete;
    CallFromScope &operator=(const CallFromScope &) = delete;

private:
    QThread *m_pOuter;
};

// A short text for a status that is not Done ("" for Done).
QString threadCallFailure(ThreadCallStatus eStatus, int iTimeoutMs);

// Waits in the calling thread until fnDone() is true, at most iTimeoutMs and less
// once the program is asked to end or pStop is requested (Thread::waitBounded);
// meanwhile runs the servable calls that pFrom makes into this thread, and makes
// the others of pFrom fail. Runs nothing else: no event of this thread is
// dispatched. True when fnDone() became true.
bool waitServingCallsFrom(QThread *pFrom, qint64 iTimeoutMs, const std::function<bool()> &fnDone,
                          const StopRequest *pStop = nullptr);

// The result of fn run in pContext's thread; empty when it did not run (object
// gone, or its thread did not come round within iTimeoutMs).
template <class R>
std::optional<R> callInObjectThread(QObject *pContext, std::function<R()> fn, int iTimeoutMs = 2000)
{
    std::optional<R> result;
    ThreadCallOptions options;
    options.iTimeoutMs = iTimeoutMs;
    runInObjectThread(
        pContext, [&result, &fn]() { result = fn(); }, options);
    return result;
}

// The same for a function without result; false when it did not run.
inline bool runInObjectThread(QObject *pContext, std::function<void()> fn, int iTimeoutMs = 2000)
{
    ThreadCallOptions options;
    options.iTimeoutMs = iTimeoutMs;
    return runInObjectThread(pContext, fn, options) == ThreadCallStatus::Done;
}
