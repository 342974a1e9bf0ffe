// The I/O board item: its start sequence against a board stand-in on a pty
// through the serial back-end, the dispatch of reports by FBlock, requests
// and script callbacks, settings, and telegrams the link would drop.

#include "common/recordingitem.h"
#include "boardfixture.h"

#include "common/boardstandin.h"
#include "common/deadline.h"
#include "common/ptypair.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "configview/callbacktarget.h"
#include "configview/configscene.h"
#include "core/fblock.h"
#include "core/globals.h"
#include "core/settings.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"
#include "zema/configitemzemacan.h"
#include "zema/registerzema.h"
#include "zema/zematelegram.h"

#include <QAction>
#include <QDir>
#include <QToolBar>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A script host stand-in: records every callback it is given.
class RecordingCallbacks : public CallbackTarget
{
public:
    // Constant true, so the recorder counts as an open target for the whole life of the test.
    bool isCallbackOpen() const override { return true; }
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override
    {
        // Values and names are paired by index. A value without a name is recorded as "=value",
        // since QStringList::value gives an empty string past the end, so a missing name shows up
        // in the compared text instead of stopping the test.
        QStringList lArgs;
        for (int i = 0; i < args.size(); ++i)
            lArgs.append(argNames.value(i) + QLatin1Char('=') + args.at(i).toString());
        // The text reads like "Board FBI2c_Message_Status(Address=50,DLC=1,Payload=AA)". The
        // suffix is added just for calls with bTrace false, so an expected text without "
        // untraced" also checks that the call asked to be traced.
        m_lCalls.append(strCaller + QLatin1Char(' ') + strCallback + QLatin1Char('(') + lArgs.join(u',')
                        + QLatin1Char(')') + (bTrace ? QString() : QStringLiteral(" untraced")));
    }
    QStringList m_lCalls;
};

// Takes the first item of the project, so the board has to be listed as ConfigItem1. The result is
// null when the scene is empty or the first item is of another class; a project that lists the
// board later has to cast the item itself.
ConfigItemZemaCan *boardItem(const ProjectFixture &fixture)
{
    return qobject_cast<ConfigItemZemaCan *>(fixture.view()->m_lConfigItems.value(0));
}

// Builds what the link hands up: four hex digits with the byte count, then the telegram.
// "0001010C01" has ten digits, so five bytes, and becomes "00050001010C01". An odd number of
// digits is rounded down in the count. A telegram starts with one byte each for FBlock, instance,
// function and operation type; the data follows.
Message frame(const QString &strTelegram)
{
    return Message(QStringLiteral("ZemaCanObject1"), QString(), QDateTime::currentDateTime(),
                   ZemaTelegram::hex(quint64(strTelegram.size() / 2), 4) + strTelegram, QString());
}

// The texts of the tool bar's actions, separators left out.
QStringList actionTexts(ConfigItem *pItem)
{
    QStringList l;
    for (const QAction *pAction : pItem->toolBar()->actions()) {
        if (!pAction->isSeparator())
            l.append(pAction->text());
    }
    return l;
}

// Telegram texts of the requests the spy recorded.
QStringList telegrams(const QSignalSpy &spy)
{
    // Expects a signal whose first argument is a Message, such as signalVResponse. These payloads
    // carry no length digits, unlike those made by frame(), so expected lists are written as bare
    // telegrams.
    QStringList l;
    for (const QList<QVariant> &args : spy)
        l.append(args.at(0).value<Message>().m_strPayload);
    return l;
}

} // namespace

// Drives the board item in two ways: two tests run it over a pty with a worker and have to wait
// for traffic, the others hand frames straight to processMessage and read the result at once. Each
// test builds its own project, so no item state passes from one to the next. Functions ending in
// _data supply the rows for the test of the same name.
class TestZemaItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void startSequenceAgainstBoard();
    void reportsThroughTheLink();
    void startPushesStoredConfiguration();
    void startAdoptsBoardStates();
    void dispatchByFBlock_data();
    void dispatchByFBlock();
    void messageFromAnotherItemIsAnswered();
    void commandsAndTraces();
    void callbacksReachScripts();
    void requestsChangeNoMirror();
    void telegramsTheLinkDropsAreTraced_data();
    void telegramsTheLinkDropsAreTraced();
    void rs232SendsNothingOutsideBinaryLineMode();
    void settingsAndDeviceTypes();
    void numbersOutOfRangeGiveDefaults_data();
    void numbersOutOfRangeGiveDefaults();
    void canDatabase();
    void helpPage();
};

void TestZemaItem::initTestCase()
{
    // Qt Test runs this once before the first test. The item kinds have to be registered before a
    // ProjectFixture is built, since the fixture makes its items from the ItemType names in the
    // project text.
    RecordingItem::registerAll();
    registerZema();
}

void TestZemaItem::cleanup()
{
    // Qt Test calls this after each test function and each data row, also when a check failed and
    // the function returned early. Handles left in the global list would otherwise be seen by the
    // next test.
    g_lThreadObjectHandles.clear();
}

void TestZemaItem::startSequenceAgainstBoard()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    BoardStandIn board(pty);
    board.answer(QStringLiteral("0001010001"), {QStringLiteral("0001010C01")});
    // The data bytes 00 00 01 02 00 07 03 are what the item later shows as version 1.2.7.3.
    board.answer(QStringLiteral("00010301"), {QStringLiteral("0001030C00000102000703")});
    board.answer(QStringLiteral("00010601"), {QStringLiteral("0001060C0012FCFD")});
    // PD0..8 and CAN on, PB0..7 and I2C off.
    board.answer(QStringLiteral("00010201"), {QStringLiteral("0001020C010101010200020100090101")});

    ProjectFixture fixture(boardProject(serialBoard(pty)));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    QVERIFY(pItem);
    QCOMPARE(pItem->deviceType(), ConfigItemZemaCan::device_t(ComObject::DT_ZEMACANV2));
    QCOMPARE(pItem->controlGetFBlockList().size(), 14);

    // The worker is opened and the items are connected before startDevice, as the first telegram
    // leaves from within that call and needs its way to the pty.
    std::unique_ptr<ComObject> pWorker = openBoardWorker(fixture);
    QVERIFY(pWorker);
    fixture.view()->connectConfigItems();
    fixture.view()->startDevice();

    // Waits for the last telegram of the sequence, so the list is complete when it is compared as
    // a whole, order included. Just the blocks reported on, 0101 and 0901, are asked for first
    // values; 0102 and 0201 get no request.
    QVERIFY(board.waitFor(QStringLiteral("09010801")));
    QCOMPARE(board.received(),
             QStringList({"0001010001", "00010301", "00010601", "00010201",
                          // First requests for what the board reports on.
                          "01010001FF", "01010101", "09010001", "09010801"}));
    QVERIFY2(board.errors().isEmpty(), qPrintable(board.errors().join(u'\n')));

    QCOMPARE(pItem->getFirmwareVersion(), QStringLiteral("1.2.7.3"));
    // Reports with bytes the link stuffs arrive whole.
    QCOMPARE(pItem->getSerialNumber(), QStringLiteral("0012FCFD"));
    QVERIFY(!pItem->isStartup());
    // The one-argument form packs FBlock and instance into one number, 0x0101 being FBlock 01,
    // instance 01. In the two-argument form below, instance 0 also finds the CAN block, although
    // the board reported it as instance 1.
    QVERIFY(pItem->controlIsFBlockActive(0x0101));
    QVERIFY(!pItem->controlIsFBlockActive(0x0201));
    QVERIFY(pItem->controlIsFBlockActive(9, 0));
    QCOMPARE(pItem->getFBlockActivity(), QStringLiteral("010101010200020100090101"));
    // The item shows the version and the FBlocks.
    const QString strShown = pItem->QGraphicsPixmapItem::toolTip();
    QVERIFY2(strShown.startsWith(QStringLiteral("Firmware: 1.2.7.3\nPD0..8: on\nPB0..7: off\n")), qPrintable(strShown));
    QVERIFY(strShown.contains(QStringLiteral("CAN (PD5,6): on")));

    board.clearReceived();
    fixture.view()->disconnectConfigItems();
    pItem->stopDevice();
    pWorker->close();
}

void TestZemaItem::reportsThroughTheLink()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    BoardStandIn board(pty);
    // The ADC settings give channel 3 a label, a full scale of 5 and the flag that turns its
    // reports into value messages; the checks on "U3=5" below rest on them.
    ProjectFixture fixture(boardProject(serialBoard(pty) + "FBAdcLabel3=U3\nFBAdcMaxValue3=5\nFBAdcTx3=true\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    RecordingItem *pLog = fixture.item(QStringLiteral("Log"));
    std::unique_ptr<ComObject> pWorker = openBoardWorker(fixture);
    QVERIFY(pWorker);
    fixture.view()->connectConfigItems();

    // Requests go out as framed telegrams.
    pItem->FBLed_SingleLedState_Set(3, 1);
    pItem->FBPwm_Init_Set(0xFCFDFE, 0xFE);
    QVERIFY(board.waitFor(QStringLiteral("0A01000200FCFDFEFE")));
    // The LED request can be expected first because this test never calls startDevice, so no open
    // telegram goes ahead of it.
    QCOMPARE(board.received().first(), QStringLiteral("060101000301"));
    QVERIFY(board.errors().isEmpty());

    // GPIO state: mirror updated, raw frame passed on with its length digits.
    board.send(QStringLiteral("0101010CFD"));
    // Reports come in through the worker, so the checks have to retry until the effect is there.
    // The mirror and the passed-on frame are waited for separately, as one being there does not
    // prove the other.
    NORVEX_TRY_COMPARE(pItem->gpioGetCompletePortState(1), uchar(0xFD));
    NORVEX_TRY_VERIFY(pLog->m_lReceived.contains(QStringLiteral("receiveMessage:00050101010CFD")));
    // ADC: a value message for the flagged channel, then the raw frame.
    board.send(QStringLiteral("0501020C0303FF"));
    // Data 03 03FF is channel 3 with the raw value 1023, which at a full scale of 5 gives the
    // value 5. The raw frame comes after the value message, so once it has been seen the value can
    // be looked up without another wait.
    NORVEX_TRY_VERIFY(pLog->m_lReceived.contains(QStringLiteral("receiveMessage:0007"
                                                                "0501020C0303FF")));
    const int iValue = pLog->m_lReceived.indexOf(QStringLiteral("receiveMessage:5"));
    QVERIFY(iValue >= 0);
    QCOMPARE(pLog->m_lMessages.at(iValue).m_strMetadata, QStringLiteral("zemaCan, ADC, U3=5"));
    QCOMPARE(pLog->m_lMessages.at(iValue).m_strSource, QStringLiteral("Board"));
    // I2C: a message, the frame consumed.
    pLog->m_lReceived.clear();
    // m_lReceived and m_lMessages are read with the same index, as with iValue above, so both are
    // cleared together. Clearing one alone would pair later texts with the wrong messages.
    pLog->m_lMessages.clear();
    board.send(QStringLiteral("0201010C50AABBCC"));
    // Comparing the whole list, not just looking for an entry, is what would show a raw frame
    // passed on next to the payload. The address byte 50 is not part of the text.
    NORVEX_TRY_COMPARE(pLog->m_lReceived, QStringList{"receiveMessage:AABBCC"});
    // RS232 channel 1: a line through the channel's collector, then the raw frame.
    board.send(QStringLiteral("0401010C68690D0A"));
    // 68 69 0D 0A is "hi" with carriage return and line feed; the collector holds text until the
    // line ends and delivers it without the line end.
    NORVEX_TRY_VERIFY(pLog->m_lReceived.contains(QStringLiteral("receiveMessage:hi")));
    NORVEX_TRY_VERIFY(pLog->m_lReceived.contains(QStringLiteral("receiveMessage:0008"
                                                                "0401010C68690D0A")));
    // CAN frame: identifier and payload as text; consumed.
    pLog->m_lReceived.clear();
    // After the header come three bytes, the four-byte identifier 00000123 and the payload FCFD.
    // The message text is the identifier followed by the payload, without the three leading bytes.
    board.send(QStringLiteral("0901010C" "20000A" "00000123" "FCFD"));
    NORVEX_TRY_COMPARE(pLog->m_lReceived, QStringList{"receiveMessage:00000123FCFD"});
    // LED report with bytes the link stuffs.
    board.send(QStringLiteral("0601000CFE"));
    NORVEX_TRY_COMPARE(pItem->ledGetCompleteState(), uchar(0xFE));

    fixture.view()->disconnectConfigItems();
    pWorker->close();
}

void TestZemaItem::startPushesStoredConfiguration()
{
    // The project stores both FBlocks as on, plus GPIO and I2C settings. No board is attached: the
    // test plays its reports by calling processMessage, so each reaction can be looked at alone.
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\nFBlockActivity=010101020101\n"
                                        "FBGpioFunctions=010302010402\nFBGpioStates=0108\n"
                                        "FBI2cMode=Master\nFBI2cAddress=80\nFBI2cBitRate=100000\n"
                                        "FBI2cPollInterval=70000\nFBI2cInternalPullup=true\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    QSignalSpy spy(pItem, &ConfigItem::signalVResponse);
    pItem->startDevice();
    // startDevice sends nothing but the open request by itself; what follows is triggered by
    // reports. Clearing the spy between steps keeps each expected list to the reaction to one
    // report.
    QCOMPARE(telegrams(spy), QStringList{"0001010001"});
    spy.clear();
    // Both off in the start phase: switch on, push the stored configuration.
    pItem->processMessage(frame(QStringLiteral("0001020C010100020100")));
    // The order matters: the blocks are switched on first, then configured, and at the end their
    // states are asked for again. The stored function entry 010302 becomes the request to instance
    // 01 with data 0302, and the stored state 0108 becomes data 08 for the same port. In the I2C
    // telegram address 80 is 50, bit rate 100000 is 000186A0, and the poll interval takes two
    // bytes, so 70000 (0x11170) appears as 1170.
    QCOMPARE(telegrams(spy), QStringList({"00010200010101", "00010200020101",
                                          "010100000302", "010100000402", "01010100" "08",
                                          "02010000" "01" "01" "00" "50" "00" "000186A0" "1170",
                                          "00010201"}));
    QVERIFY(!pItem->isStartup());
    // The stored activity survives although the board has just reported both blocks off.
    QCOMPARE(pItem->getFBlockActivity(), QStringLiteral("010101020101"));
    // The board's next report is adopted and asks the newly active blocks.
    spy.clear();
    pItem->processMessage(frame(QStringLiteral("0001020C010101020101")));
    QCOMPARE(telegrams(spy), QStringList({"01010001FF", "01010101", "02010001"}));
    QCOMPARE(pItem->getFBlockActivity(), QStringLiteral("010101020101"));
}

void TestZemaItem::startAdoptsBoardStates()
{
    // The counterpart to the push: the project stores 0201 as on, but the board reports 0101 on.
    // With a block already running the board's view wins, so no switch-on telegram is sent and the
    // stored text becomes 010101.
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\nFBlockActivity=020101\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    QSignalSpy spy(pItem, &ConfigItem::signalVResponse);
    pItem->startDevice();
    spy.clear();
    pItem->processMessage(frame(QStringLiteral("0001020C010101")));
    QCOMPARE(telegrams(spy), QStringList({"01010001FF", "01010101"}));
    QCOMPARE(pItem->getFBlockActivity(), QStringLiteral("010101"));
    // Outside the start phase, all off only clears the flags.
    spy.clear();
    // The same kind of report that started the push in startPushesStoredConfiguration. The first
    // report has ended the start phase, so now it must trigger no telegram, or a block switched
    // off on purpose would come back on.
    pItem->processMessage(frame(QStringLiteral("0001020C010100")));
    QVERIFY(spy.isEmpty());
    QVERIFY(!pItem->controlIsFBlockActive(0x0101));
    QCOMPARE(pItem->getFBlockActivity(), QStringLiteral("010100"));
    // Written back with the item.
    pItem->writeSettings();
    // Read from the project file by item name and key. The value is the state last reported by the
    // board, not the 020101 the project began with.
    QCOMPARE(Settings(fixture.file(), QSettings::IniFormat).value(QStringLiteral("ZemaCanObject1/FBlockActivity")).toString(),
             QStringLiteral("010100"));
}

void TestZemaItem::dispatchByFBlock_data()
{
    QTest::addColumn<QByteArray>("baDeviceType");
    QTest::addColumn<QString>("strTelegram");
    // bPassedOn tells whether the raw frame still reaches the connected Log item after the board
    // item has seen it. Rows for the same FBlock differ in function, instance or operation type,
    // to mark where handling ends and passing on begins.
    QTest::addColumn<bool>("bPassedOn");
    QTest::newRow("open answer consumed") << QByteArray("zemaCanV1") << "0001010C01" << false;
    QTest::newRow("performance answer passes") << QByteArray("zemaCanV1") << "000105020001" << true;
    QTest::newRow("serial number of other op type passes") << QByteArray("zemaCanV1") << "0001060112" << true;
    QTest::newRow("Control function 08 passes") << QByteArray("zemaCanV1") << "0001080C" << true;
    QTest::newRow("GPIO report passes after handling") << QByteArray("zemaCanV1") << "0101010C05" << true;
    QTest::newRow("I2C always consumed") << QByteArray("zemaCanV1") << "02010500" << false;
    QTest::newRow("SPI passes") << QByteArray("zemaCanV1") << "0301000C00" << true;
    // The data is baud rate 00002580 (9600), 8 data bits, parity 0, 1 stop bit and delay 0000.
    // Such a report is consumed, while received RS232 data is also passed on raw, as
    // reportsThroughTheLink shows.
    QTest::newRow("RS232 configuration consumed") << QByteArray("zemaCanV1") << "0401000C0000258008000100" "00"
                                                   << false;
    // Same FBlock, but an instance other than the channels 1 and 2, so the data goes through as it
    // came.
    QTest::newRow("RS232 instance 03 passes") << QByteArray("zemaCanV1") << "0403010C4142" << true;
    QTest::newRow("CAN init consumed") << QByteArray("Quadrel") << "0901000C01F4" << false;
    QTest::newRow("CAN function 02 passes") << QByteArray("Quadrel") << "0901020C" << true;
    QTest::newRow("LIN passes") << QByteArray("zemaCanV2") << "0801000C" << true;
    QTest::newRow("FBlock above PWM passes") << QByteArray("zemaCanV2") << "0B01000C" << true;
    // The frame of the first row again: without a device type there is no handling that could
    // consume it.
    QTest::newRow("no board type passes everything") << QByteArray() << "0001010C01" << true;
}

void TestZemaItem::dispatchByFBlock()
{
    QFETCH(QByteArray, baDeviceType);
    QFETCH(QString, strTelegram);
    QFETCH(bool, bPassedOn);
    // For an empty type the DeviceType line is left out altogether, which is not the same as
    // writing the key with an empty value.
    ProjectFixture fixture(boardProject(baDeviceType.isEmpty() ? QByteArray() : "DeviceType=" + baDeviceType + "\n"));
    fixture.view()->connectConfigItems();
    ConfigItemZemaCan *pItem = boardItem(fixture);
    RecordingItem *pLog = fixture.item(QStringLiteral("Log"));
    const Message mFrame = frame(strTelegram);
    pItem->processMessage(mFrame);
    // Looks for the raw frame with its length digits and not for an exact list, since handling may
    // add messages of its own. No wait is needed, as the frame is handed over by a direct call.
    QCOMPARE(pLog->m_lReceived.contains(QStringLiteral("receiveMessage:") + mFrame.m_strPayload), bPassedOn);
    fixture.view()->disconnectConfigItems();
}

void TestZemaItem::messageFromAnotherItemIsAnswered()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=TerminalObject\nTitle=Term\nItemName=Terminal1\n"
                           "TargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=ZemaCanObject\nTitle=Board\nItemName=ZemaCanObject1\n"
                           "[ZemaCanObject1]\nDeviceType=zemaCanV1\n");
    fixture.view()->connectConfigItems();
    // The board is the second item in this project, so boardItem() would look at the terminal and
    // give null.
    auto *pItem = qobject_cast<ConfigItemZemaCan *>(fixture.view()->m_lConfigItems.value(1));
    RecordingItem *pTerm = fixture.item(QStringLiteral("Term"));
    QVERIFY(pItem && pTerm);
    // Reached from an item: answered back, never dispatched.
    connect(pTerm, &ConfigItem::signalHMessage, pItem, &ConfigItem::processMessage);
    QSignalSpy spy(pItem, &ConfigItem::signalVResponse);
    // The telegram is the open answer that dispatch consumes when processMessage is called
    // directly. Sent through the terminal's signal it has an item as sender, and the same text
    // comes back as a response to that item while nothing goes to the board.
    Q_EMIT pTerm->signalHMessage(frame(QStringLiteral("0001010C01")));
    QCOMPARE(pTerm->m_lReceived, QStringList{"receiveResponse:00050001010C01"});
    QVERIFY(spy.isEmpty());
    // A ready-made telegram from another item goes to the board unchanged,
    // as a batch of one.
    QSignalSpy spyMessage(pItem, &ConfigItem::signalVMessages);
    pItem->receiveMessage(frame(QStringLiteral("06010000FF")));
    QCOMPARE(spyMessage.size(), 1);
    const MessageBatch vDown = spyMessage.at(0).at(0).value<MessageBatch>();
    QCOMPARE(vDown.size(), size_t(1));
    // The payload keeps the length digits that frame() put in front, whereas requests the item
    // builds itself are emitted without them.
    QCOMPARE(vDown.front().m_strPayload, frame(QStringLiteral("06010000FF")).m_strPayload);
    fixture.view()->disconnectConfigItems();
}

void TestZemaItem::commandsAndTraces()
{
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\n"));
    fixture.view()->connectConfigItems();
    ConfigItemZemaCan *pItem = boardItem(fixture);
    RecordingItem *pLog = fixture.item(QStringLiteral("Log"));
    // "Play" is no replay command: passed on.
    pItem->processCommand(Message(QString(), QString(), QDateTime(), QStringLiteral("x"), QStringLiteral("Play")));
    QCOMPARE(pLog->m_lReceived, QStringList{"receiveCommand:x"});
    TraceCapture capture;
    // The command word is the last Message argument, the metadata, and its case counts: "play" is
    // taken by the item, "Play" above went on to the next one.
    pItem->processCommand(Message(QString(), QString(), QDateTime(), QStringLiteral("y"), QStringLiteral("play")));
    QVERIFY(capture.contains(QStringLiteral("ConfigItemZemaCan::slotFilePlay")));
    // Board trace pieces become one command message once complete.
    pLog->m_lReceived.clear();
    // The two bytes after the header are piece number and number of pieces: 01 02 with "Hel", then
    // 02 02 with "lo". Nothing may be delivered before the last piece is in.
    pItem->processMessage(frame(QStringLiteral("0001070C0102") + "48656C"));
    QVERIFY(pLog->m_lReceived.isEmpty());
    pItem->processMessage(frame(QStringLiteral("0001070C0202") + "6C6F"));
    QCOMPARE(pLog->m_lReceived, QStringList{"receiveCommand:Hello"});
    QCOMPARE(pLog->m_lMessages.last().m_strMetadata, QStringLiteral("trace"));
    // A noisy line: pieces that never end are dropped once past the limit, said once.
    capture.clear();
    // Each frame claims to be piece 1 of 9 and carries 2000 bytes, so 40 of them bring 80000 bytes
    // without a last piece ever coming.
    const QString strPiece = QStringLiteral("0001070C0109") + QString(4000, QLatin1Char('4'));
    for (int i = 0; i < 40; ++i)
        pItem->processMessage(frame(strPiece));
    QCOMPARE(capture.count(QStringLiteral("before its last piece, dropped")), 1);
    // A last piece arriving after the drop must not turn the leftovers into a command, so the list
    // still holds just "Hello".
    pItem->processMessage(frame(QStringLiteral("0001070C0909") + "41"));
    QCOMPARE(pLog->m_lReceived, QStringList{"receiveCommand:Hello"});
    fixture.view()->disconnectConfigItems();
}

void TestZemaItem::callbacksReachScripts()
{
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\n"));
    fixture.view()->connectConfigItems();
    ConfigItemZemaCan *pItem = boardItem(fixture);
    RecordingCallbacks script;
    // The script is attached to the connected Log item, not to the board item; the callbacks still
    // name the board's title as caller.
    fixture.item(QStringLiteral("Log"))->m_pSimTypeScript = &script;
    // The instance 03 gives Port=3. The data is pin, edge, an eight-byte time stamp and six bytes
    // of port states.
    pItem->processMessage(frame(QStringLiteral("0103040C" "02" "03" "0011223344556677" "010203040506")));
    pItem->processMessage(frame(QStringLiteral("0101030C" "010203040506")));
    pItem->processMessage(frame(QStringLiteral("0402000C" "00002580" "08" "00" "01" "0000")));
    pItem->processMessage(frame(QStringLiteral("0201010C" "50" "AA")));
    // ID=291 is 0x123: the top bit of 80000123 does not count towards the identifier.
    pItem->processMessage(frame(QStringLiteral("0901010C" "10000A" "80000123" "EE")));
    QCOMPARE(script.m_lCalls,
             QStringList({"Board Gpio_Trigger_Status(Port=3,InterruptPin=2,Edge=3,TimeStamp=0011223344556677,"
                          "GpioStates=010203040506)",
                          "Board Gpio_AllPortStates_Status()",
                          "Board FBRs232_Function_Status(InstID=2,Baudrate=9600,Bit=8,Parity=0,Stop=1,Delay=0)",
                          "Board FBI2c_Message_Status(Address=50,DLC=1,Payload=AA)",
                          "Board FBCan_Message_Error(Tx=false,Extended=false,ID=291,DLC=1,Payload=EE)"}));
    // The sixth state byte, 06, has reached the mirror of port 6, so the reports update the item
    // as well as calling the script.
    QCOMPARE(pItem->gpioGetCompletePortState(6), uchar(6));
    // The script is a local object declared after the fixture, so it is destroyed first. Without
    // this reset the Log item would hold a pointer to a dead object while the fixture is taken
    // down.
    fixture.item(QStringLiteral("Log"))->m_pSimTypeScript = nullptr;
    fixture.view()->disconnectConfigItems();
}

void TestZemaItem::requestsChangeNoMirror()
{
    // 256 is 0x0100: the high byte is the Tx mode and the low byte the Rx mode, so Tx reads as on
    // and Rx as off.
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\nFBCanBaudRate=500\nFBCanTxRxModes=256\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    QSignalSpy spy(pItem, &ConfigItem::signalVResponse);
    pItem->FBLed_SingleLedState_Set(3, 1);
    pItem->FBControl_ControlFBlock_Set(9, 1, 1);
    pItem->FBGpio_SinglePinState_Set(1, 0, 1);
    pItem->FBRs232_Init_Set(3);
    pItem->FBCan_Init_Set(250);
    // Five calls give three telegrams: the request for pin 0 and the one for RS232 channel 3 send
    // nothing. 250 appears as 00FA.
    QCOMPARE(telegrams(spy), QStringList({"060101000301", "00010200090101", "0901000000FA"}));
    const Message mSent = spy.at(0).at(0).value<Message>();
    QVERIFY(mSent.m_strSource.isEmpty() && mSent.m_strTarget.isEmpty() && mSent.m_strMetadata.isEmpty());
    QVERIFY(mSent.m_tTimestamp.isValid());
    // The getters tell what the board reported or the project stored, not what was asked for. LED
    // 3 stays off, CAN stays inactive and the bit rate stays 500 until a report says otherwise.
    QVERIFY(!pItem->ledGetSingleState(3));
    QVERIFY(!pItem->controlIsFBlockActive(0x0901));
    QCOMPARE(pItem->canGetBaudrate(), ushort(500));
    QVERIFY(pItem->canGetTxMode());
    QVERIFY(!pItem->canGetRxMode());
    // Reconnection is a command, then the open telegram.
    QSignalSpy spyCommand(pItem, &ConfigItem::signalVCommand);
    pItem->slotReconnect(QStringLiteral("SN42"));
    QCOMPARE(spyCommand.size(), 1);
    QCOMPARE(spyCommand.at(0).at(0).value<Message>().m_strMetadata, QStringLiteral("reconnect"));
    QCOMPARE(telegrams(spy).last(), QStringLiteral("0001010001"));
}

void TestZemaItem::telegramsTheLinkDropsAreTraced_data()
{
    QTest::addColumn<QString>("strCall");
    QTest::addColumn<QString>("strTelegram");
    // The payload has an even number of digits, so the length alone would not reveal it; the
    // letters do.
    QTest::newRow("I2C payload not hexadecimal") << "i2c" << "0201010050xyz0";
    // The telegram is header 09010100, a zero byte, identifier 00000123, length 02 and then "ABC",
    // which makes 23 digits and so no whole number of bytes.
    QTest::newRow("CAN payload of odd length") << "can" << "0901010000000001230" "2" "ABC";
}

void TestZemaItem::telegramsTheLinkDropsAreTraced()
{
    QFETCH(QString, strCall);
    QFETCH(QString, strTelegram);
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\nFBI2cMode=Master\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    QSignalSpy spy(pItem, &ConfigItem::signalVResponse);
    TraceCapture capture;
    if (strCall == QLatin1String("i2c"))
        pItem->FBI2c_Message_Set(0x50, QStringLiteral("xyz0"));
    else
        pItem->FBCan_Message_Start(false, 0x123, 2, QStringLiteral("ABC"));
    // The telegram is held back before the signal, so the trace is the one sign of it. The line
    // has to end with the full telegram, so that a user can see which request was lost.
    QVERIFY(spy.isEmpty());
    const QStringList lLines = capture.linesContaining(QStringLiteral("not whole hexadecimal bytes"));
    QCOMPARE(lLines.size(), 1);
    QVERIFY2(lLines.at(0).endsWith(strTelegram), qPrintable(lLines.at(0)));
}

void TestZemaItem::rs232SendsNothingOutsideBinaryLineMode()
{
    // Line mode is switched off for channel 2 alone. Channel 1 keeps its default and shows that
    // the same call does send there, with 0d0a added to 414243.
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\nLineMode-RS232_2=false\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    QSignalSpy spy(pItem, &ConfigItem::signalVResponse);
    pItem->FBRs232_Message_Start(2, QStringLiteral("ABC"));
    QVERIFY(spy.isEmpty());
    pItem->FBRs232_Message_Start(1, QStringLiteral("ABC"));
    QCOMPARE(telegrams(spy), QStringList{"040101004142430d0a"});
}

void TestZemaItem::settingsAndDeviceTypes()
{
    // Declared ahead of the fixture so that the picture files are in place when the item is made
    // and looks for them.
    TempAppDir appDir; // the pictures
    QVERIFY(appDir.isValid());
    // No device type: no FBlocks, open still sent, stop sends nothing.
    ProjectFixture fixture(boardProject(QByteArray()));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    QCOMPARE(pItem->deviceType(), 0);
    QVERIFY(pItem->controlGetFBlockList().isEmpty());
    QCOMPARE(pItem->m_strDefaultPicture, QStringLiteral("./images/unspecified-comdevice.png"));
    QSignalSpy spy(pItem, &ConfigItem::signalVResponse);
    pItem->startDevice();
    pItem->stopDevice();
    QCOMPARE(telegrams(spy), QStringList{"0001010001"});
    // With no records to search, the query answers false and does not fail.
    QVERIFY(!pItem->controlIsFBlockActive(1, 0xFF));

    // Made, the tool bar names the item kind; a device type names the board.
    QCOMPARE(actionTexts(pItem), QStringList({"Configure ZemaCan", "ZemaCan Help"}));
    // The same type twice keeps the records; another type makes new ones.
    pItem->setDeviceType(13);
    FBlock *pFirst = pItem->controlGetFBlock(0x0101);
    // Set by hand as a mark: 13 and "zemaCanV1" name the same type, so the second call has to
    // leave this very record in place.
    pFirst->m_bActive = true;
    pItem->setDeviceType(QStringLiteral("zemaCanV1"));
    QCOMPARE(pItem->controlGetFBlock(0x0101), pFirst);
    QCOMPARE(pItem->m_strDefaultPicture, QStringLiteral("./images/zemacan.png"));
    QCOMPARE(actionTexts(pItem), QStringList({"Configure zemaCan", "zemaCan Help"}));
    // Its icons show the picture the item shows.
    QCOMPARE(pItem->toolBar()->actions().at(0)->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32),
             ConfigItem::makeIconPixmap(QStringLiteral("./images/configure.png"), QStringLiteral("./images/zemacan.png"))
                 .toImage()
                 .convertToFormat(QImage::Format_ARGB32));
    // Another type replaces the records, so pFirst must not be used from here on. The new record
    // for 0x0101 starts inactive although the old one was marked active.
    pItem->setDeviceType(QStringLiteral("Quadrel"));
    QCOMPARE(pItem->controlGetFBlockList().size(), 13);
    QVERIFY(!pItem->controlIsFBlockActive(0x0101));
    QCOMPARE(pItem->gpioGetPortInterruptCapabilities(5, 2), uchar(1));
    QCOMPARE(pItem->gpioGetPortInterruptCapabilities(5, 3), uchar(0));
    QCOMPARE(pItem->i2cGetMode(), 4);
    QVERIFY(!pItem->canGetTxMode() && !pItem->canGetRxMode());
    // Type 15 only closes the connection.
    spy.clear();
    pItem->stopDevice();
    // The telegram that opens the connection, with data 00 in place of 01.
    QCOMPARE(telegrams(spy), QStringList{"0001010000"});

    // A new title from the free group names when the project gives none.
    ProjectFixture untitled("[ConfigItem1]\nItemType=ZemaCanObject\nTitle=\n[ZemaCanObject1]\nX=1\n");
    // The group ZemaCanObject1 is taken, so the next number is used. The X=1 entry is there
    // because QSettings knows a group just by its keys; an empty group would count as free.
    QCOMPARE(boardItem(untitled)->getTitle(), QStringLiteral("ZemaCanObject2"));
}

void TestZemaItem::numbersOutOfRangeGiveDefaults_data()
{
    QTest::addColumn<QByteArray>("baKey");
    QTest::addColumn<QString>("strValue");
    QTest::addColumn<QString>("strField");
    // Wide enough for each expected value: 4000000000 does not fit a signed 32-bit number.
    QTest::addColumn<qint64>("iUsed");
    // An empty text means that the value is accepted and no complaint may be traced.
    QTest::addColumn<QString>("strReported");

    // A number too wide for its field is not cut to it: the default is used.
    QTest::newRow("I2C address in range") << QByteArray("FBI2cAddress") << "127"
                                          << "i2c address" << qint64(127) << QString();
    // The bad numbers are mostly picked so that cutting gives something other than the default:
    // 300 cut to 8 bits would be 44, not 0.
    QTest::newRow("I2C address beyond 8 bits")
        << QByteArray("FBI2cAddress") << "300"
        << "i2c address" << qint64(0) << QStringLiteral("FBI2cAddress: invalid value 300, using 0");
    QTest::newRow("I2C mask negative") << QByteArray("FBI2cMask") << "-1"
                                       << "i2c mask" << qint64(0)
                                       << QStringLiteral("FBI2cMask: invalid value -1, using 0");
    QTest::newRow("I2C bit rate negative")
        << QByteArray("FBI2cBitRate") << "-100"
        << "i2c bit rate" << qint64(0) << QStringLiteral("FBI2cBitRate: invalid value -100, using 0");
    QTest::newRow("I2C bit rate 32 bits") << QByteArray("FBI2cBitRate") << "4000000000"
                                          << "i2c bit rate" << qint64(4000000000) << QString();
    // The whole text has to be a number; reading just the leading digits would give 10.
    QTest::newRow("poll interval no number")
        << QByteArray("FBI2cPollInterval") << "10ms"
        << "i2c poll" << qint64(0) << QStringLiteral("FBI2cPollInterval: invalid value 10ms, using 0");
    QTest::newRow("ADC sample time beyond 16 bits")
        << QByteArray("FBAdcSampleTime") << "70000"
        << "adc sample" << qint64(0) << QStringLiteral("FBAdcSampleTime: invalid value 70000, using 0");
    QTest::newRow("ADC full scale no number")
        << QByteArray("FBAdcMaxValue0") << "five"
        << "adc max 0" << qint64(0) << QStringLiteral("FBAdcMaxValue0: invalid value five, using 0");
    QTest::newRow("ADC full scale") << QByteArray("FBAdcMaxValue0") << "5"
                                    << "adc max 0" << qint64(5) << QString();
    // Cut to 16 bits this would be 125, a believable bit rate that could go unnoticed.
    QTest::newRow("CAN bit rate beyond 16 bits")
        << QByteArray("FBCanBaudRate") << "65661"
        << "can baud" << qint64(0) << QStringLiteral("FBCanBaudRate: invalid value 65661, using 0");
    QTest::newRow("CAN bit rate") << QByteArray("FBCanBaudRate") << "500"
                                  << "can baud" << qint64(500) << QString();
    // Cut to 16 bits 65536 is 0, the same as the default, so here the trace line is what tells the
    // two apart.
    QTest::newRow("CAN modes beyond 16 bits")
        << QByteArray("FBCanTxRxModes") << "65536"
        << "can tx" << qint64(0) << QStringLiteral("FBCanTxRxModes: invalid value 65536, using 0");
    // Cut to 8 bits this would be 7, a valid number of data bits, where the default is 8.
    QTest::newRow("channel data bits beyond 8 bits")
        << QByteArray("DataBits-RS232_1") << "263"
        << "rs232 data bits" << qint64(8) << QStringLiteral("DataBits-RS232_1: invalid value 263, using 8");
    QTest::newRow("channel baud rate negative")
        << QByteArray("BaudRate-RS232_2") << "-9600"
        << "rs232 baud 2" << qint64(115200) << QStringLiteral("BaudRate-RS232_2: invalid value -9600, using 115200");
    QTest::newRow("channel stop bits") << QByteArray("StopBits-RS232_1") << "2"
                                       << "rs232 stop bits" << qint64(2) << QString();
    QTest::newRow("channel delay beyond 16 bits")
        << QByteArray("DelayTime-RS232_1") << "65537"
        << "rs232 delay" << qint64(0) << QStringLiteral("DelayTime-RS232_1: invalid value 65537, using 0");
}

void TestZemaItem::numbersOutOfRangeGiveDefaults()
{
    QFETCH(QByteArray, baKey);
    QFETCH(QString, strValue);
    QFETCH(QString, strField);
    QFETCH(qint64, iUsed);
    QFETCH(QString, strReported);
    // The capture has to exist before the fixture, because the settings are read and complained
    // about while the project is being built.
    TraceCapture traces;
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\n" + baKey + '=' + strValue.toUtf8() + '\n'));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    // Rows name a field by text because the item does not exist yet when the data table is filled.
    // The getters hold pItem and are valid as long as the fixture lives. The bit rate passes
    // through quint32 first, so that 4000000000 cannot turn up as a negative number.
    const QHash<QString, std::function<qint64()>> hFields{
        {QStringLiteral("i2c address"), [pItem] { return qint64(pItem->i2cGetAddress()); }},
        {QStringLiteral("i2c mask"), [pItem] { return qint64(pItem->i2cGetMask()); }},
        {QStringLiteral("i2c bit rate"), [pItem] { return qint64(quint32(pItem->i2cGetBaudrate())); }},
        {QStringLiteral("i2c poll"), [pItem] { return qint64(pItem->i2cGetIntervall()); }},
        {QStringLiteral("adc sample"), [pItem] { return qint64(pItem->adcGetSampleTime()); }},
        {QStringLiteral("adc max 0"), [pItem] { return qint64(pItem->adcGetMaxValue(0)); }},
        {QStringLiteral("can baud"), [pItem] { return qint64(pItem->canGetBaudrate()); }},
        {QStringLiteral("can tx"), [pItem] { return qint64(pItem->canGetTxMode()); }},
        {QStringLiteral("rs232 data bits"), [pItem] { return qint64(pItem->rs232().channel(1).uDataBits); }},
        {QStringLiteral("rs232 baud 2"), [pItem] { return qint64(pItem->rs232().channel(2).uBaudRate); }},
        {QStringLiteral("rs232 stop bits"), [pItem] { return qint64(pItem->rs232().channel(1).uStopBits); }},
        {QStringLiteral("rs232 delay"), [pItem] { return qint64(pItem->rs232().channel(1).uDelayTime); }},
    };
    // Catches a misspelt field name in a row; without it the lookup would give an empty
    // std::function, and calling that throws.
    QVERIFY(hFields.contains(strField));
    QCOMPARE(hFields.value(strField)(), iUsed);
    // A bad value is told with its key, its text and the value used.
    QCOMPARE(traces.count(QStringLiteral(": invalid value ")), strReported.isEmpty() ? 0 : 1);
    if (!strReported.isEmpty())
        QCOMPARE(traces.countBadValue(strReported), 1);
}

void TestZemaItem::canDatabase()
{
    // A database that cannot be read: the warning names it.
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV2\nFBCanDbcFile=missing.dbc\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    TraceCapture capture;
    // With the flag set the warning can be read from the trace. The old value is put back right
    // after the call, before the checks, because a failing check returns at once and would leave
    // the flag changed for the tests that follow.
    const bool bDaemon = g_bDaemon;
    g_bDaemon = true;
    pItem->processMessage(frame(QStringLiteral("0001010C01")));
    g_bDaemon = bDaemon;
    QVERIFY(capture.contains(QStringLiteral("ConfigItemZemaCan::slotLoadCanDb: missing.dbc")));
    QVERIFY(capture.contains(QStringLiteral("MessageBox::warning:")));
    QVERIFY(capture.contains(QStringLiteral("Error on reading DBC file contend:")));
    capture.clear();
    // An empty name means no database is wanted, which is no error, so no warning may appear.
    pItem->slotLoadCanDb(QString());
    QVERIFY(!capture.contains(QStringLiteral("MessageBox::warning:")));

    // One beside the project is loaded when the board answers the open request,
    // names the frames, and is dropped when the device stops.
    ProjectFixture named(boardProject("DeviceType=zemaCanV1\nFBCanDbcFile=db/board.dbc\n"));
    // The file can be written after the project has been built because it is read when the open
    // answer arrives. Its path in the project is relative to the project's directory.
    QVERIFY(QDir(named.dirPath()).mkpath(QStringLiteral("db")));
    QFile dbc(named.dirPath() + QStringLiteral("/db/board.dbc"));
    QVERIFY(dbc.open(QIODevice::WriteOnly));
    // The database gives identifiers in decimal: 291 is 0x123, the identifier in the frames below.
    dbc.write("BO_ 291 Speed: 2 ECU\n SG_ Kmh : 0|16@1+ (1,0) [0|65535] \"km/h\" Dash\n");
    dbc.close();
    named.view()->connectConfigItems();
    ConfigItemZemaCan *pNamed = boardItem(named);
    RecordingItem *pLog = named.item(QStringLiteral("Log"));
    capture.clear();
    pNamed->processMessage(frame(QStringLiteral("0001010C01")));
    QVERIFY(!capture.contains(QStringLiteral("MessageBox::warning:")));
    pNamed->processMessage(frame(QStringLiteral("0901010C" "20000A" "00000123" "2A00")));
    // Message name, then signal name and raw bytes, take the place of the plain identifier and
    // payload.
    QCOMPARE(pLog->m_lReceived, QStringList{"receiveMessage:Speed,Kmh=2a00"});
    pNamed->stopDevice();
    pNamed->processMessage(frame(QStringLiteral("0901010C" "20000A" "00000123" "2A00")));
    // The same frame after the stop comes out as identifier and payload again, so names from the
    // old database do not outlive the connection.
    QCOMPARE(pLog->m_lReceived.last(), QStringLiteral("receiveMessage:000001232A00"));
    named.view()->disconnectConfigItems();
}

void TestZemaItem::helpPage()
{
    TempAppDir appDir;
    QVERIFY(appDir.isValid());
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\n"));
    // Records the address the item asks to have opened, so that the test can read it.
    UrlRecorder urls;
    boardItem(fixture)->slotHelp();
    QCOMPARE(urls.urls().size(), 1);
    QCOMPARE(urls.urls().first(), QUrl::fromLocalFile(appDir.path() + QStringLiteral("/doc/html/pageZemaCanObject.html")));
    // The address alone would match even if the page were missing, so the file itself is checked
    // too.
    QVERIFY(QFile::exists(urls.urls().first().toLocalFile()));
}

// Supplies main() with the application object that the item's widgets need. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestZemaItem)
#include "tst_zemaitem.moc"
