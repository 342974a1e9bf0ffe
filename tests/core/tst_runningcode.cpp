// Running code: a step that deletes an owner's objects waits for that owner's
// frames only; a call another thread waits for counts as that thread's code.

#include "core/objectthreadcall.h"
#include "core/runningcode.h"

#include "common/deadline.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <atomic>

class TestRunningCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idleStepsWaitForTheirOwnerOnly_data();
    void idleStepsWaitForTheirOwnerOnly();
    void stepOfACallWaitsForTheCallersCode();
    void stepsOfAnOwnerGoInOrderAfterACall();
};

void TestRunningCode::idleStepsWaitForTheirOwnerOnly_data()
{
    QTest::addColumn<int>("iRunning");
    QTest::addColumn<int>("iStepOwner");
    QTest::addColumn<bool>("bAtOnce");
    // Owners: 1 and 2 are projects, 0 is none (a step for 0 waits for any code).
    QTest::newRow("own project's code runs") << 1 << 1 << false;
    QTest::newRow("another project's code runs") << 1 << 2 << true;
    QTest::newRow("a step of no project, code runs") << 1 << 0 << false;
    QTest::newRow("a step of no project, a pass runs") << 0 << 0 << false;
    QTest::newRow("a project's step, a pass runs") << 0 << 1 << true;
}

// A step that deletes objects of an owner waits while a frame of that owner is
// on the stack, and runs from the event loop once it has returned; code of
// other owners holds it back not at all.
void TestRunningCode::idleStepsWaitForTheirOwnerOnly()
{
    QFETCH(int, iRunning);
    QFETCH(int, iStepOwner);
    QFETCH(bool, bAtOnce);
    int aOwners[3] = {};
    const auto owner = [&aOwners](int i) -> const void * { return i == 0 ? nullptr : &aOwners[i]; };
    QStringList lRan;
    {
        const RunningCode::Frame frame(owner(iRunning));
        QVERIFY(RunningCode::isRunning());
        QCOMPARE(RunningCode::runs(owner(iStepOwner)), iRunning != 0 && iRunning == iStepOwner);
        RunningCode::whenIdle(owner(iStepOwner), [&lRan]() { lRan << QStringLiteral("first"); });
        RunningCode::whenIdle(owner(iStepOwner), [&lRan]() { lRan << QStringLiteral("second"); });
        QCOMPARE(lRan.size(), bAtOnce ? 2 : 0);
    }
    NORVEX_TRY_COMPARE(lRan, QStringList({"first", "second"}));
    QVERIFY(!RunningCode::isRunning());

    // A call another thread's code waits for counts as that code here.
    const void *pCaller = owner(1);
    ThreadCallOptions options;
    options.iTimeoutMs = testDeadlineMs();
    QThread *pThread = QThread::create([&]() {
        const RunningCode::Frame frame(pCaller);
        runInObjectThread(
            QCoreApplication::instance(),
            [&]() {
                lRan << (RunningCode::runsOnBehalf(pCaller) && RunningCode::runs(pCaller)
                                 && !RunningCode::runs(owner(2))
                             ? QStringLiteral("on behalf")
                             : QStringLiteral("not on behalf"));
            },
            options);
    });
    pThread->start();
    NORVEX_TRY_VERIFY(pThread->isFinished());
    delete pThread;
    QCOMPARE(lRan.last(), QStringLiteral("on behalf"));
    QVERIFY(!RunningCode::runs(pCaller));
}

// A step asked for in a call another thread's code of that owner waits for
// waits for that code too: it runs in the thread that asked, once the caller's
// frame of the owner has returned, not when the call has.
void TestRunningCode::stepOfACallWaitsForTheCallersCode()
{
    int iProject = 0;
    const void *pProject = &iProject;
    std::atomic<int> iSpins{0};
    std::atomic<bool> bRan{false};
    std::atomic<bool> bRanInFrame{true};
    std::atomic<bool> bFrameEnded{false};
    bool bAfterFrame = false;
    bool bInAsker = false;
    ThreadCallOptions options;
    options.iTimeoutMs = testDeadlineMs();
    QThread *pThread = QThread::create([&]() {
        {
            const RunningCode::Frame frame(pProject);
            runInObjectThread(
                QCoreApplication::instance(),
                [&]() {
                    RunningCode::whenIdle(pProject, [&]() {
                        bAfterFrame = bFrameEnded.load();
                        bInAsker = QThread::currentThread() == QCoreApplication::instance()->thread();
                        bRan = true;
                    });
                },
                options);
            // The asking thread's loop goes round a few times meanwhile.
            const int iFrom = iSpins.load();
            QDeadlineTimer deadline(testDeadlineMs());
            while (iSpins.load() < iFrom + 5 && !deadline.hasExpired())
                QThread::msleep(5);
            bRanInFrame = bRan.load();
            bFrameEnded = true;
        }
    });
    pThread->start();
    QDeadlineTimer deadline(testDeadlineMs());
    while (!(pThread->isFinished() && bRan.load()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        ++iSpins;
    }
    QVERIFY(pThread->wait(testDeadlineMs()));
    delete pThread;
    QVERIFY(bRan.load());
    QVERIFY(!bRanInFrame.load());
    QVERIFY(bAfterFrame);
    QVERIFY(bInAsker);
    QVERIFY(!RunningCode::isRunning());
}

// Steps of one owner go in the order given, though the first was asked for in
// a call another thread's code of that owner waits for (it comes back once
// that code has returned) and the next after the call had returned.
void TestRunningCode::stepsOfAnOwnerGoInOrderAfterACall()
{
    int iProject = 0;
    const void *pProject = &iProject;
    std::atomic<bool> bCallReturned{false};
    std::atomic<bool> bSecondAsked{false};
    QStringList lRan;
    ThreadCallOptions options;
    options.iTimeoutMs = testDeadlineMs();
    QThread *pThread = QThread::create([&]() {
        const RunningCode::Frame frame(pProject);
        runInObjectThread(
            QCoreApplication::instance(),
            [&]() { RunningCode::whenIdle(pProject, [&]() { lRan << QStringLiteral("first"); }); }, options);
        bCallReturned = true;
        // The frame of the owner stays until the asking thread has asked again.
        QDeadlineTimer deadline(testDeadlineMs());
        while (!bSecondAsked.load() && !deadline.hasExpired())
            QThread::msleep(1);
    });
    pThread->start();
    QDeadlineTimer deadline(testDeadlineMs());
    while (!(pThread->isFinished() && lRan.size() == 2) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (bCallReturned.load() && !bSecondAsked.load()) {
            RunningCode::whenIdle(pProject, [&]() { lRan << QStringLiteral("second"); });
            bSecondAsked = true;
        }
        QThread::msleep(1);
    }
    QVERIFY(pThread->wait(testDeadlineMs()));
    delete pThread;
    QCOMPARE(lRan, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
}

QTEST_GUILESS_MAIN(TestRunningCode)
#include "tst_runningcode.moc"
