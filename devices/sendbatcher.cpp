#include "devices/sendbatcher.h"

#include "core/deliverypass.h"
#include "core/messagecollector.h"
#include "core/prefetch.h"

#include <algorithm>

namespace {

// The batchers that keep sends of a delivery pass of this thread, waiting for
// the pass to end, and the pass whose end hands them over.
thread_local std::vector<SendBatcher *> t_vPending;
thread_local const DeliveryPass *t_pPendingPass = nullptr;

} // namespace

SendBatcher::~SendBatcher()
{
    t_vPending.erase(std::remove(t_vPending.begin(), t_vPending.end(), this), t_vPending.end());
}

void SendBatcher::handOverPending()
{
    t_pPendingPass = nullptr;
    while (!t_vPending.empty()) {
        SendBatcher *pBatcher = t_vPending.back();
        t_vPending.pop_back();
        pBatcher->handOver();
    }
}

void SendBatcher::notePass()
{
    // The pass hands what it sent over when it ends; what another pass kept
    // (one whose code waits and serves events, this one nested in it) goes first.
    const DeliveryPass *pPass = DeliveryPass::current();
    if (t_pPendingPass != pPass) {
        handOverPending();
        DeliveryPass::atPassEnd(&SendBatcher::handOverPending);
        t_pPendingPass = pPass;
    }
}

void SendBatcher::noteFeeder(const std::shared_ptr<InputGate> &pFeeder)
{
    if (m_vSends.empty())
        t_vPending.push_back(this);
    if (std::find(m_vFeeders.begin(), m_vFeeders.end(), pFeeder) == m_vFeeders.end())
        m_vFeeders.push_back(pFeeder);
}

void SendBatcher::keep(const Message &msg, const QByteArray &baSuffix, qsizetype iLimit)
{
    const qsizetype iMost = ComDevice::wireBytesMost(msg, baSuffix);
    if (iLimit <= 0 || iMost <= 0 || iMost > iLimit) {
        endJoin();
        m_vSends.push_back(ComDevice::TxEntry{msg, baSuffix});
        return;
    }
    if (!m_bJoining || m_iJoined + iMost > iLimit
        || !(sameTextData(m_vSends.back().msg.m_strMetadata, msg.m_strMetadata)
             || m_vSends.back().msg.m_strMetadata == msg.m_strMetadata)) {
        endJoin();
        ComDevice::TxEntry joined;
        joined.nMessages = 0;
        joined.msg.m_strMetadata = msg.m_strMetadata;
        // The room of the join, written without a resize per message.
        joined.msg.m_baPayload.resize(iLimit);
        m_vSends.push_back(std::move(joined));
        m_bJoining = true;
        m_iJoined = 0;
    }
    ComDevice::TxEntry &joined = m_vSends.back();
    char *const pRoom = joined.msg.m_baPayload.data();
    m_iJoined = ComDevice::putWireBytes(pRoom + m_iJoined, msg, baSuffix) - pRoom;
    ++joined.nMessages;
}

void SendBatcher::endJoin()
{
    if (!m_bJoining)
        return;
    m_bJoining = false;
    QByteArray &baJoined = m_vSends.back().msg.m_baPayload;
    baJoined.truncate(m_iJoined);
    if (baJoined.capacity() > 2 * baJoined.size())
        baJoined.squeeze();
}

void SendBatcher::handOver()
{
    if (m_vSends.empty())
        return;
    endJoin();
    t_vPending.erase(std::remove(t_vPending.begin(), t_vPending.end(), this), t_vPending.end());
    std::vector<std::shared_ptr<InputGate>> vFeeders;
    vFeeders.swap(m_vFeeders);
    ComDevice *pDevice = m_device;
    // The vector keeps its room for the next pass.
    if (pDevice)
        pDevice->enqueueBatch(m_vSends);
    m_vSends.clear();
    if (!pDevice)
        return;
    // Above the queue's mark the sources of the pass wait (or drop what they
    // cannot hold back) until the queue is low again.
    if (pDevice->sendQueueFull()) {
        for (const std::shared_ptr<InputGate> &pFeeder : vFeeders)
            pDevice->holdFeeder(pFeeder);
    }
}

void SendBatcher::sendAll(const MessageBatch &vMessages, const QByteArray &baSuffix)
{
    const QByteArray baNone;
    ComDevice *pDevice = m_device;
    // Kept for the pass's end as send does, the checks made once for the
    // batch: no call on the way runs an event loop.
    const std::shared_ptr<InputGate> pFeeder = DeliveryPass::feeder();
    if (!pDevice || !pDevice->writesFromQueue() || !pFeeder) {
        Prefetch::each(vMessages, Prefetch::forRead,
                       [&](const Message &msg) { send(msg, msg.m_bUnended ? baNone : baSuffix); });
        return;
    }
    notePass();
    if (vMessages.empty())
        return;
    noteFeeder(pFeeder);
    const qsizetype iLimit = pDevice->joinLimit();
    Prefetch::each(vMessages, Prefetch::forRead,
                   [&](const Message &msg) { keep(msg, msg.m_bUnended ? baNone : baSuffix, iLimit); });
}

void SendBatcher::send(const Message &msg, const QByteArray &baSuffix)
{
    ComDevice *pDevice = m_device;
    if (!pDevice)
        return;
    // Sent while a source hands up what it received: the pass's messages go
    // to the queue together once it ends.
    const std::shared_ptr<InputGate> pFeeder = DeliveryPass::feeder();
    if (pFeeder && pDevice->writesFromQueue()) {
        notePass();
        noteFeeder(pFeeder);
        keep(msg, baSuffix, pDevice->joinLimit());
        return;
    }
    handOver();
    if (baSuffix.isEmpty())
        pDevice->slotSendMessage(msg);
    else
        pDevice->sendMessageWithSuffix(msg, baSuffix);
    // Sent while a source hands up what it received: above the queue's mark
    // that source waits (or drops what it cannot hold back) until the queue
    // is low again.
    if (pFeeder && pDevice->sendQueueFull())
        pDevice->holdFeeder(pFeeder);
}
