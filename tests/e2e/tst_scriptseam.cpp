// A simulation script calls the I/O board item and the viewer items of its
// project from its own thread, over and over, while the board (a stand-in on a
// pty) keeps sending reports and asking the item, an I2C slave, for its queued
// messages. Every call runs in the item's thread: the daemon (also the
// sanitizer build) stays clean, the board gets the script's I2C messages in
// order, and the script's view of the items stays consistent.

#include "common/boardstandin.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"
#include "common/ptypair.h"

#include <QDir>
#include <QTimer>
#include <QtTest>

namespace {

// Board -> Sim and Log; Sim -> Log; viewers the script finds by title.
QMap<QString, QVariantMap> seamProject(const QString &strSlavePath)
{
    // ConfigItemN entries name an item and its settings section, and the last list holds the items
    // it is linked to. The script counts these links, so both must change together: Board to Sim
    // and Log, plus Sim to Log, give Board one target named Sim and no sources, and give Log two
    // sources. Trace, Term and Plot have no links and still must answer the line queries. The
    // titles, the label U0 and the file name seam.js are also looked up by exact text.
    return {{"Project", {{"ProjectName", "seam"}}},
            {"ConfigItem1", projectItem("ZemaCanObject", "Board", "ZemaCanObject1", {"ConfigItem2", "ConfigItem3"})},
            {"ZemaCanObject1",
             {{"Title", "Board"},
              {"Active", true},
              {"DeviceType", "zemaCanV2"},
              {"DeviceName", strSlavePath},
              {"OpenMode", "ReadWrite"},
              {"BaudRate", 115200},
              {"DataBits", 8},
              {"Parity", "None"},
              {"StopBits", 1},
              {"Handshake", "None"},
              {"BinaryMode", true},
              {"RunLengthEncodedMode", true},
              {"ByteStuffingMode", true},
              {"LineMode", false},
              {"LineDelimiterReceive", "FC"},
              {"LineDelimiterSend", "FDFE"},
              {"FBI2cMode", "Slave"},
              {"FBAdcLabel0", "U0"},
              {"FBAdcMaxValue0", 5},
              {"FBAdcTx0", true}}},
            {"ConfigItem2", projectItem("SimObject", "Sim", "SimObject1", {"ConfigItem3"})},
            {"SimObject1", {{"Active", true}, {"Title", "Sim"}, {"SimObjectType", "Script"}, {"FileName", "seam.js"}}},
            {"ConfigItem3", projectItem("LogViewerObject", "Log", "LogViewer1")},
            {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "logs/seam.log"}}},
            {"ConfigItem4", projectItem("TraceViewerObject", "Trace", "TraceViewer1")},
            {"ConfigItem5", projectItem("TerminalObject", "Term", "TerminalObject1")},
            {"ConfigItem6", projectItem("PlotterObject", "Plot", "Plotter1")}};
}

// Rounds of calls on every function of the board item a script may use (all but
// the flashing, the link control and the dialogs), on the viewer items and on
// the function blocks the board item hands out, a part of a round per tick;
// each round queues one I2C message numbered by the round. Done when the last
// round has run.
const char *g_pszSeamScript = R"(
var kRounds = 40;
var round = 0;
var board = null;
var viewers = [];
var notes = so.fileOpen(so.projectDir() + "/seam.txt", "w");
var reports = 0;
var problems = [];

function check(what, ok) {
    if (!ok)
        problems.push(what);
}

function start() {
    board = so.configItem("Board");
    viewers = ["Log", "Trace", "Term", "Plot"].map(function (t) { return so.configItem(t); });
    check("board found", board !== null && so.findSender("Board") === board);
    var t = so.timerCreate("hammer", "");
    so.timerStartCyclic(t, 5);
}

function hex2(n) {
    return ("0" + n.toString(16)).slice(-2).toUpperCase();
}

function i2cAndGpio() {
    board.FBI2c_Message_Set(0x50, "0102" + hex2(round));
    board.FBI2c_Message_Get(0x50, 4);
    board.FBI2c_Init_Get();
    board.FBI2c_Init_Set(2, 0, 0, 0x50, 0xFF, 100000, 10);
    check("i2c getters", [board.i2cGetMode(), board.i2cGetHwMode(), board.i2cGetAddress(), board.i2cGetMask(),
                          board.i2cGetBaudrate(), board.i2cGetIntervall()].every(function (v) { return typeof v === "number"; }));
    board.FBGpio_Init_Get(1, 3);
    board.FBGpio_Init_Set(1, 3, 2);
    check("gpio init text", typeof board.FBGpio_Init_Set("0000000002000000") === "boolean");
    board.FBGpio_CompletePortState_Get(1);
    board.FBGpio_CompletePortState_Set(1, 0x0D);
    board.FBGpio_CompletePortStates_Set("0D0000000000");
    board.FBGpio_SinglePinState_Get(1, 3);
    board.FBGpio_SinglePinState_Set(1, 3, round % 2);
    check("gpio getters", [board.gpioGetPortInterruptCapabilities(1, 3), board.gpioGetPortState(1, 3),
                           board.gpioGetPortMode(1, 3), board.gpioGetCompletePortState(1),
                           board.gpioGetSinglePinState(1, 3)].every(function (v) { return v >= 0 && v < 256; }));
}

function adcAndLeds() {
    board.FBAdc_Init_Get();
    board.FBAdc_Init_Set(100);
    board.FBAdc_AllAdcValues_Get();
    board.FBAdc_SingleAdcValue_Get(0);
    check("adc label", board.adcGetLabel(0) === "U0");
    check("adc getters", [board.adcGetSampleTime(), board.adcGetFactor(0), board.adcGetMaxValue(0),
                          board.adcGetRawValue(0), board.adcGetValue(0)].every(function (v) { return typeof v === "number"; })
                         && typeof board.adcGetTx(0) === "boolean");
    board.FBLed_CompleteLedState_Get();
    board.FBLed_CompleteLedState_Set(round & 0x7F);
    board.FBLed_SingleLedState_Get(2);
    board.FBLed_SingleLedState_Set(2, 1);
    check("led getters", typeof board.ledGetCompleteState() === "number" && typeof board.ledGetSingleState(2) === "boolean");
}

function canAndPwm() {
    board.FBCan_Init_Get();
    board.FBCan_Init_Set(500);
    board.FBCan_Modes_Get();
    board.FBCan_Modes_Set(true, true);
    board.FBCan_Message_Start(false, 0x123, 2, "ABCD");
    board.FBCan_DefineTxMessage_Set(true, 0, 0, 100, false, 0x124, 1, "01");
    board.FBCan_DefineTxMessage_Get(0x124);
    board.FBCan_DeleteTxMessage_Start(0x124);
    board.FBCan_DefineRxMessage_Set(true, false, 0x125);
    board.FBCan_DefineRxMessage_Get(0x125);
    board.FBCan_DeleteRxMessage_Start(0x125);
    board.slotCloseCanDb();
    check("can getters", typeof board.canGetBaudrate() === "number" && typeof board.canGetTxMode() === "boolean"
                         && typeof board.canGetRxMode() === "boolean");
    board.FBPwm_Init_Get();
    board.FBPwm_Init_Set(1000, 50);
    board.FBPwm_Value_Get();
    board.FBPwm_Value_Set(round % 100);
    check("pwm getters", typeof board.pwmGetFrequency() === "number" && typeof board.pwmGetValue() === "number");
}

function serialAndControl() {
    board.FBRs232_Init_Get(1);
    board.FBRs232_Init_Set(1);
    board.FBRs232_Init_Set(1, 115200, 8, 0, 1, 0);
    board.FBRs232_Message_Start(1, "hello");
    board.FBControl_GetVersion();
    board.FBControl_SerialNumber_Get();
    board.FBControl_ControlFBlock_Get(1, 1);
    board.FBControl_ControlFBlock_Get_All();
    board.FBControl_TestPerformance_Get(1);
    board.FBControl_TestPerformance_SetGet(1);
}

function blocksAndLines() {
    var blocks = board.controlGetFBlockList();
    check("fblock list", blocks.length === 14 && blocks[0] === board.controlGetFBlock(0x0101));
    check("fblock name", board.controlGetFBlockName(0x0101) === "PD0..8");
    check("fblock blockers", Array.isArray(board.controlGetFBlockBlocker(0x0101)));
    check("fblock flags", typeof board.controlIsFBlockActive(0x0101) === "boolean"
                          && typeof board.controlIsFBlockActive(1, 1) === "boolean"
                          && typeof board.controlIsFBlockStartable(0x0201) === "boolean");
    board.setDeviceType("zemaCanV2");
    check("board lines", board.countTargets("Sim") === 1 && board.findTarget("Log") === viewers[0]
                         && board.countSources(".") === 0 && board.findSource(".") === null);
    board.trace("round " + round);
    board.slotMove();
}

function viewerItems() {
    viewers.forEach(function (v) {
        check("viewer lines " + v, v.countSources(".") >= 0 && v.countTargets(".") === 0 && v.findTarget(".") === null
                                   && typeof v.checkConfigLine("ConfigItem1") === "boolean");
        v.trace("viewer round " + round);
        v.slotMove();
    });
    check("log sources", viewers[0].countSources(".") === 2 && viewers[0].findSource("Board") === board);
    if (round % 10 === 0)
        check("snapshot", typeof viewers[3].takeSnapshot(0) === "string");
}

// One part of a round per tick of the timer.
var parts = [i2cAndGpio, adcAndLeds, canAndPwm, serialAndControl, blocksAndLines, viewerItems];
var part = 0;

function hammer() {
    if (round >= kRounds)
        return;
    parts[part]();
    part = (part + 1) % parts.length;
    if (part !== 0)
        return;
    ++round;
    if (round === kRounds)
        so.fileWrite(notes, "done " + round + ", reports " + (reports > 0) + ", problems: " + problems.join("; ") + ";");
}

function processMessage(t, src, payload, meta) {
    ++reports;
    return false;
}

function Gpio_AllPortStates_Status() {
    if (board !== null)
        check("port state in callback", board.gpioGetCompletePortState(1) >= 0);
}
)";

} // namespace

// Q_OBJECT and the private slots section are what let QtTest find and run the test function by
// itself.
class TestScriptSeam : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scriptHammersItemsWhileReportsArrive();
};

// Two loops run against each other: the script's timer inside the started process and the report
// timer in this one. They meet only in seam.txt, which the script writes once, at the end of its
// last round. QVERIFY and QCOMPARE return from the function on failure, so each step can rely on
// the ones before it, and cleanup is left to the destructors of the locals.
void TestScriptSeam::scriptHammersItemsWhileReportsArrive()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    BoardStandIn board(pty);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // The slave path is known only once the pty exists, so the project is written at run time with
    // that path as the board's DeviceName.
    QVERIFY(norvex.writeIni(QStringLiteral("project/seam.nvp"), seamProject(pty.slavePath())));
    // The name must match FileName in the SimObject1 section, and the file has to be in place
    // before the project starts.
    QVERIFY(norvex.writeFile(QStringLiteral("project/seam.js"), g_pszSeamScript));
    // The log viewer writes to logs/seam.log, so its folder is made before the start.
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/seam.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(board.waitFor(QStringLiteral("0001010001")));

    // Reports and I2C read requests, every few milliseconds, until the script is through.
    int iSent = 0;
    QTimer reports;
    connect(&reports, &QTimer::timeout, &board, [&board, &iSent]() {
        // This telegram goes out on every tick, while the two below take turns: iSent 0 sends the
        // one starting with 0501, iSent 1 the one starting with 0101, and so on.
        board.send(QStringLiteral("02010102"));
        board.send(iSent % 2 ? QStringLiteral("0101030C0D0000000000") : QStringLiteral("0501020C000200"));
        ++iSent;
    });
    // The script does one of its six parts every 5 ms, so 40 rounds take 240 ticks or at least
    // about 1.2 s. At 2 ms per tick, telegrams keep arriving between and during its calls for that
    // whole time. The timer fires only while events are processed, which happens in the wait
    // below.
    reports.start(2);
    // The start of the text is enough to end the wait; what it says is compared afterwards. If the
    // script never gets through, the end of the process log is shown as the reason.
    NORVEX_TRY_VERIFY2(norvex.fileContent(QStringLiteral("project/seam.txt")).startsWith("done"),
                       norvex.log().right(3000).constData());
    reports.stop();
    // The exact text proves three things: all 40 rounds ran, processMessage was called at least
    // once, and no check failed. A failed check would show by name, for example "problems: adc
    // label;".
    QCOMPARE(norvex.fileContent(QStringLiteral("project/seam.txt")), QByteArray("done 40, reports true, problems: ;"));

    // The process is ended before the results are examined, so the telegrams and the log no longer
    // change while they are read.
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY2(board.errors().isEmpty(), qPrintable(board.errors().join(u'\n')));
    // The board's read requests were answered with the script's messages, in the order queued.
    QStringList lAnswers;
    for (const QString &strTelegram : board.received()) {
        // The prefix reaches up to the first byte of the script's payload 0102 plus round number.
        // The rest is left to the comparison below, so a wrong round fails there instead of being
        // filtered out.
        if (strTelegram.startsWith(QLatin1String("020101005001")))
            lAnswers.append(strTelegram);
    }
    // Without this, an empty list would pass the loop below unchecked. The message gives the
    // number of timer ticks sent.
    QVERIFY2(!lAnswers.isEmpty(), qPrintable(QString::number(iSent)));
    // Answer i must carry round i, so a lost, doubled or swapped message shows at the first place
    // it shifts the sequence. Round 0 ends in 00, round 10 in 0A and round 39 in 27. The list may
    // be shorter than 40, but has to start at round 0 without gaps. arg() writes lower-case hex
    // digits, hence toUpper().
    for (qsizetype i = 0; i < lAnswers.size(); ++i)
        QCOMPARE(lAnswers.at(i), QStringLiteral("02010100500102%1").arg(i, 2, 16, QLatin1Char('0')).toUpper());
    QCOMPARE(norvex.countInLog(QStringLiteral("Script::reportError")), 0);
    // Qt starts its own warnings about timers or parents used from the wrong thread with this
    // text, so a call that ran outside the item's thread can show here even when the script got a
    // plausible value back.
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::")), 0);
}

// Supplies main() with the application object that the timer and the event processing need. The
// moc include after it is required because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(TestScriptSeam)
#include "tst_scriptseam.moc"
