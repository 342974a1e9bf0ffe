#pragma once

#include "core/flowcontrol.h"
#include "core/message.h"

#include <QByteArray>
#include <QDir>
#include <QIODevice>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class ComThread;
class QSocketNotifier;

// Base of the device back-ends (serial, socket, pipe, child process, recorded file,
// CAN, audio, raw socket, USB).
//
// Threads: a back-end is made by its ComThread inside the worker thread and lives
// there; everything that touches the device runs in that thread. These entry
// points are called directly from other threads (the GUI thread: ComThread,
// SendBatcher, ComObject) while the worker runs, each safe by what it says:
//   - the send queue and its flow control: slotSendMessage, sendMessageWithSuffix,
//     enqueueBatch, holdFeeder, releaseFeeders and discardSends (these two at
//     the close, ComThread::close), and the queue's figures (pendingMessages,
//     pendingBytes, queuedSendBytes, queuedSendMessages, queuedSendPeakBytes,
//     deviceName): under m_mutexTxQueue;
//   - errorString: under m_mutexError;
//   - slotHandleCommand: emits signalCommand, which runs the command in the
//     worker thread (a queued connection);
//   - cancelRead: writes to the descriptor a blocking read waits on;
//   - isOpened, sendQueueFull, joinLimit, waitsForPeer, droppedSends: atomics,
//     no lock;
//   - writesFromQueue, isStream, gathersWrites: fixed for the back-end's kind.
// Nothing else is called from another thread; the thread of each other
// public call is said where it is declared.
//
// A back-end implements (all called in the worker thread):
//   readSettings()            its own keys of the device group (the common keys are
//                             read by the base before, in slotReadSettings)
//   open(mode) -> bool        open the device; on failure call setErrorString(text)
//                             if there is something to tell the user
//   close()                   close the device (also called from "close"/"reopen")
//   read()                    one poll: emit signalMessageReceived for data received
//                             (byte payload, empty source; metadata as the back-end
//                             defines); a back-end driven by notifiers may do nothing
//   write(bytes, metadata)    write bytes; return the count written, <= 0 for none;
//                             the base keeps what was not written for the next pass
// and may override (defaults in parentheses):
//   slotStartDevice()         (start polling after 1 ms)
//   slotStopDevice()          (requestStop)
//   slotStartSimulation(), slotStopSimulation()   (nothing)
//   slotStartRead(int), slotStartRead()           (start polling)
//   slotOpen(key), slotClose()                    (hand-shake; an override must call
//                             answerHandshake() exactly once per call)
//   slotCommand(msg)          ("close", "open", "reopen")
//   slotSendMessages()        (drain the queue into writes; an own drain calls
//                             beginDrain() first)
//   isStream()                (true: an oversized message may be split across writes)
//   holdsInput()              (true: the source waits while the queue to the GUI
//                             thread is full; false: what comes then is dropped)
//   slotResumeInput()         (the queue has room again: poll again, or read at
//                             once when input is announced)
//   hasPeer()                 (true: something takes what is written now; a
//                             back-end that can be without one says so, and
//                             calls setNoPeer(false) when one comes)
//   refusesSends()            (false: open for reading only, it writes nothing)
//   unsentInKernel()          (-1: bytes the kernel holds for the peer, which
//                             tells the watch of a hold that the peer reads)
// A back-end that holds its input reads no more while inputHeld() is true; a
// stream read goes in chunks of at most kReadChunk (readChunks).
// The read and write paths never show a message box; errors are returned.
class ComDevice : public QObject
{
    Q_OBJECT
public:
    enum RunState { StateNone = 0, StateStopped = 1, StateRunning = 2, StatePaused = 3 };
    // An entry of the send queue: a message and the bytes that follow it on
    // the wire; a join of several messages counts them.
    struct TxEntry
    {
        Message msg;
        QByteArray baSuffix;
        quint32 nMessages = 1;
    };

    ComDevice(ComThread *pThread, const QString &strSettingsFile, const QString &strKey);
    ~ComDevice() override;

    virtual void readSettings() = 0;
    virtual bool open(QIODevice::OpenMode eOpenMode) = 0;
    virtual void close() = 0;
    virtual void read() = 0;
    virtual qint64 write(QByteArray baData, QString strMetadata) = 0;

    // A stream back-end (byte pipe, TCP, serial line) may cut a message longer than
    // "MaxMessagesSizeTx" into several writes; a datagram back-end writes it whole.
    virtual bool isStream() const { return true; }
    // The messages of one drain go out in one write (up to "MaxMessagesSizeTx"):
    // true for streams, whose peer sees the same bytes either way.
    virtual bool gathersWrites() const { return isStream(); }
    // Worker thread: bytes the device took and has not written yet (a
    // socket's or a pipe's own buffer); 0 for a device that writes at once.
    virtual qint64 writeBacklog() const { return 0; }
    // Worker thread: bytes written that the kernel still holds for the peer
    // (a line's output queue, a socket's send queue); -1 when unknown. While
    // the device holds a source, fewer than at the last look count as taken:
    // a slow line wakes its writer only once most of its buffer is sent, but
    // its queue shrinks at every character.
    virtual qint64 unsentInKernel() const { return -1; }
    // True when every source of input announces new data by a signal that
    // reads it at once: after the first poll reading follows those notices
    // alone (and slotResumeInput), so an idle device costs no wake-ups
    // (bench_idledevices measures each kind idle, and a stalled serial line).
    // The default: a device whose descriptor is watched (watchReadable).
    virtual bool announcesInput() const { return m_pReadNotifier != nullptr; }
    // True when a flood of input can wait at its source (a stream, a pipe, a
    // file) while the queue to the GUI thread is full; false for a source that
    // cannot be slowed (datagrams, capture, a bus), whose surplus is dropped.
    virtual bool holdsInput() const { return true; }
    // Worker thread: input waits unread (bytes the device buffered, or the
    // kernel holds for its descriptor). The default: the watched descriptor.
    virtual bool hasUnreadInput() const;
    // Worker thread: the device has a peer that takes what it writes now (a
    // server's client, an open connection, a running program). Without one,
    // what is sent waits in the send queue for a later peer and holds no
    // source (setNoPeer).
    virtual bool hasPeer() const { return true; }
    // Worker thread, after an open: the device is open for reading only and
    // never writes; what it is sent is refused with a count and one trace.
    virtual bool refusesSends() const { return false; }

    // GUI thread: makes a blocking read of m_hReadHandle return.
    void cancelRead();
    // GUI thread: hands a command over to slotCommand in the worker thread.
    // What is sent meanwhile waits in the queue like anything sent without a
    // peer, and goes to the connection the command makes.
    void slotHandleCommand(Message mMsg);
    QDir getProjectPath() const { return m_dirProjectPath; }
    // Any thread.
    QString errorString() const;
    bool isOpened() const { return m_bOpened; }
    int openMode() const { return m_eOpenMode; }
    // No poll is scheduled (worker thread, or after syncing with it).
    bool readIdle() const { return m_bReadIdle; }
    QString settingsKey() const { return m_strKey; }
    // Messages waiting in the send queue, bytes taken but not yet written (any thread).
    int pendingMessages() const;
    qsizetype pendingBytes() const;

    // Flow control of the send queue (any thread). Above its mark (payload
    // bytes with their delimiters, or messages: an entry joined of several
    // counts each) the sources feeding the device are held: the one whose
    // delivery reached a full queue is handed to holdFeeder, and every source
    // held is let go once the queue is down to a quarter of its mark. A device
    // without a peer keeps its queue up to the same mark for the next one.
    // The two marks bound the memory alike: a message queued on its own costs
    // about 250 bytes besides its payload, so 16,384 of them cost about what
    // 4 MiB of payload does.
    // Tests lower the mark; it applies to back-ends made afterwards.
    static void setSendQueueMark(qsizetype iBytes, int iMessages);
    static constexpr qsizetype kSendQueueMarkBytes = 4 * 1024 * 1024;
    static constexpr int kSendQueueMarkEntries = 16 * 1024;
    // A device that holds a source while its peer has taken nothing for this
    // long says so, once, naming itself and the sources it holds, and again
    // when it goes on; its watch looks once a second (a tenth of it, when
    // shorter). 10 s is far longer than a peer that reads leaves everything
    // untaken (a loaded machine's scheduling, a program's pause between reads)
    // and short enough that the user learns why a sibling's log stopped while
    // looking at it; a slow peer that reads is never reported: holding is how
    // it is served. Tests shorten it; it applies to back-ends made afterwards.
    static void setHoldNoticeMs(int iMs);
    static constexpr int kHoldNoticeMs = 10 * 1000;
    // The queue is above its mark now (a glance, without the lock).
    bool sendQueueFull() const;
    // Holds the feeder (once) when the queue is above its mark; false when
    // it is not.
    bool holdFeeder(const std::shared_ptr<InputGate> &pFeeder);
    // Lets every feeder held go (the device goes, or its queue was emptied).
    void releaseFeeders();
    // Any thread, once the device closed: what its queue holds is discarded,
    // and the counts of what it dropped or refused are traced.
    void discardSends();
    // Messages to send dropped because the device had no peer and its queue
    // was full, refused because it is open for reading only, or discarded at
    // its close (any thread).
    quint64 droppedSends() const { return m_uDroppedSends; }
    // The device waits for a peer: it holds no source meanwhile (any thread).
    bool waitsForPeer() const { return m_bNoPeer; }
    // Payload bytes (with delimiters) and messages queued now, and the most bytes so far.
    qsizetype queuedSendBytes() const;
    qsizetype queuedSendMessages() const;
    qsizetype queuedSendPeakBytes() const;
    // traceName() as of the last open (any thread).
    QString deviceName() const;
    // Bytes handed to a stream beyond which the queue waits until the stream
    // has written some: a slow peer keeps the rest in the queue, where it
    // is counted, instead of the stream's own buffer.
    static constexpr qint64 kWriteAhead = 256 * 1024;
    // Most bytes one read takes from a stream; a socket buffers no more than this.
    static constexpr qint64 kReadChunk = 64 * 1024;

Q_SIGNALS:
    void signalCommand(Message msg);
    void signalMessageReceived(Message msg);
    // A connection ended (its peer left, its program ended): the data it left
    // unframed is not to be joined with the next connection's.
    void signalConnectionEnded();
    void signalSendMessages();

public Q_SLOTS:
    virtual void slotOpen(QString strKey);
    virtual void slotClose();
    virtual void slotReadSettings(QString strKey);
    virtual void slotStartDevice();
    virtual void slotStopDevice();
    virtual void slotStartSimulation();
    virtual void slotStopSimulation();
    virtual void slotStartRead(int iReadTimer);
    virtual void slotStartRead();
    virtual void slotStopRead();
    virtual void slotPause();
    virtual void slotTimerRead();
    virtual void slotCommand(Message mMsg);
    // Any thread (the GUI thread calls it directly): enqueue for sending.
    virtual void slotSendMessage(Message mMsg);

public:
    // Any thread: enqueues a message whose wire bytes are followed by
    // baSuffix (a line delimiter of the send framing). A back-end that
    // writes from the base's queue appends it when it writes, so the sending
    // thread copies nothing; any other gets the message with the suffix in it.
    void sendMessageWithSuffix(Message mMsg, const QByteArray &baSuffix);
    // The message with the suffix appended to its payload (text or bytes).
    static void appendSuffix(Message &mMsg, const QByteArray &baSuffix);
    // Appends the message's wire bytes (Message::wireBytes), then the suffix, to
    // the buffer; text that is all ASCII is narrowed in place, without a buffer
    // of its own.
    static void appendWireBytes(QByteArray *pBuffer, const Message &msg, const QByteArray &baSuffix);
    // The most bytes appendWireBytes may need for the message and the suffix
    // (a UTF-16 code unit gives at most three in UTF-8).
    static qsizetype wireBytesMost(const Message &msg, const QByteArray &baSuffix)
    {
        const qsizetype iText = msg.m_strPayload.size();
        return (iText > 0 ? 3 * iText : msg.m_baPayload.size()) + baSuffix.size();
    }
    // The same bytes written at pOut, which has room for wireBytesMost;
    // returns their end.
    static char *putWireBytes(char *pOut, const Message &msg, const QByteArray &baSuffix);
    // Any thread, once the device was opened: messages with the same metadata
    // that follow each other may go into the queue joined, as their wire bytes
    // with their suffixes, up to this many bytes per entry (0: never). A
    // stream that gathers its writes sends the same bytes either way. A
    // device that waits for a peer joins nothing: its queue's mark, and what
    // passes it, are counted message by message.
    qsizetype joinLimit() const { return m_bNoPeer ? 0 : m_iJoinLimit.load(); }
    static constexpr qsizetype kJoinBytes = 16 * 1024;
    // Any thread, for a back-end that writes from the queue: enqueues the
    // entries in their order under one lock, as sendMessageWithSuffix would
    // one by one, and asks for one drain. Empties the vector, which keeps
    // its capacity.
    void enqueueBatch(std::vector<TxEntry> &vEntries);
    // True when messages are written by the base's drain (takeMessagesForWrite).
    virtual bool writesFromQueue() const { return true; }
public Q_SLOTS:
    virtual void slotSendMessages();
    // The queue to the GUI thread has room again: reads what waited (the
    // default goes on polling, or reads at once when input is announced).
    virtual void slotResumeInput();

protected:
    // The queue to the GUI thread is full: a back-end that holds its input
    // reads no more from its source until slotResumeInput.
    bool inputHeld() const;
    // Polls again when the poll stopped for a full queue.
    void resumePoll();
    // Hands up what pDevice buffered, chunk by chunk, while the queue has room
    // (everything with bEvenIfHeld, before the device goes).
    void readChunks(QIODevice *pDevice, bool bEvenIfHeld, const QString &strMetadata = QString());
    // Bytes wait in pDevice's buffer or at the descriptor fd (-1: none).
    static bool unreadAt(const QIODevice *pDevice, qintptr fd);
    // Bytes the kernel holds unsent at the descriptor (a line's output queue,
    // a socket's send queue); -1 for no descriptor or when it cannot tell.
    static qint64 unsentAt(qintptr fd);
    // Reads at once when input is announced while reading is on.
    void readAnnounced();
    // Worker thread: reading follows the readable notices of the descriptor
    // (a tty, a capture handle) instead of a poll; -1 stops watching, and the
    // poll takes over again. A notice reads only while reading is on and the
    // queue to the GUI thread has room; otherwise the notice is off until
    // the next poll or slotResumeInput reads.
    void watchReadable(int fd);
    // True while read() runs for a notice of the watched descriptor.
    bool readingOnNotice() const { return m_bOnNotice; }
    // Worker thread: a drain that the device takes nothing from waits until
    // the descriptor is writable instead of retrying on the write timer; -1
    // stops watching (before the descriptor closes).
    void watchWritable(int fd);
    // Reads the common keys and the back-end's own, makes the write timer on first
    // use and opens the device with the configured mode.
    bool openWithSettings(QString strKey);
    void requestStop();
    // Releases the ComThread waiting in open() or close(); once per slotOpen/slotClose.
    void answerHandshake();
    void setErrorString(const QString &strError);
    // Why an open refuses the text of a key, naming both: "<key>: not
    // supported <text> (<allowed>)", or "<key>: not set (<allowed>)" when the
    // text is empty.
    static QString refusedKeyText(const QString &strKey, const QString &strText, const QString &strAllowed);
    // The next poll in iMs milliseconds.
    void scheduleRead(int iMs);
    // Worker thread: waits until m_hReadHandle is readable (true), or the time-out
    // passed or cancelRead() was called (false). Use it instead of a bare blocking read.
    bool waitForReadable(int iTimeoutMs);

    // A drain starts: call first in an own slotSendMessages (worker thread).
    void beginDrain();
    // The send queue of back-ends that send message by message (worker thread):
    // a copy of its first message (false when it is empty), dropping that
    // message, and whether messages wait.
    bool firstTxMessage(Message *pMsg) const;
    void dropFirstTxMessage();
    // The same for several: copies of the messages at the head of the queue,
    // at most nMax, while their payloads hold at most iMaxBytes together (the
    // first one always); and dropping the first n.
    QList<Message> firstTxMessages(qsizetype iMaxBytes, int nMax) const;
    void dropFirstTxMessages(int n);
    bool txMessagesWaiting() const;
    // The write timer runs again while bPending, and stops otherwise.
    void rearmWriteTimer(bool bPending);
    // Empties the send queue (a closed bus) and lets its feeders go.
    void clearTxQueue();
    // The device wrote some of its backlog: the queue may go on (connect a
    // stream's bytesWritten here).
    void slotWritten();
    // Worker thread: the device has no peer for now (a server before its
    // client comes or after it left, a connection or program that ended, a
    // hung-up line, a device closed by a command), or has one again. While it
    // waits, what is sent stays in the queue for the next peer, no source is
    // held (its sources' other targets go on) and no drain runs; what finds
    // the queue at its mark is dropped, counted (droppedSends) and traced
    // once when dropping begins, with the total when a peer comes or the
    // device closes. A peer that comes gets the queue drained, in order.
    // iLostBytes: what the peer that left had taken and not written, gone with it.
    void setNoPeer(bool bNoPeer, qint64 iLostBytes = 0);
    // Worker thread: the device waits for a peer when it has none.
    void followPeer();
    // Worker thread: the device's peer left, once the back-end took the next
    // one waiting, if any: that one gets the queue; without one the device
    // waits for a peer (setNoPeer).
    void peerLeft(qint64 iLostBytes);
    // The name of the device in traces (deviceTraceName: "Out (ComDevice2)").
    // Worker thread; any other uses deviceName().
    QString traceName() const;
    // Worker thread: the device took data (a write, a stream's notice of
    // bytes written, a kernel queue that shrank): the watch of a hold learns
    // its peer goes on.
    void noteTaken();

    ComThread *m_pComThread = nullptr;
    QString m_strSettingsFile;
    QDir m_dirProjectPath;
    QString m_strKey;
    QString m_strDevice;
    QString m_strTitle;
    int m_eOpenMode = 0;
    std::atomic<bool> m_bOpened{false};
    // A file descriptor on which a blocking read may wait (see waitForReadable); -1 for none.
    std::atomic<int> m_hReadHandle{-1};
    std::atomic<bool> m_bStopRequested{false};
    bool m_bReadIdle = true;
    // The poll stopped because the queue to the GUI thread was full.
    bool m_bPollHeld = false;
    // A poll is due (a timer runs for slotTimerRead).
    bool m_bPollScheduled = false;
    bool m_bAppendMessages = false;
    int m_eState = StateNone;
    int m_eRequestedState = StateNone;
    int m_iReadTimer = 1;
    int m_iStartDelay = 0;
    // The send queue.
    std::deque<TxEntry> m_dqTxMessages;
    QString m_strErrorString;
    QTimer *m_pWriteTimer = nullptr;
    int m_iWriteTimer = 1;
    mutable QMutex m_mutexTxQueue;
    QByteArray m_baTxBuffer;
    int m_iMaxMessagesSizeTx = 65535;

private:
    // Moves queued messages into m_baTxBuffer; returns the metadata of the last one.
    QString takeMessagesForWrite();
    // m_mutexTxQueue held: what the queue holds, for its flow control (the
    // payload queued and the bytes taken but not written yet; the messages queued).
    qsizetype txFlowBytes() const { return m_iTxQueuedBytes + m_baTxBuffer.size(); }
    qsizetype txFlowEntries() const { return m_nTxQueuedMessages + m_nTxBufferMessages; }
    // m_mutexTxQueue held: n bytes of m_baTxBuffer went out.
    void bufferWritten(qsizetype n);
    // m_mutexTxQueue held: empties m_baTxBuffer; the messages it held, a
    // message written in part counted.
    qsizetype clearTxBuffer();
    // m_mutexTxQueue held: takes the feeders to let go when the queue is low.
    FlowControl::Feeders takeFeedersIfLow();
    void dequeued(const TxEntry &entry);
    // Any thread: appends to the queue and asks for a drain.
    void enqueue(Message &&mMsg, const QByteArray &baSuffix);
    // m_mutexTxQueue held: appends one entry; true when a drain is to be requested.
    bool pushTx(TxEntry &&entry);
    // m_mutexTxQueue held: n messages that the device refuses (open for
    // reading only), or that find no peer and the queue at its mark, are
    // dropped and counted (true); the first of an open or a wait leaves its
    // trace line in *pstrTrace, to be written without the lock.
    bool dropsSends(quint64 n, QString *pstrTrace);
    // m_mutexTxQueue held: m_bTxFull follows the queue.
    void updateFull();
    // The mark as a trace names it (set at construction, read anywhere).
    QString markText() const;
    // m_mutexTxQueue held: the names of the sources held, for a trace.
    QString heldNames() const;

    // Payload bytes queued in m_dqTxMessages, and the most so far; the messages queued.
    qsizetype m_iTxQueuedBytes = 0;
    qsizetype m_iTxPeakBytes = 0;
    qsizetype m_nTxQueuedMessages = 0;
    // The messages whose last byte is in m_baTxBuffer, by where they end in
    // it, and how many they are (m_mutexTxQueue held).
    struct BufferedEnd
    {
        qsizetype iEnd;
        quint32 nMessages;
    };
    std::deque<BufferedEnd> m_dqTxBufferEnds;
    qsizetype m_nTxBufferMessages = 0;
    // The queue's mark and the sources held because the queue is above it;
    // holds none while the device has no peer (m_mutexTxQueue held).
    FlowControl m_txFlow;
    // The drain waits for the stream to write its backlog.
    bool m_bWaitingForStream = false;
    // A drain is requested or due and has not found the queue empty yet
    // (m_mutexTxQueue held).
    bool m_bDrainRequested = false;
    std::atomic<bool> m_bTxFull{false};
    // No peer for now: sends wait in the queue up to its mark (m_mutexTxQueue
    // held to change).
    std::atomic<bool> m_bNoPeer{false};
    // Open for reading only: sends are refused (m_mutexTxQueue held to change).
    std::atomic<bool> m_bRefusing{false};
    // Dropped since the wait for a peer began, and whether that was traced;
    // refused since the open, and whether that was traced (m_mutexTxQueue held).
    quint64 m_uNoPeerDropped = 0;
    bool m_bNoPeerTraced = false;
    quint64 m_uRefused = 0;
    bool m_bRefusedTraced = false;
    // traceName() as of the last open, for traces of other threads
    // (m_mutexTxQueue held).
    QString m_strQueueName;
    std::atomic<quint64> m_uDroppedSends{0};
    // Worker thread: runs the command handed over.
    void runCommand(Message mMsg);
    // Worker thread, after an open: sends are refused while it is open for
    // reading only (refusesSends).
    void followRefusal();

    // The watch of a hold, which looks at it while a source is held: since
    // when a source is held and the device has taken nothing (ms of a
    // monotonic clock), whether that was traced, and whether the watch runs
    // (m_mutexTxQueue held, but m_iLastTakenMs and m_bHoldNoticed, written by
    // the worker thread as it takes data); the kernel's unsent bytes at the
    // last look (worker thread).
    static qint64 nowMs();
    std::atomic<qint64> m_iLastTakenMs{0};
    qint64 m_iHeldSinceMs = 0;
    std::atomic<bool> m_bHoldNoticed{false};
    bool m_bHoldWatched = false;
    int m_iHoldNoticeMs = kHoldNoticeMs;
    qint64 m_iLastUnsent = -1;
    // Worker thread: a look at the hold, again after the time that is left.
    void watchHold();
    QTimer *m_pHoldTimer = nullptr;
    // m_mutexTxQueue held: the end of a hold that was traced, in *pstrTrace.
    void endHoldNotice(const QString &strWhy, QString *pstrTrace);
    // m_mutexTxQueue held, once a feeder is held: true when the watch is
    // to start (a look posted to the worker thread); it runs while any is held.
    bool followHold();
    void postHoldWatch();
    std::atomic<qsizetype> m_iJoinLimit{0};

    // Turns the notice on again when reading may follow it.
    void armReadNotice();
    void slotReadNotice();
    QSocketNotifier *m_pReadNotifier = nullptr;
    // The drain waits for the device to take data (watchWritable).
    QSocketNotifier *m_pWriteNotifier = nullptr;
    // Arms the write notice when one is watched; true then.
    bool waitUntilWritable();
    void stopWriteNotice();
    bool m_bOnNotice = false;

    mutable QMutex m_mutexError;
    // Written by cancelRead to wake waitForReadable.
    int m_iCancelFd = -1;
};

Q_DECLARE_TYPEINFO(ComDevice::TxEntry, Q_RELOCATABLE_TYPE);
