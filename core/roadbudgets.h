#pragma once

#include <QtGlobal>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

// The arithmetic of a road's budgets and the one judge of a send
// (RoutingGuard, core/routingroad.h, gathers the facts and applies the
// verdict): pure, the same on any machine, no event loop, its clock given.
//
// - Paths: a send that does not go round a loop has a budget of work (bytes
//   handed on, plus kMessageWork a message): a first send kCopies copies of
//   its own; each delivery it makes a fixed share of what it had when it
//   handed its messages on, the same whichever comes first (shareOf). What is
//   left of a branch is its budget plus what its side was credited, less
//   what its side did, since it began (leftOf); what an item makes itself
//   brings kCopies copies of its work (creditOfMade).
// - Loops: the sends of one message going round (a line and the copies it
//   makes, through the same items) count its rounds (LoopCount). A message
//   whose size comes back the same each round is flat: it is cut only after
//   kLoopSends sends or kLoopWork bytes going round, about a minute of work.
//   One that grows counts how much it grew: the bytes added to it since it
//   entered the loop, not its size (a long line that gains a character a
//   round grows by a character a round). It is cut once a message grew
//   kGrowthPerMessage bytes, or the messages of its send kGrowthWork in all
//   (a burst going round as one), or once the sends that kept growing past
//   twice its size at entry were kGrowingWork bytes (a burst of short lines
//   growing together, long before any of them grew much).
//   Its size is no growth: a message of any size that grows a little for a
//   while passes whole, and one that shrinks and grows back grew nothing.
//   One whose every round repeats the last (each item it passes sends what
//   it sent there the round before: scripts sending back what they get) is
//   cut after kRepeatLoopSends such sends in a row, whatever a script
//   counts meanwhile without saying it; one that says something new now and
//   then (a conversation) has the flat budget.
// - A loop through a script's inbox (LoopLedger, where its messages come
//   round: an item and the one before it) counts across the roads and
//   conversations in it: the sends round it (a message each, however many
//   go on together) and the bytes its messages grew there (past the most
//   each was); each conversation's count is its own, given back by its own
//   end (those handed on as one run end with the first, foldInto). One
//   whose conversations keep going round without ending is cut once they
//   grew kGrowthWork in all, or their sends that kept growing past twice
//   their size at entry were kLoopGrowingWork bytes in all (many short
//   conversations each growing a little a round), or, while new ones keep
//   coming in (a stream, not one burst of them), once they made kLoopSends
//   sends; a burst of them once they made kBurstLoopSends (more than a burst
//   of finite conversations of any use makes, half a minute of work or so);
//   however many roads, lines or conversations they came in.
// - After a runaway: the loop remembers it (LoopMemory, with the clock it is
//   given) and its later entries, on any road, have a budget learned from
//   what its entries that left it uncut needed (kLearnedTimes the most, at
//   least kLearnedSends sends and kLearnedGrowth bytes of growth a message),
//   besides their full ones; the full budgets come back kQuietMs after its
//   last runaway (a cut of one of them), whatever passed meanwhile.
// - Memory: the bytes a road keeps alive (its sends on the stack, each
//   buffer once, and its deliveries put off) stay under kHeldBytes; a send
//   going round a loop past it is cut. A loop through a script's inbox holds
//   at most kLoopInboxBytes or kLoopInboxEntries queued there. What a loop's
//   sends keep put off, across its roads (a stream or a script's answers
//   begin a road each), stays under kLoopPutOffBytes: past it a send going
//   round it is cut (loopMayKeep).
namespace RoadBudgets {

constexpr qint64 kTop = std::numeric_limits<qint64>::max();
constexpr qint64 kCopies = qint64(1) << 21;
constexpr qint64 kMessageWork = 512;
constexpr qint64 kLoopSends = qint64(1) << 20;
constexpr qint64 kBurstLoopSends = kLoopSends << 3;
// A flat loop repeating itself round after round: about a quarter of a
// minute of work, even where each send crosses between threads twice (a
// simulation's answers).
constexpr qint64 kRepeatLoopSends = kLoopSends >> 2;
constexpr qint64 kLoopWork = qint64(1) << 35;
constexpr qint64 kGrowthPerMessage = qint64(1) << 16;
constexpr qint64 kGrowthWork = qint64(1) << 24;
constexpr qint64 kGrowingWork = qint64(1) << 28;
constexpr qint64 kLoopGrowingWork = qint64(1) << 27;
constexpr qint64 kHeldBytes = qint64(1) << 29;
// What a loop through a script's inbox may hold there, across its roads and
// conversations: past it what comes round into the inbox is cut.
constexpr qint64 kLoopInboxBytes = qint64(1) << 26;
constexpr qint64 kLoopInboxEntries = qint64(1) << 16;
// What the deliveries a loop's sends put off may keep alive, across its
// roads, counting kMessageBytes a message beside its payload (the message
// and its buffers' headers).
constexpr qint64 kLoopPutOffBytes = qint64(1) << 26;
constexpr qint64 kMessageBytes = 256;
// What a delivery put off keeps beside its messages, and a mark it takes along.
constexpr qint64 kPutOffBytes = 256;
constexpr qint64 kPassedMarkBytes = 40;

// Saturating sum and product.
qint64 added(qint64 iSum, qint64 iMore);
qint64 copiesOf(qint64 iWork, qint64 iCopies);
// The work of a send of nMessages whose payloads are iBytes.
qint64 workOf(qint64 iBytes, qint64 nMessages);
// One share of iBase for nShares deliveries (at least one).
qint64 shareOf(qint64 iBase, qint64 nShares);
// What is left of a branch's budget of iBudget, begun when its side had
// been credited iCreditAtStart and had done iWorkAtStart, now that the side
// was credited iCredit and did iWork; within -kTop and kTop.
qint64 leftOf(qint64 iBudget, qint64 iCredit, qint64 iCreditAtStart, qint64 iWork, qint64 iWorkAtStart);
// What an item's output brings its branch: kCopies copies of the work of the
// nMade messages it made itself, of a send of nMessages whose work is iWork.
qint64 creditOfMade(qint64 iWork, qint64 nMessages, qint64 nMade);
// What one side of a road (outside loops, or under sends going round one)
// was credited and did since the road began.
struct PathSide
{
    qint64 iCredit = 0;
    qint64 iWork = 0;
};
// What is left of a branch of iBudget begun when its side stood at atStart,
// the side standing at now (leftOf above).
qint64 leftOf(qint64 iBudget, const PathSide &atStart, const PathSide &now);
// A send of iWork on a branch of iBudget begun when its side stood at
// atStart, bringing iCredit to its side and iPoolCredit to the pool of a
// carried budget it draws on (*piPoolLeft; null: none). It passes while
// what is left of its branch after it is not below 0 and the pool with its
// credit covers its work; then its side counts it and the pool pays for it.
// A send that is cut counts nowhere.
bool spendPath(PathSide &side, qint64 iBudget, const PathSide &atStart, qint64 iWork, qint64 iCredit,
               qint64 *piPoolLeft, qint64 iPoolCredit);

// Why a send is cut (Passes: it is not). The road counts its cuts in a
// table indexed by it (kVerdicts entries).
// Cycle: it came back unchanged to an item it had passed; RoundAndRound and
// Grew: its loop ran away; KeptTooMuch: its road, LoopKeptTooMuch: its
// loop's deliveries put off, InboxHeldTooMuch: the inbox its loop runs
// through held past their bounds; Paths: its branch spent its budget of
// paths; Ending: the program's end is past its grace.
enum class Verdict { Passes, RoundAndRound, Grew, KeptTooMuch, LoopKeptTooMuch, InboxHeldTooMuch, Cycle, Paths, Ending };
constexpr size_t kVerdicts = size_t(Verdict::Ending) + 1;
// Whether a verdict says a loop ran away (its loop remembers it).
bool isRunaway(Verdict eVerdict);

// After a runaway, a loop's later entries have a budget learned from what
// the entries that left it uncut needed: kLearnedTimes times the most sends
// and growth one of them needed, at least kLearnedSends sends and
// kLearnedGrowth bytes gained a message. The full budgets come back once
// it ran away no more for kQuietMs (counted from its last runaway, not from
// the entries that passed meanwhile).
constexpr qint64 kLearnedTimes = 8;
constexpr qint64 kLearnedSends = 256;
constexpr qint64 kLearnedGrowth = 1024;
constexpr qint64 kQuietMs = 2000;

// A loop across the roads and messages in it: the sends round it and the
// bytes its messages grew there, of the conversations in it now (each gives
// back its own when it ends), what the entries that left it needed, and
// when it last ran away. Any thread (its messages may be counted in one
// thread and end in another).
struct LoopLedger
{
    std::atomic<qint64> iSends{0};
    std::atomic<qint64> iGrowth{0};
    // Bytes of the sends that kept growing past twice their size at entry.
    std::atomic<qint64> iGrowingWork{0};
    // iSends when a conversation last came in.
    std::atomic<qint64> iSendsAtEntry{0};
    // When it last ran away (ms of the judge's clock; 0: not since its last
    // quiet spell), and why it first did then (a Verdict).
    std::atomic<qint64> iRanAwayMs{0};
    std::atomic<int> iVerdict{0};
    // The item where it (or a loop of the same messages) ran away first
    // then: its later cuts are told as that one's.
    std::atomic<quint64> uRanAwayAt{0};
    // The most sends and growth (bytes a message) an entry that left it
    // uncut needed.
    std::atomic<qint64> iMostSends{0};
    std::atomic<qint64> iMostGrowth{0};
    // The bytes the deliveries its sends put off keep alive, on every road
    // (LoopPutOff).
    std::atomic<qint64> iPutOffBytes{0};
};

// An entry that left the loop of pLedger uncut after iSends sends, having
// grown iGrowth bytes a message: the loop learns what its entries need.
void noteLeft(LoopLedger &ledger, qint64 iSends, qint64 iGrowth);
// The budgets of a loop's later entries after a runaway.
qint64 learnedSends(const LoopLedger &ledger);
qint64 learnedGrowth(const LoopLedger &ledger);

// A delivery put off under a send going round a loop: its bytes counted in
// the loop's ledger while it lives.
class LoopPutOff
{
public:
    LoopPutOff() = default;
    LoopPutOff(std::shared_ptr<LoopLedger> pLedger, qint64 iBytes);
    LoopPutOff(LoopPutOff &&other) noexcept;
    LoopPutOff &operator=(LoopPutOff &&other) noexcept;
    LoopPutOff(const LoopPutOff &) = delete;
    LoopPutOff &operator=(const LoopPutOff &) = delete;
    ~LoopPutOff();

private:
    void release();

    std::shared_ptr<LoopLedger> m_pLedger;
    qint64 m_iBytes = 0;
};

// The loops a conversation through a script's inbox goes round, with what
// it counted in each, shared by the copies of its count its messages carry
// on: once the last of them is gone, the conversation ended, and each of its
// loops gives back what it counted there (and learns what it needed, unless
// it was cut), nothing of the other conversations.
struct LoopMembership
{
    struct Share
    {
        explicit Share(std::shared_ptr<LoopLedger> p)
            : pLedger(std::move(p))
        {
        }
        std::shared_ptr<LoopLedger> pLedger;
        qint64 iSends = 0;
        qint64 iGrowth = 0;
        qint64 iGrowingWork = 0;
    };
    LoopMembership() = default;
    LoopMembership(const LoopMembership &) = delete;
    LoopMembership &operator=(const LoopMembership &) = delete;
    ~LoopMembership();
    // The share of pLedger (made when the conversation comes in). Under mutex.
    Share &shareOf(const std::shared_ptr<LoopLedger> &pLedger, bool *pbCameIn = nullptr);
    // Its copies may go round in several threads.
    std::mutex mutex;
    std::vector<Share> vShares;
    // The most rounds and growth a copy of it counted, and whether one was cut.
    qint64 iMostSends = 0;
    qint64 iMostGrowth = 0;
    bool bCut = false;
};

// The rounds of one message going round a loop (and, of a conversation
// through a script's inbox, the loops it goes round).
struct LoopCount
{
    // It counts the rounds of a conversation through an inbox (a budget's).
    bool bCarried = false;
    // A send of it was cut for running away: what it needed is not learned.
    bool bCut = false;
    qint64 iSends = 0;
    qint64 iWork = 0;
    // A message's bytes when it entered the loop (its first send counted),
    // the most a message of its sends was (on average over a send), how much
    // it grew since it entered (a message, and its send's messages in all),
    // and the bytes of the sends that grew past twice its size at entry.
    qint64 iEnteredBytesPerMessage = -1;
    qint64 iMostBytesPerMessage = -1;
    qint64 iGrowthPerMessage = 0;
    qint64 iGrowth = 0;
    qint64 iGrowingWork = 0;
    std::shared_ptr<LoopMembership> pMembership;
    // The loops it went round on its road (the last few), which learn what
    // it needed when it leaves them (leftLoops).
    std::array<std::shared_ptr<LoopLedger>, 4> aPassed{};
    // Its sends in a row that repeated what their item sent the round
    // before, and the print of what the last few items it passed sent
    // there (the latest first; item 0: none).
    qint64 iRepeats = 0;
    std::array<quint64, 4> aSentBy{};
    std::array<quint64, 4> aSentPrint{};
};

// The message of count leaves the loops it went round on its road (its road
// ended): unless it was cut, they learn what it needed.
void leftLoops(LoopCount &count);

// The conversation of folded goes on in that of into (their messages handed
// on as one run, drawing on into's budget): the loops folded was in are
// into's from now on, and end when into's conversation ends, not when the
// last copy of folded is gone.
void foldInto(LoopCount &into, const LoopCount &folded);
// A send of the message going round, of iBytes for nMessages: counted, and
// judged. *piGrowth: the bytes its messages added past the most a message of
// its sends was before.
Verdict countRound(LoopCount &count, qint64 iBytes, qint64 nMessages, qint64 *piGrowth = nullptr);
// A send of the message going round by the item uItem, its messages'
// print uPrint (0: not known, nothing counted): counted as a repeat when
// that item sent the same the last time the message came round there, in a
// row of them; cut once the row is longer than kRepeatLoopSends.
Verdict countRepeat(LoopCount &count, quint64 uItem, quint64 uPrint);
// The same send counted in the loop it goes round (once a message's count
// passed): judged across the roads and messages of the loop, each of its
// nMessages a send there (conversations handed on together count as many
// as one at a time). iGrowingWork: what the send added to its count's
// growing work.
Verdict countLoopRound(LoopCount &count, const std::shared_ptr<LoopLedger> &pLedger, qint64 iGrowth,
                       qint64 iGrowingWork = 0, qint64 nMessages = 1);
// Whether a road keeping iHeld bytes alive may keep iMore besides.
bool mayKeep(qint64 iHeld, qint64 iMore);
// Whether a loop whose deliveries put off keep iPutOff bytes alive may go
// round again.
bool loopMayKeep(qint64 iPutOff);

// The facts of a send, as its road gathers them.
struct SendFacts
{
    // Its item's send is on the road, no script entry began since, and the
    // messages are the same: they would go round and round unchanged.
    bool bSameAsOnRoad = false;
    // The program's end is past its grace.
    bool bEnding = false;
};

// The facts of a send going round a loop (its item's send is on its road, or
// on the way of the message its road answers).
struct RoundFacts
{
    // The rounds of the message it goes round with.
    LoopCount *pCount = nullptr;
    // The loop it goes round (LoopMemory::loopOf).
    std::shared_ptr<LoopLedger> pLedger;
    qint64 iBytes = 0;
    qint64 nMessages = 1;
    // What its road keeps alive, and what the send would keep besides.
    qint64 iRoadHeld = 0;
    qint64 iSendHeld = 0;
    // Its road, or the budget it draws on, saw the loop of this item run
    // away before (why; Passes: it did not).
    Verdict eRanAwayOnRoad = Verdict::Passes;
    // The item that sends.
    quint64 uItem = 0;
    // The print of what its messages say (payloads, metadata, target; not
    // when they were made): 0 where the road gives none.
    quint64 uPrint = 0;
};

// The one judge of whether a send goes on: a send's own facts first (a
// cycle, the program's end), then, going round a loop, its rounds, its
// loop's across roads and conversations, what its road and loop keep. The
// loops of a thread are remembered here, by where their messages come
// round, with when each last ran away, read from the clock it is given (ms,
// monotonic). Threads: the thread whose roads it judges; a ledger it hands
// out may be counted in another (its conversations' ends).
class LoopMemory
{
public:
    explicit LoopMemory(std::function<qint64()> fnClockMs);
    LoopMemory(const LoopMemory &) = delete;
    LoopMemory &operator=(const LoopMemory &) = delete;

    static Verdict judgeSend(const SendFacts &facts);
    // A send going round a loop: counted and judged. After a runaway of its
    // loop (lately, or on its road) it has the loop's learned budget besides
    // its full ones; a send cut for running away is remembered by its loop
    // and by the other loops its message went round, and *puToldAt is the
    // item its cut is told at (where they ran away first).
    Verdict judgeRound(const RoundFacts &facts, quint64 *puToldAt = nullptr);

    // The loop whose messages come round at uItem from uFrom (0: the answer
    // of a script, begun by its inbox).
    std::shared_ptr<LoopLedger> loopOf(quint64 uItem, quint64 uFrom);
    // Whether the loop ran away within kQuietMs of now; past that, its
    // runaway is forgotten and the full budgets come back.
    bool ranAwayLately(LoopLedger &ledger);
    // The loop ran away now for eVerdict (found elsewhere: an inbox it runs
    // through held too much).
    void ranAway(LoopLedger &ledger, Verdict eVerdict, quint64 uItem = 0);
    qint64 nowMs() const { return m_fnClockMs(); }
    // Loops it remembers; past kMaxLoops, those no message goes round now and
    // that did not run away lately are forgotten.
    size_t loops() const { return m_loops.size(); }
    static constexpr size_t kMaxLoops = 4096;

private:
    struct Key
    {
        quint64 uItem;
        quint64 uFrom;
        bool operator==(const Key &other) const { return uItem == other.uItem && uFrom == other.uFrom; }
    };
    struct KeyHash
    {
        size_t operator()(const Key &key) const;
    };

    std::function<qint64()> m_fnClockMs;
    std::unordered_map<Key, std::shared_ptr<LoopLedger>, KeyHash> m_loops;
};

// How the cuts of one kind (the same items, for the same reason) are told:
// when cutting begins (the first time with its own words), at most once
// every kRetellMs while it goes on, once when it stops (kQuietMs without a
// cut), and in all at a close and at the program's end. Counted in sends.
struct CutTale
{
    enum class Tell { Nothing, First, Begins, GoesOn };
    qint64 iTotal = 0;
    // Cut since it was last told.
    qint64 iUntold = 0;
    qint64 iLastCutMs = 0;
    qint64 iLastToldMs = 0;
    // Told as begun and not yet as stopped.
    bool bGoing = false;
    bool bToldBefore = false;

    static constexpr qint64 kRetellMs = 5000;

    // nCuts more sends cut at iNowMs: what to tell now (its count is iUntold,
    // which the caller then sets to 0 by told()).
    Tell cut(qint64 nCuts, qint64 iNowMs);
    void told(qint64 iNowMs);
    // Whether its cutting stopped by iNowMs and is to be told so (once).
    bool stopped(qint64 iNowMs);
};

} // namespace RoadBudgets