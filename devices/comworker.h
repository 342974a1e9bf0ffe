#pragma once

#include "core/message.h"
#include "core/messagecollector.h"
#include "devices/receivequeue.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class ComDevice;

// The worker-thread side of a device worker: frames what the back-end
// receives, one MessageCollector per stream and user (a child's stdout and
// stderr apart), makes each framed message in place at the end of the entries
// of the input at hand and publishes them on the ReceiveQueue to the GUI
// thread. The batches the GUI thread hands back serve the next ones as they
// are: a new entry takes a batch handed back, its messages are written over
// one by one as new lines are framed (a text no one else holds serving the
// line after), and what a batch holds beyond the entry's messages goes when
// the entry is complete. What is handed back and not used is freed once no
// input came for kTrimMs: the messages' memory is made, used again and freed
// by this thread.
//
// Threads: made by ComThread::run in the worker thread and lives there with
// its framers and their timers; ComThread posts its calls to it, in order with
// the requests to the back-end. Only handedBack is called from another thread.
class ComWorker final : public QObject
{
public:
    // How a user of the worker frames what the back-end receives.
    struct Framing
    {
        MessageCollector::Modes modes;
        // Source of the framed messages (the user's title).
        QString strSource;
        // Put before the metadata of every framed message.
        QString strMetadataPrefix;
    };

    ComWorker(ComDevice *pDevice, int eDeviceType, ReceiveQueue &queue);
    ~ComWorker() override;

    // What the back-end received, framed for every user (or the end of its
    // connection, after what its framers still held).
    void received(const Message &msg);
    void connectionEnded();

    void addUser(int iUser, const Framing &framing);
    void removeUser(int iUser);
    void setFraming(int iUser, const Framing &framing);
    void setBinaryMode(int iUser, bool bBinary);
    // The user's framers drop what waits for its end from before the device's
    // last open, stop or close.
    void clearFraming(int iUser);
    // A new run begins (an open, stop or close).
    void nextRun();
    // The back-end goes: the framers, their timers and what was handed back go
    // first, in this thread.
    void shutDown();

    // Any thread: a batch was handed back while none waited; the worker frees
    // it along its input, or once input stops.
    void handedBack();

private:
    struct User;
    User *user(int iUser);
    void queueReceived(const Message &msg, bool bConnectionEnded);
    // Takes a message for the queue; pstrSource is the user's source when a
    // framer of the user made it (it crosses without it).
    void takeFramed(int iUser, Message &&msg, const QString *pstrSource = nullptr);
    // The same in two steps, for a message made in place: a new message at the
    // end of the input's entries, then its count once it is filled.
    Message &placeFramed(int iUser, const QString *pstrSource);
    void placedFramed(const Message &msg);
    // Moves the framed messages to the queue.
    void publish();
    // An unended line is not flushed while its rest may wait unread at the
    // source (the source is held, or ComDevice::hasUnreadInput), so a worker
    // kept from its socket by a loaded machine does not cut a line.
    bool flushDeferred() const;
    void notePendingChars();

    // The batches handed back join the ones waiting to be used again.
    void adoptHandedBack();
    // Everything handed back, freed now.
    void freeAllHandedBack();
    // Frees what was handed back once kTrimMs pass without input.
    void armTrim();
    // A new entry at the end of m_vFramed, the last one complete first.
    void pushEntry(ReceivedEntry &&entry);
    // The last entry of m_vFramed keeps only the messages placed in it.
    void completeLastEntry();
    // Room for a new batch: one handed back, with its messages, where there is one.
    void makeRoom(MessageBatch &vMessages);
    // A message of a batch handed back, to be written over: what the framer
    // does not set is emptied, its text kept for the next line where no one
    // else holds it.
    Message &reuse(Message &msg);

    ComDevice *m_pDevice;
    const int m_eDeviceType;
    ReceiveQueue &m_queue;
    std::vector<std::unique_ptr<User>> m_vUsers;
    ReceiveQueue::PendingChars m_vPendingChars;
    // What the framers made of the input at hand.
    ReceivedEntries m_vFramed;
    // Messages an entry of m_vFramed makes room for: a guess from the input's size.
    size_t m_iFramedHint = 1;
    bool m_bFraming = false;
    // Counts the opens, stops and closes the worker went through, in its order.
    quint64 m_uRunEpoch = 0;

    // Messages placed in the last entry of m_vFramed; its batch may hold
    // more, from the batch it took, until it is complete.
    size_t m_nPlaced = 0;
    // The batches handed back, taken in turn as the room of new entries.
    ReceivedEntries m_vHandedBack;
    ReceivedEntries m_vRecycling;
    size_t m_iRecycleEntry = 0;
    // The text of the last message written over, when no one else held it,
    // for the framers' next line.
    QString m_strSpareText;
    static constexpr qsizetype kSpareTextChars = 4096;
    static constexpr int kTrimMs = 100;
    // Set while the trim timer runs or is posted (any thread).
    std::atomic<bool> m_bTrimArmed{false};
    quint64 m_uInputs = 0;
    quint64 m_uTrimInputs = 0;
};
