// Tests and conditions on a host stub: matching, time limits, verdicts of
// conditions and sub tests, repeat and retry series, events and their order.

#include "testhoststub.h"

#include "common/deadline.h"
#include "configview/treewidgetitem.h"
#include "dueevents.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

// Checks tests, their conditions and sub tests by running them on a stub host that records events,
// traces, calls and results. Each test function builds its own host, so no state passes from one
// function or data row to the next. The usual path is to create the tests, install a callback that
// plays the script, call run(), feed messages or verdicts, and compare the states, tree rows and
// recorded lists. Where a verdict depends on a timer, the comparison waits for it, and a further
// wait may follow to show that nothing else happens.
class TestTestEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the slot of the same name plus _data and runs it once per row.
    // Renaming one without the other breaks that pairing, and QFETCH then finds no data.
    void conditionMatching_data();
    void conditionMatching();
    void conditionTimeLimits_data();
    void conditionTimeLimits();
    void conditionVerdictsDecideTheTest_data();
    void conditionVerdictsDecideTheTest();
    void series_data();
    void series();
    void reportWaitKeepsTheEventLoopAndStopEndsIt();
    void subTestsStartByBlockingMode();
    void subTestVerdicts_data();
    void subTestVerdicts();
    void eventOrderAndResults();
    void messageReachesEveryRunningSubTest();
    void addChildKeepsOneOwnerAndNoCycle_data();
    void addChildKeepsOneOwnerAndNoCycle();
    void timeOfATestThatNeverRan();
    void nothingChangesWhileTheDeviceIsStopped();
    void linkCopiesTreeAndConditions();
    void stoppedByItsEndCallbackRunsNoMore_data();
    void stoppedByItsEndCallbackRunsNoMore();
    void pauseHoldsTheWaitsOfASeries_data();
    void pauseHoldsTheWaitsOfASeries();
};

void TestTestEngine::conditionMatching_data()
{
    QTest::addColumn<QString>("passed");
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");
    // The state travels as an int because getState() is compared as one. Each enumerator is
    // therefore cast with int() here and in the comparisons.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("captured");

    QTest::newRow("passed pattern in payload") << "VALUE=\\d+" << "" << "x VALUE=42" << "" << int(TS_PASSED)
                                               << "VALUE=42";
    // Both patterns occur in this one payload. The row fixes the precedence: the failed pattern
    // decides, and the captured text is ERR rather than OK.
    QTest::newRow("failed wins in the same message") << "OK" << "ERR" << "OK ERR" << "" << int(TS_FAILED) << "ERR";
    QTest::newRow("failed in metadata beats passed in payload")
            << "OK" << "ERR" << "OK" << "ERR meta" << int(TS_FAILED) << "ERR";
    QTest::newRow("passed pattern in metadata") << "tag" << "" << "none" << "my tag" << int(TS_PASSED) << "tag";
    QTest::newRow("one capture group") << "VALUE=(\\d+)" << "" << "VALUE=42" << "" << int(TS_PASSED) << "42";
    // The groups are joined without a separator, so VALUE and 42 give VALUE42. The equals sign
    // lies outside both groups and is lost.
    QTest::newRow("two capture groups joined") << "(\\w+)=(\\d+)" << "" << "VALUE=42" << "" << int(TS_PASSED)
                                               << "VALUE42";
    QTest::newRow("no match keeps running") << "VALUE" << "ERR" << "READY" << "" << int(TS_RUNNING) << "";
    // An empty regular expression matches every text, so an empty pattern has to be treated as no
    // pattern. Otherwise this condition would be decided by its first message.
    QTest::newRow("empty patterns never match") << "" << "" << "anything" << "meta" << int(TS_RUNNING) << "";
}

void TestTestEngine::conditionMatching()
{
    QFETCH(QString, passed);
    QFETCH(QString, failed);
    QFETCH(QString, payload);
    QFETCH(QString, metadata);
    QFETCH(int, state);
    QFETCH(QString, captured);

    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"));
    TestCondition *pCondition = pTest->createCondition(0, QStringLiteral("C"), passed, failed);
    pTest->run();
    // Running the test also starts its condition. This is checked first, so that a verdict found
    // below can only come from the message.
    QCOMPARE(pCondition->getState(), int(TS_RUNNING));
    pCondition->processMessage(TestHostStub::message(payload, metadata));
    QCOMPARE(pCondition->getState(), state);
    QCOMPARE(pCondition->getCapturedText(), captured);
    if (state != TS_RUNNING) {
        // Works out which field the trace must quote: the payload if the deciding pattern occurs
        // in it, else the metadata. For payload OK and metadata "ERR meta" with state failed, ERR
        // is not in the payload, so "ERR meta" is expected.
        const QString strField = payload.contains(QRegularExpression(state == TS_FAILED ? failed : passed))
                ? payload
                : metadata;
        QCOMPARE(host.m_lEvents.last().m_strEventMessage.isEmpty(), false);
        QVERIFY(host.m_lTraces.contains(QStringLiteral("TestCondition: C: %1: Found: \"%2\" in \"%3\"")
                                                .arg(state == TS_FAILED ? "Condition failed" : "Condition passed",
                                                     captured, strField)));
        // Column 1 of the condition's row shows the verdict as text, so the row is checked along
        // with the state behind it.
        QCOMPARE(pCondition->m_pTreeItem->text(1),
                 state == TS_FAILED ? QStringLiteral("Condition failed") : QStringLiteral("Condition passed"));
    }
}

void TestTestEngine::conditionTimeLimits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stateText");

    // With no pattern the row is expected to show only the separator " vs. " in its message
    // column. The other two rows expect the last matching message, tick, to remain there after the
    // time-out.
    QTest::newRow("plain condition fails by time-out") << "plain"
                                                       << "" << int(TS_FAILED_BY_TIMEOUT) << " vs. "
                                                       << "Condition failed due to timeout after 300 ms";
    QTest::newRow("delay passes by time-out") << "delay"
                                              << "tick" << int(TS_PASSED_BY_TIMEOUT) << "tick"
                                              << "Delay passed due to timeout after 300 ms";
    QTest::newRow("watchdog fails by time-out") << "watchdog"
                                                << "tick" << int(TS_FAILED_BY_TIMEOUT) << "tick"
                                                << "WatchDog failed due to timeout after 300 ms";
}

// Shows that the same limit ends in a pass for a delay and in a failure for a watchdog or a plain
// condition. For the first two, each matching message must also start the limit afresh.
void TestTestEngine::conditionTimeLimits()
{
    QFETCH(QString, kind);
    QFETCH(QString, pattern);
    QFETCH(int, state);
    QFETCH(QString, message);
    QFETCH(QString, stateText);

    // The ticks below come well within the limit, and together they outlast it.
    constexpr int kLimitMs = 300;
    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"));
    TestCondition *pCondition = kind == QLatin1String("delay") ? pTest->createDelay(kLimitMs, "C", pattern)
        : kind == QLatin1String("watchdog")                    ? pTest->createWatchDog(kLimitMs, "C", pattern)
                                                               : pTest->createCondition(kLimitMs, "C");
    pTest->run();
    QElapsedTimer sinceTick;
    sinceTick.start();
    // Matching messages keep a delay or watchdog from deciding. A machine that
    // stalled for nearly the limit may have decided it: such a pause is not judged.
    if (!pattern.isEmpty()) {
        // Six ticks 60 ms apart take at least 360 ms, which is more than the limit of 300 ms. A
        // condition that did not restart its limit at each tick would be decided before the loop
        // ends.
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(60);
            // The bound is 300 * 9 / 10 = 270 ms. The time is read before the tick is delivered,
            // because the delivery restarts the limit and would hide how long the gap really was.
            const bool bWithinLimit = sinceTick.elapsed() < kLimitMs * 9 / 10;
            pCondition->processMessage(TestHostStub::message(QStringLiteral("tick")));
            sinceTick.restart();
            // After a longer gap the state is left unjudged here, but the loop goes on. The final
            // comparison still holds, since a condition decided early has the same time-out
            // verdict.
            if (bWithinLimit)
                QCOMPARE(pCondition->getState(), int(TS_RUNNING));
        }
    }
    // For a delay or watchdog the verdict comes only once a full limit has passed since the last
    // tick, so this comparison has to wait.
    NORVEX_TRY_COMPARE(pCondition->getState(), state);
    QCOMPARE(host.m_lEvents.last().m_strTestEvent.isEmpty(), false);
    QCOMPARE(pCondition->m_pTreeItem->text(1), stateText);
    QCOMPARE(pCondition->m_pTreeItem->text(2), message);
}

void TestTestEngine::conditionVerdictsDecideTheTest_data()
{
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("result");

    // P: decided passed, F: failed, ~ fault tolerant, D: delay of 20 ms.
    QTest::newRow("all passed") << QStringList{"P", "P"} << int(TS_PASSED) << "All conditions passed";
    // The entry "open" starts with none of P, F or D. It becomes a condition without a limit that
    // nobody decides, so the test can reach its verdict only if the first failure is enough.
    QTest::newRow("one failure fails at once") << QStringList{"F", "open"} << int(TS_FAILED) << "1 condition failed";
    // The tolerated failure leaves the test running until the second condition passes. It still
    // counts then, so the test fails with one failed condition.
    QTest::newRow("tolerated failure fails once all decided")
            << QStringList{"F~", "P"} << int(TS_FAILED) << "1 condition failed";
    QTest::newRow("two tolerated failures") << QStringList{"F~", "F~"} << int(TS_FAILED) << "2 conditions failed";
    QTest::newRow("tolerated delay passing by time-out is a tolerated failure")
        << QStringList{"D~", "P"} << int(TS_FAILED) << "1 condition failed";
    QTest::newRow("tolerated delay alone fails once it passed by time-out")
        << QStringList{"D~"} << int(TS_FAILED) << "1 condition failed";
    QTest::newRow("delay passing by time-out is a pass")
        << QStringList{"D", "P"} << int(TS_PASSED) << "All conditions passed";
    QTest::newRow("tolerated delay and a tolerated failure")
        << QStringList{"D~", "F~"} << int(TS_FAILED) << "2 conditions failed";
    // The failure here is not tolerated, yet the test must wait for the running delay before it
    // fails. This differs from the row with an open plain condition, which does not hold the
    // verdict back.
    QTest::newRow("running delay keeps the verdict open") << QStringList{"D", "F"} << int(TS_FAILED)
                                                          << "1 condition failed";
}

void TestTestEngine::conditionVerdictsDecideTheTest()
{
    QFETCH(QStringList, conditions);
    QFETCH(int, state);
    QFETCH(QString, result);

    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"));
    for (int i = 0; i < conditions.size(); ++i) {
        const QString &c = conditions.at(i);
        // No message is ever sent in this test, so the pattern given to the delay cannot match and
        // its 20 ms run out undisturbed.
        TestCondition *p = c.startsWith('D') ? pTest->createDelay(20, QString::number(i), QStringLiteral("never"))
                                              : pTest->createCondition(0, QString::number(i));
        p->setFaultTolerance(c.endsWith('~'));
    }
    pTest->run();
    for (int i = 0; i < conditions.size(); ++i) {
        const QString &c = conditions.at(i);
        // Only P and F entries get a verdict by script. Delays are left to their time limit, and
        // "open" stays undecided.
        if (c.startsWith('P') || c.startsWith('F'))
            pTest->getCondition(i)->setState(c.startsWith('P'), QStringLiteral("by script"));
    }
    // This looks for the exact entry "D", so rows that hold only "D~" skip the check. It must stay
    // ahead of the waiting comparison, which gives the delay time to end.
    if (conditions.contains(QStringLiteral("D")))
        QCOMPARE(pTest->getState(), int(TS_RUNNING));
    NORVEX_TRY_COMPARE(pTest->getState(), state);
    QCOMPARE(pTest->m_strResult, result);
}

void TestTestEngine::series_data()
{
    QTest::addColumn<bool>("retry");
    QTest::addColumn<uint>("count");
    QTest::addColumn<QString>("verdicts"); // per run: P passed, F failed, T time-out
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("state");
    QTest::addColumn<uint>("failedRuns");

    // The second of three runs fails, which raises the failed count to 1 but does not end the
    // series. The last run passes, and that verdict is the one reported.
    QTest::newRow("repeat 3 reports once with the last verdict") << false << 3u << "PFP" << 3 << int(TS_PASSED)
                                                                 << 1u;
    QTest::newRow("retry 2 fail fail pass") << true << 2u << "FFP" << 3 << int(TS_PASSED) << 2u;
    QTest::newRow("retry that passes at once") << true << 2u << "P" << 1 << int(TS_PASSED) << 0u;
    // Two retries allow three runs in all. The letter T makes the callback do nothing, so each run
    // ends by its 30 ms limit and counts as failed.
    QTest::newRow("retries run out by time-outs") << true << 2u << "TTT" << 3 << int(TS_FAILED_BY_TIMEOUT) << 3u;
}

void TestTestEngine::series()
{
    QFETCH(bool, retry);
    QFETCH(uint, count);
    QFETCH(QString, verdicts);
    QFETCH(int, runs);
    QFETCH(int, state);
    QFETCH(uint, failedRuns);

    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"), 30);
    QVERIFY(retry ? pTest->setRetryCount(count) : pTest->setRepeatCount(count));
    // A retry count leaves out the first attempt while a repeat count includes it. Retry 2
    // therefore leaves 3 runs to go, and repeat 3 leaves 3 as well.
    QCOMPARE(pTest->getRemainingCount(), retry ? count + 1 : count);
    int iRun = 0;
    host.m_fnOnCall = [&](const QString &, int) {
        // Each run uses up one letter, so the string needs a letter for every expected run. An
        // extra run would read past its end.
        const QChar c = verdicts.at(iRun++);
        if (c == 'P')
            pTest->passed(QStringLiteral("ok"));
        else if (c == 'F')
            pTest->failed(QStringLiteral("bad"));
    };
    // The spy has to exist before run(), because a series without waits may report while run() is
    // still active.
    QSignalSpy spy(pTest, &Test::signalTestState);
    pTest->run();
    NORVEX_TRY_COMPARE(spy.size(), 1);
    // The second argument of the signal carries the state. Only one signal is expected for the
    // whole series, however many runs it took.
    QCOMPARE(spy.at(0).at(1).toInt(), state);
    QCOMPARE(iRun, runs);
    QCOMPARE(int(pTest->m_uTotalRuns), runs);
    QCOMPARE(pTest->m_uFailedRuns, failedRuns);
    QCOMPARE(host.m_lStateTraces.count(QStringLiteral("T: Test running")), runs);
    if (state == TS_FAILED_BY_TIMEOUT)
        QCOMPARE(host.m_lStateTraces.count(QStringLiteral("T: Test failed due to timeout after 30 ms")), runs);
    // Leaves more time than the 30 ms limit of a run, so that a surplus run or a second report
    // would show in the two counts below.
    QTest::qWait(50);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(iRun, runs);
}

void TestTestEngine::reportWaitKeepsTheEventLoopAndStopEndsIt()
{
    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"));
    // A single run followed by a delay of 150 ms: the verdict is there at once, but the report to
    // the parent is held back until the delay is over.
    pTest->setRepeatCount(1, 150);
    host.m_fnOnCall = [&](const QString &, int) { pTest->passed(QString()); };
    QSignalSpy spy(pTest, &Test::signalTestState);
    pTest->run();
    // run() returned before the repeat delay is over: the wait is not blocking.
    QCOMPARE(pTest->getState(), int(TS_PASSED));
    QCOMPARE(spy.size(), 0);
    NORVEX_TRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), int(TS_PASSED));

    // Stop during the wait reports at once, as stopped.
    pTest->reset(nullptr);
    spy.clear();
    pTest->run();
    QCOMPARE(spy.size(), 0);
    pTest->stop();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), int(TS_STOPPED));
    // Waits longer than the 150 ms delay. If stop() had left the held report pending, it would
    // arrive now as a second signal.
    QTest::qWait(200);
    QCOMPARE(spy.size(), 1);
}

void TestTestEngine::subTestsStartByBlockingMode()
{
    TestHostStub host;
    Test *pParent = host.createTest(QStringLiteral("P"));
    Test *pA = host.createSubTest(pParent, QStringLiteral("A"));
    Test *pB = host.createSubTest(pParent, QStringLiteral("B"));
    Test *pC = host.createSubTest(pParent, QStringLiteral("C"));
    // The hidden sub test is built directly and not through createSubTest, so it has to be entered
    // in the host's list by hand.
    Test *pHidden = new Test(&host, pParent, false, QStringLiteral("Hidden"), {}, {}, 0, 1);
    host.m_lTests.append(pHidden);
    // Only A is made non-blocking. The parent therefore starts A and goes on to B, and B, which
    // blocks, keeps C from starting.
    pA->setBlockingMode(false);
    pParent->run();
    QCOMPARE(pA->getState(), int(TS_RUNNING));
    QCOMPARE(pB->getState(), int(TS_RUNNING));
    QCOMPARE(pC->getState(), int(TS_READY));
    pA->passed(QString());
    // The end of A moves the start sequence on by one. C starts although the blocking B is still
    // running.
    QCOMPARE(pC->getState(), int(TS_RUNNING));
    QCOMPARE(pB->getState(), int(TS_RUNNING));
    QCOMPARE(host.m_lStateTraces.contains(QStringLiteral("P.C: Test running")), true);
    pB->passed(QString());
    pC->passed(QString());
    // The sub test without a row is never started and keeps the parent open.
    QCOMPARE(pHidden->getState(), int(TS_READY));
    QCOMPARE(pParent->getState(), int(TS_RUNNING));
    pHidden->setActive(false);
    // Hands the parent the verdict of C once more, which makes it judge its sub tests again. The
    // hidden one is inactive by now and no longer keeps the parent open.
    pParent->slotTestState(pC, TS_PASSED);
    QCOMPARE(pParent->getState(), int(TS_PASSED));
    QCOMPARE(pParent->m_strResult, QStringLiteral("All sub tests passed"));
}

void TestTestEngine::subTestVerdicts_data()
{
    QTest::addColumn<bool>("childFaultTolerant");
    QTest::addColumn<QString>("children"); // P, F, f = fault-tolerant failing
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("result");

    // The tolerated failure of the first sub test already decides the parent as passed. The second
    // never gets its verdict and must end up canceled.
    QTest::newRow("tolerated failure passes at once") << false << "fP" << int(TS_PASSED)
                                                      << "1 sub test failed, but accepted";
    QTest::newRow("failure fails") << false << "PF" << int(TS_FAILED) << "1 sub test failed";
    QTest::newRow("child fault tolerance counts passes") << true << "PPf" << int(TS_PASSED) << "2 sub tests passed";
    QTest::newRow("child fault tolerance counts failures") << true << "PfF" << int(TS_FAILED) << "1 sub test failed";
}

void TestTestEngine::subTestVerdicts()
{
    QFETCH(bool, childFaultTolerant);
    QFETCH(QString, children);
    QFETCH(int, state);
    QFETCH(QString, result);

    TestHostStub host;
    Test *pParent = host.createTest(QStringLiteral("P"));
    pParent->setChildFaultTolerance(childFaultTolerant);
    QList<Test *> lChildren;
    for (int i = 0; i < children.size(); ++i) {
        Test *p = host.createSubTest(pParent, QString::number(i));
        // Non-blocking sub tests all start with the parent, so the loop below can give them
        // verdicts in index order without waiting for one to start.
        p->setBlockingMode(false);
        p->setFaultTolerance(children.at(i) == 'f');
        lChildren.append(p);
    }
    pParent->run();
    // Stops as soon as the parent is decided, so sub tests after that point get no verdict from
    // the script. For "fP" only index 0 is handled, which leaves the canceled state of index 1 to
    // be checked.
    for (int i = 0; i < children.size() && pParent->getState() == TS_RUNNING; ++i) {
        if (children.at(i) == 'P')
            lChildren.at(i)->passed(QString());
        else
            lChildren.at(i)->failed(QString());
    }
    QCOMPARE(pParent->getState(), state);
    QCOMPARE(pParent->m_strResult, result);
    if (result.endsWith(QLatin1String("accepted")))
        QCOMPARE(lChildren.at(1)->getState(), int(TS_CANCELED));
}

void TestTestEngine::eventOrderAndResults()
{
    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"));
    pTest->createCondition(0, QStringLiteral("C"), QStringLiteral("GO"));
    pTest->run();
    pTest->processMessage(TestHostStub::message(QStringLiteral("GO")));
    // The condition's verdict comes before the notice that the conditions passed, and the test's
    // own verdict comes last. The whole list is compared, so an added, missing or reordered event
    // fails the test.
    QCOMPARE(host.eventTexts(), (QStringList{"T: Test running", "C: Condition running", "C: Condition passed",
                                             "T: passedConditions", "T: Test passed"}));
    QCOMPARE(host.m_lEvents.at(0).m_uRun, 1u);
    QCOMPARE(host.m_lEvents.at(2).m_eState, quint8(TS_PASSED));
    // The numbers 0 and 4 agree with the indexes of the first and last of the five events above.
    // The host and the test must hold the same entry.
    QCOMPARE(host.m_lResults, (QList<TestResult>{{0, 4, TS_PASSED}}));
    QCOMPARE(pTest->m_lResults, (QList<TestResult>{{0, 4, TS_PASSED}}));
    QCOMPARE(host.m_lCalls, QStringList{"T(testIndex=0)"});
    QCOMPARE(host.m_pRunning, nullptr);
    // The marker is stored after the test has ended, and it must still be recorded as a new last
    // event.
    pTest->storeFileMarker(QStringLiteral("note"), QStringLiteral("shot.png"));
    QCOMPARE(host.m_lEvents.last().m_eState, quint8(TS_FILEMARKER));
    QCOMPARE(host.m_lEvents.last().m_strFile, QStringLiteral("shot.png"));
}

void TestTestEngine::messageReachesEveryRunningSubTest()
{
    TestHostStub host;
    Test *pParent = host.createTest(QStringLiteral("P"));
    QList<Test *> lChildren;
    for (const char *psz : {"A", "B", "C"}) {
        Test *p = host.createSubTest(pParent, QString::fromLatin1(psz));
        // With blocking sub tests only A would be running when the message arrives, and the test
        // would say nothing about delivery to several.
        p->setBlockingMode(false);
        p->createCondition(0, QStringLiteral("c"), QStringLiteral("X"));
        lChildren.append(p);
    }
    pParent->run();
    // A leaves the running list on this message; B and C still get it.
    pParent->processMessage(TestHostStub::message(QStringLiteral("X")));
    for (Test *p : lChildren)
        QCOMPARE(p->getState(), int(TS_PASSED));
    QCOMPARE(pParent->getState(), int(TS_PASSED));
}

void TestTestEngine::addChildKeepsOneOwnerAndNoCycle_data()
{
    QTest::addColumn<QString>("child");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("moved");

    QTest::newRow("itself") << "A" << "A" << false;
    // The tree is Top, below it A, below that A1, with Other beside Top. Moving Top below A1 would
    // close a loop, so the call must change nothing.
    QTest::newRow("own ancestor") << "Top" << "A1" << false;
    QTest::newRow("already its child") << "A" << "Top" << false;
    QTest::newRow("sub test of another parent moves") << "A1" << "Other" << true;
    QTest::newRow("top-level test moves below") << "Other" << "A" << true;
}

void TestTestEngine::addChildKeepsOneOwnerAndNoCycle()
{
    QFETCH(QString, child);
    QFETCH(QString, parent);
    QFETCH(bool, moved);

    TestHostStub host;
    Test *pTop = host.createTest(QStringLiteral("Top"));
    Test *pA = host.createSubTest(pTop, QStringLiteral("A"));
    host.createSubTest(pA, QStringLiteral("A1"));
    host.createTest(QStringLiteral("Other"));
    // Finds a test by name in the host's list. The result is used without a check for null, so a
    // row may name only the four tests created above.
    auto find = [&](const QString &s) {
        for (Test *p : host.m_lTests) {
            if (p->getTestName() == s)
                return p;
        }
        return static_cast<Test *>(nullptr);
    };
    Test *pChild = find(child);
    Test *pParent = find(parent);
    // Has to be read before the move, which replaces it. It is null for a top-level test, whose
    // former owner is the host's list instead.
    Test *pOldParent = pChild->m_pParent;
    pParent->addChild(pChild);
    // Adding null must be harmless. The checks below run after this call and would show any change
    // it made.
    pParent->addChild(nullptr);
    if (moved) {
        QCOMPARE(pChild->getParent(), pParent);
        QCOMPARE(pParent->m_children.m_lTests.count(pChild), 1);
        QCOMPARE(pChild->m_pTreeItem->parent(), pParent->m_pTreeItem);
        if (pOldParent)
            QVERIFY(!pOldParent->m_children.m_lTests.contains(pChild));
        else
            QVERIFY(!host.m_lTopLevel.contains(pChild));
    } else {
        QCOMPARE(pChild->getParent(), pOldParent);
    }
    // No test is below itself, and each is listed by exactly one owner.
    for (Test *p : host.m_lTests) {
        QVERIFY(!p->m_pParent || !p->isAncestorOf(p->m_pParent));
        // Counts the entries in the top-level list and in the child lists of all tests. When Other
        // moves below A, this gives 0 + 1 = 1; an entry left behind at top level would make it 2.
        int iOwners = host.m_lTopLevel.count(p);
        for (Test *q : host.m_lTests)
            iOwners += q->m_children.m_lTests.count(p);
        QCOMPARE(iOwners, 1);
    }
}

void TestTestEngine::timeOfATestThatNeverRan()
{
    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"));
    TestCondition *pCondition = pTest->createCondition(0, QStringLiteral("C"));
    // Stopping a test that never ran still sets its state to stopped, but there is no start to
    // measure from, so the time must stay 0. The second stop() shows that a repeated call does not
    // change this.
    pTest->stop();
    QCOMPARE(pTest->getTime(), 0u);
    QCOMPARE(pCondition->getTime(), 0u);
    QCOMPARE(pTest->getState(), int(TS_STOPPED));
    pTest->stop();
    QCOMPARE(pTest->getTime(), 0u);
}

void TestTestEngine::nothingChangesWhileTheDeviceIsStopped()
{
    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"));
    TestCondition *pCondition = pTest->createCondition(0, QStringLiteral("C"));
    // Set only after the test and condition exist, so that just run() and setState() meet the
    // stopped host. Both must leave states, events and the row text untouched.
    host.m_bStarted = false;
    pTest->run();
    pCondition->setState(true, QStringLiteral("x"));
    QCOMPARE(pTest->getState(), int(TS_READY));
    QCOMPARE(pCondition->getState(), int(TS_READY));
    QVERIFY(host.m_lEvents.isEmpty());
    QCOMPARE(pCondition->m_pTreeItem->text(1), QString());
}

void TestTestEngine::linkCopiesTreeAndConditions()
{
    TestHostStub host;
    Test *pSource = host.createTest(QStringLiteral("S"));
    pSource->setRetryCount(2);
    host.createSubTest(pSource, QStringLiteral("S1"));
    host.createSubTest(pSource, QStringLiteral("S2"));
    pSource->createDelay(20, QStringLiteral("wait"), QStringLiteral("x"));
    Test *pHolder = host.createTest(QStringLiteral("H"));
    const qsizetype iBefore = host.m_lTests.size();
    Test *pLink = pHolder->addLink(pSource, QStringLiteral("L"));
    QVERIFY(pLink);
    // The source and its two sub tests are copied, which makes three new tests in the host's list.
    QCOMPARE(host.m_lTests.size(), iBefore + 3);
    // The link does not take over the retry mode. Two retries of the source become a plain repeat
    // count of 2 + 1 = 3.
    QCOMPARE(pLink->getRepeatCount(), 3u);
    QCOMPARE(pLink->m_bRetry, false);
    QCOMPARE(pLink->getChildCount(), 2u);
    QVERIFY(pLink->getChild(1)->m_pTreeItem->font(0).italic());
    QCOMPARE(pLink->m_pTreeItem->parent(), pHolder->m_pTreeItem);
    TestCondition *pCopy = pLink->getCondition(QStringLiteral("wait"));
    QVERIFY(pCopy && pCopy->m_bDelay);
    QCOMPARE(pCopy->m_strImage, QStringLiteral("./images/clock.png"));
    QCOMPARE(pHolder->addLink(nullptr, QStringLiteral("x")), nullptr);

    // A link of a test below itself copies what the test had before.
    Test *pSelf = pHolder->addLink(pHolder, QStringLiteral("Self"));
    // When the link is made, the holder has one child, L. The new link must not count itself among
    // the children to copy, or the copying would feed on its own result.
    QCOMPARE(pSelf->getChildCount(), 1u);
}

void TestTestEngine::stoppedByItsEndCallbackRunsNoMore_data()
{
    QTest::addColumn<uint>("delay");
    QTest::addColumn<bool>("retry");

    QTest::newRow("repeat series") << 0u << false;
    QTest::newRow("repeat series with a delay") << 40u << false;
    QTest::newRow("retry series of failures") << 0u << true;
}

void TestTestEngine::stoppedByItsEndCallbackRunsNoMore()
{
    QFETCH(uint, delay);
    QFETCH(bool, retry);

    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"));
    // Both settings plan three runs, as two retries come on top of the first attempt. Without the
    // stop, the series would go on in every row.
    QVERIFY(retry ? pTest->setRetryCount(2, delay) : pTest->setRepeatCount(3, delay));
    pTest->setCallback(QStringLiteral("ended"));
    // The test's own call and its end callback both arrive here and are told apart by name. The
    // first gives the verdict, and the second stops the test from within its own ending.
    host.m_fnOnCall = [&](const QString &strName, int) {
        if (strName == QLatin1String("ended"))
            pTest->stop();
        else if (retry)
            pTest->failed(QStringLiteral("bad"));
        else
            pTest->passed(QStringLiteral("ok"));
    };
    QSignalSpy spy(pTest, &Test::signalTestState);
    pTest->run();
    // Waits one millisecond beyond the delay, so a next run that was still planned would have come
    // due.
    letDueEventsHappen(int(delay) + 1);
    QCOMPARE(pTest->getState(), int(TS_STOPPED));
    QCOMPARE(pTest->m_uTotalRuns, 1u);
    QCOMPARE(host.m_lStateTraces.count(QStringLiteral("T: Test running")), 1);
    // Its series is over: the parent hears so once, as stopped.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), int(TS_STOPPED));
    // One of the three planned runs was used. The stop ends the series without clearing the rest,
    // so 3 - 1 = 2 remain.
    QCOMPARE(pTest->getRemainingCount(), 2u);
}

void TestTestEngine::pauseHoldsTheWaitsOfASeries_data()
{
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("delay");

    QTest::newRow("between runs") << 3u << 40u;
    // With a count of 1 no further run follows, so what the pause holds back here is the report of
    // the series.
    QTest::newRow("before the series is reported") << 1u << 40u;
    QTest::newRow("next run asked for, not yet started") << 3u << 0u;
}

void TestTestEngine::pauseHoldsTheWaitsOfASeries()
{
    QFETCH(uint, count);
    QFETCH(uint, delay);

    TestHostStub host;
    Test *pTest = host.createTest(QStringLiteral("T"));
    pTest->setRepeatCount(count, delay);
    // The first verdict is followed by a pause at once.
    host.m_fnOnCall = [&](const QString &, int) {
        // The verdict has to come before the pause, so that the pause falls into the wait after
        // the run. The check for the first run keeps the later runs from pausing the series again
        // after resume().
        pTest->passed(QStringLiteral("ok"));
        if (pTest->m_uTotalRuns == 1)
            pTest->pause();
    };
    QSignalSpy spy(pTest, &Test::signalTestState);
    pTest->run();
    letDueEventsHappen(int(delay) + 1);
    QCOMPARE(pTest->m_uTotalRuns, 1u);
    // The delay has passed by now, yet neither a second run nor a report may have happened while
    // the test is paused.
    QCOMPARE(spy.size(), 0);
    QCOMPARE(host.m_lStateTraces.count(QStringLiteral("T: Test running")), 1);

    // Resume continues the series where it was held.
    pTest->resume();
    NORVEX_TRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), int(TS_PASSED));
    // Counts all runs of the series, the one before the pause included. A resume that started the
    // series over would give one run too many.
    QCOMPARE(pTest->m_uTotalRuns, count);
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(TestTestEngine)
#include "tst_testengine.moc"
