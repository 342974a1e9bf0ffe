#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// A source that the bounded queues it feeds can hold back: while any holder
// holds it, it reads nothing more (or drops what it cannot leave unread);
// it reads again once every holder let it go. Any thread.
class InputGate
{
public:
    InputGate() = default;
    virtual ~InputGate() = default;
    InputGate(const InputGate &) = delete;
    InputGate &operator=(const InputGate &) = delete;

    virtual void hold() = 0;
    virtual void release() = 0;

    // Who the source is, for the traces of a queue that holds it (a device:
    // "Title (Group)"); empty until its owner names it.
    QString name() const;
    void setName(const QString &strName);

private:
    mutable QMutex m_mutexName;
    QString m_strName;
};

// The mark of a bounded queue, in bytes and entries: full once either reaches
// it, low again once both are down to a quarter of it, so that a source held
// at the mark is not let go and held again for every message. A zero for
// either: unbounded (never full, always low).
struct QueueMark
{
    qsizetype iBytes = 0;
    qsizetype iEntries = 0;

    bool bounded() const { return iBytes > 0 && iEntries > 0; }
    bool full(qsizetype iQueuedBytes, qsizetype iQueuedEntries) const
    {
        return bounded() && (iQueuedBytes >= iBytes || iQueuedEntries >= iEntries);
    }
    bool low(qsizetype iQueuedBytes, qsizetype iQueuedEntries) const
    {
        return !bounded() || (iQueuedBytes <= iBytes / 4 && iQueuedEntries <= iEntries / 4);
    }
};

// The most a queue held, in bytes and entries, each at its own time.
struct QueuePeak
{
    qsizetype iBytes = 0;
    int iEntries = 0;
    void note(qsizetype iQueuedBytes, qsizetype iQueuedEntries)
    {
        iBytes = qMax(iBytes, iQueuedBytes);
        iEntries = qMax(iEntries, int(iQueuedEntries));
    }
};

// The flow control of one bounded queue (a device worker's ReceiveQueue of
// what its device received, a device's send queue, the relays of a script): the
// queue's mark, the rule that holds its sources from the mark until the queue
// is down to a quarter of it, and who is held meanwhile. The queue tells its
// size (bytes of payload, entries) with each call.
//
// Two kinds of source are held. The queue's own source (a worker's device,
// which fills its receive queue itself) is a flag the queue reads
// (holdSource, sourceHeld, releaseSource). The feeders of a queue (the
// sources whose delivery reached it) are InputGates, each held once until the
// queue is low or stops holding (a device without a peer must not
// hold its sources: setHolding(false) hands them back and holds none until it
// is on again).
//
// Lock order. A FlowControl has no lock of its own: every call runs under
// the lock of the queue it serves. holdFeeder calls InputGate::hold under that
// lock, so the order is
//     the queue's lock (a send queue, a relay)
//       -> the gate's lock (a worker's WorkerGate, SendGate)
//         -> the source worker's ReceiveQueue lock,
// and a ReceiveQueue lock is never held while another lock is taken; a
// gate's name lock (InputGate::name, read under a queue's lock) takes no other.
// The feeders that takeFeedersIfLow, takeFeeders and setHolding hand back are let
// go with release() once the queue's lock is free: letting go wakes the source.
class FlowControl
{
public:
    using Feeders = std::vector<std::shared_ptr<InputGate>>;

    FlowControl() = default;
    explicit FlowControl(QueueMark mark)
        : m_mark(mark)
    {
    }

    void setMark(QueueMark mark) { m_mark = mark; }
    const QueueMark &mark() const { return m_mark; }
    bool full(qsizetype iBytes, qsizetype iEntries) const { return m_mark.full(iBytes, iEntries); }
    bool low(qsizetype iBytes, qsizetype iEntries) const { return m_mark.low(iBytes, iEntries); }

    // The queue's own source: held once the queue is full; true while held.
    bool holdSource(qsizetype iBytes, qsizetype iEntries);
    bool sourceHeld() const { return m_bSourceHeld; }
    // Lets the own source go once the queue is low; true when it was let go now.
    bool releaseSource(qsizetype iBytes, qsizetype iEntries);

    // Holds the feeder (once) while the queue is full and holding is on;
    // true when the queue holds it.
    bool holdFeeder(const std::shared_ptr<InputGate> &pFeeder, qsizetype iBytes, qsizetype iEntries);
    // The feeders to let go: all of them once the queue is low, or at once.
    Feeders takeFeedersIfLow(qsizetype iBytes, qsizetype iEntries);
    Feeders takeFeeders();
    // While off the queue holds no feeder: turning it off hands back those held.
    Feeders setHolding(bool bHolding);
    bool holding() const { return m_bHolding; }
    int heldFeeders() const { return int(m_vHeld.size()); }
    const Feeders &heldList() const { return m_vHeld; }

    // Lets the feeders go (without the queue's lock).
    static void release(const Feeders &vFeeders);

private:
    QueueMark m_mark;
    bool m_bSourceHeld = false;
    bool m_bHolding = true;
    Feeders m_vHeld;
};
