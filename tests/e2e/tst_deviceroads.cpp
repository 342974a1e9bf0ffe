// Device items end to end: a project is configured through the device
// dialogs, as a user would, and run by the built program as a daemon; traffic
// flows between real peers through the items joined by arrows.

#include "common/deadline.h"
#include "common/streamconnect.h"
#include "common/norvexprocess.h"
#include "common/ptypair.h"
#include "configview/configscene.h"
#include "deviceitems/configitemcomobject.h"
#include "deviceitems/configurecomdevice.h"
#include "deviceitems/configurecomdevicefile.h"
#include "deviceitems/configurecomdeviceprocess.h"
#include "deviceitems/configurecomdevicers232.h"
#include "deviceitems/configurecomdevicesocket.h"
#include "deviceitems/registerdeviceitems.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

#include <termios.h>

namespace {

// Configures the device of one item through its dialog: picks the kind and
// the open mode, lets fill() set the panel's fields, and presses "&Ok".
template <class Panel>
void configureDevice(const QString &strProject, const QString &strItem, const QString &strKind,
                     const std::function<void(Panel *)> &fill)
{
    // The item is given pointers to the scene and the list, so both are declared before it and are
    // destroyed after it. The list stays empty here: each call works on one item, found in the
    // project file by strItem.
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    ConfigItemComObject item(&scene, &lItems, strProject, strItem);
    // Has to run before configureDialog()->form() is used; it must also return with the dialog
    // still open, because the lines below work the form from the same thread.
    item.slotConfigure();
    Ui::ConfigureComDeviceClass &ui = item.configureDialog()->form();
    // Choosing the kind decides which panel devicePanel() hands out, so this comes before the cast
    // below. strKind and the Panel template argument have to name the same kind.
    ui.comboBoxDeviceType->setCurrentText(strKind);
    ui.comboBoxOpenMode->setCurrentText(strKind == QLatin1String("File") ? QStringLiteral("ReadOnly")
                                                                        : QStringLiteral("ReadWrite"));
    auto *pPanel = qobject_cast<Panel *>(item.configureDialog()->devicePanel());
    // On a mismatch this marks the test failed and returns at once: no field is filled and Ok is
    // not pressed.
    QVERIFY(pPanel);
    fill(pPanel);
    // Pressing Ok puts the settings into the project file. The script test relies on this when it
    // reads ConfigItem3/ItemName, a key that its hand-written project text does not contain for
    // that item.
    ui.pushButtonOk->click();
}

// Items and arrows of a project; the devices are configured afterwards.
QByteArray items(const QList<QPair<QString, QString>> &lTitlesAndTargets)
{
    QByteArray baIni = "[Project]\nProjectName=roads\n";
    for (int i = 0; i < lTitlesAndTargets.size(); ++i) {
        // Sections count from 1, so the entry at index 0 becomes ConfigItem1, and targets must use
        // these names. For example, {"Server", "ConfigItem2"} in first place gives [ConfigItem1]
        // with Title=Server and TargetItem=ConfigItem2.
        baIni += QStringLiteral("[ConfigItem%1]\nItemType=ComObject\nTitle=%2\n")
                     .arg(i + 1)
                     .arg(lTitlesAndTargets.at(i).first)
                     .toUtf8();
        // An empty target leaves the key out, so the item has no outgoing arrow and ends the road.
        if (!lTitlesAndTargets.at(i).second.isEmpty())
            baIni += "TargetItem=" + lTitlesAndTargets.at(i).second.toUtf8() + "\n";
    }
    return baIni;
}

// A TCP device of 127.0.0.1:uPort: the server listening there, or a client of it.
void configureTcp(const QString &strProject, const QString &strItem, bool bServer, quint16 uPort)
{
    configureDevice<ConfigureComDeviceSocket>(
        strProject, strItem, QStringLiteral("Socket"), [bServer, uPort](ConfigureComDeviceSocket *pPanel) {
            // The role picks the fields: a server fills the local address and port it listens on,
            // a client the remote ones it connects to. The buttons are clicked rather than set, as
            // a user would, so their clicked() signals fire too.
            Ui::ConfigureComDeviceSocketClass &form = pPanel->form();
            (bServer ? form.radioButtonServer : form.radioButtonClient)->click();
            form.radioButtonTcp->click();
            (bServer ? form.lineEditLocalAddress : form.lineEditRemoteAddress)->setText("127.0.0.1");
            (bServer ? form.lineEditLocalPort : form.lineEditRemotePort)->setText(QString::number(uPort));
        });
}

// SIGTERM, a clean end, and no connection the program could not make.
void stopCleanly(NorvexProcess &norvex)
{
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Qt begins its warning about a failed connect with this text. Counting after stop() takes in
    // warnings printed during shutdown as well.
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::connect")), 0);
}

} // namespace

// The tests share no state: each makes its own NorvexProcess and writes its own project. The order
// inside a test matters: write the project text, configure the devices in it, and only then start
// the program.
class TestDeviceRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tcpServerToTcpClient();
    void serialLineThroughCat();
    void fileReplayIntoTee();
    void scriptSendsAfterReopeningClient();
};

void TestDeviceRoads::initTestCase()
{
    // Registers the items in the test's own process, where configureDevice() builds them; the
    // daemon is a separate process. QtTest calls this slot once, before the first test.
    registerDeviceItems();
}

// The bytes go from peerA to the Server item, along the arrow to the Client item, and out to
// peerB.
void TestDeviceRoads::tcpServerToTcpClient()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer peerB;
    QVERIFY(peerB.listen(QHostAddress::LocalHost, 0));
    // The program will listen on this port itself, so the number must be known before the project
    // is configured. peerB's port, in contrast, is already bound by the test.
    const quint16 uServerPort = freeLoopbackTcpPort();

    const QString strProject = norvex.filePath(QStringLiteral("project/bridge.nvp"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/bridge.nvp"),
                             items({{"Server", "ConfigItem2"}, {"Client", QString()}})));
    configureTcp(strProject, QStringLiteral("ConfigItem1"), true, uServerPort);
    configureTcp(strProject, QStringLiteral("ConfigItem2"), false, peerB.serverPort());

    QVERIFY2(norvex.startProject(QStringLiteral("project/bridge.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(peerB.hasPendingConnections());
    QTcpSocket *pB = peerB.nextPendingConnection();

    QTcpSocket peerA;
    // The program may not be listening yet, so the connection attempt is part of the repeated
    // condition.
    NORVEX_TRY_VERIFY(tryConnectLoopbackTcp(peerA, uServerPort));
    peerA.write("hello bridge\n");
    QByteArray baArrived;
    // TCP may deliver the line in pieces, so each try appends what has arrived until the newline
    // is there.
    NORVEX_TRY_VERIFY((baArrived += pB->readAll()).contains('\n'));
    QCOMPARE(baArrived, QByteArray("hello bridge\n"));

    stopCleanly(norvex);
}

// The two items point at each other: text written to the pty enters through Line, passes through
// cat, and comes back out on the same line.
void TestDeviceRoads::serialLineThroughCat()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());

    const QString strProject = norvex.filePath(QStringLiteral("project/echo.nvp"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/echo.nvp"),
                             items({{"Line", "ConfigItem2"}, {"Cat", "ConfigItem1"}})));
    configureDevice<ConfigureComDeviceRs232>(strProject, QStringLiteral("ConfigItem1"), QStringLiteral("RS232"),
                                             [&pty](ConfigureComDeviceRs232 *pPanel) {
                                                 pPanel->form().lineEditDeviceName->setText(pty.slavePath());
                                                 pPanel->form().comboBoxBaudrate->setCurrentText("9600");
                                             });
    configureDevice<ConfigureComDeviceProcess>(strProject, QStringLiteral("ConfigItem2"), QStringLiteral("Process"),
                                               [](ConfigureComDeviceProcess *pPanel) {
                                                   pPanel->form().lineEditProgramName->setText("/bin/cat");
                                               });

    QVERIFY2(norvex.startProject(QStringLiteral("project/echo.nvp")), qPrintable(norvex.errorString()));
    // The line is ours once the program has set it to 9600 baud.
    NORVEX_TRY_COMPARE(pty.speed(), uint(B9600));
    // The baud rate only shows that the line is open; this log entry is awaited as well before the
    // first byte is sent.
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QVERIFY(pty.writeAll("ping over the line\n"));
    // "ping over the line" has 18 characters, and the newline makes 19.
    QCOMPARE(pty.readExactly(19), QByteArray("ping over the line\n"));

    stopCleanly(norvex);
}

void TestDeviceRoads::fileReplayIntoTee()
{
    const QString strTee = QStandardPaths::findExecutable(QStringLiteral("tee"));
    QVERIFY(!strTee.isEmpty());
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());

    const QString strProject = norvex.filePath(QStringLiteral("project/replay.nvp"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/replay.nvp"),
                             items({{"Recording", "ConfigItem2"}, {"Tee", QString()}})));
    // The expression set below matches the first and third lines and passes on only its captured
    // group, "alpha" and "beta gamma"; the noise line yields nothing.
    QVERIFY(norvex.writeFile(QStringLiteral("project/records/drive.txt"),
                             "10:00:01 data=alpha\n10:00:02 noise\n10:00:03 data=beta gamma\n"));
    configureDevice<ConfigureComDeviceFile>(strProject, QStringLiteral("ConfigItem1"), QStringLiteral("File"),
                                            [](ConfigureComDeviceFile *pPanel) {
                                                // A relative name is resolved against the project's
                                                // directory, where the records folder was just
                                                // written. The same holds for teed.txt below.
                                                pPanel->form().lineEditFileName->setText("records/drive.txt");
                                                pPanel->form().lineEditPayloadRegExp->setText("data=(.*)");
                                                // Nothing later in the test starts the replay, so it
                                                // has to start by itself.
                                                pPanel->form().checkBoxAutostart->setChecked(true);
                                                pPanel->form().radioButtonConstTime->setChecked(true);
                                                pPanel->form().spinBoxConstTime->setValue(10);
                                            });
    configureDevice<ConfigureComDeviceProcess>(strProject, QStringLiteral("ConfigItem2"), QStringLiteral("Process"),
                                               [strTee](ConfigureComDeviceProcess *pPanel) {
                                                   pPanel->form().lineEditProgramName->setText(strTee);
                                                   pPanel->form().lineEditParameter->setText("teed.txt");
                                               });

    QVERIFY2(norvex.startProject(QStringLiteral("project/replay.nvp")), qPrintable(norvex.errorString()));
    // The whole file is compared, so a noise line let through or a swapped order would never match
    // and the wait would run out.
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/teed.txt")), QByteArray("alpha\nbeta gamma\n"));

    stopCleanly(norvex);
}

// A script reopens a TCP client device whose peer has left ("open") and
// sends on at once: what it sent goes to the new peer. When no peer answers
// the reopen, what it sent waits in the device's queue and goes, in order,
// to the peer that answers a later one.
void TestDeviceRoads::scriptSendsAfterReopeningClient()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer sink;
    QVERIFY(sink.listen(QHostAddress::LocalHost, 0));
    const quint16 uTriggerPort = freeLoopbackTcpPort();

    const QString strProject = norvex.filePath(QStringLiteral("project/reopen.nvp"));
    // Written by hand because items() makes only ComObject items. The middle item is a SimObject
    // whose ItemName leads to the [SimObject1] section, which names the script.
    QVERIFY(
        norvex.writeFile(QStringLiteral("project/reopen.nvp"),
                         "[Project]\nProjectName=reopen\n"
                         "[ConfigItem1]\nItemType=ComObject\nTitle=Trigger\nTargetItem=ConfigItem2\n"
                         "[ConfigItem2]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\nTargetItem=ConfigItem3\n"
                         "[ConfigItem3]\nItemType=ComObject\nTitle=Client\n"
                         "[SimObject1]\nActive=true\nTitle=Sim\nSimObjectType=Script\nFileName=sim.js\n"));
    // The round counter lives outside the function and so survives between messages: the first
    // "go" sends round 1. trim() drops the line end around the payload, and the sends follow
    // "open" without waiting for a connection.
    QVERIFY(norvex.writeFile(QStringLiteral("project/sim.js"),
                             "var round = 0;\n"
                             "function processMessage(t, src, payload, meta) {\n"
                             "  if (payload.trim() != 'go') return true;\n"
                             "  ++round;\n"
                             "  so.findReceiver('Client').handleCommand('open');\n"
                             "  for (var i = 0; i < 20; ++i) so.sendMessage('round ' + round + ' line ' + i);\n"
                             "  return true;\n"
                             "}\n"));
    configureTcp(strProject, QStringLiteral("ConfigItem1"), true, uTriggerPort);
    configureTcp(strProject, QStringLiteral("ConfigItem3"), false, sink.serverPort());

    // The trace names the client's device by its title and group.
    const QString strGone =
        QStringLiteral("Client (%1) has no peer")
            .arg(QSettings(strProject, QSettings::IniFormat).value(QStringLiteral("ConfigItem3/ItemName")).toString());

    QVERIFY2(norvex.startProject(QStringLiteral("project/reopen.nvp")), qPrintable(norvex.errorString()));
    // The pending check comes first because waitForNewConnection() waits for a further connection,
    // even if one is already queued. Each try waits at most 10 ms.
    NORVEX_TRY_VERIFY(sink.hasPendingConnections() || sink.waitForNewConnection(10));
    std::unique_ptr<QTcpSocket> pFirst(sink.nextPendingConnection());
    QTcpSocket trigger;
    NORVEX_TRY_VERIFY(tryConnectLoopbackTcp(trigger, uTriggerPort));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));

    // The peer leaves; the script reopens the device and sends (each line
    // ends with the device's delimiter).
    pFirst->abort();
    // The trigger must not be sent before the program has noticed the loss, or the reopen would
    // meet a device that still counts as connected.
    QVERIFY(norvex.waitForLog(strGone));
    trigger.write("go\n");
    NORVEX_TRY_VERIFY(sink.hasPendingConnections() || sink.waitForNewConnection(10));
    std::unique_ptr<QTcpSocket> pSecond(sink.nextPendingConnection());
    const auto round = [](int iRound) {
        QByteArray baLines;
        for (int i = 0; i < 20; ++i)
            baLines += "round " + QByteArray::number(iRound) + " line " + QByteArray::number(i) + '\n';
        return baLines;
    };
    QByteArray baArrived;
    // Waiting for at least the expected size lets surplus bytes end the wait too; the exact
    // comparison then catches them.
    NORVEX_TRY_VERIFY((baArrived += pSecond->readAll()).size() >= round(1).size());
    QCOMPARE(baArrived, round(1));

    // No peer answers the next reopen: the lines of that round wait; the
    // round after goes behind them to the peer that is back.
    const quint16 uSinkPort = sink.serverPort();
    pSecond->abort();
    sink.close();
    // The log already holds this message from the first loss, so the count has to reach 2; merely
    // waiting for the text would succeed at once.
    NORVEX_TRY_COMPARE(norvex.countInLog(strGone), 2);
    trigger.write("go\n");
    // Proves that the reopen of round 2 has failed before the sink listens again. Without this
    // wait, that reopen could still find a peer and the queue would go untested.
    NORVEX_TRY_VERIFY(norvex.countInLog(QStringLiteral("Connection refused")) >= 1);
    // The client's project settings still name the old port, so the sink must come back on the
    // same one.
    QVERIFY(sink.listen(QHostAddress::LocalHost, uSinkPort));
    trigger.write("go\n");
    NORVEX_TRY_VERIFY(sink.hasPendingConnections() || sink.waitForNewConnection(10));
    std::unique_ptr<QTcpSocket> pThird(sink.nextPendingConnection());
    // Round 2 waited in the queue and has to arrive ahead of round 3, 620 bytes in all on the one
    // new connection.
    const QByteArray baExpected = round(2) + round(3);
    baArrived.clear();
    NORVEX_TRY_VERIFY((baArrived += pThird->readAll()).size() >= baExpected.size());
    QCOMPARE(baArrived, baExpected);
    // Nothing was dropped on the way.
    QCOMPARE(norvex.countInLog(QStringLiteral("send queue is full")), 0);

    stopCleanly(norvex);
}

// The dialogs are widgets and need the application object this macro creates. The moc file is
// included below because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestDeviceRoads)
#include "tst_deviceroads.moc"
