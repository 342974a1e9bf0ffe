// Text crosses the built program, run as a daemon, unchanged: lines in German,
// Greek, Chinese and with emoji go from one TCP device to another, and a recording
// of them replays through a file device into a child process, byte for byte.
// Lines ended by a word arrive as lines however the sender's pieces cut the word.
// A line about as long as the program's size cut, relayed from a server device
// to a client device, reaches the peer with its end.

#include "common/deadline.h"
#include "common/norvexprocess.h"
#include "common/streamconnect.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A TCP client device in line mode that connects to a loopback port.
QVariantMap tcpClient(const QString &strTitle, quint16 uPort)
{
    return {{"DeviceType", "Socket"},       {"Title", strTitle},         {"Protocol", "Tcp"},
            {"Mode", "Client"},             {"RemoteAddress", "127.0.0.1"}, {"RemotePort", int(uPort)},
            {"OpenMode", "ReadWrite"},      {"Active", true},            {"LineMode", true},
            {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}};
}

QVariantMap item(const QString &strTitle, const QString &strItemName, const QString &strTarget = QString())
{
    QVariantMap map{{"ItemType", "ComObject"}, {"Title", strTitle}, {"ItemName", strItemName}};
    if (!strTarget.isEmpty())
        map.insert(QStringLiteral("TargetItem"), strTarget);
    return map;
}

QTcpSocket *acceptPeer(QTcpServer &server)
{
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, testDeadlineMs()))
        return nullptr;
    return server.nextPendingConnection();
}

// The daemon on a road In -> Out of two TCP devices in line mode: Out a
// client of a server of the test, In another client of the test's or a
// server the test connects to. The test writes into In through pA and reads
// what Out sends through pB.
struct TcpRoad
{
    NorvexProcess norvex;
    QTcpServer serverA;
    QTcpServer serverB;
    // The test's connection to In when In serves.
    QTcpSocket clientA;
    QTcpSocket *pA = nullptr;
    QTcpSocket *pB = nullptr;

    // In ends its lines at strReceiveDelimiter, Out sends strSendDelimiter
    // after each; the error when the road is not up.
    QString start(const QString &strReceiveDelimiter, const QString &strSendDelimiter = QStringLiteral("\n"),
                  bool bInServes = false)
    {
        if (!norvex.isValid())
            return QStringLiteral("no daemon");
        if (!serverA.listen(QHostAddress::LocalHost, 0) || !serverB.listen(QHostAddress::LocalHost, 0))
            return QStringLiteral("no listening port");
        const quint16 uInPort = bInServes ? freeLoopbackTcpPort() : serverA.serverPort();
        QVariantMap in = tcpClient("In", uInPort);
        in.insert(QStringLiteral("LineDelimiterReceive"), strReceiveDelimiter);
        if (bInServes)
            in.insert({{"Mode", "Server"}, {"LocalAddress", "127.0.0.1"}, {"LocalPort", int(uInPort)}});
        QVariantMap out = tcpClient("Out", serverB.serverPort());
        out.insert(QStringLiteral("LineDelimiterSend"), strSendDelimiter);
        if (!norvex.writeIni(QStringLiteral("project/text.nvp"),
                             {{"Project", {{"ProjectName", "text"}}},
                              {"ConfigItem1", item("In", "ComDevice1", "ConfigItem2")},
                              {"ComDevice1", in},
                              {"ConfigItem2", item("Out", "ComDevice2")},
                              {"ComDevice2", out}}))
            return QStringLiteral("project not written");
        if (!norvex.startProject(QStringLiteral("project/text.nvp")))
            return norvex.errorString();
        pA = bInServes ? nullptr : acceptPeer(serverA);
        pB = acceptPeer(serverB);
        if ((!bInServes && !pA) || !pB)
            return QStringLiteral("a device did not connect");
        if (!norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")))
            return QStringLiteral("the project did not start");
        if (bInServes) {
            if (!QTest::qWaitFor([&] { return tryConnectLoopbackTcp(clientA, uInPort); }, testDeadlineMs()))
                return QStringLiteral("In does not serve");
            pA = &clientA;
        }
        return QString();
    }
};

const QStringList &textLines()
{
    static const QStringList lLines{
        QString::fromUtf8("Grüße aus Köln: fünf Äpfel, Maß und Öl"),
        QString::fromUtf8("Καλημέρα κόσμε, ΑΒΓΔ αβγδ"),
        QString::fromUtf8("你好，世界。日本語のテキスト、한국어"),
        QString::fromUtf8("Emoji 😀 🚀 ❤️ 👍🏽 🇩🇪"),
        QString::fromUtf8("C:\\new\\dir\\ and \\n stay text"),
    };
    return lLines;
}

// How much of baSent baArrived holds, -1 when it differs. A line end baEnd
// that baSent lacks is allowed where a line may end early: the sender paused
// longer than the flush time (a busy machine pauses it between two byte
// writes), so the flush ended the line and its end went out. Such an end
// falls between two characters, never inside one.
qsizetype sentSoFar(const QByteArray &baArrived, const QByteArray &baSent, const QByteArray &baEnd = "\n")
{
    qsizetype iSent = 0;
    for (qsizetype i = 0; i < baArrived.size();) {
        if (iSent < baSent.size() && baSent.at(iSent) == baArrived.at(i)) {
            ++iSent;
            ++i;
            continue;
        }
        const bool bBetweenCharacters = iSent == baSent.size() || (uchar(baSent.at(iSent)) & 0xC0) != 0x80;
        if (!bBetweenCharacters || !QByteArrayView(baArrived).sliced(i).startsWith(baEnd))
            return -1;
        i += baEnd.size();
    }
    return iSent;
}

} // namespace

class TestTextRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tcpToTcp_data();
    void tcpToTcp();
    void recordingReplaysIntoChildProcess();
    void wordEndedLinesCrossTheDaemon_data();
    void wordEndedLinesCrossTheDaemon();
    void lineAroundTheSizeCutKeepsItsEnd_data();
    void lineAroundTheSizeCutKeepsItsEnd();
};

void TestTextRoads::tcpToTcp_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("byteByByte");

    const QStringList &lLines = textLines();
    QTest::newRow("German") << (lLines.at(0) + u'\n').toUtf8() << false;
    QTest::newRow("Greek") << (lLines.at(1) + u'\n').toUtf8() << false;
    QTest::newRow("CJK") << (lLines.at(2) + u'\n').toUtf8() << false;
    QTest::newRow("emoji") << (lLines.at(3) + u'\n').toUtf8() << false;
    QTest::newRow("all of them, long, written byte by byte")
        << (lLines.join(u'\n') + u'\n' + lLines.join(u' ').repeated(20) + u'\n').toUtf8() << true;
}

void TestTextRoads::tcpToTcp()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, byteByByte);
    TcpRoad road;
    const QString strError = road.start(QStringLiteral("\\n"));
    QVERIFY2(strError.isEmpty(), qPrintable(strError));
    QTcpSocket *pA = road.pA;
    QTcpSocket *pB = road.pB;

    if (byteByByte) {
        // Every character beyond ASCII is cut between two writes somewhere.
        for (qsizetype i = 0; i < sent.size(); ++i) {
            pA->write(sent.mid(i, 1));
            QVERIFY(pA->waitForBytesWritten(testDeadlineMs()));
        }
    } else {
        pA->write(sent);
        QVERIFY(pA->waitForBytesWritten(testDeadlineMs()));
    }
    QByteArray baArrived;
    if (byteByByte) {
        qsizetype iSent = 0;
        NORVEX_TRY_VERIFY((iSent = sentSoFar(baArrived += pB->readAll(), sent)) < 0 || iSent == sent.size());
        QVERIFY2(iSent == sent.size(), baArrived.constData());
    } else {
        NORVEX_TRY_VERIFY((baArrived += pB->readAll()).count('\n') >= sent.count('\n'));
        QCOMPARE(baArrived, sent);
    }
    QVERIFY2(road.norvex.stop(), qPrintable(road.norvex.errorString()));
}

void TestTextRoads::recordingReplaysIntoChildProcess()
{
    const QString strTee = QStandardPaths::findExecutable(QStringLiteral("tee"));
    QVERIFY(!strTee.isEmpty());
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QStringList &lLines = textLines();

    // First run: the lines that arrive are recorded by a file device.
    QVERIFY(norvex.writeIni(QStringLiteral("project/record.nvp"),
                            {{"Project", {{"ProjectName", "record"}}},
                             {"ConfigItem1", item("Dev", "ComDevice1", "ConfigItem2")},
                             {"ComDevice1", tcpClient("Dev", server.serverPort())},
                             {"ConfigItem2", item("Recorder", "ComDevice2")},
                             {"ComDevice2",
                              {{"DeviceType", "File"}, {"DeviceName", "text.nvl"}, {"Title", "Recorder"},
                               {"OpenMode", "WriteOnly"}, {"IsNorvexFile", true}, {"Active", true}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/record.nvp")), qPrintable(norvex.errorString()));
    QTcpSocket *pPeer = acceptPeer(server);
    QVERIFY(pPeer);
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    pPeer->write((lLines.join(u'\n') + u'\n').toUtf8());
    QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/text.nvl")).count('\n'),
                       qsizetype(2 * lLines.size()));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));

    // The recording is in the stored form: UTF-8, two lines a record, fields as sent.
    const QStringList lRecorded =
        QString::fromUtf8(norvex.fileContent(QStringLiteral("project/text.nvl"))).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lRecorded.size(), 2 * lLines.size());
    const QRegularExpression reTime(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));
    for (qsizetype i = 0; i < lLines.size(); ++i) {
        const QString strMessage = lRecorded.at(2 * i);
        QVERIFY2(strMessage.startsWith(QStringLiteral("Message:   ")), qPrintable(strMessage));
        QVERIFY2(reTime.match(strMessage.mid(11, 23)).hasMatch(), qPrintable(strMessage));
        QCOMPARE(strMessage.mid(34), QStringLiteral(":  Dev:  ") + lLines.at(i));
        QVERIFY2(lRecorded.at(2 * i + 1).startsWith(QStringLiteral("Metadata:  ") + strMessage.mid(11, 23)),
                 qPrintable(lRecorded.at(2 * i + 1)));
    }

    // Second run: the recording replays into tee, which writes what it gets.
    QVERIFY(norvex.writeIni(QStringLiteral("project/replay.nvp"),
                            {{"Project", {{"ProjectName", "replay"}}},
                             {"ConfigItem1", item("Replay", "ComDevice1", "ConfigItem2")},
                             {"ComDevice1",
                              {{"DeviceType", "File"}, {"DeviceName", "text.nvl"}, {"Title", "Replay"},
                               {"OpenMode", "ReadOnly"}, {"IsNorvexFile", true}, {"StartWithSimulation", true},
                               {"SendMode", "ConstTime"}, {"ConstTimeValue", 5}, {"Active", true}}},
                             {"ConfigItem2", item("Tee", "ComDevice2")},
                             {"ComDevice2",
                              {{"DeviceType", "Process"}, {"DeviceName", strTee}, {"Parameters", "teed.txt"},
                               {"Title", "Tee"}, {"OpenMode", "ReadWrite"}, {"Active", true}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/replay.nvp")), qPrintable(norvex.errorString()));
    const QByteArray baExpected = (lLines.join(u'\n') + u'\n').toUtf8();
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/teed.txt")), baExpected);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

void TestTextRoads::wordEndedLinesCrossTheDaemon_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("2,000 lines in pieces of 1 to 7 bytes, seed 1") << 1u;
}

// The receiving device ends its lines at "END", the sending one with a line
// feed; the sender writes 2,000 lines in random pieces of 1 to 7 bytes, so
// that reads cut the word everywhere. Every line arrives whole and alone.
void TestTextRoads::wordEndedLinesCrossTheDaemon()
{
    QFETCH(quint32, seed);
    TcpRoad road;
    const QString strError = road.start(QStringLiteral("END"));
    QVERIFY2(strError.isEmpty(), qPrintable(strError));
    QTcpSocket *pA = road.pA;
    QTcpSocket *pB = road.pB;
    // Each piece goes out as it is written.
    pA->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    QRandomGenerator random(seed);
    const QByteArray baLetters("ENDx-");
    QByteArray baSent;
    QByteArray baExpected;
    for (int iLine = 1; iLine <= 2000;) {
        QByteArray baLine = "P" + QByteArray::number(iLine).rightJustified(4, '0') + "-data";
        const int nLetters = int(random.bounded(0, 10));
        for (int i = 0; i < nLetters; ++i)
            baLine += baLetters.at(random.bounded(int(baLetters.size())));
        // No "END" in the line, and none made with the word behind it.
        if (QByteArray(baLine + "END").indexOf("END") != baLine.size())
            continue;
        baSent += baLine + "END";
        baExpected += baLine + '\n';
        ++iLine;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 iLastWrite = 0;
    qint64 iLongestGap = 0;
    for (qsizetype i = 0; i < baSent.size();) {
        const qsizetype n = random.bounded(1, 8);
        iLongestGap = qMax(iLongestGap, clock.elapsed() - iLastWrite);
        iLastWrite = clock.elapsed();
        pA->write(baSent.mid(i, n));
        QVERIFY(pA->waitForBytesWritten(testDeadlineMs()));
        i += n;
    }
    QByteArray baArrived;
    NORVEX_TRY_VERIFY((baArrived += pB->readAll()).count('\n') >= baExpected.count('\n')
                      || QByteArray(baArrived).replace('\n', "") == QByteArray(baExpected).replace('\n', ""));
    QVERIFY2(!baArrived.contains("END"), baArrived.left(200).constData());
    // A pace the machine kept: no line was flushed before its end came.
    if (iLongestGap < 250)
        QCOMPARE(baArrived, baExpected);
    else
        QCOMPARE(QByteArray(baArrived).replace('\n', ""), QByteArray(baExpected).replace('\n', ""));
    QVERIFY2(road.norvex.stop(), qPrintable(road.norvex.errorString()));
}

void TestTextRoads::lineAroundTheSizeCutKeepsItsEnd_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("receive");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QByteArray>("send");
    // The program hands up a line that waits for its end in pieces of 1 Mi
    // characters.
    constexpr int kCut = 1024 * 1024;
    for (const int iLength : {kCut - 1, kCut, kCut + 1, 2 * kCut, 3 * kCut})
        QTest::addRow("LF, %d characters", iLength) << iLength << "\\n" << QByteArray("\n") << QByteArray("\n");
    for (const int iLength : {kCut - 1, kCut, 2 * kCut})
        QTest::addRow("<> received, CR LF sent, %d characters", iLength)
            << iLength << "<>" << QByteArray("<>") << QByteArray("\r\n");
}

// TCP server In relays to TCP client Out, both in line mode; the test writes
// a line, its delimiter, "after" and the delimiter, in two writes parted at
// the multiple of the cut nearest to the line's end, so that a read of In
// ends there. The peer of Out gets the line and Out's delimiter, then
// "after" and the delimiter. A flush between the two writes would make a
// delimiter cut there text: an attempt in which the test itself was kept
// from its second write near the flush time is made again.
void TestTextRoads::lineAroundTheSizeCutKeepsItsEnd()
{
    QFETCH(int, length);
    QFETCH(QString, receive);
    QFETCH(QByteArray, end);
    QFETCH(QByteArray, send);
    TcpRoad road;
    const QString strError = road.start(receive, QString::fromLatin1(send), true);
    QVERIFY2(strError.isEmpty(), qPrintable(strError));
    QTcpSocket *pA = road.pA;
    QTcpSocket *pB = road.pB;

    QByteArray baLine(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        baLine[i] = char('a' + i % 26);
    const QByteArray baStream = baLine + end + "after" + end;
    constexpr int kCut = 1024 * 1024;
    const qsizetype iPart = qsizetype(length + kCut / 2) / kCut * kCut;
    const QByteArray baExpected = baLine + send + "after" + send;
    // The line's letters never spell "after".
    const QByteArray baLast = "after" + send;
    QByteArray baArrived;
    // Writes into In while taking what Out sends.
    const auto writeAll = [&](const QByteArray &baData) {
        pA->write(baData);
        return QTest::qWaitFor(
            [&] {
                baArrived += pB->readAll();
                return pA->bytesToWrite() == 0;
            },
            testDeadlineMs());
    };
    for (int iAttempt = 1;; ++iAttempt) {
        baArrived.clear();
        QVERIFY(writeAll(baStream.first(iPart)));
        QElapsedTimer gap;
        gap.start();
        QVERIFY(writeAll(baStream.sliced(iPart)));
        const qint64 iGapMs = gap.elapsed();
        NORVEX_TRY_VERIFY((baArrived += pB->readAll()).endsWith(baLast));
        if (iGapMs >= 250 && iAttempt < 5)
            continue;
        QVERIFY2(iGapMs < 250, "the test was kept from its writes in every attempt");
        const qsizetype iSent = sentSoFar(baArrived, baExpected, send);
        QVERIFY2(iSent == baExpected.size(),
                 qPrintable(QStringLiteral("%1 bytes arrived, ending \"%2\"")
                                .arg(baArrived.size())
                                .arg(QString::fromLatin1(baArrived.right(16).toPercentEncoding()))));
        break;
    }
    QVERIFY2(road.norvex.stop(), qPrintable(road.norvex.errorString()));
}

QTEST_MAIN(TestTextRoads)
#include "tst_textroads.moc"
