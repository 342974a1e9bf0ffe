// A simulation script end to end: the built program runs as a daemon a project
// whose script item is joined both ways to a TCP server device; a loopback client
// talks to the script through it.

#include "common/norvexprocess.h"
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
    return QStringLiteral("[Project]\nProjectName=%1\n"
                          "[ConfigItem1]\nItemType=ComObject\nTitle=Server\nTargetItem=ConfigItem2\n"
                          "[ConfigItem2]\nItemType=SimObject\nTitle=%1\nItemName=SimObject1\nTargetItem=ConfigItem1\n"
                          "[SimObject1]\nActive=true\nTitle=%1\nSimObjectType=Script\nFileName=sim.js\n")
        .arg(strTitle)
        .toUtf8();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void configureServer(const QString &strProject, quint16 uPort)
{
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    ConfigItemComObject item(&scene, &lItems, strProject, QStringLiteral("ConfigItem1"));
    item.slotConfigure();
    Ui::ConfigureComDeviceClass &ui = item.configureDialog()->form();
    ui.comboBoxDeviceType->setCurrentText(QStringLiteral("Socket"));
    ui.comboBoxOpenMode->setCurrentText(QStringLiteral("ReadWrite"));
    auto *pPanel = qobject_cast<ConfigureComDeviceSocket *>(item.configureDialog()->devicePanel());
    QVERIFY(pPanel);
    pPanel->form().radioButtonServer->click();
    pPanel->form().radioButtonTcp->click();
    pPanel->form().lineEditLocalAddress->setText(QStringLiteral("127.0.0.1"));
    pPanel->form().lineEditLocalPort->setText(QString::number(uPort));
    ui.pushButtonOk->click();
}

} // namespace

class TestSimRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scriptAnswersClient();
};

void TestSimRoads::initTestCase()
{
    registerDeviceItems();
}

void TestSimRoads::scriptAnswersClient()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uPort = freePort();
    QVERIFY(norvex.writeFile(QStringLiteral("project/a.nvp"), simProject(QStringLiteral("SimA"))));
    QVERIFY(norvex.writeFile(QStringLiteral("project/b.nvp"), simProject(QStringLiteral("SimB"))));
    configureServer(norvex.filePath(QStringLiteral("project/a.nvp")), uPort);
    configureServer(norvex.filePath(QStringLiteral("project/b.nvp")), freePort());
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
        QSettings a(norvex.filePath(QStringLiteral("project/a.nvp")), QSettings::IniFormat);
        a.setValue(QStringLiteral("SimObject1/FileName"), QStringLiteral("a.js"));
        QSettings b(norvex.filePath(QStringLiteral("project/b.nvp")), QSettings::IniFormat);
        b.setValue(QStringLiteral("SimObject1/FileName"), QStringLiteral("b.js"));
    }

    QVERIFY2(norvex.startProject(QStringLiteral("project/a.nvp"), {norvex.filePath(QStringLiteral("project/b.nvp"))}),
             qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("SimTypeScript::slotStartSimulation: finished")));
    // "connect" returned before the device start did.
    const QByteArray baLog = norvex.log();
    const qsizetype iConnected = baLog.indexOf("Script::startDevice: connected: SimA");
    const qsizetype iStarted = baLog.indexOf("SimThread::startDevice: finished");
    QVERIFY(iConnected >= 0 && iStarted > iConnected);
    QCOMPARE(norvex.fileContent(QStringLiteral("project/SimA.txt")), QByteArray("connect;start;"));

    QTcpSocket client;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            client.abort();
            client.connectToHost(QHostAddress::LocalHost, uPort);
            return client.waitForConnected(500);
        }(),
        15000);
    client.write("hello sim\n");
    QByteArray baAnswer;
    QTRY_VERIFY_WITH_TIMEOUT((baAnswer += client.readAll()).contains('\n'), 15000);
    QCOMPARE(baAnswer, QByteArray("echo:hello sim\n"));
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
    QVERIFY(iDisconnect >= 0 && iClosed > iDisconnect && iDeleted > iClosed);
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::connect")), 0);
}

QTEST_MAIN(TestSimRoads)
#include "tst_simroads.moc"
