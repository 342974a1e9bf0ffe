#pragma once

#include "core/runningcode.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class InputGate;

// One delivery pass of the calling thread: a batch of queued messages of one
// source handed to their receivers. The one marker of every delivery. A
// source is one of two kinds:
//
// - A road (a device worker's queue, a relay out of a script): what it
//   delivers goes on to any number of items. Its passes never nest: while one
//   runs (its receivers wait: a script called on the road waits and serves
//   events), a later delivery of the same source is put off until that pass
//   ends (putOff), so each target gets each source's messages once and in
//   order. Scripts that wait take their messages through an inbox, so a road's
//   pass is not held by them.
// - An inbox: the incoming messages of one script (the relay into a
//   simulation, a test or form item's queue). A script's incoming messages run
//   inside the waits on its thread, nested in the waiting call, in the order
//   they came: a delivery of an inbox runs at once, also while a pass of the
//   same inbox waits, as far as the inbox's own bounds let it (InboxNesting);
//   past them it waits for an inbox pass to end (putOffInbox).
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
    enum class Kind { Road, Inbox };

    // Begins a pass of pSource; a delivery first asks putOff (a road) or
    // InboxNesting::turn (an inbox).
    explicit DeliveryPass(const void *pSource, std::shared_ptr<InputGate> pFeeder = nullptr, Kind eKind = Kind::Road);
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

    // When an inbox pass of pInbox (of any inbox, for null) runs in the
    // calling thread, fnAgain runs once the innermost of them has ended, in
    // the order given, and the result is true. How deep an inbox nests is
    // its own to count (InboxNesting).
    static bool putOffInbox(const void *pInbox, std::function<void()> fnAgain);

    // Whether the calling code runs within a pass itself, not in a wait nested in it.
    static bool inPass();
    // The pass the calling code runs in (inPass), else null: to tell passes apart.
    static const DeliveryPass *current();
    // The feeder of the pass the calling code runs in (inPass), else null.
    static std::shared_ptr<InputGate> feeder();
    // Runs fn when the pass the calling code runs in ends, or when its code
    // waits (at once outside a pass).
    static void atPassEnd(std::function<void()> fn);

    // fnWaits(pContext) runs whenever code of this pass begins a wait that
    // serves events (an inbox wakes what it still holds, so that it runs
    // nested in the wait).
    void setOnWait(void (*fnWaits)(void *), void *pContext)
    {
        m_fnOnWait = fnWaits;
        m_pOnWaitContext = pContext;
    }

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
    // The innermost inbox pass of pInbox (of any, for null) running in the calling thread, else null.
    static DeliveryPass *innermostInbox(const void *pInbox);
    void runAtEnd();

    const void *const m_pSource;
    const Kind m_eKind;
    const std::shared_ptr<InputGate> m_pFeeder;
    DeliveryPass *const m_pOuter;
    const int m_iSuspensions;
    const int m_iLoopLevel;
    std::vector<std::function<void()>> m_vAtEnd;
    std::vector<std::function<void()>> m_vPutOff;
    void (*m_fnOnWait)(void *) = nullptr;
    void *m_pOnWaitContext = nullptr;
    const RunningCode::Frame m_frame;
};
