#pragma once

#include <QList>
#include <QMutex>
#include <QtGlobal>

class QJSEngine;

// Which entries into a script's engine are running, shared by the script's thread and
// its watchdog thread. The script's thread enters and leaves (entries nest: a timer,
// message, callback request or hook handled while a script waits in sleep,
// triggerWatchdog or processExecute runs inside the waiting entry). The watchdog
// interrupts only the innermost entry, and only while that entry is still the
// innermost one running, so an expiry handled late never hits a later entry. The
// interruption is cleared when the interrupted entry leaves, before anything else
// runs in the engine.
//
// The gate is armed by the first entry after it stopped (the host then hands it to
// Watchdog::arm) and checked by the watchdog thread when it is due: an entry is
// watched from its begin, from the last restart (a wait re-arms it on every pass),
// or from the end of the entry it ran around, and not at all while the host holds
// it (its wait for a program); so entering and leaving cost no message to the
// watchdog thread, and the gate stops once nothing runs.
// Thread-safe: every member function locks.
class WatchdogGate
{
public:
    // Script's thread: the engine whose execution is interrupted (null for none).
    void setEngine(QJSEngine *pEngine);
    // Script's thread: a new innermost entry begins; returns its serial (never 0).
    // *pbArm is set when the watchdog's timer is to be started for it.
    quint64 enter(bool *pbArm = nullptr);
    // Script's thread: the innermost entry is watched afresh (the script triggered
    // the watchdog, or waits for another thread).
    void restart();
    // Watchdog thread, when the gate is due: interrupts the innermost entry when
    // it has been watched for iIntervalMs (*pbInterrupted tells). Returns the
    // milliseconds until the next check, or -1 when nothing runs (the gate stops;
    // the next entry arms it).
    int check(int iIntervalMs, bool *pbInterrupted);
    // Script's thread: the entry ends; true when the watchdog interrupted it.
    bool leave(quint64 uSerial);
    // Script's thread: the innermost entry is not interrupted by the watchdog
    // until release (the host works on for the entry's own wait, however long
    // that takes); an entry nested meanwhile is watched as ever. Returns what
    // release takes, 0 when no entry runs.
    quint64 hold();
    // Script's thread: the hold ends; the entry is watched afresh.
    void release(quint64 uSerial);
    // A hold for as long as it lives.
    class Hold
    {
    public:
        explicit Hold(WatchdogGate &gate)
            : m_gate(gate)
            , m_uSerial(gate.hold())
        {
        }
        ~Hold() { m_gate.release(m_uSerial); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        WatchdogGate &m_gate;
        const quint64 m_uSerial;
    };
    // Number of entries running.
    int depth() const;
    // Watchdog thread: the innermost running entry, 0 when none runs.
    quint64 innermost() const;
    // Watchdog thread: interrupts the engine when uSerial names the innermost running
    // entry; true when it did.
    bool interrupt(quint64 uSerial);
    // Script's thread: the innermost running entry is interrupted now, held
    // or not (its wait ended for a stop); false when none runs.
    bool interruptInnermost();
    // Any thread: the script is being ended; the running entry is interrupted and
    // no entry is to begin any more.
    void end();
    bool isEnding() const;
    // Whether a running entry is interrupted (or the script ending).
    bool isInterrupted() const;

private:
    friend class Watchdog;

    struct Entry
    {
        quint64 m_uSerial;
        // When it began to be watched (monotonic milliseconds).
        qint64 m_iSinceMs;
        // Holds on it (hold): not interrupted while there is one.
        int m_iHolds = 0;
    };
    bool isRunning(quint64 uSerial) const;
    void interruptLocked(quint64 uSerial);

    mutable QMutex m_mutex;
    QJSEngine *m_pEngine = nullptr;
    QList<Entry> m_lEntries;
    bool m_bArmed = false;
    quint64 m_uLastSerial = 0;
    quint64 m_uInterrupted = 0;
    bool m_bEnding = false;
    // When the gate is due (monotonic milliseconds), -1 while it is not queued;
    // the watchdog's, under its lock.
    qint64 m_iDueMs = -1;
};
