#pragma once

#include "core/message.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class InputGate;
struct Road;
struct RoadBudget;

// The roads of a thread and the one model of what puts a delivery off.
//
// A road is all that one received batch or one send sets off in the calling
// thread: every send it leads to (items hand what they send to their targets
// by direct call), depth first in target order. A source's delivery pass
// (DeliveryPass: a device's queue, the relay out of a simulation, the relay
// between projects) is one road; a send made outside any road (a window
// script's, a timer's, a typed line) begins one of its own.
//
// What may be put off, keyed by what is deferred (doc/ARCHITECTURE.md has the
// table):
//
// - A road: once it has run its slice (kSliceMs) or is short of stack (its
//   sends kRoadStackBytes deep, or the thread's stack down to
//   ThreadStack::margin), its next delivery and every one after it are put
//   off, the stack unwinds, and the road goes on from the thread's event loop
//   where it stopped, depth first as direct calls would go (what a delivery
//   that goes on puts off goes before the rest), the items it had passed
//   marked as they were. Between slices the thread serves its other events:
//   other roads, the waits of scripts, clicks and end signals. The roads put
//   off take their slices in turn, by age. A road resumes only where the
//   stack has room; short of it, once a wait returns. A source's pass put
//   off with its slice left (what came round a loop at its first send) goes
//   on at once, where no older road holds its next target.
// - A send that comes round a loop (its item's earlier send is on the road):
//   every delivery it makes is put off, and goes on, within the slice, once
//   that earlier send has made its own (its frame gone, and what it put off
//   gone on), before what comes after it, the items the road had passed
//   marked as they were. So a loop runs round by round, never nested: each
//   target gets each round as it is made, a target beside the loop gets the
//   rounds in the order they were sent, whichever arrow is listed first. An
//   item handing a batch to several targets a message at a time puts the
//   rest of its turns off behind what came round (putOffTurns): each
//   message ends its rounds before the next begins.
// - A delivery to an item that has deliveries of an older road put off: it
//   waits behind them (and so does the rest of its road), so each target keeps
//   each source's order; a road never waits for a younger one, and an item
//   with none put off receives at once. Nothing is held for the thread or the
//   wait depth it arrived at.
// - A source's next delivery while a road of that source has not ended (it
//   runs, waits in a script's wait, or is put off): DeliveryPass::putOff runs
//   it once that road has ended. The same holds for the sends of one item
//   outside any road: a send begun while that item's last road is put off
//   joins that road, after all it holds, when it draws on the same carried
//   budget or on one handed on with it (a script sending in a loop makes one
//   road, not one a send; its answers to other messages go on counting the
//   rounds of their own message there).
// - At an end signal (Thread::stopRequested) what is put off is dropped at the
//   next resume and counted, with one trace.
//
// A road is cut only for what it threatens (core/roadbudgets.h has the
// arithmetic); what ends within it passes whole, however long, in slices:
//
// - An item whose send is on the road sends again, no script entry having
//   begun since, and the messages are the same as those it sends already:
//   stateless items joined in a cycle pass them round for ever. That send is
//   cut. Messages that come back changed go on (an editor that strips a
//   character a round until a filter stops the message).
// - A loop without end: an item that sends again while its send is on the
//   road (or on the way that brought the message it answers) goes round a
//   loop. The sends of one message going round (a line and the copies it
//   makes) count its rounds, not the work of the burst it came in: a flat
//   message is cut after about a minute of work, one that grows once it has
//   grown its budget of growth (a burst going round as one, by the work of
//   its growing). A finite loop ends whole whatever burst fed it. A loop
//   that ran away is remembered by the loop, on any road, until a quiet
//   spell counted from its last runaway: meanwhile its later entries have a
//   budget learned from what its entries that ended needed, so a line that
//   ends passes and one that runs away again is cut cheaply
//   (RoadBudgets::LoopMemory, the one judge of a send).
// - Memory: the bytes a road keeps alive (its sends on the stack, a buffer
//   once however many pass it on, and what it put off) stay under a bound of
//   its own; a send going round a loop past it is cut. A loop runs round by
//   round (see above), so a loop of many rounds keeps about one message,
//   not one a round.
// - Paths: a send outside loops has a budget of work (bytes handed on, plus
//   RoadBudgets::kMessageWork a message): a first send RoadBudgets::kCopies
//   copies of its own; each delivery a send makes a fixed share of what the send had when
//   it handed its messages on, whatever its siblings do, in which order, or
//   how often the road is put off.
//   Past it a branch's sends are cut; the branches beside it go on. What an
//   item makes (a decoder's messages beyond what it was handed, a script's
//   output) brings its branch copies of its own work; the way out of a loop
//   has a budget of its own each round.
// - The budgets hang off the sends on the stack, and each put-off delivery
//   keeps the frame of the send it came from, so what goes on later is
//   counted where it began.
// - The program asked to end: a send made Thread::kStopGraceMs after the
//   request is cut, so the request is served.
//
// - A message a road hands to a script's inbox (a window script's, a
//   translator's, a simulation's) carries the budget of the branch that
//   brought it (carried): the roads that the script's answers to it begin
//   (or, for a simulation's answers handed back in batches, the sends of
//   the relay's pass while it delivers them: Roads::drawOn), and what a
//   translator gives for it, draw on that budget and go on counting the
//   rounds of its loop, as long as the code handling it has not waited: a
//   send made after its code waited (a sleep, a wait) is caused by time and
//   begins a road of its own, bounded like any other. Each message handed
//   on carries the rounds of its own (those of the message going round, if
//   it goes round one): the lines of one batch count apart, a line with the
//   copies it makes. So a loop through a script or a translator is cut like
//   any other; once one of the messages a road handed on ran away, the later
//   entries of the others have the loop's learned budget; what is cut there
//   is counted with the first cut of those roads.
//
// One warning when the road ends names where it was cut (each item once) and
// why; it says "loop" only where an item sent again while its send was on
// the road, or on the way that brought the message it answers. Every cut is
// counted, in sends: the cuts at the same items for the same reason are told
// when cutting begins (the first time in the words above), at most once
// every RoadBudgets::CutTale::kRetellMs while it goes on, once it stopped
// (RoadBudgets::kQuietMs without a cut), and in all when an item of them
// goes or the program ends (Roads::tellCuts).
//
// Threads: acts on the calling thread only; a road lives and ends in the
// thread that began it.

// Where an item stands on the road of what it sends now, for one way of
// sending: the road (0: none), the script entries open then, and what it
// sends (or a print of it, once that send is no longer on the stack).
struct RoutingMark
{
    quint64 uRoad = 0;
    int iScripts = 0;
    const Message *pSent = nullptr;
    qsizetype nSent = 0;
    quint64 uSentPrint = 0;
    bool bPrinted = false; // uSentPrint holds the print of pSent
    qint64 iSentBytes = 0;
    quint64 uItem = 0; // the item of the send (RoadStop::id)
    qint64 iDepth = 0; // the send's place on the road (RoadParts::Frame::iDepth)
};

// An item's place on the roads of its thread, one per item: where it stands
// for each way of sending, and the deliveries to it that roads put off. When
// it goes, the roads forget it: what they put off for it is dropped, and
// nothing they keep (a delivery's frame, what came round behind its send, the
// marks it set) points at it any more.
class RoadStop
{
public:
    enum Way { Commands, Messages, Responses };

    RoadStop()
    {
        for (RoutingMark &mark : m_aMarks)
            mark.uItem = m_uId;
    }
    ~RoadStop();
    RoadStop(const RoadStop &) = delete;
    RoadStop &operator=(const RoadStop &) = delete;

    RoutingMark &mark(Way eWay) { return m_aMarks[eWay]; }
    // Tells the item apart from every other of its thread, as long as the thread runs.
    quint64 id() const { return m_uId; }
    // Deliveries to it put off now, of any road.
    int putOffDeliveries() const;

    // The roads' own count: a delivery of road uRoad to it is put off, or goes on.
    void add(quint64 uRoad);
    void remove(quint64 uRoad);
    // Whether a road older than uRoad has deliveries to it put off.
    bool heldFor(quint64 uRoad) const { return !m_vPutOff.empty() && m_vPutOff.front().first < uRoad; }

private:
    friend class RoutingGuard;

    RoutingMark m_aMarks[3];
    // The roads with deliveries to it put off and how many, oldest first.
    std::vector<std::pair<quint64, int>> m_vPutOff;
    // The last road a send of its own began.
    quint64 m_uOwnRoad = 0;
    const quint64 m_uId = nextId();
    static quint64 nextId();
};

// One send on its road: passes or is cut.
class RoutingGuard
{
public:
    // The messages [pFirst, pFirst + nMessages) that the item of stop sends
    // the way eWay; pszWhere and strTitle name the send in the warning of a
    // cut. Outside a road it begins one.
    RoutingGuard(RoadStop &stop, RoadStop::Way eWay, const char *pszWhere, const QString &strTitle,
                 const Message *pFirst, qsizetype nMessages);
    ~RoutingGuard();
    RoutingGuard(const RoutingGuard &) = delete;
    RoutingGuard &operator=(const RoutingGuard &) = delete;

    // Whether the send goes on.
    bool passes() const { return m_bPassed; }

    // The send that passed here hands its targets nMessages at a time (one
    // by one where several targets take each message in turn): what a target
    // sends beyond that it made itself. It makes nDeliveries deliveries from
    // here (each target, each turn), each a branch with a share of its budget.
    static void handsOn(qsizetype nMessages, qint64 nDeliveries);

    // A delivery of the calling road to the item of target: fnNow() at once,
    // or the function fnMakeLater() gives, once the road goes on, when the
    // road is put off from here (see above) or the target holds deliveries of
    // an older road. The callable is made only when it is put off.
    template <typename Now, typename MakeLater>
    static void deliver(RoadStop &target, Now &&fnNow, MakeLater &&fnMakeLater)
    {
        if (defers(target, static_cast<const char *>(__builtin_frame_address(0))))
            putOff(target, fnMakeLater());
        else
            fnNow();
    }

    // Whether the calling road puts its deliveries off from here (it has run
    // its slice, is short of stack, or waits behind an older road): a send
    // with much left to hand on puts the rest off as one (putOffRest).
    static bool deferring();
    // The rest of the calling send's work goes on, as one, when the road
    // does; it delivers to the items of the nTargets stops at ppTargets,
    // which hold it as a delivery each until then.
    static void putOffRest(RoadStop *const *ppTargets, qsizetype nTargets, std::function<void()> fnRest);
    // The same for the rest of the turns of a send handing its messages one
    // at a time: what came round in the turns made goes first, so each
    // message ends its rounds before the next begins.
    static void putOffTurns(RoadStop *const *ppTargets, qsizetype nTargets, std::function<void()> fnRest);

    // The budget a message handed on here carries into a script's inbox: that
    // of the calling road's branch (null outside a road), with the rounds of
    // the message (one call a message: MessageRelay::postCarried). Receiver's thread.
    static std::shared_ptr<RoadBudget> carried();
    // What nMessages calls of carried() in a row give, into pBudgets: the
    // budgets of messages handed on together, the road's senders worked out once.
    static void carried(std::shared_ptr<RoadBudget> *pBudgets, size_t nMessages);
    // The budget carried by the message whose handling runs now (null: none).
    static std::shared_ptr<RoadBudget> carrying();
    // Whether a script's inbox strInbox holding iQueuedBytes in
    // iQueuedEntries messages takes what the calling road's send hands it:
    // past the bound of what a loop may hold there (kLoopInboxBytes,
    // kLoopInboxEntries), a send going round a loop is cut, told once as its
    // road's cut, and its loop and conversations are cut from then on.
    // Receiver's thread.
    static bool admitsInto(qint64 iQueuedBytes, qint64 iQueuedEntries, const QString &strInbox);
    // Whether the sends for two messages may draw on one of their budgets as
    // one run (a simulation's answers handed back in one batch): the same
    // budget, or budgets of messages one road handed on together.
    static bool handedOnTogether(const RoadBudget *pFirst, const RoadBudget *pSecond);
    // pFolded's message goes on in a run drawing on pInto (handedOnTogether):
    // its conversation goes on in pInto's (RoadBudgets::foldInto). Only where
    // both were made, the thread whose roads count them: elsewhere (a
    // simulation's thread) it returns false, and the caller hands pFolded on
    // with the run, to be folded there.
    static bool foldInto(RoadBudget *pInto, RoadBudget *pFolded);

    // While it lives, roads begun by the calling code (not in a wait it
    // opens) draw on pBudget: the handling of a message that carries it.
    class Carry
    {
    public:
        explicit Carry(std::shared_ptr<RoadBudget> pBudget);
        ~Carry();
        Carry(const Carry &) = delete;
        Carry &operator=(const Carry &) = delete;
    };

    // While it lives, what the calling code sends outside any road (not in
    // a wait it opens) comes from pFeeder: a window script's sends, which a
    // slow receiver holds. The roads it begins carry it as their feeder
    // (Roads::feederOf), so that their deliveries hold it where they go on
    // after being put off, as those made at once do (sender()).
    class From
    {
    public:
        explicit From(std::shared_ptr<InputGate> pFeeder);
        ~From();
        From(const From &) = delete;
        From &operator=(const From &) = delete;
    };
    // The feeder of the From in force for the calling code, else null.
    static std::shared_ptr<InputGate> sender();

    // Whether two runs of messages are the same, field by field.
    static bool sameMessages(const Message *pFirst, qsizetype nFirst, const Message *pSecond, qsizetype nSecond);
    // A print of a run of messages: equal runs have equal prints.
    static quint64 printOf(const Message *pFirst, qsizetype nMessages);
    // A print of what a run of messages says (payloads, metadata, targets),
    // whoever sent it when: runs that say the same have equal prints; never 0.
    static quint64 contentPrintOf(const Message *pFirst, qsizetype nMessages);
    // The bytes a run of messages hands on: text payload, metadata and bytes.
    static qint64 bytesOf(const Message *pFirst, qsizetype nMessages);

    // The budgets are core/roadbudgets.h's.
    static constexpr std::ptrdiff_t kRoadStackBytes = 256 * 1024;
    static constexpr int kSliceMs = 20;

private:
    static bool defers(RoadStop &target, const char *pFrame);
    static void putOff(RoadStop &target, std::function<void()> fnDeliver);

    RoutingMark &m_mark;
    RoutingMark m_saved;
    Road *m_pRoad = nullptr;
    bool m_bOwnsRoad = false;
    bool m_bPassed = false;
};

// The roads of the calling thread as their sources and the tests see them.
class Roads
{
public:
    // A road of pSource begins on the calling thread's stack (what its items
    // send to a device comes from pFeeder); end it with leave.
    static Road *begin(const void *pSource, std::shared_ptr<InputGate> pFeeder);
    // The road runs on the calling thread's stack from here (a begin, or a
    // resume), until leave.
    static void enter(Road *pRoad);
    // The road's run on the stack ends: it is put off when it has deliveries
    // left, otherwise it ends. bGoOn (the end of a source's pass): what it
    // put off goes on at once, within its slice, when nothing older holds it.
    static void leave(Road *pRoad, bool bGoOn = false);
    static const std::shared_ptr<InputGate> &feederOf(const Road *pRoad);
    // The road's sends from now on draw on pBudget, as those of a road begun
    // under RoutingGuard::Carry (null: on the road's own).
    static void drawOn(Road *pRoad, std::shared_ptr<RoadBudget> pBudget);

    // When a road of pSource has not ended, fnAgain runs once it has (in
    // the order given) and the result is true.
    static bool whenEnded(const void *pSource, std::function<void()> &&fnAgain);
    // Whether a road of pSource has not ended.
    static bool running(const void *pSource);

    // Roads put off now, the deliveries they hold, and what an end signal dropped.
    static int putOffRoads();
    static qint64 putOffDeliveries();
    static qint64 droppedDeliveries();
    // Roads of the calling thread that were cut, since it began.
    static qint64 cutRoads();
    // The cuts told on the calling thread are told in all, and forgotten (the
    // program ends; an item that goes tells those at it).
    static void tellCuts();
    // The most bytes a road of the calling thread kept alive since the last reset.
    static qint64 peakHeldBytes();
    static void resetPeakHeldBytes();
};
