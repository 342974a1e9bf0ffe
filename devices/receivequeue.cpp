#include "devices/receivequeue.h"
#include "devices/deviceslog.h"

#include "core/corelog.h"
#include "core/deliverypass.h"
#include "core/messagecollector.h"
#include "core/prefetch.h"
#include "core/routingroad.h"
#include "core/thread.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <chrono>

void WorkerGate::hold()
{
    QMutexLocker locker(&m_mutex);
    if (m_pQueue)
        m_pQueue->holdForSink();
}

void WorkerGate::release()
{
    QMutexLocker locker(&m_mutex);
    if (m_pQueue)
        m_pQueue->releaseForSink();
}

void WorkerGate::detach()
{
    QMutexLocker locker(&m_mutex);
    m_pQueue = nullptr;
}

ReceiveQueue::ReceiveQueue(QueueMark mark, Outlets outlets)
    : m_outlets(std::move(outlets))
    , m_flow(mark)
    , m_pGate(std::make_shared<WorkerGate>(this))
{
}

ReceiveQueue::~ReceiveQueue()
{
    m_pGate->detach();
}

qsizetype ReceiveQueue::queuedBytes() const
{
    const QMutexLocker locker(&m_mutex);
    return m_iQueuedBytes;
}

int ReceiveQueue::queuedEntries() const
{
    const QMutexLocker locker(&m_mutex);
    return int(m_dqEntries.size());
}

qsizetype ReceiveQueue::queuedPeakBytes() const
{
    const QMutexLocker locker(&m_mutex);
    return m_peak.iBytes;
}

int ReceiveQueue::queuedPeakEntries() const
{
    const QMutexLocker locker(&m_mutex);
    return m_peak.iEntries;
}

int ReceiveQueue::sinkHolds() const
{
    const QMutexLocker locker(&m_mutex);
    return m_iSinkHolds;
}

qsizetype ReceiveQueue::pendingChars(int iUser) const
{
    const QMutexLocker locker(&m_mutex);
    for (const auto &entry : m_vPendingChars) {
        if (entry.first == iUser)
            return entry.second;
    }
    return 0;
}

void ReceiveQueue::holdForSink()
{
    const QMutexLocker locker(&m_mutex);
    ++m_iSinkHolds;
    m_bInputHeld = true;
}

void ReceiveQueue::releaseForSink()
{
    {
        const QMutexLocker locker(&m_mutex);
        if (m_iSinkHolds > 0)
            --m_iSinkHolds;
        // A burst of drops ends when nothing holds the source any longer, even
        // when no more input comes.
        if (m_iSinkHolds == 0 && !m_flow.sourceHeld())
            traceDropBurst();
        if (m_iSinkHolds > 0 || m_flow.sourceHeld() || !m_bInputHeld)
            return;
        m_bInputHeld = false;
    }
    m_outlets.fnResumeInput();
}

int ReceiveQueue::addReceiver(std::function<void(MessageBatch &)> fnDeliver)
{
    const int iUser = m_iNextUser++;
    m_vReceivers.push_back(Receiver{iUser, std::move(fnDeliver), QString(), QString()});
    return iUser;
}

void ReceiveQueue::removeReceiver(int iUser)
{
    for (Receiver &receiver : m_vReceivers) {
        if (receiver.iUser == iUser)
            receiver.iUser = -1;
    }
    if (m_iDelivering == 0)
        m_vReceivers.erase(std::remove_if(m_vReceivers.begin(), m_vReceivers.end(),
                                          [](const Receiver &receiver) { return receiver.iUser < 0; }),
                           m_vReceivers.end());
}

bool ReceiveQueue::takesInput(bool *pbTell)
{
    const QMutexLocker locker(&m_mutex);
    if (m_flow.full(m_iQueuedBytes, qsizetype(m_dqEntries.size())) || m_iSinkHolds > 0) {
        ++m_uDropped;
        ++m_uBurstDropped;
        // Said when a burst begins, then at most every kTellDropsMs.
        if (pbTell) {
            const qint64 iNowMs = QDateTime::currentMSecsSinceEpoch();
            *pbTell = m_uBurstDropped == 1 || iNowMs - m_iDropsToldMs >= kTellDropsMs;
            if (*pbTell)
                m_iDropsToldMs = iNowMs;
        }
        return false;
    }
    return true;
}

void ReceiveQueue::tellDrops(const QString &strName)
{
    quint64 uBurst = 0;
    quint64 uAll = 0;
    {
        const QMutexLocker locker(&m_mutex);
        m_strName = strName;
        uBurst = m_uBurstDropped;
        uAll = m_uDropped;
    }
    if (uBurst <= 1) {
        logInformation(lcDevices(), QStringLiteral("ComThread::queueReceived: %1 drops what it receives from now "
                                                      "on: the queue to the GUI thread or a device it feeds is full "
                                                      "(the drops are counted)")
                                           .arg(strName));
        return;
    }
    logInformation(lcDevices(), QStringLiteral("ComThread::queueReceived: %1: %2 received messages dropped so far, "
                                                  "the queue to the GUI thread or a device it feeds is still full "
                                                  "(%3 in all)")
                                       .arg(strName)
                                       .arg(uBurst)
                                       .arg(uAll));
}

void ReceiveQueue::tellDroppedInAll()
{
    const QMutexLocker locker(&m_mutex);
    traceDropBurst();
    if (m_uDropped > m_uDroppedToldInAll)
        logInformation(lcDevices(), QStringLiteral("ComThread::close: %1: %2 received messages dropped in all")
                                           .arg(m_strName)
                                           .arg(m_uDropped.load()));
    m_uDroppedToldInAll = m_uDropped;
}

void ReceiveQueue::setPendingChars(const PendingChars &vPending)
{
    const QMutexLocker locker(&m_mutex);
    m_vPendingChars = vPending;
}

void ReceiveQueue::takeHandedBack(ReceivedEntries &vHandedBack)
{
    const QMutexLocker locker(&m_mutex);
    vHandedBack.swap(m_vHandedBack);
}

void ReceiveQueue::publish(ReceivedEntries &vFramed, const PendingChars &vPending, bool bHolds,
                           ReceivedEntries &vHandedBack)
{
    QMutexLocker locker(&m_mutex);
    if (!m_vHandedBack.empty())
        vHandedBack.swap(m_vHandedBack);
    m_vPendingChars = vPending;
    if (vFramed.empty())
        return;
    traceDropBurst();
    for (ReceivedEntry &entry : vFramed) {
        m_iQueuedBytes += entry.iBytes;
        m_dqEntries.push_back(std::move(entry));
    }
    vFramed.clear();
    m_peak.note(m_iQueuedBytes, qsizetype(m_dqEntries.size()));
    if (bHolds && m_flow.holdSource(m_iQueuedBytes, qsizetype(m_dqEntries.size())))
        m_bInputHeld = true;
    if (m_bDeliveryPosted)
        return;
    m_bDeliveryPosted = true;
    // Posted once the lock is free: the GUI thread it wakes does not wait for it.
    locker.unlock();
    postDelivery();
}

void ReceiveQueue::traceDropBurst()
{
    if (m_uBurstDropped == 0)
        return;
    logInformation(lcDevices(), QStringLiteral(
                                       "ComThread::queueReceived: %1: %2 received messages dropped, "
                                       "the queue to the GUI thread or a device it feeds was full (%3 in all)")
                                       .arg(m_strName)
                                       .arg(m_uBurstDropped)
                                       .arg(m_uDropped.load()));
    m_uBurstDropped = 0;
}

void ReceiveQueue::countSourceDrops(quint64 n, const QString &strKey, const QString &strWho)
{
    if (n == 0)
        return;
    m_uDropped += n;
    qCDebug(lcDevices).noquote() << QStringLiteral("ComThread::countSourceDrops: %1 received messages of %2 dropped by "
                                                   "%3 before they were read (%4 in all)")
                                        .arg(n)
                                        .arg(strKey, strWho)
                                        .arg(m_uDropped.load());
}

void ReceiveQueue::requeue(ReceivedEntries &vBatch, size_t iFrom)
{
    bool bPost = false;
    {
        const QMutexLocker locker(&m_mutex);
        for (size_t i = vBatch.size(); i-- > iFrom;) {
            m_iQueuedBytes += vBatch[i].iBytes;
            m_dqEntries.push_front(std::move(vBatch[i]));
        }
        vBatch.resize(iFrom);
        bPost = !m_bDeliveryPosted;
        m_bDeliveryPosted = true;
    }
    if (bPost)
        postDelivery();
}

void ReceiveQueue::postDelivery()
{
    QMetaObject::invokeMethod(
        this, [this] { deliver(kDeliveryBatch); }, Qt::QueuedConnection);
}

void ReceiveQueue::deliver(int iMax)
{
    const auto tStart = std::chrono::steady_clock::now();
    for (;;) {
        // A road of this source has not ended (its receivers wait in a
        // script's wait that serves events, or it was put off to go on
        // later): this batch waits for its end, so the order of the lines
        // holds, and stays queued, so the device is held at the queue's mark.
        if (DeliveryPass::putOff(this, [pThis = QPointer<ReceiveQueue>(this)]() {
                if (pThis)
                    pThis->postDelivery();
            }))
            return;
        // What a road put off and left queued here went on at once, within
        // its slice (what came round a loop at its first send): the rest goes
        // on now, while the slice lasts, not after every other road's turn.
        if (!deliverPass(iMax) || Roads::running(this) || Thread::stopRequested()
            || std::chrono::steady_clock::now() - tStart >= std::chrono::milliseconds(RoutingGuard::kSliceMs))
            return;
    }
}

bool ReceiveQueue::deliverPass(int iMax)
{
    bool bRequeued = false;
    // A device this batch reaches with its send queue full holds this source.
    const DeliveryPass pass(this, m_pGate);
    ReceivedEntries vBatch;
    bool bResume = false;
    {
        const QMutexLocker locker(&m_mutex);
        // A pass ends after iMax entries or kDeliveryBytes of payload, whichever
        // comes first (one chunk may carry thousands of lines).
        size_t n = 0;
        qsizetype iBytes = 0;
        while (n < m_dqEntries.size() && (iMax < 0 || (int(n) < iMax && iBytes < kDeliveryBytes))) {
            iBytes += m_dqEntries[n].iBytes;
            ++n;
        }
        m_iQueuedBytes -= iBytes;
        vBatch.reserve(n);
        vBatch.insert(vBatch.end(), std::make_move_iterator(m_dqEntries.begin()),
                      std::make_move_iterator(m_dqEntries.begin() + qsizetype(n)));
        m_dqEntries.erase(m_dqEntries.begin(), m_dqEntries.begin() + qsizetype(n));
        // The rest waits for the next pass, after the events queued meanwhile.
        if (iMax >= 0 && !m_dqEntries.empty())
            postDelivery();
        else if (iMax >= 0)
            m_bDeliveryPosted = false;
        // Reading goes on once the queue is down to a quarter of its bounds
        // (and no sink holds the source).
        const qsizetype iEntries = qsizetype(m_dqEntries.size());
        // Drops of a source that cannot wait end here too, even when no more input comes.
        if (m_iSinkHolds == 0 && m_flow.low(m_iQueuedBytes, iEntries))
            traceDropBurst();
        if (m_flow.releaseSource(m_iQueuedBytes, iEntries)) {
            bResume = m_iSinkHolds == 0;
            if (bResume)
                m_bInputHeld = false;
        }
    }
    if (bResume)
        m_outlets.fnResumeInput();
    // A receiver that goes (or comes) meanwhile stays in the list, marked,
    // until the outermost pass ends.
    ++m_iDelivering;
    size_t iReceiver = m_vReceivers.size();
    for (size_t iEntry = 0; iEntry < vBatch.size(); ++iEntry) {
        // The road is put off: what it has not reached stays queued, first,
        // for the delivery after it.
        if (iEntry > 0 && RoutingGuard::deferring()) {
            requeue(vBatch, iEntry);
            bRequeued = true;
            break;
        }
        ReceivedEntry &received = vBatch[iEntry];
        if (received.bConnectionEnded) {
            m_outlets.fnConnectionEnded();
            continue;
        }
        if (received.iUser < 0) {
            for (const Message &msg : received.vMessages)
                m_outlets.fnUnframed(msg);
            continue;
        }
        const auto findReceiver = [&] {
            if (iReceiver < m_vReceivers.size() && m_vReceivers[iReceiver].iUser == received.iUser)
                return true;
            iReceiver = 0;
            while (iReceiver < m_vReceivers.size() && m_vReceivers[iReceiver].iUser != received.iUser)
                ++iReceiver;
            return iReceiver < m_vReceivers.size();
        };
        QString strSource;
        const auto takeSource = [&] {
            if (strSource.isNull() && !received.strSource.isNull()) {
                Receiver &receiver = m_vReceivers[iReceiver];
                if (receiver.strWorkerSource.constData() != received.strSource.constData()) {
                    receiver.strWorkerSource = received.strSource;
                    receiver.strSource = QString(received.strSource.constData(), received.strSource.size());
                }
                strSource = receiver.strSource;
            }
        };
        if (received.vMessages.empty() || !findReceiver())
            continue;
        // What the device marked complete goes up as it came, a framed
        // message with its user's source.
        if (received.bFramed) {
            takeSource();
            // Made in the worker's core: fetched a few messages ahead, to be
            // read (a message the worker wrote over holds the source most of
            // the time, and the worker writes the next line over it again).
            Prefetch::each(received.vMessages, Prefetch::forRead, [&](Message &msg) {
                if (!sameTextData(msg.m_strSource, strSource))
                    msg.m_strSource = strSource;
            });
        }
        // Copied: a call may add a receiver, which moves the list.
        const std::function<void(MessageBatch &)> fnDeliver = m_vReceivers[iReceiver].fnDeliver;
        fnDeliver(received.vMessages);
    }
    // The worker that made the messages frees them (no allocator lock
    // between the threads), one for each it makes; what is left when no
    // more input comes is freed a moment later.
    bool bFirstSpent = false;
    {
        const QMutexLocker locker(&m_mutex);
        bFirstSpent = m_vHandedBack.empty();
        if (bFirstSpent)
            m_vHandedBack.swap(vBatch);
        else
            m_vHandedBack.insert(m_vHandedBack.end(), std::make_move_iterator(vBatch.begin()),
                                 std::make_move_iterator(vBatch.end()));
    }
    if (bFirstSpent)
        m_outlets.fnHandedBack();
    if (--m_iDelivering == 0)
        m_vReceivers.erase(std::remove_if(m_vReceivers.begin(), m_vReceivers.end(),
                                          [](const Receiver &receiver) { return receiver.iUser < 0; }),
                           m_vReceivers.end());
    return bRequeued;
}
