// Telegrams of the I/O board, the link framing both ways, and what each
// function block sends and makes of the board's reports, without an item.

#include "common/deadline.h"
#include "common/tracecapture.h"
#include "core/fblock.h"
#include "core/messagecollector.h"
#include "zema/zemaadc.h"
#include "zema/zemacan.h"
#include "zema/zemacontrol.h"
#include "zema/zemagpio.h"
#include "zema/zemai2c.h"
#include "zema/zemaledpwm.h"
#include "zema/zemars232.h"
#include "zema/zematelegram.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Adjacent literals are joined before the call, so the tests can split a frame into start byte and
// length, content and end byte.
QByteArray bytes(const char *pszHex)
{
    return QByteArray::fromHex(pszHex);
}

// A callback's arguments as "name=value" texts.
QStringList callbackArgs(const ZemaCallback &callback)
{
    QStringList l;
    // value() gives an empty name when there are fewer names than arguments, so a mismatch shows
    // up as "=value" in the comparison and does not stop the test with an index error.
    for (int i = 0; i < callback.lArgs.size(); ++i)
        l.append(callback.lNames.value(i) + QLatin1Char('=') + callback.lArgs.at(i).toString());
    return l;
}

// A fixed report time lets the tests compare time stamps exactly, without reading the clock.
const QDateTime g_tReport = QDateTime::fromMSecsSinceEpoch(1700000000123LL);

} // namespace

// The blocks are driven with telegram text and hand back text or effects, so no board and no
// project is needed. A telegram is written as two hexadecimal digits each for FBlock, instance,
// function and op type, then the data: 0101010C05 is FBlock 01, instance 01, function 01, op type
// 0C, data 05. In the rows here 00 sets, 01 asks, 02 sets with an answer, and 0C is a report from
// the board.
class TestZemaBlocks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linkFramesTelegrams_data();
    void linkFramesTelegrams();
    void linkCutsSplitFrames();
    void linkDropsWhatIsNoTelegram_data();
    void linkDropsWhatIsNoTelegram();
    void linkSkipsNoiseBetweenFrames();
    void linkBareStartBeginsNewFrame_data();
    void linkBareStartBeginsNewFrame();
    void telegramFields_data();
    void telegramFields();
    void hexCodedDigit_data();
    void hexCodedDigit();
    void requests_data();
    void requests();

    void fblockTables_data();
    void fblockTables();
    void fblockQueries();
    void fblockListReport();
    void switchFromStatesText();
    void versionReport();
    void tracePieces();
    void traceCappedOnNoisyLine();

    void gpioReports();
    void gpioTextRequests();
    void gpioSinglePinOnlyOnOutputs();
    void gpioCallbacks();

    void i2cModes();
    void i2cReports();

    void adcValues_data();
    void adcValues();
    void adcReports();

    void ledPwmReports();

    void rs232Settings();
    void rs232DataInAndOut();
    void rs232SendsNothingOutsideBinaryLineMode_data();
    void rs232SendsNothingOutsideBinaryLineMode();
    void rs232ConfigurationReport();

    void canFrames_data();
    void canFrames();
    void canTimeReference();
    void canConfigurationReports();
    void canTranslatedFrame();
};

// ------------------------------------------------------------------- link

void TestZemaBlocks::linkFramesTelegrams_data()
{
    QTest::addColumn<QString>("strTelegram");
    QTest::addColumn<QByteArray>("baWire");

    // On the wire a frame is FD, two length bytes, the telegram and FE. The telegram 0001010001
    // has five bytes, hence the length 0005.
    QTest::newRow("open connection") << "0001010001" << bytes("FD0005""0001010001""FE");
    QTest::newRow("switch CAN on") << "00010200090101" << bytes("FD0007""00010200090101""FE");
    // FC, FD and FE inside a frame go out as FC00, FC01 and FC02. The length counts the bytes
    // before stuffing: it stays 0005 although six bytes follow it here.
    QTest::newRow("escape byte in data") << "06010000FC" << bytes("FD0005""06010000FC00""FE");
    QTest::newRow("start byte in data") << "06010000FD" << bytes("FD0005""06010000FC01""FE");
    QTest::newRow("end byte in data") << "06010000FE" << bytes("FD0005""06010000FC02""FE");
    // FB and FF are the neighbours of the three special values and must not be stuffed.
    QTest::newRow("FB and FF stay") << "06010000FBFF" << bytes("FD0006""06010000FBFF""FE");
    QTest::newRow("all three in a row") << "FCFDFE" << bytes("FD0003""FC00FC01FC02""FE");

    // Each special byte at every position of a six-byte telegram.
    const char *apszSpecial[] = {"FC", "FD", "FE"};
    const char *apszStuffed[] = {"FC00", "FC01", "FC02"};
    for (int iSpecial = 0; iSpecial < 3; ++iSpecial) {
        // The bytes around the special one are 10 to 15. With FD at position 2 the telegram is
        // 1011FD131415 and the wire FD0006 1011FC01131415 FE.
        for (int iPos = 0; iPos < 6; ++iPos) {
            QString strTelegram;
            QByteArray baWire = "FD0006";
            for (int i = 0; i < 6; ++i) {
                const QByteArray baByte = i == iPos ? QByteArray(apszSpecial[iSpecial]) : QByteArray::number(0x10 + i, 16);
                strTelegram += QString::fromLatin1(baByte);
                baWire += i == iPos ? QByteArray(apszStuffed[iSpecial]) : baByte;
            }
            baWire += "FE";
            QTest::addRow("%s at byte %d", apszSpecial[iSpecial], iPos) << strTelegram << QByteArray::fromHex(baWire);
        }
    }

    // Length bytes are stuffed like any other byte.
    QTest::newRow("length 252 is stuffed") << QString(504, QLatin1Char('1'))
                                           << QByteArray::fromHex("FD00FC00" + QByteArray(504, '1') + "FE");
    // 506 digits are 253 bytes, length 00FD, so the low length byte itself would look like a start
    // byte and goes out as FC01.
    QTest::newRow("length 253 is stuffed") << QString(506, QLatin1Char('1'))
                                           << QByteArray::fromHex("FD00FC01" + QByteArray(506, '1') + "FE");
    // 510 bytes give the length 01FE. Without stuffing, its low byte would end the frame before
    // the first byte of the telegram.
    QTest::newRow("length 0x01FE is stuffed") << QString(1020, QLatin1Char('2'))
                                              << QByteArray::fromHex("FD01FC02" + QByteArray(1020, '2') + "FE");
}

void TestZemaBlocks::linkFramesTelegrams()
{
    QFETCH(QString, strTelegram);
    QFETCH(QByteArray, baWire);
    // One link object serves both directions, so framing a telegram must not disturb what cut()
    // holds.
    ZemaBoardLink link;
    // Out: the telegram as the board gets it.
    QCOMPARE(link.frame(strTelegram).toHex().toUpper(), baWire.toHex().toUpper());
    // In: the same bytes from the board give the frame text with its length bytes.
    const QString strLength = ZemaTelegram::hex(quint64(strTelegram.size() / 2), 4);
    // cut() returns text without FD and FE and with the stuffing undone, but keeps the four length
    // digits in front. Letters come back in upper case however the telegram was written.
    QCOMPARE(link.cut(baWire), QStringList{strLength + strTelegram.toUpper()});
    // Lower-case letters go out as the same bytes.
    QCOMPARE(link.frame(strTelegram.toLower()), baWire);
}

void TestZemaBlocks::linkCutsSplitFrames()
{
    // Two frames with stuffed bytes, the second right behind the first; cut
    // into two reads at every position, then fed byte by byte.
    const QByteArray baWire = bytes("FD0004""01FC0002FC01""FE""FD0003""FC02FC0006""FE");
    // In the first frame FC00 becomes FC and FC01 becomes FD, which makes the four bytes 01 FC 02
    // FD. In the second, FC02 and FC00 become FE and FC, followed by 06.
    const QStringList lExpected{"000401FC02FD", "0003FEFC06"};
    // The range includes both ends, so an empty read before or after the data is covered too. Cuts
    // also fall between FC and the byte that completes it, where the link has to remember the
    // half-read pair.
    for (int iCut = 0; iCut <= baWire.size(); ++iCut) {
        ZemaBoardLink link;
        QStringList lGot = link.cut(baWire.left(iCut));
        lGot += link.cut(baWire.mid(iCut));
        QVERIFY2(lGot == lExpected, qPrintable(QStringLiteral("cut at %1: ").arg(iCut) + lGot.join(u' ')));
    }
    // A new link, so that nothing held from the last cut mixes into the byte-by-byte run.
    ZemaBoardLink link;
    QStringList lGot;
    for (char c : baWire)
        lGot += link.cut(QByteArray(1, c));
    QCOMPARE(lGot, lExpected);
}

void TestZemaBlocks::linkDropsWhatIsNoTelegram_data()
{
    QTest::addColumn<QString>("strTelegram");
    // Seven digits would leave half a byte at the end, which cannot be put on the wire.
    QTest::newRow("odd digit count") << "0001010";
    QTest::newRow("not hexadecimal") << "00010G00";
    QTest::newRow("blank inside") << "0001 0100";
    QTest::newRow("empty") << "";
}

void TestZemaBlocks::linkDropsWhatIsNoTelegram()
{
    QFETCH(QString, strTelegram);
    // The empty text is allowed to pass as whole bytes, so frame() has to turn it away by itself;
    // otherwise a frame without a telegram would go out.
    QVERIFY(!ZemaTelegram::isWholeHexBytes(strTelegram) || strTelegram.isEmpty());
    ZemaBoardLink link;
    QVERIFY(link.frame(strTelegram).isEmpty());
}

void TestZemaBlocks::linkSkipsNoiseBetweenFrames()
{
    // Noise before a start byte and an end byte without start are dropped.
    ZemaBoardLink link;
    // 12 34 FE and 99 stand outside a frame and vanish. The 77 behind the frame may still be held
    // when this call returns.
    QCOMPARE(link.cut(bytes("1234FE""99FD0001""0AFE""77")), QStringList{"00010A"});
    // The same link is used again: the 77 left over from the first read must not end up in front
    // of this frame.
    QCOMPARE(link.cut(bytes("FD0001""0BFE")), QStringList{"00010B"});
}

void TestZemaBlocks::linkBareStartBeginsNewFrame_data()
{
    QTest::addColumn<QList<QByteArray>>("lReads");
    QTest::addColumn<QStringList>("lFrames");

    // FD is always stuffed inside a frame: a bare one starts a new frame, what
    // came before it was cut off.
    QTest::newRow("line noise, then a frame")
        << QList<QByteArray>{bytes("FEFEFD"), bytes("FD00040107040CFE")} << QStringList{"00040107040C"};
    QTest::newRow("the same in one read")
        << QList<QByteArray>{bytes("FEFEFDFD00040107040CFE")} << QStringList{"00040107040C"};
    // The first frame announces five bytes but has three when the next FD arrives. It is given up,
    // and both following frames come out whole, so one lost end byte costs one frame.
    QTest::newRow("a frame cut off by the next") << QList<QByteArray>{bytes("FD0005000101"),
                                                                      bytes("FD0001"
                                                                            "0AFE"
                                                                            "FD0001"
                                                                            "0BFE")}
                                                 << QStringList{"00010A", "00010B"};
    // Two starts are abandoned with AA and BB CC behind them; the text begins at the last FD
    // before the end byte.
    QTest::newRow("several bare starts") << QList<QByteArray>{bytes("FDAAFDBBCCFD0001"
                                                                    "0AFE")}
                                         << QStringList{"00010A"};
    // FC01 stands for a data byte FD. It must not count as a bare start, so the unstuffing may not
    // run ahead of the search for frame starts.
    QTest::newRow("a stuffed FD stays data") << QList<QByteArray>{bytes("FD"
                                                                        "0002"
                                                                        "FC0101"
                                                                        "FE")}
                                             << QStringList{"0002FD01"};
}

void TestZemaBlocks::linkBareStartBeginsNewFrame()
{
    QFETCH(QList<QByteArray>, lReads);
    QFETCH(QStringList, lFrames);
    ZemaBoardLink link;
    QStringList lGot;
    for (const QByteArray &baRead : lReads)
        lGot += link.cut(baRead);
    QCOMPARE(lGot, lFrames);

    // Cut anywhere, with the framing set again between the two parts: that
    // moves held bytes into the collector's text buffer, so the rest is cut
    // as hexadecimal text. Both ways give the same frames.
    const QByteArray baAll = lReads.join();
    for (qsizetype iCut = 0; iCut <= baAll.size(); ++iCut) {
        // Here the collector is used directly, without the link around it, because the framing has
        // to be set a second time while bytes are held.
        MessageCollector collector;
        ZemaBoardLink::applyFraming(collector);
        QStringList lCut;
        // The connection has no receiver object and is therefore direct: frames are in lCut as
        // soon as the signal is emitted, and no event loop has to run before the comparison.
        QObject::connect(&collector, &MessageCollector::signalMessage,
                         [&lCut](const Message &mMsg) { lCut.append(mMsg.m_strPayload); });
        collector.collect(QString(), Message(QString(), QString(), QDateTime(), baAll.left(iCut), QString()),
                          QString());
        ZemaBoardLink::applyFraming(collector);
        collector.collect(QString(), Message(QString(), QString(), QDateTime(), baAll.mid(iCut), QString()), QString());
        QVERIFY2(lCut == lFrames, qPrintable(QStringLiteral("cut at %1: ").arg(iCut) + lCut.join(u' ')));
    }
}

void TestZemaBlocks::telegramFields_data()
{
    QTest::addColumn<QString>("strFrame");
    QTest::addColumn<int>("iFBlock");
    QTest::addColumn<int>("iInst");
    QTest::addColumn<int>("iFunction");
    QTest::addColumn<int>("iOpType");
    QTest::addColumn<QString>("strData");
    // fromFrame() takes the text that cut() returns. It passes over the four length digits and
    // reads FBlock 00, instance 01, function 01, op type 0C and the data 01.
    QTest::newRow("open answer") << "00050001010C01" << 0 << 1 << 1 << 0x0C << "01";
    QTest::newRow("GPIO port 2 state") << "0005010201" "0C" "A5" << 1 << 2 << 1 << 0x0C << "A5";
    // Digits that are not hexadecimal give the number 0 and not an error, so a damaged FBlock
    // field is indistinguishable from FBlock 0.
    QTest::newRow("no hex at FBlock reads Control") << "0005ZZ0101" "0C" << 0 << 1 << 1 << 0x0C << "";
    // One byte cannot fill the header. All fields then read 0 and the data is empty, so callers
    // get defined values from a truncated frame.
    QTest::newRow("shorter than a header") << "0001" "00" << 0 << 0 << 0 << 0 << "";
}

void TestZemaBlocks::telegramFields()
{
    QFETCH(QString, strFrame);
    const ZemaTelegram telegram = ZemaTelegram::fromFrame(strFrame);
    QTEST(int(telegram.fblockId()), "iFBlock");
    QTEST(int(telegram.instId()), "iInst");
    QTEST(int(telegram.functionId()), "iFunction");
    QTEST(int(telegram.opType()), "iOpType");
    QTEST(telegram.data(), "strData");
}

void TestZemaBlocks::hexCodedDigit_data()
{
    QTest::addColumn<QString>("strText");
    QTest::addColumn<int>("iStart");
    QTest::addColumn<int>("iCount");
    QTest::addColumn<int>("iValue");
    QTest::newRow("digit 2") << "32004100" << 0 << 2 << 2;
    // Start and count are in digits of the text, not in bytes: from digit 4 the two digits 41 are
    // the code of A, which is worth 10.
    QTest::newRow("letter A") << "32004100" << 4 << 2 << 10;
    // In UTF-16LE the low byte comes first, so reading two digits is enough and the 00 behind them
    // is left out.
    QTest::newRow("UTF-16LE digit 1") << "3100" << 0 << 2 << 1;
    QTest::newRow("lower-case a is none") << "61" << 0 << 2 << -1;
    // Code 0 gives 0, the same result as the character 0, whereas other codes that are no
    // upper-case hexadecimal digit give -1.
    QTest::newRow("code 0") << "0000" << 0 << 4 << 0;
    QTest::newRow("letter F") << "46" << 0 << 2 << 15;
    QTest::newRow("letter G is none") << "47" << 0 << 2 << -1;
    QTest::newRow("count 0") << "41" << 0 << 0 << 0;
    // The X is read as 0, which makes the code 30, the character 0, and so the value 0. A damaged
    // text can thus pass as a valid digit.
    QTest::newRow("non-digit counts 0") << "3X" << 0 << 2 << 0;
}

void TestZemaBlocks::hexCodedDigit()
{
    QFETCH(QString, strText);
    QFETCH(int, iStart);
    QFETCH(int, iCount);
    QTEST(hexCodedDigitValue(strText, iStart, iCount), "iValue");
}

void TestZemaBlocks::requests_data()
{
    QTest::addColumn<QStringList>("lTelegrams");
    QTest::addColumn<QStringList>("lExpected");
    // Both sides are lists so that requests made of several telegrams fit into the same table as
    // single ones.
    auto row = [](const char *pszName, const QStringList &lGot, const QStringList &lExpected) {
        QTest::newRow(pszName) << lGot << lExpected;
    };
    row("toggle application", {ZemaControl::toggleApp()}, {"00010000"});
    row("open connection", {ZemaControl::openConnection(true)}, {"0001010001"});
    row("close connection", {ZemaControl::openConnection(false)}, {"0001010000"});
    // Set requests carry the target in the data: FBlock 09, instance 01 and state 01 follow the
    // header 00010200 of the Control block.
    row("switch CAN on", {ZemaControl::controlFBlockSet(9, 1, 1)}, {"00010200090101"});
    row("ask one FBlock", {ZemaControl::controlFBlockGet(4, 2)}, {"000102010402"});
    row("ask all FBlocks", {ZemaControl::controlFBlockGetAll()}, {"00010201"});
    row("version and serial number", ZemaControl::getVersion(), {"00010301", "00010601"});
    row("performance get", {ZemaControl::testPerformanceGet(0x1234)}, {"000105011234"});
    // The counter runs from 0 to one below the count, and a closing 0000 follows, so a count of 3
    // gives four telegrams.
    row("performance set-get 3", ZemaControl::testPerformanceSetGet(3),
        {"000105020000", "000105020001", "000105020002", "000105020000"});
    // With a count of 0 the closing telegram still goes out, so the list is not empty.
    row("performance set-get 0", ZemaControl::testPerformanceSetGet(0), {"000105020000"});
    row("GPIO pin function", {ZemaGpio::initSet(1, 3, 2)}, {"010100000302"});
    // FF in place of a pin number asks for all pins of the port.
    row("GPIO all pin functions", {ZemaGpio::initGet(2, 0xFF)}, {"01020001FF"});
    row("GPIO port state", {ZemaGpio::completePortStateSet(3, 0xA5)}, {"01030100A5"});
    row("GPIO port state get", {ZemaGpio::completePortStateGet(3)}, {"01030101"});
    row("GPIO pin state get", {ZemaGpio::singlePinStateGet(1, 7)}, {"0101020107"});
    row("I2C init get", {ZemaI2c::initGet()}, {"02010001"});
    // The numbers have fixed widths: the bit rate 100000 fills four bytes as 000186A0 and the last
    // value two bytes as 1234. The board finds a field by its position, so a missing leading zero
    // would shift the rest.
    row("I2C init set", {ZemaI2c::initSet(1, 1, 0, 0x50, 0x0F, 100000, 0x1234)},
        {"02010000" "01" "01" "00" "50" "0F" "000186A0" "1234"});
    // Op type 02 and not 00, as with PWM below; 1000 is 03E8.
    row("ADC init set", {ZemaAdc::initSet(1000)}, {"0501000203E8"});
    row("ADC init get", {ZemaAdc::initGet()}, {"05010001"});
    row("ADC all values", {ZemaAdc::allAdcValuesGet()}, {"05010101"});
    row("ADC one value", {ZemaAdc::singleAdcValueGet(7)}, {"0501020107"});
    row("LED all get", {ZemaLed::completeLedStateGet()}, {"06010001"});
    row("LED all set", {ZemaLed::completeLedStateSet(0xA5)}, {"06010000A5"});
    row("LED one get", {ZemaLed::singleLedStateGet(3)}, {"0601010103"});
    row("LED one set", {ZemaLed::singleLedStateSet(3, 1)}, {"060101000301"});
    // The frequency takes four bytes, 10000 being 00002710, and the value one byte, 50 being 32.
    row("PWM init set", {ZemaPwm::initSet(10000, 50)}, {"0A0100020000271032"});
    row("PWM init get", {ZemaPwm::initGet()}, {"0A010001"});
    row("PWM value set", {ZemaPwm::valueSet(25)}, {"0A01010219"});
    row("PWM value get", {ZemaPwm::valueGet()}, {"0A010101"});
    // The static RS232 requests take the channel as given. Channel 3 is accepted here, while
    // initSetStored() gives nothing for it.
    row("RS232 init get any channel", {ZemaRs232::initGet(3)}, {"04030001"});
    row("RS232 init set any channel", {ZemaRs232::initSet(3, 9600, 8, 0, 1, 0)}, {"04030000" "00002580" "08" "00" "01" "0000"});
    row("CAN init get", {ZemaCan::initGet()}, {"09010001"});
    row("CAN init set", {ZemaCan::initSet(500)}, {"0901000001F4"});
    // A DLC of 12 is limited to 8, and the ten payload bytes are cut to the same eight, so the
    // length byte and the data agree.
    row("CAN frame cut to DLC 8", {ZemaCan::messageStart(false, 0x123, 12, "0102030405060708090A")},
        {"09010100" "00" "00000123" "08" "0102030405060708"});
    // A payload shorter than the DLC is sent as it is: the DLC byte stays 02 although one data
    // byte follows, and nothing is filled up.
    row("CAN frame DLC 2", {ZemaCan::messageStart(true, 0x1ABCDEF, 2, "AB")}, {"09010100" "01" "01ABCDEF" "02" "AB"});
    row("CAN frame short payload whole", {ZemaCan::messageStart(false, 0x7FF, 4, "AB")}, {"09010100" "00" "000007FF" "04" "AB"});
    // Three bytes of DLC cut a1b2c3d4 to a1b2c3. These definition requests write their numbers in
    // lower case, unlike messageStart(); the comparison is on text, so a change of case would fail
    // here.
    row("CAN define Tx", {ZemaCan::defineTxMessageSet(true, 1, 2, 0x3E8, false, 0xABC, 3, "a1b2c3d4")},
        {"09010300" "01" "01" "02" "03e8" "00" "00000abc" "03" "a1b2c3"});
    row("CAN define Tx get", {ZemaCan::defineTxMessageGet(0xABC)}, {"0901030100000ABC"});
    row("CAN delete Tx", {ZemaCan::deleteTxMessageStart(0xABC)}, {"0901040000000ABC"});
    row("CAN define Rx", {ZemaCan::defineRxMessageSet(true, true, 0x1ABCDEF)}, {"09010500" "01" "01" "01abcdef"});
    row("CAN define Rx get", {ZemaCan::defineRxMessageGet(0x100)}, {"0901050100000100"});
    row("CAN delete Rx", {ZemaCan::deleteRxMessageStart(0x100)}, {"0901060000000100"});
    // One byte for each mode, the transmit echo first and receive-all second, in the same order as
    // in the report that canConfigurationReports() reads.
    row("CAN modes set", {ZemaCan::modesSet(true, false)}, {"090108000100"});
    row("CAN modes get", {ZemaCan::modesGet()}, {"09010801"});
}

void TestZemaBlocks::requests()
{
    QFETCH(QStringList, lTelegrams);
    QFETCH(QStringList, lExpected);
    QCOMPARE(lTelegrams, lExpected);
}

// ----------------------------------------------------------------- Control

void TestZemaBlocks::fblockTables_data()
{
    QTest::addColumn<int>("iDeviceType");
    QTest::addColumn<int>("iCount");
    QTest::addColumn<QString>("strFirst");
    QTest::addColumn<QString>("strLast");
    // The device type selects a fixed table of FBlocks. Its size and its first and last names are
    // enough to notice a swapped or shortened table.
    QTest::newRow("zemaCanV1") << 13 << 15 << "GPIO 1" << "PWM";
    QTest::newRow("zemaCanV2") << 14 << 14 << "PD0..8" << "PWM";
    QTest::newRow("Quadrel") << 15 << 13 << "GPIO 1" << "PWM";
    // An unknown device type gives an empty table. The checks below therefore test for emptiness
    // before they ask for the first or last record.
    QTest::newRow("none") << 0 << 0 << "" << "";
}

void TestZemaBlocks::fblockTables()
{
    QFETCH(int, iDeviceType);
    ZemaControl control;
    control.setDeviceType(iDeviceType);
    const QList<FBlock *> l = control.fblockList();
    QTEST(int(l.size()), "iCount");
    QTEST(l.isEmpty() ? QString() : l.first()->m_strName, "strFirst");
    QTEST(l.isEmpty() ? QString() : l.last()->m_strName, "strLast");
    // Records start inactive: what is on is known from the board's report, not from the table.
    for (const FBlock *p : l)
        QVERIFY(!p->m_bActive);
}

void TestZemaBlocks::fblockQueries()
{
    ZemaControl control;
    control.setDeviceType(13);
    // The key holds the FBlock in the high byte and the instance in the low byte, so 0x0102 is
    // GPIO port 2.
    QCOMPARE(control.fblock(0x0102)->m_uPinCount, quint8(7));
    QCOMPARE(control.fblock(0x0102)->m_uPinMask, quint8(0xF0));
    QCOMPARE(control.fblockName(0x0402), QStringLiteral("RS232 2"));
    QVERIFY(control.fblockName(0x0B01).isEmpty());
    QVERIFY(!control.fblock(0x0B01));

    // GPIO ports 1-4 on, port 5 off.
    bool bSomeOn = false;
    // The list is read in groups of six digits, FBlock, instance and state: 010201 is GPIO port 2
    // on and 010500 is port 5 off.
    control.applyFBlockList(QStringLiteral("010101010201010301010401010500"), &bSomeOn);
    QVERIFY(bSomeOn);
    QVERIFY(control.isFBlockActive(1, 0));
    // Instance 0 asks whether some instance of the FBlock is on, FF whether all of them are. Port
    // 5 is off, so the first holds and the second does not.
    QVERIFY(!control.isFBlockActive(1, 0xFF));
    QVERIFY(control.isFBlockActive(1, 3));
    QVERIFY(!control.isFBlockActive(1, 5));
    // This list names port 5 alone, and yet all ports count as on afterwards: records that a list
    // leaves out keep their state. The flag pointer may be null.
    control.applyFBlockList(QStringLiteral("010501"), nullptr);
    QVERIFY(control.isFBlockActive(1, 0xFF));
    QVERIFY(!control.isFBlockActive(2, 0));
    // For an FBlock without records the question for all instances is answered with no, not with
    // an empty yes.
    QVERIFY(!control.isFBlockActive(0x0B, 0xFF));

    // I2C is blocked by GPIO port 1; RS232 2 too; ADC by port 3.
    QVERIFY(!control.isFBlockStartable(0x0201));
    QCOMPARE(control.fblockBlocker(0x0201), QList<FBlock *>{control.fblock(0x0101)});
    // A key without a record has no blocker and counts as startable, so being startable does not
    // mean that the FBlock exists.
    QVERIFY(control.isFBlockStartable(0x0B01));
    control.applyFBlockList(QStringLiteral("010100"), nullptr);
    QVERIFY(control.isFBlockStartable(0x0201));

    // Without a device type there is no table, and the same answers as for unknown keys apply.
    ZemaControl none;
    QVERIFY(!none.isFBlockActive(1, 0xFF));
    QVERIFY(none.isFBlockStartable(0x0201));
}

void TestZemaBlocks::fblockListReport()
{
    ZemaControl control;
    control.setDeviceType(13);
    // Starts as true so that the next check proves that the call writes the flag even when all
    // states are off.
    bool bSomeOn = true;
    // All off, and a key not in the table that is on: still some-FBlock-on.
    QVERIFY(control.applyFBlockList(QStringLiteral("010100020100"), &bSomeOn).isEmpty());
    QVERIFY(!bSomeOn);
    // State FF counts as on just like 01. The returned list holds table records, so 0B01 cannot
    // appear in it.
    const QList<FBlock *> lOn = control.applyFBlockList(QStringLiteral("0101FF0B0101"), &bSomeOn);
    QVERIFY(bSomeOn);
    QCOMPARE(lOn, QList<FBlock *>{control.fblock(0x0101)});
    // A short last group is read with the digits there are: "0201" + "0" is off.
    control.applyFBlockList(QStringLiteral("02010"), &bSomeOn);
    QVERIFY(!control.isFBlockActive(0x0201));
    QVERIFY(!bSomeOn);
}

void TestZemaBlocks::switchFromStatesText()
{
    ZemaControl control;
    control.setDeviceType(13);
    // An empty text asks for nothing and must not be taken as a request to switch everything off.
    QVERIFY(control.controlFBlockSetFromText(QString()).isEmpty());
    // GPIO 1 on, I2C on, a key not in the table: two telegrams.
    QCOMPARE(control.controlFBlockSetFromText(QStringLiteral("0101010201010B0101")),
             QStringList({"00010200010101", "00010200020101"}));
    // From here on GPIO port 1 is known to be on. The next text repeats what is already the case,
    // on for port 1 and off for I2C, and so needs no telegram.
    control.applyFBlockList(QStringLiteral("010101"), nullptr);
    QCOMPARE(control.controlFBlockSetFromText(QStringLiteral("010101020100")), QStringList());
    // Only the difference between the text and the records goes out, here the one change from on
    // to off.
    QCOMPARE(control.controlFBlockSetFromText(QStringLiteral("010100")), QStringList{"00010200010100"});
    // The records wait for the board's report.
    QVERIFY(control.isFBlockActive(0x0101));
}

void TestZemaBlocks::versionReport()
{
    // The third number is two bytes wide, the last one a single byte: 0007 gives 7 and 03 gives 3.
    QCOMPARE(ZemaControl::versionOf(QStringLiteral("00000102000703")), QStringLiteral("1.2.7.3"));
    // The two bytes 0100 show the order, high byte first, which makes 256. Numbers are written in
    // decimal, so FF becomes 255.
    QCOMPARE(ZemaControl::versionOf(QStringLiteral("0000FF0A01000B")), QStringLiteral("255.10.256.11"));
    // Digits missing from a short report count as 0, so the text keeps its four parts.
    QCOMPARE(ZemaControl::versionOf(QStringLiteral("0000")), QStringLiteral("0.0.0.0"));
}

void TestZemaBlocks::tracePieces()
{
    ZemaControl control;
    QString strTrace;
    // The data begins with the index of the piece and the number of pieces: 01 of 02 holds "Hel".
    // The function returns true, and fills the text, once the index has reached the count.
    QVERIFY(!control.addTracePiece(QStringLiteral("0001070C0102") + "48656C", &strTrace));
    QVERIFY(control.addTracePiece(QStringLiteral("0001070C0202") + "6C6F", &strTrace));
    QCOMPARE(strTrace, QStringLiteral("Hello"));
    // The buffer has to be empty after delivery, or the next trace would begin with this one's
    // text.
    QVERIFY(control.m_strTrace.isEmpty());
    // A single piece that is its own last one.
    QVERIFY(control.addTracePiece(QStringLiteral("0001070C0101") + "C3A4", &strTrace));
    // The collected bytes are read as UTF-8: C3 and A4 together are one letter, not two.
    QCOMPARE(strTrace, QString::fromUtf8("\xC3\xA4"));
}

void TestZemaBlocks::traceCappedOnNoisyLine()
{
    // Pieces whose index never reaches the count must not grow without end.
    ZemaControl control;
    TraceCapture capture;
    // Piece 1 of 5 with 1000 digits of data. Sent 200 times it would pile up 200000 digits if
    // nothing limited the buffer.
    const QString strPiece = QStringLiteral("0001070C0105") + QString(1000, QLatin1Char('4'));
    QString strTrace;
    for (int i = 0; i < 200; ++i)
        QVERIFY(!control.addTracePiece(strPiece, &strTrace));
    QVERIFY(control.m_strTrace.size() <= ZemaControl::s_iMaxTraceDigits);
    // The drop is reported once. After it, further pieces of the same trace are passed over and
    // neither fill the buffer again nor repeat the message.
    QCOMPARE(capture.count(QStringLiteral("before its last piece, dropped")), 1);
    // The last piece of the dropped trace sends nothing; the next trace is whole again.
    QVERIFY(!control.addTracePiece(QStringLiteral("0001070C0505") + "41", &strTrace));
    QVERIFY(control.addTracePiece(QStringLiteral("0001070C0101") + "4F4B", &strTrace));
    QCOMPARE(strTrace, QStringLiteral("OK"));
}

// -------------------------------------------------------------------- GPIO

void TestZemaBlocks::gpioReports()
{
    ZemaGpio gpio;
    // A function report of 10 characters changes nothing.
    gpio.process(ZemaTelegram(QStringLiteral("0101000C03")));
    // The pin number 03 came without a code. Taking it anyway would store a code that the board
    // did not send.
    QCOMPARE(gpio.m_uGpioPins[0][3], quint8(0));
    // 12 characters: pin 3 of port 1 becomes output with any edge, reported.
    gpio.process(ZemaTelegram(QStringLiteral("0101000C0306")));
    // Ports count from 1 and the array from 0. The code 6 is stored one bit higher, 0C, and with
    // 20 the entry becomes 2C; portMode() gives the plain 6 back.
    QCOMPARE(gpio.m_uGpioPins[0][3], quint8(0x06 << 1 | 0x20));
    QCOMPARE(gpio.portMode(1, 3), quint8(6));
    // A function report stores the codes but does not rebuild the texts; that happens with the
    // next port state report.
    QVERIFY(gpio.m_strGpioFunctions.isEmpty());
    // 24 characters: pin 7 first.
    gpio.process(ZemaTelegram(QStringLiteral("0101000C0102030405060708")));
    // The eight codes 01 to 08 belong to pins 7 down to 0, so pin 7 has code 1 and pin 0 code 8.
    QCOMPARE(gpio.portMode(1, 7), quint8(1));
    QCOMPARE(gpio.portMode(1, 0), quint8(8));
    // Port state: pins 0 and 2 high, codes kept, texts rebuilt.
    gpio.process(ZemaTelegram(QStringLiteral("0101010C05")));
    QCOMPARE(gpio.completePortState(1), quint8(0x05));
    QCOMPARE(gpio.portState(1, 2), quint8(1));
    QCOMPARE(gpio.portMode(1, 0), quint8(8));
    QVERIFY(gpio.m_strGpioStates.startsWith(QStringLiteral("0105")));
    // Four digits for each of six ports, the port number and its state. The function text has six
    // digits for each of 48 pins: port, pin and code.
    QCOMPARE(gpio.m_strGpioStates.size(), 24);
    QCOMPARE(gpio.m_strGpioFunctions.size(), 48 * 6);
    QVERIFY(gpio.m_strGpioFunctions.startsWith(QStringLiteral("010008")));
    // Single pin 2 low.
    gpio.process(ZemaTelegram(QStringLiteral("0101020C0200")));
    // The state was 05, pins 0 and 2. Clearing pin 2 leaves 01, so a single pin report must not
    // touch the other bits.
    QCOMPARE(gpio.completePortState(1), quint8(0x01));
    // Other op types and unknown functions change nothing; out-of-range getters give 0.
    gpio.process(ZemaTelegram(QStringLiteral("01010100FF")));
    gpio.process(ZemaTelegram(QStringLiteral("0101050CFF")));
    QCOMPARE(gpio.completePortState(1), quint8(0x01));
    // Ports run from 1 to 6 and pins from 0 to 7; the getters check this before they use the
    // numbers as array indexes.
    QCOMPARE(gpio.portState(7, 0), quint8(0));
    QCOMPARE(gpio.portMode(1, 8), quint8(0));
    // A code above 9 is written in lower case.
    gpio.process(ZemaTelegram(QStringLiteral("0101000C050A")));
    // Sent for its side effect: without a port state report the function text would still hold the
    // old code of pin 5.
    gpio.process(ZemaTelegram(QStringLiteral("0101010C00")));
    QVERIFY(gpio.m_strGpioFunctions.contains(QStringLiteral("01050a")));
}

void TestZemaBlocks::gpioTextRequests()
{
    ZemaControl control;
    control.setDeviceType(13);
    QVERIFY(ZemaGpio::initSetFromText(QString(), control.fblockList()).isEmpty());
    // Port 7 has no record; either letter case is read.
    QCOMPARE(ZemaGpio::initSetFromText(QStringLiteral("01050a070102020302"), control.fblockList()),
             QStringList({"01010000050A", "010200000302"}));
    // This function gets no list of FBlocks, so an entry for port 7 becomes a telegram here.
    // Entries have four digits, the port and its state.
    QCOMPARE(ZemaGpio::completePortStatesSetFromText(QStringLiteral("01a50700")),
             QStringList({"01010100A5", "01070100" "00"}));
}

void TestZemaBlocks::gpioSinglePinOnlyOnOutputs()
{
    ZemaGpio gpio;
    // No function report has come in yet, so the pin is not known to be an output and no telegram
    // is made.
    QVERIFY(gpio.singlePinStateSet(1, 3, 1).isEmpty());
    gpio.process(ZemaTelegram(QStringLiteral("0101000C0306")));
    // Code 6 does not allow setting the pin from here; code 2 below does. The result therefore
    // depends on the last report for the pin.
    QVERIFY(gpio.singlePinStateSet(1, 3, 1).isEmpty());
    gpio.process(ZemaTelegram(QStringLiteral("0101000C0302")));
    QCOMPARE(gpio.singlePinStateSet(1, 3, 1), QStringLiteral("010102000301"));
    // Port 9 lies outside the table and has to be refused before its pin function is looked up.
    QVERIFY(gpio.singlePinStateSet(9, 3, 1).isEmpty());
}

void TestZemaBlocks::gpioCallbacks()
{
    ZemaGpio gpio;
    // One byte per port, beginning with port 1, so the sixth byte is the state of port 6. The
    // callback has no arguments: the states are in the block when it is raised.
    ZemaEffects effects = gpio.process(ZemaTelegram(QStringLiteral("0101030C" "010203040506")));
    QCOMPARE(effects.lCallbacks.size(), 1);
    QCOMPARE(effects.lCallbacks.at(0).strName, QStringLiteral("Gpio_AllPortStates_Status"));
    QVERIFY(effects.lCallbacks.at(0).lArgs.isEmpty());
    QCOMPARE(gpio.completePortState(6), quint8(6));

    // The data is the pin, the edge, eight bytes of time stamp and one state byte for each of the
    // six ports.
    effects = gpio.process(ZemaTelegram(QStringLiteral("0102040C" "03" "01" "0011223344556677" "FF0000000081")));
    QCOMPARE(effects.lCallbacks.size(), 1);
    QCOMPARE(effects.lCallbacks.at(0).strName, QStringLiteral("Gpio_Trigger_Status"));
    QCOMPARE(callbackArgs(effects.lCallbacks.at(0)),
             QStringList({"Port=2", "InterruptPin=3", "Edge=1", "TimeStamp=0011223344556677",
                          "GpioStates=FF0000000081"}));
    // The trigger came from port 2, but its state bytes update all ports: the first, FF, is port 1
    // and the last, 81, is port 6.
    QCOMPARE(gpio.completePortState(1), quint8(0xFF));
    QCOMPARE(gpio.completePortState(6), quint8(0x81));
}

// --------------------------------------------------------------------- I2C

void TestZemaBlocks::i2cModes()
{
    ZemaI2c i2c;
    // Spy (the default) sends nothing and queues nothing.
    QVERIFY(i2c.messageSet(0x50, QStringLiteral("0102")).isEmpty());
    QVERIFY(i2c.messageGet(0x50, 2).isEmpty());
    QVERIFY(i2c.m_lI2cSlaveMessages.isEmpty());
    // Mode 4 is Spy, which only listens; this is why both requests above come back empty.
    QCOMPARE(i2c.mode(), 4);

    i2c.setModeText(QStringLiteral("Master"));
    // The address 50 stands in front of the payload. A read request has op type 01 and gives the
    // number of bytes in its place.
    QCOMPARE(i2c.messageSet(0x50, QStringLiteral("0102")), QStringLiteral("02010100500102"));
    QCOMPARE(i2c.messageGet(0x50, 2), QStringLiteral("020101015002"));

    i2c.setModeText(QStringLiteral("Slave"));
    QVERIFY(i2c.messageSet(0x50, QStringLiteral("0102")).isEmpty());
    // A slave may not send by itself. The telegram a master would have sent is kept until the
    // board reports a read request.
    QCOMPARE(i2c.m_lI2cSlaveMessages, QStringList{"02010100500102"});
    QVERIFY(i2c.messageGet(0x50, 2).isEmpty());
    // Two read requests, one queued answer.
    ZemaEffects effects = i2c.process(ZemaTelegram(QStringLiteral("02010102")), QString(), g_tReport);
    QCOMPARE(effects.lRequests, QStringList{"02010100500102"});
    effects = i2c.process(ZemaTelegram(QStringLiteral("02010102")), QString(), g_tReport);
    QVERIFY(effects.lRequests.isEmpty());

    // Mode names are compared with their case. An unknown name falls back to Spy and does not keep
    // the mode set before.
    i2c.setModeText(QStringLiteral("slave"));
    QCOMPARE(i2c.mode(), 4);
}

void TestZemaBlocks::i2cReports()
{
    ZemaI2c i2c;
    i2c.setModeText(QStringLiteral("Master"));
    // The interval field of the telegram has two bytes, so the low 16 bits go out: 12345
    // hexadecimal becomes 2345.
    i2c.m_uI2cPollInterval = 0x12345;
    QCOMPARE(i2c.initSetStored(), QStringLiteral("02010000" "01" "00" "00" "00" "00" "00000000" "2345"));

    ZemaEffects effects = i2c.process(ZemaTelegram(QStringLiteral("0201010C50AABBCC")), QStringLiteral("Board"), g_tReport);
    QCOMPARE(effects.lMessages.size(), 1);
    const Message &mMsg = effects.lMessages.at(0);
    QCOMPARE(mMsg.m_strSource, QStringLiteral("Board"));
    QCOMPARE(mMsg.m_tTimestamp, g_tReport);
    // The first data byte is the address and is not part of the payload; it appears in the
    // metadata and in the callback.
    QCOMPARE(mMsg.m_strPayload, QStringLiteral("AABBCC"));
    QCOMPARE(mMsg.m_strMetadata, QStringLiteral("zemaCan, I2C, Address=50, PayloadLength=3, Payload=AABBCC"));
    QCOMPARE(callbackArgs(effects.lCallbacks.value(0)), QStringList({"Address=50", "DLC=3", "Payload=AABBCC"}));
    // Odd digit count: the remainder is not counted.
    effects = i2c.process(ZemaTelegram(QStringLiteral("0201010C50AABBCCD")), QString(), g_tReport);
    QVERIFY(effects.lMessages.at(0).m_strMetadata.contains(QStringLiteral("PayloadLength=3,")));

    // A configuration report overwrites the configuration.
    i2c.process(ZemaTelegram(QStringLiteral("0201000C" "01" "01" "00" "48" "0F" "000186A0" "0064")), QString(), g_tReport);
    QCOMPARE(i2c.mode(), 1);
    QVERIFY(i2c.m_bI2cInternalPullup);
    QCOMPARE(i2c.m_uI2cAddress, quint8(0x48));
    QCOMPARE(i2c.m_uI2cBitRate, 100000u);
    QCOMPARE(i2c.m_uI2cPollInterval, 100u);
    // A master ignores read requests.
    QVERIFY(i2c.process(ZemaTelegram(QStringLiteral("02010102")), QString(), g_tReport).lRequests.isEmpty());
}

// --------------------------------------------------------------------- ADC

void TestZemaBlocks::adcValues_data()
{
    QTest::addColumn<float>("fMax");
    QTest::addColumn<int>("iRaw");
    QTest::addColumn<QString>("strValue");
    QTest::newRow("full scale") << 5.0f << 1023 << "5";
    // The value is raw times full scale divided by 1023: 512 * 5 / 1023 is 2.50244, written with
    // six significant digits.
    QTest::newRow("half scale") << 5.0f << 512 << "2.50244";
    QTest::newRow("zero") << 5.0f << 0 << "0";
    QTest::newRow("no full-scale value") << 0.0f << 700 << "0";
    // The raw value is not limited to 1023. With a full scale of 1023 the factor is 1, and 65535
    // comes out unchanged.
    QTest::newRow("FFFF converted") << 1023.0f << 0xFFFF << "65535";
    QTest::newRow("small value in exponent form") << 0.0001f << 1 << "9.77517e-08";
}

void TestZemaBlocks::adcValues()
{
    QFETCH(float, fMax);
    QFETCH(int, iRaw);
    ZemaAdc adc;
    adc.m_fAdcMaxValue[2] = fMax;
    adc.m_uAdcRawValue[2] = quint16(iRaw);
    QTEST(adc.valueText(2), "strValue");
}

void TestZemaBlocks::adcReports()
{
    ZemaAdc adc;
    adc.m_fAdcMaxValue[2] = 5.0f;
    // A channel sends a message for its value when this flag is set; values of the other channels
    // are stored without one.
    adc.m_bAdcTx[2] = true;
    adc.m_strAdcLabel[2] = QStringLiteral("U2");
    // All values, only channel 2 flagged: one message.
    ZemaEffects effects = adc.process(
        ZemaTelegram(QStringLiteral("0501010C" "0001" "0002" "0200" "0004" "0005" "0006" "0007" "XXXX")),
        QStringLiteral("Board"), g_tReport);
    // The report holds four digits for each of the eight channels. Channel 2 has 0200, which is
    // 512, and gives 2.50244 at a full scale of 5.
    QCOMPARE(effects.lMessages.size(), 1);
    QCOMPARE(effects.lMessages.at(0).m_strPayload, QStringLiteral("2.50244"));
    QCOMPARE(effects.lMessages.at(0).m_strMetadata, QStringLiteral("zemaCan, ADC, U2=2.50244"));
    QCOMPARE(effects.lMessages.at(0).m_tTimestamp, g_tReport);
    // XXXX is not a number and is stored as 0; it does not spoil the seven values before it.
    QCOMPARE(adc.rawValue(7), quint16(0));
    QCOMPARE(adc.rawValue(6), quint16(7));
    // One channel; channel 9 changes nothing.
    adc.process(ZemaTelegram(QStringLiteral("0501020C" "06" "03FF")), QString(), g_tReport);
    QCOMPARE(adc.rawValue(6), quint16(1023));
    QVERIFY(adc.process(ZemaTelegram(QStringLiteral("0501020C" "09" "03FF")), QString(), g_tReport).lMessages.isEmpty());
    // The configuration report keeps the sample time of the settings.
    adc.m_uAdcSampleTime = 10;
    adc.process(ZemaTelegram(QStringLiteral("0501000C0064")), QString(), g_tReport);
    // The report carried 0064, which is 100, and the 10 from the settings remains.
    QCOMPARE(adc.m_uAdcSampleTime, quint16(10));
    // Channels above 7.
    QCOMPARE(adc.rawValue(8), quint16(65535));
    // Out of range the raw value reads 65535, but the converted value reads 0, so callers cannot
    // tell from value() that a channel does not exist.
    QCOMPARE(adc.value(8), 0.0f);
    QVERIFY(!adc.tx(8));
    QVERIFY(adc.label(8).isEmpty());
}

// ------------------------------------------------------------- LED and PWM

void TestZemaBlocks::ledPwmReports()
{
    ZemaLed led;
    led.process(ZemaTelegram(QStringLiteral("0601010C0301")));
    // In the data 0301 the first byte is the LED and the second its state; the block keeps all of
    // them as bits of one byte.
    QVERIFY(led.singleState(3));
    led.process(ZemaTelegram(QStringLiteral("0601010C0300")));
    QVERIFY(!led.singleState(3));
    led.process(ZemaTelegram(QStringLiteral("0601000CA5")));
    QCOMPARE(led.m_uLedState, quint8(0xA5));
    led.process(ZemaTelegram(QStringLiteral("0601010C0901")));
    led.process(ZemaTelegram(QStringLiteral("060100005A")));
    // Neither LED 9 nor the telegram with op type 00 may change the stored byte: the first has no
    // bit in it, the second is a request and not a report.
    QCOMPARE(led.m_uLedState, quint8(0xA5));
    QVERIFY(!led.singleState(9));

    ZemaPwm pwm;
    pwm.process(ZemaTelegram(QStringLiteral("0A01000C0000271032")));
    // Four bytes of frequency, 00002710 for 10000, then one byte of value, 32 for 50. The report
    // of function 01 below has the value alone and leaves the frequency as it is.
    QCOMPARE(pwm.m_uPwmFrequency, 10000u);
    QCOMPARE(pwm.m_uPwmValue, quint8(50));
    pwm.process(ZemaTelegram(QStringLiteral("0A01010C19")));
    QCOMPARE(pwm.m_uPwmValue, quint8(25));
    QCOMPARE(pwm.m_uPwmFrequency, 10000u);
    pwm.process(ZemaTelegram(QStringLiteral("0A01010219")));
    QCOMPARE(pwm.m_uPwmValue, quint8(25));
}

// ------------------------------------------------------------------- RS232

void TestZemaBlocks::rs232Settings()
{
    QTemporaryDir dir;
    // A settings file in a temporary directory keeps the test away from the settings of the user.
    QSettings settings(dir.filePath(QStringLiteral("p.nvp")), QSettings::IniFormat);
    // The group stays open during readSettings(), which looks up its keys relative to it. The
    // channel is part of each key name.
    settings.beginGroup(QStringLiteral("ZemaCanObject1"));
    settings.setValue(QStringLiteral("BaudRate-RS232_2"), 9600);
    settings.setValue(QStringLiteral("DataBits-RS232_2"), 7);
    settings.setValue(QStringLiteral("Parity-RS232_2"), QStringLiteral("Even"));
    settings.setValue(QStringLiteral("StopBits-RS232_2"), 2);
    settings.setValue(QStringLiteral("DelayTime-RS232_2"), 300);
    settings.setValue(QStringLiteral("Parity-RS232_1"), QStringLiteral("odd"));
    ZemaRs232 rs232;
    rs232.readSettings(settings);
    // 9600 is 00002580, Even is 02, and the delay of 300 is 012C.
    QCOMPARE(rs232.initSetStored(2), QStringLiteral("04020002" "00002580" "07" "02" "02" "012C"));
    // Channel 1 shows the defaults: 115200 is 0001C200, with 8 data bits and 1 stop bit. The
    // parity "odd" in lower case is not recognised and gives 00.
    QCOMPARE(rs232.initSetStored(1), QStringLiteral("04010002" "0001C200" "08" "00" "01" "0000"));
    QVERIFY(rs232.initSetStored(3).isEmpty());
    QCOMPARE(rs232.m_channel1.collector.lineDelimiterReceive(), QStringLiteral("\\n|\\r"));
}

void TestZemaBlocks::rs232DataInAndOut()
{
    ZemaRs232 rs232;
    // The text goes out as hexadecimal digits in lower case, 414243, followed by the line end 0d0a
    // that the channel's framing adds.
    QCOMPARE(rs232.messageStart(1, QStringLiteral("ABC")), QStringLiteral("040101004142430d0a"));
    // Any channel but 2 takes channel 1's framing.
    QCOMPARE(rs232.messageStart(5, QStringLiteral("A")), QStringLiteral("04050100410d0a"));

    // Received lines leave through the collector's signal and not through the effects, so each
    // channel needs a spy.
    QSignalSpy spy1(&rs232.m_channel1.collector, &MessageCollector::signalMessage);
    QSignalSpy spy2(&rs232.m_channel2.collector, &MessageCollector::signalMessage);
    ZemaEffects effects;
    // "hi\r\nyo" on channel 1: one line now, the rest waits.
    QVERIFY(!rs232.process(ZemaTelegram(QStringLiteral("0401010C68690D0A796F")), QStringLiteral("Board"), g_tReport,
                           effects));
    QCOMPARE(spy1.size(), 1);
    const Message mLine = spy1.at(0).at(0).value<Message>();
    QCOMPARE(mLine.m_strPayload, QStringLiteral("hi"));
    QCOMPARE(mLine.m_strSource, QStringLiteral("Board"));
    // PayloadLength is the size of the report the line came in, six bytes, not the length of the
    // line.
    QCOMPARE(mLine.m_strMetadata, QStringLiteral("zemaCan, SERIAL1, InstID=01, PayloadLength=6"));
    // "yo" has no line end and comes out by itself after a while. The wait runs the event loop for
    // it.
    QVERIFY(spy1.wait(testDeadlineMs()));
    QCOMPARE(spy1.at(1).at(0).value<Message>().m_strPayload, QStringLiteral("yo"));
    // Channel 2 has its own collector; nine digits report four bytes.
    rs232.m_channel2.collector.setFraming(true, false, false, false, QString(), QString());
    rs232.process(ZemaTelegram(QStringLiteral("0402010C414243444")), QString(), g_tReport, effects);
    QCOMPARE(spy2.size(), 1);
    QCOMPARE(spy2.at(0).at(0).value<Message>().m_strMetadata, QStringLiteral("zemaCan, SERIAL2, InstID=02, PayloadLength=4"));
    // Instance 03 gives nothing.
    QVERIFY(!rs232.process(ZemaTelegram(QStringLiteral("0403010C41420A")), QString(), g_tReport, effects));
    // Two messages from channel 1 and one from channel 2: the telegram for instance 03 must not
    // land in either collector.
    QCOMPARE(spy1.size() + spy2.size(), 3);
}

void TestZemaBlocks::rs232SendsNothingOutsideBinaryLineMode_data()
{
    QTest::addColumn<bool>("bBinary");
    QTest::addColumn<bool>("bLine");
    QTest::newRow("binary without line mode") << true << false;
    QTest::newRow("line mode without binary") << false << true;
    QTest::newRow("neither") << false << false;
}

void TestZemaBlocks::rs232SendsNothingOutsideBinaryLineMode()
{
    // A header without data would send an empty message on the channel.
    QFETCH(bool, bBinary);
    QFETCH(bool, bLine);
    ZemaRs232 rs232;
    // The first flag is binary and the third line mode. Both have to be set before messageStart()
    // makes a telegram.
    rs232.m_channel2.collector.setFraming(bBinary, false, bLine, false, QStringLiteral("\\n"), QStringLiteral("\n"));
    QVERIFY(rs232.messageStart(2, QStringLiteral("ABC")).isEmpty());
    // Channel 1 keeps its default framing, which shows that the two channels do not share their
    // settings.
    QVERIFY(!rs232.messageStart(1, QStringLiteral("ABC")).isEmpty());
}

void TestZemaBlocks::rs232ConfigurationReport()
{
    ZemaRs232 rs232;
    ZemaEffects effects;
    // The result is true for a configuration report that was handled here. Its fields are baud
    // rate 00002580, data bits, parity, stop bits and the delay 0064, which is 100.
    QVERIFY(rs232.process(ZemaTelegram(QStringLiteral("0402000C" "00002580" "07" "01" "02" "0064")), QString(), g_tReport,
                          effects));
    QCOMPARE(effects.lCallbacks.size(), 1);
    QCOMPARE(effects.lCallbacks.at(0).strName, QStringLiteral("FBRs232_Function_Status"));
    QCOMPARE(callbackArgs(effects.lCallbacks.at(0)),
             QStringList({"InstID=2", "Baudrate=9600", "Bit=7", "Parity=1", "Stop=2", "Delay=100"}));
    // The stored settings stay.
    QCOMPARE(rs232.m_channel2.uBaudRate, 115200u);
    // A telegram with op type 01 is a request and not a report, so it is left to the caller.
    QVERIFY(!rs232.process(ZemaTelegram(QStringLiteral("04020001")), QString(), g_tReport, effects));
}

// --------------------------------------------------------------------- CAN

void TestZemaBlocks::canFrames_data()
{
    QTest::addColumn<QString>("strData");
    QTest::addColumn<QString>("strPayload");
    QTest::addColumn<QString>("strMetadata");
    QTest::addColumn<QString>("strCallback");
    QTest::addColumn<QStringList>("lArgs");
    // The first digit of 30000A is the DLC, 3, and the other five are the board time, 10.
    // PayloadLength comes from the DLC, while the payload is handed on uncut, here with eight
    // bytes.
    QTest::newRow("standard frame") << "30000A" "00000123" "0102030405060708"
                                    << "00000123" "0102030405060708"
                                    << "zemaCan, CAN, TimeStamp=000010, Tx=0, Extended=0, ID=00000123, PayloadLength=3, "
                                       "Payload=0102030405060708"
                                    << "FBCan_Message_Result"
                                    << QStringList({"Tx=false", "Extended=false", "ID=291", "DLC=3",
                                                    "Payload=0102030405060708"});
    // The top bits of the identifier field are flags: 60000000 holds bit 30 for a sent frame and
    // bit 29 for an extended one. They are removed, which leaves 123.
    QTest::newRow("echoed extended frame") << "80000A" "60000123" "AB" << "00000123" "AB"
                                           << "zemaCan, CAN, TimeStamp=000010, Tx=1, Extended=1, ID=00000123, "
                                              "PayloadLength=8, Payload=AB"
                                           << "FBCan_Message_Result"
                                           << QStringList({"Tx=true", "Extended=true", "ID=291", "DLC=8", "Payload=AB"});
    // Bit 31 marks an error, which changes both the callback and the word in front of the number.
    // FFFFF is the highest board time, 1048575.
    QTest::newRow("error report") << "1FFFFF" "80000123" "" << ""
                                  << "zemaCan, CAN, TimeStamp=1048575, Tx=0, Extended=0, Error=00000123, "
                                     "PayloadLength=1, Payload="
                                  << "FBCan_Message_Error"
                                  << QStringList({"Tx=false", "Extended=false", "ID=291", "DLC=1", "Payload="});
    // All 29 bits of the identifier are set and none of the three flags, so the flag bits must not
    // cut into the number: 1FFFFFFF is 536870911.
    QTest::newRow("identifier in lower case") << "100000" "1FFFFFFF" "00" << "1fffffff" "00"
                                              << "zemaCan, CAN, TimeStamp=000000, Tx=0, Extended=0, ID=1fffffff, "
                                                 "PayloadLength=1, Payload=00"
                                              << "FBCan_Message_Result"
                                              << QStringList({"Tx=false", "Extended=false", "ID=536870911", "DLC=1",
                                                              "Payload=00"});
}

void TestZemaBlocks::canFrames()
{
    QFETCH(QString, strData);
    ZemaCan can;
    ZemaEffects effects;
    QVERIFY(can.process(ZemaTelegram(QStringLiteral("0901010C") + strData), QStringLiteral("Board"), g_tReport, effects));
    QCOMPARE(effects.lMessages.size(), 1);
    QCOMPARE(effects.lMessages.at(0).m_strSource, QStringLiteral("Board"));
    QTEST(effects.lMessages.at(0).m_strPayload, "strPayload");
    QTEST(effects.lMessages.at(0).m_strMetadata, "strMetadata");
    QCOMPARE(effects.lCallbacks.size(), 1);
    QTEST(effects.lCallbacks.at(0).strName, "strCallback");
    QTEST(callbackArgs(effects.lCallbacks.at(0)), "lArgs");
}

void TestZemaBlocks::canTimeReference()
{
    ZemaCan can;
    // Effects are added to the same object by each call, so at(n) below is the message of frame n
    // of this test.
    ZemaEffects effects;
    // The first frame sets the reference from its own t20 (1 s): frames are
    // stamped from the report's time on, the board counter counting from there.
    can.process(ZemaTelegram(QStringLiteral("0901010C" "0F4240" "00000001")), QString(), g_tReport, effects);
    // F4240 is 1000000 microseconds. The frame gets the time of its report plus this second.
    QCOMPARE(effects.lMessages.at(0).m_tTimestamp, g_tReport.addMSecs(1000));
    // A later frame 2.404 ms further on the board counter, whenever it arrives.
    can.process(ZemaTelegram(QStringLiteral("0901010C" "0F4BA4" "00000001")), QString(), g_tReport.addSecs(10), effects);
    // F4BA4 is 1002404 microseconds, so the stamp is the reference plus 1002 ms. The ten seconds
    // the report came later play no part.
    QCOMPARE(effects.lMessages.at(1).m_tTimestamp, g_tReport.addMSecs(1002));

    // After a time reference: host time of the report plus t20, whatever the board time.
    const QDateTime tRef = QDateTime::fromMSecsSinceEpoch(1800000000000LL);
    QVERIFY(can.process(ZemaTelegram(QStringLiteral("09010900" "00000000DEADBEEF")), QString(), tRef, effects));
    can.process(ZemaTelegram(QStringLiteral("0901010C" "0007D0" "00000001")), QString(), g_tReport, effects);
    // 7D0 is 2000 microseconds, 2 ms after the time reference, although this report itself is
    // given the much earlier g_tReport.
    QCOMPARE(effects.lMessages.at(2).m_tTimestamp, tRef.addMSecs(2));
    // A reset makes the next frame the reference again.
    can.resetTimeReference();
    can.process(ZemaTelegram(QStringLiteral("0901010C" "0007D0" "00000001")), QString(), g_tReport, effects);
    QCOMPARE(effects.lMessages.at(3).m_tTimestamp, g_tReport.addMSecs(2));
    QCOMPARE(can.m_iBoardReference, qint64(2000));
}

void TestZemaBlocks::canConfigurationReports()
{
    ZemaCan can;
    ZemaEffects effects;
    can.setTxRxModes(0);
    QVERIFY(!can.m_bCanEchoTx && !can.m_bCanReceiveAll);
    // The high byte is the transmit echo and the low byte receive-all, so one 16-bit number sets
    // both.
    can.setTxRxModes(0x0101);
    QVERIFY(can.m_bCanEchoTx && can.m_bCanReceiveAll);
    QVERIFY(can.process(ZemaTelegram(QStringLiteral("0901080C0100")), QString(), g_tReport, effects));
    // The report 0100 has the same layout: the echo stays on and receive-all goes off.
    QVERIFY(can.m_bCanEchoTx && !can.m_bCanReceiveAll);
    QVERIFY(can.process(ZemaTelegram(QStringLiteral("0901000C01F4")), QString(), g_tReport, effects));
    QCOMPARE(can.m_uCanBaudRate, quint16(500));
    // Function 00 counts as handled here even with op type 01, whereas function 01 with op type 00
    // below does not.
    QVERIFY(can.process(ZemaTelegram(QStringLiteral("0901000101F4")), QString(), g_tReport, effects));
    // Frames of other op types and functions 02-07 pass on.
    QVERIFY(!can.process(ZemaTelegram(QStringLiteral("09010100" "00")), QString(), g_tReport, effects));
    QVERIFY(!can.process(ZemaTelegram(QStringLiteral("0901030C")), QString(), g_tReport, effects));
    QVERIFY(!can.process(ZemaTelegram(QStringLiteral("09010A0C")), QString(), g_tReport, effects));
    QVERIFY(effects.lMessages.isEmpty());
}

void TestZemaBlocks::canTranslatedFrame()
{
    QTemporaryDir dir;
    QFile dbc(dir.filePath(QStringLiteral("board.dbc")));
    QVERIFY(dbc.open(QIODevice::WriteOnly));
    // 291 is the identifier 123 in hexadecimal. 2147484672 is 80000400, which is identifier 400
    // with bit 31 set, the way a DBC file marks extended frames.
    dbc.write("BO_ 291 Speed: 3 ECU\n SG_ Kmh : 0|16@1+ (1,0) [0|65535] \"km/h\" Dash\n\n"
              "BO_ 2147484672 Ext: 1 ECU\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" Dash\n");
    // The text has to reach the disk before the database is read from the file by its name.
    dbc.close();
    ZemaCan can;
    QVERIFY(!can.loadDatabase(dir.filePath(QStringLiteral("missing.dbc"))));
    QVERIFY(can.loadDatabase(dbc.fileName()));
    ZemaEffects effects;
    can.process(ZemaTelegram(QStringLiteral("0901010C" "30000A" "00000123" "2A0003")), QString(), g_tReport, effects);
    // An extended identifier is looked up with bit 31 set.
    can.process(ZemaTelegram(QStringLiteral("0901010C" "10000A" "20000400" "07")), QString(), g_tReport, effects);
    // Identifier 124 is not in the database, so its frame is passed on as identifier and payload
    // while the database is loaded.
    can.process(ZemaTelegram(QStringLiteral("0901010C" "10000A" "00000124" "01")), QString(), g_tReport, effects);
    // The signal covers 16 bits and shows its two bytes as received, 2a00, not the number 42 they
    // stand for.
    QCOMPARE(effects.lMessages.at(0).m_strPayload, QStringLiteral("Speed,Kmh=2a00"));
    // With a translated frame the payload in metadata and callback is filled with blanks to 16
    // characters, the width of eight bytes; 2A0003 gets ten of them.
    QVERIFY(effects.lMessages.at(0).m_strMetadata.endsWith(QStringLiteral("Payload=2A0003          ")));
    QCOMPARE(callbackArgs(effects.lCallbacks.at(0)).last(), QStringLiteral("Payload=2A0003          "));
    // The board marks an extended frame with bit 29, 20000400. The flag has to be exchanged for
    // bit 31 before the lookup, or the entry would not be found.
    QCOMPARE(effects.lMessages.at(1).m_strPayload, QStringLiteral("Ext,A=07"));
    QCOMPARE(effects.lMessages.at(2).m_strPayload, QStringLiteral("0000012401"));
    // Closed: frames pass as identifier and payload again.
    can.closeDatabase();
    can.process(ZemaTelegram(QStringLiteral("0901010C" "30000A" "00000123" "2A0003")), QString(), g_tReport, effects);
    QCOMPARE(effects.lMessages.at(3).m_strPayload, QStringLiteral("000001232A0003"));
}

// The blocks need no window, but the waiting line in rs232DataInAndOut() needs an event loop,
// which a plain QCoreApplication provides.
QTEST_GUILESS_MAIN(TestZemaBlocks)
#include "tst_zemablocks.moc"
