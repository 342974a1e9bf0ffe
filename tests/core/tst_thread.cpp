#include "core/objectthreadcall.h"
#include "core/thread.h"

#include "common/deadline.h"
#include "common/unqueuedtimer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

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
    void busyWaitProcessesEvents_data();
    void busyWaitProcessesEvents();
    void sleepTriggersWatchdogOnEveryPass();
    void sleepWithoutHostOrSlot();
    void msleepBlocksEvents();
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

void TestThread::busyWaitProcessesEvents_data()
{
    QTest::addColumn<int>("ms");
    QTest::newRow("20 ms") << 20;
    QTest::newRow("60 ms") << 60;
}

// A machine that holds this thread off for most of a wait may leave it no pass
// after an event came due: such a wait is tried again, a wait the thread had
// to itself must do its work.
void TestThread::busyWaitProcessesEvents()
{
    QFETCH(int, ms);
    const QDeadlineTimer deadline(testDeadlineMs());
    for (;;) {
        QObject context;
        bool bFired = false;
        QTimer::singleShot(ms / 4, &context, [&] { bFired = true; });
        QElapsedTimer timer;
        timer.start();
        const UnqueuedTimer runQueue;
        Thread::busyWait(uint(ms));
        QVERIFY(timer.elapsed() >= ms - 1);
        if (bFired)
            break;
        QVERIFY2(runQueue.queued() >= ms / 2 && !deadline.hasExpired(),
                 qPrintable(QStringLiteral("no event processed, %1 ms held off").arg(runQueue.queued())));
    }
}

void TestThread::sleepTriggersWatchdogOnEveryPass()
{
    const QDeadlineTimer deadline(testDeadlineMs());
    for (;;) {
        ScriptHost host;
        int nEvents = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++nEvents; });
        ticker.start(2);
        QElapsedTimer timer;
        timer.start();
        const UnqueuedTimer runQueue;
        Thread::sleep(20, &host);
        QVERIFY(timer.elapsed() >= 19);
        // A pass blocks 1 ms whenever the clock has not moved: about two passes per millisecond.
        const QString strSeen = QStringLiteral("%1 triggers, %2 events, %3 ms held off")
                                    .arg(host.m_nTriggers)
                                    .arg(nEvents)
                                    .arg(runQueue.queued());
        QVERIFY2(host.m_nTriggers <= 2 * 20 + 4, qPrintable(strSeen));
        if (host.m_nTriggers >= 3 && nEvents >= 1)
            break;
        QVERIFY2(runQueue.queued() >= 10 && !deadline.hasExpired(), qPrintable(strSeen));
    }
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
