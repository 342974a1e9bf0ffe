#pragma once

#include "core/flowcontrol.h"
#include "core/inboxnesting.h"
#include "core/message.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Messages handed from one thread to an object of another, in the order given,
// with one posted call per batch of messages instead of one per message: a message
// joins the batch whose delivery is already on its way, else it starts a new batch
// and posts its delivery. seal() closes the open batch, so that what the producer
// posts to the receiver afterwards (a start or stop, say) runs before the messages
// that follow it, as it would with one posted call per message.
//
// A bounded relay (setMark) holds the feeder a message came from once the messages
// waiting for delivery reach the mark, and lets every feeder held go when the
// receiver has taken them down to a quarter of it; a message without a feeder is
// queued all the same.
//
// A relay made with a batch deliverer hands each delivery's messages on in
// runs: the messages that follow one another with the same kind, in one call.
//
// A relay that is a script's inbox (setInbox) delivers inside the waits on its
// thread too, nested, as DeliveryPass says of inboxes, as deep as InboxNesting
// lets it; each message is handled under the road budget it was posted with
// (RoutingGuard::Carry). Any other relay hands its batches on in runs of one
// kind and one budget (RoutingGuard::handedOnTogether), what the receiver sends for a run drawing on it
// (DeliveryPass::drawOn). One that its
// receiver drops (dropFromNow) hands nothing on any more and counts what it
// drops, and says so once when it goes (or at reportDropped).
//
// Threads: post and seal from the producing thread (any one thread), delivery runs
// in the receiver's thread. The relay must outlive the receiver's event loop; a
// delivery still queued when the receiver goes is dropped with it.
struct RoadBudget;

class MessageRelay
{
public:
    // iKind tells the deliverer which of its inputs the message is for.
    using Deliver = std::function<void(int iKind, const Message &mMsg)>;
    using DeliverBatch = std::function<void(int iKind, const MessageBatch &vMessages)>;

    MessageRelay(QObject *pReceiver, Deliver fnDeliver);
    MessageRelay(QObject *pReceiver, DeliverBatch fnDeliverBatch);
    MessageRelay(const MessageRelay &) = delete;
    MessageRelay &operator=(const MessageRelay &) = delete;

    ~MessageRelay();

    // Bounds the messages waiting for delivery: iBytes of payload or iEntries
    // messages, whichever comes first; 0 for either leaves the relay unbounded.
    // Before the first post.
    void setMark(qsizetype iBytes, int iEntries);

    // What the receiver sends while it is delivered a batch comes from pFeeder
    // (DeliveryPass::feeder). Before the first post.
    void setDeliveryFeeder(std::shared_ptr<InputGate> pFeeder) { m_pDeliveryFeeder = std::move(pFeeder); }

    // The relay is the inbox of the script of its receiver, named so in the
    // traces. Before the first post.
    void setInbox(const QString &strName);
    // Of an inbox: while fnHolds() is true, no delivery nests inside one of
    // its own (InboxNesting::setHold). Receiver's thread.
    void setHold(std::function<bool()> fnHolds) { m_nesting.setHold(std::move(fnHolds)); }
    // Of an inbox: while fnPaused() is true, nothing is delivered; it is
    // asked again every kPauseMs. Receiver's thread.
    void setPause(std::function<bool()> fnPaused) { m_fnPaused = std::move(fnPaused); }
    static constexpr int kPauseMs = 5;

    // Any thread: what is queued now and what comes later is dropped, not
    // delivered; strReason says why ("the project is closing").
    void dropFromNow(const QString &strReason);
    // Receiver's thread: delivers again from now on, after telling what was dropped.
    void keepFromNow();
    // Receiver's thread: what waits is delivered now, in this call, in order
    // (of an inbox, as far as its bounds of nesting let it).
    void deliverPending();
    // Receiver's thread: the messages dropped since dropFromNow, and one trace
    // of them (once; the relay's end says it otherwise).
    qint64 droppedMessages() const;
    void reportDropped();

    // pFeeder: the source the message comes from, held while the relay is
    // above its mark (null: none to hold). pBudget: the budget it carries
    // into an inbox (postCarried takes one a message), or that of the
    // message an answer handed back answers (RoutingGuard::carrying); the
    // relay only holds and hands it over, never reads what it points to.
    void post(int iKind, const Message &mMsg, const std::shared_ptr<InputGate> &pFeeder = nullptr,
              const std::shared_ptr<RoadBudget> &pBudget = nullptr);
    // The batch's messages in order, as many posts of one kind.
    void post(int iKind, const MessageBatch &vMessages, const std::shared_ptr<InputGate> &pFeeder = nullptr,
              const std::shared_ptr<RoadBudget> &pBudget = nullptr);
    // Of an inbox, as the road handing them on posts them: each message
    // carries a budget of its own (RoutingGuard::carried), so that the
    // messages of one batch count their rounds apart.
    void postCarried(int iKind, const MessageBatch &vMessages, const std::shared_ptr<InputGate> &pFeeder);
    void postCarried(int iKind, const Message &mMsg, const std::shared_ptr<InputGate> &pFeeder);
    void seal();
    // Lets every feeder held go and holds none from now on (the receiver's loop
    // has ended). Any thread.
    void stopHolding();

    // Any thread: messages waiting for delivery and their payload now, the
    // most messages waiting so far, feeders held now.
    int queuedEntries() const;
    qsizetype queuedBytes() const;
    int peakEntries() const;
    int heldFeeders() const;
    // Any thread: whether fnWaits holds of a feeder held now (one that waits
    // for this relay's receiver in turn: a cycle).
    bool holdsFeeder(const std::function<bool(const InputGate &)> &fnWaits) const;

    // The most messages one delivery carries, so that timers and other events of
    // the receiver's thread are not held back long.
    static constexpr qsizetype BatchSize = 256;
    // The most emptied batches kept for reuse.
    static constexpr size_t SpareBatches = 4;

private:
    struct Entry
    {
        Entry() = default;
        Entry(int iKind, const Message &msg, const std::shared_ptr<RoadBudget> &pBudget)
            : m_iKind(iKind)
            , m_msg(msg)
            , m_pBudget(pBudget)
        {
        }
        int m_iKind = 0;
        Message m_msg;
        std::shared_ptr<RoadBudget> m_pBudget;
    };
    // In the receiver's thread; a batch that finds a road of this relay not
    // ended (its receiver waits, or it is put off: DeliveryPass::putOff) is
    // posted again once that has ended.
    void deliverOne();
    // deliverOne of an inbox: its messages one by one, as DeliveryPass lets them.
    void deliverInbox();
    // With the lock held: the first batch, emptied, goes (its room kept).
    void retireFront();
    // An inbox's script begins a wait inside a delivery: what is queued gets
    // a delivery that can run inside it, and later messages one of their own.
    static void inboxWaits(void *pRelay);
    // Of an inbox: posts deliveries until every batch queued has one on its way.
    void topUp();
    // Of an inbox, in a wait of its thread: whether the thread's other events
    // (timers, sockets) go first, this delivery after the wait's next round.
    bool othersGoFirst();
    void postDelivery();
    // Of an inbox: a delivery counted in flight begins.
    void deliverInFlight();
    // With the lock held: room for one more message in the open batch; true
    // when a new batch was opened, whose delivery is to be posted.
    bool openBatch();
    // Queues [pFirst, pLast) behind what was posted before, with the budget
    // at pBudget (and, if bEach, a budget each from there on).
    void postRange(int iKind, const Message *pFirst, const Message *pLast, const std::shared_ptr<InputGate> &pFeeder,
                   const std::shared_ptr<RoadBudget> *pBudget, bool bEach);
    // With the lock held: a message was queued.
    void counted(const Message &mMsg, const std::shared_ptr<InputGate> &pFeeder);
    // Whether the calling road's send may hand this inbox more (a loop
    // through it holds at most its bound there: RoutingGuard::admitsInto).
    bool admitsCarried() const;

    QPointer<QObject> m_pReceiver;
    Deliver m_fnDeliver;
    DeliverBatch m_fnDeliverBatch;
    // The room of the runs handed to the batch deliverer (receiver's thread).
    BatchRoom m_run;
    mutable QMutex m_mutex;
    std::deque<QList<Entry>> m_batches;
    // Emptied batches kept with their storage, so that a busy road allocates none.
    std::vector<QList<Entry>> m_spare;
    // Whether the last batch's delivery is still to run and takes more messages.
    bool m_bOpen = false;
    // Holds the feeders from the mark down to a quarter of it; unbounded
    // until setMark.
    FlowControl m_flow;
    qsizetype m_iQueuedBytes = 0;
    int m_iQueuedEntries = 0;
    QueuePeak m_peak;
    std::shared_ptr<InputGate> m_pDeliveryFeeder;
    std::function<bool()> m_fnPaused;
    // Inbox of a script (receiver's thread from the first post on).
    bool m_bInbox = false;
    QString m_strName;
    // Of an inbox: how deep its deliveries nest (receiver's thread).
    InboxNesting m_nesting;
    // Of an inbox: deliveries posted and not yet begun (put off ones
    // included), and the batches retired so far.
    int m_iInFlight = 0;
    quint64 m_uRetired = 0;
    // Of an inbox: a delivery let the thread's other events go first, in the
    // round of the waits counted here (receiver's thread).
    bool m_bLetOthersFirst = false;
    quint64 m_uLetInRound = 0;
    // Dropping: the reason under the lock, the flag for a look without it; the
    // count in the receiver's thread.
    QString m_strDropReason;
    std::atomic<bool> m_bDropping{false};
    qint64 m_iDropped = 0;
    bool m_bDropReported = false;
};
