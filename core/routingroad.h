#pragma once

#include "core/message.h"

#include <QString>

#include <functional>
#include <utility>

// The road of what one send starts in the calling thread: every send it
// leads to before it returns (items hand what they send to their targets by
// direct call). A road is cut only where it would never end, by a budget of
// the bytes it handles, counted the same on any machine:
//
// - An item whose send is on the road sends again, no script entry having
//   begun since, and the messages are the same as those it sends already:
//   stateless items joined in a cycle pass them round for ever. That send is
//   cut. Messages that come back changed go on (an editor that strips a
//   character a round until a filter stops the message).
// - In a row: a send made while an item handles what another sent is the
//   next of a row that began with the road's first send. A row that hands on
//   more than kBytesInARow bytes (payloads and metadata), or is longer than
//   kMaxChain sends, goes round items that keep answering one another (their
//   messages growing, or made anew by a script each time): its next send is
//   cut. The bytes bound the work of a loop whose messages grow, which grows
//   with the square of its sends; no graph without a loop has rows that long.
// - Arrows: what each target of the road's first send sends, and all it
//   leads to, is one arrow of the road with a budget of its own: the work of
//   kCopiesPerMessage copies of what it began with, and of what its items
//   made (a decoder that sends more messages than it was handed, the output
//   of a script). A send's work is the bytes it hands on plus kMessageWork
//   per message. Past its budget the arrow's sends are cut (the copies a
//   graph's arrows make grow without bound) while the other arrows go on.
// - The program asked to end: a road still running Thread::kStopGraceMs
//   after it saw the request is cut, so the request is served.
//
// One warning at the road's end names where it was cut and why. A road that
// grows deeper than kRoadStackBytes of stack goes on from its first send's
// frame once that returns (put off); every delivery made after it on the road
// waits for it (holdsBack), so what meets again comes in the order of direct
// calls: a log fed by a chain hundreds of items deep and by the chain's source
// gets the chain's line, then the source's, message by message. What was put
// off goes on depth first, as direct calls would. A wait that serves events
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
    bool bPrinted = false; // uSentPrint holds the print of pSent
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

    // Whether the calling thread's road has put sends off that have not gone
    // on yet: a delivery made now waits for them (putOffDelivery), so that
    // where roads meet again they keep the order of direct calls.
    static bool holdsBack();
    // Puts off a delivery of the send that runs now until what was put off
    // before it has gone on.
    static void putOffDelivery(std::function<void()> fnDeliver);

    // Whether two runs of messages are the same, field by field.
    static bool sameMessages(const Message *pFirst, qsizetype nFirst, const Message *pSecond, qsizetype nSecond);
    // A print of a run of messages: equal runs have equal prints.
    static quint64 printOf(const Message *pFirst, qsizetype nMessages);
    // The bytes a run of messages hands on: text payload, metadata and bytes.
    static qint64 bytesOf(const Message *pFirst, qsizetype nMessages);

    static constexpr qint64 kBytesInARow = qint64(3) << 29;
    static constexpr int kMaxChain = 1 << 16;
    static constexpr qint64 kCopiesPerMessage = qint64(1) << 18;
    static constexpr qint64 kMessageWork = 512;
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
