#pragma once

#include <QThread>

#include <functional>

// Base of the device, simulation and watchdog threads. The static waits may be called
// from any thread; they act on the calling thread.
class Thread : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

    // Waits ms milliseconds. No wait dispatches events: what arrives meanwhile
    // waits in the thread's queue and is delivered, in order, after the call.
    static void busyWait(unsigned int ms);
    // The same, and on every slice calls the slot or invokable "triggerWatchdog()"
    // of the script host, so that its watchdog does not fire while the script sleeps.
    static void sleep(unsigned int ms, QObject *pScript);
    // Blocks the calling thread for ms milliseconds without processing events.
    static void msleep(unsigned int ms);

    // The one wait of a thread for another (a hand-shake, a sleep, a call into
    // another thread): it dispatches no events, lasts at most iMs, and once the
    // program is asked to end at most kStopGraceMs after the later of the request
    // and the start of the wait (BoundedWait). fnStep(iSliceMs) blocks at most
    // iSliceMs and returns true once what is waited for has happened. Returns
    // true when it has, false when the wait ran out. Any thread.
    static bool waitBounded(qint64 iMs, const std::function<bool(int iSliceMs)> &fnStep, int iSliceMs = kWaitSliceMs);
    static constexpr int kWaitSliceMs = 50;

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
