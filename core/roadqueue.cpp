#include "core/roadstate.h"

#include "core/deliverypass.h"
#include "core/roadbudgets.h"
#include "core/runningcode.h"
#include "core/thread.h"
#include "core/threadstack.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iterator>

// The road queue: what a road puts off, how it goes on in slices from the
// event loop (or a wait), what an end signal drops, and the items' places
// on the roads (RoadStop). What passes or is cut is core/routingroad.cpp's.

using namespace RoadParts;
using RoadBudgets::added;

namespace {

// What a road puts off goes on depth first: never deeper than what goes
// before it.
bool deeperFirst(const PutOffDelivery &first, const PutOffDelivery &second)
{
    return first.depth() > second.depth();
}

// What came round waits behind the one send it came round after.
bool allBehind(const CameRound &after)
{
    return std::all_of(after.vDeliveries.cbegin(), after.vDeliveries.cend(),
                       [&](const PutOffDelivery &delivery) { return delivery.depth() == after.iDepth; });
}

} // namespace

namespace RoadParts {

// The road has ended: its cuts are told, its source's next delivery runs.
void finish(Road *pRoad)
{
    ThreadRoads &roads = threadRoads();
    // A road ends once, with nothing of it on the stack or put off.
    const auto itLive = std::find(roads.vLive.begin(), roads.vLive.end(), pRoad);
    Q_ASSERT(itLive != roads.vLive.end());
    if (itLive == roads.vLive.end())
        return;
    Q_ASSERT(pRoad->iScopes == 0 && pRoad->vFrames.empty() && pRoad->dqPutOff.empty() && pRoad->vNew.empty()
             && pRoad->vCameRound.empty() && !pRoad->pRunning);
    roads.vLive.erase(itLive);
    report(*pRoad);
    std::vector<std::function<void()>> vFollowers;
    vFollowers.swap(pRoad->vFollowers);
    const auto itOwned = std::find_if(roads.vOwned.begin(), roads.vOwned.end(),
                                      [pRoad](const std::unique_ptr<Road> &p) { return p.get() == pRoad; });
    std::unique_ptr<Road> pKept = std::move(*itOwned);
    roads.vOwned.erase(itOwned);
    // Its messages have left the loops they went round.
    pKept->reset();
    if (roads.vSpare.size() < 4)
        roads.vSpare.push_back(std::move(pKept));
    for (const std::function<void()> &fn : vFollowers)
        fn();
    // A road that waited for this one may go on now.
    for (const Road *pLive : roads.vLive) {
        if (pLive->eState == Road::State::PutOff) {
            postResume();
            break;
        }
    }
}

// What the delivery that ran put off goes before the rest.
void spliceNew(Road &road)
{
    if (road.vNew.empty())
        return;
    // It goes before the rest: what the delivery that ran put off goes
    // deeper than (or as deep as) what is left behind it.
    Q_ASSERT(std::is_sorted(road.vNew.cbegin(), road.vNew.cend(), deeperFirst));
    Q_ASSERT(road.dqPutOff.empty() || road.vNew.back().depth() >= road.dqPutOff.front().depth());
    road.dqPutOff.insert(road.dqPutOff.begin(), std::make_move_iterator(road.vNew.begin()),
                         std::make_move_iterator(road.vNew.end()));
    road.vNew.clear();
}

void releaseCameRound(Road &road, qint64 iDepth, const RoutingMark *pMark, bool bPutOffToo)
{
    bool bReleased = false;
    auto it = road.vCameRound.begin();
    while (it != road.vCameRound.end()) {
        if ((!it->bOnStack && !bPutOffToo) || !it->waitsFor(iDepth, pMark)) {
            ++it;
            continue;
        }
        Q_ASSERT(allBehind(*it));
        std::move(it->vDeliveries.begin(), it->vDeliveries.end(), std::back_inserter(road.vNew));
        it = road.vCameRound.erase(it);
        bReleased = true;
    }
    // A send's frame returns after those of the sends made below it: what
    // came round behind a deeper send on the stack went on before.
    Q_ASSERT(bPutOffToo
             || std::none_of(road.vCameRound.cbegin(), road.vCameRound.cend(),
                             [iDepth](const CameRound &after) { return after.bOnStack && after.iDepth >= iDepth; }));
    if (bReleased)
        road.bDeferring = true;
}

void placeCameRound(Road &road)
{
    for (CameRound &after : road.vCameRound) {
        // Behind what the earlier send and the sends below it still have
        // put off, before the rest (what is put off never goes deeper than
        // what is before it).
        // (the rest of that send's turns is the last it put off at its
        // depth, and goes after: each message ends its rounds first).
        // Which send it is, not only how deep: another send of that depth
        // put off after it goes after what came round in its loop.
        const auto goesBefore = [&](const PutOffDelivery &delivery) {
            return delivery.depth() > after.iDepth
                || (delivery.bHasParent && after.waitsFor(delivery.depth(), delivery.parent.pMark) && !delivery.bTurns);
        };
        Q_ASSERT(allBehind(after));
        const auto itAt = std::partition_point(road.dqPutOff.begin(), road.dqPutOff.end(), goesBefore);
        const auto iAt = std::distance(road.dqPutOff.begin(), itAt);
        const auto nPlaced = qsizetype(after.vDeliveries.size());
        road.dqPutOff.insert(itAt, std::make_move_iterator(after.vDeliveries.begin()),
                             std::make_move_iterator(after.vDeliveries.end()));
        // In its place depth first, between what goes before and after it.
        Q_ASSERT(nPlaced == 0 || iAt == 0 || road.dqPutOff[size_t(iAt - 1)].depth() >= after.iDepth);
        Q_ASSERT(nPlaced == 0 || size_t(iAt + nPlaced) == road.dqPutOff.size()
                 || road.dqPutOff[size_t(iAt + nPlaced)].depth() <= after.iDepth);
    }
    road.vCameRound.clear();
}

// Whether a road older than uRoad holds deliveries to an item of the delivery.
bool heldAt(const PutOffDelivery &delivery, quint64 uRoad)
{
    return std::any_of(delivery.vStops.cbegin(), delivery.vStops.cend(),
                       [uRoad](const RoadStop *pStop) { return pStop && pStop->heldFor(uRoad); });
}

// Whether a put-off road may go on now: no older road holds deliveries to its
// next target.
bool ready(const Road &road)
{
    return road.dqPutOff.empty() || !heldAt(road.dqPutOff.front(), road.uSeq);
}

// A put-off delivery goes on, the items its road had passed marked as they
// were, under the frame of the send it came from.
void deliverPutOff(Road &road, PutOffDelivery &delivery)
{
    const int iScripts = RunningCode::scriptEntries();
    const size_t nFrames = road.vFrames.size();
    const size_t nMarks = road.vMarks.size();
    Q_ASSERT(!road.pRunning);
    std::vector<RoutingMark> vSaved;
    vSaved.reserve(delivery.vPassed.size());
    for (const PassedMark &passed : delivery.vPassed) {
        vSaved.push_back(*passed.pMark);
        *passed.pMark = RoutingMark{road.uSeq,         passed.bScriptSince ? -1 : iScripts,
                                    nullptr,           passed.nSent,
                                    passed.uPrint,     true,
                                    passed.iSentBytes, passed.pMark->uItem,
                                    passed.iDepth};
        road.vMarks.push_back(passed.pMark);
    }
    if (delivery.bHasParent) {
        Frame parent = delivery.parent;
        // -1 (a script entry began after its send) stays.
        if (parent.iScripts >= 0)
            parent.iScripts = iScripts;
        road.vFrames.push_back(parent);
    }
    // It draws on the budget the road drew on when it was put off (a send
    // that joined the road since may have brought another).
    std::shared_ptr<RoadBudget> pCarryNow;
    const bool bOwnCarry = delivery.pCarry != road.pCarry;
    if (bOwnCarry)
        pCarryNow = std::exchange(road.pCarry, delivery.pCarry);
    road.pRunning = &delivery;
    delivery.fnDeliver();
    road.pRunning = nullptr;
    if (bOwnCarry)
        road.pCarry = std::move(pCarryNow);
    if (delivery.bHasParent)
        road.vFrames.pop_back();
    // The marks of items that went meanwhile are forgotten (null).
    for (size_t j = delivery.vPassed.size(); j-- > 0;) {
        if (delivery.vPassed[j].pMark)
            *delivery.vPassed[j].pMark = vSaved[j];
        road.vMarks.pop_back();
    }
    // The road stands where it stood before the delivery.
    Q_ASSERT(road.vFrames.size() == nFrames && road.vMarks.size() == nMarks);
}

// One slice of a put-off road, from the event loop or a wait.
void runSlice(Road *pRoad)
{
    Road &road = *pRoad;
    const DeliveryPass pass(pRoad);
    while (!road.dqPutOff.empty() && !road.bDeferring) {
        if (heldAt(road.dqPutOff.front(), road.uSeq))
            break;
        PutOffDelivery delivery = std::move(road.dqPutOff.front());
        road.dqPutOff.pop_front();
        bool bReaches = delivery.vStops.empty();
        for (RoadStop *pStop : delivery.vStops) {
            if (pStop) {
                pStop->remove(road.uSeq);
                bReaches = true;
            }
        }
        // Every item it was for has gone: nothing of them is reached again.
        if (bReaches)
            deliverPutOff(road, delivery);
        road.iHeld -= delivery.iHeld;
        Q_ASSERT(road.iHeld >= 0);
        spliceNew(road);
        placeCameRound(road);
        // Back at the foot of its stack: what the delivery put off (the next
        // round of a loop, or the rest behind an older road's) goes on here,
        // within the slice.
        road.bDeferring = false;
        if (coarseMs() - road.iSliceStartMs >= RoutingGuard::kSliceMs)
            break;
    }
}

// At an end signal: what is put off goes, counted, told once.
void dropAll()
{
    ThreadRoads &roads = threadRoads();
    qint64 iDeliveries = 0;
    int iRoads = 0;
    const std::vector<Road *> vLive = roads.vLive;
    for (Road *pRoad : vLive) {
        if (pRoad->eState != Road::State::PutOff)
            continue;
        ++iRoads;
        for (PutOffDelivery &delivery : pRoad->dqPutOff) {
            ++iDeliveries;
            for (RoadStop *pStop : delivery.vStops) {
                if (pStop)
                    pStop->remove(pRoad->uSeq);
            }
        }
        pRoad->dqPutOff.clear();
        finish(pRoad);
    }
    if (iRoads == 0)
        return;
    roads.iDropped += iDeliveries;
    qInfo().noquote() << QStringLiteral("RoutingGuard: %1 deliveries that %2 put off dropped: the program is ending")
                             .arg(iDeliveries)
                             .arg(iRoads == 1 ? QStringLiteral("a road") : QStringLiteral("%1 roads").arg(iRoads));
}

void resume()
{
    ThreadRoads &roads = threadRoads();
    roads.bResumePosted = false;
    if (Thread::stopRequested()) {
        dropAll();
        return;
    }
    // A wait deep in the stack: the roads go on once it has returned.
    if (ThreadStack::isShort()) {
        if (!roads.bResumeWaitsForStack && DeliveryPass::whenStackHasRoom([]() {
                threadRoads().bResumeWaitsForStack = false;
                postResume();
            }))
            roads.bResumeWaitsForStack = true;
        if (roads.bResumeWaitsForStack)
            return;
    }
    const qint64 iStartMs = coarseMs();
    bool bRan = false;
    for (;;) {
        // The ready roads take their slices in turn, by age from the one
        // after the last that ran: a long road holds no other back for more
        // than its slice.
        Road *pNext = nullptr;
        Road *pFirst = nullptr;
        for (Road *pRoad : roads.vLive) {
            if (pRoad->eState != Road::State::PutOff || !ready(*pRoad))
                continue;
            if (!pFirst)
                pFirst = pRoad;
            if (pRoad->uSeq > roads.uLastTurn) {
                pNext = pRoad;
                break;
            }
        }
        if (!pNext)
            pNext = pFirst;
        if (!pNext)
            break;
        roads.uLastTurn = pNext->uSeq;
        runSlice(pNext);
        bRan = true;
        if (coarseMs() - iStartMs >= RoutingGuard::kSliceMs)
            break;
    }
    // More to run after the events that came meanwhile; a road that waits
    // for a running one is posted again once that one goes on.
    if (bRan) {
        for (const Road *pRoad : roads.vLive) {
            if (pRoad->eState == Road::State::PutOff && ready(*pRoad)) {
                postResume();
                break;
            }
        }
    }
}

// The application goes: what the roads of its thread put off goes with it,
// before the objects it refers to.
void forgetRoads()
{
    ThreadRoads &roads = threadRoads();
    roads.vLive.clear();
    roads.vOwned.clear();
    roads.vSpare.clear();
    roads.pPoster.reset();
}

void postResume()
{
    ThreadRoads &roads = threadRoads();
    if (roads.bResumePosted || roads.bResumeWaitsForStack)
        return;
    roads.bResumePosted = true;
    if (!roads.pPoster) {
        roads.pPoster = std::make_unique<QObject>();
        const QCoreApplication *pApplication = QCoreApplication::instance();
        if (pApplication && pApplication->thread() == QThread::currentThread())
            qAddPostRoutine(&forgetRoads);
    }
    QMetaObject::invokeMethod(roads.pPoster.get(), &resume, Qt::QueuedConnection);
}

} // namespace RoadParts

// ---------------------------------------------------------------- RoadStop

quint64 RoadStop::nextId()
{
    static std::atomic<quint64> s_uNext{0};
    return ++s_uNext;
}

RoadStop::~RoadStop()
{
    // The cuts told at it are told in all.
    tellTotals(m_uId);
    const auto owns = [this](const RoutingMark *pMark) { return pMark >= m_aMarks && pMark < m_aMarks + 3; };
    // A send of it that a road keeps (the frame of a delivery put off, or on
    // the stack while that delivery runs) is told by no mark any more.
    const auto forgetSend = [&](Frame &frame) {
        if (owns(frame.pMark))
            frame.pMark = nullptr;
    };
    // What roads put off for it goes with it; the marks it had set are no
    // more, also where a road only passed it.
    for (Road *pRoad : threadRoads().vLive) {
        const auto forget = [&](PutOffDelivery &delivery) {
            std::replace(delivery.vStops.begin(), delivery.vStops.end(), this, static_cast<RoadStop *>(nullptr));
            delivery.vPassed.erase(std::remove_if(delivery.vPassed.begin(), delivery.vPassed.end(),
                                                  [&](const PassedMark &passed) { return owns(passed.pMark); }),
                                   delivery.vPassed.end());
            forgetSend(delivery.parent);
        };
        std::for_each(pRoad->dqPutOff.begin(), pRoad->dqPutOff.end(), forget);
        std::for_each(pRoad->vNew.begin(), pRoad->vNew.end(), forget);
        for (CameRound &after : pRoad->vCameRound) {
            std::for_each(after.vDeliveries.begin(), after.vDeliveries.end(), forget);
            if (owns(after.pMark))
                after.pMark = nullptr;
        }
        std::for_each(pRoad->vFrames.begin(), pRoad->vFrames.end(), forgetSend);
        // The delivery running now keeps its place in the list to restore
        // the marks when it returns, and the road's passed marks theirs.
        if (pRoad->pRunning) {
            for (PassedMark &passed : pRoad->pRunning->vPassed) {
                if (owns(passed.pMark))
                    passed.pMark = nullptr;
            }
            forgetSend(pRoad->pRunning->parent);
        }
        std::replace_if(pRoad->vMarks.begin(), pRoad->vMarks.end(), owns, &goneMark());
    }
}

int RoadStop::putOffDeliveries() const
{
    int iCount = 0;
    for (const auto &entry : m_vPutOff)
        iCount += entry.second;
    return iCount;
}

void RoadStop::add(quint64 uRoad)
{
    auto it = std::lower_bound(m_vPutOff.begin(), m_vPutOff.end(), uRoad,
                               [](const std::pair<quint64, int> &entry, quint64 u) { return entry.first < u; });
    if (it != m_vPutOff.end() && it->first == uRoad)
        ++it->second;
    else
        m_vPutOff.insert(it, {uRoad, 1});
}

void RoadStop::remove(quint64 uRoad)
{
    auto it = std::lower_bound(m_vPutOff.begin(), m_vPutOff.end(), uRoad,
                               [](const std::pair<quint64, int> &entry, quint64 u) { return entry.first < u; });
    // Each delivery goes on (or is dropped) once.
    Q_ASSERT(it != m_vPutOff.end() && it->first == uRoad);
    if (it == m_vPutOff.end() || it->first != uRoad)
        return;
    if (--it->second == 0)
        m_vPutOff.erase(it);
}

// ---------------------------------------------------------------- Roads

Road *Roads::begin(const void *pSource, std::shared_ptr<InputGate> pFeeder)
{
    Road *pRoad = newRoad(pSource, std::move(pFeeder));
    enter(pRoad);
    return pRoad;
}

void Roads::enter(Road *pRoad)
{
    ThreadRoads &roads = threadRoads();
    roads.vScopes.push_back(Scope{pRoad, DeliveryPass::Suspension::depth(), loopLevel()});
    if (!pRoad)
        return;
    ++pRoad->iScopes;
    pRoad->eState = Road::State::Running;
    if (pRoad->iScopes > 1)
        return;
    if (!std::exchange(pRoad->bKeepSlice, false))
        pRoad->iSliceStartMs = coarseMs();
    pRoad->pStackTop = static_cast<const char *>(__builtin_frame_address(0));
    pRoad->uStackFloor = ThreadStack::floor();
    pRoad->bDeferring = false;
}

void Roads::leave(Road *pRoad, bool bGoOn)
{
    ThreadRoads &roads = threadRoads();
    roads.vScopes.pop_back();
    if (!pRoad || --pRoad->iScopes > 0)
        return;
    if (pRoad->bTakesLater) {
        pRoad->bTakesLater = false;
        std::move(pRoad->vNew.begin(), pRoad->vNew.end(), std::back_inserter(pRoad->dqPutOff));
        pRoad->vNew.clear();
    }
    spliceNew(*pRoad);
    placeCameRound(*pRoad);
    pRoad->bDeferring = false;
    if (pRoad->dqPutOff.empty()) {
        finish(pRoad);
        return;
    }
    pRoad->eState = Road::State::PutOff;
    // What came round at its first send goes on here, within its slice,
    // where no older road holds its next target: a stream's lines into a
    // loop wait for no other road's turn.
    if (bGoOn && pRoad->iScopes == 0 && ready(*pRoad) && coarseMs() - pRoad->iSliceStartMs < RoutingGuard::kSliceMs
        && !Thread::stopRequested() && !ThreadStack::isShort()) {
        pRoad->bKeepSlice = true;
        // The road may end in it: nothing of it is looked at after.
        runSlice(pRoad);
        return;
    }
    postResume();
}

const std::shared_ptr<InputGate> &Roads::feederOf(const Road *pRoad)
{
    return pRoad->pFeeder;
}

void Roads::drawOn(Road *pRoad, std::shared_ptr<RoadBudget> pBudget)
{
    if (!pRoad || pRoad->pCarry == pBudget)
        return;
    if (pRoad->pCarry)
        pRoad->vDrawnOn.push_back(std::move(pRoad->pCarry));
    pRoad->pCarry = std::move(pBudget);
    // What it hands to an inbox from now on carries the new budget's pool.
    pRoad->pMade.reset();
}

bool Roads::whenEnded(const void *pSource, std::function<void()> &&fnAgain)
{
    for (Road *pRoad : threadRoads().vLive) {
        if (pRoad->pSource == pSource) {
            pRoad->vFollowers.push_back(std::move(fnAgain));
            return true;
        }
    }
    return false;
}

bool Roads::running(const void *pSource)
{
    for (const Road *pRoad : threadRoads().vLive) {
        if (pRoad->pSource == pSource)
            return true;
    }
    return false;
}

int Roads::putOffRoads()
{
    int iCount = 0;
    for (const Road *pRoad : threadRoads().vLive)
        iCount += pRoad->eState == Road::State::PutOff ? 1 : 0;
    return iCount;
}

qint64 Roads::putOffDeliveries()
{
    qint64 iCount = 0;
    for (const Road *pRoad : threadRoads().vLive) {
        iCount += qint64(pRoad->dqPutOff.size() + pRoad->vNew.size());
        for (const CameRound &after : pRoad->vCameRound)
            iCount += qint64(after.vDeliveries.size());
    }
    return iCount;
}

qint64 Roads::droppedDeliveries()
{
    return threadRoads().iDropped;
}

// ---------------------------------------------------------------- RoutingGuard

void RoutingGuard::putOff(RoadStop &target, std::function<void()> fnDeliver)
{
    RoadStop *pTarget = &target;
    putOffRest(&pTarget, 1, std::move(fnDeliver));
}

void RoutingGuard::putOffRest(RoadStop *const *ppTargets, qsizetype nTargets, std::function<void()> fnRest)
{
    Road &road = *current();
    PutOffDelivery delivery;
    delivery.vStops.assign(ppTargets, ppTargets + nTargets);
    delivery.pCarry = road.pCarry;
    const int iScripts = RunningCode::scriptEntries();
    // Each item once, as it stands now: its innermost send.
    std::vector<RoutingMark *> vMarks = road.vMarks;
    std::sort(vMarks.begin(), vMarks.end());
    vMarks.erase(std::unique(vMarks.begin(), vMarks.end()), vMarks.end());
    delivery.vPassed.reserve(vMarks.size());
    for (RoutingMark *pMark : vMarks) {
        // Printed once while its send is on the stack, however many are put off.
        if (pMark->pSent && !pMark->bPrinted) {
            pMark->uSentPrint = printOf(pMark->pSent, pMark->nSent);
            pMark->bPrinted = true;
        }
        delivery.vPassed.push_back(PassedMark{pMark, pMark->iScripts < iScripts, pMark->nSent, pMark->uSentPrint,
                                              pMark->iSentBytes, pMark->iDepth});
    }
    if (!road.vFrames.empty()) {
        delivery.bHasParent = true;
        delivery.parent = road.vFrames.back();
        delivery.parent.bPutOff = true;
        delivery.parent.bCameRound = false;
        // -1: a script entry began after the send it came from.
        delivery.parent.iScripts = delivery.parent.iScripts < iScripts ? -1 : 0;
        // It keeps what the send hands each target at a time.
        const Frame &from = delivery.parent;
        delivery.iHeld = from.nMessages > 0 ? from.iBytes / from.nMessages * qMax<qsizetype>(1, from.nHandedOn) : 0;
    }
    delivery.iHeld = added(delivery.iHeld, RoadBudgets::kPutOffBytes
                                               + qint64(delivery.vPassed.size()) * RoadBudgets::kPassedMarkBytes);
    keep(road, delivery.iHeld);
    // Held by the innermost loop it was put off in, whatever road brought it,
    // with the messages it keeps.
    for (auto it = road.vFrames.crbegin(); it != road.vFrames.crend(); ++it) {
        if (it->pLedger) {
            const qint64 nKept = delivery.bHasParent ? qMax<qsizetype>(1, delivery.parent.nHandedOn) : 0;
            delivery.loopHeld = RoadBudgets::LoopPutOff(
                it->pLedger, added(delivery.iHeld, RoadBudgets::copiesOf(nKept, RoadBudgets::kMessageBytes)));
            break;
        }
    }
    delivery.fnDeliver = std::move(fnRest);
    for (RoadStop *pStop : delivery.vStops)
        pStop->add(road.uSeq);
    if (!road.vFrames.empty() && road.vFrames.back().bCameRound) {
        road.vCameRound.back().vDeliveries.push_back(std::move(delivery));
        return;
    }
    road.vNew.push_back(std::move(delivery));
    road.bDeferring = true;
}

void RoutingGuard::putOffTurns(RoadStop *const *ppTargets, qsizetype nTargets, std::function<void()> fnRest)
{
    Road &road = *current();
    // What came round in the turns made goes before the next message's.
    if (!road.vFrames.empty() && !road.vFrames.back().bCameRound)
        releaseCameRound(road, road.vFrames.back().iDepth, road.vFrames.back().pMark, true);
    putOffRest(ppTargets, nTargets, std::move(fnRest));
    const bool bInGroup = !road.vFrames.empty() && road.vFrames.back().bCameRound;
    (bInGroup ? road.vCameRound.back().vDeliveries : road.vNew).back().bTurns = true;
}

