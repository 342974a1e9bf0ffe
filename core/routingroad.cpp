#include "core/routingroad.h"

#include "core/runningcode.h"
#include "core/servingwait.h"
#include "core/thread.h"

#include <QDebug>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <vector>

namespace {

// A send of the road that passed and has not returned.
struct Frame
{
    // Script entries open when it began; -1 where one began since (a send
    // that goes on after being put off).
    int iScripts = 0;
    // Messages it hands each target at a time.
    qsizetype nHandedOn = 0;
    // Sends in a row from the road's first to this one, and the bytes they
    // handed on.
    int iChain = 0;
    qint64 iChainBytes = 0;
    // The arrow of the road's first send it belongs to (Road::vArrows); -1:
    // the first send itself.
    int iArrow = -1;
};

// The work of what one send of the road's first send's targets leads to.
struct Arrow
{
    qint64 iWork = 0;
    qint64 iBudget = 0;
    bool bCut = false;
};

// A mark that a part of the road had set, as a send put off takes it along.
struct PassedMark
{
    RoutingMark *pMark = nullptr;
    bool bScriptSince = false; // a script entry began after that item's send
    qsizetype nSent = 0;
    quint64 uPrint = 0;
};

// A send put off until the road's first send has returned, with the items it
// had passed and the send it came from.
struct PutOffSend
{
    std::vector<PassedMark> vPassed;
    bool bHasParent = false;
    bool bParentScriptSince = false;
    qsizetype nParentHandedOn = 0;
    int iParentChain = 0;
    qint64 iParentChainBytes = 0;
    int iParentArrow = -1;
    std::function<void()> fnSend;
};

struct Road
{
    int iLevel = 0; // waits open when it began, plus one
    int iDepth = 0; // its sends that passed and have not returned
    const char *pStackTop = nullptr;
    int iCycleCuts = 0;
    int iChainCuts = 0;
    int iBytesCuts = 0;
    int iWorkCuts = 0;
    int iStopCuts = 0;
    qint64 iMaxWork = 0; // the largest budget of an arrow that was cut
    // The arrows of its first send; those a put-off send still refers to
    // (up to iArrowsKept) stay, the last one is reused otherwise.
    std::vector<Arrow> vArrows;
    int iArrowsKept = 0;
    qint64 iStopSeenMs = 0; // when a send of it first saw the program's end asked
    QStringList lCutAt;
    const QString *pOrigin = nullptr;
    const char *pszWhere = nullptr;
    std::vector<Frame> vFrames;
    // Marks set on this road: by the sends that passed and by the sends a
    // put-off send had passed. An item may stand here more than once.
    std::vector<RoutingMark *> vMarks;
    std::vector<PutOffSend> vPutOff;
};

// The roads open in this thread, by level (ServingWait::depth() + 1): waits
// nest, so a road of a lower level waits while one of a higher level runs. A
// deque keeps each road in its place, its vectors' room kept for the next one.
thread_local std::deque<Road> t_roads;

Road &roadOfLevel(int iLevel)
{
    while (t_roads.size() <= size_t(iLevel))
        t_roads.emplace_back();
    return t_roads[size_t(iLevel)];
}

constexpr qint64 kTop = std::numeric_limits<qint64>::max();

qint64 added(qint64 iSum, qint64 iMore)
{
    return iMore > kTop - iSum ? kTop : iSum + iMore;
}

// The work of iCopies passes of messages whose work is iWork.
qint64 copiesOf(qint64 iWork, qint64 iCopies)
{
    return iWork > kTop / iCopies ? kTop : iWork * iCopies;
}

// Whether a road goes on no longer now that the program is to end: once it
// has run Thread::kStopGraceMs since it saw the request.
bool endingFor(Road &road)
{
    const qint64 iNowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    if (road.iStopSeenMs == 0)
        road.iStopSeenMs = iNowMs;
    return iNowMs - road.iStopSeenMs > Thread::kStopGraceMs;
}

int newArrow(Road &road, qint64 iBudget)
{
    if (int(road.vArrows.size()) <= road.iArrowsKept)
        road.vArrows.emplace_back();
    road.vArrows.back() = Arrow{0, iBudget, false};
    return int(road.vArrows.size()) - 1;
}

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

void noteCut(Road &road, const QString &strTitle)
{
    if (!road.lCutAt.contains(strTitle))
        road.lCutAt.append(strTitle);
}

void begin(Road &road, int iLevel, const char *pFrame, const char *pszWhere, const QString &strTitle)
{
    road.iLevel = iLevel;
    road.iDepth = 0;
    road.pStackTop = pFrame;
    road.iCycleCuts = 0;
    road.iChainCuts = 0;
    road.iBytesCuts = 0;
    road.iWorkCuts = 0;
    road.iStopCuts = 0;
    road.iMaxWork = 0;
    road.vArrows.clear();
    road.iArrowsKept = 0;
    road.iStopSeenMs = 0;
    road.lCutAt.clear();
    road.pOrigin = &strTitle;
    road.pszWhere = pszWhere;
    road.vFrames.clear();
    road.vMarks.clear();
    road.vPutOff.clear();
}

// What was put off goes on from a stack with room again, the items it had
// passed marked as they were, depth first as direct calls go: what one puts
// off goes on before the next.
void resumePutOff(Road &road)
{
    std::vector<PutOffSend> vStack;
    while (!road.vPutOff.empty() || !vStack.empty()) {
        for (auto it = road.vPutOff.rbegin(); it != road.vPutOff.rend(); ++it)
            vStack.push_back(std::move(*it));
        road.vPutOff.clear();
        PutOffSend send = std::move(vStack.back());
        vStack.pop_back();
        const int iScripts = RunningCode::scriptEntries();
        std::vector<RoutingMark> vSaved;
        vSaved.reserve(send.vPassed.size());
        for (const PassedMark &passed : send.vPassed) {
            vSaved.push_back(*passed.pMark);
            *passed.pMark = RoutingMark{road.iLevel, passed.bScriptSince ? -1 : iScripts, nullptr, passed.nSent,
                                        passed.uPrint, true};
            road.vMarks.push_back(passed.pMark);
        }
        if (send.bHasParent)
            road.vFrames.push_back(Frame{send.bParentScriptSince ? -1 : iScripts, send.nParentHandedOn,
                                         send.iParentChain, send.iParentChainBytes, send.iParentArrow});
        send.fnSend();
        if (send.bHasParent)
            road.vFrames.pop_back();
        for (size_t j = send.vPassed.size(); j-- > 0;) {
            *send.vPassed[j].pMark = vSaved[j];
            road.vMarks.pop_back();
        }
    }
}

// Keeps fnSend until the road's first send has returned, with the items it
// passed and the send it comes from (the one running now).
void keepForLater(Road &road, std::function<void()> fnSend)
{
    PutOffSend send;
    const int iScripts = RunningCode::scriptEntries();
    // Each item once, as it stands now: its innermost send.
    std::vector<RoutingMark *> vMarks = road.vMarks;
    std::sort(vMarks.begin(), vMarks.end());
    vMarks.erase(std::unique(vMarks.begin(), vMarks.end()), vMarks.end());
    send.vPassed.reserve(vMarks.size());
    for (RoutingMark *pMark : vMarks) {
        // Printed once while its send is on the stack, however many are put off.
        if (pMark->pSent && !pMark->bPrinted) {
            pMark->uSentPrint = RoutingGuard::printOf(pMark->pSent, pMark->nSent);
            pMark->bPrinted = true;
        }
        send.vPassed.push_back(PassedMark{pMark, pMark->iScripts < iScripts, pMark->nSent, pMark->uSentPrint});
    }
    if (!road.vFrames.empty()) {
        const Frame &parent = road.vFrames.back();
        send.bHasParent = true;
        send.bParentScriptSince = parent.iScripts < iScripts;
        send.nParentHandedOn = parent.nHandedOn;
        send.iParentChain = parent.iChain;
        send.iParentChainBytes = parent.iChainBytes;
        send.iParentArrow = parent.iArrow;
        road.iArrowsKept = qMax(road.iArrowsKept, parent.iArrow + 1);
    }
    send.fnSend = std::move(fnSend);
    road.vPutOff.push_back(std::move(send));
}


void report(const Road &road)
{
    const int iCuts = road.iCycleCuts + road.iChainCuts + road.iBytesCuts + road.iWorkCuts + road.iStopCuts;
    if (iCuts == 0)
        return;
    QStringList lWhy;
    if (road.iCycleCuts > 0)
        lWhy.append(QStringLiteral("it came back unchanged to an item it had passed (items joined in a cycle)"));
    if (road.iChainCuts > 0)
        lWhy.append(QStringLiteral("it went through items %1 sends in a row (items joined in a loop)")
                        .arg(RoutingGuard::kMaxChain));
    if (road.iBytesCuts > 0)
        lWhy.append(QStringLiteral("it went through items handing on %1 bytes in a row (items joined in a loop)")
                        .arg(RoutingGuard::kBytesInARow));
    if (road.iWorkCuts > 0)
        lWhy.append(QStringLiteral("its copies on one arrow took the work of %1 bytes (items joined in a loop or too "
                                   "many paths)")
                        .arg(road.iMaxWork));
    if (road.iStopCuts > 0)
        lWhy.append(QStringLiteral("the program is ending"));
    qWarning().noquote() << QString::fromLatin1(road.pszWhere)
            + QStringLiteral(": routing of a message of %1: %2 cut at %3: %4")
                  .arg(road.pOrigin ? *road.pOrigin : QString(),
                       iCuts == 1 ? QStringLiteral("1 send") : QStringLiteral("%1 sends").arg(iCuts),
                       road.lCutAt.join(QStringLiteral(", ")), lWhy.join(QStringLiteral("; ")));
}

} // namespace

RoutingGuard::RoutingGuard(RoutingMark &mark, const char *pszWhere, const QString &strTitle, const Message *pFirst,
                           qsizetype nMessages)
    : m_mark(mark)
    , m_iLevel(ServingWait::depth() + 1)
{
    Road &road = roadOfLevel(m_iLevel);
    const char *pFrame = static_cast<const char *>(__builtin_frame_address(0));
    if (road.iDepth == 0) {
        m_bFirst = true;
        begin(road, m_iLevel, pFrame, pszWhere, strTitle);
    }
    const int iScripts = RunningCode::scriptEntries();
    // Its own send still on the road, no script since: the same messages
    // would go round again and again.
    if (mark.iLevel == m_iLevel && iScripts <= mark.iScripts && sameAsSent(mark, pFirst, nMessages)) {
        ++road.iCycleCuts;
        noteCut(road, strTitle);
        return;
    }
    if (Thread::stopRequested() && endingFor(road)) {
        ++road.iStopCuts;
        noteCut(road, strTitle);
        return;
    }
    const Frame *pParent = road.vFrames.empty() ? nullptr : &road.vFrames.back();
    const int iChain = pParent ? pParent->iChain + 1 : 1;
    if (iChain > kMaxChain) {
        ++road.iChainCuts;
        noteCut(road, strTitle);
        return;
    }
    const qint64 iBytes = bytesOf(pFirst, nMessages);
    const qint64 iChainBytes = added(pParent ? pParent->iChainBytes : 0, iBytes);
    if (iChainBytes > kBytesInARow) {
        ++road.iBytesCuts;
        noteCut(road, strTitle);
        return;
    }
    if (road.pStackTop - pFrame > kRoadStackBytes) {
        m_bPutOff = true;
        return;
    }
    // The work of the send: what it hands on, and a cost per message.
    const qint64 iWork = added(iBytes, qint64(nMessages) * kMessageWork);
    int iArrow = -1;
    if (pParent) {
        // What the item makes (more than it was handed, or a script's
        // output) brings work of its own; a target of the first send begins
        // an arrow with the work of copies of what it sends.
        qsizetype nMade = nMessages;
        if (iScripts <= pParent->iScripts)
            nMade = qMax<qsizetype>(0, nMessages - pParent->nHandedOn);
        iArrow = pParent->iArrow;
        if (iArrow < 0) {
            iArrow = newArrow(road, copiesOf(iWork, kCopiesPerMessage));
        } else if (nMade > 0) {
            Arrow &arrow = road.vArrows[size_t(iArrow)];
            arrow.iBudget = added(arrow.iBudget, copiesOf(iWork / nMessages * nMade, kCopiesPerMessage));
        }
        Arrow &arrow = road.vArrows[size_t(iArrow)];
        arrow.iWork = added(arrow.iWork, iWork);
        if (arrow.bCut || arrow.iWork > arrow.iBudget) {
            if (!arrow.bCut) {
                arrow.bCut = true;
                road.iMaxWork = qMax(road.iMaxWork, arrow.iBudget);
            }
            ++road.iWorkCuts;
            noteCut(road, strTitle);
            return;
        }
    }
    m_saved = mark;
    mark = RoutingMark{m_iLevel, iScripts, pFirst, nMessages, 0, false};
    road.vMarks.push_back(&mark);
    road.vFrames.push_back(Frame{iScripts, nMessages, iChain, iChainBytes, iArrow});
    ++road.iDepth;
    m_bPassed = true;
}

RoutingGuard::~RoutingGuard()
{
    Road &road = roadOfLevel(m_iLevel);
    if (m_bFirst)
        resumePutOff(road);
    if (m_bPassed) {
        m_mark = m_saved;
        road.vMarks.pop_back();
        road.vFrames.pop_back();
        --road.iDepth;
    }
    if (!m_bFirst)
        return;
    report(road);
    road.iDepth = 0;
    road.pOrigin = nullptr;
}

void RoutingGuard::handsOn(qsizetype nMessages)
{
    Road &road = roadOfLevel(ServingWait::depth() + 1);
    if (!road.vFrames.empty())
        road.vFrames.back().nHandedOn = nMessages;
}

void RoutingGuard::putOff(std::function<void()> fnSend) const
{
    keepForLater(roadOfLevel(m_iLevel), std::move(fnSend));
}

bool RoutingGuard::holdsBack()
{
    return !roadOfLevel(ServingWait::depth() + 1).vPutOff.empty();
}

void RoutingGuard::putOffDelivery(std::function<void()> fnDeliver)
{
    keepForLater(roadOfLevel(ServingWait::depth() + 1), std::move(fnDeliver));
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

quint64 RoutingGuard::printOf(const Message *pFirst, qsizetype nMessages)
{
    quint64 uPrint = mixed(0, quint64(nMessages));
    for (qsizetype i = 0; i < nMessages; ++i) {
        const Message &msg = pFirst[i];
        uPrint = mixed(uPrint, qHash(msg.m_strPayload));
        uPrint = mixed(uPrint, qHash(msg.m_baPayload));
        uPrint = mixed(uPrint, qHash(msg.m_strTarget));
        uPrint = mixed(uPrint, qHash(msg.m_strTargetProject));
        uPrint = mixed(uPrint, qHash(msg.m_strMetadata));
        uPrint = mixed(uPrint, qHash(msg.m_strSource));
        uPrint = mixed(uPrint, qHash(msg.m_strSourceProject));
        uPrint = mixed(uPrint, quint64(msg.m_tTimestamp.toMSecsSinceEpoch()));
        uPrint = mixed(uPrint, quint64(msg.m_bComplete) | quint64(msg.m_bUnended) << 1);
    }
    return uPrint;
}
