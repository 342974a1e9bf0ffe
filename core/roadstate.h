#pragma once

// The state of the roads of a thread, shared by the guard of each send
// (core/routingroad.cpp) and the road queue (core/roadqueue.cpp), and by
// nothing else. Threads: all of it belongs to the calling thread.

#include "core/roadbudgets.h"
#include "core/routingroad.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace RoadParts {

using RoadBudgets::LoopCount;

// The budget of one branch of a road: what one delivery leads to. Its work
// and credit are the road's counts since it began (a road runs depth first,
// so what runs meanwhile is the branch's own), against a share of its
// parent's budget that was left then.
struct Branch
{
    // Its side's totals when it began.
    RoadBudgets::PathSide atStart;
    qint64 iBudget = 0;
    // What it counts on: 0 outside any loop, 1 under a send going round one
    // (what a loop does is no work of the branch around it).
    int iSide = 0;
};


// A send of the road that passed and has not returned.
struct Frame
{
    // Script entries open when it began; -1 where one began since (a
    // delivery that goes on after being put off).
    int iScripts = 0;
    // Messages it hands each target at a time.
    qsizetype nHandedOn = 0;
    // Its item sent again while its send was on the road (or on the way that
    // brought the message its road answers): it goes round a loop.
    bool bInLoop = false;
    // It came round while its item's earlier send is on the road: every
    // delivery it makes is put off, to go on once that earlier send has made
    // its own (a loop runs round by round, never nested).
    bool bCameRound = false;
    // It stands for a send put off (a put-off delivery's parent), whose own
    // frame is gone.
    bool bPutOff = false;
    // Its place in the road's tree of sends: one below the send it was made
    // in; a send that came round stands beside its item's earlier send.
    qint64 iDepth = 0;
    // The mark of its item (its send, while this frame is not put off), to
    // tell the send by; null once the item has gone. The item, also then.
    const RoutingMark *pMark = nullptr;
    quint64 uItem = 0;
    // The deliveries it makes in all, and those begun so far.
    qint64 nShares = 0;
    qint64 iDelivered = 0;
    // Its branch, and the branch of its delivery iBranchedAt (the sends
    // made in one delivery share it); what its deliveries share, fixed when
    // it hands on (-1: not yet).
    Branch branch;
    qint64 iBranchedAt = 0;
    Branch child;
    qint64 iShareBase = -1;
    // The rounds of the message it goes round with (null: no loop yet), and
    // the loop it goes round (null: none).
    LoopCount *pLoop = nullptr;
    std::shared_ptr<RoadBudgets::LoopLedger> pLedger;
    // Its messages: how many, their bytes, the first payload's buffer, and
    // the bytes it keeps alive (0 where it shares its sender's buffer).
    qsizetype nMessages = 0;
    qint64 iBytes = 0;
    const void *pData = nullptr;
    qint64 iHeld = 0;
};

// A mark that a part of the road had set, as a delivery put off takes it along.
struct PassedMark
{
    RoutingMark *pMark = nullptr;
    bool bScriptSince = false; // a script entry began after that item's send
    qsizetype nSent = 0;
    quint64 uPrint = 0;
    qint64 iSentBytes = 0;
    qint64 iDepth = 0;
};

// A delivery put off, with the items its road had passed and the send it
// came from.
struct PutOffDelivery
{
    // The items it delivers to (null once an item has gone): one, or the
    // targets of the rest of a send put off as one.
    std::vector<RoadStop *> vStops;
    std::vector<PassedMark> vPassed;
    bool bHasParent = false;
    Frame parent;
    std::function<void()> fnDeliver;
    // The budget its road drew on when it was put off: it goes on drawing on it.
    std::shared_ptr<RoadBudget> pCarry;
    // The bytes it keeps alive, counted in its road's, and in its loop's
    // where it was put off under a send going round one.
    qint64 iHeld = 0;
    RoadBudgets::LoopPutOff loopHeld;

    // Its place among what its road put off: the depth of the send it came
    // from (0: none). Put off, a road's deliveries never go deeper than the
    // one before them.
    qint64 depth() const { return bHasParent ? parent.iDepth : 0; }
    // The rest of the turns of a send handing its messages one at a time:
    // what came round in the turns before it goes first.
    bool bTurns = false;
};

// The deliveries of sends that came round a loop, waiting for the earlier
// send of their item (the send of pMark at depth iDepth: which send it is,
// not only how deep; null once that item has gone) to make its own: while
// that send's frame is on the stack (bOnStack), until it returns; else until
// the put-off delivery running now returns, then placed after what that send
// still has put off.
struct CameRound
{
    qint64 iDepth = 0;
    const RoutingMark *pMark = nullptr;
    bool bOnStack = false;
    std::vector<PutOffDelivery> vDeliveries;

    bool waitsFor(qint64 iSendDepth, const RoutingMark *pSendMark) const
    {
        return iDepth == iSendDepth && pMark == pSendMark;
    }
};

} // namespace RoadParts

// The budget a message carries into a script's inbox: the rounds of that
// message (each message handed on counts its own, with the copies it makes),
// a pool shared by the messages one road handed on and every road that comes
// of them, and the items that sent on the way that brought it with the bytes
// of their last send there, by item.
struct RoadBudget
{
    struct Pool
    {
        qint64 iLeft = 0;
        // A message drawing on it was cut going round (what comes of the
        // others round again is cut at once).
        bool bRunaway = false;
        // The reasons told of the cuts of the roads drawing on it.
        QStringList lToldWhy;
    };
    using Senders = std::vector<std::pair<quint64, qint64>>;
    std::shared_ptr<Pool> pPool;
    std::shared_ptr<const Senders> pSenders;
    // The rounds of the message going round through the inbox (a copy of
    // those of the message it came of, where it goes on from one).
    RoadBudgets::LoopCount ownLoop;
    // The thread whose roads count ownLoop (the one that made it): its count
    // is written there only.
    const void *pThread = nullptr;

    // The bytes the item sent on the way, if it did.
    const qint64 *sentBy(quint64 uItem) const
    {
        const Senders &vSenders = *pSenders;
        const auto it = std::lower_bound(vSenders.cbegin(), vSenders.cend(), uItem,
                                         [](const std::pair<quint64, qint64> &sender, quint64 u) { return sender.first < u; });
        return it != vSenders.cend() && it->first == uItem ? &it->second : nullptr;
    }
};

struct Road
{
    enum class State { Running, PutOff };

    quint64 uSeq = 0; // its age: older roads go first where they meet
    const void *pSource = nullptr;
    std::shared_ptr<InputGate> pFeeder;
    State eState = State::Running;
    int iScopes = 0; // runs of it open on the stack
    // Its deliveries go into vNew from now on, until its run on the stack ends.
    bool bDeferring = false;
    // Taking a later send of its item while put off: what that send puts
    // off goes after everything the road holds.
    bool bTakesLater = false;
    // The run on the stack now: when its slice began, its first frame, the
    // thread's floor.
    qint64 iSliceStartMs = 0;
    // The next run goes on within the slice begun before (no new slice).
    bool bKeepSlice = false;
    const char *pStackTop = nullptr;
    std::uintptr_t uStackFloor = 0;
    int iCycleCuts = 0;
    // Cuts of work: in a loop (an item sending again while its send is on
    // the road), and where paths multiply without one.
    int iRoundCuts = 0;
    int iPathCuts = 0;
    int iGrowthCuts = 0;
    int iStopCuts = 0;
    int iHeldCuts = 0;
    // Cut where its loop's deliveries put off, across roads, keep past its bound.
    int iLoopHeldCuts = 0;
    // Cut where its loop runs through an inbox holding past the loop's bound.
    int iInboxCuts = 0;
    int iRunawayCuts = 0;
    // The work it did and the credit its items' own messages brought,
    // counted from its start, outside loops and under them (Branch::iSide).
    std::array<RoadBudgets::PathSide, 2> aSides{};
    // The rounds of each message going round a loop; the items whose loop
    // ran away (their later sends round a loop are cut at once).
    std::deque<RoadBudgets::LoopCount> dqLoops;
    std::vector<quint64> vRunaway;
    // The bytes it keeps alive: its sends on the stack and what it put off.
    qint64 iHeld = 0;
    QStringList lCutAt;
    std::vector<quint64> vCutItems; // the items of lCutAt (RoadStop::id)
    QString strOrigin;
    // The budget it draws on (it began answering a message that carried
    // one), and the last one it gave a message handed to an inbox.
    std::shared_ptr<RoadBudget> pCarry;
    std::shared_ptr<RoadBudget> pMade;
    // The budgets it drew on before (Roads::drawOn): its frames and what it
    // put off count the rounds of their messages there until it ends.
    std::vector<std::shared_ptr<RoadBudget>> vDrawnOn;
    const char *pszWhere = nullptr;
    std::vector<RoadParts::Frame> vFrames;
    // Marks set on this road: by the sends that passed and by the sends a
    // put-off delivery had passed. An item may stand here more than once.
    std::vector<RoutingMark *> vMarks;
    // What goes on when it resumes, in order, what the delivery running
    // now put off (it goes before the rest), and that delivery.
    std::deque<RoadParts::PutOffDelivery> dqPutOff;
    std::vector<RoadParts::PutOffDelivery> vNew;
    RoadParts::PutOffDelivery *pRunning = nullptr;
    // What sends that came round a loop put off, in the order they came.
    std::vector<RoadParts::CameRound> vCameRound;
    // What runs once it has ended (its source's next delivery).
    std::vector<std::function<void()>> vFollowers;
};

namespace RoadParts {

// One run of a road on the stack; a null road stands for what is no part of
// any road (an inbox's delivery: its script's sends begin roads of their own).
struct Scope
{
    Road *pRoad = nullptr;
    int iSuspensions = 0;
    int iLoopLevel = 0;
};

struct ThreadRoads
{
    std::vector<Scope> vScopes;
    // Every road that has not ended, oldest first, and those kept for reuse.
    std::vector<Road *> vLive;
    std::vector<std::unique_ptr<Road>> vOwned;
    std::vector<std::unique_ptr<Road>> vSpare;
    quint64 uNextSeq = 1;
    // The road that had the last slice of the put-off ones.
    quint64 uLastTurn = 0;
    bool bResumePosted = false;
    bool bResumeWaitsForStack = false;
    std::unique_ptr<QObject> pPoster;
    qint64 iDropped = 0;
};

// The roads of the calling thread.
ThreadRoads &threadRoads();
// The road running on the calling thread's stack at this wait depth, if any.
Road *current();
int loopLevel();
// Monotonic milliseconds of the kernel's tick.
qint64 coarseMs();
// The road keeps iMore bytes alive besides what it kept.
void keep(Road &road, qint64 iMore);
// Stands on a road's marks for an item that went while a delivery that had
// passed it runs: what that delivery puts off takes it along, harmlessly.
RoutingMark &goneMark();
// A road of pSource begins (not entered yet); its cuts are told once it
// ends (routingroad.cpp).
Road *newRoad(const void *pSource, std::shared_ptr<InputGate> pFeeder);
void report(const Road &road);

// The road queue (roadqueue.cpp): the road has ended; its next slice is
// posted; what the delivery that ran put off goes before the rest.
void finish(Road *pRoad);
void postResume();
void spliceNew(Road &road);
// The sends that came round after the send of pMark at iDepth, whose frame
// returns now, go on after what it put off (the road unwinds to do so).
void releaseCameRound(Road &road, qint64 iDepth, const RoutingMark *pMark, bool bPutOffToo = false);
// Those waiting for a send no longer on the stack take their place among
// what the road put off.
void placeCameRound(Road &road);

} // namespace RoadParts
