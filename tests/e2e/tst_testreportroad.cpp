// A test item in the daemon judges the lines of a child process and, when its
// series is over, its script asks for the HTML report: the pages appear in a
// dated folder beside the project, made from the shipped template, and no
// browser is started.

#include "common/norvexprocess.h"

#include <QDir>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

// Runs the program end to end on a project written into its working folder, then judges it by its
// exit, its files and its log. One slot does everything in a fixed order: device script, test
// script and project file are written before the start, and the report is read only after the
// process has ended. The text the device prints is chosen to break a page that inserts it
// unescaped, so the parsing of the summary is the main check.
class TestTestReportRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void finishedSeriesWritesReport();
};

void TestTestReportRoad::finishedSeriesWritesReport()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // The loop has no end, so the run can finish only through the test script. The echoed text
    // holds markup, a bare ampersand and a placeholder-like word.
    QVERIFY(norvex.writeFile(QStringLiteral("project/device.sh"),
                             "sleep 0.3\nwhile true; do echo 'READY <b>&%CHAPTER%'; sleep 0.05; done\n"));
    // The condition's group captures what follows "READY ", here "<b>&%CHAPTER%". The report is
    // requested before closeLogger, which ends the program.
    QVERIFY(norvex.writeFile(QStringLiteral("project/tests.js"),
                             "function connect() {\n"
                             "  to.setProjectName('Road');\n"
                             "  to.createTest('Login', '', 5000, 1).createCondition(0, 'ready', 'READY (.*)');\n"
                             "  to.start();\n"
                             "}\n"
                             "function testsFinished(totalRuns, failedRuns) {\n"
                             "  to.generateHtmlReport();\n"
                             "  so.closeLogger(0);\n"
                             "}\n"));
    // TargetItem sends the device's lines to ConfigItem2, and each ItemName names the group
    // holding that item's settings.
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
                             {"ConfigItem2", {{"ItemType", "TestObject"}, {"Title", "Road"}, {"ItemName", "TestObject1"}}},
                             {"TestObject1", {{"ScriptFileName", "tests.js"}, {"Title", "Road"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/tests.nvp")), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.waitForFinished(30000), qPrintable(QString::fromUtf8(norvex.log().right(3000))));
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);

    // The project's template copy and one dated report folder with the pages.
    QCOMPARE(norvex.fileContent(QStringLiteral("project/Road.html")),
             norvex.fileContent(QStringLiteral("templates/TestReport.html")));
    const QStringList lFolders = QDir(norvex.filePath(QStringLiteral("project/Road")))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Checked before at(0) is used, which needs a non-empty list.
    QCOMPARE(lFolders.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{14}$")).match(lFolders.at(0)).hasMatch(), qPrintable(lFolders.at(0)));
    const QDir report(norvex.filePath(QStringLiteral("project/Road/") + lFolders.at(0)));
    // The exact list also rejects stray files. The sort is case-sensitive, so "logo.png" follows
    // the "Road" names.
    QCOMPARE(report.entryList(QDir::Files, QDir::Name),
             (QStringList{"Road-Details.html", "Road-Summary.html", "Road-Tests.html", "logo.png"}));

    // The summary reads as XML; what the device sent stays text.
    QFile summary(report.filePath(QStringLiteral("Road-Summary.html")));
    QVERIFY(summary.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&summary);
    QString strText;
    QStringList lBold;
    bool bBold = false;
    // A parse error also makes atEnd() true, so malformed markup ends the loop and shows up in
    // hasError() below.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            strText += xml.text();
            // last() is valid here because the flag is set only together with a new entry. Text is
            // appended since one run of characters may arrive in several tokens.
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
    // The reader has decoded the entities, so escaped input compares equal to what the device
    // printed; a raw tag would be missing from this text.
    QVERIFY(strText.contains(QStringLiteral("Found: \"<b>&%CHAPTER%\" in \"READY <b>&%CHAPTER%\"")));
    // Bold only in the header rows of the tables.
    QVERIFY(!lBold.isEmpty());
    for (const QString &strBold : std::as_const(lBold))
        QVERIFY2(QStringList({"TimeStamp [s]", "RealTime", "TestName", "TestEvent", "EventMessage"}).contains(strBold),
                 qPrintable(strBold));
    QVERIFY(norvex.countInLog(QStringLiteral("ChildWindowTestObject::generatePageDetails")) >= 1);
}

QTEST_MAIN(TestTestReportRoad)
#include "tst_testreportroad.moc"
