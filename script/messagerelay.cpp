#include "script/messagerelay.h"

#include <QMetaObject>
#include <QMutexLocker>

MessageRelay::MessageRelay(QObject *pReceiver, Deliver fnDeliver)
    : m_pReceiver(pReceiver)
    , m_fnDeliver(std::move(fnDeliver))
{
}

void MessageRelay::post(int iKind, const Message &mMsg)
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
    }
    QObject *pReceiver = m_pReceiver.data();
    if (bPostDelivery && pReceiver)
        QMetaObject::invokeMethod(
            pReceiver, [this]() { deliverOne(); }, Qt::QueuedConnection);
}

void MessageRelay::seal()
{
    QMutexLocker locker(&m_mutex);
    m_bOpen = false;
}

void MessageRelay::deliverOne()
{
    QList<Entry> lBatch;
    {
        QMutexLocker locker(&m_mutex);
        if (m_batches.empty())
            return;
        lBatch = std::move(m_batches.front());
        m_batches.pop_front();
        // The batch taken was the open one: the next message needs a delivery of its own.
        if (m_batches.empty())
            m_bOpen = false;
    }
    for (const Entry &entry : std::as_const(lBatch))
        m_fnDeliver(entry.m_iKind, entry.m_msg);
    // The messages go now, the storage stays for a later batch.
    lBatch.clear();
    QMutexLocker locker(&m_mutex);
    if (m_spare.size() < SpareBatches)
        m_spare.push_back(std::move(lBatch));
}
