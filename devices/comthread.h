#pragma once

#include "core/flowcontrol.h"
#include "core/message.h"
#include "devices/comworker.h"
#include "devices/receivequeue.h"
#include "devices/sendbatcher.h"
#include "devices/workerthread.h"

#include <QSemaphore>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class ComDevice;

// The worker thread of a communication object: makes the back-end of its device kind
// inside itself, runs an event loop for it and relays between the back-end and the
// communication objects using it. A facade: the work is done by its parts, one owner
// thread each.
//
// Threads: the ComThread object belongs to the thread that made it (the GUI thread);
// its methods and slots run there. run(), the back-end and the ComWorker (the framers
// of the worker's users, one per stream and user, and the reuse of freed messages)
// run in the worker thread. Requests reach the back-end through queued signals, and
// the ComWorker through calls posted in order with them; the framed messages come
// back through the ReceiveQueue (the bound, the hand-up to the users' receivers),
// which lives in the GUI thread. What the GUI thread sends goes through the
// SendBatcher. The run control is a WorkerThread's: open() and close() are
// hand-shakes that block the caller until the back-end answered or the hand-shake
// time-out passed.
//
// One ComThread may serve several communication objects (a shared device); it is
// deleted by its last user (addUser/releaseUser).
class ComThread : public WorkerThread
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
    void answerHandshake() { answer(); }

    // How a user of this worker frames what the back-end receives.
    using Framing = ComWorker::Framing;
    // GUI thread: a user that takes what the back-end receives, framed by
    // framing in the worker thread; fnDeliver is called in the GUI thread with
    // the messages of one input, in order, each framed one with its source (a
    // message the device marked complete comes as it is, in a batch of its
    // own). Returns the user's number. While a worker has no user its received
    // messages go up unframed on signalMessageReceived.
    int addReceiver(std::function<void(MessageBatch &)> fnDeliver, const Framing &framing);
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
    qsizetype pendingChars(int iUser) const { return m_queue.pendingChars(iUser); }

    // GUI thread: hands up what the back-end received and is still queued
    // (at most iMax entries; all with a negative iMax).
    void deliverReceived(int iMax = -1) { m_queue.deliver(iMax); }
    // Received entries (the messages of one input each), and bytes they
    // hold (a framed line: its record and its text), handed up per pass of
    // the event loop at most.
    static constexpr int kDeliveryBatch = ReceiveQueue::kDeliveryBatch;
    static constexpr qsizetype kDeliveryBytes = ReceiveQueue::kDeliveryBytes;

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
    bool inputHeld() const { return m_queue.inputHeld(); }
    // Sinks holding this source now (any thread).
    int sinkHolds() const { return m_queue.sinkHolds(); }
    // The source handle of this worker for the sinks it feeds.
    std::shared_ptr<InputGate> inputGate() const { return m_queue.gate(); }
    // GUI thread: the handle of the source whose received messages are handed
    // up right now (what a sink is sent meanwhile comes from it); null outside
    // such a pass (DeliveryPass::feeder).
    static std::shared_ptr<InputGate> deliveringGate();
    // Any thread: messages dropped because the queue was full, over the worker's life.
    quint64 droppedMessages() const { return m_queue.droppedMessages(); }
    // Any thread: messages the device's source lost before they were read
    // (dropped by the kernel or a capture library), counted with the others
    // and traced with who lost them.
    void countSourceDrops(quint64 n, const QString &strWho);
    // Any thread: what the queue holds now, and the most payload it ever held.
    qsizetype queuedBytes() const { return m_queue.queuedBytes(); }
    int queuedEntries() const { return m_queue.queuedEntries(); }
    qsizetype queuedPeakBytes() const { return m_queue.queuedPeakBytes(); }
    int queuedPeakEntries() const { return m_queue.queuedPeakEntries(); }

    // What was received so far is handed up before it returns.
    void stopDevice() override;

public Q_SLOTS:
    void slotSendCommand(Message msg);
    void slotSendMessage(Message msg);
    // The message followed on the wire by baSuffix (ComDevice::sendMessageWithSuffix).
    void sendMessageWithSuffix(const Message &msg, const QByteArray &baSuffix);
    // The same for each message of a batch, baSuffix after every one that is
    // not marked unended.
    void sendMessagesWithSuffix(const MessageBatch &vMessages, const QByteArray &baSuffix);

Q_SIGNALS:
    void signalMessageReceived(Message msg);
    // The back-end's connection ended; comes in order with the messages.
    void signalConnectionEnded();
    // Any thread, for the back-end: it may read again (the queue to the GUI
    // thread has room, and no sink holds it).
    void signalResumeInput();

protected:
    void run() override;
    // What a delivery pass sent goes first; an open, stop or close begins a
    // new run, and a stop makes a blocking read return.
    void beforeRequest(Request eRequest) override;

private:
    // Runs fn on the worker in its thread, after what was posted there before.
    void postToWorker(std::function<void(ComWorker &)> fn);
    // A new run begins (after an open, stop or close).
    void nextRun();
    // GUI thread: hands what a delivery pass sent to this device over to its back-end.
    void handOverSends() { m_sends.handOver(); }

    QString m_strSettingsFile;
    QString m_strKey;
    int m_eDeviceType = 0;
    QString m_strDevice;
    std::atomic<ComDevice *> m_pComDevice{nullptr};
    std::atomic<bool> m_bIsRunning{false};
    // Released by run() once the back-end exists (or creation was given up).
    QSemaphore m_semStarted;
    int m_nUsers = 1;
    // What the back-end received, on its way to the users' receivers.
    ReceiveQueue m_queue;
    // The worker side, while the worker thread runs it.
    std::atomic<ComWorker *> m_pWorker{nullptr};
    // What the GUI thread sends to the back-end.
    SendBatcher m_sends{m_pComDevice};
};
