#pragma once

#include "core/routingroad.h"
#include "core/runningcode.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class InputGate;

// One delivery pass of the calling thread: a run of a road on the stack (a
// batch of queued messages of one source handed to their receivers, or a
// slice of a road put off before), or the delivery of a script's inbox. The
// one marker of every delivery. What is put off, and when it goes on, is the
// model of core/routingroad.h; a pass is where it meets the stack:
//
// - A road's pass (Kind::Road): a source (a device worker's queue, a relay
//   out of a simulation or between projects) begins a road. While a road of
//   that source has not ended (its pass runs, its receivers wait in a
//   script's wait, or the road is put off and goes on later), a later
//   delivery of the source waits for it (putOff), so each target gets each
//   source's messages once and in order.
// - An inbox's pass (Kind::Inbox): the incoming messages of one script (the
//   relay into a simulation, a window script's ScriptInbox). They run inside
//   the waits on its thread, nested in the waiting call, in the order they
//   came, as deep as the inbox's own bounds let them (InboxNesting); past its
//   bound a delivery waits for the inbox's innermost pass to end
//   (putOffInbox). What the script sends begins roads of its own, drawing
//   on the budget its message carried (RoutingGuard::Carry).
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

    // Begins a pass of pSource: a road of its own, or an inbox's delivery. A
    // road's delivery first asks putOff, an inbox's InboxNesting::turn.
    explicit DeliveryPass(const void *pSource, std::shared_ptr<InputGate> pFeeder = nullptr, Kind eKind = Kind::Road);
    // A slice of a road put off before (Roads resumes it).
    explicit DeliveryPass(Road *pRoad);
    // Runs what was handed to atPassEnd; the road is put off when it has
    // deliveries left, otherwise it ends. An inbox's deliveries put off
    // meanwhile run then.
    ~DeliveryPass();
    DeliveryPass(const DeliveryPass &) = delete;
    DeliveryPass &operator=(const DeliveryPass &) = delete;

    // What the pass's receivers send from now on draws on pBudget, the budget
    // the messages they are handed carried (Roads::drawOn; null: the road's
    // own). A road's pass only.
    void drawOn(std::shared_ptr<RoadBudget> pBudget) { Roads::drawOn(m_pRoad, std::move(pBudget)); }

    // When a road of pSource has not ended in the calling thread, fnAgain
    // runs once it has, in the order given, and the result is true: the
    // caller delivers nothing now. The callable becomes a std::function only
    // when it is put off.
    template <typename Fn>
    static bool putOff(const void *pSource, Fn &&fnAgain)
    {
        if (!Roads::running(pSource))
            return false;
        return Roads::whenEnded(pSource, std::function<void()>(std::forward<Fn>(fnAgain)));
    }

    // When an inbox pass of pInbox runs in the calling thread, fnAgain runs
    // once the innermost of them has ended, in the order given, and the
    // result is true. How deep an inbox nests is its own to count
    // (InboxNesting).
    static bool putOffInbox(const void *pInbox, std::function<void()> fnAgain);
    // What is put off for the stack's room: when a wait that serves events
    // is open in the calling thread, fnAgain runs once a wait has returned
    // (the stack has room again then, or is looked at again: fnAgain asks
    // anew), in the order given, and the result is true. What it puts off
    // (an inbox's delivery, the roads put off) keeps its own state; it is not
    // tied to the wait it came in.
    static bool whenStackHasRoom(std::function<void()> fnAgain);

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

        // How many are open in the calling thread, and how many it has begun.
        static int depth();
        static quint64 begun();
    };

private:
    // The innermost inbox pass of pInbox running in the calling thread, else null.
    static DeliveryPass *innermostInbox(const void *pInbox);
    void runAtEnd();

    const void *const m_pSource;
    const Kind m_eKind;
    Road *const m_pRoad;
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
