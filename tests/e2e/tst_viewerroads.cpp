// The main road into the log viewer, end to end in the built program run as a
// daemon: a TCP device item passes lines through a filter into a log viewer that
// writes its log file; a recording made by a log viewer replays through a file
// device into a second log viewer.

#include "common/deadline.h"
#include "common/logfilepayloads.h"
#include "common/norvexprocess.h"
#include "common/e2eproject.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Both tests follow one path: listen on a loopback port, write a project whose items are chained
// by the list of follow-up items each one names, start the program so that its TCP client device
// connects back, and push lines through the accepted socket. They poll the file the program writes
// until it holds the expected number of payloads, and compare the content only after the program
// has stopped. The settings here are common to both; RemotePort is left out because it is known
// only once the server listens, so with() adds it for each project.
const QVariantMap s_mapTcpClient{{"DeviceType", "Socket"},  {"DeviceName", "tcp-client"},
                                 {"Title", "Dev"},           {"Protocol", "Tcp"},
                                 {"Mode", "Client"},         {"RemoteAddress", "127.0.0.1"},
                                 {"OpenMode", "ReadWrite"},  {"Active", true},
                                 {"LineMode", true},         {"LineDelimiterReceive", "\\n"}};

// The base map comes in by value, so the shared constant stays as it is. A key present in both
// maps ends up with the value from mapMore, because insert() overwrites.
QVariantMap with(QVariantMap map, const QVariantMap &mapMore)
{
    for (auto it = mapMore.cbegin(); it != mapMore.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Returns null when nobody connects before the deadline. The socket is a child of the server, so
// callers must not delete it or use it after the server has gone.
QTcpSocket *acceptPeer(QTcpServer &server)
{
    // The wait keeps the event loop running, which QTcpServer needs to notice a new connection.
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, testDeadlineMs()))
        return nullptr;
    return server.nextPendingConnection();
}

} // namespace

// Qt Test runs filterIntoLogFile() once for each row of its _data slot; every run has its own
// process object and server.
class TestViewerRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filterIntoLogFile_data();
    void filterIntoLogFile();
    void recordingReplays();
};

void TestViewerRoads::filterIntoLogFile_data()
{
    QTest::addColumn<bool>("passThrough");
    QTest::addColumn<QString>("expression");

    // The sent lines begin with either "keep" or "drop", so passing the first and rejecting the
    // second must leave the same lines, and one expected list serves both rows.
    QTest::newRow("pass what matches") << true << "^keep";
    QTest::newRow("reject what matches") << false << "^drop";
}

void TestViewerRoads::filterIntoLogFile()
{
    QFETCH(bool, passThrough);
    QFETCH(QString, expression);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer server;
    // Port 0 lets the system pick a free port. Listening has to come before writeIni(), which
    // stores the port, and before the start, so that the device finds a listener.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/road.nvp"),
        {{"Project", {{"ProjectName", "road"}}},
         {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
         {"ComDevice1", with(s_mapTcpClient, {{"RemotePort", int(server.serverPort())}})},
         {"ConfigItem2", projectItem("FilterObject", "Filter", "Filter1", {"ConfigItem3"})},
         {"Filter1", {{"ModePassThrough", passThrough}, {"ModeWireAnd", false}, {"Expression1", expression}}},
         {"ConfigItem3", projectItem("LogViewerObject", "Log", "LogViewer1")},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "logs/out.log"}}}}));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/road.nvp")), qPrintable(norvex.errorString()));

    QTcpSocket *pPeer = acceptPeer(server);
    QVERIFY(pPeer);
    QStringList lExpected;
    QByteArray baSent;
    // Multiples of 3 are the lines to drop: 667 of the 2000, which leaves 1333 expected. The kept
    // lines contain a colon and two spaces, the same sequence that follows the title in the
    // output, so a payload cut at the wrong one would show.
    for (int i = 0; i < 2000; ++i) {
        const QString strLine = (i % 3 == 0 ? QStringLiteral("drop %1") : QStringLiteral("keep %1 :  x")).arg(i);
        baSent += strLine.toUtf8() + '\n';
        if (i % 3 != 0)
            lExpected.append(strLine);
    }
    pPeer->write(baSent);
    QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));

    NORVEX_TRY_COMPARE(logFilePayloads(norvex.fileContent(QStringLiteral("project/logs/out.log"))).size(),
                       lExpected.size());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // The file is read again after the stop, so a surplus line written after the count was reached
    // still fails the comparison.
    const QByteArray baLog = norvex.fileContent(QStringLiteral("project/logs/out.log"));
    QCOMPARE(logFilePayloads(baLog), lExpected);
    QVERIFY(baLog.startsWith(QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")).toLatin1()));
    // A daemon also writes each shown line to its standard output.
    QCOMPARE(norvex.output().count("Dev:  keep "), qsizetype(lExpected.size()));
}

void TestViewerRoads::recordingReplays()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    // First run: what arrives is recorded.
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/record.nvp"),
        {{"Project", {{"ProjectName", "record"}}},
         {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
         {"ComDevice1", with(s_mapTcpClient, {{"RemotePort", int(server.serverPort())}})},
         {"ConfigItem2", projectItem("LogViewerObject", "Recorder", "LogViewer1")},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"IsNorvexFile", true}, {"FileName", "drive.nvl"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/record.nvp")), qPrintable(norvex.errorString()));
    QTcpSocket *pPeer = acceptPeer(server);
    QVERIFY(pPeer);
    // These payloads are awkward to store and read back: separators inside the text, a backslash,
    // a leading timestamp, characters of two bytes in UTF-8, and a line of 3000 characters.
    const QStringList lSent{QStringLiteral("speed=42"), QStringLiteral("a:  b:  c"), QStringLiteral("back\\slash"),
                            QStringLiteral("2024.01.02 03:04:05.006 inside"), QStringLiteral("\u00b5s \u00fcber"),
                            QString(3000, u'x')};
    for (const QString &strLine : lSent)
        pPeer->write(strLine.toUtf8() + '\n');
    QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));
    NORVEX_TRY_COMPARE(logRecordPayloads(norvex.fileContent(QStringLiteral("project/drive.nvl"))).size(), lSent.size());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // The recording is checked before it serves as input, so a fault in recording is not mistaken
    // for one in replaying.
    QCOMPARE(logRecordPayloads(norvex.fileContent(QStringLiteral("project/drive.nvl"))), lSent);

    // Second run: the recording replays through a file device (cutting lines, as the
    // recording device did) into another log viewer.
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/replay.nvp"),
        {{"Project", {{"ProjectName", "replay"}}},
         {"ConfigItem1", projectItem("ComObject", "Replay", "ComDevice1", {"ConfigItem2"})},
         {"ComDevice1",
          {{"DeviceType", "File"}, {"DeviceName", "drive.nvl"}, {"Title", "Replay"}, {"OpenMode", "ReadOnly"},
           {"IsNorvexFile", true}, {"StartWithSimulation", true}, {"SendMode", "ConstTime"},
           {"ConstTimeValue", 5}, {"Active", true}, {"LineMode", true}, {"LineDelimiterReceive", "\\n"}}},
         {"ConfigItem2", projectItem("LogViewerObject", "Viewer", "LogViewer1")},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"IsNorvexFile", true}, {"FileName", "again.nvl"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/replay.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_COMPARE(logRecordPayloads(norvex.fileContent(QStringLiteral("project/again.nvl"))).size(), lSent.size());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // The comparison is with the lines first sent, so the text must survive both recording and
    // replay unchanged.
    QCOMPARE(logRecordPayloads(norvex.fileContent(QStringLiteral("project/again.nvl"))), lSent);
}

QTEST_MAIN(TestViewerRoads)
#include "tst_viewerroads.moc"
