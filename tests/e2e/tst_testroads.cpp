// A test item in the daemon judges the lines of a child process: one test sees
// "READY" and a value and passes, one waits for a line that never comes and
// fails by its time limit after its retries; the script reports the captured
// value and the totals and ends the program.

#include "common/norvexprocess.h"

#include <QtTest>

class TestTestRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void childProcessFeedsATestItem();
};

void TestTestRoads::childProcessFeedsATestItem()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // The device repeats its lines until the program ends it.
    QVERIFY(norvex.writeFile(QStringLiteral("project/device.sh"),
                             "sleep 0.3\nwhile true; do echo READY; sleep 0.05; echo VALUE=42; sleep 0.05; done\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/tests.js"),
                             "function connect() {\n"
                             "  var t = to.createTest('Values', '', 5000, 1);\n"
                             "  t.createCondition(0, 'ready', 'READY');\n"
                             "  t.createCondition(0, 'value', 'VALUE=(\\\\d+)').setCallback('gotValue');\n"
                             "  var a = to.createTest('Absent', '', 150, 1);\n"
                             "  a.setRetryCount(2);\n"
                             "  a.createCondition(0, 'never', 'NEVER');\n"
                             "  to.start();\n"
                             "}\n"
                             "function gotValue(testIndex, ConditionIndex) {\n"
                             "  to.trace('captured value ' + to.getTest(testIndex).getCondition(+ConditionIndex)"
                             ".getCapturedText());\n"
                             "}\n"
                             "function testsFinished(totalRuns, failedRuns) {\n"
                             "  to.trace('totals: runs=' + totalRuns + ' failed=' + failedRuns);\n"
                             "  so.closeLogger(0);\n"
                             "}\n"));
    QVERIFY(norvex.writeIni(QStringLiteral("project/tests.nvp"),
                            {{"Project", {{"ProjectName", "tests"}}},
                             {"ConfigItem1",
                              {{"ItemType", "ComObject"}, {"Title", "Dev"}, {"ItemName", "ComDevice1"},
                               {"TargetItem", "ConfigItem2"}}},
                             {"ComDevice1",
                              {{"DeviceType", "Process"}, {"DeviceName", "/bin/sh"},
                               {"Parameters", norvex.filePath(QStringLiteral("project/device.sh"))},
                               {"Title", "Dev"}, {"OpenMode", "ReadWrite"}, {"Active", true}, {"LineMode", true},
                               {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}}},
                             {"ConfigItem2", {{"ItemType", "TestObject"}, {"Title", "Tests"}, {"ItemName", "TestObject1"}}},
                             {"TestObject1", {{"ScriptFileName", "tests.js"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/tests.nvp")), qPrintable(norvex.errorString()));

    // The script ends the program by itself once the series is over.
    QVERIFY2(norvex.waitForFinished(30000), qPrintable(QString::fromUtf8(norvex.log().right(3000))));
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QVERIFY2(norvex.exitCode() == 0, norvex.output().right(4000).constData());

    QVERIFY2(norvex.countInLog(QStringLiteral("Values: Test passed")) == 1, norvex.log().right(4000).constData());
    QCOMPARE(norvex.countInLog(QStringLiteral("captured value 42")), 1);
    QCOMPARE(norvex.countInLog(QStringLiteral("TestCondition: ready: Condition passed")), 1);
    // Three runs of the retry series, each traced, each ended by the time limit.
    QCOMPARE(norvex.countInLog(QStringLiteral("Absent: Test running")), 3);
    QCOMPARE(norvex.countInLog(QStringLiteral("Absent: Test failed due to timeout after 150 ms")), 3);
    QCOMPARE(norvex.countInLog(QStringLiteral("ConfigItemTestObject::trace: Tests finished")), 1);
    QCOMPARE(norvex.countInLog(QStringLiteral("totals: runs=1 failed=1")), 1);
}

QTEST_MAIN(TestTestRoads)
#include "tst_testroads.moc"
