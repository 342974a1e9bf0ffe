/*
 * Checks the texts that DecodedDltMessage and DltRecordBase make from DLT bytes: header line,
 * payload, single arguments, hex and binary forms, dumps and storage times. Table rows hold
 * handwritten bytes next to the exact text expected, blanks and zero characters included. The last
 * test sends random messages through one reused record and compares it with a new record per
 * message and with texts worked out by Qt's own conversions. Local times depend on the time zone
 * that initTestCase() sets before the other tests run.
 */
#include "dlt/decodeddltmessage.h"

#include "dltbytes.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

namespace {

// The fields stand in the order of headerText(): storage time, timestamp, counter, ECU,
// application, context, session, type, subtype, mode and argument count. An empty field still
// leaves its blank.
QString fields(const QStringList &lFields)
{
    return lFields.join(QLatin1Char(' '));
}

// A control message without session id: HTYP 0x35 (or 0x37 big-endian), ECU1, APP1 CON1.
QByteArray control(quint8 uMsin, const QByteArray &baPayload, bool bBig = false)
{
    QByteArray ba;
    ba += char(bBig ? 0x37 : 0x35);
    ba += char(0);
    // 22 is the header size: 4 bytes up to the length, 4 ECU, 4 timestamp, 2 for uMsin and the
    // argument count, 8 for the two ids. Header words are big-endian in either case; bBig sets
    // just bit 0x02 of the first byte, so the caller must give baPayload in the matching order.
    ba += word16(quint16(22 + baPayload.size()), true);
    ba += "ECU1";
    ba += word32(0, true);
    ba += char(uMsin);
    ba += char(0);
    ba += "APP1CON1";
    return ba + baPayload;
}

} // namespace

class TestDltTextForms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void messageTexts_data();
    void messageTexts();
    void argumentText_data();
    void argumentText();
    void bytesToText_data();
    void bytesToText();
    void dumpText();
    void storageTimes();
    void randomMessagesThroughOneRecord_data();
    void randomMessagesThroughOneRecord();
};

void TestDltTextForms::initTestCase()
{
    // One hour east of UTC.
    qputenv("TZ", "UTC-1");
    // POSIX counts the offset in TZ westwards, so UTC-1 means UTC plus one hour. tzset() makes the
    // C library read the changed variable.
    tzset();
}

void TestDltTextForms::messageTexts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("storage");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("payload");

    // Without a storage header the storage time is 0, which reads 01:00 in the zone set above.
    const QString strEpoch = QStringLiteral("1970/01/01 01:00:00.000000");
    // 0x41 splits into verbose bit 1, type 0 (log) in bits 1 to 3 and subtype 4 (info) in the
    // upper four bits. The timestamp counts tenths of a millisecond: 205 gives 0.0205. The zero
    // byte after Hello stays in the text.
    QTest::newRow("verbose info with text and number")
        << verboseMessage(7, {stringArgument(QByteArray("Hello\0", 6)), int32Argument(-42)}, false, "APP1", "CON1", 0x41, 205)
        << false << fields({strEpoch, "0.0205", "7", "ECU1", "APP1", "CON1", "0", "log", "info", "verbose", "2"})
        << QStringLiteral("Hello") + QChar(0) + QStringLiteral(" -42");
    // The storage header brings the microseconds, 0x7b = 123, but the ECU shown is ECU1 of the
    // message, not STO1. 0x23 is verbose, type 1, subtype 2. Ids shorter than four characters keep
    // their zero bytes.
    QTest::newRow("timestamp 5, microseconds 123")
        << hexBytes("'DLT' 01 00000000 7b000000 'STO1'") + verboseMessage(255, {}, false, "A", "C", 0x23, 5)
        << true << fields({"1970/01/01 01:00:00.000123", "0.0005", "255", "ECU1", QStringLiteral("A") + QChar(0) + QChar(0) + QChar(0),
                           QStringLiteral("C") + QChar(0) + QChar(0) + QChar(0), "0", "app_trace", "func_in", "verbose", "0"})
        << QString();
    // The message carries no ECU, ids or type, so those fields are empty. Behind the message id
    // come the characters, with a dash for the zero byte, then the hex bytes.
    QTest::newRow("big-endian non-verbose, undecoded") << nonVerboseMessage(1234, hexBytes("414200"), true) << false
        << fields({strEpoch, "0.0000", "0", "", "", "", "0", "", "", "non-verbose", "0"})
        << QStringLiteral("[1234]  AB-|41 42 00");
    QTest::newRow("non-verbose of exactly the message id") << nonVerboseMessage(1234, QByteArray()) << false
        << fields({strEpoch, "0.0000", "0", "", "", "", "0", "", "", "non-verbose", "0"}) << QStringLiteral("[1234] ");
    // 0x26 is type 3 (control), subtype 2 (response), not verbose. The payload is service id 0x13,
    // a status byte, then for this service a text length of 4 and the text.
    QTest::newRow("software version") << control(0x26, hexBytes("13000000 00 04000000 'v1.2'")) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "response", "non-verbose", "0"})
        << QStringLiteral("[get_software_version ok] v1.2");
    QTest::newRow("marker") << control(0x26, hexBytes("040f0000 00")) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "response", "non-verbose", "0"})
        << QStringLiteral("MARKER");
    // c4ffffff is -60 as a little-endian signed number; the last byte 0 means no daylight saving
    // and leaves a blank at the end.
    QTest::newRow("timezone little-endian") << control(0x26, hexBytes("030f0000 00 c4ffffff 00")) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "response", "non-verbose", "0"})
        << QStringLiteral("[timezone ok] -60 s ");
    QTest::newRow("timezone big-endian with daylight saving") << control(0x26, hexBytes("00000f03 00 00000e10 01"), true) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "response", "non-verbose", "0"})
        << QStringLiteral("[timezone ok] 3600 s DST");
    // The daylight saving byte is missing, so the four bytes are dumped and not read as a number.
    QTest::newRow("timezone of another size") << control(0x26, hexBytes("030f0000 00 c4ffffff")) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "response", "non-verbose", "0"})
        << QStringLiteral("[timezone ok] c4 ff ff ff");
    QTest::newRow("connection info") << control(0x26, hexBytes("020f0000 00 02 'eth0'")) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "response", "non-verbose", "0"})
        << QStringLiteral("[connection_info ok] connected eth0");
    QTest::newRow("connection info, unknown state") << control(0x26, hexBytes("020f0000 00 07 'rem' 00")) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "response", "non-verbose", "0"})
        << QStringLiteral("[connection_info ok] unknown rem") + QChar(0);
    // 0x16 has subtype 1, a request. It carries no status byte, so everything after the service id
    // is dumped.
    QTest::newRow("request shows its parameters") << control(0x16, hexBytes("01000000 'APP1' 'CON1' 05 'remo'")) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "request", "non-verbose", "0"})
        << QStringLiteral("[set_log_level] 41 50 50 31 43 4f 4e 31 05 72 65 6d 6f");
    // Service 0x63 has no name but status 1 does; the blank between them stays. In the next row it
    // is the other way round.
    QTest::newRow("unknown service") << control(0x26, hexBytes("63000000 01 aabb")) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "response", "non-verbose", "0"})
        << QStringLiteral("[ not_supported] aa bb");
    QTest::newRow("status without a name") << control(0x26, hexBytes("05000000 09")) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "response", "non-verbose", "0"})
        << QStringLiteral("[store_config ] ");
    QTest::newRow("dump cut after 256 bytes") << control(0x16, hexBytes("13000000") + QByteArray(300, '\x01')) << false
        << fields({strEpoch, "0.0000", "0", "ECU1", "APP1", "CON1", "0", "control", "request", "non-verbose", "0"})
        << QStringLiteral("[get_software_version] ") + QStringList(256, QStringLiteral("01")).join(QLatin1Char(' '));
    // 0x9B is binary 1001 1011: subtype 9, type 5, verbose bit 1.
    QTest::newRow("message type 5 and subtype 9 have no names")
        << verboseMessage(1, {}, false, "APP1", "CON1", 0x9B) << false
        << fields({strEpoch, "0.0000", "1", "ECU1", "APP1", "CON1", "0", "", "", "verbose", "0"}) << QString();
}

void TestDltTextForms::messageTexts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, storage);
    QFETCH(QString, header);
    QFETCH(QString, payload);
    DecodedDltMessage message;
    QVERIFY(message.parse(bytes, storage));
    QCOMPARE(message.headerText(), header);
    QCOMPARE(message.payloadText(), payload);
}

void TestDltTextForms::argumentText_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("big");
    QTest::addColumn<QString>("text");

    // An argument is a four-byte type in the byte order of the message, for strings and raw data a
    // two-byte length, then the data. Type 0x200 keeps zero bytes; type 0x8200 ends the text at
    // the first one.
    QTest::newRow("string keeps its zero") << hexBytes("00020000 0300 'ab' 00") << false << QStringLiteral("ab") + QChar(0);
    QTest::newRow("empty string") << hexBytes("00020000 0000") << false << QString();
    QTest::newRow("utf-8 string ends at zero") << hexBytes("00820000 0600 'a' c3a9 00 'cd'") << false << QStringLiteral("aé");
    QTest::newRow("bool true") << hexBytes("11000000 02") << false << QStringLiteral("true");
    QTest::newRow("bool false") << hexBytes("11000000 00") << false << QStringLiteral("false");
    // Data shorter than the type asks for gives a question mark, while parse() still accepts the
    // message.
    QTest::newRow("bool cut off") << hexBytes("11000000") << false << QStringLiteral("?");
    QTest::newRow("sint8") << hexBytes("21000000 80") << false << QStringLiteral("-128");
    QTest::newRow("sint16 big-endian") << hexBytes("00000022 fffe") << true << QStringLiteral("-2");
    QTest::newRow("sint64") << hexBytes("24000000 0000000000000080") << false << QStringLiteral("-9223372036854775808");
    QTest::newRow("sint128 has no text") << hexBytes("25000000 00000000000000000000000000000000") << false << QStringLiteral("?");
    QTest::newRow("uint32 cut off") << hexBytes("43000000 0100") << false << QStringLiteral("?");
    QTest::newRow("sint64 cut off") << hexBytes("24000000 ffffffff") << false << QStringLiteral("?");
    QTest::newRow("float64 cut off") << hexBytes("84000000 0000c03f") << false << QStringLiteral("?");
    QTest::newRow("uint64") << hexBytes("44000000 ffffffffffffffff") << false << QStringLiteral("18446744073709551615");
    // 0x10042 is a 16-bit unsigned number with the hex bit 0x10000. The value follows the byte
    // order of the message, so 3412 here and 1234 in the big-endian row give the same text.
    QTest::newRow("uint16 hex little-endian") << hexBytes("42000100 3412") << false << QStringLiteral("0x1234");
    QTest::newRow("uint16 hex big-endian") << hexBytes("00010042 1234") << true << QStringLiteral("0x1234");
    QTest::newRow("uint8 hex") << hexBytes("41000100 0a") << false << QStringLiteral("0x0a");
    QTest::newRow("uint64 hex") << hexBytes("44000100 0807060504030201") << false << QStringLiteral("0x0102030405060708");
    QTest::newRow("uint64 hex big-endian") << hexBytes("00010044 0102030405060708") << true << QStringLiteral("0x0102030405060708");
    // 128 bits have no hex form and give an empty text, unlike the question mark of the decimal
    // form above.
    QTest::newRow("uint128 hex is empty") << hexBytes("45000100 00000000000000000000000000000000") << false << QString();
    QTest::newRow("uint16 hex cut off") << hexBytes("42000100 34") << false << QStringLiteral("?");
    // 0x18000 asks for binary, written in groups of four digits. 8 and 16 bits have such a form;
    // 32 bits give an empty text.
    QTest::newRow("uint8 binary") << hexBytes("41800100 05") << false << QStringLiteral("0b0000 0101");
    QTest::newRow("uint16 binary big-endian") << hexBytes("00018042 1234") << true << QStringLiteral("0b0001 0010 0011 0100");
    QTest::newRow("uint32 binary is empty") << hexBytes("43800100 05000000") << false << QString();
    QTest::newRow("float32 1.5") << hexBytes("83000000 0000c03f") << false << QStringLiteral("1.5");
    QTest::newRow("float32 1.5 big-endian") << hexBytes("00000083 3fc00000") << true << QStringLiteral("1.5");
    QTest::newRow("float64 1e7") << hexBytes("84000000 00000000d0126341") << false << QStringLiteral("1e+07");
    QTest::newRow("float64 1e7 big-endian") << hexBytes("00000084 416312d000000000") << true << QStringLiteral("1e+07");
    QTest::newRow("float of 2 bytes") << hexBytes("82000000 0000") << false << QStringLiteral("?");
    // Six significant digits, half-way rounded away from zero, as Qt writes
    // them; an exponent below 1e-4 and from 1e6 on.
    const auto float64 = [](double dValue) -> QByteArray {
        // memcpy takes the bit pattern of the double, so infinity and minus zero reach the message
        // as they are.
        quint64 uBits = 0;
        std::memcpy(&uBits, &dValue, sizeof uBits);
        return word32(0x84, false) + word(uBits, false);
    };
    // 1220.125 is exact in binary and lies half-way between 1220.12 and 1220.13; rounding ties to
    // even would give 1220.12. 999999.5 and 9.999995e-5 show that the form is chosen after
    // rounding: the first becomes 1e+06, the second 0.0001. Minus zero loses its sign.
    const QList<std::pair<double, const char *>> lFloats{
        {1220.125, "1220.13"},
        {1000005, "1.00001e+06"},
        {0.001953125, "0.00195313"},
        {999999.5, "1e+06"},
        {9.999995e-5, "0.0001"},
        {0.00001, "1e-05"},
        {0.0001, "0.0001"},
        {123456.7, "123457"},
        {1e15, "1e+15"},
        {-0.0, "0"},
        {-2.5e-7, "-2.5e-07"},
        {20.1, "20.1"},
        {double(20.1f), "20.1"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
        {std::numeric_limits<double>::max(), "1.79769e+308"},
        {-1.5e300, "-1.5e+300"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"}};
    for (const auto &[dValue, pszText] : lFloats)
        QTest::newRow(qPrintable(QStringLiteral("float64 %1").arg(QLatin1String(pszText)))) << float64(dValue) << false
                                                                              << QString::fromLatin1(pszText);
    QTest::newRow("raw data") << hexBytes("00040000 0300 00ff10") << false << QStringLiteral("00 ff 10");
    QTest::newRow("empty raw data") << hexBytes("00040000 0000") << false << QString();
    QTest::newRow("trace info") << hexBytes("00200000 0100 'x'") << false << QStringLiteral("?");
}

void TestDltTextForms::argumentText()
{
    QFETCH(QByteArray, argument);
    QFETCH(bool, big);
    QFETCH(QString, text);
    DecodedDltMessage message;
    QVERIFY(message.parse(verboseMessage(0, {argument}, big), false));
    QCOMPARE(message.argumentCount(), 1);
    QCOMPARE(message.m_lArguments.at(0).toText(false), text);
    // With a single argument the payload text is the argument text itself, so one expectation
    // serves both.
    QCOMPARE(message.payloadText(), text);
    // toText(true) gives the hex dump of the data whatever the type, also where toText(false)
    // gives a question mark.
    QCOMPARE(message.m_lArguments.at(0).toText(true), DltRecordBase::hexDump(message.m_lArguments.at(0).m_baData));
}

void TestDltTextForms::bytesToText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");

    // Form 0 is hex, 1 is Latin-1, 2 is binary; width is the number of bytes read as one
    // little-endian number. Width 1 takes 0a and ignores ff; in the next row 34 12 becomes 0x1234.
    QTest::newRow("hex width 1") << hexBytes("0a ff") << 0 << 1 << QStringLiteral("0x0a");
    QTest::newRow("hex width 2") << hexBytes("3412") << 0 << 2 << QStringLiteral("0x1234");
    QTest::newRow("hex width 4") << hexBytes("78563412") << 0 << 4 << QStringLiteral("0x12345678");
    QTest::newRow("hex width 8") << hexBytes("efcdab8967452301") << 0 << 8 << QStringLiteral("0x0123456789abcdef");
    // A width of 3 has no hex form. QString() also compares equal to an empty string that is not
    // null, so the row accepts either.
    QTest::newRow("hex width 3") << hexBytes("010203") << 0 << 3 << QString();
    QTest::newRow("hex of empty data") << QByteArray() << 0 << 1 << QString();
    // Width 255 switches from one number to a dump of separate bytes in their stored order.
    QTest::newRow("hex dump") << hexBytes("00 7f ff") << 0 << 255 << QStringLiteral("00 7f ff");
    QTest::newRow("latin-1") << hexBytes("'ab' e9") << 1 << 0 << QStringLiteral("abé");
    QTest::newRow("binary width 1") << hexBytes("a5") << 2 << 1 << QStringLiteral("0b1010 0101");
    QTest::newRow("binary width 2") << hexBytes("0180") << 2 << 2 << QStringLiteral("0b1000 0000 0000 0001");
    QTest::newRow("binary of empty data") << QByteArray() << 2 << 1 << QString();
}

void TestDltTextForms::bytesToText()
{
    QFETCH(QByteArray, data);
    QFETCH(int, form);
    QFETCH(int, width);
    QFETCH(QString, text);
    QCOMPARE(DltRecordBase::bytesToText(data, form, width), text);
}

void TestDltTextForms::dumpText()
{
    const QByteArray ba = hexBytes("'ABCDEFGH' 00 01 02 03 3c 3e 7e 7f 'xyz' 0a");
    // The first two flags bring the offset and hex columns, the third the characters. After 8
    // bytes comes an extra blank, after 16 a new line, so the 20 bytes give lines of 16 and 4.
    // Bytes 00 to 03, 7f and 0a appear as dashes; 7e stays a tilde.
    QCOMPARE(DltRecordBase::dumpText(ba, true, true, true, 8, 16, false),
             QStringLiteral("0000: 41 42 43 44 45 46 47 48  00 01 02 03 3c 3e 7e 7f ABCDEFGH----<>~-\n"
                            "0010: 78 79 7a 0a xyz-"));
    QCOMPARE(DltRecordBase::dumpText(ba, false, false, true, 16, 1024, false), QStringLiteral(" ABCDEFGH----<>~-xyz-"));
    // In HTML the line break becomes a tag, and the angle brackets are escaped or they would be
    // read as markup.
    QCOMPARE(DltRecordBase::dumpText(ba, false, false, true, 8, 16, true),
             QStringLiteral("<html><body><pre> ABCDEFGH----&lt;&gt;~-<BR> xyz-</pre></body></html>"));
    QCOMPARE(DltRecordBase::dumpText(QByteArray(), true, true, true, 8, 16, false), QString());
}

void TestDltTextForms::storageTimes()
{
    DecodedDltMessage message;
    // One day plus 1 h 1 min 1 s; the local text adds the hour of the zone and gives 02:01:01.
    message.m_tStorageSeconds = 86400 + 3661;
    QCOMPARE(message.storageTimeText(), QStringLiteral("1970/01/02 02:01:01"));
    QCOMPARE(message.storageTimeTextUtc(0, false), QStringLiteral("1970/01/02 01:01:01"));
    // Offset and daylight saving add up: 01:01:01 minus 7200 s plus one hour is 00:01:01.
    QCOMPARE(message.storageTimeTextUtc(-7200, true), QStringLiteral("1970/01/02 00:01:01"));
    // About 4.6e18 seconds lies billions of years ahead; the result must be the fixed text, not a
    // wrong date.
    message.m_tStorageSeconds = std::numeric_limits<qint64>::max() / 2;
    QCOMPARE(message.storageTimeTextUtc(0, false), QStringLiteral("Invalid date"));
}

void TestDltTextForms::randomMessagesThroughOneRecord_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds repeat the same messages on each run. The fresh seed stands in the row name, so
    // a failing run can be repeated by adding that number to this list.
    for (const quint32 uSeed : {1u, 2u, 3u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(uSeed))) << uSeed;
    const quint32 uFresh = QRandomGenerator::global()->generate();
    QTest::newRow(qPrintable(QStringLiteral("seed %1 (fresh)").arg(uFresh))) << uFresh;
}

// Random messages parsed one after the other into one record, as the DLT item
// parses a stream: each gives the texts a record of its own gives, and each
// argument the text its type's rule gives.
void TestDltTextForms::randomMessagesThroughOneRecord()
{
    QFETCH(quint32, seed);
    // The choices below all draw from this one generator, so an added or moved draw changes the
    // messages a seed stands for.
    QRandomGenerator rng(seed);
    const auto randomBytes = [&](int iMax) {
        QByteArray ba(rng.bounded(iMax + 1), '\0');
        // About one byte in four takes any value, so zeros and invalid UTF-8 occur among the
        // letters.
        for (char &c : ba)
            c = char(rng.bounded(4) == 0 ? rng.bounded(256) : 'a' + rng.bounded(26));
        return ba;
    };
    // This record is kept over all 500 messages; anything left from an earlier message would show
    // as a difference to the fresh one.
    DecodedDltMessage record;
    for (int iMessage = 0; iMessage < 500; ++iMessage) {
        const bool bBig = rng.bounded(2) == 1;
        QList<QByteArray> lArguments;
        QStringList lTexts;
        bool bDecodable = true;
        for (int i = rng.bounded(5); i > 0; --i) {
            switch (rng.bounded(8)) {
            case 0: {
                const QByteArray baText = randomBytes(20);
                lArguments << stringArgument(baText, bBig);
                lTexts << QString::fromUtf8(baText);
                break;
            }
            case 1: {
                const QByteArray baText = randomBytes(20) + '\0' + randomBytes(3);
                lArguments << stringArgument(baText, bBig, true);
                // The random part can hold a zero before the added one; qstrnlen() finds the
                // first, where the text must end.
                lTexts << QString::fromUtf8(baText.constData(), qstrnlen(baText.constData(), baText.size()));
                break;
            }
            case 2: {
                const qint32 iValue = qint32(rng.generate());
                lArguments << int32Argument(iValue, bBig);
                lTexts << QString::number(iValue);
                break;
            }
            case 3: {
                // The shift by 0 to 63 bits spreads the values over all magnitudes; unshifted,
                // nearly all would have 19 or 20 digits.
                const quint64 uValue = rng.generate64() >> rng.bounded(64);
                lArguments << word32(0x44, bBig) + word(uValue, bBig);
                lTexts << QString::number(uValue);
                break;
            }
            case 4: {
                // Any bit pattern: zeros, subnormal numbers, infinities, NaNs.
                const quint64 uBits = rng.bounded(8) == 0 ? quint64(rng.bounded(4)) << 62 : rng.generate64();
                double dValue;
                std::memcpy(&dValue, &uBits, sizeof dValue);
                lArguments << word32(0x84, bBig) + word(uBits, bBig);
                // Precision -1 means Qt's default of six significant digits.
                lTexts << QStringLiteral("%1").arg(dValue, 0, 'g', -1);
                break;
            }
            case 5: {
                const quint32 uBits = rng.generate();
                float fValue;
                std::memcpy(&fValue, &uBits, sizeof fValue);
                lArguments << word32(0x83, bBig) + word(uBits, bBig);
                lTexts << QStringLiteral("%1").arg(double(fValue), 0, 'g', -1);
                break;
            }
            // The first form divides by powers of ten from 1e-8 to 1e15. The second multiplies an
            // odd number by a power of two with exponent -40 to 19: 1 * 2^-9 = 0.001953125 is a
            // tie at the sixth digit and must give 0.00195313.
            case 7: {
                // Decimal values and exact binary fractions, half-way cases among them.
                const double dValue = rng.bounded(2) == 0
                    ? double(qint64(rng.bounded(20000000)) - 10000000) / std::pow(10.0, rng.bounded(24) - 8)
                    : std::ldexp(double(2 * rng.bounded(10000000) + 1), rng.bounded(60) - 40);
                quint64 uBits = 0;
                std::memcpy(&uBits, &dValue, sizeof uBits);
                lArguments << word32(0x84, bBig) + word(uBits, bBig);
                lTexts << QStringLiteral("%1").arg(dValue, 0, 'g', -1);
                break;
            }
            case 6:
                // Fixed point is not read: the message cannot be decoded.
                if (rng.bounded(8) == 0) {
                    // 0x1043 is the fixed-point bit 0x1000 on an unsigned 32-bit number. No
                    // expected text is added, as the payload text of such a message is not
                    // compared.
                    lArguments << word32(0x1043, bBig) + word32(1, bBig);
                    bDecodable = false;
                } else {
                    const qint16 iValue = qint16(rng.generate());
                    lArguments << word32(0x22, bBig) + word(iValue, bBig);
                    lTexts << QString::number(iValue);
                }
                break;
            }
        }
        // The cast wraps the counter: message 256 has counter 0 again.
        const QByteArray baMessage = verboseMessage(quint8(iMessage), lArguments, bBig, "APP1", "CON1", 0x41,
                                                    rng.generate());
        DecodedDltMessage fresh;
        const DecodedDltMessage::ParseResult eResult = record.parseView(baMessage, false);
        QCOMPARE(fresh.parseView(baMessage, false), eResult);
        QCOMPARE(eResult, bDecodable ? DecodedDltMessage::Parsed : DecodedDltMessage::Undecodable);
        // These three are compared for undecodable messages as well, since the reused record must
        // not keep them from the message before.
        QCOMPARE(record.argumentCount(), fresh.argumentCount());
        QCOMPARE(record.m_baPayload, fresh.m_baPayload);
        QCOMPARE(record.m_baHeader, fresh.m_baHeader);
        if (!bDecodable)
            continue;
        QCOMPARE(record.headerText(), fresh.headerText());
        // The texts worked out above stand against both records, so an error common to both is
        // found too.
        QCOMPARE(record.payloadText(), lTexts.join(u' '));
        QCOMPARE(fresh.payloadText(), lTexts.join(u' '));
    }
}

QTEST_GUILESS_MAIN(TestDltTextForms)
#include "tst_dlttextforms.moc"
