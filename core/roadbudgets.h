#pragma once

#include <QtGlobal>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

// The arithmetic of a road's budgets (RoutingGuard, core/routingroad.h):
// pure, the same on any machine, no clock and no event loop.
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
// - A loop through a script's inbox (LoopLedger, where its messages come
//   round: an item and the one before it) counts across the roads and
//   conversations in it: the sends round it (a message each, however many
//   go on together) and the bytes its messages grew there (past the most
//   each was) since a conversation of it last ended (its count went; those
//   handed on as one run end with the first, foldInto). One
//   whose conversations keep going round without one ending is cut once they
//   grew kGrowthWork in all, or their sends that kept growing past twice
//   their size at entry were kLoopGrowingWork bytes in all (many short
//   conversations each growing a little a round), or, while new ones keep
//   coming in (a stream, not one burst of them), once they made kLoopSends
//   sends; a burst of them once they made kBurstLoopSends (more than a burst
//   of finite conversations of any use makes, a minute or two of work);
//   however many roads, lines or conversations they came in.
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
constexpr qint64 kBurstLoopSends = kLoopSends << 6;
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

// Why a send is cut.
// KeptTooMuch: its road, LoopKeptTooMuch: its loop's deliveries put off,
// InboxHeldTooMuch: the inbox its loop runs through.
enum class Verdict { Passes, RoundAndRound, Grew, KeptTooMuch, LoopKeptTooMuch, InboxHeldTooMuch };

// A loop across the roads and messages in it: the sends round it and the
// bytes its messages grew there since a message of it last left it. Any
// thread (its messages may be counted in one thread and end in another).
struct LoopLedger
{
    std::atomic<qint64> iSends{0};
    std::atomic<qint64> iGrowth{0};
    // Bytes of the sends that kept growing past twice their size at entry.
    std::atomic<qint64> iGrowingWork{0};
    // iSends when a conversation last came in.
    std::atomic<qint64> iSendsAtEntry{0};
    // When its last entry was cut for running away (ms of the road's clock;
    // 0: none), for the roads to cut its later entries at once, and why it
    // was cut first (a Verdict).
    std::atomic<qint64> iLastCutMs{0};
    std::atomic<int> iVerdict{0};
    // The bytes the deliveries its sends put off keep alive, on every road
    // (LoopPutOff).
    std::atomic<qint64> iPutOffBytes{0};
};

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

// The loops a conversation through a script's inbox goes round, shared by
// the copies of its count its messages carry on: once the last of them is
// gone, the conversation ended, and so did what its loops counted of
// conversations going round.
struct LoopMembership
{
    LoopMembership() = default;
    LoopMembership(const LoopMembership &) = delete;
    LoopMembership &operator=(const LoopMembership &) = delete;
    ~LoopMembership();
    // Its copies may go round in several threads.
    std::mutex mutex;
    std::vector<std::shared_ptr<LoopLedger>> vLedgers;
};

// The rounds of one message going round a loop (and, of a conversation
// through a script's inbox, the loops it goes round).
struct LoopCount
{
    // It counts the rounds of a conversation through an inbox (a budget's).
    bool bCarried = false;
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
    // Loops of pMembership this copy knows it is in (a few, without a lock).
    std::array<const LoopLedger *, 4> aKnown{};
};

// The conversation of folded goes on in that of into (their messages handed
// on as one run, drawing on into's budget): the loops folded was in are
// into's from now on, and end when into's conversation ends, not when the
// last copy of folded is gone.
void foldInto(LoopCount &into, const LoopCount &folded);
// A send of the message going round, of iBytes for nMessages: counted, and
// judged. *piGrowth: the bytes its messages added past the most a message of
// its sends was before.
Verdict countRound(LoopCount &count, qint64 iBytes, qint64 nMessages, qint64 *piGrowth = nullptr);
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

} // namespace RoadBudgets
