#pragma once

#include "core/flowcontrol.h"
#include "core/message.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ReceiveQueue;

// A worker's handle for the sinks it feeds: a device whose send queue is above
// its mark holds the input of the worker whose delivery reached it, and lets
// it go once the queue is low. Shared: it outlives its worker's queue, which
// detaches itself when it goes. Any thread.
class WorkerGate final : public InputGate
{
public:
    explicit WorkerGate(ReceiveQueue *pQueue)
        : m_pQueue(pQueue)
    {
    }
    void hold() override;
    void release() override;
    void detach();

private:
    QMutex m_mutex;
    ReceiveQueue *m_pQueue;
};

// An entry of the receive queue: the messages framed for one user from one
// input, in order (a chunk's lines travel together), or the end of a
// connection.
struct ReceivedEntry
{
    MessageBatch vMessages;
    // The user the messages are framed for; -1 unframed (no user).
    int iUser = -1;
    bool bConnectionEnded = false;
    // Payload of the messages (what the queue counts).
    qsizetype iBytes = 0;
    // Framed messages cross without their source of this thread (a title
    // whose count both threads changed for every message would bounce between
    // them): the GUI thread gives them its own copy of this one as it hands
    // them up, and they keep it when they go back, so a message of a batch
    // the worker writes over again holds it already.
    QString strSource;
    bool bFramed = false;
};
using ReceivedEntries = std::vector<ReceivedEntry>;

// The bounded queue of what a device worker received, from the worker thread
// to the GUI thread, and the hand-up of it to the worker's users.
//
// The bound: once the queue holds its mark of payload (a framed line counts
// its record and its text) or entries, a back-end that can hold its input
// back stops reading (inputHeld) until the queue is down to a quarter of both
// (FlowControl); one that cannot loses what comes meanwhile, counted
// (takesInput, droppedMessages). The sinks the worker feeds hold it the same
// way through its WorkerGate. What is queued is handed up in batches, one
// posted call and one DeliveryPass per batch, so one flood never keeps the
// GUI thread from its other events; what a batch's road has not reached when
// the road is put off stays queued for the delivery after it (at once, while
// the pass's slice lasts, when that road went on and ended there); the batch
// handed up goes back to the worker (fnHandedBack), which uses its messages
// again, or frees them, in its own thread.
//
// Threads: lives in the GUI thread, made by its ComThread; the receivers, the
// hand-up and the hand-back run there. The worker thread fills it through
// takesInput, tellDrops, publish, setPendingChars, takeHandedBack and tellDroppedInAll; the
// counters, the sink holds (WorkerGate) and countSourceDrops are for any
// thread. Each of these takes the queue's lock and takes no other under it
// (the lock order of core/flowcontrol.h).
class ReceiveQueue final : public QObject
{
public:
    // What the queue tells its worker's thread object.
    struct Outlets
    {
        // GUI thread: a message of a worker without users, unframed.
        std::function<void(const Message &)> fnUnframed;
        // GUI thread: the device's connection ended, in order with the messages.
        std::function<void()> fnConnectionEnded;
        // Any thread: the device may read its source again.
        std::function<void()> fnResumeInput;
        // GUI thread: a batch was handed back while none waited for the worker.
        std::function<void()> fnHandedBack;
    };
    // Characters each user's framers keep waiting for their end.
    using PendingChars = std::vector<std::pair<int, qsizetype>>;

    ReceiveQueue(QueueMark mark, Outlets outlets);
    ~ReceiveQueue() override;

    // Entries and payload handed up per pass of the event loop at most.
    static constexpr int kDeliveryBatch = 256;
    static constexpr qsizetype kDeliveryBytes = 256 * 1024;

    // GUI thread: a user's receiver, which takes the messages of one input in
    // one call; returns the user's number.
    int addReceiver(std::function<void(MessageBatch &)> fnDeliver);
    void removeReceiver(int iUser);
    // GUI thread: hands up what is queued (at most iMax entries; all with a
    // negative iMax).
    void deliver(int iMax = -1);

    // Worker thread: for a source that cannot wait, false while the queue is
    // full or a sink holds the source (the input is then counted as dropped).
    // *pbTell: the drop is to be said now (the first of a burst, then at most
    // every kTellDropsMs): tellDrops says it.
    bool takesInput(bool *pbTell = nullptr);
    // Worker thread, outside takesInput: says that the device strName drops
    // what it receives (information lines): when a burst begins, then the
    // count so far; the burst's count when it ends, and all at tellDroppedInAll.
    void tellDrops(const QString &strName);
    void tellDroppedInAll();
    static constexpr qint64 kTellDropsMs = 5000;
    // Worker thread: the entries framed from one input go on the queue
    // (vFramed is left empty), the users' pending characters are noted, the
    // source is held at the mark when bHolds, and the batches handed back
    // since the last call are moved to vHandedBack for the worker to free.
    void publish(ReceivedEntries &vFramed, const PendingChars &vPending, bool bHolds, ReceivedEntries &vHandedBack);
    void setPendingChars(const PendingChars &vPending);
    void takeHandedBack(ReceivedEntries &vHandedBack);

    // The sinks' holds reach the queue no more (its worker goes).
    void detachGate() { m_pGate->detach(); }
    // The source handle of this worker for the sinks it feeds.
    std::shared_ptr<InputGate> gate() const { return m_pGate; }

    // Any thread.
    bool inputHeld() const { return m_bInputHeld; }
    int sinkHolds() const;
    quint64 droppedMessages() const { return m_uDropped; }
    void countSourceDrops(quint64 n, const QString &strKey, const QString &strWho);
    qsizetype queuedBytes() const;
    int queuedEntries() const;
    qsizetype queuedPeakBytes() const;
    int queuedPeakEntries() const;
    qsizetype pendingChars(int iUser) const;

private:
    friend class WorkerGate;
    // A sink holds or lets go this source (any thread).
    void holdForSink();
    void releaseForSink();
    void postDelivery();
    // GUI thread: the entries of vBatch from iFrom on go back to the front
    // of the queue (the road that took them was put off before them).
    void requeue(ReceivedEntries &vBatch, size_t iFrom);
    // One pass of deliver: whether its road was put off before it reached
    // the whole batch (the rest is queued again).
    bool deliverPass(int iMax);
    // Queue locked: traces the end of a burst of drops.
    void traceDropBurst();

    Outlets m_outlets;
    mutable QMutex m_mutex;
    std::deque<ReceivedEntry> m_dqEntries;
    bool m_bDeliveryPosted = false;
    // Holds the device from the queue's bound down to a quarter of it.
    FlowControl m_flow;
    qsizetype m_iQueuedBytes = 0;
    QueuePeak m_peak;
    // Sinks holding this source.
    int m_iSinkHolds = 0;
    std::atomic<bool> m_bInputHeld{false};
    std::shared_ptr<WorkerGate> m_pGate;
    std::atomic<quint64> m_uDropped{0};
    // Drops since the last message the queue took, when they were last said,
    // what they were said for in all, and the device's name in those lines.
    quint64 m_uBurstDropped = 0;
    qint64 m_iDropsToldMs = 0;
    quint64 m_uDroppedToldInAll = 0;
    QString m_strName;
    PendingChars m_vPendingChars;
    // Batches handed up, for the worker to free.
    ReceivedEntries m_vHandedBack;

    // GUI thread: the users' receivers.
    struct Receiver
    {
        int iUser;
        std::function<void(MessageBatch &)> fnDeliver;
        // The GUI thread's copy of the source last handed up for this user.
        QString strWorkerSource;
        QString strSource;
    };
    std::vector<Receiver> m_vReceivers;
    int m_iNextUser = 0;
    // Delivery passes running (a nested event loop may run another).
    int m_iDelivering = 0;
};
