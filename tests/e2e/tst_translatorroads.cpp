// Frames translated by the built program run as a daemon: hex lines from a TCP
// device pass a translator item into a log viewer that records them. The translator
// loads a TolvanCom catalog, a CAN database or a script that builds its protocol and
// answers requests through the item's lines. Also what it must not misread: dots
// inside values, 29-bit ids, frames shorter than their signals, and a callback that
// translates its own message's frame again.

#include "../translator/catalogfiles.h"
#include "common/deadline.h"
#include "common/norvexprocess.h"
#include "common/e2eproject.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// The base of every device in these tests. It has no RemotePort, because the port is the one the
// system gives the test's server at run time.
const QVariantMap s_mapTcpClient{{"DeviceType", "Socket"},  {"DeviceName", "tcp-client"},
                                 {"Title", "Dev"},           {"Protocol", "Tcp"},
                                 {"Mode", "Client"},         {"RemoteAddress", "127.0.0.1"},
                                 {"OpenMode", "ReadWrite"},  {"Active", true},
                                 {"LineMode", true},         {"LineDelimiterReceive", "\\n"}};

// Dev (a TCP client of the test's server) -> Tr (the translator, strKey naming
// strFile) -> Log, which writes out.nvl.
QMap<QString, QVariantMap> translatorProject(quint16 uPort, const QString &strKey, const QString &strFile)
{
    // The shared map is const, so the port goes into a copy. The server must already listen when
    // this is called, or serverPort() would give 0.
    QVariantMap mapDevice = s_mapTcpClient;
    mapDevice.insert(QStringLiteral("RemotePort"), int(uPort));
    // The target lists chain the items: ConfigItem1 names ConfigItem2, which names ConfigItem3.
    // strKey decides how the translator reads strFile: "ZemaComFileName", "CanFileName" or
    // "ScriptFileName" in the rows below.
    return {{"Project", {{"ProjectName", "tr"}}},
            {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
            {"ComDevice1", mapDevice},
            {"ConfigItem2", projectItem("TranslatorObject", "Tr", "TranslatorObject1", {"ConfigItem3"})},
            {"TranslatorObject1", {{strKey, strFile}}},
            {"ConfigItem3", projectItem("LogViewerObject", "Log", "LogViewer1")},
            {"LogViewer1", {{"WriteSynchronousToFile", true}, {"IsNorvexFile", true}, {"FileName", "out.nvl"}}}};
}

// Returns nullptr when no device connects within the deadline, so callers must check the result.
// The socket is a child of the server: it lives no longer than the server and is not deleted by
// the caller.
QTcpSocket *acceptPeer(QTcpServer &server)
{
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, testDeadlineMs()))
        return nullptr;
    return server.nextPendingConnection();
}

// A request protocol: each Ping is answered with a Pong through the item's lines.
const char s_szScript[] = R"(
var proto = tr.createProtocol("Req", "0");
var ping = tr.createMessage("Ping", 0x01);
ping.append(tr.createUint8("id"));
ping.append(tr.createUint8("n"));
ping.setCallback("onPing");
proto.append(ping);
var pong = tr.createMessage("Pong", 0x02);
pong.append(tr.createUint8("id"));
pong.append(tr.createUint8("n"));
proto.append(pong);
function onPing(hMessage) {
    var m = tr.getMessage(hMessage);
    var answer = proto.getMessageById("02");
    answer.getSignal("id").setValue(2);
    answer.getSignal("n").setValue(m.getSignal("n").getValue() + 1);
    answer.send("", "answer");
}
)";

// The project of translatorProject with two log viewers after the translator:
// LogA (a.nvl), which callback messages name, and LogB (b.nvl).
QMap<QString, QVariantMap> twoLogProject(quint16 uPort, const QString &strKey, const QString &strFile)
{
    // Starts from the single-log project and replaces only what differs, so the device and the
    // translator's own settings stay the same in both.
    QMap<QString, QVariantMap> project = translatorProject(uPort, strKey, strFile);
    // Two targets instead of one: the translator's output goes to both viewers.
    project["ConfigItem2"] = projectItem("TranslatorObject", "Tr", "TranslatorObject1", {"ConfigItem3", "ConfigItem4"});
    project["ConfigItem3"] = projectItem("LogViewerObject", "LogA", "LogViewer1");
    // Only the file name changes. The section keeps WriteSynchronousToFile and IsNorvexFile from
    // translatorProject(), while LogViewer2 below is new and has to set all three.
    project["LogViewer1"]["FileName"] = "a.nvl";
    project["ConfigItem4"] = projectItem("LogViewerObject", "LogB", "LogViewer2");
    project["LogViewer2"] = {{"WriteSynchronousToFile", true}, {"IsNorvexFile", true}, {"FileName", "b.nvl"}};
    return project;
}

// Message M of a script protocol whose callback is sent to LogA.
const char s_szTargetedCallbackScript[] = R"(
var proto = tr.createProtocol("P", "0");
var m = tr.createMessage("M", 0x01);
m.append(tr.createUint8("id"));
m.append(tr.createUint8("n"));
m.setCallback("LogA", "cbM");
proto.append(m);
)";

// The TolvanCom catalog's Amp.Vol.Status with its callback sent to LogA.
const char s_szTolvanComCallbackScript[] = R"(
tr.getProtocol("tolvanCom").getMessage("Amp.Vol.Status").setCallback("LogA", "cbM");
)";

} // namespace

// Each _data slot feeds the test of the same name, which runs once per row. Every run makes its
// own daemon and server as local variables, so the rows share no state and can run alone or in
// another order.
class TestTranslatorRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesIntoLog_data();
    void framesIntoLog();
    void throwingCallbackIsReported();
    void callbackGoesBeforeItsText_data();
    void callbackGoesBeforeItsText();
};

// The stream operators fill the columns in the order they are added here. An entry of lExpected is
// one record as "payload | metadata"; a line that is passed on without metadata ends in " | ".
void TestTranslatorRoads::framesIntoLog_data()
{
    QTest::addColumn<QString>("strKey");
    QTest::addColumn<QString>("strFile");
    QTest::addColumn<QByteArray>("baContent");
    QTest::addColumn<QByteArray>("baSent");
    QTest::addColumn<QStringList>("lExpected");
    QTest::addColumn<QString>("strLogged"); // a line of the program's log, or empty

    // The second line holds two frames back to back. They make one record: the texts are joined
    // with a semicolon, and the metadata is that of the last frame (Source=0003, Payload=0002).
    // The third line has function 000d where the catalog's Vol has 000c, so it comes out as the
    // hex that went in, with empty metadata.
    QTest::newRow("TolvanCom catalog, one and two frames, an unknown one passed on")
        << "ZemaComFileName"
        << "amp.xml" << QByteArray(s_szTolvanComCatalog)
        << QByteArray("000003000100020a0001000c0c01f4\n"
                      "000003000100020a0001000c0c01f4000003000300040a0002000c0c0002\n"
                      "000003000100020a0001000d0c01f4\n")
        << QStringList{"SrcAddr=0001,TgtAddr=0002,Amp,0001,Vol,Status,Level=01f4 | zemaCom, MessageType=03, "
                       "Source=0001, Target=0002, FBlockID=0a, InstID=0001, FuncID=000c, OpType=0c, "
                       "PayloadLength=0002, Payload=01f4",
                       "SrcAddr=0001,TgtAddr=0002,Amp,0001,Vol,Status,Level=01f4;SrcAddr=0003,TgtAddr=0004,Amp,0002,"
                       "Vol,Status,Level=0002 | zemaCom, MessageType=03, Source=0003, Target=0004, FBlockID=0a, "
                       "InstID=0002, FuncID=000c, OpType=0c, PayloadLength=0002, Payload=0002",
                       "000003000100020a0001000d0c01f4 | "}
        << QString();
    // The payload 0200aabb is shown as {2.AABB}. That dot is part of the value, so text before or
    // after it must not be lost on the way to the log.
    QTest::newRow("TolvanCom: the dot of a short stream stays")
        << "ZemaComFileName"
        << "amp.xml" << QByteArray(s_szTolvanComStreamCatalog) << QByteArray("000003000100020a0001000e0c0200aabb\n")
        << QStringList{"SrcAddr=0001,TgtAddr=0002,Amp,0001,Data,Status,Data={2.AABB} | zemaCom, MessageType=03, "
                       "Source=0001, Target=0002, FBlockID=0a, InstID=0001, FuncID=000e, OpType=0c, "
                       "PayloadLength=0004, Payload=0200aabb"}
        << QString();
    // 18fef1fe 01 07 is the extended identifier with one data byte, giving Counter=07. The two
    // failures differ: 00000200 is well formed but unknown, so it keeps its hex and gets CAN
    // metadata, while 00000100 03 ff announces three bytes and brings one, so its metadata stays
    // empty.
    QTest::newRow("CAN database, standard and extended identifiers, unknown and bad length")
        << "CanFileName"
        << "car.dbc" << QByteArray(s_szCanDatabase)
        << QByteArray("0000010003341201\n18fef1fe0107\n0000020001aa\n0000010003ff\n")
        << QStringList{"Speed,Value=3412,Flag=01 | CAN, canID=00000100, PayloadLength=0003, Payload=341201",
                       "Ext,Counter=07 | CAN, canID=18fef1fe, PayloadLength=0001, Payload=07",
                       "0000020001aa | CAN, canID=00000200, PayloadLength=0001, Payload=aa, ", "0000010003ff | "}
        << QString();
    // The same payload 341201 is sent under 80000100 and 00000100, and only the second may become
    // Speed. The frame between them has the right identifier but length 00, so there is nothing to
    // read Value and Flag from.
    QTest::newRow("CAN database: a 29-bit id 0x100 and a frame without data are not Speed")
        << "CanFileName"
        << "car.dbc" << QByteArray(s_szCanDatabase) << QByteArray("8000010003341201\n0000010000\n0000010003341201\n")
        << QStringList{"8000010003341201 | CAN, canID=80000100, PayloadLength=0003, Payload=341201, ",
                       "0000010000 | CAN, canID=00000100, PayloadLength=0000, Payload=, ",
                       "Speed,Value=3412,Flag=01 | CAN, canID=00000100, PayloadLength=0003, Payload=341201"}
        << QString();
    QTest::newRow("script protocol answering through the lines")
        << "ScriptFileName"
        << "req.js" << QByteArray(s_szScript) << QByteArray("0105\n0109020a\n77\n")
        << QStringList{"Ping,id=1,n=5 | userMsg",  "0206 | answer", "Ping,id=1,n=9 | userMsg",
                       "Pong,id=2,n=10 | userMsg", "020A | answer", "77 | "}
        << QString();
    // One frame gives two records, the translated text and the one message of the callback. The
    // log line proves that the nested translation was noticed, which the records alone would not
    // show.
    QTest::newRow("script protocol: a callback translating its own frame runs once, and says so")
        << "ScriptFileName"
        << "own.js" << QByteArray(s_szOwnFrameScript) << QByteArray("0105\n")
        << QStringList{"M,id=1,n=5 | userMsg", "again M,id=1,n=5 | dup"}
        << QStringLiteral("Message M translated inside its own callback onM");
}

// Runs one row from end to end: write the catalog and the project, start the daemon, accept its
// device, send the lines, then compare what the log viewer recorded. The steps up to the write
// must keep this order, as each one needs the result of the one before.
void TestTranslatorRoads::framesIntoLog()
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
    QVERIFY(norvex.writeFile(QStringLiteral("project/") + strFile, baContent));
    QVERIFY(norvex.writeIni(QStringLiteral("project/tr.nvp"), translatorProject(server.serverPort(), strKey, strFile)));
    QVERIFY2(norvex.startProject(QStringLiteral("project/tr.nvp")), qPrintable(norvex.errorString()));
    QTcpSocket *pPeer = acceptPeer(server);
    QVERIFY(pPeer);
    // The device can connect before the project has finished starting, so the frames are held back
    // until this line is in the log.
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    pPeer->write(baSent);
    QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));
    // Waits for all of them; a shortfall shows in the comparison below.
    (void)QTest::qWaitFor(
        [&] { return logRecordTexts(norvex.fileContent(QStringLiteral("project/out.nvl"))).size() >= lExpected.size(); },
        testDeadlineMs());
    // Checked before the daemon is stopped. On failure the end of its log is printed, as the
    // records say nothing about a missing log line.
    if (!strLogged.isEmpty())
        QVERIFY2(norvex.waitForLog(strLogged), norvex.log().right(4000).constData());
    // The final read comes after the stop, so records beyond the expected number that were written
    // late are compared as well.
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Script answers leave one event-loop turn later: their place among the lines varies.
    QStringList lRecords = logRecordTexts(norvex.fileContent(QStringLiteral("project/out.nvl")));
    // Sorting drops the order but keeps duplicates, so an answer sent twice still fails the
    // comparison.
    lRecords.sort();
    lExpected.sort();
    QVERIFY2(lRecords == lExpected, qPrintable(lRecords.join(QLatin1Char('\n'))));
}

// Needs no record file: the outcome is read from the daemon's log alone. The log viewer is there
// only because translatorProject() always adds it.
void TestTranslatorRoads::throwingCallbackIsReported()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // The callback of a translated message throws: reported as any script error is.
    QVERIFY(norvex.writeFile(QStringLiteral("project/req.js"),
                             "var proto = tr.createProtocol('Req', '0');\n"
                             "var ping = tr.createMessage('Ping', 0x01);\n"
                             "ping.append(tr.createUint8('n'));\n"
                             "ping.setCallback('onPing');\n"
                             "proto.append(ping);\n"
                             "function onPing(hMessage) {\n"
                             "    throw new Error('callback broke on ' + hMessage);\n"
                             "}\n"));
    QVERIFY(norvex.writeIni(QStringLiteral("project/tr.nvp"),
                            translatorProject(server.serverPort(), QStringLiteral("ScriptFileName"), QStringLiteral("req.js"))));
    QVERIFY2(norvex.startProject(QStringLiteral("project/tr.nvp")), qPrintable(norvex.errorString()));
    QTcpSocket *pPeer = acceptPeer(server);
    QVERIFY(pPeer);
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    pPeer->write("0105\n");
    QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));
    // The wait ends at the fixed part of the message. The value of hMessage that follows it is not
    // compared.
    QVERIFY2(norvex.waitForLog(QStringLiteral("Error: callback broke on")), norvex.log().right(3000).constData());
    // Checked once, without a wait of its own: the error text has just been found, and its prefix
    // has to be in the log by then.
    QVERIFY(norvex.log().contains("Script::reportError:"));
    // A clean stop is part of the test: the exception must not have taken the daemon down.
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

// The two rows differ in where the message comes from. Either cb.js defines it itself, or a
// catalog defines it and cb.js only attaches the callback.
void TestTranslatorRoads::callbackGoesBeforeItsText_data()
{
    QTest::addColumn<QString>("strKey"); // the catalog's key; the script is "cb.js"
    QTest::addColumn<QString>("strCatalog");
    QTest::addColumn<QByteArray>("baCatalog");
    QTest::addColumn<QByteArray>("baScript");
    QTest::addColumn<QByteArray>("baFrame");
    QTest::addColumn<QString>("strText"); // "payload | metadata" of a frame's text

    // The script is the whole catalog here, so baCatalog is empty and strKey and strCatalog
    // already name cb.js. The frame 0105 reads as id=1 and n=5.
    QTest::newRow("script catalog") << "ScriptFileName"
                                    << "cb.js" << QByteArray() << QByteArray(s_szTargetedCallbackScript)
                                    << QByteArray("0105\n") << "M,id=1,n=5 | userMsg";
    // Here the translator loads amp.xml and cb.js. The script looks up Amp.Vol.Status in the
    // protocol of the catalog, so the catalog has to be loaded by the time the script runs.
    QTest::newRow("TolvanCom catalog") << "ZemaComFileName"
                                       << "amp.xml" << QByteArray(s_szTolvanComCatalog)
                                       << QByteArray(s_szTolvanComCallbackScript)
                                       << QByteArray("000003000100020a0001000c0c01f4\n")
                                       << "SrcAddr=0001,TgtAddr=0002,Amp,0001,Vol,Status,Level=01f4 | zemaCom, "
                                          "MessageType=03, Source=0001, Target=0002, FBlockID=0a, InstID=0001, "
                                          "FuncID=000c, OpType=0c, PayloadLength=0002, Payload=01f4";
}

// Frames that arrive together go through the translator as one batch: each
// frame's callback message to LogA goes before that frame's text, as it does
// when the frames come one by one; LogB gets the texts alone.
void TestTranslatorRoads::callbackGoesBeforeItsText()
{
    QFETCH(QString, strKey);
    QFETCH(QString, strCatalog);
    QFETCH(QByteArray, baCatalog);
    QFETCH(QByteArray, baScript);
    QFETCH(QByteArray, baFrame);
    QFETCH(QString, strText);
    // Twenty frames must give 40 records in a.nvl, a callback and a text for each, and 20 texts in
    // b.nvl.
    constexpr int kFrames = 20;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // An empty baCatalog means that strCatalog is cb.js itself, which the next step writes with
    // the script.
    if (!baCatalog.isEmpty())
        QVERIFY(norvex.writeFile(QStringLiteral("project/") + strCatalog, baCatalog));
    QVERIFY(norvex.writeFile(QStringLiteral("project/cb.js"), baScript));
    QMap<QString, QVariantMap> project = twoLogProject(server.serverPort(), strKey, strCatalog);
    // Adds the script beside the catalog's key. In the script row the key already has this value,
    // so nothing changes there.
    project["TranslatorObject1"]["ScriptFileName"] = "cb.js";
    QVERIFY(norvex.writeIni(QStringLiteral("project/tr.nvp"), project));
    QVERIFY2(norvex.startProject(QStringLiteral("project/tr.nvp")), qPrintable(norvex.errorString()));
    QTcpSocket *pPeer = acceptPeer(server);
    QVERIFY(pPeer);
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    // One write: the frames reach the translator in one batch.
    pPeer->write(baFrame.repeated(kFrames));
    QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));
    // Reads the file anew at each call, so the wait below sees it grow and the checks after the
    // stop see its final content.
    auto records = [&](const char *pszFile) {
        return logRecordTexts(norvex.fileContent(QStringLiteral("project/") + pszFile));
    };
    // Waits for all of them; a shortfall shows in the comparisons below.
    (void)QTest::qWaitFor([&] { return records("a.nvl").size() >= 2 * kFrames && records("b.nvl").size() >= kFrames; },
                          testDeadlineMs());
    // Both files are read again after this, so a callback or text too many is found even if it
    // came after the wait had ended.
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));

    // Unlike in framesIntoLog(), the records are not sorted: their order is what is tested.
    const QStringList lA = records("a.nvl");
    QStringList lOrder;
    // Reduces each record to "text" or "callback". The value behind pMessage= is not compared, so
    // only the beginning of a callback record is matched. A record that is neither keeps its full
    // text, which makes the comparison fail and shows it in the message.
    for (const QString &strRecord : lA) {
        if (strRecord == strText)
            lOrder << QStringLiteral("text");
        else if (strRecord.startsWith(QStringLiteral("cbM | script,translatorcallback,pMessage=")))
            lOrder << QStringLiteral("callback");
        else
            lOrder << strRecord;
    }
    QStringList lExpected;
    // Strict alternation: twenty callbacks followed by twenty texts would have the right count and
    // still fail.
    for (int i = 0; i < kFrames; ++i)
        lExpected << QStringLiteral("callback") << QStringLiteral("text");
    QVERIFY2(lOrder == lExpected, qPrintable(lOrder.join(QLatin1Char('\n'))));
    // Exactly twenty equal texts. A callback message that also went to LogB would make the list
    // longer and different.
    QCOMPARE(records("b.nvl"), QStringList(kFrames, strText));
}

// Supplies main() with an application object and runs the slots. The class is declared in this
// source file, so the moc output has to be included after it.
QTEST_MAIN(TestTranslatorRoads)
#include "tst_translatorroads.moc"
