// Scripts of the built program run as a daemon that block (sleep, loop on the
// watchdog), close their own project or start another one: the road keeps its
// order, nothing crashes, and SIGTERM ends the program soon.

#include "common/e2eproject.h"
#include "common/logfilepayloads.h"
#include "common/norvexprocess.h"

#include <QtTest>

namespace {

// Script lines that append "<text>;" to a file of the project directory.
QByteArray marker(const QString &strFile)
{
    return "var hMarks = so.fileOpen(so.projectDir() + '/" + strFile.toUtf8()
        + "', 'w');\n"
          "function mark(s) { so.fileWrite(hMarks, s + ';'); }\n";
}

// A project of one script item: a simulation (SimObject) or a test window (TestObject).
QMap<QString, QVariantMap> scriptProject(const QString &strName, const QString &strType, const QString &strFile,
                                         const QVariantMap &device = {})
{
    const bool bSim = strType == QLatin1String("SimObject");
    const QString strGroup = strType + QStringLiteral("1");
    QMap<QString, QVariantMap> project{
        {"Project", {{"ProjectName", strName}}},
        {"ConfigItem1", projectItem(strType, "Scripted", strGroup)},
        {strGroup,
         {{"Active", true},
          {"Title", "Scripted"},
          {"SimObjectType", "Script"},
          {bSim ? QStringLiteral("FileName") : QStringLiteral("ScriptFileName"), strFile}}}};
    if (!device.isEmpty()) {
        project.insert("ConfigItem2", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem1"}));
        project.insert("ComDevice1", device);
    }
    return project;
}

// SIGTERM, a clean end, and how long it took.
bool stopTimed(NorvexProcess &norvex, qint64 *piMs)
{
    QElapsedTimer clock;
    clock.start();
    const bool bStopped = norvex.stop();
    *piMs = clock.elapsed();
    return bStopped;
}

} // namespace

class TestScriptRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scriptClosesItsOwnProject_data();
    void scriptClosesItsOwnProject();
    void sleepInProcessMessageKeepsTheRoad();
    void stopEndsBlockedScriptSoon_data();
    void stopEndsBlockedScriptSoon();
    void startOfAnotherProjectNeverNestsStart_data();
    void startOfAnotherProjectNeverNestsStart();
};

void TestScriptRoads::scriptClosesItsOwnProject_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QByteArray>("baCall");
    QTest::addColumn<bool>("bClosed");
    // The delivery that ended the series and the script are on the stack.
    const QByteArray baClose("mark('closed=' + e.closeProject(p));\n");
    const QByteArray baRemove("e.removeProject(p); mark('removed');\n");
    QTest::newRow("test item closes its own project after its series") << "TestObject" << baClose << true;
    QTest::newRow("test item removes its own project file after its series") << "TestObject" << baRemove << false;
    QTest::newRow("simulation closes its own project in start") << "SimObject" << baClose << true;
}

void TestScriptRoads::scriptClosesItsOwnProject()
{
    QFETCH(QString, strType);
    QFETCH(QByteArray, baCall);
    QFETCH(bool, bClosed);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const QByteArray baBody = "var e = so.getProjectExplorer();\n"
                              "var p = e.openProject(so.projectDir() + '/own.nvp');\n"
                              "mark('open');\n"
        + baCall;
    QByteArray baScript = marker(QStringLiteral("marks.txt"));
    QVariantMap device;
    if (strType == QLatin1String("TestObject")) {
        QVERIFY(norvex.writeFile(QStringLiteral("project/device.sh"),
                                 "sleep 0.3\nwhile true; do echo READY; sleep 0.05; done\n"));
        device = shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/device.sh")));
        baScript += "function connect() {\n"
                    "  to.createTest('Ready', '', 5000, 1).createCondition(0, 'ready', 'READY');\n"
                    "  to.start();\n"
                    "}\n"
                    "function testsFinished(totalRuns, failedRuns) {\n"
            + baBody + "}\n";
    } else {
        baScript += "function start() {\n" + baBody + "}\n";
    }
    QVERIFY(norvex.writeFile(QStringLiteral("project/own.js"), baScript));
    QVERIFY(norvex.writeIni(QStringLiteral("project/own.nvp"),
                            scriptProject(QStringLiteral("own"), strType, QStringLiteral("own.js"), device)));
    QVERIFY2(norvex.startProject(QStringLiteral("project/own.nvp")), qPrintable(norvex.errorString()));

    const QByteArray baAnswer = bClosed ? "open;closed=true;" : "open;removed;";
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), baAnswer);
    if (bClosed) {
        // Closed once the script had returned; the program goes on without it.
        QVERIFY2(norvex.waitForLog(QStringLiteral("ProjectExplorer::closeProject: closing")),
                 norvex.log().right(3000).constData());
        QVERIFY(norvex.waitForLog(QStringLiteral("Project::~Project")));
    } else {
        NORVEX_TRY_VERIFY(!QFile::exists(norvex.filePath(QStringLiteral("project/own.nvp"))));
    }
    QVERIFY(norvex.isRunning());
    qint64 iMs = 0;
    QVERIFY2(stopTimed(norvex, &iMs), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    qInfo().noquote() << QStringLiteral("SIGTERM to exit: %1 ms").arg(iMs);
    QCOMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), baAnswer);
}

// A script of the GUI thread that sleeps in processMessage while a device
// floods lines: the log viewer beside it gets every line once, in order.
void TestScriptRoads::sleepInProcessMessageKeepsTheRoad()
{
    constexpr int kLines = 100000;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/flood.sh"),
                             QStringLiteral("seq 1 %1\nexec sleep 600\n").arg(kLines).toUtf8()));
    QVERIFY(norvex.writeFile(QStringLiteral("project/napper.js"),
                             "function processMessage(t, s, p, m) { if (p % 5000 == 0) so.sleep(20); }\n"));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/flood.nvp"),
        {{"Project", {{"ProjectName", "flood"}}},
         {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2", "ConfigItem3"})},
         {"ComDevice1", shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/flood.sh")))},
         {"ConfigItem2", projectItem("TestObject", "Napper", "TestObject1")},
         {"TestObject1", {{"ScriptFileName", "napper.js"}, {"Title", "Napper"}}},
         {"ConfigItem3", projectItem("LogViewerObject", "Log", "LogViewer1")},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/flood.nvp")), qPrintable(norvex.errorString()));

    const QString strLog = QStringLiteral("project/out.log");
    QTRY_VERIFY_WITH_TIMEOUT(norvex.fileContent(strLog).count('\n') >= kLines, 4 * testDeadlineMs());
    qint64 iMs = 0;
    QVERIFY2(stopTimed(norvex, &iMs), qPrintable(norvex.errorString()));
    qInfo().noquote() << QStringLiteral("SIGTERM to exit: %1 ms").arg(iMs);
    const QStringList lPayloads = logFilePayloads(norvex.fileContent(strLog));
    QCOMPARE(lPayloads.size(), kLines);
    for (int i = 0; i < kLines; ++i) {
        if (lPayloads.at(i) != QString::number(i + 1))
            QFAIL(qPrintable(QStringLiteral("line %1 is \"%2\", after \"%3\"")
                                 .arg(i + 1)
                                 .arg(lPayloads.at(i), i > 0 ? lPayloads.at(i - 1) : QString())));
    }
}

void TestScriptRoads::stopEndsBlockedScriptSoon_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QByteArray>("baScript");
    QTest::addColumn<QByteArray>("baReady");
    QTest::newRow("simulation sleeping at top level")
        << "SimObject" << QByteArray("mark('asleep');\nso.sleep(600000);\nmark('awake');\n") << QByteArray("asleep;");
    QTest::newRow("simulation looping on triggerWatchdog in start")
        << "SimObject" << QByteArray("function start() { mark('looping'); while (true) so.triggerWatchdog(); }\n")
        << QByteArray("looping;");
    QTest::newRow("simulation sleeping in disconnect")
        << "SimObject"
        << QByteArray("function start() { mark('started'); }\n"
                      "function disconnect() { mark('asleep'); so.sleep(30000); mark('awake'); }\n")
        << QByteArray("started;");
    QTest::newRow("test window looping on triggerWatchdog in a timer")
        << "TestObject"
        << QByteArray("function connect() { so.timerStartSingle(so.timerCreate('loop', ''), 0); }\n"
                      "function loop() { mark('looping'); while (true) so.triggerWatchdog(); }\n")
        << QByteArray("looping;");
}

void TestScriptRoads::stopEndsBlockedScriptSoon()
{
    QFETCH(QString, strType);
    QFETCH(QByteArray, baScript);
    QFETCH(QByteArray, baReady);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/blocked.js"), marker(QStringLiteral("marks.txt")) + baScript));
    QVERIFY(norvex.writeIni(QStringLiteral("project/blocked.nvp"),
                            scriptProject(QStringLiteral("blocked"), strType, QStringLiteral("blocked.js"))));
    QVERIFY2(norvex.startProject(QStringLiteral("project/blocked.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), baReady);

    qint64 iMs = 0;
    QVERIFY2(stopTimed(norvex, &iMs), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    qInfo().noquote() << QStringLiteral("SIGTERM to exit: %1 ms").arg(iMs);
    // The script did not go on as if nothing happened.
    QVERIFY(!norvex.fileContent(QStringLiteral("project/marks.txt")).contains("awake"));
    QCOMPARE(norvex.countInLog(QStringLiteral("did not end, left running")), 0);
}

void TestScriptRoads::startOfAnotherProjectNeverNestsStart_data()
{
    QTest::addColumn<QByteArray>("baOther");
    QTest::newRow("other project's script returns") << QByteArray("function start() { mark('b'); }\n");
    QTest::newRow("other project's script loops on triggerWatchdog")
        << QByteArray("function start() { mark('b'); while (true) so.triggerWatchdog(); }\n");
}

// Project A's start opens and starts project B, which starts every worker again,
// A's among them: A's start runs again after it returned, never inside itself,
// and SIGTERM ends both.
void TestScriptRoads::startOfAnotherProjectNeverNestsStart()
{
    QFETCH(QByteArray, baOther);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/a.js"),
                             marker(QStringLiteral("a.txt"))
                                 + "var depth = 0;\n"
                                   "function start() {\n"
                                   "  depth++;\n"
                                   "  mark('a' + depth);\n"
                                   "  so.projectExplorer().openProject('--start:' + so.projectDir() + '/b.nvp');\n"
                                   "  depth--;\n"
                                   "}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/b.js"), marker(QStringLiteral("b.txt")) + baOther));
    QVERIFY(norvex.writeIni(QStringLiteral("project/a.nvp"),
                            scriptProject(QStringLiteral("a"), QStringLiteral("SimObject"), QStringLiteral("a.js"))));
    QVERIFY(norvex.writeIni(QStringLiteral("project/b.nvp"),
                            scriptProject(QStringLiteral("b"), QStringLiteral("SimObject"), QStringLiteral("b.js"))));
    QVERIFY2(norvex.startProject(QStringLiteral("project/a.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/b.txt")).startsWith("b;"));
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/a.txt")).count("a1;") >= 2);

    qint64 iMs = 0;
    QVERIFY2(stopTimed(norvex, &iMs), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    qInfo().noquote() << QStringLiteral("SIGTERM to exit: %1 ms").arg(iMs);
    QVERIFY(!norvex.fileContent(QStringLiteral("project/a.txt")).contains("a2;"));
}

QTEST_MAIN(TestScriptRoads)
#include "tst_scriptroads.moc"
