#pragma once

#include "core/thread.h"

class QTimer;
class Script;

// The watchdog of one script host: a thread of its own with a 1000 ms timer, started
// before every entry into the script's engine and stopped after it. When it expires,
// the entry it was armed for has run that long without leaving the engine or
// triggering the watchdog: the engine is interrupted and the entry ends with the
// error "Runtime timeout" (the host turns the interruption into that error in the
// script's thread).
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
    void signalRestartTimer();
    void signalStartTimer();
    void signalStopTimer();

public Q_SLOTS:
    void slotRestartTimer();
    void slotStartTimer();
    void slotStopTimer();
    void watchdogTimeout();

protected:
    void run() override;

private:
    QThread *m_pHomeThread = nullptr;
    // The entry the running timer watches (watchdog thread only).
    quint64 m_uArmedEntry = 0;
};
