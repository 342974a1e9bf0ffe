// What comes from outside the program never runs as code: a TCP peer and a replayed
// record whose metadata begins with "script" reach a script as plain messages.

#include "scriptfixture.h"

#include "common/deadline.h"
#include "common/tracecapture.h"
#include "core/messagerecord.h"
#include "devices/comobject.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Feeds a script messages whose metadata begins with "script" and checks which of them run as
// code. Messages from a device go through a ComObject, set up from an INI group, and its
// signalVMessage to processMessage, where they must arrive as plain data. A message the test
// builds itself skips the device, and its payload still runs. The script records metadata in seen,
// and a payload that ran shows in the fixture's messages.
const QString g_strKey = QStringLiteral("ComDevice1");

// The settings object ends with the function, so the group is written before a ComObject reads the
// same file.
void writeDeviceGroup(const QString &strFile, const QVariantMap &values)
{
    Settings settings(strFile, QSettings::IniFormat);
    settings.beginGroup(g_strKey);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// The script: what processMessage receives, and a function a message might name.
const char *g_pszScript = "var seen = [];\n"
                          "function processMessage(t, s, payload, metadata) { seen.push(metadata); }\n"
                          "function takeOver() { so.sendMessage('taken over'); }\n";

} // namespace

class TestScriptDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outsideMessagesRunNoCode_data();
    void outsideMessagesRunNoCode();
    void programMessagesStillRunCode();
};

void TestScriptDevices::outsideMessagesRunNoCode_data()
{
    QTest::addColumn<bool>("replay");
    QTest::newRow("TCP peer, device metadata prefix script") << false;
    QTest::newRow("replayed record with script metadata") << true;
}

void TestScriptDevices::outsideMessagesRunNoCode()
{
    QFETCH(bool, replay);
    ScriptFixture fixture;
    QVERIFY(fixture.load(QString::fromUtf8(g_pszScript)));
    const QString strProject = fixture.path(QStringLiteral("devices.nvp"));
    QTcpServer server;
    if (replay) {
        QByteArray baRecords;
        // One payload is a statement and the other the bare name of a function the script defines,
        // so both ways of naming code are tried.
        for (const char *pszCode : {"so.sendMessage('from the record');", "takeOver"})
            baRecords += MessageRecord::format(Message(QStringLiteral("peer"), QString(), QDateTime::currentDateTime(),
                                                       QString::fromUtf8(pszCode), QStringLiteral("script")));
        QVERIFY(writeTextFile(fixture.path(QStringLiteral("replay.nvl")), QString::fromUtf8(baRecords)));
        writeDeviceGroup(strProject, {{"DeviceType", "File"}, {"DeviceName", "replay.nvl"}, {"OpenMode", "ReadOnly"},
                                      {"IsNorvexFile", true}, {"StartWithSimulation", true}, {"SendMode", "ConstTime"},
                                      {"ConstTimeValue", 1}, {"Title", "Replay"}});
    } else {
        // Port 0 lets the system pick a free port. The server must listen before the group is
        // written, because RemotePort comes from serverPort().
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        writeDeviceGroup(strProject, {{"DeviceType", "Socket"}, {"DeviceName", "socket"}, {"Protocol", "Tcp"},
                                      {"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"},
                                      {"RemotePort", server.serverPort()}, {"OpenMode", "ReadWrite"},
                                      {"LineMode", true}, {"LineDelimiterReceive", "\\n"},
                                      {"MetaDataReceive", "script"}, {"Title", "Peer"}});
    }
    TraceCapture trace;
    ComObject device(strProject, g_strKey);
    // Connected before open and start, so that the first message is not missed.
    QObject::connect(&device, &ComObject::signalVMessage, &fixture.script(),
                     [&fixture](const Message &mMsg) { fixture.script().processMessage(mMsg); });
    QVERIFY(device.open(g_strKey));
    device.startDevice();
    if (replay) {
        device.startSimulation();
    } else {
        QVERIFY(server.waitForNewConnection(testDeadlineMs()));
        QTcpSocket *pPeer = server.nextPendingConnection();
        // In line mode the two line ends make two messages, the same count as the two records of
        // the replay.
        pPeer->write("so.sendMessage('from the peer');\ntakeOver\n");
        pPeer->flush();
    }
    // Both messages must have arrived before the checks below, since an empty message list would
    // prove nothing earlier.
    NORVEX_TRY_COMPARE(fixture.value(QStringLiteral("seen.length")).toInt(), 2);
    QVERIFY(fixture.value(QStringLiteral("seen[0]")).toString().startsWith(QLatin1String("device:script")));
    QVERIFY(fixture.value(QStringLiteral("seen[1]")).toString().startsWith(QLatin1String("device:script")));
    QVERIFY(fixture.messages().isEmpty());
    QVERIFY(fixture.errorReports().isEmpty());
    // Two messages came, yet the trace is expected once: it is said for the device, not for each
    // message.
    QCOMPARE(trace.count(QStringLiteral("ComObject::deliverMessage: metadata beginning with \"script\"")), 1);
    device.close();
}

// The counterpart: takeOver is called by its name, so the empty list in the other test is not due
// to a script that cannot send.
void TestScriptDevices::programMessagesStillRunCode()
{
    // The program's own messages keep the script metadata.
    ScriptFixture fixture;
    QVERIFY(fixture.load(QString::fromUtf8(g_pszScript)));
    fixture.script().processMessage(
        Message(QStringLiteral("Sim"), QString(), QDateTime::currentDateTime(), QStringLiteral("takeOver"),
                QStringLiteral("script")));
    QCOMPARE(spiedPayloads(fixture.messages()), QStringList{"taken over"});
    // Starts as true, so the check below also shows that outsideMetadata writes the flag when it
    // leaves the text alone.
    bool bChanged = true;
    QCOMPARE(outsideMetadata(QStringLiteral("trace"), &bChanged), QStringLiteral("trace"));
    QVERIFY(!bChanged);
}

QTEST_MAIN(TestScriptDevices)
#include "tst_scriptdevices.moc"
