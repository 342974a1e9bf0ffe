#include "core/deliverypass.h"
#include "core/objectthreadcall.h"
#include "core/runningcode.h"
#include "core/servingwait.h"
#include "core/thread.h"

#include "common/deadline.h"
#include "common/unqueuedtimer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

Q_DECLARE_METATYPE(ThreadCallStatus)

class TestThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void objectThreadCall();
    void objectThreadCallAbandoned();
    void callIntoAHandShake_data();
    void callIntoAHandShake();
    void zeroReturnsAtOnce();
    void waitsServeTheirThread_data();
    void waitsServeTheirThread();
    void processEventsWaitsForOneAtMost();
    void processEventsWithoutEventLoopBlocks();
    void waitBoundedEnds_data();
    void waitBoundedEnds();
    void waitBoundedGivesWayToItsStopRequest();
    // Last: it asks the process to end.
    void waitBoundedGivesWayToAStop();
};

namespace {

// The wait a script's sleep makes (Script::waitServing): bounded, and each
// slice serves the thread's events.
bool waitServing(qint64 iMs, int iSliceMs, int &nPasses)
{
    return Thread::waitBounded(
        iMs,
        [&nPasses](int iSlice) {
            ++nPasses;
            ServingWait().serve(iSlice);
            return false;
        },
        iSliceMs);
}

} // namespace

// A wait of no time serves nothing: its step never runs.
void TestThread::zeroReturnsAtOnce()
{
    QObject context;
    bool bFired = false;
    QTimer::singleShot(0, &context, [&] { bFired = true; });
    int nPasses = 0;
    QVERIFY(!waitServing(0, Thread::kWaitSliceMs, nPasses));
    QCOMPARE(nPasses, 0);
    QVERIFY(!bFired);
}

void TestThread::waitsServeTheirThread_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("sliceMs");
    QTest::addColumn<bool>("bEvents");
    QTest::newRow("timer and posted call, 80 ms in slices of 50 ms") << 80 << int(Thread::kWaitSliceMs) << true;
    QTest::newRow("timer and posted call, 40 ms in slices of 5 ms") << 40 << 5 << true;
    QTest::newRow("nothing pending, 20 ms") << 20 << int(Thread::kWaitSliceMs) << false;
}

// A timer that comes due and a call posted to the thread run inside the wait,
// which still lasts its whole time, also when nothing comes to serve; every
// slice is a pass. A machine that holds this thread off for most of the wait
// may leave it no pass after the timer came due: such a wait is tried again.
void TestThread::waitsServeTheirThread()
{
    QFETCH(int, ms);
    QFETCH(int, sliceMs);
    QFETCH(bool, bEvents);
    const QDeadlineTimer deadline(testDeadlineMs());
    for (;;) {
        QObject context;
        qint64 iFiredAtMs = -1;
        bool bCalled = false;
        QElapsedTimer timer;
        timer.start();
        if (bEvents) {
            QTimer::singleShot(ms / 4, &context, [&] { iFiredAtMs = timer.elapsed(); });
            QMetaObject::invokeMethod(
                &context, [&] { bCalled = true; }, Qt::QueuedConnection);
        }
        const UnqueuedTimer runQueue;
        int nPasses = 0;
        QVERIFY(!waitServing(ms, sliceMs, nPasses));
        const qint64 iWaitedMs = timer.elapsed();
        QVERIFY(iWaitedMs >= ms - 1);
        QVERIFY2(nPasses >= 1 && nPasses <= ms, qPrintable(QString::number(nPasses)));
        if (!bEvents)
            break;
        QVERIFY(bCalled);
        if (iFiredAtMs >= 0) {
            QVERIFY2(iFiredAtMs < iWaitedMs, qPrintable(QStringLiteral("%1 of %2 ms").arg(iFiredAtMs).arg(iWaitedMs)));
            break;
        }
        QVERIFY2(runQueue.queued() >= ms / 2 && !deadline.hasExpired(),
                 qPrintable(
                     QStringLiteral("the timer did not fire inside the wait, %1 ms held off").arg(runQueue.queued())));
    }
}

// A wait for an event ends with the event, or at its time when none comes.
void TestThread::processEventsWaitsForOneAtMost()
{
    // The event ends the wait, long before its time.
    QObject context;
    bool bFired = false;
    QTimer::singleShot(20, Qt::PreciseTimer, &context, [&] { bFired = true; });
    QElapsedTimer timer;
    timer.start();
    while (!bFired && timer.elapsed() < testDeadlineMs())
        ServingWait().serve(testDeadlineMs());
    QVERIFY(bFired);
    QVERIFY(timer.elapsed() >= 19);
    QVERIFY2(timer.elapsed() < testDeadlineMs(), qPrintable(QString::number(timer.elapsed())));

    // With none pending it waits its time: a coarse timer ends it up to 5 %
    // early, and any event the thread gets meanwhile (the system's own) ends
    // it sooner, so a wait that ended early is made again; one of them lasts.
    constexpr int kWaitMs = 30;
    constexpr int kShortestMs = kWaitMs - (kWaitMs * 5 + 99) / 100 - 1;
    const QDeadlineTimer deadline(testDeadlineMs());
    qint64 iLongestMs = -1;
    while (iLongestMs < kShortestMs && !deadline.hasExpired()) {
        timer.restart();
        ServingWait().serve(kWaitMs);
        const qint64 iWaitedMs = timer.elapsed();
        QVERIFY2(iWaitedMs < testDeadlineMs(), qPrintable(QString::number(iWaitedMs)));
        iLongestMs = qMax(iLongestMs, iWaitedMs);
    }
    QVERIFY2(iLongestMs >= kShortestMs,
             qPrintable(QStringLiteral("the longest wait of %1 ms: %2 ms").arg(kWaitMs).arg(iLongestMs)));
}

void TestThread::waitBoundedEnds_data()
{
    QTest::addColumn<int>("iDoneAfterMs");
    QTest::addColumn<int>("iBoundMs");
    QTest::addColumn<bool>("bDone");
    QTest::newRow("done before the bound") << 30 << testDeadlineMs() << true;
    QTest::newRow("bound before done") << testDeadlineMs() << 40 << false;
}

void TestThread::waitBoundedEnds()
{
    QFETCH(int, iDoneAfterMs);
    QFETCH(int, iBoundMs);
    QFETCH(bool, bDone);
    QElapsedTimer clock;
    clock.start();
    int nSteps = 0;
    bool bSlicesFit = true;
    const bool bResult = Thread::waitBounded(iBoundMs, [&](int iSliceMs) {
        ++nSteps;
        // A step is never asked to block longer than a slice.
        bSlicesFit = bSlicesFit && iSliceMs >= 1 && iSliceMs <= Thread::kWaitSliceMs;
        QThread::msleep(qMin<unsigned long>(ulong(iSliceMs), 5));
        return clock.elapsed() >= iDoneAfterMs;
    });
    QCOMPARE(bResult, bDone);
    QVERIFY(nSteps >= 1);
    QVERIFY(bSlicesFit);
    QVERIFY(clock.elapsed() >= qMin(iDoneAfterMs, iBoundMs) - 1);
    QVERIFY2(clock.elapsed() < testDeadlineMs(), qPrintable(QString::number(clock.elapsed())));
}

// A part's stop request ends the waits given it within the grace, and only those.
void TestThread::waitBoundedGivesWayToItsStopRequest()
{
    StopRequest stop;
    StopRequest other;
    QCOMPARE(stop.reason(), QString());
    std::atomic<qint64> iEndedAfterStopMs{-1};
    std::atomic<bool> bOtherEnded{false};
    QElapsedTimer sinceStop;
    QSemaphore semWaiting;
    QThread *pWaiter = QThread::create([&]() {
        semWaiting.release();
        const bool bDone = Thread::waitBounded(
            600000,
            [](int iSliceMs) {
                QThread::msleep(ulong(iSliceMs));
                return false;
            },
            Thread::kWaitSliceMs, &stop);
        if (!bDone && sinceStop.isValid())
            iEndedAfterStopMs = sinceStop.elapsed();
    });
    QThread *pOther = QThread::create([&]() {
        bOtherEnded = !Thread::waitBounded(
            300,
            [](int iSliceMs) {
                QThread::msleep(ulong(iSliceMs));
                return false;
            },
            Thread::kWaitSliceMs, &other);
    });
    pWaiter->start();
    QVERIFY(semWaiting.tryAcquire(1, testDeadlineMs()));
    QThread::msleep(20);
    pOther->start();
    sinceStop.start();
    stop.request(QStringLiteral("the project is closing"));
    stop.request(QStringLiteral("later reasons do not count"));
    QCOMPARE(stop.reason(), QStringLiteral("the project is closing"));
    QVERIFY(pWaiter->wait(QDeadlineTimer(testDeadlineMs())));
    QVERIFY(pOther->wait(QDeadlineTimer(testDeadlineMs())));
    delete pWaiter;
    delete pOther;
    QVERIFY(iEndedAfterStopMs >= 0);
    QVERIFY2(iEndedAfterStopMs < testDeadlineMs(), qPrintable(QString::number(iEndedAfterStopMs.load())));
    // The other wait ran its own time, untouched.
    QVERIFY(bOtherEnded);
    QVERIFY(!other.isRequested());
}

// Last: a stop request stays for the rest of the process. A wait that began
// long before it ends within the grace after it, also a wait serving calls.
void TestThread::waitBoundedGivesWayToAStop()
{
    QSemaphore semWaiting;
    std::atomic<qint64> iEndedAfterStopMs{-1};
    QElapsedTimer sinceStop;
    std::atomic<bool> bStopped{false};
    QThread *pWaiter = QThread::create([&]() {
        semWaiting.release();
        // Serving the calls of the test's thread, which makes none.
        waitServingCallsFrom(QCoreApplication::instance()->thread(), 600000, [] { return false; });
        if (bStopped)
            iEndedAfterStopMs = sinceStop.elapsed();
    });
    pWaiter->start();
    QVERIFY(semWaiting.tryAcquire(1, testDeadlineMs()));
    QThread::msleep(20);
    sinceStop.start();
    bStopped = true;
    Thread::noteStopRequest();
    QVERIFY(Thread::stopRequested());
    QVERIFY(pWaiter->wait(QDeadlineTimer(testDeadlineMs())));
    delete pWaiter;
    QVERIFY(iEndedAfterStopMs >= 0);
    qInfo().noquote() << QStringLiteral("wait ended %1 ms after the stop request").arg(iEndedAfterStopMs.load());
    QVERIFY(iEndedAfterStopMs < testDeadlineMs());
    // A wait begun after the request lasts the grace at most.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!Thread::waitBounded(600000, [](int iSliceMs) {
        QThread::msleep(ulong(iSliceMs));
        return false;
    }));
    QVERIFY(clock.elapsed() >= Thread::kStopGraceMs - 1);
    QVERIFY2(clock.elapsed() < testDeadlineMs(), qPrintable(QString::number(clock.elapsed())));
}

// A thread without an event loop has nothing to serve: the wait blocks for its
// time and runs nothing posted to the thread.
void TestThread::processEventsWithoutEventLoopBlocks()
{
    std::atomic<qint64> iWaitedMs{-1};
    std::atomic<bool> bCalled{false};
    std::atomic<bool> bNoLoop{false};
    std::thread plain([&] {
        bNoLoop = QThread::currentThread()->eventDispatcher() == nullptr;
        QObject context;
        QMetaObject::invokeMethod(
            &context, [&] { bCalled = true; }, Qt::QueuedConnection);
        QElapsedTimer timer;
        timer.start();
        ServingWait().serve(15);
        iWaitedMs = timer.elapsed();
    });
    plain.join();
    QVERIFY(bNoLoop);
    QVERIFY2(iWaitedMs >= 14, qPrintable(QString::number(iWaitedMs.load())));
    QVERIFY(!bCalled);
}

void TestThread::objectThreadCall()
{
    QObject context;
    std::optional<QThread *> thread;
    QThread *pThread = QThread::create([&context, &thread]() {
        thread = callInObjectThread<QThread *>(
            &context, []() { return QThread::currentThread(); }, testDeadlineMs());
    });
    pThread->start();
    // From another thread the function runs in the context's thread.
    NORVEX_TRY_VERIFY(pThread->isFinished());
    delete pThread;
    QVERIFY(thread.has_value());
    QCOMPARE(*thread, context.thread());

    // In the context's own thread it runs at once.
    QCOMPARE(callInObjectThread<int>(&context, []() { return 7; }).value_or(0), 7);
}

void TestThread::objectThreadCallAbandoned()
{
    QObject context;
    bool bRan = false;
    std::optional<int> result = 0;
    QSemaphore semDone;
    QThread *pThread = QThread::create([&]() {
        result = callInObjectThread<int>(&context, [&bRan]() { bRan = true; return 1; }, 100);
        semDone.release();
    });
    pThread->start();
    // The context's thread does not come round in time: the call gives up ...
    QVERIFY(semDone.tryAcquire(1, testDeadlineMs()));
    QVERIFY(!result.has_value());
    // ... and does not run later.
    QCoreApplication::processEvents();
    QVERIFY(!bRan);
    pThread->wait();
    delete pThread;
}

void TestThread::callIntoAHandShake_data()
{
    QTest::addColumn<bool>("bAnswerFirst");
    QTest::addColumn<bool>("bServable");
    QTest::addColumn<ThreadCallStatus>("eStatus");
    QTest::addColumn<bool>("bRunsInTheWait");
    // The caller answered, then called before the waiting thread looked again:
    // the hand-shake is over, not waiting for the caller.
    QTest::newRow("answered, not seen yet: runs after the wait") << true << false << ThreadCallStatus::Done << false;
    QTest::newRow("not answered: refused at once") << false << false << ThreadCallStatus::WouldDeadlock << false;
    QTest::newRow("not answered, servable: runs in the wait") << false << true << ThreadCallStatus::Done << true;
}

// A thread calls into a thread that waits for it in a hand-shake.
void TestThread::callIntoAHandShake()
{
    QFETCH(bool, bAnswerFirst);
    QFETCH(bool, bServable);
    QFETCH(ThreadCallStatus, eStatus);
    QFETCH(bool, bRunsInTheWait);
    QObject context;
    std::atomic<bool> bLooked{false};
    std::atomic<bool> bAnswered{false};
    std::atomic<bool> bWaiting{true};
    std::atomic<int> iRan{-1};
    std::atomic<bool> bCallWaits{false};
    std::atomic<bool> bCallReturned{false};
    ThreadCallStatus eCall = ThreadCallStatus::TimedOut;
    QThread *pCaller = QThread::create([&]() {
        // Once the hand-shake has begun.
        QDeadlineTimer deadline(testDeadlineMs());
        while (!bLooked && !deadline.hasExpired())
            QThread::msleep(1);
        if (bAnswerFirst)
            bAnswered = true;
        ThreadCallOptions options;
        options.iTimeoutMs = testDeadlineMs();
        options.bServable = bServable;
        options.iSliceMs = 1;
        options.fnKeepWaiting = [&bCallWaits]() {
            bCallWaits = true;
            return true;
        };
        eCall = runInObjectThread(
            &context, [&]() { iRan = bWaiting ? 1 : 0; }, options);
        bCallReturned = true;
        bAnswered = true;
    });
    bool bSeen = false;
    pCaller->start();
    const bool bDone = waitServingCallsFrom(pCaller, testDeadlineMs(), [&]() {
        bLooked = true;
        if (!bAnswered)
            return false;
        // The waiting thread looks again only once the call was made.
        if (bAnswerFirst && !bSeen) {
            bSeen = true;
            QDeadlineTimer deadline(testDeadlineMs());
            while (!bCallWaits && !bCallReturned && !deadline.hasExpired())
                QThread::msleep(1);
        }
        return true;
    });
    bWaiting = false;
    QVERIFY(bDone);
    NORVEX_TRY_VERIFY(bCallReturned);
    QVERIFY(pCaller->wait(QDeadlineTimer(testDeadlineMs())));
    delete pCaller;
    QCOMPARE(eCall, eStatus);
    QCOMPARE(iRan.load(), eStatus == ThreadCallStatus::Done ? int(bRunsInTheWait) : -1);
}

QTEST_GUILESS_MAIN(TestThread)
#include "tst_thread.moc"
