/*
 * Counts the work, rounds, growth and held bytes of sends and turns them into verdicts. spendPath
 * pays for a send out of its branch's budget; LoopMemory::judgeRound judges one going round a
 * loop, first by the message's own LoopCount, then by the LoopLedger its loop's conversations
 * share, then by learned budgets and held bytes, stopping at the first verdict other than Passes.
 * The destructors of LoopMembership and LoopPutOff give back what was counted, so those ledger
 * sums stand for what is still alive. Ledger fields are relaxed atomics, with no common snapshot
 * of several; a membership's shares are guarded by its mutex.
 */
#include "core/roadbudgets.h"

#include <algorithm>
#include <utility>

namespace RoadBudgets {

qint64 added(qint64 iSum, qint64 iMore)
{
    // Compared before adding, since signed overflow is undefined. iSum must not be negative, or
    // kTop - iSum would itself overflow.
    return iMore > kTop - iSum ? kTop : iSum + iMore;
}

qint64 copiesOf(qint64 iWork, qint64 iCopies)
{
    // Zero copies skip the division and give 0. With kCopies (2^21), kTop / iCopies is 2^42 - 1,
    // so work of 2^42 or more gives kTop.
    return iCopies > 0 && iWork > kTop / iCopies ? kTop : iWork * iCopies;
}

qint64 workOf(qint64 iBytes, qint64 nMessages)
{
    // Ten messages of 1000 bytes in all cost 1000 + 10 * 512 = 6120; empty messages still cost
    // their 512 each, so they use up a budget too.
    return added(iBytes, copiesOf(nMessages, kMessageWork));
}

qint64 shareOf(qint64 iBase, qint64 nShares)
{
    // Rounds down, so the shares together do not exceed the base: 100 for 3 deliveries is 33 each.
    return (iBase < 0 ? 0 : iBase) / (nShares < 1 ? 1 : nShares);
}

qint64 leftOf(qint64 iBudget, qint64 iCredit, qint64 iCreditAtStart, qint64 iWork, qint64 iWorkAtStart)
{
    // In 128 bits, as the differences and their sum may leave the 64-bit range before they are
    // clamped. A budget of 1000, credit gone from 50 to 80 and work from 200 to 900 leave 1000 +
    // 30 - 700 = 330.
    const __int128 iLeft = __int128(iBudget) + (__int128(iCredit) - iCreditAtStart) - (__int128(iWork) - iWorkAtStart);
    return iLeft > kTop ? kTop : iLeft < -kTop ? -kTop : qint64(iLeft);
}

qint64 creditOfMade(qint64 iWork, qint64 nMessages, qint64 nMade)
{
    if (nMessages < 1 || nMade < 1)
        return 0;
    // Dividing first keeps the product within iWork, so only copiesOf has to saturate. Work 6120
    // of 10 messages, 3 of them made: 612 * 3 = 1836, times kCopies.
    return copiesOf(iWork / nMessages * qMin(nMade, nMessages), kCopies);
}

qint64 leftOf(qint64 iBudget, const PathSide &atStart, const PathSide &now)
{
    return leftOf(iBudget, now.iCredit, atStart.iCredit, now.iWork, atStart.iWork);
}

bool spendPath(PathSide &side, qint64 iBudget, const PathSide &atStart, qint64 iWork, qint64 iCredit,
               qint64 *piPoolLeft, qint64 iPoolCredit)
{
    // Worked out on copies, so a refused send leaves side and pool as they were. The send's own
    // credit is in before the test and may help pay for it.
    const PathSide after{added(side.iCredit, iCredit), added(side.iWork, iWork)};
    const qint64 iPool = piPoolLeft ? added(*piPoolLeft, iPoolCredit) : 0;
    // Exactly 0 left on the branch still passes, and so does a pool that just equals the work.
    if (leftOf(iBudget, atStart, after) < 0 || (piPoolLeft && iPool < iWork))
        return false;
    side = after;
    if (piPoolLeft)
        *piPoolLeft = iPool - iWork;
    return true;
}

namespace {

void maxInto(std::atomic<qint64> &iMost, qint64 iValue)
{
    qint64 iNow = iMost.load(std::memory_order_relaxed);
    // A failed exchange loads the current value into iNow, so the loop ends as soon as another
    // thread has stored something as large.
    while (iValue > iNow && !iMost.compare_exchange_weak(iNow, iValue, std::memory_order_relaxed)) {
    }
}

} // namespace

bool isRunaway(Verdict eVerdict)
{
    // Verdicts not listed count as no runaway, a newly added one included, until it gets its case
    // here.
    switch (eVerdict) {
    case Verdict::RoundAndRound:
    case Verdict::Grew:
    case Verdict::KeptTooMuch:
    case Verdict::LoopKeptTooMuch:
    case Verdict::InboxHeldTooMuch:
        return true;
    default:
        return false;
    }
}

void noteLeft(LoopLedger &ledger, qint64 iSends, qint64 iGrowth)
{
    // The two maxima are kept apart and may come from different entries.
    maxInto(ledger.iMostSends, iSends);
    maxInto(ledger.iMostGrowth, iGrowth);
}

qint64 learnedSends(const LoopLedger &ledger)
{
    // At most 100 sends seen gives 800; 20 would give 160 and is raised to kLearnedSends (256),
    // which is also the budget while nothing was learned yet.
    return qMax(kLearnedSends, copiesOf(ledger.iMostSends.load(std::memory_order_relaxed), kLearnedTimes));
}

qint64 learnedGrowth(const LoopLedger &ledger)
{
    return qMax(kLearnedGrowth, copiesOf(ledger.iMostGrowth.load(std::memory_order_relaxed), kLearnedTimes));
}

void leftLoops(LoopCount &count)
{
    for (std::shared_ptr<LoopLedger> &pLedger : count.aPassed) {
        if (pLedger && !count.bCut)
            noteLeft(*pLedger, count.iSends, count.iGrowthPerMessage);
        // Let go whether it learned or not: a second call then teaches nothing twice, and loopOf
        // can forget a ledger only once nobody else holds it.
        pLedger.reset();
    }
}

LoopMembership::~LoopMembership()
{
    // The conversation ended: its loops give back what it counted there.
    for (const Share &share : vShares) {
        // No lock is taken: this runs when the last shared owner is gone, so no other thread can
        // still be at the shares.
        LoopLedger &ledger = *share.pLedger;
        // fetch_sub returns the sum before it, hence the second subtraction for what is left.
        const qint64 iSends = ledger.iSends.fetch_sub(share.iSends, std::memory_order_relaxed) - share.iSends;
        ledger.iGrowth.fetch_sub(share.iGrowth, std::memory_order_relaxed);
        ledger.iGrowingWork.fetch_sub(share.iGrowingWork, std::memory_order_relaxed);
        // Those that came in after the sends that went are still counted as such.
        qint64 iAtEntry = ledger.iSendsAtEntry.load(std::memory_order_relaxed);
        // Brings the entry mark down to the sends that remain: with a sum of 1000, a mark of 900
        // and a share of 300 going, both end at 700. A mark left at 900 would make countLoopRound
        // take the last entry for a later one than it was.
        while ((iAtEntry > iSends || iAtEntry < 0)
               && !ledger.iSendsAtEntry.compare_exchange_weak(iAtEntry, qMax<qint64>(0, iSends),
                                                               std::memory_order_relaxed)) {
        }
        // What a cut conversation used is no measure of need; learning it would raise the budget
        // meant to stop the next runaway.
        if (!bCut)
            noteLeft(ledger, iMostSends, iMostGrowth);
    }
}

// The reference points into vShares and holds only until another share is added, which may move
// them all.
LoopMembership::Share &LoopMembership::shareOf(const std::shared_ptr<LoopLedger> &pLedger, bool *pbCameIn)
{
    for (Share &share : vShares) {
        if (share.pLedger == pLedger) {
            if (pbCameIn)
                *pbCameIn = false;
            return share;
        }
    }
    if (pbCameIn)
        *pbCameIn = true;
    vShares.emplace_back(pLedger);
    return vShares.back();
}

void foldInto(LoopCount &into, const LoopCount &folded)
{
    const std::shared_ptr<LoopMembership> &pFolded = folded.pMembership;
    if (!pFolded || pFolded == into.pMembership)
        return;
    // Taken from folded first, then given to into: never both locks at once.
    std::vector<LoopMembership::Share> vShares;
    {
        const std::lock_guard<std::mutex> locker(pFolded->mutex);
        // Emptying folded's shares moves the duty to give them back: its destructor then subtracts
        // nothing, and that of into does it once. The ledgers' own sums do not change here.
        vShares.swap(pFolded->vShares);
    }
    if (vShares.empty())
        return;
    if (!into.pMembership)
        into.pMembership = std::make_shared<LoopMembership>();
    LoopMembership &membership = *into.pMembership;
    const std::lock_guard<std::mutex> locker(membership.mutex);
    for (const LoopMembership::Share &share : vShares) {
        // Adds to the share into already has in that loop, or makes one. The entry mark stays as
        // it is, since no new conversation came in.
        LoopMembership::Share &mine = membership.shareOf(share.pLedger);
        mine.iSends = added(mine.iSends, share.iSends);
        mine.iGrowth = added(mine.iGrowth, share.iGrowth);
        mine.iGrowingWork = added(mine.iGrowingWork, share.iGrowingWork);
    }
}

Verdict countRound(LoopCount &count, qint64 iBytes, qint64 nMessages, qint64 *piGrowth)
{
    // At least 1, as it divides below.
    const qint64 n = nMessages < 1 ? 1 : nMessages;
    const qint64 iWork = workOf(iBytes, nMessages);
    count.iSends = added(count.iSends, 1);
    count.iWork = added(count.iWork, iWork);
    const qint64 iPerMessage = iBytes / n;
    // -1 marks a count without sends. The first send sets both the entry size and the most, so it
    // is no growth itself.
    if (count.iEnteredBytesPerMessage < 0) {
        count.iEnteredBytesPerMessage = iPerMessage;
        count.iMostBytesPerMessage = iPerMessage;
    }
    // Growth is what its messages gained past the most they ever were: a
    // message that shrinks and grows back to its size grew nothing. Each
    // message for itself, so that a send of fewer messages than before (a
    // script's answers to another number of them at once) hides none.
    const qint64 iNewGrowth =
        iPerMessage > count.iMostBytesPerMessage ? copiesOf(iPerMessage - count.iMostBytesPerMessage, n) : 0;
    count.iMostBytesPerMessage = qMax(count.iMostBytesPerMessage, iPerMessage);
    if (piGrowth)
        *piGrowth = iNewGrowth;
    // Grown since it entered the loop: bytes added, not its size.
    count.iGrowthPerMessage = qMax<qint64>(0, iPerMessage - count.iEnteredBytesPerMessage);
    // Set anew for each send, not summed, so it falls when messages shrink. Entered at 100 bytes,
    // at most 130 so far, now four messages of 150: iNewGrowth is 80, iGrowthPerMessage 50 and
    // iGrowth 200.
    count.iGrowth = copiesOf(count.iGrowthPerMessage, n);
    // Still growing past twice what it came in with: a burst of small
    // messages growing together costs by its work, long before any of them
    // grew much.
    if (iNewGrowth > 0 && count.iGrowthPerMessage > count.iEnteredBytesPerMessage)
        count.iGrowingWork = added(count.iGrowingWork, iBytes);
    // Tested before the rounds, so a send past both kinds of limit is told as Grew. Reaching a
    // limit exactly still passes.
    if (count.iGrowthPerMessage > kGrowthPerMessage || count.iGrowth > kGrowthWork
        || count.iGrowingWork > kGrowingWork)
        return Verdict::Grew;
    if (count.iSends > kLoopSends || count.iWork > kLoopWork)
        return Verdict::RoundAndRound;
    return Verdict::Passes;
}

Verdict countRepeat(LoopCount &count, quint64 uItem, quint64 uPrint)
{
    // 0 also marks an empty slot in aSentBy, so item 0 could not be told from one. The row is
    // neither lengthened nor broken.
    if (uPrint == 0 || uItem == 0)
        return Verdict::Passes;
    const auto itBy = std::find(count.aSentBy.begin(), count.aSentBy.end(), uItem);
    // Where the item is new to it (or was pushed out by others) the row
    // goes on: a first round repeats nothing and changes nothing.
    const size_t iAt = itBy == count.aSentBy.end() ? count.aSentBy.size() - 1
                                                   : size_t(itBy - count.aSentBy.begin());
    // A known item sending something else breaks the row, which starts again at 0.
    if (itBy != count.aSentBy.end())
        count.iRepeats = count.aSentPrint[iAt] == uPrint ? added(count.iRepeats, 1) : 0;
    // The latest first.
    std::rotate(count.aSentBy.begin(), count.aSentBy.begin() + qint64(iAt), count.aSentBy.begin() + qint64(iAt) + 1);
    // The same turn as for aSentBy, so that both arrays keep matching slots. Items A, B, C with B
    // sending become B, A, C; for a new item the oldest slot comes to the front and is
    // overwritten.
    std::rotate(count.aSentPrint.begin(), count.aSentPrint.begin() + qint64(iAt),
                count.aSentPrint.begin() + qint64(iAt) + 1);
    count.aSentBy.front() = uItem;
    count.aSentPrint.front() = uPrint;
    return count.iRepeats > kRepeatLoopSends ? Verdict::RoundAndRound : Verdict::Passes;
}

Verdict countLoopRound(LoopCount &count, const std::shared_ptr<LoopLedger> &pLedger, qint64 iGrowth,
                       qint64 iGrowingWork, qint64 nMessages)
{
    const qint64 n = nMessages < 1 ? 1 : nMessages;
    if (!count.pMembership)
        count.pMembership = std::make_shared<LoopMembership>();
    {
        LoopMembership &membership = *count.pMembership;
        // Covers the membership only; the ledger's sums are atomics that other conversations
        // change at the same time.
        const std::lock_guard<std::mutex> locker(membership.mutex);
        bool bCameIn = false;
        LoopMembership::Share &share = membership.shareOf(pLedger, &bCameIn);
        // A conversation comes into the loop.
        if (bCameIn)
            pLedger->iSendsAtEntry.store(pLedger->iSends.load(std::memory_order_relaxed), std::memory_order_relaxed);
        // The share takes the same amounts as the ledger does below. The destructor subtracts the
        // share, so any difference would stay in the ledger after the conversation ended.
        share.iSends = added(share.iSends, n);
        share.iGrowth = added(share.iGrowth, iGrowth);
        share.iGrowingWork = added(share.iGrowingWork, iGrowingWork);
        // Taken from this copy's own count, not from the share, which sums the sends of all
        // copies.
        membership.iMostSends = qMax(membership.iMostSends, count.iSends);
        membership.iMostGrowth = qMax(membership.iMostGrowth, count.iGrowthPerMessage);
    }
    const qint64 iSends = pLedger->iSends.fetch_add(n, std::memory_order_relaxed) + n;
    const qint64 iGrown = pLedger->iGrowth.fetch_add(iGrowth, std::memory_order_relaxed) + iGrowth;
    const qint64 iGrowing = pLedger->iGrowingWork.fetch_add(iGrowingWork, std::memory_order_relaxed) + iGrowingWork;
    if (iGrown > kGrowthWork || iGrowing > kLoopGrowingWork)
        return Verdict::Grew;
    // Flat without end: sends without a conversation ending, new ones still
    // coming in past half of them (a burst that came in at once works on).
    if (iSends > kBurstLoopSends
        || (iSends > kLoopSends && pLedger->iSendsAtEntry.load(std::memory_order_relaxed) > kLoopSends / 2))
        return Verdict::RoundAndRound;
    // Also reached between kLoopSends and kBurstLoopSends sends, if the last conversation came in
    // while the sum was at most kLoopSends / 2 (2^19).
    return Verdict::Passes;
}

bool mayKeep(qint64 iHeld, qint64 iMore)
{
    return added(iHeld, iMore) <= kHeldBytes;
}

bool loopMayKeep(qint64 iPutOff)
{
    return iPutOff <= kLoopPutOffBytes;
}

// m_pLedger is declared before m_iBytes and so is set first; the byte count must ask the member,
// as the parameter has been moved from by then. Without a ledger nothing is counted.
LoopPutOff::LoopPutOff(std::shared_ptr<LoopLedger> pLedger, qint64 iBytes)
    : m_pLedger(std::move(pLedger))
    , m_iBytes(m_pLedger ? iBytes : 0)
{
    if (m_pLedger)
        m_pLedger->iPutOffBytes.fetch_add(m_iBytes, std::memory_order_relaxed);
}

// The bytes stay counted once: other is left without ledger and with 0 bytes, so its destructor
// gives nothing back.
LoopPutOff::LoopPutOff(LoopPutOff &&other) noexcept
    : m_pLedger(std::move(other.m_pLedger))
    , m_iBytes(std::exchange(other.m_iBytes, 0))
{
}

LoopPutOff &LoopPutOff::operator=(LoopPutOff &&other) noexcept
{
    if (this != &other) {
        // Its own bytes go back before it takes over the other's, or they would stay in the old
        // ledger.
        release();
        m_pLedger = std::move(other.m_pLedger);
        m_iBytes = std::exchange(other.m_iBytes, 0);
    }
    return *this;
}

LoopPutOff::~LoopPutOff()
{
    release();
}

void LoopPutOff::release()
{
    if (m_pLedger) {
        const qint64 iLeft = m_pLedger->iPutOffBytes.fetch_sub(m_iBytes, std::memory_order_relaxed) - m_iBytes;
        // What a loop keeps put off is never below nothing.
        Q_ASSERT(iLeft >= 0);
        // Where Q_ASSERT compiles to nothing, iLeft would otherwise be an unused variable.
        Q_UNUSED(iLeft);
    }
    // Makes a further release do nothing.
    m_pLedger.reset();
    m_iBytes = 0;
}

LoopMemory::LoopMemory(std::function<qint64()> fnClockMs)
    : m_fnClockMs(std::move(fnClockMs))
{
}

size_t LoopMemory::KeyHash::operator()(const Key &key) const
{
    // Item and origin are mixed differently, so that a swapped pair does not simply hash alike. A
    // collision costs only time, since Key's operator== decides.
    const quint64 u = key.uItem * 0x9e3779b97f4a7c15ULL ^ (key.uFrom + 0x7f4a7c159e3779b9ULL + (key.uItem << 6));
    return size_t(u ^ (u >> 29));
}

Verdict LoopMemory::judgeSend(const SendFacts &facts)
{
    // Asked first, so an unchanged send after the grace is told as a cycle.
    if (facts.bSameAsOnRoad)
        return Verdict::Cycle;
    if (facts.bEnding)
        return Verdict::Ending;
    return Verdict::Passes;
}

std::shared_ptr<LoopLedger> LoopMemory::loopOf(quint64 uItem, quint64 uFrom)
{
    const Key key{uItem, uFrom};
    const auto it = m_loops.find(key);
    if (it != m_loops.end())
        return it->second;
    if (m_loops.size() >= kMaxLoops) {
        for (auto itOld = m_loops.begin(); itOld != m_loops.end();) {
            // A use count of 1 means only this map holds the ledger. Forgetting one still held
            // would split its loop over two ledgers, so the map may grow past kMaxLoops while all
            // are in use.
            if (itOld->second.use_count() == 1 && !ranAwayLately(*itOld->second))
                itOld = m_loops.erase(itOld);
            else
                ++itOld;
        }
    }
    return m_loops.emplace(key, std::make_shared<LoopLedger>()).first->second;
}

bool LoopMemory::ranAwayLately(LoopLedger &ledger)
{
    const qint64 iRanAwayMs = ledger.iRanAwayMs.load(std::memory_order_relaxed);
    if (iRanAwayMs == 0)
        return false;
    // Ran away at 10000 ms: still true at 11999, forgotten at 12000.
    if (nowMs() - iRanAwayMs < kQuietMs)
        return true;
    // Only the time and the reason are cleared; the most sends and growth stay learned for the
    // next runaway.
    ledger.iRanAwayMs.store(0, std::memory_order_relaxed);
    ledger.iVerdict.store(int(Verdict::Passes), std::memory_order_relaxed);
    return false;
}

// Each call renews the time but keeps the first reason and item until the runaway is forgotten:
// cuts at 1000 and 2500 ms are one runaway, which lasts until 4500.
void LoopMemory::ranAway(LoopLedger &ledger, Verdict eVerdict, quint64 uItem)
{
    // Why and where it ran away first, for the cuts of its later entries to
    // be told with.
    if (!ranAwayLately(ledger)) {
        ledger.iVerdict.store(int(eVerdict), std::memory_order_relaxed);
        ledger.uRanAwayAt.store(uItem, std::memory_order_relaxed);
    }
    // 0 stands for none.
    ledger.iRanAwayMs.store(qMax<qint64>(1, nowMs()), std::memory_order_relaxed);
}

Verdict LoopMemory::judgeRound(const RoundFacts &facts, quint64 *puToldAt)
{
    LoopCount &count = *facts.pCount;
    LoopLedger *pLedger = facts.pLedger.get();
    // Asked before this send is judged, so that only earlier runaways bring in the learned budget.
    const bool bLearned = facts.eRanAwayOnRoad != Verdict::Passes || (pLedger && ranAwayLately(*pLedger));
    qint64 iGrowth = 0;
    // Kept so that the loop is given only what this send adds to the growing work, not the count's
    // whole sum again.
    const qint64 iGrowingBefore = count.iGrowingWork;
    Verdict eVerdict = countRound(count, facts.iBytes, facts.nMessages, &iGrowth);
    if (eVerdict == Verdict::Passes)
        eVerdict = countRepeat(count, facts.uItem, facts.uPrint);
    // A loop through an inbox as a whole: what every road and conversation
    // in it did there.
    if (eVerdict == Verdict::Passes && pLedger && count.bCarried)
        eVerdict = countLoopRound(count, facts.pLedger, iGrowth, count.iGrowingWork - iGrowingBefore,
                                  facts.nMessages);
    // After a runaway, what its entries were seen to need (a multiple), told
    // as the runaway was.
    if (eVerdict == Verdict::Passes && bLearned) {
        const LoopLedger none;
        // Without a ledger an empty one stands in, whose learned budgets are the minimums of 256
        // sends and 1024 bytes.
        const LoopLedger &learned = pLedger ? *pLedger : none;
        if (count.iSends > learnedSends(learned) || count.iGrowthPerMessage > learnedGrowth(learned)) {
            const Verdict eBefore = pLedger ? Verdict(pLedger->iVerdict.load(std::memory_order_relaxed)) : Verdict::Passes;
            eVerdict = isRunaway(eBefore) ? eBefore
                : facts.eRanAwayOnRoad != Verdict::Passes ? facts.eRanAwayOnRoad
                : count.iGrowthPerMessage > learnedGrowth(learned) ? Verdict::Grew
                                                                   : Verdict::RoundAndRound;
        }
    }
    if (eVerdict == Verdict::Passes && !mayKeep(facts.iRoadHeld, facts.iSendHeld))
        eVerdict = Verdict::KeptTooMuch;
    // What the loop keeps put off, across the roads that go round it.
    if (eVerdict == Verdict::Passes && pLedger && !loopMayKeep(pLedger->iPutOffBytes.load(std::memory_order_relaxed)))
        eVerdict = Verdict::LoopKeptTooMuch;
    if (eVerdict == Verdict::Passes) {
        // The loops it went round learn what it needed once it leaves them.
        if (pLedger && !count.bCarried
            && std::find(count.aPassed.cbegin(), count.aPassed.cend(), facts.pLedger) == count.aPassed.cend()) {
            // Turns the last slot to the front and overwrites it, so the loop noted longest ago
            // drops out. Carried counts are left out because their loops learn through the
            // membership.
            std::rotate(count.aPassed.begin(), count.aPassed.end() - 1, count.aPassed.end());
            count.aPassed.front() = facts.pLedger;
        }
        return eVerdict;
    }
    // Keeps leftLoops from teaching the loops what this message used.
    count.bCut = true;
    // The loops of the same messages ran away with it (the items of one
    // loop each count where its messages come round).
    std::vector<std::shared_ptr<LoopLedger>> vOthers(count.aPassed.cbegin(), count.aPassed.cend());
    if (count.pMembership) {
        // The ledgers are copied out under the lock and marked after it; the copied pointers keep
        // them alive meanwhile.
        const std::lock_guard<std::mutex> locker(count.pMembership->mutex);
        count.pMembership->bCut = true;
        for (const LoopMembership::Share &share : count.pMembership->vShares)
            vOthers.push_back(share.pLedger);
    }
    quint64 uToldAt = facts.uItem;
    Verdict eFirst = eVerdict;
    if (pLedger) {
        ranAway(*pLedger, eVerdict, facts.uItem);
        // Read back because ranAway keeps an earlier runaway's item and reason: if it first ran
        // away at item 7, a cut at item 9 is told at 7, and the other loops are marked alike.
        uToldAt = pLedger->uRanAwayAt.load(std::memory_order_relaxed);
        eFirst = Verdict(pLedger->iVerdict.load(std::memory_order_relaxed));
    }
    for (const std::shared_ptr<LoopLedger> &pOther : vOthers) {
        if (pOther && pOther.get() != pLedger)
            ranAway(*pOther, eFirst, uToldAt);
    }
    if (puToldAt)
        *puToldAt = uToldAt;
    // The reason of this very cut, which may differ from the first one kept in the ledger.
    return eVerdict;
}

CutTale::Tell CutTale::cut(qint64 nCuts, qint64 iNowMs)
{
    iTotal = added(iTotal, nCuts);
    iUntold = added(iUntold, nCuts);
    // Noted even when nothing is to be told, as stopped measures the quiet from the last cut.
    iLastCutMs = iNowMs;
    if (!bToldBefore)
        return Tell::First;
    if (!bGoing)
        return Tell::Begins;
    // Told at 0 ms, a cut at 3000 gives Nothing and one at 5000 GoesOn. The answer alone changes
    // no telling state: until told is called, the next cut gets First or Begins again.
    return iNowMs - iLastToldMs >= kRetellMs ? Tell::GoesOn : Tell::Nothing;
}

void CutTale::told(qint64 iNowMs)
{
    bToldBefore = true;
    bGoing = true;
    // Only the untold count starts over; iTotal goes on for the final sum.
    iUntold = 0;
    iLastToldMs = iNowMs;
}

bool CutTale::stopped(qint64 iNowMs)
{
    if (!bGoing || iNowMs - iLastCutMs < kQuietMs)
        return false;
    // Makes the stop told once. bToldBefore stays set, so the next cut is told as Begins, not
    // First.
    bGoing = false;
    return true;
}

} // namespace RoadBudgets
