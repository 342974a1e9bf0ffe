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

    // The program is asked to end (SIGTERM, SIGINT). Safe in a signal handler.
    static void noteStopRequest();
    // Whether the program was asked to end. Any thread.
    static bool stopRequested();
    static constexpr int kStopGraceMs = 300;
};

// A wait of one thread for another: at most the time given, and once the
// program is asked to end at most Thread::kStopGraceMs after the later of the
// request and the start of the wait, so the end is served even while a worker
// hangs. Wait in slices of at most remainingMs(). Any thread.
class BoundedWait
{
public:
    explicit BoundedWait(qint64 iMs);
    // Milliseconds left, 0 when the wait is over.
    int remainingMs() const;

private:
    qint64 m_iStartMs;
    qint64 m_iMs;
};
