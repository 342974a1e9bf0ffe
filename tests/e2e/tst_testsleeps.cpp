// Run control of a test item in the daemon given inside a test function's
// sleep: three runs of P (passes at once) and W (sleeps 800 ms), and a timer
// that stops or pauses the tests while W sleeps in run 1. A stop ends the
// series there, and the next start begins run 2; a pause holds until the
// resume, which goes on with run 1 to the end of the series.

#include "common/e2eproject.h"
#include "common/norvexprocess.h"

#include <QtTest>

namespace {

const char s_szStopInSleep[] = R"(
var runs = 0;
function connect() {
    to.setRepeatCount(3);
    to.createTest('P', 'pass');
    to.createTest('W', 'wait');
    to.start();
}
function pass(testIndex) {
    to.getTest(testIndex).passed('at once');
}
function wait(testIndex) {
    if (++runs == 1)
        so.timerStartSingle(so.timerCreate('halt', ''), 200);
    so.sleep(800);
    to.getTest(testIndex).passed('slept');
    if (runs == 1)
        so.timerStartSingle(so.timerCreate('check', ''), 2500);
}
function halt(p) {
    to.stop();
}
function run() {
    return to.getRepeatCount() - to.getRemainingCount();
}
function check(p) {
    to.trace('after the stop: run ' + run() + ', W ' + to.getTest(1).getState());
    to.start();
    to.trace('next start: run ' + run());
    to.stop();
    to.trace('done');
}
function testsFinished(totalRuns, failedRuns) {
    to.trace('finished ' + totalRuns + ' ' + failedRuns);
}
)";

// W's sub test S decides it once W's function has returned.
const char s_szPauseInSleep[] = R"(
var runs = 0;
function connect() {
    to.setRepeatCount(3);
    to.createTest('P', 'pass');
    to.createTest(to.createTest('W', 'wait'), 'S', 'pass');
    to.start();
}
function pass(testIndex) {
    to.getTest(testIndex).passed('at once');
}
function wait(testIndex) {
    if (++runs == 1)
        so.timerStartSingle(so.timerCreate('hold', ''), 200);
    so.sleep(800);
    if (runs == 1)
        so.timerStartSingle(so.timerCreate('check', ''), 500);
}
function hold(p) {
    to.pause();
}
function check(p) {
    to.trace('held: W ' + to.getTest(1).getState() + ', S ' + to.getTest(2).getState());
    to.resume();
}
function testsFinished(totalRuns, failedRuns) {
    to.trace('finished ' + totalRuns + ' ' + failedRuns);
}
)";

QString traced(const QString &strText)
{
    return QStringLiteral("ConfigItemTestObject::trace: ") + strText;
}

} // namespace

class TestTestSleeps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runControlInASleep_data();
    void runControlInASleep();
};

void TestTestSleeps::runControlInASleep_data()
{
    QTest::addColumn<QByteArray>("baScript");
    QTest::addColumn<QStringList>("lTraced"); // each once, in this order; the last ends the case
    QTest::addColumn<QStringList>("lNotTraced");

    QTest::newRow("stop in W's sleep after P passed: no further run, the next start begins run 2")
        << QByteArray(s_szStopInSleep)
        << QStringList{"P: Test passed", "W: Test stopped", "after the stop: run 1, W 8", "next start: run 2", "done"}
        << QStringList{"Tests finished", "finished "};
    QTest::newRow("pause in W's sleep: held until the resume, which goes on to the end of the series")
        << QByteArray(s_szPauseInSleep) << QStringList{"W: Test paused",   "held: W 3, S 1", "W: Test running",
                                                       "W.S: Test passed", "W: Test passed", "finished 3 0"}
        << QStringList{"W: Test failed"};
}

void TestTestSleeps::runControlInASleep()
{
    QFETCH(QByteArray, baScript);
    QFETCH(QStringList, lTraced);
    QFETCH(QStringList, lNotTraced);

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/sleeps.js"), baScript));
    QVERIFY(norvex.writeIni(QStringLiteral("project/sleeps.nvp"),
                            {{"Project", {{"ProjectName", "sleeps"}}},
                             {"ConfigItem1", projectItem("TestObject", "Sleeps", "TestObject1")},
                             {"TestObject1", {{"ScriptFileName", "sleeps.js"}, {"Title", "Sleeps"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/sleeps.nvp")), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.waitForLog(traced(lTraced.last())), norvex.log().right(4000).constData());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));

    const QString strLog = QString::fromUtf8(norvex.log());
    qsizetype iAfter = 0;
    for (const QString &strText : std::as_const(lTraced)) {
        const qsizetype iAt = strLog.indexOf(traced(strText), iAfter);
        QVERIFY2(iAt >= 0, qPrintable(strText + QStringLiteral(": missing or out of order\n") + strLog.right(4000)));
        iAfter = iAt;
    }
    for (const QString &strText : std::as_const(lNotTraced))
        QVERIFY2(norvex.countInLog(traced(strText)) == 0, qPrintable(strText + QLatin1Char('\n') + strLog.right(4000)));
}

QTEST_MAIN(TestTestSleeps)
#include "tst_testsleeps.moc"
