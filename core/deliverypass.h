#pragma once

#include <functional>
#include <memory>
#include <vector>

class InputGate;

// One delivery pass of the calling thread: a batch of queued messages handed to
// their receivers (a device worker's batch in the GUI thread, a batch of a relay
// into or out of a script). The one marker of every delivery:
//
// - Passes never nest. A pass that begins while another one of its thread runs
//   (reached through a script's wait that serves events) finds isNested() set,
//   runs nothing and hands its run to runAfterPasses, so order and framing hold
//   whatever the outer pass's receivers do. A script that sleeps inside a
//   delivery therefore gets the messages queued behind it after it returns.
// - What the pass's receivers send to a device comes from the pass's feeder
//   (the source a full send queue holds) and may be kept for the pass's end
//   (atPassEnd), so that one pass makes one hand-over per device.
// - What runs inside a wait that serves events (Wait) is no part of the pass
//   around it: it sends at once and holds no source of that pass.
//
// Threads: acts on the calling thread only.
class DeliveryPass
{
public:
    explicit DeliveryPass(std::shared_ptr<InputGate> pFeeder = nullptr);
    // The outermost pass runs what was handed to atPassEnd, then to
    // runAfterPasses meanwhile.
    ~DeliveryPass();
    DeliveryPass(const DeliveryPass &) = delete;
    DeliveryPass &operator=(const DeliveryPass &) = delete;

    // Another pass of this thread is running around this one: run nothing.
    bool isNested() const { return m_pOuter != nullptr; }

    // Whether a delivery pass is running in the calling thread.
    static bool isDelivering();
    // Whether the calling code runs within a pass itself, not in a wait nested in it.
    static bool inPass();
    // The feeder of the pass the calling code runs in (inPass), else null.
    static std::shared_ptr<InputGate> feeder();
    // Runs fn when the pass the calling code runs in ends (at once outside a pass).
    static void atPassEnd(std::function<void()> fn);
    // Runs fn once no delivery pass runs in the calling thread any more (at once
    // when none runs), in the order given.
    static void runAfterPasses(std::function<void()> fn);

    // A wait that serves the thread's events (a script's sleep) while it lives:
    // what runs inside it is not part of the pass around it. The one way the
    // program processes events outside its event loops: only a script's own
    // waits make one, after looking for a stop.
    class Wait
    {
    public:
        Wait();
        ~Wait();
        Wait(const Wait &) = delete;
        Wait &operator=(const Wait &) = delete;

        // Processes the pending events of the calling thread; when none is
        // pending, waits at most iMaxWaitMs for one. A thread without an event
        // loop has none: it blocks for the time.
        void serve(int iMaxWaitMs) const;

        // How many such waits are open in the calling thread.
        static int depth();
    };

private:
    std::shared_ptr<InputGate> m_pFeeder;
    DeliveryPass *m_pOuter;
    int m_iWaitDepth;
    int m_iLoopLevel;
    std::vector<std::function<void()>> m_vAtEnd;
};
