#pragma once

#include <functional>

// Marks a delivery pass (a batch of queued messages handed to their receivers)
// on the running thread's stack. A pass must never run inside another one of the
// same thread (reached through a hook that dispatched events): it finds isNested()
// set, hands its next run to runAfterPasses and returns, so that order and framing
// hold whatever the outer pass's receivers do.
//
// Threads: acts on the calling thread only.
class DeliveryPassGuard
{
public:
    DeliveryPassGuard();
    // The outermost pass runs what was handed to runAfterPasses meanwhile.
    ~DeliveryPassGuard();
    DeliveryPassGuard(const DeliveryPassGuard &) = delete;
    DeliveryPassGuard &operator=(const DeliveryPassGuard &) = delete;

    // Another pass of this thread is running around this one.
    bool isNested() const { return m_bNested; }
    // Whether a delivery pass is running in the calling thread.
    static bool isDelivering();
    // Runs fn once no delivery pass runs in the calling thread any more (at once
    // when none runs), in the order given.
    static void runAfterPasses(std::function<void()> fn);

private:
    bool m_bNested;
};
