#pragma once

#include "core/message.h"

#include <QString>

#include <functional>
#include <utility>

// The road of what one send starts in the calling thread: every send it
// leads to before it returns (items hand what they send to their targets by
// direct call). A road is cut only where it would never end:
//
// - An item whose send is on the road sends again, no script entry having
//   begun since, and the messages are the same as those it sends already:
//   stateless items joined in a cycle pass them round for ever. That send is
//   cut. Messages that come back changed go on (an editor that strips a
//   character a round until a filter stops the message).
// - Sends in a row: a send made while an item handles what another sent is
//   the next of a row that began with the road's first send. A row longer
//   than kMaxChain goes round items that keep answering one another (their
//   messages changing, or made anew by a script each time): its next send is
//   cut. No graph without a loop has rows that long.
// - Passes: every message a send hands on is a pass. A road may make
//   kPassesPerMessage passes for every message on it: those it began with and
//   those its items made (a decoder that sends more messages than it was
//   handed, the output of a script). Past that, sends are cut: the copies a
//   graph's arrows make grow without bound.
//
// One warning at the road's end names where it was cut and why. A road that
// grows deeper than kRoadStackBytes of stack goes on from its first send's
// frame once that returns (put off), in order. A wait that serves events
// (ServingWait) starts roads of its own at the next level.
//
// Threads: acts on the calling thread only.

// Where an item stands on the road of what it sends now, for one way of
// sending (commands, messages or responses): the level of the road (waits
// open, plus one; 0: on none), the script entries open then, and what it
// sends (or a print of it, once that send is no longer on the stack).
struct RoutingMark
{
    int iLevel = 0;
    int iScripts = 0;
    const Message *pSent = nullptr;
    qsizetype nSent = 0;
    quint64 uSentPrint = 0;
};

// One send on its road: passes, is cut or is put off.
class RoutingGuard
{
public:
    // The messages [pFirst, pFirst + nMessages) that the item of mark sends;
    // pszWhere and strTitle name the send in the warning of a cut.
    RoutingGuard(RoutingMark &mark, const char *pszWhere, const QString &strTitle, const Message *pFirst,
                 qsizetype nMessages);
    ~RoutingGuard();
    RoutingGuard(const RoutingGuard &) = delete;
    RoutingGuard &operator=(const RoutingGuard &) = delete;

    // Whether the send goes on now. One put off goes on at the road's end, by
    // the function fnMakeSend gives.
    template <typename MakeSend>
    bool passes(MakeSend &&fnMakeSend)
    {
        if (m_bPutOff)
            putOff(fnMakeSend());
        return m_bPassed;
    }

    // The send that passed here hands its targets nMessages at a time (one
    // by one where several targets take each message in turn): what a target
    // sends beyond that it made itself.
    static void handsOn(qsizetype nMessages);

    // Whether two runs of messages are the same, field by field.
    static bool sameMessages(const Message *pFirst, qsizetype nFirst, const Message *pSecond, qsizetype nSecond);
    // A print of a run of messages: equal runs have equal prints.
    static quint64 printOf(const Message *pFirst, qsizetype nMessages);

    static constexpr qint64 kPassesPerMessage = qint64(1) << 18;
    static constexpr int kMaxChain = 1 << 16;
    static constexpr std::ptrdiff_t kRoadStackBytes = 256 * 1024;

private:
    void putOff(std::function<void()> fnSend) const;

    RoutingMark &m_mark;
    RoutingMark m_saved;
    const int m_iLevel;
    bool m_bFirst = false;
    bool m_bPassed = false;
    bool m_bPutOff = false;
};
