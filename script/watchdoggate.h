#pragma once

#include "script/engineinternals.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <memory>

class QJSEngine;
class StopRequest;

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
// watched from its begin, from the end of a hold, or from the end of the entry it
// ran around, and not at all while the host holds it; so entering and leaving
// cost no message to the watchdog thread, and the gate stops once nothing runs.
//
// The clock of an entry runs only while its own script's code runs, at its own
// level. The host holds the entry for as long as one of its waits serves the
// thread (so.sleep, so.triggerWatchdog, a program's run): what the wait serves,
// other items' work included, is not the waiting code's. An entry of the same
// script nested in the wait is watched on its own, and its outer entry is watched
// afresh once it left. An entry of another gate that begins in the same thread (a
// script whose hook, message or timer runs inside this script's wait) pauses this
// gate's innermost entry until it leaves, and the paused entry goes on with the
// time it had used.
// Thread-safe: every member function locks.
class WatchdogGate
{
public:
    // Script's thread: the engine whose execution is interrupted (null for none).
    void setEngine(QJSEngine *pEngine);
    ~WatchdogGate();
    // Script's thread: a new innermost entry begins; returns its serial (never 0).
    // *pbArm is set when the watchdog's timer is to be started for it. The entry of
    // another gate that runs innermost in this thread is paused until this one leaves.
    quint64 enter(bool *pbArm = nullptr);
    // Script's thread: the innermost entry is watched afresh (the script triggered
    // the watchdog, or waits for another thread).
    void restart();
    // Watchdog thread, when the gate is due: interrupts the innermost entry when
    // it has been watched for iIntervalMs (*pbInterrupted tells). Returns the
    // milliseconds until the next check, or -1 when nothing runs (the gate stops;
    // the next entry arms it).
    int check(int iIntervalMs, bool *pbInterrupted);
    // Script's thread: the entry ends; true when the watchdog interrupted it. The
    // entry it paused goes on.
    bool leave(quint64 uSerial);
    // Script's thread, once the entry uSerial left: where the engine's code ran
    // when the watchdog interrupted that entry (EngineWhere), innermost first;
    // empty when not known. Asked once.
    QList<EngineWhere::Frame> takeWhere(quint64 uSerial);
    // Script's thread, before the script runs: what runs the script may be asked
    // to stop (its simulation or project closes). Once it is, an entry that runs on
    // for Thread::kStopGraceMs without a wait ends the script, as end() does, so
    // no hand-shake waits for it; strName names the script in the trace.
    void setStopRequest(std::shared_ptr<const StopRequest> pStop, const QString &strName);
    // When the gate is first due after an entry began (its first check).
    int firstCheckInMs(int iIntervalMs) const;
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
    // no entry is to begin any more. The first end of a named gate (setStopRequest)
    // writes one trace line that names the script and strWhy; a later end, or
    // the watchdog's own end of it after a stop, writes none.
    void end(const QString &strWhy = QString());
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
        // Entries of other gates running inside it (pause): its clock stands.
        int m_iPauses = 0;
        qint64 m_iPausedAtMs = 0;
        // The gate that ran innermost in this thread when it began, and the entry
        // of it this one paused (0: none, or this gate's own).
        WatchdogGate *m_pOuter = nullptr;
        quint64 m_uPausedOuter = 0;
    };
    bool isRunning(quint64 uSerial) const;
    void interruptLocked(quint64 uSerial);
    void endLocked(const QString &strWhy);
    // leave under the lock: what the entry paused when it began.
    bool leaveLocked(quint64 uSerial, WatchdogGate **ppOuter, quint64 *puPaused);
    // An entry of another gate begins in this thread: the innermost entry's clock
    // stands; returns what resume takes, 0 when none runs.
    quint64 pause();
    void resume(quint64 uSerial);

    mutable QMutex m_mutex;
    QJSEngine *m_pEngine = nullptr;
    // The thread the entries run in (EngineWhere::thisThread), and where the
    // last entry the watchdog interrupted ran.
    void *m_pThread = nullptr;
    QList<EngineWhere::Frame> m_lWhere;
    quint64 m_uWhereSerial = 0;
    QList<Entry> m_lEntries;
    bool m_bArmed = false;
    quint64 m_uLastSerial = 0;
    quint64 m_uInterrupted = 0;
    bool m_bEnding = false;
    // When the gate is due (monotonic milliseconds), -1 while it is not queued;
    // the watchdog's, under its lock.
    qint64 m_iDueMs = -1;
    // Set before the script runs, read by the watchdog.
    std::shared_ptr<const StopRequest> m_pStop;
    QString m_strName;
};
