#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// A request that one part of the program stop (a project closing, a simulation
// closing), with when it came and why. The waits of that part end within
// Thread::kStopGraceMs of it, as every wait does once the program is asked to end.
// Any thread.
class StopRequest
{
public:
    // The first request counts: later ones keep its time and reason.
    void request(const QString &strReason);
    // The part goes on after all (a project disconnected, not closed): its
    // waits wait again.
    void withdraw();
    bool isRequested() const { return m_iAtMs.load() != 0; }
    // Monotonic milliseconds of the request, 0 while there is none.
    qint64 requestedAtMs() const { return m_iAtMs.load(); }
    // What stops, as an error text ends: "the project is closing".
    QString reason() const;

private:
    std::atomic<qint64> m_iAtMs{0};
    mutable QMutex m_mutex;
    QString m_strReason;
};

// Base of the device, simulation and watchdog threads. The static waits may be called
// from any thread; they act on the calling thread.
class Thread : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

    // The one wait of a thread for another (a hand-shake, a call into another
    // thread, a script's sleep). Three waits do without it, as what they wait
    // for ends by itself: a new ComThread or SimThread waits until its thread
    // has started, ~ComThread until its event loop has ended after quit(), and a
    // call into another thread that gave up after the callee began it waits for
    // that call to return. ~SimObject waits SimObject::EndWaitMs for its thread
    // and then leaves it running.
    //
    // It lasts at most iMs, and once the program is
    // asked to end, or pStop is requested, at most kStopGraceMs after the later of
    // the request and the start of the wait (BoundedWait). fnStep(iSliceMs) blocks
    // at most iSliceMs and returns true once what is waited for has happened.
    // Returns true when it has, false when the wait ran out. Any thread.
    static bool waitBounded(qint64 iMs, const std::function<bool(int iSliceMs)> &fnStep, int iSliceMs = kWaitSliceMs,
                            const StopRequest *pStop = nullptr);
    static constexpr int kWaitSliceMs = 50;

    // The program is asked to end (SIGTERM, SIGINT). Safe in a signal handler.
    static void noteStopRequest();
    // Whether the program was asked to end. Any thread.
    static bool stopRequested();
    // Why a wait given up at the program's end was: "the program is stopping".
    static QString stopReason();
    static constexpr int kStopGraceMs = 300;
};

// A wait of one thread for another: at most the time given, and once the
// program is asked to end, or pStop is requested, at most Thread::kStopGraceMs
// after the later of the request and the start of the wait, so the end is served
// even while a worker hangs. Wait in slices of at most remainingMs(). Any thread.
class BoundedWait
{
public:
    explicit BoundedWait(qint64 iMs, const StopRequest *pStop = nullptr);
    // Milliseconds left, 0 when the wait is over.
    int remainingMs() const;

private:
    qint64 m_iStartMs;
    qint64 m_iMs;
    const StopRequest *m_pStop;
};
