#include "core/thread.h"

#include <QElapsedTimer>
#include <QTest>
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

void TestThread::busyWaitProcessesEvents()
{
    QFETCH(int, ms);
    QObject context;
    bool bFired = false;
    QTimer::singleShot(ms / 4, &context, [&] { bFired = true; });
    QElapsedTimer timer;
    timer.start();
    Thread::busyWait(uint(ms));
    QVERIFY(timer.elapsed() >= ms - 1);
    QVERIFY(bFired);
}

void TestThread::sleepTriggersWatchdogOnEveryPass()
{
    ScriptHost host;
    int nEvents = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++nEvents; });
    ticker.start(2);
    QElapsedTimer timer;
    timer.start();
    Thread::sleep(20, &host);
    QVERIFY(timer.elapsed() >= 19);
    // A pass blocks 1 ms whenever the clock has not moved: about two passes per millisecond.
    QVERIFY2(host.m_nTriggers >= 3 && host.m_nTriggers <= 2 * 20 + 4, qPrintable(QString::number(host.m_nTriggers)));
    QVERIFY(nEvents >= 1);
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
    QTRY_VERIFY(bFired);
}

QTEST_GUILESS_MAIN(TestThread)
#include "tst_thread.moc"
