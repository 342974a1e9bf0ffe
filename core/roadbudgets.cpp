#include "core/roadbudgets.h"

#include <algorithm>
#include <utility>

namespace RoadBudgets {

qint64 added(qint64 iSum, qint64 iMore)
{
    return iMore > kTop - iSum ? kTop : iSum + iMore;
}

qint64 copiesOf(qint64 iWork, qint64 iCopies)
{
    return iCopies > 0 && iWork > kTop / iCopies ? kTop : iWork * iCopies;
}

qint64 workOf(qint64 iBytes, qint64 nMessages)
{
    return added(iBytes, copiesOf(nMessages, kMessageWork));
}

qint64 shareOf(qint64 iBase, qint64 nShares)
{
    return (iBase < 0 ? 0 : iBase) / (nShares < 1 ? 1 : nShares);
}

qint64 leftOf(qint64 iBudget, qint64 iCredit, qint64 iCreditAtStart, qint64 iWork, qint64 iWorkAtStart)
{
    const __int128 iLeft = __int128(iBudget) + (__int128(iCredit) - iCreditAtStart) - (__int128(iWork) - iWorkAtStart);
    return iLeft > kTop ? kTop : iLeft < -kTop ? -kTop : qint64(iLeft);
}

qint64 creditOfMade(qint64 iWork, qint64 nMessages, qint64 nMade)
{
    if (nMessages < 1 || nMade < 1)
        return 0;
    return copiesOf(iWork / nMessages * qMin(nMade, nMessages), kCopies);
}

qint64 leftOf(qint64 iBudget, const PathSide &atStart, const PathSide &now)
{
    return leftOf(iBudget, now.iCredit, atStart.iCredit, now.iWork, atStart.iWork);
}

bool spendPath(PathSide &side, qint64 iBudget, const PathSide &atStart, qint64 iWork, qint64 iCredit,
               qint64 *piPoolLeft, qint64 iPoolCredit)
{
    const PathSide after{added(side.iCredit, iCredit), added(side.iWork, iWork)};
    const qint64 iPool = piPoolLeft ? added(*piPoolLeft, iPoolCredit) : 0;
    if (leftOf(iBudget, atStart, after) < 0 || (piPoolLeft && iPool < iWork))
        return false;
    side = after;
    if (piPoolLeft)
        *piPoolLeft = iPool - iWork;
    return true;
}

LoopMembership::~LoopMembership()
{
    // The conversation ended: its loops count anew.
    for (const std::shared_ptr<LoopLedger> &pLedger : vLedgers) {
        pLedger->iSends.store(0, std::memory_order_relaxed);
        pLedger->iGrowth.store(0, std::memory_order_relaxed);
        pLedger->iGrowingWork.store(0, std::memory_order_relaxed);
        pLedger->iSendsAtEntry.store(0, std::memory_order_relaxed);
    }
}

void foldInto(LoopCount &into, const LoopCount &folded)
{
    const std::shared_ptr<LoopMembership> &pFolded = folded.pMembership;
    if (!pFolded || pFolded == into.pMembership)
        return;
    // Taken from folded first, then given to into: never both locks at once.
    std::vector<std::shared_ptr<LoopLedger>> vLedgers;
    {
        const std::lock_guard<std::mutex> locker(pFolded->mutex);
        vLedgers.swap(pFolded->vLedgers);
    }
    if (vLedgers.empty())
        return;
    if (!into.pMembership)
        into.pMembership = std::make_shared<LoopMembership>();
    LoopMembership &membership = *into.pMembership;
    const std::lock_guard<std::mutex> locker(membership.mutex);
    for (std::shared_ptr<LoopLedger> &pLedger : vLedgers) {
        if (std::find(membership.vLedgers.cbegin(), membership.vLedgers.cend(), pLedger) == membership.vLedgers.cend())
            membership.vLedgers.push_back(std::move(pLedger));
    }
}

Verdict countRound(LoopCount &count, qint64 iBytes, qint64 nMessages, qint64 *piGrowth)
{
    const qint64 n = nMessages < 1 ? 1 : nMessages;
    const qint64 iWork = workOf(iBytes, nMessages);
    count.iSends = added(count.iSends, 1);
    count.iWork = added(count.iWork, iWork);
    const qint64 iPerMessage = iBytes / n;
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
    count.iGrowth = copiesOf(count.iGrowthPerMessage, n);
    // Still growing past twice what it came in with: a burst of small
    // messages growing together costs by its work, long before any of them
    // grew much.
    if (iNewGrowth > 0 && count.iGrowthPerMessage > count.iEnteredBytesPerMessage)
        count.iGrowingWork = added(count.iGrowingWork, iBytes);
    if (count.iGrowthPerMessage > kGrowthPerMessage || count.iGrowth > kGrowthWork
        || count.iGrowingWork > kGrowingWork)
        return Verdict::Grew;
    if (count.iSends > kLoopSends || count.iWork > kLoopWork)
        return Verdict::RoundAndRound;
    return Verdict::Passes;
}

Verdict countLoopRound(LoopCount &count, const std::shared_ptr<LoopLedger> &pLedger, qint64 iGrowth,
                       qint64 iGrowingWork, qint64 nMessages)
{
    if (std::find(count.aKnown.cbegin(), count.aKnown.cend(), pLedger.get()) == count.aKnown.cend()) {
        if (!count.pMembership)
            count.pMembership = std::make_shared<LoopMembership>();
        LoopMembership &membership = *count.pMembership;
        const std::lock_guard<std::mutex> locker(membership.mutex);
        if (std::find(membership.vLedgers.cbegin(), membership.vLedgers.cend(), pLedger)
            == membership.vLedgers.cend()) {
            // A conversation comes into the loop.
            membership.vLedgers.push_back(pLedger);
            pLedger->iSendsAtEntry.store(pLedger->iSends.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
        std::rotate(count.aKnown.begin(), count.aKnown.end() - 1, count.aKnown.end());
        count.aKnown.front() = pLedger.get();
    }
    const qint64 n = nMessages < 1 ? 1 : nMessages;
    const qint64 iSends = pLedger->iSends.fetch_add(n, std::memory_order_relaxed) + n;
    const qint64 iGrown = pLedger->iGrowth.fetch_add(iGrowth, std::memory_order_relaxed) + iGrowth;
    const qint64 iGrowing = iGrowingWork > 0
        ? pLedger->iGrowingWork.fetch_add(iGrowingWork, std::memory_order_relaxed) + iGrowingWork
        : pLedger->iGrowingWork.load(std::memory_order_relaxed);
    if (iGrown > kGrowthWork || iGrowing > kLoopGrowingWork)
        return Verdict::Grew;
    // Flat without end: sends without a conversation ending, new ones still
    // coming in past half of them (a burst that came in at once works on).
    if (iSends > kBurstLoopSends
        || (iSends > kLoopSends && pLedger->iSendsAtEntry.load(std::memory_order_relaxed) > kLoopSends / 2))
        return Verdict::RoundAndRound;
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

LoopPutOff::LoopPutOff(std::shared_ptr<LoopLedger> pLedger, qint64 iBytes)
    : m_pLedger(std::move(pLedger))
    , m_iBytes(m_pLedger ? iBytes : 0)
{
    if (m_pLedger)
        m_pLedger->iPutOffBytes.fetch_add(m_iBytes, std::memory_order_relaxed);
}

LoopPutOff::LoopPutOff(LoopPutOff &&other) noexcept
    : m_pLedger(std::move(other.m_pLedger))
    , m_iBytes(std::exchange(other.m_iBytes, 0))
{
}

LoopPutOff &LoopPutOff::operator=(LoopPutOff &&other) noexcept
{
    if (this != &other) {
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
        Q_UNUSED(iLeft);
    }
    m_pLedger.reset();
    m_iBytes = 0;
}

} // namespace RoadBudgets
