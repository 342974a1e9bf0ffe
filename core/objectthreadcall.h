#pragma once

#include <QObject>
#include <QSemaphore>
#include <QString>

#include <functional>
#include <optional>

class QThread;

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
// there instead of waiting for its time-out.

// How a call ended.
enum class ThreadCallStatus {
    Done,
    // The object's thread did not come round within the time-out.
    TimedOut,
    // The object was deleted before the call ran.
    Gone,
    // The caller stopped waiting (ThreadCallOptions::fnKeepWaiting).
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

// A short text for a status that is not Done ("" for Done).
QString threadCallFailure(ThreadCallStatus eStatus, int iTimeoutMs);

// Waits for one permit of sem in the calling thread; meanwhile runs the servable
// calls that pFrom makes into this thread, and makes the others of pFrom fail.
void waitServingCallsFrom(QSemaphore &sem, QThread *pFrom);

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
