// Run control of a test item in the daemon given inside a test function's
// sleep: three runs of P (passes at once) and W (sleeps 800 ms), and a timer
// that stops or pauses the tests while W sleeps in run 1. A stop ends the
// series there, and the next start begins run 2; a pause holds until the
// resume, which goes on with run 1 to the end of the series, W's verdict given
// during the pause included. And a restart of the project (disconnect, then
// connect) asked for inside W's sleep, by its own script or another
// project's: the project connects again and its tests run anew.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"

#include <QtTest>

namespace {

// Three runs of P and W. W sleeps 800 ms and then runs pszAfterSleep; in run 1
// the timer "act" runs pszAction 200 ms into the sleep, and the timer "check"
// runs pszCheck iCheckMs after W's function returned. pszW makes W (and its
// sub tests) in "connect".
QByteArray seriesScript(const char *pszW, const char *pszAfterSleep, const char *pszAction, int iCheckMs,
                        const char *pszCheck)
{
    return QStringLiteral(R"(
var runs = 0;
function connect() {
    to.setRepeatCount(3);
    to.createTest('P', 'pass');
    %1
    to.start();
}
function pass(testIndex) {
    to.getTest(testIndex).passed('at once');
}
function wait(testIndex) {
    if (++runs == 1)
        so.timerStartSingle(so.timerCreate('act', ''), 200);
    so.sleep(800);
    %2
    if (runs == 1)
        so.timerStartSingle(so.timerCreate('check', ''), %3);
}
function act(p) {
    %4
}
function run() {
    return to.getRepeatCount() - to.getRemainingCount();
}
function check(p) {
    %5
}
function testsFinished(totalRuns, failedRuns) {
    to.trace('finished ' + totalRuns + ' ' + failedRuns);
}
)")
        .arg(QLatin1String(pszW), QLatin1String(pszAfterSleep), QString::number(iCheckMs), QLatin1String(pszAction),
             QLatin1String(pszCheck))
        .toUtf8();
}

const char s_szW[] = "to.createTest('W', 'wait');";
const char s_szPassW[] = "to.getTest(testIndex).passed('slept');";

// The restart: P (the project of sleeps.nvp) disconnected and connected again,
// the answers marked in answers.txt.
const char s_szRestart[] = R"(
    var e = so.getProjectExplorer();
    var pP = e.openProject(so.projectDir() + '/sleeps.nvp');
    so.fileClose(so.fileOpen(so.projectDir() + '/restarted', 'w'));
    answer('disconnect=' + e.disconnectProject(pP));
    answer('connect=' + e.connectProject(pP));
)";

const char s_szAnswer[] = R"(
function answer(s) {
    var h = so.fileOpen(so.projectDir() + '/answers.txt', 'rw');
    so.fileWrite(h, s + ';');
    so.fileClose(h);
}
)";

// P's test script: W sleeps in its first run; once restarted it passes at
// once. The tests start from a timer, so that opening P returns before W sleeps.
QByteArray restartedScript(const QByteArray &baInSleep)
{
    return QByteArray(s_szAnswer) + R"(
function connect() {
    to.trace('connected');
    to.createTest('W', 'wait');
    so.timerStartSingle(so.timerCreate('go', ''), 0);
}
function go(p) {
    to.start();
}
function wait(testIndex) {
    if (so.fileExists(so.projectDir() + '/restarted')) {
        to.getTest(testIndex).passed('after the restart');
        return;
    }
)" + baInSleep + R"(
    so.fileClose(so.fileOpen(so.projectDir() + '/sleeping', 'w'));
    so.sleep(20000);
}
function restart(p) {
)" + s_szRestart + R"(
}
function testsFinished(totalRuns, failedRuns) {
    to.trace('finished ' + totalRuns + ' ' + failedRuns);
}
)";
}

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
    void restartInASleep_data();
    void restartInASleep();
};

void TestTestSleeps::runControlInASleep_data()
{
    QTest::addColumn<QByteArray>("baScript");
    QTest::addColumn<QStringList>("lTraced"); // each once, in this order; the last ends the case
    QTest::addColumn<QStringList>("lNotTraced");

    QTest::newRow("stop in W's sleep after P passed: no further run, the next start begins run 2")
        << seriesScript(s_szW, s_szPassW, "to.stop();", 2500,
                        "to.trace('after the stop: run ' + run() + ', W ' + to.getTest(1).getState());\n"
                        "    to.start();\n"
                        "    to.trace('next start: run ' + run());\n"
                        "    to.stop();\n"
                        "    to.trace('done');")
        << QStringList{"P: Test passed", "W: Test stopped", "after the stop: run 1, W 8", "next start: run 2", "done"}
        << QStringList{"Tests finished", "finished "};
    // W's sub test S decides it once W's function has returned.
    QTest::newRow("pause in W's sleep: held until the resume, which goes on to the end of the series")
        << seriesScript("to.createTest(to.createTest('W', 'wait'), 'S', 'pass');", "", "to.pause();", 500,
                        "to.trace('held: W ' + to.getTest(1).getState() + ', S ' + to.getTest(2).getState());\n"
                        "    to.resume();")
        << QStringList{"W: Test paused",   "held: W 3, S 1", "W: Test running",
                       "W.S: Test passed", "W: Test passed", "finished 3 0"}
        << QStringList{"W: Test failed"};
    // W gives its verdict after the sleep, while the tests are paused.
    QTest::newRow("pause in W's sleep, W's verdict during the pause: given at the resume, then the series goes on")
        << seriesScript(s_szW, s_szPassW, "to.pause();", 500,
                        "to.trace('held: W ' + to.getTest(1).getState());\n"
                        "    to.resume();")
        << QStringList{"W: Test paused", "held: W 3", "W: Test running", "W: Test passed", "finished 3 0"}
        << QStringList{"W: Test failed"};
}

void TestTestSleeps::restartInASleep_data()
{
    // Who restarts P while W sleeps: P's own script (a timer inside W's sleep),
    // or a script of project Q, which opens P.
    QTest::addColumn<QString>("strWho");
    // The answers of disconnectProject and connectProject: the connected projects.
    QTest::addColumn<QByteArray>("baAnswers");
    QTest::newRow("from its own script") << "own" << QByteArray("disconnect=1;connect=1;");
    QTest::newRow("from another project's test script") << "TestObject" << QByteArray("disconnect=2;connect=2;");
    QTest::newRow("from another project's simulation") << "SimObject" << QByteArray("disconnect=2;connect=2;");
}

// disconnectProject and then connectProject of project P, asked for while P's
// test function sleeps: the disconnect waits until that code has returned (the
// sleep ends for it), and the connect follows it: P's connect hook runs again
// and its tests start anew. (A simulation's two calls cross threads one after
// the other: the disconnect may also be done before its connect comes.)
void TestTestSleeps::restartInASleep()
{
    QFETCH(QString, strWho);
    QFETCH(QByteArray, baAnswers);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const bool bOwn = strWho == QLatin1String("own");
    QVERIFY(norvex.writeFile(
        QStringLiteral("project/sleeps.js"),
        restartedScript(bOwn ? "    so.timerStartSingle(so.timerCreate('restart', ''), 100);\n" : "")));
    QVERIFY(norvex.writeIni(QStringLiteral("project/sleeps.nvp"),
                            {{"Project", {{"ProjectName", "sleeps"}}},
                             {"ConfigItem1", projectItem("TestObject", "Sleeps", "TestObject1")},
                             {"TestObject1", {{"ScriptFileName", "sleeps.js"}, {"Title", "Sleeps"}}}}));
    QString strStart = QStringLiteral("project/sleeps.nvp");
    if (!bOwn) {
        // Q opens P from a timer (a test script) or its start hook (a simulation),
        // and restarts it once W sleeps.
        const bool bSim = strWho == QLatin1String("SimObject");
        const QByteArray baOpen =
            "so.getProjectExplorer().openProject('--start:' + so.projectDir() + '/sleeps.nvp');\n";
        QByteArray baScript = s_szAnswer;
        if (bSim) {
            // Every start of a project starts every simulation: the restart is done once.
            baScript += "var done = false;\n"
                        "function start() {\n"
                        "    if (done) return;\n"
                        "    done = true;\n"
                + baOpen
                + "    while (!so.fileExists(so.projectDir() + '/sleeping')) so.sleep(10);\n" + s_szRestart + "}\n";
        } else {
            baScript += "var t = -1;\n"
                        "function connect() { so.timerStartSingle(so.timerCreate('open', ''), 0); }\n"
                        "function open(p) {\n"
                + baOpen
                + "    t = so.timerCreate('watch', '');\n"
                  "    so.timerStartSingle(t, 10);\n"
                  "}\n"
                  "function watch(p) {\n"
                  "    if (!so.fileExists(so.projectDir() + '/sleeping')) { so.timerStartSingle(t, 10); return; }\n"
                + s_szRestart + "}\n";
        }
        QVERIFY(norvex.writeFile(QStringLiteral("project/q.js"), baScript));
        const QString strGroup = strWho + QStringLiteral("1");
        QVERIFY(norvex.writeIni(
            QStringLiteral("project/q.nvp"),
            {{"Project", {{"ProjectName", "q"}}},
             {"ConfigItem1", projectItem(strWho, "Q", strGroup)},
             {strGroup,
              {{"Active", true},
               {"Title", "Q"},
               {"SimObjectType", "Script"},
               {bSim ? QStringLiteral("FileName") : QStringLiteral("ScriptFileName"), "q.js"}}}}));
        strStart = QStringLiteral("project/q.nvp");
    }
    QVERIFY2(norvex.startProject(strStart), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.waitForLog(traced(QStringLiteral("finished 1 0"))), norvex.log().right(4000).constData());
    // The run may end before the thread that asked for the connect has
    // written what it returned.
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/answers.txt")), baAnswers);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));

    // The connect hook ran again, after the disconnect; W ran twice, and passed
    // in its second run.
    const QString strLog = QString::fromUtf8(norvex.log());
    qsizetype iAfter = 0;
    for (const QString strText : {"connected", "W: Test running", "connected", "W: Test running", "W: Test passed",
                                  "finished 1 0"}) {
        const qsizetype iAt = strLog.indexOf(traced(strText), iAfter);
        QVERIFY2(iAt >= 0, qPrintable(strText + QStringLiteral(": missing or out of order\n") + strLog.right(4000)));
        iAfter = iAt + 1;
    }
    QCOMPARE(norvex.countInLog(traced(QStringLiteral("connected"))), 2);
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
