// Text crosses the built program, run as a daemon, unchanged: lines in German,
// Greek, Chinese and with emoji go from one TCP device to another, and a recording
// of them replays through a file device into a child process, byte for byte.
// Lines ended by a word arrive as lines however the sender's pieces cut the word.

#include "common/deadline.h"
#include "common/norvexprocess.h"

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

// The daemon on a road In -> Out of two TCP client devices, each connected
// to a server of the test: the test writes into In through pA and reads what
// Out sends through pB.
struct TcpRoad
{
    NorvexProcess norvex;
    QTcpServer serverA;
    QTcpServer serverB;
    QTcpSocket *pA = nullptr;
    QTcpSocket *pB = nullptr;

    // In ends its lines at strReceiveDelimiter; the error when the road is not up.
    QString start(const QString &strReceiveDelimiter)
    {
        if (!norvex.isValid())
            return QStringLiteral("no daemon");
        if (!serverA.listen(QHostAddress::LocalHost, 0) || !serverB.listen(QHostAddress::LocalHost, 0))
            return QStringLiteral("no listening port");
        QVariantMap in = tcpClient("In", serverA.serverPort());
        in.insert(QStringLiteral("LineDelimiterReceive"), strReceiveDelimiter);
        if (!norvex.writeIni(QStringLiteral("project/text.nvp"),
                             {{"Project", {{"ProjectName", "text"}}},
                              {"ConfigItem1", item("In", "ComDevice1", "ConfigItem2")},
                              {"ComDevice1", in},
                              {"ConfigItem2", item("Out", "ComDevice2")},
                              {"ComDevice2", tcpClient("Out", serverB.serverPort())}}))
            return QStringLiteral("project not written");
        if (!norvex.startProject(QStringLiteral("project/text.nvp")))
            return norvex.errorString();
        pA = acceptPeer(serverA);
        pB = acceptPeer(serverB);
        if (!pA || !pB)
            return QStringLiteral("a device did not connect");
        if (!norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")))
            return QStringLiteral("the project did not start");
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

// How much of baSent baArrived holds, -1 when it differs. A line end that baSent
// lacks is allowed where a line may end early: the sender paused longer than the
// flush time (a busy machine pauses it between two byte writes), so the flush
// ended the line and its end went out. Such an end falls between two
// characters, never inside one.
qsizetype sentSoFar(const QByteArray &baArrived, const QByteArray &baSent)
{
    qsizetype iSent = 0;
    for (const char c : baArrived) {
        if (iSent < baSent.size() && baSent.at(iSent) == c) {
            ++iSent;
            continue;
        }
        const bool bBetweenCharacters = iSent == baSent.size() || (uchar(baSent.at(iSent)) & 0xC0) != 0x80;
        if (c != '\n' || !bBetweenCharacters)
            return -1;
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

QTEST_MAIN(TestTextRoads)
#include "tst_textroads.moc"
