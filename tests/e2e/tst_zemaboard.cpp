// The I/O board item end to end: the built program runs a project as a daemon
// whose board item talks to a board stand-in on a pty; the start sequence
// runs, a simulation script drives the board, and what the board reports
// reaches the log viewer's file.

#include "common/boardstandin.h"
#include "common/deadline.h"
#include "common/logfilepayloads.h"
#include "common/norvexprocess.h"
#include "common/ptypair.h"

#include <QDir>
#include <QtTest>

namespace {

// Board (serial board on the pty) -> log viewer writing logs/board.log.
QMap<QString, QVariantMap> boardProject(const QString &strSlavePath)
{
    return {{"Project", {{"ProjectName", "board"}}},
            {"ConfigItem1",
             {{"ItemType", "ZemaCanObject"}, {"Title", "Board"}, {"ItemName", "ZemaCanObject1"},
              {"TargetItem", "ConfigItem2"}}},
            {"ZemaCanObject1",
             {{"Title", "Board"}, {"Active", true}, {"DeviceType", "zemaCanV2"}, {"DeviceName", strSlavePath},
              {"OpenMode", "ReadWrite"}, {"BaudRate", 115200}, {"DataBits", 8}, {"Parity", "None"}, {"StopBits", 1},
              {"Handshake", "None"}, {"BinaryMode", true}, {"RunLengthEncodedMode", true}, {"ByteStuffingMode", true},
              {"LineMode", false}, {"LineDelimiterReceive", "FC"}, {"LineDelimiterSend", "FDFE"},
              {"FBAdcLabel0", "U0"}, {"FBAdcMaxValue0", 5}, {"FBAdcTx0", true}}},
            {"ConfigItem2", {{"ItemType", "LogViewerObject"}, {"Title", "Log"}, {"ItemName", "LogViewer1"}}},
            {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "logs/board.log"}}}};
}

// The board's answers to the start sequence: firmware 1.2.7.3, GPIO port 1
// and the ADC on, port 1 at state 05.
void answerStartSequence(BoardStandIn &board)
{
    board.answer(QStringLiteral("0001010001"), {QStringLiteral("0001010C01")});
    board.answer(QStringLiteral("00010301"), {QStringLiteral("0001030C00000102000703")});
    board.answer(QStringLiteral("00010601"), {QStringLiteral("0001060C00000001")});
    board.answer(QStringLiteral("00010201"), {QStringLiteral("0001020C010101050101")});
    board.answer(QStringLiteral("01010101"), {QStringLiteral("0101010C05")});
}

// Sets pin 3 of port 1 and reads ADC channel 0 once the board's start sequence
// is through (the ADC configuration report is its last answer), and reports
// what the board answered, read back through the item's getters, to the log.
const char *g_pszBoardScript = R"(
var board = null;
function processMessage(t, src, payload, meta) {
    if (board === null && payload.indexOf("0501000C") >= 0) {
        board = so.configItem("Board");
        so.sendMessage("script: pin 3 mode " + board.gpioGetPortMode(1, 3));
        board.FBGpio_SinglePinState_Set(1, 3, 1);
        board.FBAdc_SingleAdcValue_Get(0);
    } else if (board !== null && meta.indexOf("zemaCan, ADC, ") === 0) {
        so.sendMessage("script: adc " + board.adcGetLabel(0) + " raw " + board.adcGetRawValue(0)
                       + " value " + board.adcGetValue(0).toFixed(3));
    }
    return false;
}
function Gpio_AllPortStates_Status() {
    so.sendMessage("script: port 1 state " + board.gpioGetCompletePortState(1)
                   + " pin 3 " + board.gpioGetPortState(1, 3));
}
)";

// The daemon running the board project against a stand-in on a pty that
// answers the start sequence.
struct BoardDaemon
{
    PtyPair pty;
    BoardStandIn board{pty};
    NorvexProcess norvex;

    // Writes the project and starts the daemon.
    bool start()
    {
        answerStartSequence(board);
        return pty.isValid() && norvex.isValid()
            && norvex.writeIni(QStringLiteral("project/board.nvp"), boardProject(pty.slavePath()))
            && QDir(norvex.path()).mkpath(QStringLiteral("project/logs"))
            && norvex.startProject(QStringLiteral("project/board.nvp"));
    }
};

} // namespace

class TestZemaBoard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsReachTheLogFile();
    void scriptDrivesTheBoard();
    void bareStartByteBeginsNewFrame();
};

void TestZemaBoard::reportsReachTheLogFile()
{
    BoardDaemon daemon;
    QVERIFY2(daemon.start(), qPrintable(daemon.norvex.errorString()));
    BoardStandIn &board = daemon.board;
    NorvexProcess &norvex = daemon.norvex;

    // The start sequence, then the first requests for the blocks that are on.
    QVERIFY(board.waitFor(QStringLiteral("05010001")));
    QCOMPARE(board.received(), QStringList({"0001010001", "00010301", "00010601", "00010201", "01010001FF",
                                            "01010101", "05010001"}));
    QVERIFY(norvex.waitForLog(QStringLiteral("ConfigItemZemaCan::processMessageZemaCan: FirmwareVersion")));
    QVERIFY(norvex.log().contains("1.2.7.3"));

    // A reading the board sends by itself, with a byte the link stuffs.
    board.send(QStringLiteral("0501020C0003FF"));
    const QString strLog = QStringLiteral("project/logs/board.log");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("5")));
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("00070501020C0003FF")));
    // The GPIO state answer passed on as its raw frame.
    QVERIFY(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("00050101010C05")));

    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Disconnecting closes the board's connection.
    QVERIFY(board.waitFor(QStringLiteral("0001010000")));
    QVERIFY2(board.errors().isEmpty(), qPrintable(board.errors().join(u'\n')));
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::connect")), 0);
}

void TestZemaBoard::scriptDrivesTheBoard()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    BoardStandIn board(pty);
    answerStartSequence(board);
    // All pin functions of port 1: pin 3 an output (the first code is pin 7's).
    board.answer(QStringLiteral("01010001FF"), {QStringLiteral("0101000C0000000002000000")});
    board.answer(QStringLiteral("05010001"), {QStringLiteral("0501000C0000")});
    // Pin 3 set: the board reports all port states; the reading of channel 0.
    board.answer(QStringLiteral("0101020003"), {QStringLiteral("0101030C0D0000000000")});
    board.answer(QStringLiteral("0501020100"), {QStringLiteral("0501020C000200")});

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // Board -> log and -> script; script -> log. The log also writes metadata.
    QMap<QString, QVariantMap> project = boardProject(pty.slavePath());
    project["ConfigItem1"]["TargetItem"] = QStringList({"ConfigItem2", "ConfigItem3"});
    project["LogViewer1"]["ShowMetadata"] = true;
    project["ConfigItem3"] = {{"ItemType", "SimObject"}, {"Title", "Sim"}, {"ItemName", "SimObject1"},
                              {"TargetItem", "ConfigItem2"}};
    project["SimObject1"] = {{"Active", true}, {"Title", "Sim"}, {"SimObjectType", "Script"},
                             {"FileName", "board.js"}};
    QVERIFY(norvex.writeIni(QStringLiteral("project/board.nvp"), project));
    QVERIFY(norvex.writeFile(QStringLiteral("project/board.js"), g_pszBoardScript));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/board.nvp")), qPrintable(norvex.errorString()));

    QVERIFY(board.waitFor(QStringLiteral("0501020100")));
    QCOMPARE(board.received().mid(board.received().indexOf(QStringLiteral("05010001"))),
             QStringList({"05010001", "010102000301", "0501020100"}));

    // The board's reports, the item's value message and the script's readings.
    const QString strLog = QStringLiteral("project/logs/board.log");
    const QStringList lExpected = {
        // Raw frames, length digits first, passed on by the item.
        QStringLiteral("000A0101030C0D0000000000"),
        QStringLiteral("00070501020C000200"),
        // The reading, scaled, and its metadata.
        QStringLiteral("2.50244"),
        QStringLiteral("zemaCan, ADC, U0=2.50244"),
        // The script: the pin it set and the value it read, through the getters.
        QStringLiteral("script: pin 3 mode 2"),
        QStringLiteral("script: port 1 state 13 pin 3 1"),
        QStringLiteral("script: adc U0 raw 512 value 2.502"),
    };
    for (const QString &strLine : lExpected) {
        NORVEX_TRY_VERIFY2(
            logFilePayloads(norvex.fileContent(strLog)).contains(strLine),
            qPrintable(strLine + QStringLiteral(" missing in:\n") + QString::fromUtf8(norvex.fileContent(strLog))));
    }

    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY(board.waitFor(QStringLiteral("0001010000")));
    QVERIFY2(board.errors().isEmpty(), qPrintable(board.errors().join(u'\n')));
    QCOMPARE(norvex.countInLog(QStringLiteral("Exception")), 0);
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::connect")), 0);
}

// Line noise ends in a start byte FD; the next frame starts with its own FD.
// FD is always stuffed inside a frame, so the second one begins the frame and
// the first is dropped with the noise: the frame reaches the log as sent.
void TestZemaBoard::bareStartByteBeginsNewFrame()
{
    BoardDaemon daemon;
    QVERIFY2(daemon.start(), qPrintable(daemon.norvex.errorString()));
    BoardStandIn &board = daemon.board;
    NorvexProcess &norvex = daemon.norvex;
    // The start sequence is through: its last request was answered.
    QVERIFY(board.waitFor(QStringLiteral("05010001")));
    const QString strLog = QStringLiteral("project/logs/board.log");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("00050101010C05")));

    QVERIFY(daemon.pty.writeAll(QByteArray::fromHex("FEFEFD")));
    QVERIFY(daemon.pty.writeAll(QByteArray::fromHex("FD00040107040CFE")));
    // A marker behind it: once it is in the log, the frame before it is too.
    board.send(QStringLiteral("0501020C0003FF"));
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("00070501020C0003FF")));
    const QStringList lLogged = logFilePayloads(norvex.fileContent(strLog));
    const qsizetype iMarker = lLogged.indexOf(QStringLiteral("00070501020C0003FF"));
    QVERIFY2(lLogged.mid(0, iMarker).contains(QStringLiteral("00040107040C")), qPrintable(lLogged.join(u'\n')));
    QVERIFY(!lLogged.contains(QStringLiteral("FD00040107040C")));

    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY2(board.errors().isEmpty(), qPrintable(board.errors().join(u'\n')));
}

QTEST_GUILESS_MAIN(TestZemaBoard)
#include "tst_zemaboard.moc"
