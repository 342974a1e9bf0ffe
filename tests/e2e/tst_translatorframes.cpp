// Frames a translator item must not misread, in the daemon: dots inside TolvanCom
// values, 29-bit identifiers and frames shorter than their message's signals, and a
// script callback that translates its own message's frame again.

#include "../translator/catalogfiles.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// RemotePort is absent because the server's port is known only once it listens; frames() adds it
// to a copy. With LineMode on, a line feed in baSent ends one frame.
const QVariantMap s_mapTcpClient{
    {"DeviceType", "Socket"}, {"DeviceName", "tcp-client"},   {"Title", "Dev"},          {"Protocol", "Tcp"},
    {"Mode", "Client"},       {"RemoteAddress", "127.0.0.1"}, {"OpenMode", "ReadWrite"}, {"Active", true},
    {"LineMode", true},       {"LineDelimiterReceive", "\\n"}};

// The callback of M translates M's own frame again and sends what it got.
const char s_szOwnFrame[] = R"(
var proto = tr.createProtocol("P", "0");
var m = tr.createMessage("M", 0x01);
m.append(tr.createUint8("id"));
m.append(tr.createUint8("n"));
m.setCallback("onM");
proto.append(m);
function onM(hMessage) {
    so.sendMessage("", "again " + tr.translate("\x01\x05"), "dup");
}
)";

} // namespace

// QtTest pairs frames_data() with frames() by name and calls frames() once per row. Each call
// builds its own daemon and server, and the class keeps nothing between rows.
class TestTranslatorFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frames_data();
    void frames();
};

void TestTranslatorFrames::frames_data()
{
    QTest::addColumn<QString>("strKey");
    QTest::addColumn<QString>("strFile");
    QTest::addColumn<QByteArray>("baContent");
    QTest::addColumn<QByteArray>("baSent");
    QTest::addColumn<QStringList>("lExpected");
    QTest::addColumn<QString>("strLogged"); // a line of the program's log, or empty

    // After the leading 000003 the digits split into source 0001, target 0002, block 0a, instance
    // 0001, function 000e, type 0c and the four payload bytes 0200aabb. The dot in {2.AABB}
    // belongs to the value and must reach the record.
    QTest::newRow("TolvanCom: the dot of a short stream stays")
        << "ZemaComFileName"
        << "amp.xml" << QByteArray(s_szTolvanComStreamCatalog) << QByteArray("000003000100020a0001000e0c0200aabb\n")
        << QStringList{"SrcAddr=0001,TgtAddr=0002,Amp,0001,Data,Status,Data={2.AABB} | zemaCom, MessageType=03, "
                       "Source=0001, Target=0002, FBlockID=0a, InstID=0001, FuncID=000e, OpType=0c, "
                       "PayloadLength=0004, Payload=0200aabb"}
        << QString();
    // The first four bytes are the identifier, the next one the length: 00000100 03 341201 gives
    // Value=3412 and Flag=01. 80000100 differs from it only in the top bit, and 00000100 00 has no
    // bytes for the signals, so both pass on as their raw hex. Their metadata ends in a comma and
    // a space, that of the translated frame does not.
    QTest::newRow("CAN: a 29-bit id 0x100 and a frame without data are not Speed")
        << "CanFileName"
        << "car.dbc" << QByteArray(s_szCanDatabase) << QByteArray("8000010003341201\n0000010000\n0000010003341201\n")
        << QStringList{"8000010003341201 | CAN, canID=80000100, PayloadLength=0003, Payload=341201, ",
                       "0000010000 | CAN, canID=00000100, PayloadLength=0000, Payload=, ",
                       "Speed,Value=3412,Flag=01 | CAN, canID=00000100, PayloadLength=0003, Payload=341201"}
        << QString();
    // The bytes 01 05 are M with n=5. Its callback passes the same two bytes to tr.translate(),
    // gets the text of M back and sends it once with the metadata "dup". A callback that started
    // itself again would add more "dup" records.
    QTest::newRow("script: a callback translating its own frame runs once, and says so")
        << "ScriptFileName"
        << "own.js" << QByteArray(s_szOwnFrame) << QByteArray("0105\n")
        << QStringList{"M,id=1,n=5 | userMsg", "again M,id=1,n=5 | dup"}
        << QStringLiteral("Message M translated inside its own callback onM");
}

void TestTranslatorFrames::frames()
{
    QFETCH(QString, strKey);
    QFETCH(QString, strFile);
    QFETCH(QByteArray, baContent);
    QFETCH(QByteArray, baSent);
    QFETCH(QStringList, lExpected);
    QFETCH(QString, strLogged);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // The catalog or script is on disk before the daemon starts, since the project refers to it by
    // name.
    QVERIFY(norvex.writeFile(QStringLiteral("project/") + strFile, baContent));
    QVariantMap mapDevice = s_mapTcpClient;
    mapDevice.insert(QStringLiteral("RemotePort"), int(server.serverPort()));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/tr.nvp"),
        {{"Project", {{"ProjectName", "tr"}}},
         {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
         {"ComDevice1", mapDevice},
         {"ConfigItem2", projectItem("TranslatorObject", "Tr", "TranslatorObject1", {"ConfigItem3"})},
         {"TranslatorObject1", {{strKey, strFile}}},
         {"ConfigItem3", projectItem("LogViewerObject", "Log", "LogViewer1")},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"IsNorvexFile", true}, {"FileName", "out.nvl"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/tr.nvp")), qPrintable(norvex.errorString()));
    // The server has listened since before the project file was written, so the device finds its
    // port open. The accepted socket is a child of the server and is not deleted here.
    QVERIFY(server.waitForNewConnection(testDeadlineMs()));
    QTcpSocket *pPeer = server.nextPendingConnection();
    QVERIFY(pPeer);
    // A connected device does not mean a started project, so the frames wait for this log line
    // too.
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    pPeer->write(baSent);
    QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));
    auto records = [&] { return logRecordTexts(norvex.fileContent(QStringLiteral("project/out.nvl"))); };
    QVERIFY2(QTest::qWaitFor([&] { return records().size() >= lExpected.size(); }, testDeadlineMs()),
             qPrintable(records().join(QLatin1Char('\n'))));
    // Only the script row names a log line. It is awaited while the daemon still runs.
    if (!strLogged.isEmpty())
        QVERIFY2(norvex.waitForLog(strLogged), norvex.log().right(4000).constData());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Script messages leave one event-loop turn later: their place among the lines varies.
    QStringList lRecords = records();
    // Both lists are sorted, so the order of frames is not checked, but duplicates still count: a
    // surplus record makes the lists differ.
    lRecords.sort();
    lExpected.sort();
    QVERIFY2(lRecords == lExpected, qPrintable(lRecords.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestTranslatorFrames)
#include "tst_translatorframes.moc"
