// Run control of a test item in the daemon: a test stopped by its own end
// callback, a pause during a repeat delay, a start after a stop in the middle
// of a series, and the report of a second series. Each script traces what it
// sees; the report pages are read back where a case asks for them.

#include "common/e2eproject.h"
#include "common/norvexprocess.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

namespace {

// "Thrice" runs three times; its end callback stops the tests after the first.
const char s_szStopInCallback[] = R"(
function connect() {
    to.createTest('Thrice', 'pass').setRepeatCount(3).setCallback('ended');
    to.start();
}
function pass(testIndex) {
    to.getTest(testIndex).passed('ok');
}
function ended(testIndex) {
    to.stop();
    so.timerStartSingle(so.timerCreate('check', ''), 50);
}
function check(p) {
    var t = to.getTest(0);
    to.trace('done runs=' + (t.getRepeatCount() - t.getRemainingCount()) + ' state=' + t.getState());
}
function testsFinished(totalRuns, failedRuns) {
    to.trace('finished ' + totalRuns + ' ' + failedRuns);
}
)";

// Three runs 100 ms apart; the first verdict pauses, 300 ms later a resume.
const char s_szPauseInDelay[] = R"(
var runs = 0;
function connect() {
    to.createTest('Thrice', 'pass').setRepeatCount(3, 100);
    to.start();
}
function pass(testIndex) {
    to.getTest(testIndex).passed('ok');
    if (++runs == 1) {
        to.pause();
        so.timerStartSingle(so.timerCreate('check', ''), 300);
    }
}
function check(p) {
    to.trace('held runs=' + runs);
    to.resume();
}
function testsFinished(totalRuns, failedRuns) {
    to.trace('done runs=' + runs + ' total=' + totalRuns + ' failed=' + failedRuns);
}
)";

// Five runs; the second stops the tests, a start follows, then a stop and the report.
const char s_szStartAfterStop[] = R"(
var runs = 0;
function connect() {
    to.setRepeatCount(5);
    to.createTest('Once', 'once');
    to.start();
}
function once(testIndex) {
    if (++runs == 2) {
        to.stop();
        so.timerStartSingle(so.timerCreate('again', ''), 1);
    } else {
        to.getTest(testIndex).passed('ok');
    }
}
function again(p) {
    to.start();
    so.timerStartSingle(so.timerCreate('check', ''), 50);
}
function check(p) {
    to.trace('remaining=' + to.getRemainingCount() + ' state=' + to.getTest(0).getState());
    to.stop();
    to.generateHtmlReport();
    to.trace('done');
}
function testsFinished(totalRuns, failedRuns) {
    to.trace('finished ' + totalRuns + ' ' + failedRuns);
}
)";

// Two series of two runs, each a failure and a pass; the second is reported.
const char s_szSecondSeries[] = R"(
var run = 0;
var series = 0;
function connect() {
    to.setRepeatCount(2);
    to.createTest('Flip', 'flip');
    to.start();
}
function flip(testIndex) {
    var t = to.getTest(testIndex);
    if (++run % 2 == 1)
        t.failed('odd run');
    else
        t.passed('even run');
}
function restart(p) {
    to.prepareRestart();
    to.start();
}
function testsFinished(totalRuns, failedRuns) {
    if (++series == 1) {
        so.timerStartSingle(so.timerCreate('restart', ''), 1);
        return;
    }
    to.generateHtmlReport();
    to.trace('done ' + totalRuns + ' ' + failedRuns);
}
)";

QString traced(const QString &strText)
{
    return QStringLiteral("ConfigItemTestObject::trace: ") + strText;
}

// The text of a report page of the test item "Runs", tags left out.
QString pageText(const NorvexProcess &norvex, const QString &strChapter)
{
    const QDir dir(norvex.filePath(QStringLiteral("project/Runs")));
    const QStringList lFolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (lFolders.isEmpty())
        return QString();
    const QByteArray baPage =
        norvex.fileContent(QStringLiteral("project/Runs/%1/Runs-%2.html").arg(lFolders.last(), strChapter));
    return QString::fromUtf8(baPage).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

} // namespace

class TestTestRuns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runControl_data();
    void runControl();
};

void TestTestRuns::runControl_data()
{
    QTest::addColumn<QByteArray>("baScript");
    QTest::addColumn<QStringList>("lTraced"); // each once, in this order; the last ends the case
    QTest::addColumn<QStringList>("lNotTraced");
    QTest::addColumn<QString>("strChapter"); // report page to read, or empty
    QTest::addColumn<QStringList>("lInPage");
    QTest::addColumn<QStringList>("lNotInPage");

    QTest::newRow("an end callback stops the tests: no further run")
        << QByteArray(s_szStopInCallback)
        << QStringList{"Thrice: Test running", "Thrice: Test stopped", "done runs=1 state=8"}
        << QStringList{"Tests finished"} << QString() << QStringList() << QStringList();
    QTest::newRow("pause holds the repeat delay, resume continues it")
        << QByteArray(s_szPauseInDelay) << QStringList{"held runs=1", "Tests finished", "done runs=3 total=1 failed=0"}
        << QStringList() << QString() << QStringList() << QStringList();
    QTest::newRow("start after a stop in run 2 of 5 begins run 3, which nothing ends")
        << QByteArray(s_szStartAfterStop) << QStringList{"remaining=2 state=8", "done"}
        << QStringList{"Tests finished", "finished 2 0"} << QStringLiteral("Details")
        << QStringList{"Test 3 of 5 running"} << QStringList{"Tests finished"};
    QTest::newRow("the report of a second series counts the runs its tables show")
        << QByteArray(s_szSecondSeries) << QStringList{"done 2 1"} << QStringList() << QStringLiteral("Tests")
        << QStringList{"1 runs failed (50%)", "2 runs at all"} << QStringList{"2 runs failed", "4 runs at all"};
}

void TestTestRuns::runControl()
{
    QFETCH(QByteArray, baScript);
    QFETCH(QStringList, lTraced);
    QFETCH(QStringList, lNotTraced);
    QFETCH(QString, strChapter);
    QFETCH(QStringList, lInPage);
    QFETCH(QStringList, lNotInPage);

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/runs.js"), baScript));
    QVERIFY(norvex.writeIni(QStringLiteral("project/runs.nvp"),
                            {{"Project", {{"ProjectName", "runs"}}},
                             {"ConfigItem1", projectItem("TestObject", "Runs", "TestObject1")},
                             {"TestObject1", {{"ScriptFileName", "runs.js"}, {"Title", "Runs"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/runs.nvp")), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.waitForLog(traced(lTraced.last())), norvex.log().right(4000).constData());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));

    const QString strLog = QString::fromUtf8(norvex.log());
    qsizetype iAfter = 0;
    for (const QString &strText : std::as_const(lTraced)) {
        QVERIFY2(norvex.countInLog(traced(strText)) == 1, qPrintable(strText + QLatin1Char('\n') + strLog.right(4000)));
        const qsizetype iAt = strLog.indexOf(traced(strText));
        QVERIFY2(iAt >= iAfter, qPrintable(strText + QStringLiteral(": out of order")));
        iAfter = iAt;
    }
    for (const QString &strText : std::as_const(lNotTraced))
        QVERIFY2(norvex.countInLog(traced(strText)) == 0, qPrintable(strText + QLatin1Char('\n') + strLog.right(4000)));
    if (strChapter.isEmpty())
        return;
    const QString strPage = pageText(norvex, strChapter);
    QVERIFY2(!strPage.isEmpty(), "no report page");
    for (const QString &strText : std::as_const(lInPage))
        QVERIFY2(strPage.contains(strText), qPrintable(strText + QLatin1Char('\n') + strPage));
    for (const QString &strText : std::as_const(lNotInPage))
        QVERIFY2(!strPage.contains(strText), qPrintable(strText + QLatin1Char('\n') + strPage));
}

QTEST_MAIN(TestTestRuns)
#include "tst_testruns.moc"
