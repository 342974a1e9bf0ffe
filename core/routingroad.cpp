#include "core/routingroad.h"

#include "core/roadstate.h"

#include "core/blockpool.h"
#include "core/deliverypass.h"
#include "core/roadbudgets.h"
#include "core/runningcode.h"
#include "core/thread.h"
#include "core/threadstack.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <iterator>
#include <limits>
#include <time.h>
#include <unordered_map>

using namespace RoadParts;

namespace {

using RoadBudgets::added;
using RoadBudgets::copiesOf;
using RoadBudgets::kTop;

quint64 mixed(quint64 uPrint, quint64 uValue)
{
    return uPrint ^ (uValue + 0x9e3779b97f4a7c15ULL + (uPrint << 6) + (uPrint >> 2));
}

bool sameAsSent(const RoutingMark &mark, const Message *pFirst, qsizetype nMessages)
{
    if (mark.nSent != nMessages)
        return false;
    if (mark.pSent)
        return RoutingGuard::sameMessages(mark.pSent, mark.nSent, pFirst, nMessages);
    return RoutingGuard::printOf(pFirst, nMessages) == mark.uSentPrint;
}

} // namespace

namespace RoadParts {

// Monotonic milliseconds of the kernel's tick: cheap enough for every
// delivery, fine enough for slices of tens of milliseconds.
qint64 coarseMs()
{
    timespec t = {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

thread_local ThreadRoads t_roads;

ThreadRoads &threadRoads()
{
    return t_roads;
}

thread_local qint64 t_iPeakHeld = 0;

// The road keeps iMore bytes alive besides what it kept.
void keep(Road &road, qint64 iMore)
{
    road.iHeld = RoadBudgets::added(road.iHeld, iMore);
    t_iPeakHeld = qMax(t_iPeakHeld, road.iHeld);
}

// Stands on a road's marks for an item that went while a delivery that had
// passed it runs: what that delivery puts off takes it along, harmlessly.
thread_local RoutingMark t_goneMark;

RoutingMark &goneMark()
{
    return t_goneMark;
}

// The budget of the message being handled, at the wait depth it is handled at.
struct CarryScope
{
    std::shared_ptr<RoadBudget> pBudget;
    int iSuspensions = 0;
    int iLoopLevel = 0;
    // The waits the thread had begun then: once the code waits, it carries none.
    quint64 uWaits = 0;
};

thread_local std::vector<CarryScope> t_vCarries;

// The source of the sends made outside any road, at the wait depth it sends at.
struct FromScope
{
    std::shared_ptr<InputGate> pFeeder;
    int iSuspensions = 0;
    int iLoopLevel = 0;
};

thread_local std::vector<FromScope> t_vFrom;

int loopLevel()
{
    return QThread::currentThread()->loopLevel();
}

Road *current()
{
    ThreadRoads &roads = t_roads;
    if (roads.vScopes.empty())
        return nullptr;
    const Scope &scope = roads.vScopes.back();
    if (!scope.pRoad || scope.iSuspensions != DeliveryPass::Suspension::depth() || scope.iLoopLevel != loopLevel())
        return nullptr;
    return scope.pRoad;
}

std::shared_ptr<RoadBudget> currentCarry()
{
    if (t_vCarries.empty())
        return nullptr;
    const CarryScope &scope = t_vCarries.back();
    if (scope.iSuspensions != DeliveryPass::Suspension::depth() || scope.iLoopLevel != loopLevel()
        || scope.uWaits != DeliveryPass::Suspension::begun())
        return nullptr;
    return scope.pBudget;
}

Road *liveRoad(quint64 uSeq)
{
    for (Road *pRoad : t_roads.vLive) {
        if (pRoad->uSeq == uSeq)
            return pRoad;
    }
    return nullptr;
}

Road *newRoad(const void *pSource, std::shared_ptr<InputGate> pFeeder)
{
    ThreadRoads &roads = t_roads;
    std::unique_ptr<Road> pRoad;
    if (roads.vSpare.empty()) {
        pRoad = std::make_unique<Road>();
    } else {
        pRoad = std::move(roads.vSpare.back());
        roads.vSpare.pop_back();
    }
    Road &road = *pRoad;
    road.reset();
    road.uSeq = roads.uNextSeq++;
    road.pSource = pSource;
    road.pFeeder = std::move(pFeeder);
    roads.vLive.push_back(pRoad.get());
    roads.vOwned.push_back(std::move(pRoad));
    return roads.vLive.back();
}

// A send of the item titled strTitle is cut for eVerdict: counted on its
// road, by why, and named; told with the cuts at uItem (for a loop's: where
// it ran away first).
void cut(Road &road, RoadBudgets::Verdict eVerdict, quint64 uItem, const QString &strTitle)
{
    ++road.aCuts[size_t(eVerdict)];
    if (!road.lCutAt.contains(strTitle))
        road.lCutAt.append(strTitle);
    if (std::find(road.vCutItems.cbegin(), road.vCutItems.cend(), uItem) == road.vCutItems.cend())
        road.vCutItems.push_back(uItem);
}

thread_local qint64 t_iCutRoads = 0;

// Why a road was cut, by verdict, in the order told.
struct CutWhy
{
    RoadBudgets::Verdict eVerdict;
    const char *pszWhy;
};
constexpr CutWhy kWhy[] = {
    {RoadBudgets::Verdict::Cycle, "it came back unchanged to an item it had passed (items joined in a cycle)"},
    {RoadBudgets::Verdict::Grew, "it grew each time round (items joined in a loop)"},
    {RoadBudgets::Verdict::RoundAndRound, "it went round and round (items joined in a loop)"},
    {RoadBudgets::Verdict::KeptTooMuch, "what it kept alive went past %1 MiB (items joined in a loop)"},
    {RoadBudgets::Verdict::LoopKeptTooMuch,
     "what its loop kept put off on its roads went past %1 MiB (items joined in a loop)"},
    {RoadBudgets::Verdict::InboxHeldTooMuch,
     "its loop's inbox held past %1 MiB or %2 messages (items joined in a loop)"},
    {RoadBudgets::Verdict::Paths, "its copies took the work of %1 copies of what began a branch (too many paths)"},
    {RoadBudgets::Verdict::Ending, "the program is ending"},
};

QString whyText(RoadBudgets::Verdict eVerdict, const char *pszWhy)
{
    const QString strWhy = QString::fromLatin1(pszWhy);
    switch (eVerdict) {
    case RoadBudgets::Verdict::KeptTooMuch:
        return strWhy.arg(RoadBudgets::kHeldBytes >> 20);
    case RoadBudgets::Verdict::LoopKeptTooMuch:
        return strWhy.arg(RoadBudgets::kLoopPutOffBytes >> 20);
    case RoadBudgets::Verdict::InboxHeldTooMuch:
        return strWhy.arg(RoadBudgets::kLoopInboxBytes >> 20).arg(RoadBudgets::kLoopInboxEntries);
    case RoadBudgets::Verdict::Paths:
        return strWhy.arg(RoadBudgets::kCopies);
    default:
        return strWhy;
    }
}

// The cuts of one kind told on this thread: the same items, for the same
// reason, with the words of the first.
struct ToldCuts
{
    RoadBudgets::CutTale tale;
    QString strWhere;
    QString strOrigin;
    QString strCutAt;
    QString strWhy;
    std::vector<quint64> vItems;
};
thread_local QHash<QString, ToldCuts> t_told;
// The check that tells when cutting stopped, while some goes on.
thread_local std::unique_ptr<QObject> t_pTeller;
thread_local bool t_bStopCheck = false;

QString sendsText(qint64 nSends)
{
    return nSends == 1 ? QStringLiteral("1 send") : QStringLiteral("%1 sends").arg(nSends);
}

void tellTotal(const ToldCuts &told)
{
    qWarning().noquote() << told.strWhere
            + QStringLiteral(": routing of messages of %1 cut at %2: %3 in all (%4)")
                  .arg(told.strOrigin, told.strCutAt, sendsText(told.tale.iTotal), told.strWhy);
}

void scheduleStopCheck();

void checkStopped()
{
    t_bStopCheck = false;
    const qint64 iNowMs = coarseMs();
    bool bGoing = false;
    for (ToldCuts &told : t_told) {
        if (told.tale.stopped(iNowMs)) {
            qWarning().noquote() << told.strWhere
                    + QStringLiteral(": routing of messages of %1 cut at %2 no more: %3 more, %4 so far (%5)")
                          .arg(told.strOrigin, told.strCutAt, sendsText(told.tale.iUntold),
                               sendsText(told.tale.iTotal), told.strWhy);
            told.tale.iUntold = 0;
        }
        bGoing = bGoing || told.tale.bGoing;
    }
    if (bGoing)
        scheduleStopCheck();
}

void scheduleStopCheck()
{
    if (t_bStopCheck || !QCoreApplication::instance())
        return;
    if (!t_pTeller)
        t_pTeller = std::make_unique<QObject>();
    t_bStopCheck = true;
    QTimer::singleShot(int(RoadBudgets::kQuietMs), t_pTeller.get(), &checkStopped);
}

void report(const Road &road)
{
    qint64 iCuts = 0;
    for (const int i : road.aCuts)
        iCuts += i;
    if (iCuts == 0)
        return;
    ++t_iCutRoads;
    QStringList lWhy;
    for (const CutWhy &why : kWhy) {
        if (road.aCuts[size_t(why.eVerdict)] > 0)
            lWhy.append(whyText(why.eVerdict, why.pszWhy));
    }
    const QString strCutAt = road.lCutAt.join(QStringLiteral(", "));
    const QString strWhy = lWhy.join(QStringLiteral("; "));
    // Each cut site is named once; the roads cut there again are counted.
    std::vector<quint64> vItems = road.vCutItems;
    std::sort(vItems.begin(), vItems.end());
    QString strKey = strWhy;
    for (const quint64 uItem : vItems)
        strKey += u' ' + QString::number(uItem);
    // The roads drawing on one carried budget are counted for each reason
    // where the first was cut, and once its loop ran away, the roads cut
    // going round it with the runaway.
    if (road.pCarry) {
        RoadBudget::Pool &pool = *road.pCarry->pPool;
        bool bRanAway = pool.eRunaway != RoadBudgets::Verdict::Passes;
        for (size_t i = 0; i < road.aCuts.size() && bRanAway; ++i)
            bRanAway = road.aCuts[i] == 0 || RoadBudgets::isRunaway(RoadBudgets::Verdict(i));
        auto &vTold = pool.vToldWhy;
        const auto it = std::find_if(vTold.cbegin(), vTold.cend(),
                                     [&](const std::pair<QString, QString> &told) { return told.first == strWhy; });
        if (bRanAway && !pool.strRunawayKey.isEmpty() && t_told.contains(pool.strRunawayKey))
            strKey = pool.strRunawayKey;
        else if (it != vTold.cend() && t_told.contains(it->second))
            strKey = it->second;
        else
            vTold.emplace_back(strWhy, strKey);
        if (bRanAway && pool.strRunawayKey.isEmpty())
            pool.strRunawayKey = strKey;
    }
    // Kept for the items cut lately; a thread that saw very many tells and
    // forgets those that stopped.
    if (t_told.size() >= 1024 && !t_told.contains(strKey)) {
        for (auto it = t_told.begin(); it != t_told.end();) {
            if (it->tale.bGoing) {
                ++it;
                continue;
            }
            tellTotal(*it);
            it = t_told.erase(it);
        }
    }
    const bool bNew = !t_told.contains(strKey);
    ToldCuts &told = t_told[strKey];
    if (bNew) {
        told.strWhere = QString::fromLatin1(road.pszWhere ? road.pszWhere : "RoutingGuard");
        told.strOrigin = road.strOrigin;
        told.strCutAt = strCutAt;
        told.strWhy = strWhy;
        told.vItems = std::move(vItems);
    }
    const qint64 iNowMs = coarseMs();
    switch (told.tale.cut(iCuts, iNowMs)) {
    case RoadBudgets::CutTale::Tell::First:
        qWarning().noquote() << told.strWhere
                + QStringLiteral(": routing of a message of %1: %2 cut at %3: %4")
                      .arg(told.strOrigin, sendsText(iCuts), told.strCutAt, told.strWhy);
        break;
    case RoadBudgets::CutTale::Tell::Begins:
        qWarning().noquote() << told.strWhere
                + QStringLiteral(": routing of messages of %1 cut at %2 again: %3 (%4)")
                      .arg(told.strOrigin, told.strCutAt, sendsText(told.tale.iUntold), told.strWhy);
        break;
    case RoadBudgets::CutTale::Tell::GoesOn:
        qWarning().noquote() << told.strWhere
                + QStringLiteral(": routing of messages of %1 cut at %2 again: %3 more (%4)")
                      .arg(told.strOrigin, told.strCutAt, sendsText(told.tale.iUntold), told.strWhy);
        break;
    case RoadBudgets::CutTale::Tell::Nothing:
        return;
    }
    told.tale.told(iNowMs);
    scheduleStopCheck();
}

// The cuts told at uItem (every item's: 0) are told in all, and forgotten:
// the item goes, or the program ends.
void tellTotals(quint64 uItem)
{
    for (auto it = t_told.begin(); it != t_told.end();) {
        if (uItem != 0 && std::find(it->vItems.cbegin(), it->vItems.cend(), uItem) == it->vItems.cend()) {
            ++it;
            continue;
        }
        tellTotal(*it);
        it = t_told.erase(it);
    }
}

// What is left of a branch's budget.
qint64 leftOf(const Road &road, const Branch &branch)
{
    return RoadBudgets::leftOf(branch.iBudget, branch.atStart, road.aSides[size_t(branch.iSide)]);
}

// A branch of iBudget beginning now, on the given side.
Branch branchOf(const Road &road, qint64 iBudget, int iSide)
{
    return Branch{road.aSides[size_t(iSide)], iBudget, iSide};
}

// What each delivery of the frame may do: a fixed share of what it had when
// it handed on (RoutingGuard::handsOn; a send that did not say, when the
// first began), whichever comes first.
qint64 shareOfFrame(const Road &road, Frame &frame)
{
    if (frame.iShareBase < 0)
        frame.iShareBase = qMax<qint64>(0, leftOf(road, frame.branch));
    return RoadBudgets::shareOf(frame.iShareBase, frame.nShares);
}

// Whether the program was asked to end Thread::kStopGraceMs ago or more (the
// first time a send of this thread saw the request).
bool stopGraceOver()
{
    thread_local qint64 t_iStopSeenMs = 0;
    const qint64 iNowMs = coarseMs();
    if (t_iStopSeenMs == 0)
        t_iStopSeenMs = iNowMs;
    return iNowMs - t_iStopSeenMs > Thread::kStopGraceMs;
}

void postResume();

} // namespace RoadParts

void Road::reset()
{
    uSeq = 0;
    pSource = nullptr;
    pFeeder.reset();
    eState = State::Running;
    iScopes = 0;
    bDeferring = false;
    bTakesLater = false;
    iSliceStartMs = 0;
    bKeepSlice = false;
    pStackTop = nullptr;
    uStackFloor = 0;
    aCuts = {};
    aSides = {};
    // Its messages leave the loops they went round: those learn what they needed.
    for (RoadBudgets::LoopCount &count : dqLoops)
        RoadBudgets::leftLoops(count);
    dqLoops.clear();
    vRunaway.clear();
    iHeld = 0;
    lCutAt.clear();
    vCutItems.clear();
    strOrigin.clear();
    pCarry.reset();
    pMade.reset();
    vDrawnOn.clear();
    pszWhere = nullptr;
    vFrames.clear();
    vMarks.clear();
    dqPutOff.clear();
    vNew.clear();
    pRunning = nullptr;
    vCameRound.clear();
    vFollowers.clear();
}


void Roads::tellCuts()
{
    tellTotals(0);
}

qint64 Roads::cutRoads()
{
    return t_iCutRoads;
}

qint64 Roads::peakHeldBytes()
{
    return t_iPeakHeld;
}

void Roads::resetPeakHeldBytes()
{
    t_iPeakHeld = 0;
}

// ---------------------------------------------------------------- RoutingGuard

namespace {

// Where a send stands on its road, and what it would spend.
struct Send
{
    qint64 iBytes = 0;
    qint64 iWork = 0; // what it hands on, and a cost per message
    // Its item's send is on the road, or on the way that brought the message
    // the road answers (with the bytes sent there): it goes round a loop.
    bool bOnRoad = false;
    const qint64 *pSentBefore = nullptr;
    bool bInLoop = false;
    // The loop it goes round, across roads (where it came round: its item
    // and the one before it), while it goes round one.
    std::shared_ptr<RoadBudgets::LoopLedger> pLedger;
    RoadBudget::Pool *pPool = nullptr;
    // The rounds of the message its road answers (null: none carried).
    LoopCount *pCarried = nullptr;
    Frame *pParent = nullptr;
    // The rounds of the message it goes round with: those of the send it
    // came from, or of the message its road answers (null: none yet).
    LoopCount *pLoop = nullptr;
    // The first payload's buffer, and the bytes it keeps alive: none where
    // it hands on the buffer its sender did.
    const void *pData = nullptr;
    qint64 iHeld = 0;
    Branch branch;
};

Send placeOf(Road &road, quint64 uItem, const RoutingMark &mark, const Message *pFirst, qsizetype nMessages)
{
    Send send;
    send.iBytes = RoutingGuard::bytesOf(pFirst, nMessages);
    send.iWork = RoadBudgets::workOf(send.iBytes, nMessages);
    send.bOnRoad = mark.uRoad == road.uSeq;
    send.pPool = road.pCarry ? road.pCarry->pPool.get() : nullptr;
    send.pCarried = road.pCarry ? &road.pCarry->ownLoop : nullptr;
    send.pSentBefore = send.pPool ? road.pCarry->sentBy(uItem) : nullptr;
    send.bInLoop = send.bOnRoad || send.pSentBefore;
    send.pParent = road.vFrames.empty() ? nullptr : &road.vFrames.back();
    send.pLoop = send.pParent ? send.pParent->pLoop : send.pCarried;
    send.pData = nMessages == 0 ? nullptr
        : !pFirst->m_strPayload.isEmpty() ? static_cast<const void *>(pFirst->m_strPayload.constData())
                                          : static_cast<const void *>(pFirst->m_baPayload.constData());
    send.iHeld = send.pParent && send.pParent->pData == send.pData ? 0 : send.iBytes;
    return send;
}

// The loops of this thread and the judge of what goes round them, on the
// roads' clock.
thread_local RoadBudgets::LoopMemory t_loops(&coarseMs);

// The loop of the item at uItem ran away on this road before (why; Passes:
// it did not), or on the way of the message its road answers.
RoadBudgets::Verdict ranAwayOnRoad(const Road &road, const Send &send, quint64 uItem)
{
    for (const auto &runaway : road.vRunaway) {
        if (runaway.first == uItem)
            return runaway.second;
    }
    if (send.pPool && !send.pParent)
        return send.pPool->eRunaway;
    return RoadBudgets::Verdict::Passes;
}

// A send going round a loop: the facts of its round, judged; *puToldAt: the
// item a cut is told at.
RoadBudgets::Verdict judgeRound(const Road &road, Send &send, quint64 uItem, const Message *pFirst,
                                qsizetype nMessages, quint64 *puToldAt)
{
    // No budget of paths going round: its deliveries begin anew each round.
    send.branch = branchOf(road, copiesOf(send.iWork, RoadBudgets::kCopies), 1);
    RoadBudgets::RoundFacts facts;
    facts.pCount = send.pLoop;
    facts.pLedger = send.pLedger;
    facts.iBytes = send.iBytes;
    facts.nMessages = nMessages;
    facts.iRoadHeld = road.iHeld;
    facts.iSendHeld = send.iHeld;
    facts.eRanAwayOnRoad = ranAwayOnRoad(road, send, uItem);
    facts.uItem = uItem;
    facts.uPrint = RoutingGuard::contentPrintOf(pFirst, nMessages);
    return t_loops.judgeRound(facts, puToldAt);
}

// The loop ran away: its item's later sends round a loop on this road (or
// on the way of the message it answers) have the loop's learned budget.
void cutRunaway(Road &road, const Send &send, RoadBudgets::Verdict eVerdict, quint64 uItem)
{
    if (ranAwayOnRoad(road, send, uItem) == RoadBudgets::Verdict::Passes)
        road.vRunaway.emplace_back(uItem, eVerdict);
    if (send.pPool && send.pLoop == send.pCarried && send.pPool->eRunaway == RoadBudgets::Verdict::Passes)
        send.pPool->eRunaway = eVerdict;
}

// A send outside loops spends the budget of paths of its branch (and of a
// carried budget): whether it passes.
bool spendPaths(Road &road, Send &send, int iScripts, qsizetype nMessages)
{
    Frame *pParent = send.pParent;
    RoadBudget::Pool *pPool = send.pPool;
    // Under a send going round a loop, or answering one: what it does is no
    // work of the branches around that loop.
    const int iSide =
        (pParent && pParent->branch.iSide == 1) || (!pParent && send.pCarried && send.pCarried->iSends > 0) ? 1 : 0;
    const qint64 iOwn = copiesOf(send.iWork, RoadBudgets::kCopies);
    // What the send brings to a carried budget.
    qint64 iPoolCredit = 0;
    if (!pParent && pPool) {
        // An answer to a message that carried a budget draws on it; its own
        // output brings copies of its work.
        iPoolCredit = iOwn;
        send.branch = branchOf(road, added(qMax<qint64>(0, pPool->iLeft), iOwn), iSide);
    } else if (!pParent) {
        send.branch = branchOf(road, iOwn, iSide); // a first send
    } else if (pParent->iBranchedAt == pParent->iDelivered) {
        send.branch = pParent->child; // the sends made in one delivery share it
    } else {
        // The first send of a delivery begins a branch: out of a loop, as a
        // first send each round; else its share of what its parent had, the
        // same whatever its siblings do.
        send.branch = pParent->bInLoop ? branchOf(road, iOwn, 1)
                                       : branchOf(road, shareOfFrame(road, *pParent), pParent->branch.iSide);
        pParent->iBranchedAt = pParent->iDelivered;
        pParent->child = send.branch;
    }
    qint64 iCredit = 0;
    if (pParent) {
        // What the item makes (more than it was handed, or a script's
        // output) brings the budget of copies of its own.
        qsizetype nMade = nMessages;
        if (iScripts <= pParent->iScripts)
            nMade = qMax<qsizetype>(0, nMessages - pParent->nHandedOn);
        iCredit = RoadBudgets::creditOfMade(send.iWork, nMessages, nMade);
    }
    // Cut: what it would have done is not counted.
    if (!RoadBudgets::spendPath(road.aSides[size_t(send.branch.iSide)], send.branch.iBudget, send.branch.atStart,
                                send.iWork, iCredit, pPool && !pParent ? &pPool->iLeft : nullptr,
                                added(iPoolCredit, iCredit)))
        return false;
    return true;
}

// A send of the item of earlier comes round while earlier's send is on the
// road: what it delivers waits, after what comes before it, for that send.
void waitForEarlierSend(Road &road, const RoutingMark &earlier)
{
    bool bOnStack = false;
    if (!road.vFrames.empty()) {
        // The frames on the stack stand one below the other.
        const qint64 i = earlier.iDepth - road.vFrames.front().iDepth;
        if (i >= 0 && i < qint64(road.vFrames.size())) {
            const Frame &frame = road.vFrames[size_t(i)];
            bOnStack = frame.iDepth == earlier.iDepth && frame.pMark == &earlier && !frame.bPutOff
                && !frame.bCameRound;
        }
    }
    if (road.vCameRound.empty() || !road.vCameRound.back().waitsFor(earlier.iDepth, &earlier)
        || road.vCameRound.back().bOnStack != bOnStack)
        road.vCameRound.push_back(CameRound{earlier.iDepth, &earlier, bOnStack, {}});
}

} // namespace

RoutingGuard::RoutingGuard(RoadStop &stop, RoadStop::Way eWay, const char *pszWhere, const QString &strTitle,
                           const Message *pFirst, qsizetype nMessages)
    : m_mark(stop.m_aMarks[eWay])
{
    Road *pRoad = current();
    if (!pRoad) {
        // A send outside any road begins one; while this item's last one is
        // put off and draws on the same carried budget (or on one of the
        // messages handed on with that one), that one takes the send, after
        // all it holds: an answer to another message of them goes on drawing
        // on its own message's budget there.
        Road *pOwnLast = stop.m_uOwnRoad != 0 ? liveRoad(stop.m_uOwnRoad) : nullptr;
        std::shared_ptr<RoadBudget> pCarry = currentCarry();
        if (pOwnLast && pOwnLast->eState == Road::State::PutOff
            && (pOwnLast->pCarry == pCarry
                || (pOwnLast->pCarry && pCarry && pOwnLast->pCarry->pPool == pCarry->pPool))) {
            pRoad = pOwnLast;
            Roads::enter(pRoad);
            Roads::drawOn(pRoad, std::move(pCarry));
            if (!pRoad->pFeeder)
                pRoad->pFeeder = sender();
            pRoad->bTakesLater = true;
            pRoad->bDeferring = true;
        } else {
            // Put off, its deliveries hold what sent it (a window script).
            pRoad = newRoad(&stop, sender());
            pRoad->pCarry = std::move(pCarry);
            stop.m_uOwnRoad = pRoad->uSeq;
            Roads::enter(pRoad);
        }
        m_bOwnsRoad = true;
    }
    m_pRoad = pRoad;
    Road &road = *pRoad;
    if (!road.pszWhere) {
        road.pszWhere = pszWhere;
        road.strOrigin = strTitle;
    }
    const int iScripts = RunningCode::scriptEntries();
    // The facts of the send: its own send still on the road, no script
    // since, the same messages (they would go round again and again); the
    // program's end past its grace.
    RoadBudgets::SendFacts facts;
    facts.bSameAsOnRoad =
        m_mark.uRoad == road.uSeq && iScripts <= m_mark.iScripts && sameAsSent(m_mark, pFirst, nMessages);
    facts.bEnding = !facts.bSameAsOnRoad && Thread::stopRequested() && stopGraceOver();
    const RoadBudgets::Verdict eSend = RoadBudgets::LoopMemory::judgeSend(facts);
    if (eSend != RoadBudgets::Verdict::Passes) {
        cut(road, eSend, stop.id(), strTitle);
        return;
    }
    Send send = placeOf(road, stop.id(), m_mark, pFirst, nMessages);
    if (send.bInLoop) {
        send.pLedger = t_loops.loopOf(stop.id(), send.pParent ? send.pParent->uItem : 0);
        if (!send.pLoop) {
            road.dqLoops.emplace_back();
            send.pLoop = &road.dqLoops.back();
        }
        quint64 uToldAt = stop.id();
        const RoadBudgets::Verdict eVerdict = judgeRound(road, send, stop.id(), pFirst, nMessages, &uToldAt);
        if (eVerdict != RoadBudgets::Verdict::Passes) {
            cutRunaway(road, send, eVerdict, stop.id());
            cut(road, eVerdict, uToldAt, strTitle);
            return;
        }
    }
    if (!send.bInLoop && !spendPaths(road, send, iScripts, nMessages)) {
        cut(road, RoadBudgets::Verdict::Paths, stop.id(), strTitle);
        return;
    }
    Frame frame;
    if (send.bOnRoad) {
        // Come round: it goes on beside its item's earlier send, once that
        // has made its deliveries.
        frame.bCameRound = true;
        frame.iDepth = m_mark.iDepth;
        waitForEarlierSend(road, m_mark);
    } else {
        frame.iDepth = road.vFrames.empty() ? 1 : road.vFrames.back().iDepth + 1;
    }
    m_saved = m_mark;
    m_mark = RoutingMark{road.uSeq, iScripts, pFirst, nMessages, 0, false, send.iBytes, stop.id(), frame.iDepth};
    road.vMarks.push_back(&m_mark);
    frame.pMark = &m_mark;
    frame.uItem = stop.id();
    frame.iScripts = iScripts;
    frame.nHandedOn = nMessages;
    frame.bInLoop = send.bInLoop;
    frame.pLedger = std::move(send.pLedger);
    frame.branch = send.branch;
    frame.pLoop = send.pLoop;
    frame.nMessages = nMessages;
    frame.iBytes = send.iBytes;
    frame.pData = send.pData;
    frame.iHeld = send.iHeld;
    keep(road, send.iHeld);
    road.vFrames.push_back(frame);
    m_bPassed = true;
}

RoutingGuard::~RoutingGuard()
{
    if (m_bPassed) {
        Road &road = *m_pRoad;
        m_mark = m_saved;
        // Frames and marks pop in the order they were pushed: this guard's are on top.
        Q_ASSERT(!road.vMarks.empty() && road.vMarks.back() == &m_mark);
        Q_ASSERT(!road.vFrames.empty() && road.vFrames.back().pMark == &m_mark);
        road.vMarks.pop_back();
        const Frame &frame = road.vFrames.back();
        road.iHeld -= frame.iHeld;
        // What a road keeps alive is never below nothing.
        Q_ASSERT(road.iHeld >= 0);
        const bool bReleases = !frame.bCameRound && !road.vCameRound.empty();
        const qint64 iDepth = frame.iDepth;
        const RoutingMark *pMark = frame.pMark;
        road.vFrames.pop_back();
        if (bReleases)
            releaseCameRound(road, iDepth, pMark);
    }
    if (m_bOwnsRoad)
        Roads::leave(m_pRoad);
}

void RoutingGuard::handsOn(qsizetype nMessages, qint64 nDeliveries)
{
    Road *pRoad = current();
    if (pRoad && !pRoad->vFrames.empty()) {
        Frame &frame = pRoad->vFrames.back();
        frame.nHandedOn = nMessages;
        frame.nShares = frame.iDelivered + nDeliveries;
        // Fixed now: a road put off may run other sends before the first
        // delivery, and they are no work of this send's.
        if (frame.iShareBase < 0)
            frame.iShareBase = qMax<qint64>(0, leftOf(*pRoad, frame.branch));
    }
}

namespace {

// Whether the road has run its slice or is short of stack at pFrame: it is
// put off from here.
bool mustYield(Road &road, const char *pFrame)
{
    if (reinterpret_cast<std::uintptr_t>(pFrame) < road.uStackFloor
        || road.pStackTop - pFrame > RoutingGuard::kRoadStackBytes
        || coarseMs() - road.iSliceStartMs >= RoutingGuard::kSliceMs) {
        road.bDeferring = true;
        return true;
    }
    return false;
}

} // namespace

bool RoutingGuard::defers(RoadStop &target, const char *pFrame)
{
    Road *pRoad = current();
    if (!pRoad)
        return false;
    Road &road = *pRoad;
    if (!road.vFrames.empty()) {
        Frame &frame = road.vFrames.back();
        ++frame.iDelivered;
        if (frame.bCameRound)
            return true;
    }
    if (road.bDeferring)
        return true;
    // An older road's deliveries to the target go first.
    if (target.heldFor(road.uSeq)) {
        road.bDeferring = true;
        return true;
    }
    return mustYield(road, pFrame);
}

bool RoutingGuard::deferring()
{
    Road *pRoad = current();
    if (!pRoad)
        return false;
    const Road &road = *pRoad;
    // A send handing its messages one at a time puts the rest off once
    // something came round in a turn (it goes on first: putOffTurns).
    const bool bCameRound = !road.vFrames.empty()
        && (road.vFrames.back().bCameRound
            || (!road.vCameRound.empty()
                && road.vCameRound.back().waitsFor(road.vFrames.back().iDepth, road.vFrames.back().pMark)));
    return road.bDeferring || bCameRound || mustYield(*pRoad, static_cast<const char *>(__builtin_frame_address(0)));
}

namespace {

// A budget a message carries: made where a road hands it on and freed in the
// script's thread once handled, one a message, so from a pool of blocks.
std::shared_ptr<RoadBudget> newBudget()
{
    auto pBudget = std::allocate_shared<RoadBudget>(PoolAllocator<RoadBudget>());
    pBudget->pThread = &threadRoads();
    return pBudget;
}

} // namespace

std::shared_ptr<RoadBudget> RoutingGuard::carried()
{
    std::shared_ptr<RoadBudget> pBudget;
    carried(&pBudget, 1);
    return pBudget;
}

void RoutingGuard::carried(std::shared_ptr<RoadBudget> *pBudgets, size_t nMessages)
{
    Road *pRoad = current();
    if (!pRoad || nMessages == 0) {
        std::fill(pBudgets, pBudgets + nMessages, nullptr);
        return;
    }
    Road &road = *pRoad;
    // The items that sent on the way here (their innermost send), and on the
    // way that brought what the road answers.
    thread_local RoadBudget::Senders t_vSenders;
    RoadBudget::Senders &vSenders = t_vSenders;
    vSenders.clear();
    for (auto it = road.vMarks.crbegin(); it != road.vMarks.crend(); ++it)
        vSenders.emplace_back((*it)->uItem, (*it)->iSentBytes);
    const auto byItem = [](const std::pair<quint64, qint64> &a, const std::pair<quint64, qint64> &b) {
        return a.first < b.first;
    };
    // Stable, so the innermost send of an item stays first; a road's marks
    // are mostly few, sorted in place without the buffer stable_sort takes.
    if (vSenders.size() <= 16) {
        for (size_t i = 1; i < vSenders.size(); ++i) {
            const std::pair<quint64, qint64> sender = vSenders[i];
            size_t j = i;
            for (; j > 0 && byItem(sender, vSenders[j - 1]); --j)
                vSenders[j] = vSenders[j - 1];
            vSenders[j] = sender;
        }
    } else {
        std::stable_sort(vSenders.begin(), vSenders.end(), byItem);
    }
    vSenders.erase(std::unique(vSenders.begin(), vSenders.end(),
                               [](const auto &a, const auto &b) { return a.first == b.first; }),
                   vSenders.end());
    if (road.pCarry) {
        // An item that sent on both ways keeps the larger of its sends, so
        // messages of one budget that interleave (copies of one message
        // conversing apart) are not taken for one message growing. Both are sorted by
        // item, each item once: one pass merges them.
        const RoadBudget::Senders &vBefore = *road.pCarry->pSenders;
        // Mostly the same as vBefore: merged into the thread's buffer, copied
        // only where it differs.
        thread_local RoadBudget::Senders t_vMerged;
        RoadBudget::Senders &vMerged = t_vMerged;
        vMerged.clear();
        auto itNow = vSenders.cbegin();
        auto itBefore = vBefore.cbegin();
        while (itNow != vSenders.cend() || itBefore != vBefore.cend()) {
            if (itBefore == vBefore.cend() || (itNow != vSenders.cend() && itNow->first < itBefore->first)) {
                vMerged.push_back(*itNow++);
            } else if (itNow == vSenders.cend() || itBefore->first < itNow->first) {
                vMerged.push_back(*itBefore++);
            } else {
                vMerged.emplace_back(itNow->first, std::max(itNow->second, itBefore->second));
                ++itNow;
                ++itBefore;
            }
        }
        // The senders are shared by every message the road hands on while
        // they stay the same.
        std::shared_ptr<const RoadBudget::Senders> pSenders;
        if (vMerged == vBefore)
            pSenders = road.pCarry->pSenders;
        else if (road.pMade && *road.pMade->pSenders == vMerged)
            pSenders = road.pMade->pSenders;
        else
            pSenders = std::make_shared<const RoadBudget::Senders>(vMerged);
        // What comes of the message the road answers goes on counting its
        // rounds, wherever it is handed on: each message with a copy of
        // them, so that messages that go round apart (answers that go on in
        // runs with other conversations' later) count their rounds apart.
        const RoadBudgets::LoopCount &counted = road.pCarry->ownLoop;
        for (size_t i = 0; i < nMessages; ++i) {
            RoadBudget &made = *(pBudgets[i] = newBudget());
            made.ownLoop = counted;
            made.ownLoop.bCarried = true;
            made.pPool = road.pCarry->pPool;
            made.pSenders = pSenders;
        }
        road.pMade = pBudgets[nMessages - 1];
        return;
    }
    // A message of the road's own counts its own rounds from here (going on
    // from those of the message going round, if it goes round one), beside
    // the others the road hands on: they share a pool, a share of what the
    // branch of the delivery has left, as a branch of it would have.
    auto pMade = newBudget();
    Frame *pParent = road.vFrames.empty() ? nullptr : &road.vFrames.back();
    const bool bGoesOn = pParent && pParent->pLoop;
    if (bGoesOn)
        pMade->ownLoop = *pParent->pLoop;
    // Its rounds are a conversation's through the inbox.
    pMade->ownLoop.bCarried = true;
    if (road.pMade) {
        pMade->pPool = road.pMade->pPool;
        if (*road.pMade->pSenders == vSenders)
            pMade->pSenders = road.pMade->pSenders;
    } else {
        pMade->pPool = std::make_shared<RoadBudget::Pool>();
        if (pParent) {
            pMade->pPool->iLeft = pParent->bInLoop
                ? copiesOf(RoadBudgets::workOf(pParent->iBytes, pParent->nMessages), RoadBudgets::kCopies)
                : shareOfFrame(road, *pParent);
        }
    }
    if (!pMade->pSenders)
        pMade->pSenders = std::make_shared<const RoadBudget::Senders>(vSenders);
    // The batch's others: each a budget of its own, of the same loop, pool
    // and senders, as the next calls would make them.
    pBudgets[0] = std::move(pMade);
    const RoadBudget &first = *pBudgets[0];
    for (size_t i = 1; i < nMessages; ++i) {
        RoadBudget &next = *(pBudgets[i] = newBudget());
        if (bGoesOn)
            next.ownLoop = first.ownLoop;
        else
            next.ownLoop.bCarried = true;
        next.pPool = first.pPool;
        next.pSenders = first.pSenders;
    }
    road.pMade = pBudgets[nMessages - 1];
}

bool RoutingGuard::admitsInto(qint64 iQueuedBytes, qint64 iQueuedEntries, const QString &strInbox)
{
    if (iQueuedBytes <= RoadBudgets::kLoopInboxBytes && iQueuedEntries <= RoadBudgets::kLoopInboxEntries)
        return true;
    Road *pRoad = current();
    if (!pRoad || pRoad->vFrames.empty() || !pRoad->vFrames.back().bInLoop)
        return true;
    // The loop runs through this inbox, which holds past the loop's bound:
    // what comes round into it is cut, the conversations of the road's
    // budget and the loop with it.
    Road &road = *pRoad;
    const Frame &frame = road.vFrames.back();
    cut(road, RoadBudgets::Verdict::InboxHeldTooMuch, frame.uItem, strInbox);
    if (road.pCarry && road.pCarry->pPool->eRunaway == RoadBudgets::Verdict::Passes)
        road.pCarry->pPool->eRunaway = RoadBudgets::Verdict::InboxHeldTooMuch;
    if (frame.pLedger)
        t_loops.ranAway(*frame.pLedger, RoadBudgets::Verdict::InboxHeldTooMuch, frame.uItem);
    return false;
}

std::shared_ptr<RoadBudget> RoutingGuard::carrying()
{
    return currentCarry();
}

bool RoutingGuard::handedOnTogether(const RoadBudget *pFirst, const RoadBudget *pSecond)
{
    return pFirst == pSecond || (pFirst && pSecond && pFirst->pPool == pSecond->pPool);
}

bool RoutingGuard::foldInto(RoadBudget *pInto, RoadBudget *pFolded)
{
    if (!pInto || !pFolded || pInto == pFolded)
        return true;
    // Only where the roads that count both run (a simulation's thread hands
    // its runs on to them): nowhere else is a count written, or read.
    const void *pHere = &threadRoads();
    if (pInto->pThread != pHere || pFolded->pThread != pHere)
        return false;
    RoadBudgets::foldInto(pInto->ownLoop, pFolded->ownLoop);
    return true;
}

RoutingGuard::Carry::Carry(std::shared_ptr<RoadBudget> pBudget)
{
    t_vCarries.push_back(
        CarryScope{std::move(pBudget), DeliveryPass::Suspension::depth(), loopLevel(), DeliveryPass::Suspension::begun()});
}

RoutingGuard::Carry::~Carry()
{
    t_vCarries.pop_back();
}

RoutingGuard::From::From(std::shared_ptr<InputGate> pFeeder)
{
    t_vFrom.push_back(FromScope{std::move(pFeeder), DeliveryPass::Suspension::depth(), loopLevel()});
}

RoutingGuard::From::~From()
{
    t_vFrom.pop_back();
}

std::shared_ptr<InputGate> RoutingGuard::sender()
{
    if (t_vFrom.empty())
        return nullptr;
    // What runs in a wait the sending code opened is none of its sends.
    const FromScope &scope = t_vFrom.back();
    if (scope.iSuspensions != DeliveryPass::Suspension::depth() || scope.iLoopLevel != loopLevel())
        return nullptr;
    return scope.pFeeder;
}

bool RoutingGuard::sameMessages(const Message *pFirst, qsizetype nFirst, const Message *pSecond, qsizetype nSecond)
{
    if (nFirst != nSecond)
        return false;
    for (qsizetype i = 0; i < nFirst; ++i) {
        const Message &a = pFirst[i];
        const Message &b = pSecond[i];
        if (a.m_strPayload != b.m_strPayload || a.m_baPayload != b.m_baPayload || a.m_strTarget != b.m_strTarget
            || a.m_strTargetProject != b.m_strTargetProject || a.m_strMetadata != b.m_strMetadata
            || a.m_strSource != b.m_strSource || a.m_strSourceProject != b.m_strSourceProject
            || a.m_tTimestamp != b.m_tTimestamp || a.m_bComplete != b.m_bComplete || a.m_bUnended != b.m_bUnended)
            return false;
    }
    return true;
}

qint64 RoutingGuard::bytesOf(const Message *pFirst, qsizetype nMessages)
{
    qint64 iBytes = 0;
    for (qsizetype i = 0; i < nMessages; ++i) {
        const Message &msg = pFirst[i];
        iBytes += qint64(msg.m_strPayload.size() + msg.m_strMetadata.size()) * qint64(sizeof(QChar))
            + msg.m_baPayload.size();
    }
    return iBytes;
}

namespace {

quint64 contentMixed(quint64 uPrint, const Message &msg)
{
    uPrint = mixed(uPrint, qHash(msg.m_strPayload));
    uPrint = mixed(uPrint, qHash(msg.m_baPayload));
    uPrint = mixed(uPrint, qHash(msg.m_strTarget));
    uPrint = mixed(uPrint, qHash(msg.m_strTargetProject));
    return mixed(uPrint, qHash(msg.m_strMetadata));
}

} // namespace

quint64 RoutingGuard::contentPrintOf(const Message *pFirst, qsizetype nMessages)
{
    quint64 uPrint = mixed(0, quint64(nMessages));
    for (qsizetype i = 0; i < nMessages; ++i)
        uPrint = contentMixed(uPrint, pFirst[i]);
    return uPrint == 0 ? 1 : uPrint;
}

quint64 RoutingGuard::printOf(const Message *pFirst, qsizetype nMessages)
{
    quint64 uPrint = mixed(0, quint64(nMessages));
    for (qsizetype i = 0; i < nMessages; ++i) {
        const Message &msg = pFirst[i];
        uPrint = contentMixed(uPrint, msg);
        uPrint = mixed(uPrint, qHash(msg.m_strSource));
        uPrint = mixed(uPrint, qHash(msg.m_strSourceProject));
        // The time as it is kept: the epoch's milliseconds of a local time
        // would look up the time zone at each print.
        uPrint = mixed(uPrint, quint64(msg.m_tTimestamp.date().toJulianDay()));
        uPrint = mixed(uPrint, quint64(msg.m_tTimestamp.time().msecsSinceStartOfDay()));
        uPrint = mixed(uPrint, quint64(msg.m_tTimestamp.timeSpec()));
        uPrint = mixed(uPrint, quint64(msg.m_bComplete) | quint64(msg.m_bUnended) << 1);
    }
    return uPrint;
}
