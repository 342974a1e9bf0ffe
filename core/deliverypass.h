#pragma once

#include "core/runningcode.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class InputGate;

// One delivery pass of the calling thread: a batch of queued messages of one
// source handed to their receivers (a device worker's batch in the GUI thread,
// a batch of a relay into or out of a script). The one marker of every delivery:
//
// - A source's passes never nest. While a pass of a source runs (its receivers
//   wait in a script's wait that serves events), a later delivery of the same
//   source is put off until that pass ends (putOff), so each source's messages
//   reach each target once and in order, whatever the receivers do. A script
//   that sleeps inside a delivery gets the messages of that source queued
//   behind it after it returns. Passes of other sources run inside the wait.
// - What the pass's receivers send to a device comes from the pass's feeder
//   (the source a full send queue holds) and may be kept for the pass's end
//   (atPassEnd), so that one pass makes one hand-over per device. What a pass
//   kept goes as soon as its code waits (Suspension).
// - What runs inside a wait that serves events (ServingWait, which holds a
//   Suspension) is no part of the pass around it: it sends at once and holds
//   no source of that pass.
// - A pass is running code (RunningCode) of no project: what deletes objects
//   under any running code waits for it.
//
// Threads: acts on the calling thread only.
class DeliveryPass
{
public:
    // Begins a pass of pSource; a delivery first asks putOff.
    explicit DeliveryPass(const void *pSource, std::shared_ptr<InputGate> pFeeder = nullptr);
    // Runs what was handed to atPassEnd, then the deliveries of the source put off meanwhile.
    ~DeliveryPass();
    DeliveryPass(const DeliveryPass &) = delete;
    DeliveryPass &operator=(const DeliveryPass &) = delete;

    // When a pass of pSource runs in the calling thread (its receivers wait),
    // fnAgain runs once that pass has ended, in the order given, and the
    // result is true: the caller delivers nothing now.
    // The callable becomes a std::function only when it is put off.
    template <typename Fn>
    static bool putOff(const void *pSource, Fn &&fnAgain)
    {
        DeliveryPass *pPass = passOf(pSource);
        if (!pPass)
            return false;
        pPass->m_vPutOff.emplace_back(std::forward<Fn>(fnAgain));
        return true;
    }

    // Whether the calling code runs within a pass itself, not in a wait nested in it.
    static bool inPass();
    // The pass the calling code runs in (inPass), else null: to tell passes apart.
    static const DeliveryPass *current();
    // The feeder of the pass the calling code runs in (inPass), else null.
    static std::shared_ptr<InputGate> feeder();
    // Runs fn when the pass the calling code runs in ends, or when its code
    // waits (at once outside a pass).
    static void atPassEnd(std::function<void()> fn);

    // While it lives, the code of the pass around it waits and serves the
    // thread's events: what runs meanwhile is no part of that pass, and what
    // the pass kept for its end goes now.
    class Suspension
    {
    public:
        Suspension();
        ~Suspension();
        Suspension(const Suspension &) = delete;
        Suspension &operator=(const Suspension &) = delete;

        // How many are open in the calling thread.
        static int depth();
    };

private:
    // The pass of pSource running in the calling thread, else null.
    static DeliveryPass *passOf(const void *pSource);
    void runAtEnd();

    const void *const m_pSource;
    const std::shared_ptr<InputGate> m_pFeeder;
    DeliveryPass *const m_pOuter;
    const int m_iSuspensions;
    const int m_iLoopLevel;
    std::vector<std::function<void()>> m_vAtEnd;
    std::vector<std::function<void()>> m_vPutOff;
    const RunningCode::Frame m_frame;
};
