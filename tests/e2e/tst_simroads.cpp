// A simulation script end to end: the built program runs as a daemon a project
// whose script item is joined both ways to a TCP server device; a loopback client
// talks to the script through it. Two projects of script items in one daemon, the
// second opened and started by the first one's script.

#include "common/deadline.h"
#include "common/streamconnect.h"
#include "common/norvexprocess.h"
#include "common/e2eproject.h"
#include "configview/configscene.h"
#include "deviceitems/configitemcomobject.h"
#include "deviceitems/configurecomdevice.h"
#include "deviceitems/configurecomdevicesocket.h"
#include "deviceitems/registerdeviceitems.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Server (TCP) <-> script item, both ways.
QByteArray simProject(const QString &strTitle)
{
    // All three %1 markers take the same text, since arg() replaces each occurrence of the lowest
    // marker: "SimA" becomes the project name, the item's title and the script's title. The two
    // TargetItem keys name each other, which makes the link run both ways. FileName=sim.js does
    // not last: scriptAnswersClient overwrites it with a.js or b.js.
    return QStringLiteral("[Project]\nProjectName=%1\n"
                          "[ConfigItem1]\nItemType=ComObject\nTitle=Server\nTargetItem=ConfigItem2\n"
                          "[ConfigItem2]\nItemType=SimObject\nTitle=%1\nItemName=SimObject1\nTargetItem=ConfigItem1\n"
                          "[SimObject1]\nActive=true\nTitle=%1\nSimObjectType=Script\nFileName=sim.js\n")
        .arg(strTitle)
        .toUtf8();
}

// Sets the server's address and port by driving the item's own configuration dialog inside the
// test process. The project file has to be written before this call and the daemon started after
// it. A failing QVERIFY in here returns from this helper alone; the caller carries on, with the
// test already marked as failed.
void configureServer(const QString &strProject, quint16 uPort)
{
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    ConfigItemComObject item(&scene, &lItems, strProject, QStringLiteral("ConfigItem1"));
    item.slotConfigure();
    Ui::ConfigureComDeviceClass &ui = item.configureDialog()->form();
    ui.comboBoxDeviceType->setCurrentText(QStringLiteral("Socket"));
    ui.comboBoxOpenMode->setCurrentText(QStringLiteral("ReadWrite"));
    // The cast gives null unless the dialog currently shows the socket panel, so the device type
    // has to be chosen before this line.
    auto *pPanel = qobject_cast<ConfigureComDeviceSocket *>(item.configureDialog()->devicePanel());
    QVERIFY(pPanel);
    // click() emits clicked() as a user's press would, which setChecked() does not, so code bound
    // to that signal runs as well.
    pPanel->form().radioButtonServer->click();
    pPanel->form().radioButtonTcp->click();
    pPanel->form().lineEditLocalAddress->setText(QStringLiteral("127.0.0.1"));
    pPanel->form().lineEditLocalPort->setText(QString::number(uPort));
    ui.pushButtonOk->click();
}

// Script item "Sim" -> log viewer "Log" writing <name>.nvl; both projects use the same titles.
QByteArray loggingProject(const QString &strName)
{
    // For "A" this gives project A with the script A.js and the log A.nvl, so two projects can
    // share a directory without sharing files. The titles Sim and Log stay fixed on purpose: a
    // message that went by title alone could end up in the wrong project's log.
    return QStringLiteral("[Project]\nProjectName=%1\n"
                          "[ConfigItem1]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\nTargetItem=ConfigItem2\n"
                          "[ConfigItem2]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n"
                          "[SimObject1]\nActive=true\nTitle=Sim\nSimObjectType=Script\nFileName=%1.js\n"
                          "[LogViewer1]\nWriteSynchronousToFile=true\nIsNorvexFile=true\nFileName=%1.nvl\n")
        .arg(strName)
        .toUtf8();
}

// Each script notes its hooks in <name>.txt and sends one message on start.
QByteArray loggingScript(const QString &strName, const QByteArray &baOnStart = QByteArray())
{
    // The file is opened at the top level, not in a hook, so repeated starts go on writing through
    // the same handle and "start;" adds up. baOnStart is pasted in at the end of start(), after
    // the note and the message; a return in it therefore skips neither of them.
    return "var h = so.fileOpen(so.projectDir() + '/" + strName.toUtf8() + ".txt', 'w');\n"
           "function note(s) { so.fileWrite(h, s + ';'); }\n"
           "function connect() { note('connect'); }\n"
           "function disconnect() { note('disconnect'); }\n"
           "function stop() { note('stop'); }\n"
           "function start() { note('start'); so.sendMessage('from " + strName.toUtf8() + "');\n" + baOnStart + "}\n";
}

} // namespace

// The tests share no daemon: each makes its own NorvexProcess and writes its project and scripts
// before starting it. The hook notes are compared as exact text, so a missing, doubled or
// misplaced hook call fails.
class TestSimRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scriptAnswersClient();
    void twoProjectsInOneDaemon_data();
    void twoProjectsInOneDaemon();
    void runControlFromTheScriptsTimer();
    void scriptStoppedByAnErrorStillRuns();
    void triggeredLoopRunsToItsEnd();
};

void TestSimRoads::initTestCase()
{
    // Registration is per process. It serves configureServer, which builds its item and dialog
    // here; the daemon is a separate process and gains nothing from it.
    registerDeviceItems();
}

void TestSimRoads::scriptAnswersClient()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uPort = freeLoopbackTcpPort();
    QVERIFY(norvex.writeFile(QStringLiteral("project/a.nvp"), simProject(QStringLiteral("SimA"))));
    QVERIFY(norvex.writeFile(QStringLiteral("project/b.nvp"), simProject(QStringLiteral("SimB"))));
    // Edits the files written just above. The client needs A's port again later, so that one is
    // kept in uPort, while B's is not used further.
    configureServer(norvex.filePath(QStringLiteral("project/a.nvp")), uPort);
    configureServer(norvex.filePath(QStringLiteral("project/b.nvp")), freeLoopbackTcpPort());
    // Each script notes its hooks and messages in its own file as they run.
    const QByteArray baScript =
        "function note(s) { so.fileWrite(h, s + ';'); }\n"
        "function connect() { note('connect'); }\n"
        "function disconnect() { note('disconnect'); }\n"
        "function start() { note('start'); }\n"
        "function stop() { note('stop'); }\n"
        "function processMessage(t, src, payload, meta) {\n"
        "  note('msg ' + payload.trim()); so.sendMessage('echo:' + payload.trim()); return true; }\n";
    QVERIFY(norvex.writeFile(QStringLiteral("project/a.js"),
                             "var h = so.fileOpen(so.projectDir() + '/SimA.txt', 'w');\n" + baScript));
    QVERIFY(norvex.writeFile(QStringLiteral("project/b.js"),
                             "var h = so.fileOpen(so.projectDir() + '/SimB.txt', 'w');\n" + baScript));
    {
        // QSettings writes its changes back at the latest when it is destroyed. The inner block
        // makes that happen before startProject, so the daemon reads the new script names.
        QSettings a(norvex.filePath(QStringLiteral("project/a.nvp")), QSettings::IniFormat);
        a.setValue(QStringLiteral("SimObject1/FileName"), QStringLiteral("a.js"));
        QSettings b(norvex.filePath(QStringLiteral("project/b.nvp")), QSettings::IniFormat);
        b.setValue(QStringLiteral("SimObject1/FileName"), QStringLiteral("b.js"));
    }

    QVERIFY2(norvex.startProject(QStringLiteral("project/a.nvp"), {norvex.filePath(QStringLiteral("project/b.nvp"))}),
             qPrintable(norvex.errorString()));
    // Once this line is in the log the start hook has run, which is why the note file can be
    // compared directly below without polling.
    QVERIFY(norvex.waitForLog(QStringLiteral("SimTypeScript::slotStartSimulation: finished")));
    // "connect" returned before the device start did.
    const QByteArray baLog = norvex.log();
    const qsizetype iConnected = baLog.indexOf("Script::startDevice: connected: SimA");
    const qsizetype iStarted = baLog.indexOf("SimThread::startDevice: finished");
    // indexOf gives -1 for a missing line. With iConnected at least 0 and iStarted greater than
    // it, both lines must be there and in this order.
    QVERIFY(iConnected >= 0 && iStarted > iConnected);
    QCOMPARE(norvex.fileContent(QStringLiteral("project/SimA.txt")), QByteArray("connect;start;"));

    QTcpSocket client;
    NORVEX_TRY_VERIFY(tryConnectLoopbackTcp(client, uPort));
    client.write("hello sim\n");
    QByteArray baAnswer;
    // TCP may deliver the answer in pieces, so each poll appends what has come in until a newline
    // is seen. The script trims the payload and sends "echo:hello sim" without a line end; the
    // newline compared below is added on the way out.
    NORVEX_TRY_VERIFY((baAnswer += client.readAll()).contains('\n'));
    QCOMPARE(baAnswer, QByteArray("echo:hello sim\n"));
    // processMessage writes its note before it sends the echo, so the note needs no wait once the
    // answer is here.
    QVERIFY(norvex.fileContent(QStringLiteral("project/SimA.txt")).contains("msg hello sim;"));
    // The message was handled on the simulation's own thread.
    QVERIFY(norvex.countInLog(QStringLiteral("SimThread::run: m_strSettingsFile=")) >= 1);

    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.fileContent(QStringLiteral("project/SimA.txt")),
             QByteArray("connect;start;msg hello sim;stop;disconnect;"));
    // The second project, opened beside it, connected nothing; the first ran "connect" once.
    QVERIFY(norvex.fileContent(QStringLiteral("project/SimB.txt")).isEmpty());
    QCOMPARE(norvex.countInLog(QStringLiteral("Script::startDevice: connected: SimA")), 1);
    // Closed, then deleted, after "disconnect".
    const QByteArray baEnd = norvex.log();
    const qsizetype iDisconnect = baEnd.indexOf("SimTypeScript::slotStopDevice: finished");
    const qsizetype iClosed = baEnd.indexOf("SimObject::close: ReadThread closed");
    const qsizetype iDeleted = baEnd.indexOf("SimObject::~SimObject: finished");
    // The same -1 reasoning as above, now over three lines: each must be present and later than
    // the one before.
    QVERIFY(iDisconnect >= 0 && iClosed > iDisconnect && iDeleted > iClosed);
    // Qt's warnings about failed signal connections begin with this text, so a count of 0 means
    // none was logged.
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::connect")), 0);
}

void TestSimRoads::twoProjectsInOneDaemon_data()
{
    // The column name must match the variable in QFETCH. The test runs once per row, and both rows
    // expect the same files and counts: with B already on the command line, the script's
    // openProject meets a project that is open.
    QTest::addColumn<bool>("bOnCommandLine");
    QTest::newRow("second project beside the first on the command line") << true;
    QTest::newRow("second project opened by the first one's script") << false;
}

void TestSimRoads::twoProjectsInOneDaemon()
{
    QFETCH(bool, bOnCommandLine);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/A.nvp"), loggingProject(QStringLiteral("A"))));
    QVERIFY(norvex.writeFile(QStringLiteral("project/B.nvp"), loggingProject(QStringLiteral("B"))));
    // A's first start opens, connects and starts B from the script's own thread;
    // starting B starts every worker again, A's among them.
    QVERIFY(norvex.writeFile(QStringLiteral("project/A.js"),
                             loggingScript(QStringLiteral("A"),
                                           "  if (this.bOpened) return;\n"
                                           "  this.bOpened = true;\n"
                                           "  var pe = so.projectExplorer();\n"
                                           "  var p = pe.openProject(so.projectDir() + '/B.nvp');\n"
                                           "  pe.connectProject(p);\n"
                                           "  pe.startProject(p);\n")));
    // B gets no extra start code, so it does not start projects in turn.
    QVERIFY(norvex.writeFile(QStringLiteral("project/B.js"), loggingScript(QStringLiteral("B"))));
    QStringList lExtra;
    if (bOnCommandLine)
        lExtra << norvex.filePath(QStringLiteral("project/B.nvp"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/A.nvp"), lExtra), qPrintable(norvex.errorString()));
    // Reads the file afresh on each call, which lets the polling below see it grow.
    auto logged = [&](const char *pszName) {
        return logRecordPayloads(norvex.fileContent(QStringLiteral("project/") + QLatin1String(pszName)
                                           + QStringLiteral(".nvl")));
    };
    // A reaches two messages like this: its first start sends "from A", then opens and starts B;
    // that starts A again, which sends a second "from A" and returns at bOpened. B is started
    // once.
    NORVEX_TRY_VERIFY(logged("A").size() == 2 && !logged("B").isEmpty());
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/A.txt")), QByteArray("connect;start;start;"));
    QCOMPARE(norvex.fileContent(QStringLiteral("project/B.txt")), QByteArray("connect;start;"));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));

    // Every start ran its hook, each message stayed in its own project.
    QCOMPARE(norvex.fileContent(QStringLiteral("project/A.txt")), QByteArray("connect;start;start;stop;disconnect;"));
    // Closing each project stops every worker still there: B's by both.
    QCOMPARE(norvex.fileContent(QStringLiteral("project/B.txt")), QByteArray("connect;start;stop;stop;disconnect;"));
    QCOMPARE(logged("A"), (QStringList{"from A", "from A"}));
    QCOMPARE(logged("B"), QStringList{"from B"});
    // One connect per project, both titled Sim, makes 2. A's second start does not connect it
    // again.
    QCOMPARE(norvex.countInLog(QStringLiteral("Script::startDevice: connected: Sim")), 2);
    // Nothing of the second project was made on the script's thread.
    QCOMPARE(norvex.countInLog(QStringLiteral("different thread")), 0);
    QCOMPARE(norvex.countInLog(QStringLiteral("another thread")), 0);
}

void TestSimRoads::runControlFromTheScriptsTimer()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/A.nvp"), loggingProject(QStringLiteral("A"))));
    // After its first start the script's own timer starts, stops, stops and starts
    // its project: each of them runs its hook, in that order.
    QVERIFY(norvex.writeFile(QStringLiteral("project/A.js"),
                             loggingScript(QStringLiteral("A"),
                                           "  if (this.bControlled) return;\n"
                                           "  this.bControlled = true;\n"
                                           "  so.timerStartSingle(so.timerCreate('control', ''), 0);\n")
                                 + "function control() {\n"
                                   "  var pe = so.projectExplorer();\n"
                                   "  var p = pe.openProject(so.projectDir() + '/A.nvp');\n"
                                   "  pe.startProject(p);\n"
                                   "  pe.stopProject(p);\n"
                                   "  pe.stopProject(p);\n"
                                   "  pe.startProject(p);\n"
                                   "  note('controlled');\n"
                                   "}\n"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/A.nvp")), qPrintable(norvex.errorString()));
    // "controlled" comes before the hooks of the four calls because control() itself occupies the
    // script's thread: the calls return first and their hooks run afterwards, in call order. The
    // start at the end returns at bControlled, so the timer is not armed a second time.
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/A.txt")),
                       QByteArray("connect;start;controlled;start;stop;stop;start;"));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Stopping the daemon adds one more stop and then disconnect to the text already compared.
    QCOMPARE(norvex.fileContent(QStringLiteral("project/A.txt")),
             QByteArray("connect;start;controlled;start;stop;stop;start;stop;disconnect;"));
    QCOMPARE(norvex.countInLog(QStringLiteral("Script::reportError")), 0);
}

void TestSimRoads::scriptStoppedByAnErrorStillRuns()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/A.nvp"), loggingProject(QStringLiteral("A"))));
    // The hooks are defined before the top level stops at its error.
    QVERIFY(norvex.writeFile(QStringLiteral("project/A.js"),
                             loggingScript(QStringLiteral("A")) + "noSuchFunction();\nfunction later() {}\n"));
    // The script's error must not make the start itself fail. JavaScript hoists function
    // declarations, and the line opening the note file runs before noSuchFunction(), so the hooks
    // and their handle are both usable.
    QVERIFY2(norvex.startProject(QStringLiteral("project/A.nvp")), qPrintable(norvex.errorString()));
    // Reported where the user of a daemon sees it (its output), and still run.
    NORVEX_TRY_VERIFY(
        norvex.output().contains("MessageBox::warning: Error on loading script Loading of script 'Sim' failed:\n"
                                 "ReferenceError: noSuchFunction is not defined"));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/A.txt")), QByteArray("connect;start;"));
    // The message has to reach the log viewer too, which shows that sending works after the failed
    // load and not just the hooks.
    NORVEX_TRY_COMPARE(logRecordPayloads(norvex.fileContent(QStringLiteral("project/A.nvl"))), QStringList{"from A"});
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.fileContent(QStringLiteral("project/A.txt")), QByteArray("connect;start;stop;disconnect;"));
}

void TestSimRoads::triggeredLoopRunsToItsEnd()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/A.nvp"), loggingProject(QStringLiteral("A"))));
    // Three watchdog intervals of triggers in a tight loop.
    QVERIFY(norvex.writeFile(QStringLiteral("project/A.js"),
                             loggingScript(QStringLiteral("A"), "  var t0 = Date.now();\n"
                                                                "  while (Date.now() - t0 < 3000) so.triggerWatchdog();\n"
                                                                "  note('looped');\n")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/A.nvp")), qPrintable(norvex.errorString()));
    // "looped;" is written after the 3000 ms loop has ended, so it would be missing had the script
    // been cut off inside it.
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/A.txt")), QByteArray("connect;start;looped;"));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Counted after the stop, so that the log also covers the shutdown.
    QCOMPARE(norvex.countInLog(QStringLiteral("Runtime timeout")), 0);
    QCOMPARE(norvex.countInLog(QStringLiteral("Watchdog::watchdogTimeout")), 0);
}

// Not the guiless variant, because configureServer creates real widgets in this process and they
// need an application object that supports them.
QTEST_MAIN(TestSimRoads)
#include "tst_simroads.moc"
