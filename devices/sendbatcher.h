#pragma once

#include "core/message.h"
#include "devices/comdevice.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <vector>

class InputGate;

// The sends of the GUI thread to one device. What a delivery pass sends
// (DeliveryPass::feeder is set) is kept and handed to the device's send queue
// in one go (ComDevice::enqueueBatch) when the pass ends, or as soon as its
// code waits in a wait that serves events (DeliveryPass::Suspension): one lock
// and at most one drain request per pass, and the sources of the pass are held
// then when the queue is above its mark. For a stream that gathers its writes
// (ComDevice::joinLimit), following messages with the same metadata go in as
// one entry of their wire bytes and suffixes (at most ComDevice::kJoinBytes,
// never more than "MaxMessagesSizeTx"), so the text of a line is freed in the
// thread that made it. Any other request to the worker (open, close, a
// command, start, stop) hands the kept messages over first; sends outside a
// pass go to the queue at once, after what was kept.
//
// Threads: GUI thread (the thread of the delivery passes) only. The device is
// read from its worker's atomic pointer at each call: it goes with its thread.
class SendBatcher
{
public:
    explicit SendBatcher(const std::atomic<ComDevice *> &device)
        : m_device(device)
    {
    }
    // What was kept goes with it.
    ~SendBatcher();
    SendBatcher(const SendBatcher &) = delete;
    SendBatcher &operator=(const SendBatcher &) = delete;

    // The message followed on the wire by baSuffix (ComDevice::sendMessageWithSuffix).
    void send(const Message &msg, const QByteArray &baSuffix);
    // The same for each message of a batch, baSuffix after every one that is
    // not marked unended; the checks are made once for the batch.
    void sendAll(const MessageBatch &vMessages, const QByteArray &baSuffix);
    // Hands what was kept to the device's send queue now.
    void handOver();

private:
    // Before keeping sends of the current delivery pass: what earlier passes
    // kept goes first, and this pass hands over at its end.
    static void notePass();
    // Before keeping messages that pFeeder's delivery sends (notePass asked
    // before): this batcher hands over at the pass's end, and the source is
    // held with the others of the pass when the queue is full.
    void noteFeeder(const std::shared_ptr<InputGate> &pFeeder);
    // Keeps a message sent during a delivery pass (noteFeeder asked before);
    // joins it to the one before it up to iLimit bytes (ComDevice::joinLimit).
    void keep(const Message &msg, const QByteArray &baSuffix, qsizetype iLimit);
    // Ends the join of m_vSends' last entry, giving back the room it did not fill.
    void endJoin();
    // Hands over what the delivery passes of this thread kept, to every device.
    static void handOverPending();

    const std::atomic<ComDevice *> &m_device;
    // What a delivery pass sends, in order, and the sources whose deliveries sent it.
    std::vector<ComDevice::TxEntry> m_vSends;
    std::vector<std::shared_ptr<InputGate>> m_vFeeders;
    // The last of m_vSends is a join of messages that may take more: its
    // bytes are the first m_iJoined of the room it was given.
    bool m_bJoining = false;
    qsizetype m_iJoined = 0;
};
