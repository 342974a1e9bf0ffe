// The built program as a daemon on a project it opens, connects and starts:
// its devices reach their peers over loopback, and SIGTERM ends the run with
// everything disconnected and closed.

#include "common/deadline.h"
#include "common/norvexprocess.h"
#include "common/testfiles.h"

#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// Runs the daemon as a child process and judges it from outside, by its sockets, standard output,
// log, exit code and files. One test writes a project with a TCP client and a child script, waits
// until both devices are up, stops the daemon and then looks for what is left behind. The other
// starts it with names that may yield no project and checks whether it exits or runs on, and what
// it says. Both go by rows of data and set up a NorvexProcess of their own for each row, so counts
// in output and log belong to one run.
class TestProjectRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest pairs the slots by name: the one ending in _data fills the table, then its partner
    // runs once a row. Rename both together, or QFETCH finds no data.
    void connectsAndDisconnectsCleanly_data();
    void connectsAndDisconnectsCleanly();
    void nothingToOpenEndsTheDaemon_data();
    void nothingToOpenEndsTheDaemon();
};

void TestProjectRun::connectsAndDisconnectsCleanly_data()
{
    QTest::addColumn<bool>("failingDevice"); // a third device group that cannot open
    QTest::newRow("all devices open") << false;
    QTest::newRow("one device fails to open") << true;
}

// The order matters: the server listens before the daemon starts, the child is seen alive before
// the stop, and the log is counted after it, when nothing more is added.
void TestProjectRun::connectsAndDisconnectsCleanly()
{
    QFETCH(bool, failingDevice);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer server;
    // Port 0 lets the system choose a free port; serverPort() then gives the number that goes into
    // the project as RemotePort.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    // The shell writes its own process id, and exec puts sleep in its place under the same id, so
    // child.pid names the process that lives on. The long sleep keeps it there until the daemon is
    // stopped.
    QVERIFY(norvex.writeFile(QStringLiteral("project/child.sh"), "#!/bin/sh\necho $$ > child.pid\nexec sleep 300\n"));
    // setPermissions() replaces the whole mode, so reading and writing are listed beside the
    // execute bit that starting the script needs.
    QVERIFY(QFile::setPermissions(norvex.filePath(QStringLiteral("project/child.sh")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("loopback")}}},
        {QStringLiteral("ComDevice1"),
         {{QStringLiteral("DeviceType"), QStringLiteral("Socket")},
          {QStringLiteral("DeviceName"), QStringLiteral("tcp-client")},
          {QStringLiteral("Protocol"), QStringLiteral("Tcp")},
          {QStringLiteral("Mode"), QStringLiteral("Client")},
          {QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1")},
          {QStringLiteral("RemotePort"), int(server.serverPort())},
          {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")},
          {QStringLiteral("Active"), true}}},
        {QStringLiteral("ComDevice2"),
         {{QStringLiteral("DeviceType"), QStringLiteral("Process")},
          {QStringLiteral("DeviceName"), QStringLiteral("child.sh")},
          {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")},
          {QStringLiteral("Active"), true}}}};
    if (failingDevice) {
        // The program name cannot be found, so this device fails while the other two must still
        // open: the checks below are the same for both rows. The title is what the warning quotes.
        groups.insert(QStringLiteral("ComDevice3"),
                      {{QStringLiteral("DeviceType"), QStringLiteral("Process")},
                       {QStringLiteral("DeviceName"), QStringLiteral("no-such-program")},
                       {QStringLiteral("Title"), QStringLiteral("Missing")},
                       {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")},
                       {QStringLiteral("Active"), true}});
    }
    QVERIFY(norvex.writeIni(QStringLiteral("project/loopback.nvp"), groups));

    QVERIFY2(norvex.startProject(QStringLiteral("project/loopback.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));

    // The socket device connected to us; both directions carry bytes.
    NORVEX_TRY_VERIFY(server.hasPendingConnections());
    // The server owns this socket as its child and deletes it, so the test does not.
    QTcpSocket *pPeer = server.nextPendingConnection();
    QVERIFY(pPeer);
    // write() only queues the bytes; the wait below hands them to the system without relying on a
    // running event loop.
    pPeer->write("ping\n");
    QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));

    // The redirection creates child.pid before echo fills it. Empty text converts to 0, so polling
    // for a value above 0 passes over that moment.
    auto childPid = [&] { return norvex.fileContent(QStringLiteral("project/child.pid")).trimmed().toLongLong(); };
    NORVEX_TRY_VERIFY(childPid() > 0);
    const qint64 iChild = childPid();
    QVERIFY(processAlive(iChild));
    if (failingDevice) {
        // Daemon mode: the warning is an information line on standard output.
        NORVEX_TRY_VERIFY(norvex.output().contains("MessageBox::warning: Error on opening device Opening of "
                                                   "device 'Missing' failed:"));
    }

    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Disconnected on the way out: the peer sees the end, the child is gone.
    NORVEX_TRY_VERIFY(pPeer->state() == QAbstractSocket::UnconnectedState || pPeer->waitForDisconnected(100));
    // Polled, since the process may vanish a little after the daemon's own exit.
    NORVEX_TRY_VERIFY(!processAlive(iChild));
    QVERIFY(norvex.countInLog(QStringLiteral("ProjectExplorer::closeComObjects")) >= 1);
    // Qt begins its warning about a failed connection with this text, so a count of 0 means that
    // none was logged.
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::connect")), 0);

    // The project file is still whole; no backup is left in daemon mode.
    QSettings project(norvex.filePath(QStringLiteral("project/loopback.nvp")), QSettings::IniFormat);
    // Read afresh from disk after the daemon's exit, so that anything it wrote to the file while
    // closing counts too.
    QCOMPARE(project.value(QStringLiteral("Project/ProjectName")).toString(), QStringLiteral("loopback"));
    QCOMPARE(project.value(QStringLiteral("ComDevice1/RemotePort")).toInt(), int(server.serverPort()));
    QVERIFY(!QFile::exists(norvex.filePath(QStringLiteral("project/loopback.nvp~"))));
}

void TestProjectRun::nothingToOpenEndsTheDaemon_data()
{
    // Each row must stream its values in the order and with the types of these columns. A row with
    // runs false expects exit code 1.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QByteArray>("said"); // the program's own line about it, once

    // Both texts are repeated in the loop at the end of the test, which compares them with the
    // row's own; change them in both places.
    const QByteArray baNoneOpened = "main: no project could be opened";
    const QByteArray baNoneNamed = "main: no project was named";

    // %1: the directory the program was started from, against which it
    // resolves the names.
    QTest::newRow("missing project to start")
        << QStringList{"-s", "project/missing.nvp"}
        << QStringList{"The project file %1/project/missing.nvp does not exist."} << false << baNoneOpened;
    QTest::newRow("directory to start") << QStringList{"-s", "project"}
                                        << QStringList{"%1/project is a directory, not a project file."} << false
                                        << baNoneOpened;
    // Opening a pipe for reading can block until a writer comes, and none does here, so this row
    // also shows that the daemon does not hang on it.
    QTest::newRow("a named pipe to start")
        << QStringList{"-s", "project/pipe.nvp"}
        << QStringList{"%1/project/pipe.nvp is a named pipe, not a project file."} << false << baNoneOpened;
    QTest::newRow("an endless device to open")
        << QStringList{"-p", "/dev/zero"} << QStringList{"/dev/zero is a character device, not a project file."}
        << false << baNoneOpened;
    QTest::newRow("missing project to open")
        << QStringList{"project/missing.nvp"} << QStringList{"The project file %1/project/missing.nvp does not exist."}
        << false << baNoneOpened;
    // With nothing for the program to say itself, the test waits for the log line that counts one
    // open project: the good one.
    QTest::newRow("one of two opens: the daemon runs")
        << QStringList{"project/missing.nvp", "project/good.nvp"}
        << QStringList{"The project file %1/project/missing.nvp does not exist."} << true << QByteArray();
    // Nothing to run named: the daemon says so at once, as when none opens.
    QTest::newRow("no project named") << QStringList{} << QStringList{} << false << baNoneNamed;
    QTest::newRow("an empty name to start, as an empty $PROJECT gives")
        << QStringList{"-s", ""} << QStringList{} << false << baNoneNamed;
    QTest::newRow("--start without its name") << QStringList{"--start"} << QStringList{} << false << baNoneNamed;
    QTest::newRow("an empty name to open") << QStringList{"-p", ""} << QStringList{} << false << baNoneNamed;
    // The last session's projects are a source of their own: none left, the
    // daemon says so and runs on.
    QTest::newRow("-o without a last session")
        << QStringList{"-o"} << QStringList{} << true
        << QByteArray("main: no project of the last session is open; the daemon runs without one");
}

void TestProjectRun::nothingToOpenEndsTheDaemon()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, reports);
    QFETCH(bool, runs);
    QFETCH(QByteArray, said);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // Written for every row, though one row opens it; it also puts a file into the directory that
    // another row names as a project.
    QVERIFY(norvex.writeIni(QStringLiteral("project/good.nvp"),
                            {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("good")}}}}));
    QVERIFY(makeNamedPipe(norvex.filePath(QStringLiteral("project/pipe.nvp"))));

    // The program may be gone before its pid file is seen: start() fails then.
    norvex.start(QStringList{QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log")} + arguments);
    if (runs) {
        if (said.isEmpty())
            QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::openProject: m_lProjects.size=1")));
        else
            NORVEX_TRY_VERIFY(norvex.output().contains(said));
        QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    } else {
        // No signal is sent on this side: the daemon has to end by itself.
        QVERIFY(norvex.waitForFinished());
        // An exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
        QCOMPARE(norvex.exitCode(), 1);
        QVERIFY(!QFile::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
    }
    if (!said.isEmpty()) {
        // The process has ended on either path by now, so the count is final and a repeated line
        // would show as 2.
        QCOMPARE(norvex.output().count(said), qsizetype(1));
        QVERIFY2(norvex.log().contains(said), norvex.log().constData());
    }
    // Each its own: what was not the case is not said.
    for (const char *pszOther : {"main: no project could be opened", "main: no project was named"}) {
        // Compares the texts, not the pointers. For the row without a last session neither text
        // matches, so both must be absent.
        if (said != pszOther)
            QVERIFY2(!norvex.output().contains(pszOther), norvex.output().constData());
    }
    for (QString strReport : reports) {
        // The loop variable is a copy, as the name is filled in here: started in /tmp/x,
        // "%1/project is a directory" becomes "/tmp/x/project is a directory". The /dev/zero
        // report has no %1 and stays as it is.
        strReport = strReport.arg(norvex.path());
        // Once on the output, with its reason.
        QCOMPARE(norvex.output().count(strReport.toUtf8()), qsizetype(1));
        // Title and reason are matched as one string, so they must stand next to each other on the
        // output.
        QVERIFY2(norvex.output().contains(QByteArray(QByteArray("MessageBox::warning: Open Project ") + strReport.toUtf8())),
                 norvex.output().constData());
        QVERIFY(norvex.log().contains(strReport.toUtf8()));
    }
}

// Gives the test an application object without a GUI, enough for its sockets and processes and
// usable without a display.
QTEST_GUILESS_MAIN(TestProjectRun)
#include "tst_projectrun.moc"
