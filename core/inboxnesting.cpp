/*
 * Decides whether one more inbox delivery may begin inside those already open, or hands it to
 * DeliveryPass to run later. turn() and mayNest() both go by bound(), but only turn() puts off and
 * traces. Each Pass moves the depth that bound() reads.
 */
#include "core/inboxnesting.h"

#include "core/threadstack.h"

#include <QDebug>

InboxNesting::Bound InboxNesting::bound() const
{
    if (m_iDepth >= kMaxDepth)
        return Bound::Depth;
    // Asked only at depth 1 or more: a held delivery waits for a pass of this inbox, and at 0 none
    // is open.
    if (m_iDepth > 0 && m_fnHolds && m_fnHolds())
        return Bound::Held;
    if (ThreadStack::isShort())
        return Bound::Stack;
    return Bound::None;
}

bool InboxNesting::mayNest() const
{
    return bound() == Bound::None;
}

bool InboxNesting::turn(const QString &strName, std::function<void()> fnAgain)
{
    const Bound eBound = bound();
    if (eBound == Bound::None)
        return true;
    // Past its own bound, or held by its receiver, it waits for its own
    // innermost pass; short of stack, for a wait to return.
    const bool bPutOff = eBound == Bound::Stack ? DeliveryPass::whenStackHasRoom(std::move(fnAgain))
                                                : DeliveryPass::putOffInbox(m_pInbox, std::move(fnAgain));
    // Nothing on the stack to wait for: it runs now.
    if (!bPutOff)
        return true;
    // A refusal for Held leaves the flag alone, so a later one for depth or stack is still traced.
    if (!m_bTold && eBound != Bound::Held) {
        m_bTold = true;
        if (eBound == Bound::Depth) {
            qInfo().noquote() << QStringLiteral("%1: its messages wait until a wait of a script returns: "
                                                "%2 inbox deliveries wait, one inside the other")
                                     .arg(strName)
                                     .arg(m_iDepth);
        } else {
            qInfo().noquote() << QStringLiteral("%1: its messages wait until a wait of a script returns: "
                                                "%2 KiB of the thread's stack left, %3 inbox deliveries of its own wait")
                                     .arg(strName)
                                     .arg(ThreadStack::room() / 1024)
                                     .arg(m_iDepth);
        }
    }
    return false;
}

InboxNesting::Pass::Pass(InboxNesting &nesting, std::shared_ptr<InputGate> pFeeder)
    : m_nesting(nesting)
    , m_pass(nesting.m_pInbox, std::move(pFeeder), DeliveryPass::Kind::Inbox)
{
    ++m_nesting.m_iDepth;
}

InboxNesting::Pass::~Pass()
{
    // Runs before m_pass is destroyed, so what the end of the pass sets off sees the lower depth,
    // 15 after 16.
    --m_nesting.m_iDepth;
}
