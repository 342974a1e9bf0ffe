#include "core/messagerelay.h"

#include "core/deliverypass.h"
#include "core/inboxnesting.h"
#include "core/routingroad.h"
#include "core/servingwait.h"
#include "core/thread.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

MessageRelay::MessageRelay(QObject *pReceiver, Deliver fnDeliver)
    : m_pReceiver(pReceiver)
    , m_fnDeliver(std::move(fnDeliver))
    , m_nesting(this)
{
}

MessageRelay::MessageRelay(QObject *pReceiver, DeliverBatch fnDeliverBatch)
    : m_pReceiver(pReceiver)
    , m_fnDeliverBatch(std::move(fnDeliverBatch))
    , m_nesting(this)
{
}

MessageRelay::~MessageRelay()
{
    stopHolding();
    if (m_bDropping) {
        QMutexLocker locker(&m_mutex);
        m_iDropped += m_iQueuedEntries;
        m_iQueuedEntries = 0;
    }
    reportDropped();
}

void MessageRelay::setInbox(const QString &strName)
{
    m_bInbox = true;
    m_strName = strName;
}

void MessageRelay::dropFromNow(const QString &strReason)
{
    QMutexLocker locker(&m_mutex);
    if (m_bDropping)
        return;
    m_strDropReason = strReason.isEmpty() ? QStringLiteral("its receiver stops") : strReason;
    m_bDropping = true;
}

void MessageRelay::keepFromNow()
{
    reportDropped();
    QMutexLocker locker(&m_mutex);
    m_bDropping = false;
    m_strDropReason.clear();
    m_iDropped = 0;
    m_bDropReported = false;
}

void MessageRelay::deliverPending()
{
    if (m_bInbox) {
        // Past the inbox's bounds of nesting it is left to its deliveries.
        while (m_nesting.mayNest()) {
            {
                QMutexLocker locker(&m_mutex);
                if (m_batches.empty())
                    return;
            }
            deliverInbox();
        }
        return;
    }
    for (;;) {
        int iBefore = 0;
        {
            QMutexLocker locker(&m_mutex);
            if (m_batches.empty())
                return;
            iBefore = m_iQueuedEntries;
        }
        deliverOne();
        QMutexLocker locker(&m_mutex);
        if (m_iQueuedEntries >= iBefore)
            return;
    }
}

qint64 MessageRelay::droppedMessages() const
{
    return m_iDropped;
}

void MessageRelay::reportDropped()
{
    if (m_iDropped == 0 || m_bDropReported)
        return;
    m_bDropReported = true;
    QString strReason;
    {
        QMutexLocker locker(&m_mutex);
        strReason = m_strDropReason;
    }
    qInfo().noquote() << QStringLiteral("%1: %2 messages not handled, %3")
                             .arg(m_strName.isEmpty() ? QStringLiteral("MessageRelay") : m_strName)
                             .arg(m_iDropped)
                             .arg(strReason);
}

void MessageRelay::setMark(qsizetype iBytes, int iEntries)
{
    QMutexLocker locker(&m_mutex);
    m_flow.setMark(QueueMark{qMax<qsizetype>(0, iBytes), qMax(0, iEntries)});
}

bool MessageRelay::openBatch()
{
    if (m_bOpen && m_batches.back().size() < BatchSize)
        return false;
    if (m_spare.empty()) {
        // Room as it fills: a script that waits in every message has a batch
        // of one message each.
        m_batches.emplace_back();
    } else {
        m_batches.push_back(std::move(m_spare.back()));
        m_spare.pop_back();
    }
    m_bOpen = true;
    return true;
}

void MessageRelay::counted(const Message &mMsg, const std::shared_ptr<InputGate> &pFeeder)
{
    m_iQueuedBytes += mMsg.payloadSize();
    ++m_iQueuedEntries;
    m_peak.note(m_iQueuedBytes, m_iQueuedEntries);
    m_flow.holdFeeder(pFeeder, m_iQueuedBytes, m_iQueuedEntries);
}

void MessageRelay::post(int iKind, const Message &mMsg, const std::shared_ptr<InputGate> &pFeeder,
                        const std::shared_ptr<RoadBudget> &pBudget)
{
    postRange(iKind, &mMsg, &mMsg + 1, pFeeder, &pBudget, false);
}

void MessageRelay::post(int iKind, const MessageBatch &vMessages, const std::shared_ptr<InputGate> &pFeeder,
                        const std::shared_ptr<RoadBudget> &pBudget)
{
    postRange(iKind, vMessages.data(), vMessages.data() + vMessages.size(), pFeeder, &pBudget, false);
}

void MessageRelay::postCarried(int iKind, const MessageBatch &vMessages, const std::shared_ptr<InputGate> &pFeeder)
{
    if (vMessages.size() == 1) {
        postCarried(iKind, vMessages.front(), pFeeder);
        return;
    }
    if (!admitsCarried())
        return;
    std::vector<std::shared_ptr<RoadBudget>> vBudgets(vMessages.size());
    RoutingGuard::carried(vBudgets.data(), vBudgets.size());
    postRange(iKind, vMessages.data(), vMessages.data() + vMessages.size(), pFeeder, vBudgets.data(), true);
}

void MessageRelay::postCarried(int iKind, const Message &mMsg, const std::shared_ptr<InputGate> &pFeeder)
{
    if (!admitsCarried())
        return;
    const std::shared_ptr<RoadBudget> pBudget = RoutingGuard::carried();
    postRange(iKind, &mMsg, &mMsg + 1, pFeeder, &pBudget, false);
}

bool MessageRelay::admitsCarried() const
{
    qsizetype iBytes = 0;
    int iEntries = 0;
    {
        QMutexLocker locker(&m_mutex);
        iBytes = m_iQueuedBytes;
        iEntries = m_iQueuedEntries;
    }
    return RoutingGuard::admitsInto(iBytes, iEntries, m_strName);
}

void MessageRelay::postRange(int iKind, const Message *pFirst, const Message *pLast,
                             const std::shared_ptr<InputGate> &pFeeder, const std::shared_ptr<RoadBudget> *pBudget,
                             bool bEach)
{
    // A batch of the relay at a time: the receiver begins on the first while
    // the rest is queued.
    while (pFirst != pLast) {
        bool bPostDelivery = false;
        {
            QMutexLocker locker(&m_mutex);
            bPostDelivery = openBatch();
            if (bPostDelivery && m_bInbox)
                ++m_iInFlight;
            // Room at once for what comes together; one at a time, as it fills.
            QList<Entry> &lBatch = m_batches.back();
            if (pLast - pFirst > 1) {
                const qsizetype nRoom = qMin<qsizetype>(BatchSize, lBatch.size() + (pLast - pFirst));
                if (lBatch.capacity() < nRoom)
                    lBatch.reserve(nRoom);
            }
            for (; pFirst != pLast && lBatch.size() < BatchSize; ++pFirst) {
                lBatch.emplaceBack(iKind, *pFirst, *pBudget);
                counted(*pFirst, pFeeder);
                if (bEach)
                    ++pBudget;
            }
        }
        if (bPostDelivery)
            postDelivery();
    }
}

void MessageRelay::postDelivery()
{
    QObject *pReceiver = m_pReceiver.data();
    if (!pReceiver)
        return;
    if (!m_bInbox) {
        QMetaObject::invokeMethod(
            pReceiver, [this]() { deliverOne(); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        pReceiver, [this]() { deliverInFlight(); }, Qt::QueuedConnection);
}

void MessageRelay::deliverInFlight()
{
    {
        QMutexLocker locker(&m_mutex);
        --m_iInFlight;
    }
    deliverOne();
}

void MessageRelay::topUp()
{
    int iPost = 0;
    {
        QMutexLocker locker(&m_mutex);
        iPost = int(m_batches.size()) - m_iInFlight;
        if (iPost <= 0)
            return;
        m_iInFlight += iPost;
    }
    while (iPost-- > 0)
        postDelivery();
}

void MessageRelay::seal()
{
    QMutexLocker locker(&m_mutex);
    m_bOpen = false;
}

void MessageRelay::stopHolding()
{
    FlowControl::Feeders vFeeders;
    {
        QMutexLocker locker(&m_mutex);
        vFeeders = m_flow.setHolding(false);
    }
    FlowControl::release(vFeeders);
}

void MessageRelay::deliverOne()
{
    const auto again = [this, pReceiver = m_pReceiver]() {
        if (pReceiver)
            postDelivery();
    };
    if (m_bInbox) {
        if (m_fnPaused && !m_bDropping && m_fnPaused()) {
            // Its receiver takes nothing now: asked again a little later.
            {
                QMutexLocker locker(&m_mutex);
                ++m_iInFlight;
            }
            QTimer::singleShot(kPauseMs, m_pReceiver.data(), [this]() { postDelivery(); });
            return;
        }
        if (othersGoFirst()) {
            {
                QMutexLocker locker(&m_mutex);
                ++m_iInFlight;
            }
            // It waits for that round unposted: posted again at once, a loop
            // that serves no round of the waits (a dialog's inside one) would
            // hand it back at once, and again.
            ServingWait::afterRound(m_pReceiver.data(), [this]() { deliverInFlight(); });
            return;
        }
        // Inside the waits on its thread, as far as the inbox's bounds of
        // nesting let it; past them the batch waits for a pass to end.
        if (!m_nesting.turn(m_strName, again)) {
            // The delivery put off is still on its way.
            QMutexLocker locker(&m_mutex);
            ++m_iInFlight;
            return;
        }
        deliverInbox();
        return;
    }
    if (DeliveryPass::putOff(this, again)) {
        // A road of this relay has not ended (its receiver waits, or it was
        // put off): this batch waits for its end, in the receiver's thread
        // (the relay lives as long as the receiver).
        return;
    }
    // What the receiver sends meanwhile comes from the relay's feeder.
    DeliveryPass pass(this, m_pDeliveryFeeder);
    QList<Entry> lBatch;
    FlowControl::Feeders vReleased;
    {
        QMutexLocker locker(&m_mutex);
        if (m_batches.empty())
            return;
        lBatch = std::move(m_batches.front());
        m_batches.pop_front();
        // The batch taken was the open one: the next message needs a delivery of its own.
        if (m_batches.empty())
            m_bOpen = false;
        for (const Entry &entry : std::as_const(lBatch))
            m_iQueuedBytes -= entry.m_msg.payloadSize();
        m_iQueuedEntries -= int(lBatch.size());
        // The feeders read on while this batch is worked, so that the receiver
        // finds more once it is done.
        vReleased = m_flow.takeFeedersIfLow(m_iQueuedBytes, m_iQueuedEntries);
    }
    FlowControl::release(vReleased);
    if (m_bDropping) {
        m_iDropped += lBatch.size();
    } else if (m_fnDeliverBatch) {
        MessageBatch vRun = m_run.take();
        Entry *pEntries = lBatch.data();
        for (qsizetype i = 0; i < lBatch.size();) {
            // A run of one kind and one budget (or budgets of messages handed
            // on together): the sends its messages make draw on the first's.
            const int iKind = pEntries[i].m_iKind;
            const std::shared_ptr<RoadBudget> pBudget = std::move(pEntries[i].m_pBudget);
            for (; i < lBatch.size() && pEntries[i].m_iKind == iKind
                 && (vRun.empty() || RoutingGuard::handedOnTogether(pEntries[i].m_pBudget.get(), pBudget.get()));
                 ++i) {
                RoutingGuard::foldInto(pBudget.get(), pEntries[i].m_pBudget.get());
                vRun.push_back(std::move(pEntries[i].m_msg));
            }
            pass.drawOn(pBudget);
            m_fnDeliverBatch(iKind, vRun);
            vRun.clear();
            // The receiver began to drop while this batch was handed on.
            if (m_bDropping) {
                m_iDropped += lBatch.size() - i;
                break;
            }
        }
        m_run.giveBack(std::move(vRun));
    } else {
        for (qsizetype i = 0; i < lBatch.size(); ++i) {
            if (m_bDropping) {
                m_iDropped += lBatch.size() - i;
                break;
            }
            const Entry &entry = lBatch.at(i);
            pass.drawOn(entry.m_pBudget);
            m_fnDeliver(entry.m_iKind, entry.m_msg);
        }
    }
    // The messages go now, the storage stays for a later batch.
    lBatch.clear();
    QMutexLocker locker(&m_mutex);
    if (m_spare.size() < SpareBatches)
        m_spare.push_back(std::move(lBatch));
}

void MessageRelay::deliverInbox()
{
    // Message by message, each taken from the queue only when it is handed
    // on, up to the end of the batch first in the queue: a delivery that runs
    // inside the script's wait goes on with the next one, so every message
    // runs nested in the wait, in the order it came, and what was posted to
    // the receiver behind a sealed batch runs after it.
    InboxNesting::Pass pass(m_nesting, m_pDeliveryFeeder);
    pass.setOnWait(&MessageRelay::inboxWaits, this);
    MessageBatch vOne = m_run.take();
    quint64 uBatch = 0;
    {
        QMutexLocker locker(&m_mutex);
        uBatch = m_uRetired;
    }
    for (qsizetype iTaken = 0; iTaken < BatchSize; ++iTaken) {
        // Once the program stops, a script's waits end at once: what is
        // queued for it is not run but dropped.
        if (!m_bDropping && Thread::stopRequested())
            dropFromNow(Thread::stopReason());
        int iKind = 0;
        std::shared_ptr<RoadBudget> pBudget;
        FlowControl::Feeders vReleased;
        bool bDrop = false;
        {
            QMutexLocker locker(&m_mutex);
            if (m_batches.empty() || m_uRetired != uBatch)
                break;
            QList<Entry> &lFront = m_batches.front();
            Entry &entry = lFront.first();
            iKind = entry.m_iKind;
            pBudget = std::move(entry.m_pBudget);
            m_iQueuedBytes -= entry.m_msg.payloadSize();
            vOne.push_back(std::move(entry.m_msg));
            lFront.removeFirst();
            if (lFront.isEmpty())
                retireFront();
            --m_iQueuedEntries;
            vReleased = m_flow.takeFeedersIfLow(m_iQueuedBytes, m_iQueuedEntries);
            bDrop = m_bDropping;
        }
        FlowControl::release(vReleased);
        if (bDrop) {
            vOne.clear();
            ++m_iDropped;
            continue;
        }
        {
            // What the receiver's script answers draws on the budget of the
            // road that brought the message.
            const RoutingGuard::Carry carry(std::move(pBudget));
            if (m_fnDeliverBatch)
                m_fnDeliverBatch(iKind, vOne);
            else
                m_fnDeliver(iKind, vOne.front());
        }
        vOne.clear();
    }
    m_run.giveBack(std::move(vOne));
    {
        QMutexLocker locker(&m_mutex);
        if (m_batches.empty())
            m_nesting.settled();
    }
    // Every batch left has a delivery on its way (nested deliveries may
    // have taken one batch's rest with another's delivery).
    topUp();
}

bool MessageRelay::othersGoFirst()
{
    // A script whose messages nest in its waits, one in each, would go as deep
    // as they come before the wait it began in looks at a timer: each level
    // first serves what else was posted to its thread. So where the thread's
    // other events have waited a slice, this delivery lets them go first, once:
    // it runs after the wait's next round (ServingWait::afterRound), nested
    // as before.
    if (ServingWait::depth() == 0 || m_bDropping) {
        m_bLetOthersFirst = false;
        return false;
    }
    const quint64 uRounds = ServingWait::rounds();
    const bool bLet =
        m_bLetOthersFirst ? uRounds == m_uLetInRound : ServingWait::sinceRoundMs() >= RoutingGuard::kSliceMs;
    m_bLetOthersFirst = bLet;
    m_uLetInRound = uRounds;
    return bLet;
}

void MessageRelay::inboxWaits(void *pRelay)
{
    auto *pThis = static_cast<MessageRelay *>(pRelay);
    {
        // The batch being handed on takes no more: a later message posts a
        // delivery of its own, which the wait serves.
        QMutexLocker locker(&pThis->m_mutex);
        pThis->m_bOpen = false;
    }
    // What is queued gets deliveries that can run inside the wait.
    pThis->topUp();
}

void MessageRelay::retireFront()
{
    QList<Entry> lBatch = std::move(m_batches.front());
    m_batches.pop_front();
    ++m_uRetired;
    // The batch that took new messages is gone: the next one opens a batch
    // and posts its delivery.
    if (m_batches.empty())
        m_bOpen = false;
    lBatch.clear();
    if (m_spare.size() < SpareBatches)
        m_spare.push_back(std::move(lBatch));
}

int MessageRelay::queuedEntries() const
{
    QMutexLocker locker(&m_mutex);
    return m_iQueuedEntries;
}

qsizetype MessageRelay::queuedBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_iQueuedBytes;
}

int MessageRelay::peakEntries() const
{
    QMutexLocker locker(&m_mutex);
    return m_peak.iEntries;
}

int MessageRelay::heldFeeders() const
{
    QMutexLocker locker(&m_mutex);
    return m_flow.heldFeeders();
}

bool MessageRelay::holdsFeeder(const std::function<bool(const InputGate &)> &fnWaits) const
{
    FlowControl::Feeders vHeld;
    {
        QMutexLocker locker(&m_mutex);
        vHeld = m_flow.heldList();
    }
    return std::any_of(vHeld.cbegin(), vHeld.cend(),
                       [&](const std::shared_ptr<InputGate> &pFeeder) { return pFeeder && fnWaits(*pFeeder); });
}
