// A test item in the daemon judges the lines of a child process: one test sees
// "READY" and a value and passes, one waits for a line that never comes and
// fails by its time limit after its retries; the script reports the captured
// value and the totals and ends the program. At the end of a series the
// script asks for the HTML report: the pages appear in a dated folder beside
// the project, made from the shipped template, and no browser is started.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"

#include <QDir>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// project/tests.nvp: a child process running project/device.sh (baDevice),
// whose lines go to a test item (and its window) of the given title running
// project/tests.js (baScript).
bool writeProject(const NorvexProcess &norvex, const QString &strTitle, const QByteArray &baDevice,
                  const QByteArray &baScript)
{
    return norvex.writeFile(QStringLiteral("project/device.sh"), baDevice)
        && norvex.writeFile(QStringLiteral("project/tests.js"), baScript)
        && norvex.writeIni(
            QStringLiteral("project/tests.nvp"),
            {{"Project", {{"ProjectName", "tests"}}},
             {"ConfigItem1",
              {{"ItemType", "ComObject"}, {"Title", "Dev"}, {"ItemName", "ComDevice1"}, {"TargetItem", "ConfigItem2"}}},
             {"ComDevice1", shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/device.sh")))},
             {"ConfigItem2", {{"ItemType", "TestObject"}, {"Title", strTitle}, {"ItemName", "TestObject1"}}},
             {"TestObject1", {{"ScriptFileName", "tests.js"}, {"Title", strTitle}}}});
}

} // namespace

class TestTestRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void childProcessFeedsATestItem();
    void finishedSeriesWritesReport();
};

void TestTestRoads::childProcessFeedsATestItem()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // The device repeats its lines until the program ends it.
    QVERIFY(writeProject(norvex, QStringLiteral("Tests"),
                         "sleep 0.3\nwhile true; do echo READY; sleep 0.05; echo VALUE=42; sleep 0.05; done\n",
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
    QVERIFY2(norvex.startProject(QStringLiteral("project/tests.nvp")), qPrintable(norvex.errorString()));

    // The script ends the program by itself once the series is over.
    QVERIFY2(norvex.waitForFinished(), qPrintable(QString::fromUtf8(norvex.log().right(3000))));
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

void TestTestRoads::finishedSeriesWritesReport()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(writeProject(norvex, QStringLiteral("Road"),
                         "sleep 0.3\nwhile true; do echo 'READY <b>&%CHAPTER%'; sleep 0.05; done\n",
                         "function connect() {\n"
                         "  to.setProjectName('Road');\n"
                         "  to.createTest('Login', '', 5000, 1).createCondition(0, 'ready', 'READY (.*)');\n"
                         "  to.start();\n"
                         "}\n"
                         "function testsFinished(totalRuns, failedRuns) {\n"
                         "  to.generateHtmlReport();\n"
                         "  so.closeLogger(0);\n"
                         "}\n"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/tests.nvp")), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.waitForFinished(), qPrintable(QString::fromUtf8(norvex.log().right(3000))));
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);

    // The project's template copy and one dated report folder with the pages.
    QCOMPARE(norvex.fileContent(QStringLiteral("project/Road.html")),
             norvex.fileContent(QStringLiteral("templates/TestReport.html")));
    const QStringList lFolders =
        QDir(norvex.filePath(QStringLiteral("project/Road"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(lFolders.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{14}$")).match(lFolders.at(0)).hasMatch(),
             qPrintable(lFolders.at(0)));
    const QDir report(norvex.filePath(QStringLiteral("project/Road/") + lFolders.at(0)));
    QCOMPARE(report.entryList(QDir::Files, QDir::Name),
             (QStringList{"Road-Details.html", "Road-Summary.html", "Road-Tests.html", "logo.png"}));

    // The summary reads as XML; what the device sent stays text.
    QFile summary(report.filePath(QStringLiteral("Road-Summary.html")));
    QVERIFY(summary.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&summary);
    QString strText;
    QStringList lBold;
    bool bBold = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            strText += xml.text();
            if (bBold)
                lBold.last() += xml.text();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("b")) {
            bBold = true;
            lBold.append(QString());
        } else if (xml.isEndElement() && xml.name() == QLatin1String("b")) {
            bBold = false;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(strText.contains(QStringLiteral("Failed test runs: 0 of 1 (0%)")));
    QVERIFY(strText.contains(QStringLiteral("Found: \"<b>&%CHAPTER%\" in \"READY <b>&%CHAPTER%\"")));
    // Bold only in the header rows of the tables.
    QVERIFY(!lBold.isEmpty());
    for (const QString &strBold : std::as_const(lBold))
        QVERIFY2(QStringList({"TimeStamp [s]", "RealTime", "TestName", "TestEvent", "EventMessage"}).contains(strBold),
                 qPrintable(strBold));
    QVERIFY(norvex.countInLog(QStringLiteral("ChildWindowTestObject::generatePageDetails")) >= 1);
}

QTEST_MAIN(TestTestRoads)
#include "tst_testroads.moc"
