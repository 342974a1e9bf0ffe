#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Runs a function in the thread that owns an object and waits for its result. In
// that thread it runs at once; from any other thread it is queued to the object
// and the caller waits at most iTimeoutMs. When the object is gone, or its thread
// does not come round within the time-out, the call is abandoned (it will not run
// later) and the result is empty. The function must not touch the caller's stack.
template <class R>
std::optional<R> callInObjectThread(QObject *pContext, std::function<R()> fn, int iTimeoutMs = 2000)
{
    if (!pContext)
        return std::nullopt;
    if (QThread::currentThread() == pContext->thread())
        return fn();

    struct State
    {
        QSemaphore semDone;
        std::atomic<int> iPhase{0}; // 0 waiting, 1 running, 2 abandoned
        std::optional<R> result;
    };
    auto state = std::make_shared<State>();
    QMetaObject::invokeMethod(
        pContext,
        [state, fn]() {
            int iWaiting = 0;
            if (!state->iPhase.compare_exchange_strong(iWaiting, 1))
                return;
            state->result = fn();
            state->semDone.release();
        },
        Qt::QueuedConnection);
    if (!state->semDone.tryAcquire(1, iTimeoutMs)) {
        int iWaiting = 0;
        if (state->iPhase.compare_exchange_strong(iWaiting, 2))
            return std::nullopt;
        // It has begun: it finishes without waiting for anything of ours.
        state->semDone.acquire();
    }
    return state->result;
}

// The same for a function without result; false when it did not run.
inline bool runInObjectThread(QObject *pContext, std::function<void()> fn, int iTimeoutMs = 2000)
{
    return callInObjectThread<bool>(
               pContext, [fn]() { fn(); return true; }, iTimeoutMs)
        .has_value();
}
