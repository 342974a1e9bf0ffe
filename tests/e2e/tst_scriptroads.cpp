// Scripts of the built program run as a daemon that wait (sleep, loop on the
// watchdog, run a program), close their own project or start another one: what
// reaches a script runs inside its wait, the road keeps its order, nothing
// crashes, and SIGTERM or closing the project ends the wait soon.

#include "common/e2eproject.h"
#include "common/logfilepayloads.h"
#include "common/norvexprocess.h"
#include "common/streamconnect.h"
#include "common/testfiles.h"

#include <QUdpSocket>
#include <QtTest>

#include <sys/resource.h>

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

// Writes project/<name>.js and project/<name>.nvp, a project of that one script item.
bool writeScriptProject(NorvexProcess &norvex, const QString &strName, const QString &strType,
                        const QByteArray &baScript, const QVariantMap &device = {})
{
    return norvex.writeFile(QStringLiteral("project/%1.js").arg(strName), baScript)
        && norvex.writeIni(QStringLiteral("project/%1.nvp").arg(strName),
                           scriptProject(strName, strType, QStringLiteral("%1.js").arg(strName), device));
}

// SIGTERM, a clean end, and how long it took (shown).
bool stopTimed(NorvexProcess &norvex)
{
    QElapsedTimer clock;
    clock.start();
    const bool bStopped = norvex.stop();
    qInfo().noquote() << QStringLiteral("SIGTERM to exit: %1 ms").arg(clock.elapsed());
    return bStopped;
}

// A script item group of strType (test item or user form) running strScript;
// a form gets the one-label form "form.ui" of the project directory.
QVariantMap windowScriptGroup(const QString &strType, const QString &strTitle, const QString &strScript)
{
    QVariantMap group{{"Title", strTitle}, {"ScriptFileName", strScript}};
    if (strType == QLatin1String("UserInterfaceObject"))
        group.insert(QStringLiteral("UserInterfaceFileName"), QStringLiteral("form.ui"));
    return group;
}

const QByteArray s_baForm = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<ui version=\"4.0\"><class>Form</class>\n"
                            "<widget class=\"QWidget\" name=\"Form\"><widget class=\"QLabel\" name=\"labelOut\"/>"
                            "</widget></ui>\n";

// A log viewer group writing strFile.
QVariantMap logGroup(const QString &strFile)
{
    return {{"WriteSynchronousToFile", true}, {"FileName", strFile}};
}

// Script lines of a wait that ends only once the file "wake" is in the project
// directory, marked before and after.
const QByteArray s_baWaitForWake = "  mark('waiting');\n"
                                   "  while (!so.fileExists(so.projectDir() + '/wake')) so.sleep(10);\n"
                                   "  mark('awake');\n";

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
    void waitSeesTheReply_data();
    void waitSeesTheReply();
    void unboundedWaitKeepsTheRoad();
    void ownRunControlRunsInsideSleeps();
    void closeEndsALoopingSimulation_data();
    void closeEndsALoopingSimulation();
    void otherRoadsGoOnDuringASleep_data();
    void otherRoadsGoOnDuringASleep();
    void otherScriptWorksInsideAWait_data();
    void otherScriptWorksInsideAWait();
    void waitInProcessMessageSeesTheReply_data();
    void waitInProcessMessageSeesTheReply();
    void stopUnderAFloodIsNoError_data();
    void stopUnderAFloodIsNoError();
    void otherProjectGoesAtTheCall_data();
    void otherProjectGoesAtTheCall();
    void removedFileIsGoneAtTheCall_data();
    void removedFileIsGoneAtTheCall();
    void answersToLinesOfOneWriteKeepTheirOwnBudgets();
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
    QVERIFY(writeScriptProject(norvex, QStringLiteral("own"), strType, baScript, device));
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
    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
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
    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString()));
    const QByteArray baFile = norvex.fileContent(strLog);
    const QStringList lPayloads = logFilePayloads(baFile);
    QList<QByteArray> lLines = baFile.split('\n');
    lLines.removeAll(QByteArray());
    for (int i = 0; i < lPayloads.size(); ++i) {
        if (i >= kLines || lPayloads.at(i) != QString::number(i + 1))
            QFAIL(qPrintable(QStringLiteral("line %1 of %2 is \"%3\", after \"%4\"")
                                 .arg(i + 1)
                                 .arg(lPayloads.size())
                                 .arg(QString::fromUtf8(lLines.value(i)),
                                      i > 0 ? QString::fromUtf8(lLines.value(i - 1)) : QString())));
    }
    QCOMPARE(lPayloads.size(), kLines);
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
    // The program writes its id, then sleeps 30 s: it is ended with the wait.
    const QByteArray baExecute("function run() {\n"
                               "  var h = so.processOpen('/bin/sh');\n"
                               "  so.processSetParameter(h, '-c');\n"
                               "  so.processSetParameter(h, 'echo $$ > child.pid; exec sleep 30');\n"
                               "  mark('running');\n"
                               "  so.processExecute(h);\n"
                               "  mark('awake');\n"
                               "}\n");
    QTest::newRow("simulation waiting in processExecute in start")
        << "SimObject" << baExecute + "function start() { run(); }\n"
        << QByteArray("running;");
    QTest::newRow("test window waiting in processExecute in a timer")
        << "TestObject" << baExecute + "function connect() { so.timerStartSingle(so.timerCreate('run', ''), 0); }\n"
        << QByteArray("running;");
}

void TestScriptRoads::stopEndsBlockedScriptSoon()
{
    QFETCH(QString, strType);
    QFETCH(QByteArray, baScript);
    QFETCH(QByteArray, baReady);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(
        writeScriptProject(norvex, QStringLiteral("blocked"), strType, marker(QStringLiteral("marks.txt")) + baScript));
    QVERIFY2(norvex.startProject(QStringLiteral("project/blocked.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), baReady);
    // A program run by the script: its id, once it is written.
    const bool bChild = baScript.contains("child.pid");
    qint64 iChild = 0;
    if (bChild) {
        NORVEX_TRY_VERIFY((iChild = norvex.fileContent(QStringLiteral("project/child.pid")).trimmed().toLongLong())
                          > 0);
        QVERIFY(processAlive(iChild));
    }

    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    // The script did not go on as if nothing happened.
    QVERIFY(!norvex.fileContent(QStringLiteral("project/marks.txt")).contains("awake"));
    QCOMPARE(norvex.countInLog(QStringLiteral("did not end, left running")), 0);
    // Nothing the script waited for outlives the program.
    if (bChild)
        NORVEX_TRY_VERIFY2(!processAlive(iChild), qPrintable(QString::number(iChild)));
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
    QVERIFY(writeScriptProject(norvex, QStringLiteral("a"), QStringLiteral("SimObject"),
                               marker(QStringLiteral("a.txt"))
                                   + "var depth = 0;\n"
                                     "function start() {\n"
                                     "  depth++;\n"
                                     "  mark('a' + depth);\n"
                                     "  so.projectExplorer().openProject('--start:' + so.projectDir() + '/b.nvp');\n"
                                     "  depth--;\n"
                                     "}\n"));
    QVERIFY(writeScriptProject(norvex, QStringLiteral("b"), QStringLiteral("SimObject"),
                               marker(QStringLiteral("b.txt")) + baOther));
    QVERIFY2(norvex.startProject(QStringLiteral("project/a.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/b.txt")).startsWith("b;"));
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/a.txt")).count("a1;") >= 2);

    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    QVERIFY(!norvex.fileContent(QStringLiteral("project/a.txt")).contains("a2;"));
}

void TestScriptRoads::waitSeesTheReply_data()
{
    QTest::addColumn<QString>("strType");
    QTest::newRow("simulation") << "SimObject";
    QTest::newRow("test window, in the GUI thread") << "TestObject";
}

// start() sends a request to an echo device and waits for the reply in a loop
// of short sleeps with a time limit: the reply reaches "processMessage" inside
// the wait, and the loop ends as soon as it has come.
void TestScriptRoads::waitSeesTheReply()
{
    QFETCH(QString, strType);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/echo.sh"), "exec cat\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/wait.js"),
                             marker(QStringLiteral("marks.txt"))
                                 + "var got = false;\n"
                                   "function processMessage(t, s, p, m) { if (p == 'REQ1') got = true; }\n"
                                   "function start() {\n"
                                   "  var t0 = Date.now();\n"
                                   "  so.sendMessage('REQ1');\n"
                                   "  while (!got && Date.now() - t0 < 5000) so.sleep(10);\n"
                                   "  mark('got=' + got);\n"
                                   "  mark(Date.now() - t0);\n"
                                   "}\n"));
    QMap<QString, QVariantMap> project =
        scriptProject(QStringLiteral("wait"), strType, QStringLiteral("wait.js"),
                      shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/echo.sh"))));
    // Both ways between the script and the device.
    project[QStringLiteral("ConfigItem1")].insert(QStringLiteral("TargetItem"), QStringList{"ConfigItem2"});
    QVERIFY(norvex.writeIni(QStringLiteral("project/wait.nvp"), project));
    QVERIFY2(norvex.startProject(QStringLiteral("project/wait.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/marks.txt")).count(';') == 2);
    const QList<QByteArray> lMarks = norvex.fileContent(QStringLiteral("project/marks.txt")).split(';');
    QCOMPARE(lMarks.first(), QByteArray("got=true"));
    qInfo().noquote() << QStringLiteral("the reply came after %1 ms").arg(QString::fromUtf8(lMarks.at(1)));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

// A test script that waits for a reply that never comes, without a time
// limit: the daemon's road keeps flowing meanwhile (a ticker into a log
// viewer), and SIGTERM ends the wait.
void TestScriptRoads::unboundedWaitKeepsTheRoad()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/ticker.sh"), "while true; do echo TICK; sleep 0.02; done\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/wait.js"),
                             marker(QStringLiteral("marks.txt"))
                                 + "var got = false;\n"
                                   "function start() {\n"
                                   "  mark('waiting');\n"
                                   "  while (!got) so.sleep(10);\n"
                                   "  mark('awake');\n"
                                   "}\n"));
    QMap<QString, QVariantMap> project =
        scriptProject(QStringLiteral("wait"), QStringLiteral("TestObject"), QStringLiteral("wait.js"));
    project.insert("ConfigItem2", projectItem("ComObject", "Ticker", "ComDevice1", {"ConfigItem3"}));
    project.insert("ComDevice1",
                   shellDevice(QStringLiteral("Ticker"), norvex.filePath(QStringLiteral("project/ticker.sh"))));
    project.insert("ConfigItem3", projectItem("LogViewerObject", "Log", "LogViewer1"));
    project.insert("LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}});
    QVERIFY(norvex.writeIni(QStringLiteral("project/wait.nvp"), project));
    QVERIFY2(norvex.startProject(QStringLiteral("project/wait.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), QByteArray("waiting;"));
    const QString strLog = QStringLiteral("project/out.log");
    const qsizetype iBefore = norvex.fileContent(strLog).count('\n');
    // While the script still waits.
    NORVEX_TRY_VERIFY(norvex.fileContent(strLog).count('\n') >= iBefore + 40);
    QCOMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), QByteArray("waiting;"));
    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    QCOMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), QByteArray("waiting;"));
    QVERIFY(norvex.countInLog(QStringLiteral("so.sleep: cut short, the program is stopping")) >= 1);
}

// A simulation's timer stops its own project twice and starts it again,
// sleeping after each step: its "stop" and "start" hooks run inside those
// sleeps, in order.
void TestScriptRoads::ownRunControlRunsInsideSleeps()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(writeScriptProject(
        norvex, QStringLiteral("own"), QStringLiteral("SimObject"),
        marker(QStringLiteral("marks.txt"))
            + "var begun = false;\n"
              "function start() {\n"
              "  mark('start');\n"
              "  if (!begun) { begun = true; so.timerStartSingle(so.timerCreate('steps', ''), 0); }\n"
              "}\n"
              "function stop() { mark('stop'); }\n"
              "function steps() {\n"
              "  var e = so.getProjectExplorer();\n"
              "  var p = e.openProject(so.projectDir() + '/own.nvp');\n"
              "  mark('a'); e.stopProject(p); so.sleep(200);\n"
              "  mark('b'); e.stopProject(p); so.sleep(200);\n"
              "  mark('c'); e.startProject(p); so.sleep(200);\n"
              "  mark('d');\n"
              "}\n"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/own.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/marks.txt")).contains("d;"));
    QCOMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), QByteArray("start;a;stop;b;stop;c;start;d;"));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

void TestScriptRoads::closeEndsALoopingSimulation_data()
{
    QTest::addColumn<QByteArray>("baWait");
    QTest::newRow("the wait's error ends the loop") << QByteArray("while (!got) so.sleep(10);");
    QTest::newRow("the script catches the error and loops on")
        << QByteArray("while (!got) { try { so.sleep(10); } catch (e) { } }");
}

// Project "looper" runs a simulation whose start() waits in a loop for what
// never comes; another project's script closes it 1.5 s later. The waits are
// cut short, the hooks run as far as the script lets them, and the project is
// gone soon: a script that does not return is ended, not waited for.
void TestScriptRoads::closeEndsALoopingSimulation()
{
    QFETCH(QByteArray, baWait);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(writeScriptProject(norvex, QStringLiteral("looper"), QStringLiteral("SimObject"),
                               marker(QStringLiteral("looper.txt"))
                                   + "var got = false;\n"
                                     "function start() {\n"
                                     "  mark('looping');\n  "
                                   + baWait
                                   + "\n  mark('after');\n"
                                     "}\n"
                                     "function stop() { mark('stop'); }\n"
                                     "function disconnect() { mark('disconnect'); }\n"));
    QVERIFY(writeScriptProject(
        norvex, QStringLiteral("closer"), QStringLiteral("SimObject"),
        marker(QStringLiteral("closer.txt"))
            + "var pLooper = null;\n"
              "function start() {\n"
              "  if (pLooper) return;\n"
              "  pLooper = so.getProjectExplorer().openProject('--start:' + so.projectDir() + '/looper.nvp');\n"
              "  so.timerStartSingle(so.timerCreate('closeIt', ''), 1500);\n"
              "}\n"
              "function closeIt() {\n"
              "  mark('closed=' + so.getProjectExplorer().closeProject(pLooper));\n"
              "}\n"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/closer.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/looper.txt")).startsWith("looping;"));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/closer.txt")), QByteArray("closed=true;"));
    QVERIFY2(norvex.waitForLog(QStringLiteral("Project::~Project")), norvex.log().right(3000).constData());
    const QDateTime tAsked = norvex.loggedAt(QStringLiteral("ProjectExplorer::closeProject: closing"));
    const QDateTime tGone = norvex.loggedAt(QStringLiteral("Project::~Project"));
    QVERIFY(tAsked.isValid() && tGone.isValid());
    const qint64 iCloseMs = tAsked.msecsTo(tGone);
    qInfo().noquote() << QStringLiteral("closed %1 ms after the request").arg(iCloseMs);
    QVERIFY2(iCloseMs < testDeadlineMs() / 6, qPrintable(QString::number(iCloseMs)));
    const QByteArray baMarks = norvex.fileContent(QStringLiteral("project/looper.txt"));
    QVERIFY2(!baMarks.contains("after"), baMarks.constData());
    QCOMPARE(norvex.countInLog(QStringLiteral("left running")), 0);
    // The closer goes on without it.
    QVERIFY(norvex.isRunning());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

void TestScriptRoads::otherRoadsGoOnDuringASleep_data()
{
    QTest::addColumn<QString>("strType");
    QTest::newRow("test item") << "TestObject";
    QTest::newRow("user form") << "UserInterfaceObject";
}

// Device A feeds a GUI-thread script that waits in processMessage for as long
// as the test likes. Meanwhile the roads of the GUI thread go on: a ticker
// into its log, a UDP server into its log, every datagram, and A's own later
// line into A's log and into the script, inside its wait.
void TestScriptRoads::otherRoadsGoOnDuringASleep()
{
    QFETCH(QString, strType);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uUdp = freeUdpPort();
    QVERIFY(uUdp);
    QVERIFY(norvex.writeFile(QStringLiteral("project/a.sh"), "echo GO\necho A2\nexec sleep 600\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/ticker.sh"), "while true; do echo TICK; sleep 0.02; done\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/form.ui"), s_baForm));
    QVERIFY(norvex.writeFile(QStringLiteral("project/sleeper.js"),
                             marker(QStringLiteral("marks.txt"))
                                 + "function processMessage(t, s, p, m) {\n"
                                   "  if (p != 'GO') { mark(p); return; }\n"
                                 + s_baWaitForWake + "}\n"));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/roads.nvp"),
        {{"Project", {{"ProjectName", "roads"}}},
         {"ConfigItem1", projectItem("ComObject", "A", "ComDevice1", {"ConfigItem2", "ConfigItem3"})},
         {"ComDevice1", shellDevice(QStringLiteral("A"), norvex.filePath(QStringLiteral("project/a.sh")))},
         {"ConfigItem2", projectItem(strType, "Sleeper", strType + QStringLiteral("1"))},
         {strType + QStringLiteral("1"), windowScriptGroup(strType, QStringLiteral("Sleeper"), "sleeper.js")},
         {"ConfigItem3", projectItem("LogViewerObject", "LogA", "LogViewer1")},
         {"LogViewer1", logGroup(QStringLiteral("a.log"))},
         {"ConfigItem4", projectItem("ComObject", "Ticker", "ComDevice2", {"ConfigItem5"})},
         {"ComDevice2", shellDevice(QStringLiteral("Ticker"), norvex.filePath(QStringLiteral("project/ticker.sh")))},
         {"ConfigItem5", projectItem("LogViewerObject", "LogB", "LogViewer2")},
         {"LogViewer2", logGroup(QStringLiteral("b.log"))},
         {"ConfigItem6", projectItem("ComObject", "Udp", "ComDevice3", {"ConfigItem7"})},
         {"ComDevice3", udpServer(QStringLiteral("Udp"), uUdp)},
         {"ConfigItem7", projectItem("LogViewerObject", "LogU", "LogViewer3")},
         {"LogViewer3", logGroup(QStringLiteral("u.log"))}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/roads.nvp")), qPrintable(norvex.errorString()));
    const QString strMarks = QStringLiteral("project/marks.txt");
    NORVEX_TRY_VERIFY(norvex.fileContent(strMarks).startsWith("waiting;"));

    // The ticker's road goes on while the script waits.
    const QString strTicks = QStringLiteral("project/b.log");
    const qsizetype iTicks = norvex.fileContent(strTicks).count('\n');
    NORVEX_TRY_VERIFY(norvex.fileContent(strTicks).count('\n') >= iTicks + 20);

    // So does the UDP server's, each burst before the next is sent.
    QUdpSocket peer;
    constexpr int kBursts = 10;
    constexpr int kBurst = 200;
    for (int iBurst = 0; iBurst < kBursts; ++iBurst) {
        for (int i = 0; i < kBurst; ++i) {
            const QByteArray baLine = "U" + QByteArray::number(iBurst * kBurst + i) + "\n";
            QCOMPARE(peer.writeDatagram(baLine, QHostAddress::LocalHost, uUdp), baLine.size());
        }
        const qsizetype iWant = (iBurst + 1) * kBurst;
        NORVEX_TRY_VERIFY2(logFilePayloads(norvex.fileContent(QStringLiteral("project/u.log"))).size() >= iWant,
                           qPrintable(QStringLiteral("burst %1").arg(iBurst)));
    }
    const QStringList lUdp = logFilePayloads(norvex.fileContent(QStringLiteral("project/u.log")));
    QCOMPARE(lUdp.size(), kBursts * kBurst);
    for (int i = 0; i < lUdp.size(); ++i)
        QCOMPARE(lUdp.at(i), QStringLiteral("U%1").arg(i));

    // A's later line goes to its log at once, and to the script inside its
    // wait, nested in the waiting call.
    NORVEX_TRY_COMPARE(logFilePayloads(norvex.fileContent(QStringLiteral("project/a.log"))), QStringList({"GO", "A2"}));
    NORVEX_TRY_COMPARE(norvex.fileContent(strMarks), QByteArray("waiting;A2;"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/wake"), "1"));
    NORVEX_TRY_COMPARE(norvex.fileContent(strMarks), QByteArray("waiting;A2;awake;"));
    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
}

void TestScriptRoads::otherScriptWorksInsideAWait_data()
{
    QTest::addColumn<QString>("strType");
    // What B does with the message, and what it marks by then.
    QTest::addColumn<QByteArray>("baWork");
    QTest::addColumn<QByteArray>("baMarksOfB");
    QTest::newRow("test item waits, the other sleeps 1.5 s")
        << "TestObject" << QByteArray("so.sleep(1500);") << QByteArray("begin;end;");
    QTest::newRow("user form waits, the other sleeps 5 s")
        << "UserInterfaceObject" << QByteArray("so.sleep(5000);") << QByteArray("begin;end;");
    QTest::newRow("test item waits, the other loops endlessly")
        << "TestObject" << QByteArray("while (true) {}") << QByteArray("begin;");
}

// Window scripts share the GUI thread: while script A waits in a sleep loop,
// script B handles a message inside A's wait. B's work counts against B alone:
// A's wait is never ended by the watchdog, and an endless loop of B's is ended
// and named as B's.
void TestScriptRoads::otherScriptWorksInsideAWait()
{
    QFETCH(QString, strType);
    QFETCH(QByteArray, baWork);
    QFETCH(QByteArray, baMarksOfB);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // GO once the test lets it, into B only.
    QVERIFY(norvex.writeFile(QStringLiteral("project/go.sh"),
                             "while [ ! -e '" + norvex.filePath(QStringLiteral("project/go")).toUtf8()
                                 + "' ]; do sleep 0.05; done\necho GO\nexec sleep 600\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/form.ui"), s_baForm));
    QVERIFY(norvex.writeFile(QStringLiteral("project/a.js"),
                             marker(QStringLiteral("a.txt"))
                                 + "function connect() { so.timerStartSingle(so.timerCreate('wait', ''), 0); }\n"
                                   "function wait() {\n"
                                   "  mark('waiting');\n"
                                   "  var end = Date.now() + 5000;\n"
                                   "  try {\n"
                                   "    while (Date.now() < end) so.sleep(10);\n"
                                   "    mark('waited');\n"
                                   "  } catch (e) {\n"
                                   "    mark('caught ' + e);\n"
                                   "  }\n"
                                   "}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/b.js"),
                             marker(QStringLiteral("b.txt")) + "function processMessage(t, s, p, m) {\n  mark('begin');\n  "
                                 + baWork + "\n  mark('end');\n}\n"));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/clocks.nvp"),
        {{"Project", {{"ProjectName", "clocks"}}},
         {"ConfigItem1", projectItem(strType, "A", strType + QStringLiteral("1"))},
         {strType + QStringLiteral("1"), windowScriptGroup(strType, QStringLiteral("A"), "a.js")},
         {"ConfigItem2", projectItem("ComObject", "Go", "ComDevice1", {"ConfigItem3"})},
         {"ComDevice1", shellDevice(QStringLiteral("Go"), norvex.filePath(QStringLiteral("project/go.sh")))},
         {"ConfigItem3", projectItem("TestObject", "B", "TestObject9")},
         {"TestObject9", windowScriptGroup(QStringLiteral("TestObject"), QStringLiteral("B"), "b.js")}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/clocks.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/a.txt")), QByteArray("waiting;"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/go"), "1"));

    // A's loop runs to its end, whatever B did inside it.
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/a.txt")), QByteArray("waiting;waited;"));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/b.txt")), baMarksOfB);
    QCOMPARE(norvex.countInLog(QStringLiteral("wait@")), 0);
    // Only B's endless loop is ended, and named as B's.
    const bool bLoops = !baMarksOfB.endsWith("end;");
    QCOMPARE(norvex.countInLog(QStringLiteral("Runtime timeout")) > 0, bLoops);
    QCOMPARE(norvex.countInLog(QStringLiteral("processMessage@") + norvex.filePath(QStringLiteral("project/b.js"))) > 0,
             bLoops);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

void TestScriptRoads::waitInProcessMessageSeesTheReply_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<bool>("bSameDevice");
    // The program's stack limit (ulimit -s) in KiB: 0 as the runner has it,
    // -1 unlimited (new threads then get the system's default).
    QTest::addColumn<int>("iStackKib");
    QTest::newRow("simulation, reply over another device") << "SimObject" << false << 0;
    QTest::newRow("simulation, reply over the same device") << "SimObject" << true << 0;
    QTest::newRow("test item, reply over another device") << "TestObject" << false << 0;
    QTest::newRow("test item, reply over the same device") << "TestObject" << true << 0;
    QTest::newRow("simulation, stack limit 8 MiB") << "SimObject" << true << 8192;
    QTest::newRow("simulation, stack limit 3 MiB") << "SimObject" << true << 3072;
    QTest::newRow("simulation, stack unlimited") << "SimObject" << true << -1;
    QTest::newRow("test item, stack limit 1.5 MiB") << "TestObject" << true << 1536;
    QTest::newRow("test item, stack unlimited") << "TestObject" << false << -1;
}

// Device D says "ready" and ticks into its log; the script, in processMessage
// of "ready", sends "req" (to D, or to the echo device E) and waits for "rep":
// the reply reaches processMessage inside the wait, and D's log gets its
// ticks meanwhile. The script then asks D for a second "ready", which waits
// without an answer until the test wakes it: D's log keeps growing all the
// while.
void TestScriptRoads::waitInProcessMessageSeesTheReply()
{
    QFETCH(QString, strType);
    QFETCH(bool, bSameDevice);
    QFETCH(int, iStackKib);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    rlimit hard{};
    QCOMPARE(::getrlimit(RLIMIT_STACK, &hard), 0);
    if (iStackKib < 0 && hard.rlim_max != RLIM_INFINITY)
        QSKIP("the stack limit cannot be lifted here");
    if (iStackKib != 0) {
        norvex.setChildSetup([iStackKib] {
            rlimit limit{};
            ::getrlimit(RLIMIT_STACK, &limit);
            limit.rlim_cur = iStackKib < 0 ? RLIM_INFINITY : rlim_t(iStackKib) * 1024;
            ::setrlimit(RLIMIT_STACK, &limit);
        });
    }
    QVERIFY(norvex.writeFile(QStringLiteral("project/d.sh"),
                             "(while true; do echo TICK; sleep 0.02; done) &\n"
                             "echo ready\n"
                             "while read l; do\n"
                             "  [ \"$l\" = req ] && echo rep\n"
                             "  [ \"$l\" = again ] && echo ready\n"
                             "done\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/e.sh"),
                             "while read l; do [ \"$l\" = req ] && echo rep; done\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/ask.js"),
                             marker(QStringLiteral("marks.txt"))
                                 + "var got = false, asked = 0;\n"
                                   "function processMessage(t, s, p, m) {\n"
                                   "  if (p == 'rep') { got = true; return; }\n"
                                   "  if (p != 'ready') return;\n"
                                   "  if (++asked == 1) {\n"
                                   "    got = false;\n"
                                   "    var t0 = Date.now();\n"
                                   "    so.sendMessage('"
                                 + QByteArray(bSameDevice ? "D" : "E")
                                 + "', 'req');\n"
                                   "    while (!got && Date.now() - t0 < 5000) so.sleep(10);\n"
                                   "    mark('got=' + got); mark(Date.now() - t0);\n"
                                   "    so.sendMessage('D', 'again');\n"
                                   "  } else if (asked == 2) {\n"
                                 + s_baWaitForWake + "  }\n}\n"));
    const QString strGroup = strType + QStringLiteral("1");
    QMap<QString, QVariantMap> project{
        {"Project", {{"ProjectName", "ask"}}},
        {"ConfigItem1", projectItem(strType, "Asker", strGroup, {"ConfigItem2", "ConfigItem4"})},
        {strGroup,
         {{"Active", true},
          {"Title", "Asker"},
          {"SimObjectType", "Script"},
          {strType == QLatin1String("SimObject") ? QStringLiteral("FileName") : QStringLiteral("ScriptFileName"),
           "ask.js"}}},
        {"ConfigItem2", projectItem("ComObject", "D", "ComDevice1", {"ConfigItem1", "ConfigItem3"})},
        {"ComDevice1", shellDevice(QStringLiteral("D"), norvex.filePath(QStringLiteral("project/d.sh")))},
        {"ConfigItem3", projectItem("LogViewerObject", "LogD", "LogViewer1")},
        {"LogViewer1", logGroup(QStringLiteral("d.log"))},
        {"ConfigItem4", projectItem("ComObject", "E", "ComDevice2", {"ConfigItem1"})},
        {"ComDevice2", shellDevice(QStringLiteral("E"), norvex.filePath(QStringLiteral("project/e.sh")))}};
    QVERIFY(norvex.writeIni(QStringLiteral("project/ask.nvp"), project));
    QVERIFY2(norvex.startProject(QStringLiteral("project/ask.nvp")), qPrintable(norvex.errorString()));
    const QString strMarks = QStringLiteral("project/marks.txt");
    NORVEX_TRY_VERIFY(norvex.fileContent(strMarks).contains("waiting;"));
    const QList<QByteArray> lMarks = norvex.fileContent(strMarks).split(';');
    QCOMPARE(lMarks.first(), QByteArray("got=true"));
    qInfo().noquote() << QStringLiteral("the reply came after %1 ms").arg(QString::fromUtf8(lMarks.at(1)));
    QVERIFY2(lMarks.at(1).toInt() < 1000 * testTimeoutFactor(), lMarks.at(1).constData());

    // D's road goes on while the script waits inside D's delivery.
    const QString strLog = QStringLiteral("project/d.log");
    const qsizetype iTicks = logFilePayloads(norvex.fileContent(strLog)).count(QStringLiteral("TICK"));
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).count(QStringLiteral("TICK")) >= iTicks + 20);
    QVERIFY(!norvex.fileContent(strMarks).contains("awake"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/wake"), "1"));
    NORVEX_TRY_VERIFY(norvex.fileContent(strMarks).endsWith("awake;"));
    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
}

void TestScriptRoads::stopUnderAFloodIsNoError_data()
{
    QTest::addColumn<QString>("strType");
    QTest::newRow("simulation") << "SimObject";
    QTest::newRow("test item") << "TestObject";
}

// A device floods a script that sleeps in every message; SIGTERM while it
// sleeps: the wait ends without an error, the stop is told once, and what was
// still queued for the script is dropped with a count, not run.
void TestScriptRoads::stopUnderAFloodIsNoError()
{
    QFETCH(QString, strType);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/flood.sh"), "seq 1 200000\nexec sleep 600\n"));
    QVERIFY(writeScriptProject(norvex, QStringLiteral("flood"), strType,
                               marker(QStringLiteral("marks.txt"))
                                   + "var n = 0;\n"
                                     "function processMessage(t, s, p, m) { if (++n == 3) mark('three'); so.sleep(50); }\n",
                               shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/flood.sh")))));
    QVERIFY2(norvex.startProject(QStringLiteral("project/flood.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), QByteArray("three;"));
    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    QCOMPARE(norvex.countInLog(QStringLiteral("so.sleep: cut short")), 1);
    QCOMPARE(norvex.countInLog(QStringLiteral("Error")), 0);
    // The count is a trace of the program's own, on its standard output.
    const QByteArray baOutput = norvex.output();
    QVERIFY2(baOutput.count("messages not handled") == 1, baOutput.right(2000).constData());
    for (const QByteArray &baLine : baOutput.split('\n')) {
        if (baLine.contains("messages not handled"))
            qInfo().noquote() << QString::fromUtf8(baLine);
    }
}

void TestScriptRoads::otherProjectGoesAtTheCall_data()
{
    QTest::addColumn<QByteArray>("baCall");
    QTest::addColumn<QByteArray>("baAnswer");
    QTest::addColumn<bool>("bWaitsOnC");
    const QByteArray baClose("'closed=' + e.closeProject(pC)");
    // Projects a and b stay connected.
    const QByteArray baDisconnect("'connected=' + e.disconnectProject(pC)");
    QTest::newRow("close") << baClose << QByteArray("closed=true;") << false;
    QTest::newRow("disconnect") << baDisconnect << QByteArray("connected=2;") << false;
    QTest::newRow("close while b handles c's message") << baClose << QByteArray("closed=true;") << true;
    QTest::newRow("disconnect while b handles c's message") << baDisconnect << QByteArray("connected=2;") << true;
}

// Project b's test script waits without end (in a timer, or in processMessage
// of the message c's simulation sent it); project a's simulation closes or
// disconnects project c: c's server goes at the call, and the answer says
// what happened. b's wait is not cut short.
void TestScriptRoads::otherProjectGoesAtTheCall()
{
    QFETCH(QByteArray, baCall);
    QFETCH(QByteArray, baAnswer);
    QFETCH(bool, bWaitsOnC);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uPort = freeLoopbackTcpPort();
    QVERIFY(uPort);
    const QByteArray baWaitIn = bWaitsOnC ? "function processMessage(t, s, p, m) {\n  if (p != 'hello') return;\n"
                                          : "function connect() { so.timerStartSingle(so.timerCreate('wait', ''), 0); }\n"
                                            "function wait() {\n";
    QVERIFY(writeScriptProject(norvex, QStringLiteral("b"), QStringLiteral("TestObject"),
                               marker(QStringLiteral("b.txt")) + baWaitIn + s_baWaitForWake + "}\n"));
    QMap<QString, QVariantMap> projectC{{"Project", {{"ProjectName", "c"}}},
                                        {"ConfigItem1", projectItem("ComObject", "Srv", "ComDevice1")},
                                        {"ComDevice1", tcpServer(QStringLiteral("Srv"), uPort)}};
    if (bWaitsOnC) {
        QVERIFY(norvex.writeFile(QStringLiteral("project/c.js"),
                                 "function start() { so.sendMessage('b', 'Scripted', 'hello', ''); }\n"));
        projectC.insert("ConfigItem2", projectItem("SimObject", "Sender", "SimObject1"));
        projectC.insert("SimObject1",
                        {{"Active", true}, {"Title", "Sender"}, {"SimObjectType", "Script"}, {"FileName", "c.js"}});
    }
    QVERIFY(norvex.writeIni(QStringLiteral("project/c.nvp"), projectC));
    QVERIFY(writeScriptProject(norvex, QStringLiteral("a"), QStringLiteral("SimObject"),
                               marker(QStringLiteral("a.txt"))
                                   + "var e = null, pC = null;\n"
                                     "function start() {\n"
                                     "  if (e) return;\n"
                                     "  e = so.getProjectExplorer();\n"
                                     "  e.openProject('--start:' + so.projectDir() + '/b.nvp');\n"
                                     "  pC = e.openProject('--start:' + so.projectDir() + '/c.nvp');\n"
                                     "  so.timerStartSingle(so.timerCreate('act', ''), 0);\n"
                                     "}\n"
                                     "function act() {\n"
                                     "  while (!so.fileExists(so.projectDir() + '/go')) so.sleep(10);\n"
                                     "  mark("
                                   + baCall + ");\n}\n"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/a.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/b.txt")), QByteArray("waiting;"));
    QTcpSocket probe;
    NORVEX_TRY_VERIFY(tryConnectLoopbackTcp(probe, uPort));
    probe.abort();

    QVERIFY(norvex.writeFile(QStringLiteral("project/go"), "1"));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/a.txt")), baAnswer);
    // Done by the time the call answered: nobody listens on c's port any more.
    const int fd = connectLoopbackTcp(uPort);
    if (fd >= 0)
        ::close(fd);
    QVERIFY2(fd < 0, "project c's server still listens after the call");
    QCOMPARE(norvex.fileContent(QStringLiteral("project/b.txt")), QByteArray("waiting;"));
    QCOMPARE(norvex.countInLog(QStringLiteral("once the running script has returned")), 0);

    QVERIFY(norvex.writeFile(QStringLiteral("project/wake"), "1"));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/b.txt")), QByteArray("waiting;awake;"));
    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
}

void TestScriptRoads::removedFileIsGoneAtTheCall_data()
{
    QTest::addColumn<QString>("strType");
    QTest::newRow("simulation") << "SimObject";
    QTest::newRow("test item") << "TestObject";
}

// A script removes the file of another project and writes a new file under the
// same name: the old file is gone at the call, and the new one stays after the
// script has returned.
void TestScriptRoads::removedFileIsGoneAtTheCall()
{
    QFETCH(QString, strType);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/other.nvp"), {{"Project", {{"ProjectName", "other"}}}}));
    const QByteArray baScript = marker(QStringLiteral("marks.txt"))
        + "var done = false;\n"
          "function connect() { so.timerStartSingle(so.timerCreate('run', ''), 0); }\n"
          "function run() {\n"
          "  if (done) return;\n"
          "  done = true;\n"
          "  var e = so.getProjectExplorer();\n"
          "  var f = so.projectDir() + '/other.nvp';\n"
          "  var p = e.openProject(f);\n"
          "  e.removeProject(p);\n"
          "  mark('gone=' + !so.fileExists(f));\n"
          "  var h = so.fileOpen(f, 'w'); so.fileWrite(h, 'new'); so.fileClose(h);\n"
          "  so.timerStartSingle(so.timerCreate('later', ''), 300);\n"
          "}\n"
          "function later() { mark('later=' + so.fileExists(so.projectDir() + '/other.nvp')); }\n";
    QVERIFY(writeScriptProject(norvex, QStringLiteral("remover"), strType, baScript));
    QVERIFY2(norvex.startProject(QStringLiteral("project/remover.nvp")), qPrintable(norvex.errorString()));
    // On a failure, the marks and the end of the log (a message is cut after about 1000 characters).
    const auto marksAndLog = [&norvex]() {
        return QByteArray(norvex.fileContent(QStringLiteral("project/marks.txt")) + '\n' + norvex.log().right(700));
    };
    NORVEX_TRY_VERIFY2(norvex.fileContent(QStringLiteral("project/marks.txt")).contains("later="),
                       marksAndLog().constData());
    QCOMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), QByteArray("gone=true;later=true;"));
    QCOMPARE(norvex.fileContent(QStringLiteral("project/other.nvp")), QByteArray("new"));
    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    QCOMPARE(norvex.fileContent(QStringLiteral("project/other.nvp")), QByteArray("new"));
}

void TestScriptRoads::answersToLinesOfOneWriteKeepTheirOwnBudgets()
{
    // Dev -> D, a test item sleeping 200 ms in each line; Dev2 -> T, T -> R,
    // R -> T, T -> C (passing "/done") -> Log. 30 lines of Dev2 in one write,
    // sent while D sleeps, each a conversation of 2,000 requests: T's roads
    // are put off behind D's, and each answer draws on the budget of the
    // message it answers, not on that of the line T answered first. Every
    // conversation ends, uncut.
    constexpr int Lines = 30;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QByteArray baD;
    QByteArray baTalk;
    QStringList lDone;
    for (int i = 0; i < Lines; ++i) {
        baD += "d" + QByteArray::number(i) + "\\n";
        baTalk += "c" + QByteArray::number(i) + "\\n";
        lDone << QStringLiteral("c%1/done").arg(i);
    }
    QVERIFY(norvex.writeFile(QStringLiteral("project/d.sh"), "printf '" + baD + "'\nexec sleep 600\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/talk.sh"),
                             "while [ ! -e go ]; do sleep 0.01; done\nprintf '" + baTalk + "'\nexec sleep 600\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/d.js"), "function processMessage(t, s, p, m) {\n"
                                                            "  so.sendMessage(p);\n  so.sleep(200);\n"
                                                            "  return true;\n}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/t.js"),
                             "function processMessage(t, s, p, m) {\n"
                             "  var i = p.indexOf('/');\n"
                             "  var n = i < 0 ? 0 : parseInt(p.slice(i + 2));\n"
                             "  if (i >= 0 && p.charAt(i + 1) != 'a') return true;\n"
                             "  var base = i < 0 ? p : p.slice(0, i);\n"
                             "  so.sendMessage(n >= 2000 ? base + '/done' : base + '/q' + (n + 1));\n"
                             "  return true;\n}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/r.js"),
                             "function processMessage(t, s, p, m) {\n"
                             "  var i = p.indexOf('/q');\n"
                             "  if (i >= 0) so.sendMessage(p.slice(0, i) + '/a' + p.slice(i + 2));\n"
                             "  return true;\n}\n"));
    const QString strTest = QStringLiteral("TestObject");
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/talk.nvp"),
        {{"Project", {{"ProjectName", "talk"}}},
         {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
         {"ComDevice1", shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/d.sh")))},
         {"ConfigItem2", projectItem(strTest, "D", "TestObject1", {"ConfigItem3"})},
         {"TestObject1", windowScriptGroup(strTest, QStringLiteral("D"), "d.js")},
         {"ConfigItem3", projectItem("LogViewerObject", "LogD", "LogViewer1")},
         {"LogViewer1", logGroup(QStringLiteral("d.log"))},
         {"ConfigItem4", projectItem("ComObject", "Dev2", "ComDevice2", {"ConfigItem5"})},
         {"ComDevice2", shellDevice(QStringLiteral("Dev2"), norvex.filePath(QStringLiteral("project/talk.sh")))},
         {"ConfigItem5", projectItem(strTest, "T", "TestObject2", {"ConfigItem6", "ConfigItem7"})},
         {"TestObject2", windowScriptGroup(strTest, QStringLiteral("T"), "t.js")},
         {"ConfigItem6", projectItem(strTest, "R", "TestObject3", {"ConfigItem5"})},
         {"TestObject3", windowScriptGroup(strTest, QStringLiteral("R"), "r.js")},
         {"ConfigItem7", projectItem("FilterObject", "C", "Filter1", {"ConfigItem8"})},
         {"Filter1", {{"ModePassThrough", true}, {"Expression1", "/done$"}}},
         {"ConfigItem8", projectItem("LogViewerObject", "Log", "LogViewer2")},
         {"LogViewer2", logGroup(QStringLiteral("talk.log"))}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/talk.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(!logFilePayloads(norvex.fileContent(QStringLiteral("project/d.log"))).isEmpty());
    QVERIFY(norvex.writeFile(QStringLiteral("project/go"), "1"));
    const QString strLog = QStringLiteral("project/talk.log");
    const QString strCut = QStringLiteral("routing of");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).size() >= Lines || norvex.countInLog(strCut) > 0);
    NORVEX_TRY_COMPARE(logFilePayloads(norvex.fileContent(QStringLiteral("project/d.log"))).size(), Lines);
    QVERIFY2(stopTimed(norvex), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.countInLog(strCut) == 0,
             qPrintable(QString::fromUtf8(norvex.log()).split(u'\n').filter(strCut).join(u'\n')));
    QStringList lGot = logFilePayloads(norvex.fileContent(strLog));
    lGot.sort();
    lDone.sort();
    QCOMPARE(lGot, lDone);
}

QTEST_MAIN(TestScriptRoads)
#include "tst_scriptroads.moc"
