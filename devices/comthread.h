#pragma once

#include "core/flowcontrol.h"
#include "core/message.h"
#include "core/messagecollector.h"
#include "core/thread.h"
#include "devices/comdevice.h"

#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class ComDevice;
class ComThread;

// A worker's handle for the sinks it feeds: a device whose send queue is above
// its mark holds the input of the worker whose delivery reached it, and lets
// it go once the queue is low. Shared: it outlives its worker, which detaches
// itself when it goes. Any thread.
class WorkerGate final : public InputGate
{
public:
    explicit WorkerGate(ComThread *pThread)
        : m_pThread(pThread)
    {
    }
    void hold() override;
    void release() override;
    void detach();

private:
    QMutex m_mutex;
    ComThread *m_pThread;
};

// The worker thread of a communication object: makes the back-end of its device kind
// inside itself, runs an event loop for it and relays between the back-end and the
// communication objects using it.
//
// Threads: the ComThread object belongs to the thread that made it (the GUI thread);
// its methods and slots run there. run(), the back-end and the framers of the
// worker's users run in the worker thread. Requests reach the back-end through
// queued signals; what it receives is framed there (one framer per stream and
// user) and the messages come back through the bounded queue that deliverReceived
// empties. open() and close() are hand-shakes that block the caller until the
// back-end answered or the hand-shake time-out passed.
//
// One ComThread may serve several communication objects (a shared device); it is
// deleted by its last user (addUser/releaseUser).
class ComThread : public Thread
{
    Q_OBJECT
public:
    ComThread(const QString &strSettingsFile, const QString &strKey, int eDeviceType, const QString &strDevice);
    // Quits the event loop and waits for the thread; the worker deletes its back-end.
    ~ComThread() override;

    bool open(QString strKey);
    void close();
    QString errorString() const;

    bool isRunning() const { return m_bIsRunning; }
    int deviceType() const { return m_eDeviceType; }
    QString settingsKey() const { return m_strKey; }
    // The back-end, null when there is none. Lives in the worker thread: call only
    // its thread-safe methods (slotSendMessage, enqueueBatch, slotHandleCommand, cancelRead,
    // errorString, pendingMessages, pendingBytes) from elsewhere.
    ComDevice *comDevice() const { return m_pComDevice; }

    // Users of a shared worker (GUI thread). releaseUser() is true for the last user,
    // who then deletes the thread.
    void addUser() { ++m_nUsers; }
    bool releaseUser() { return --m_nUsers <= 0; }
    int users() const { return m_nUsers; }

    // Worker thread: the back-end finished the open or close it was asked for.
    void answerHandshake();

    // Waits at most iTimeoutMs for the thread to end (less once the program is
    // asked to end); true when it has.
    bool waitForEnd(int iTimeoutMs);

    // How long open() and close() wait for the back-end (ms); tests shorten it.
    static void setHandshakeTimeout(int iMs);
    static int handshakeTimeout();

    // How a user of this worker frames what the back-end receives.
    struct Framing
    {
        MessageCollector::Modes modes;
        // Source of the framed messages (the user's title).
        QString strSource;
        // Put before the metadata of every framed message.
        QString strMetadataPrefix;
    };
    // GUI thread: a user that takes what the back-end receives, framed by
    // framing in the worker thread; fnDeliver is called in the GUI thread per
    // message, in order. With fnDeliverBatch, the framed messages of one input
    // go to it in one call instead (in order, each with its source). Returns
    // the user's number. While a worker has no user its received messages go
    // up unframed on signalMessageReceived.
    int addReceiver(std::function<void(const Message &)> fnDeliver, const Framing &framing,
                    std::function<void(MessageBatch &)> fnDeliverBatch = {});
    void removeReceiver(int iUser);
    // GUI thread: the user's framing changes for the bytes read after it; posted
    // in order with start, stop and commands.
    void setFraming(int iUser, const Framing &framing);
    void setBinaryMode(int iUser, bool bBinary);
    // GUI thread: the user's framers drop what waits for its end from before
    // the device's last open, stop or close (posted; what came since stays).
    void clearFraming(int iUser);
    // GUI thread: the message goes the way of what the back-end receives
    // (framed in the worker thread).
    void feedReceived(const Message &msg);
    // Any thread: characters the user's framers keep waiting for their end.
    qsizetype pendingChars(int iUser) const;

    // GUI thread: hands up what the back-end received and is still queued
    // (at most iMax entries; all with a negative iMax).
    void deliverReceived(int iMax = -1);
    // Received entries (the messages of one input each), and bytes they
    // hold (a framed line: its record and its text), handed up per pass of
    // the event loop at most.
    static constexpr int kDeliveryBatch = 256;
    static constexpr qsizetype kDeliveryBytes = 256 * 1024;

    // Flow control of the queue to the GUI thread. Once it holds iHighBytes
    // (payload; a framed line counts its record and text) or iHighEntries entries, a back-end that can hold its input back
    // stops reading its source until the queue is down to a quarter of both;
    // a back-end that cannot drops what it receives meanwhile, with a count.
    // Tests lower the bounds; they apply to workers made afterwards.
    static void setQueueBounds(qsizetype iHighBytes, int iHighEntries);
    static constexpr qsizetype kQueueHighBytes = 4 * 1024 * 1024;
    static constexpr int kQueueHighEntries = 16 * 1024;
    // Any thread: the back-end is to leave its source unread for now (the
    // queue to the GUI thread is full, or a device it feeds holds it).
    bool inputHeld() const { return m_bInputHeld; }
    // Sinks holding this source now (any thread).
    int sinkHolds() const;
    // The source handle of this worker for the sinks it feeds.
    std::shared_ptr<InputGate> inputGate() const { return m_pGate; }
    // GUI thread: the handle of the source whose received messages are handed
    // up right now (what a sink is sent meanwhile comes from it); null outside
    // such a pass (DeliveryPass::feeder).
    static std::shared_ptr<InputGate> deliveringGate();
    // Any thread: messages dropped because the queue was full, over the worker's life.
    quint64 droppedMessages() const { return m_uDropped; }
    // Any thread: messages the device's source lost before they were read
    // (dropped by the kernel or a capture library), counted with the others
    // and traced with who lost them.
    void countSourceDrops(quint64 n, const QString &strWho);
    // Any thread: what the queue holds now, and the most payload it ever held.
    qsizetype queuedBytes() const;
    int queuedEntries() const;
    qsizetype queuedPeakBytes() const;
    int queuedPeakEntries() const;

public Q_SLOTS:
    void startDevice();
    void stopDevice();
    void startSimulation();
    void stopSimulation();
    void startRead();
    void stopRead();
    void pause();
    void slotSendCommand(Message msg);
    void slotSendMessage(Message msg);
    // The message followed on the wire by baSuffix (ComDevice::sendMessageWithSuffix).
    void sendMessageWithSuffix(const Message &msg, const QByteArray &baSuffix);
    // The same for each message of a batch, baSuffix after every one that is
    // not marked unended.
    void sendMessagesWithSuffix(const MessageBatch &vMessages, const QByteArray &baSuffix);

Q_SIGNALS:
    void signalOpen(QString strKey);
    void signalClose();
    void signalStartDevice();
    void signalStopDevice();
    void signalStartSimulation();
    void signalStopSimulation();
    void signalStartRead();
    void signalStopRead();
    void signalPause();
    void signalMessageReceived(Message msg);
    // The back-end's connection ended; comes in order with the messages.
    void signalConnectionEnded();
    // Worker side: the queue to the GUI thread has room again.
    void signalResumeInput();

protected:
    void run() override;

private:
    friend class WorkerGate;
    // A sink holds or lets go this source (any thread).
    void holdForSink();
    void releaseForSink();
    // Emits the request and waits for its answer; false after the time-out.
    template<typename Request>
    bool handshake(Request request);
    // Worker thread: frames a received message for every user and queues the
    // messages (or the end of a connection, after what its framers still held)
    // for the GUI thread.
    void queueReceived(const Message &msg, bool bConnectionEnded);
    // Worker thread: the framers of one user.
    struct WorkerUser;
    WorkerUser *workerUser(int iUser);
    void addWorkerUser(int iUser, const Framing &framing);
    // Worker thread: takes a message for the queue; pstrSource is the user's
    // source when a framer of the user made it (it crosses without it).
    void takeFramed(int iUser, Message &&msg, const QString *pstrSource = nullptr);
    // Worker thread: the same in two steps, for a message made in place: a
    // new message at the queue's end, then its count once it is filled.
    Message &placeFramed(int iUser, const QString *pstrSource);
    void placedFramed(const Message &msg);
    // Worker thread: moves the framed messages to the queue; false when they
    // were dropped.
    void publishFramed();
    // Worker thread: an unended line is not flushed while its rest may wait
    // unread at the source.
    bool flushDeferred() const;
    // Runs fn in the worker thread, after what was posted there before.
    void postToWorker(std::function<void()> fn);
    void postDelivery();
    // Worker thread, queue locked: traces the end of a burst of drops.
    void traceDropBurst();
    // GUI thread: hands what a delivery pass sent to this device over to its
    // back-end in one go, and holds the sources of that pass when the send
    // queue is above its mark.
    void handOverSends();
    // GUI thread: keeps a message sent during a delivery pass for handOverSends;
    // joins it to the message before it where the device allows.
    void keepSend(const ComDevice *pDevice, const Message &msg, const QByteArray &baSuffix);
    // Ends the join of m_vSends' last entry, giving back the room it did not fill.
    void endJoin();
    // GUI thread: hands over the sends of the delivery passes of this thread
    // to every device they went to.
    static void handOverPendingSends();

    QString m_strSettingsFile;
    QString m_strKey;
    int m_eDeviceType = 0;
    QString m_strDevice;
    std::atomic<ComDevice *> m_pComDevice{nullptr};
    std::atomic<bool> m_bIsRunning{false};
    // Released by run() once the back-end exists (or creation was given up).
    QSemaphore m_semStarted;
    // Hand-shakes are numbered: a late answer to a request that timed out is not
    // taken for the answer to the next one.
    QMutex m_mutexHandshake;
    QWaitCondition m_condHandshake;
    quint64 m_uRequested = 0;
    quint64 m_uAnswered = 0;
    int m_nUsers = 1;
    // What the back-end received, handed up in batches so one flood never keeps
    // the GUI thread from its other events (a signal, a timer, a window).
    // An entry: the messages framed for one user from one input, in order
    // (a chunk's lines travel together), or the end of a connection.
    struct Received
    {
        std::vector<Message> vMessages;
        // The user the messages are framed for; -1 unframed (no user).
        int iUser = -1;
        bool bConnectionEnded = false;
        // Payload of the messages (what the queue counts).
        qsizetype iBytes = 0;
        // Framed messages cross without their source (a title shared by every
        // message would bounce its count between the threads); the GUI thread
        // gives them its own copy of this one as it hands them up.
        QString strSource;
        bool bFramed = false;
    };
    mutable QMutex m_mutexReceived;
    std::deque<Received> m_dqReceived;
    bool m_bDeliveryPosted = false;
    // Holds the device from the queue's bound down to a quarter of it.
    FlowControl m_flow;
    qsizetype m_iQueuedBytes = 0;
    qsizetype m_iPeakBytes = 0;
    int m_iPeakEntries = 0;
    // Sinks holding this source.
    int m_iSinkHolds = 0;
    std::atomic<bool> m_bInputHeld{false};
    std::shared_ptr<WorkerGate> m_pGate;
    std::atomic<quint64> m_uDropped{0};
    // Drops since the last message the queue took.
    quint64 m_uBurstDropped = 0;
    // GUI thread: what a delivery pass sends to this device, in order, and the
    // sources whose deliveries sent it.
    std::vector<ComDevice::TxEntry> m_vSends;
    std::vector<std::shared_ptr<InputGate>> m_vSendFeeders;
    // The last of m_vSends is a join of messages that may take more.
    bool m_bJoining = false;
    // GUI thread: the users' receivers.
    struct Receiver
    {
        int iUser;
        std::function<void(const Message &)> fnDeliver;
        std::function<void(MessageBatch &)> fnDeliverBatch;
        // The GUI thread's copy of the source last handed up for this user.
        QString strWorkerSource;
        QString strSource;
    };
    std::vector<Receiver> m_vReceivers;
    int m_iNextUser = 0;
    // Delivery passes running (a nested event loop may run another).
    int m_iDelivering = 0;
    // A batch handed up, for the worker to free (m_mutexReceived).
    std::vector<Received> m_vSpent;
    // Worker thread: the users' framers, and what they framed from the input
    // at hand.
    std::vector<std::unique_ptr<WorkerUser>> m_vWorkerUsers;
    std::vector<Received> m_vFramed;
    // Worker thread: the batches handed back, freed a message at a time as
    // new ones are framed (the allocator's thread cache then serves each new
    // line with the memory of an old one).
    std::vector<Received> m_vRecycling;
    size_t m_iRecycleEntry = 0;
    size_t m_iRecycleMessage = 0;
    // Worker thread: the room of emptied batches, kept for new ones up to
    // these bounds (freed with what was handed back once input stops).
    std::vector<MessageBatch> m_vSpareBatches;
    size_t m_iSpareBytes = 0;
    static constexpr size_t kSpareBatches = 64;
    static constexpr size_t kSpareBytes = 2 * 1024 * 1024;
    // Worker thread: room for a new batch, a spare one's where there is one.
    void makeRoom(MessageBatch &vMessages);
    // Worker thread: the text of the last message freed, when no one else
    // held it, for the framers' next line.
    QString m_strSpareText;
    static constexpr qsizetype kSpareTextChars = 4096;
    void freeOneDelivered();
    // Worker thread, m_mutexReceived held: the batches handed back join the
    // ones freed along the input; entries already emptied go to vFree.
    void adoptDelivered(std::vector<Received> &vFree);
    // Worker thread: frees what was handed back once kTrimMs pass without input.
    void armTrim();
    // Worker thread: everything handed back, freed now.
    void freeAllDelivered();
    static constexpr int kTrimMs = 100;
    // Set while the trim timer runs or is posted (any thread).
    std::atomic<bool> m_bTrimArmed{false};
    quint64 m_uInputs = 0;
    quint64 m_uTrimInputs = 0;
    // Messages an entry of m_vFramed makes room for: a guess from the input's size.
    size_t m_iFramedHint = 1;
    bool m_bFraming = false;
    // Counts the opens, stops and closes the worker went through, in its order.
    quint64 m_uRunEpoch = 0;
    // Worker thread: a new run begins (after an open, stop or close).
    void nextRun();
    // Characters waiting in each user's framers (m_mutexReceived).
    std::vector<std::pair<int, qsizetype>> m_vPendingChars;
};
