#include "script/messagerelay.h"

#include "core/deliverypass.h"

#include <QMetaObject>
#include <QMutexLocker>

MessageRelay::MessageRelay(QObject *pReceiver, Deliver fnDeliver)
    : m_pReceiver(pReceiver)
    , m_fnDeliver(std::move(fnDeliver))
{
}

MessageRelay::~MessageRelay()
{
    stopHolding();
}

void MessageRelay::setMark(qsizetype iBytes, int iEntries)
{
    QMutexLocker locker(&m_mutex);
    m_flow.setMark(QueueMark{qMax<qsizetype>(0, iBytes), qMax(0, iEntries)});
}

void MessageRelay::post(int iKind, const Message &mMsg, const std::shared_ptr<InputGate> &pFeeder)
{
    bool bPostDelivery = false;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_bOpen || m_batches.back().size() >= BatchSize) {
            if (m_spare.empty()) {
                m_batches.emplace_back();
                m_batches.back().reserve(BatchSize);
            } else {
                m_batches.push_back(std::move(m_spare.back()));
                m_spare.pop_back();
            }
            m_bOpen = true;
            bPostDelivery = true;
        }
        m_batches.back().append({iKind, mMsg});
        m_iQueuedBytes += mMsg.payloadSize();
        ++m_iQueuedEntries;
        m_iPeakBytes = qMax(m_iPeakBytes, m_iQueuedBytes);
        m_iPeakEntries = qMax(m_iPeakEntries, m_iQueuedEntries);
        m_flow.holdFeeder(pFeeder, m_iQueuedBytes, m_iQueuedEntries);
    }
    if (bPostDelivery)
        postDelivery();
}

void MessageRelay::postDelivery()
{
    QObject *pReceiver = m_pReceiver.data();
    if (pReceiver)
        QMetaObject::invokeMethod(
            pReceiver, [this]() { deliverOne(); }, Qt::QueuedConnection);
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
    // What the receiver sends meanwhile comes from the relay's feeder.
    const DeliveryPass pass(m_pDeliveryFeeder);
    if (pass.isNested()) {
        // Inside another pass of this thread: this batch waits for its end, in
        // the receiver's thread (the relay lives as long as the receiver).
        DeliveryPass::runAfterPasses([this, pReceiver = m_pReceiver]() {
            if (pReceiver)
                postDelivery();
        });
        return;
    }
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
    for (const Entry &entry : std::as_const(lBatch))
        m_fnDeliver(entry.m_iKind, entry.m_msg);
    // The messages go now, the storage stays for a later batch.
    lBatch.clear();
    QMutexLocker locker(&m_mutex);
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
    return m_iPeakEntries;
}

qsizetype MessageRelay::peakBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_iPeakBytes;
}

int MessageRelay::heldFeeders() const
{
    QMutexLocker locker(&m_mutex);
    return m_flow.heldFeeders();
}
