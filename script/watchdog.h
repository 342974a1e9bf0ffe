#pragma once

#include "core/thread.h"

#include <QMutex>
#include <QWaitCondition>

#include <map>

class WatchdogGate;

// The watchdog of every script host: one thread for the whole program that gives
// each host's entries into its engine their ScriptKeys::WatchdogIntervalMs. A host's
// gate (WatchdogGate) is armed by the first entry after it stopped; the thread
// sleeps until the nearest armed gate is due and asks it: an entry whose own code has
// run that long without leaving the engine, waiting or triggering the watchdog is
// interrupted and ends with the error "Runtime timeout" (the host turns the
// interruption into that error in the script's thread); otherwise the gate is due
// again when the time of the entry running is up, or leaves the queue when none
// runs. Entering and leaving the
// engine post nothing to the thread, and an idle host costs it nothing. The
// interruption goes through the engine's public QJSEngine::setInterrupted,
// which leaves the engine its compiler and JIT. Before it, the script's thread
// is asked where its code runs (EngineWhere, script/engineinternals.h: the
// engine's frames, read through its private API), so the report names the
// file and line where the code ran, not only the entry.
//
// Threads: every function is static and may be called from any thread. The thread
// starts with the first arm and ends once the last host has gone (and at the
// program's end, should a host be left over). A gate is asked only under the
// watchdog's lock, so once detach has returned it is never touched again.
class Watchdog : public Thread
{
    Q_OBJECT

public:
    // A script host begins: counted until its detach.
    static void attach();
    // The host of pGate ends: the gate leaves the queue (a check of it that runs
    // meanwhile ends first). After the last host the thread ends.
    static void detach(WatchdogGate *pGate);
    // The first entry into pGate's engine since it stopped (WatchdogGate::enter):
    // the gate is due in the interval. Its host is attached.
    static void arm(WatchdogGate *pGate);
    // Any thread: what runs pGate's script was asked to stop; the gate is looked
    // at within Thread::kStopGraceMs (WatchdogGate::setStopRequest).
    static void hurry(WatchdogGate *pGate);

protected:
    void run() override;

private:
    Watchdog();
    // The one watchdog, made at its first use and never deleted: a script host may
    // end after the program's static objects.
    static Watchdog &instance();
    // Ends the thread for good at the program's end.
    void close();
    // Under m_mutex: pGate is due at iDueMs; true when it is the first due.
    bool queueLocked(WatchdogGate *pGate, qint64 iDueMs);
    void unqueueLocked(WatchdogGate *pGate);

    QMutex m_mutex;
    QWaitCondition m_wake;
    // The armed gates by the monotonic millisecond they are due.
    std::multimap<qint64, WatchdogGate *> m_mapDue;
    int m_iHosts = 0;
    // The thread was started and has not left its loop.
    bool m_bRunning = false;
    bool m_bClosed = false;
};
