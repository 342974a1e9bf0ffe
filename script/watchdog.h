#pragma once

#include "core/thread.h"

class QTimer;
class Script;

// The watchdog of one script host: a thread of its own with a 1000 ms timer, armed by
// the first entry into the script's engine after it stopped (WatchdogGate::enter).
// When it expires it asks the gate: an entry that has run that long without leaving
// the engine or triggering the watchdog is interrupted and ends with the error
// "Runtime timeout" (the host turns the interruption into that error in the
// script's thread); otherwise the timer waits for the rest of the time of the entry
// running, or stops when none runs.
//
// Threads: made in the script's thread as a member of the Script. watch() makes its
// request connections, moves the object into its own thread and starts it; requests
// emitted from then on wait in the thread's queue until its loop runs, so none is
// lost. Its slots and timer run in the watchdog thread; before the thread ends the
// object moves back to the script's thread, which destroys it.
class Watchdog : public Thread
{
    Q_OBJECT

public:
    Watchdog();
    ~Watchdog() override;

    // Watches pScript's entries: connects the requests and starts the thread.
    void watch(Script *pScript);
    // Ends the thread's loop and waits for it.
    void end();

    Script *m_pScript = nullptr;
    QTimer *m_pTimer = nullptr;

Q_SIGNALS:
    void signalStartTimer();

public Q_SLOTS:
    void slotStartTimer();
    void watchdogTimeout();

protected:
    void run() override;

private:
    QThread *m_pHomeThread = nullptr;
};
