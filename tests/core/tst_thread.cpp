#include "core/objectthreadcall.h"
#include "core/thread.h"

#include "common/deadline.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// Stands in for a script host: counts the watchdog triggers.
class ScriptHost : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void triggerWatchdog() { ++m_nTriggers; }

public:
    int m_nTriggers = 0;
};

} // namespace

class TestThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void objectThreadCall();
    void objectThreadCallAbandoned();
    void zeroReturnsAtOnce();
    void waitsDispatchNothing_data();
    void waitsDispatchNothing();
    void sleepWithoutHostOrSlot();
    void msleepBlocksEvents();
    void waitBoundedEnds_data();
    void waitBoundedEnds();
    // Last: it asks the process to end.
    void waitBoundedGivesWayToAStop();
};

void TestThread::zeroReturnsAtOnce()
{
    ScriptHost host;
    bool bFired = false;
    QTimer::singleShot(0, &host, [&] { bFired = true; });
    Thread::busyWait(0);
    Thread::sleep(0, &host);
    QCOMPARE(host.m_nTriggers, 0);
    QVERIFY(!bFired);
}

void TestThread::waitsDispatchNothing_data()
{
    QTest::addColumn<bool>("bHost");
    QTest::addColumn<int>("ms");
    QTest::newRow("busyWait 20 ms") << false << 20;
    QTest::newRow("sleep of a script host 60 ms") << true << 60;
}

// What comes due while a thread waits is delivered after the wait, never
// inside it: the caller's state cannot change under it.
void TestThread::waitsDispatchNothing()
{
    QFETCH(bool, bHost);
    QFETCH(int, ms);
    ScriptHost host;
    QObject context;
    bool bFired = false;
    QTimer::singleShot(0, &context, [&] { bFired = true; });
    QMetaObject::invokeMethod(
        &context, [&] { bFired = true; }, Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    if (bHost)
        Thread::sleep(uint(ms), &host);
    else
        Thread::busyWait(uint(ms));
    QVERIFY(timer.elapsed() >= ms - 1);
    QVERIFY(!bFired);
    // The watchdog is kept quiet on every slice, about every Thread::kWaitSliceMs.
    if (bHost)
        QVERIFY2(host.m_nTriggers >= 1 && host.m_nTriggers <= ms, qPrintable(QString::number(host.m_nTriggers)));
    NORVEX_TRY_VERIFY(bFired);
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

void TestThread::sleepWithoutHostOrSlot()
{
    QObject plain;
    QElapsedTimer timer;
    timer.start();
    Thread::sleep(10, nullptr);
    Thread::sleep(10, &plain);
    // Each wait ends once the next pass would reach its time.
    QVERIFY(timer.elapsed() >= 18);
}

void TestThread::msleepBlocksEvents()
{
    QObject context;
    bool bFired = false;
    QTimer::singleShot(0, &context, [&] { bFired = true; });
    QElapsedTimer timer;
    timer.start();
    Thread::msleep(15);
    QVERIFY(timer.elapsed() >= 14);
    QVERIFY(!bFired);
    NORVEX_TRY_VERIFY(bFired);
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

QTEST_GUILESS_MAIN(TestThread)
#include "tst_thread.moc"
