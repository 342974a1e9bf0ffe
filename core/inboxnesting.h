#pragma once

#include "core/deliverypass.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

class InputGate;

// How deep one script's inbox nests: the relay into a simulation's thread or
// a window script's ScriptInbox (MessageRelay::setInbox). A script's incoming
// messages run inside the waits on its thread, one inside the other, and a
// wait of any script serves every other script's inbox. What bounds them:
//
// - the inbox's own passes: at most kMaxDepth of them open at once; past that
//   a delivery waits until the innermost pass of this inbox ends. Passes of
//   other inboxes do not count: one script nesting deep holds back its own
//   messages only, another's run inside the innermost wait;
// - its receiver: while it holds (setHold: a translator whose output waits for
//   an earlier message's), a delivery waits for the inbox's innermost pass
//   to end, so the inbox fills and holds the device feeding it;
// - the thread's stack: a delivery begins only while more than
//   ThreadStack::margin (a share of the thread's own stack) is left; short of
//   it, it asks again once a wait of the thread returns (DeliveryPass::whenStackHasRoom).
//
// A refusal is traced once an episode: from the first until the inbox has
// nothing queued (settled).
//
// Threads: the inbox's receiver thread only.
class InboxNesting
{
public:
    // A request and its reply need one level; a script that waits in every
    // message of a flood has this many in progress before the rest wait.
    static constexpr int kMaxDepth = 16;

    // pInbox: the inbox's source of its passes (DeliveryPass).
    explicit InboxNesting(const void *pInbox)
        : m_pInbox(pInbox)
    {
    }
    InboxNesting(const InboxNesting &) = delete;
    InboxNesting &operator=(const InboxNesting &) = delete;

    // While fnHolds() is true, no further pass opens inside one of this inbox.
    void setHold(std::function<bool()> fnHolds) { m_fnHolds = std::move(fnHolds); }

    // Whether a delivery begins now. If not, fnAgain runs once the pass or
    // wait that holds it has ended, and the first refusal of an episode is
    // traced under strName.
    bool turn(const QString &strName, std::function<void()> fnAgain);
    // Whether one more pass may open now (what a delivery made in a call asks).
    bool mayNest() const;
    // Passes of this inbox open now.
    int depth() const { return m_iDepth; }
    // The inbox has nothing queued: a bound met later is another episode.
    void settled() { m_bTold = false; }

    // A pass of the inbox (a DeliveryPass of kind Inbox), counted while it lives.
    class Pass
    {
    public:
        Pass(InboxNesting &nesting, std::shared_ptr<InputGate> pFeeder);
        ~Pass();
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

        void setOnWait(void (*fnWaits)(void *), void *pContext) { m_pass.setOnWait(fnWaits, pContext); }

    private:
        InboxNesting &m_nesting;
        DeliveryPass m_pass;
    };

private:
    enum class Bound { None, Depth, Held, Stack };
    Bound bound() const;

    const void *const m_pInbox;
    std::function<bool()> m_fnHolds;
    int m_iDepth = 0;
    // Whether this episode's refusal was traced.
    bool m_bTold = false;
};
