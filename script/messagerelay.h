#pragma once

#include "core/message.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <vector>

// Messages handed from one thread to an object of another, in the order given,
// with one posted call per batch of messages instead of one per message: a message
// joins the batch whose delivery is already on its way, else it starts a new batch
// and posts its delivery. seal() closes the open batch, so that what the producer
// posts to the receiver afterwards (a start or stop, say) runs before the messages
// that follow it, as it would with one posted call per message.
//
// Threads: post and seal from the producing thread (any one thread), delivery runs
// in the receiver's thread. The relay must outlive the receiver's event loop; a
// delivery still queued when the receiver goes is dropped with it.
class MessageRelay
{
public:
    // iKind tells the deliverer which of its inputs the message is for.
    using Deliver = std::function<void(int iKind, const Message &mMsg)>;

    MessageRelay(QObject *pReceiver, Deliver fnDeliver);
    MessageRelay(const MessageRelay &) = delete;
    MessageRelay &operator=(const MessageRelay &) = delete;

    void post(int iKind, const Message &mMsg);
    void seal();

    // The most messages one delivery carries, so that timers and other events of
    // the receiver's thread are not held back long.
    static constexpr qsizetype BatchSize = 256;
    // The most emptied batches kept for reuse.
    static constexpr size_t SpareBatches = 4;

private:
    struct Entry
    {
        int m_iKind;
        Message m_msg;
    };
    void deliverOne();

    QPointer<QObject> m_pReceiver;
    Deliver m_fnDeliver;
    QMutex m_mutex;
    std::deque<QList<Entry>> m_batches;
    // Emptied batches kept with their storage, so that a busy road allocates none.
    std::vector<QList<Entry>> m_spare;
    // Whether the last batch's delivery is still to run and takes more messages.
    bool m_bOpen = false;
};
