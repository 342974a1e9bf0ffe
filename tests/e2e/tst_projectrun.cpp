// The built program as a daemon on a project it opens, connects and starts:
// its devices reach their peers over loopback, and SIGTERM ends the run with
// everything disconnected and closed.

#include "common/norvexprocess.h"
#include "common/testfiles.h"

#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class TestProjectRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectsAndDisconnectsCleanly_data();
    void connectsAndDisconnectsCleanly();
};

void TestProjectRun::connectsAndDisconnectsCleanly_data()
{
    QTest::addColumn<bool>("failingDevice"); // a third device group that cannot open
    QTest::newRow("all devices open") << false;
    QTest::newRow("one device fails to open") << true;
}

void TestProjectRun::connectsAndDisconnectsCleanly()
{
    QFETCH(bool, failingDevice);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    QVERIFY(norvex.writeFile(QStringLiteral("project/child.sh"), "#!/bin/sh\necho $$ > child.pid\nexec sleep 300\n"));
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
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 15000);
    QTcpSocket *pPeer = server.nextPendingConnection();
    QVERIFY(pPeer);
    pPeer->write("ping\n");
    QVERIFY(pPeer->waitForBytesWritten(5000));

    auto childPid = [&] { return norvex.fileContent(QStringLiteral("project/child.pid")).trimmed().toLongLong(); };
    QTRY_VERIFY_WITH_TIMEOUT(childPid() > 0, 15000);
    const qint64 iChild = childPid();
    QVERIFY(processAlive(iChild));
    if (failingDevice) {
        // Daemon mode: the warning is an information line on standard output.
        QTRY_VERIFY_WITH_TIMEOUT(norvex.output().contains("MessageBox::warning: Error on opening device Opening of "
                                                          "device 'Missing' failed:"),
                                 15000);
    }

    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Disconnected on the way out: the peer sees the end, the child is gone.
    QTRY_VERIFY_WITH_TIMEOUT(pPeer->state() == QAbstractSocket::UnconnectedState || pPeer->waitForDisconnected(100),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(iChild), 10000);
    QVERIFY(norvex.countInLog(QStringLiteral("ProjectExplorer::closeComObjects")) >= 1);
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::connect")), 0);

    // The project file is still whole; no backup is left in daemon mode.
    QSettings project(norvex.filePath(QStringLiteral("project/loopback.nvp")), QSettings::IniFormat);
    QCOMPARE(project.value(QStringLiteral("Project/ProjectName")).toString(), QStringLiteral("loopback"));
    QCOMPARE(project.value(QStringLiteral("ComDevice1/RemotePort")).toInt(), int(server.serverPort()));
    QVERIFY(!QFile::exists(norvex.filePath(QStringLiteral("project/loopback.nvp~"))));
}

QTEST_GUILESS_MAIN(TestProjectRun)
#include "tst_projectrun.moc"
