#pragma once

#include <QThread>

// Base of the device, simulation and watchdog threads. The static waits may be called
// from any thread; they act on the calling thread.
class Thread : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

    // Waits ms milliseconds while processing the calling thread's events.
    static void busyWait(unsigned int ms);
    // The same, and on every pass calls the slot or invokable "triggerWatchdog()" of
    // the script host, so that its watchdog does not fire while the script sleeps.
    static void sleep(unsigned int ms, QObject *pScript);
    // Blocks the calling thread for ms milliseconds without processing events.
    static void msleep(unsigned int ms);
};
