/*
 * Checks DLT messages in both directions: bytes parsed into fields, and fields written back to
 * bytes. A parse row pairs an input, often built by verbose() around a hand-written payload, with
 * one line of expected text; summary() flattens the parsed message into the same form, so a single
 * comparison covers its fields and arguments. The round-trip rows send parsed messages back
 * through toBytes(), and other tests build messages from values or push them past the format's
 * limits. The rest cover editing the argument list, reversing bytes in place and converting
 * arguments to and from QVariant.
 */
#include "dlt/decodeddltmessage.h"

#include "dltbytes.h"

#include <QTest>

namespace {

// Writes an argument as type:data@offset, for example SignedInteger:d6ffffff@0. The data stay in
// hex as stored, so a row shows whether bytes were swapped. The offset counts from the start of
// the payload and points at the argument's type info, not at its data.
QString argumentSummary(const DecodedDltArgument &argument)
{
    QString str = argument.typeName() + QLatin1Char(':') + QString::fromLatin1(argument.m_baData.toHex())
        + QLatin1Char('@') + QString::number(argument.m_iOffset);
    // Both labels appear as soon as one of the texts is set, so a string with only a name ends in
    // an empty unit. Zero terminators are part of the stored texts and show as '~', as in name=x~.
    if (!argument.m_strName.isEmpty() || !argument.m_strUnit.isEmpty())
        str += QStringLiteral(" name=%1 unit=%2")
                   .arg(argument.m_strName, argument.m_strUnit)
                   .replace(QChar(0), QLatin1Char('~'));
    return str;
}

// Every field the parse sets, on one line; ids with their zero padding shown as '~'.
QString summary(const DecodedDltMessage &m)
{
    // The string is taken by value, so replacing its zeros leaves the message untouched. The ECU
    // id EC with two padding bytes prints as EC~~, which tells it from an id of just two
    // characters.
    auto id = [](QString str) { return str.replace(QChar(0), QLatin1Char('~')); };
    QStringList lArguments;
    for (const DecodedDltArgument &argument : m.m_lArguments)
        lArguments << argumentSummary(argument);
    // Enum fields print as plain numbers, where -2 in type, sub, mode or bo means the parse did
    // not set the field. Seconds and microseconds are joined without padding, so 16 s and 32 us
    // print as 16.32, which is not a decimal fraction.
    return QStringLiteral("ecu=%1 app=%2 ctx=%3 type=%4 sub=%5 mode=%6 bo=%7 tmsp=%8 seid=%9")
               .arg(id(m.m_strEcuId), id(m.m_strApplicationId), id(m.m_strContextId))
               .arg(m.m_eType)
               .arg(m.m_iSubtype)
               .arg(m.m_eMode)
               .arg(m.m_eByteOrder)
               .arg(m.m_uTimestamp)
               .arg(m.m_uSessionId)
        + QStringLiteral(" mcnt=%1 noar=%2 hs=%3 ps=%4 mid=%5 sid=%6 rv=%7 st=%8.%9")
              .arg(m.m_uMessageCounter)
              .arg(m.noar())
              .arg(m.m_iHeaderSize)
              .arg(m.m_iPayloadSize)
              .arg(m.m_uMessageId)
              .arg(m.m_uServiceId)
              .arg(m.m_uReturnValue)
              .arg(m.m_tStorageSeconds)
              .arg(m.m_uStorageMicroseconds)
        + QStringLiteral(" args=[%1]").arg(lArguments.join(QLatin1String(", ")));
}

// Standard header 0x3D, LEN 26 + payload, counter 7, ECU1, session 5, timestamp 205,
// MSIN verbose log info, NOAR, APP1 CON1.
QByteArray verbose(int iArguments, const QByteArray &baPayload, quint8 uHtyp = 0x3D)
{
    // Tests patch and read the result by offset: LEN at 2, ECU id at 4, session at 8, timestamp at
    // 12, MSIN at 16, NOAR at 17, application id at 18, context id at 22, payload from 26.
    QByteArray ba;
    ba += char(uHtyp);
    ba += char(7);
    // LEN, session and timestamp are big-endian even without the MSBF bit in uHtyp; that bit
    // governs the payload. An 8-byte payload gives LEN 34, bytes 00 22. Payloads above 65509 bytes
    // would wrap the cast.
    ba += word16(quint16(26 + baPayload.size()), true);
    ba += "ECU1";
    ba += word32(5, true);
    ba += word32(205, true);
    // Bit 0 of 0x41 marks verbose, bits 1 to 3 hold type 0 and the upper half holds subtype 4,
    // hence type=0 sub=4 mode=1 in the expected heads.
    ba += char(0x41);
    // The count is written as given, so a row can announce more arguments than its payload holds.
    ba += char(iArguments);
    ba += "APP1CON1";
    return ba + baPayload;
}

// Must stay in step with the constants in verbose(). g_szHead belongs to HTYP 0x3D and g_szHeadBig
// to 0x3F, whose extra bit 0x02 shows up only as bo=1.
const char *const g_szHead = "ecu=ECU1 app=APP1 ctx=CON1 type=0 sub=4 mode=1 bo=0 tmsp=205 seid=5 mcnt=7";
const char *const g_szHeadBig = "ecu=ECU1 app=APP1 ctx=CON1 type=0 sub=4 mode=1 bo=1 tmsp=205 seid=5 mcnt=7";

// Completes the expected header text for a message from verbose(): hs=26 is its fixed header size.
// The caller counts the payload size by hand, so the row also checks what the parser derives from
// LEN.
QString head(const char *pszHead, int iArguments, int iPayload)
{
    return QString::fromLatin1(pszHead) + QStringLiteral(" noar=%1 hs=26 ps=%2 mid=0 sid=0 rv=0 st=0.0").arg(iArguments).arg(iPayload);
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row,
// with QFETCH reading that row's columns. The class has no data members, so no row can leave state
// behind for another.
class TestDltMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void parseResultTellsIncompleteFromUndecodable_data();
    void parseResultTellsIncompleteFromUndecodable();
    void toBytesRoundTrip_data();
    void toBytesRoundTrip();
    void toBytesFollowsTheByteOrderFlag();
    void toBytesRefusals();
    void argumentList();
    void reverseBytes_data();
    void reverseBytes();
    void variants_data();
    void variants();
};

void TestDltMessage::parse_data()
{
    // The expected text is compared even where ok is false, so these rows also fix which fields a
    // failed parse leaves filled.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("storage");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");

    // HTYP 0x20 announces no optional field, so four bytes are a whole message. Mode and byte
    // order are set, while type and subtype stay -2 for lack of an extended header.
    QTest::newRow("bare standard header") << hexBytes("20 00 00 04") << false << true
        << "ecu= app= ctx= type=-2 sub=-2 mode=0 bo=0 tmsp=0 seid=0 mcnt=0 noar=0 hs=4 ps=0 mid=0 sid=0 rv=0 st=0.0 args=[]";
    QTest::newRow("fewer than four bytes") << hexBytes("20 00 00") << false << false
        << "ecu= app= ctx= type=-2 sub=-2 mode=-2 bo=-2 tmsp=0 seid=0 mcnt=0 noar=0 hs=0 ps=0 mid=0 sid=0 rv=0 st=0.0 args=[]";
    // The type info 23 00 00 00 reads as 0x23: signed integer (0x20) with length code 3, four
    // bytes. The data are -42 in little-endian order.
    QTest::newRow("verbose signed 32 bit") << verbose(1, hexBytes("23000000 d6ffffff")) << false << true
        << head(g_szHead, 1, 8) + " args=[SignedInteger:d6ffffff@0]";
    // LEN ends the message at byte 34; the four bytes after it count neither as payload nor as an
    // error.
    QTest::newRow("trailing bytes ignored") << verbose(1, hexBytes("23000000 d6ffffff")) + "junk" << false << true
        << head(g_szHead, 1, 8) + " args=[SignedInteger:d6ffffff@0]";
    // The headers are whole, so their fields and the payload size 8 from LEN remain, but no
    // argument is decoded from an incomplete payload.
    QTest::newRow("LEN larger than the bytes") << verbose(1, hexBytes("23000000 d6ffffff")).chopped(1) << false << false
        << head(g_szHead, 1, 8) + " args=[]";
    // The ECU id lies within these 20 bytes, yet nothing is kept: header fields are set only when
    // all 26 header bytes are present.
    QTest::newRow("header cut off") << verbose(0, QByteArray()).left(20) << false << false
        << "ecu= app= ctx= type=-2 sub=-2 mode=-2 bo=-2 tmsp=0 seid=0 mcnt=0 noar=0 hs=0 ps=0 mid=0 sid=0 rv=0 st=0.0 args=[]";
    // HTYP 0x21 brings a 10-byte extended header, so the headers take 14 bytes against a LEN of 4.
    // The payload size becomes 0 rather than -10, and the parse succeeds.
    QTest::newRow("LEN smaller than the headers") << hexBytes("21 03 00 04 40 00 'LOG1' 'CTX1'") << false << true
        << "ecu= app=LOG1 ctx=CTX1 type=0 sub=4 mode=0 bo=0 tmsp=0 seid=0 mcnt=3 noar=0 hs=14 ps=0 mid=0 sid=0 rv=0 st=0.0 args=[]";
    // Arguments decoded before the failure stay in the list, so a caller must look at the result
    // and not at the list alone.
    QTest::newRow("NOAR beyond the arguments") << verbose(2, hexBytes("23000000 d6ffffff")) << false << false
        << head(g_szHead, 2, 8) + " args=[SignedInteger:d6ffffff@0]";
    // The second type info is 0x1023, where 0x1000 is the fixed-point flag. It stops the parse,
    // but the one-byte integer before it is kept.
    QTest::newRow("fixed point argument") << verbose(2, hexBytes("21000000 05 23100000 01000000")) << false << false
        << head(g_szHead, 2, 13) + " args=[SignedInteger:05@0]";
    QTest::newRow("argument without type bit") << verbose(1, hexBytes("01000000 05")) << false << false
        << head(g_szHead, 1, 5) + " args=[]";
    // Length codes run from 1 (one byte) to 5 (sixteen bytes); this row and the next lie just
    // outside that range.
    QTest::newRow("type length 0") << verbose(1, hexBytes("20000000 05")) << false << false
        << head(g_szHead, 1, 5) + " args=[]";
    QTest::newRow("type length 6") << verbose(1, hexBytes("26000000 05")) << false << false
        << head(g_szHead, 1, 5) + " args=[]";
    // The string announces 5 bytes and 3 are left. A wrong explicit length fails the parse, unlike
    // a number cut at the payload end, which is accepted further down.
    QTest::newRow("string length past the payload") << verbose(1, hexBytes("00020000 0500 'abc'")) << false << false
        << head(g_szHead, 1, 9) + " args=[]";
    // An argument takes 4 bytes of type info plus its data, and raw data, strings and trace info 2
    // more for a length. The sizes 5, 5, 6, 12, 20, 5, 6, 12, 8, 12, 9, 9 and 8 add up to the
    // payload of 117, and their running sums are the expected offsets.
    QTest::newRow("every verbose type") << verbose(13, hexBytes(
        "11000000 01"                          // bool
        "21000000 fe"                          // sint8
        "22000000 feff"                        // sint16
        "24000000 feffffffffffffff"            // sint64
        "25000000 0102030405060708090a0b0c0d0e0f10" // sint128
        "41000000 ff"                          // uint8
        "42000000 3412"                        // uint16
        "44000000 0100000000000000"            // uint64
        "83000000 0000c03f"                    // float32 1.5
        "84000000 000000000000f83f"            // float64 1.5
        "00040000 0300 010203"                 // raw
        "00820000 0300 'h' c3a9"               // utf-8 string
        "00200000 0200 'tr'"                   // trace info
        )) << false << true
        << head(g_szHead, 13, 117) + " args=[Bool:01@0, SignedInteger:fe@5, SignedInteger:feff@10, "
           "SignedInteger:feffffffffffffff@16, SignedInteger:0102030405060708090a0b0c0d0e0f10@28, "
           "UnsignedInteger:ff@48, UnsignedInteger:3412@53, UnsignedInteger:0100000000000000@59, "
           "Float:0000c03f@71, Float:000000000000f83f@79, RawData:010203@91, Utf8String:68c3a9@100, TraceInfo:7472@109]";
    // Bit 0x800 in the type info adds variable info. A number then has name length, unit length,
    // name, unit and value; a string has its own length, the name length, the name and then the
    // text, with no unit. The first argument takes 16 bytes, so the second starts at 16.
    QTest::newRow("variable info on a number and a string") << verbose(2, hexBytes(
        "43080000 0200 0200 'x' 00 'V' 00 05000000"
        "000a0000 0300 0300 'ab' 00 'cd' 00")) << false << true
        << head(g_szHead, 2, 30) + " args=[UnsignedInteger:05000000@0 name=x~ unit=V~, String:636400@16 name=ab~ unit=]";
    // The payload ends right after the type info of the bool. The argument is still listed, with
    // empty data, and the parse succeeds.
    QTest::newRow("bool cut at the payload end") << verbose(2, hexBytes("42000000 0100 11000000")) << false << true
        << head(g_szHead, 2, 10) + " args=[UnsignedInteger:0100@0, Bool:@6]";
    // Length code 3 asks for four bytes and two are left; those two become the data. Code that
    // reads the value can't rely on the data having the announced size.
    QTest::newRow("number cut at the payload end") << verbose(1, hexBytes("43000000 0100")) << false << true
        << head(g_szHead, 1, 6) + " args=[UnsignedInteger:0100@0]";
    // Type info and lengths are converted while parsing, but the number keeps its bytes as sent,
    // 00000100. Its reader must therefore apply the byte order kept with the argument.
    QTest::newRow("big-endian verbose: type info and lengths swapped") << verbose(2, hexBytes(
        "00000200 0003 'ab' 00"
        "00000043 00000100"), 0x3F) << false << true
        << head(g_szHeadBig, 2, 17) + " args=[String:616200@0, UnsignedInteger:00000100@9]";
    // The first four payload bytes are the message id in the message's byte order: 000004d2 is
    // 1234. The payload size of 7 still includes them.
    QTest::newRow("big-endian non-verbose: message id") << hexBytes("22 00 00 0b 000004d2 414200") << false << true
        << "ecu= app= ctx= type=-2 sub=-2 mode=0 bo=1 tmsp=0 seid=0 mcnt=0 noar=0 hs=4 ps=7 mid=1234 sid=0 rv=0 st=0.0 args=[]";
    QTest::newRow("little-endian non-verbose: message id") << hexBytes("20 00 00 08 d2040000") << false << true
        << "ecu= app= ctx= type=-2 sub=-2 mode=0 bo=0 tmsp=0 seid=0 mcnt=0 noar=0 hs=4 ps=4 mid=1234 sid=0 rv=0 st=0.0 args=[]";
    // A non-verbose control message has its service id in the place of the message id, so mid and
    // sid are both 19, and the byte after it is the return value. noar is 0 although the header
    // byte says 01, as arguments exist only in verbose mode.
    QTest::newRow("control response with status") << hexBytes("35 00 00 1b 'EC' 0000 00000010 26 01 'APP' 00 'CON' 00 13000000 02")
        << false << true
        << "ecu=EC~~ app=APP~ ctx=CON~ type=3 sub=2 mode=0 bo=0 tmsp=16 seid=0 mcnt=0 noar=0 hs=22 ps=5 mid=19 sid=19 rv=2 st=0.0 args=[]";
    // Without a fifth payload byte the return value stays 0, so 0 alone does not prove that a
    // status was sent.
    QTest::newRow("control response of four bytes") << hexBytes("35 00 00 1a 'ECU1' 00000010 26 01 'APP' 00 'CON' 00 13000000")
        << false << true
        << "ecu=ECU1 app=APP~ ctx=CON~ type=3 sub=2 mode=0 bo=0 tmsp=16 seid=0 mcnt=0 noar=0 hs=22 ps=4 mid=19 sid=19 rv=0 st=0.0 args=[]";
    // Replacing the MSIN byte at offset 16 by 0x27 makes a verbose control response. Service id
    // and status are read as before, but the message id stays 0.
    QTest::newRow("verbose control: service and status") << verbose(0, hexBytes("13000000 01")).replace(16, 1, "\x27", 1)
        << false << true
        << "ecu=ECU1 app=APP1 ctx=CON1 type=3 sub=2 mode=1 bo=0 tmsp=205 seid=5 mcnt=7 noar=0 hs=26 ps=5 mid=0 sid=19 rv=1 st=0.0 args=[]";
    // The zero comes first in the application id, and the 'PP1' behind it is dropped. The next row
    // shows that the ECU id has no such rule: four zero bytes are kept as four characters.
    QTest::newRow("zero first byte leaves an id empty") << hexBytes("21 00 00 0e 40 00 00 'PP1' 'CTX1'") << false << true
        << "ecu= app= ctx=CTX1 type=0 sub=4 mode=0 bo=0 tmsp=0 seid=0 mcnt=0 noar=0 hs=14 ps=0 mid=0 sid=0 rv=0 st=0.0 args=[]";
    QTest::newRow("ECU id taken whatever its bytes") << hexBytes("24 00 00 08 00000000") << false << true
        << "ecu=~~~~ app= ctx= type=-2 sub=-2 mode=0 bo=0 tmsp=0 seid=0 mcnt=0 noar=0 hs=8 ps=0 mid=0 sid=0 rv=0 st=0.0 args=[]";
    // The 16-byte storage header is little-endian: 10000000 is 16 seconds and 20000000 is 32
    // microseconds. It counts into the header size, 16 + 4 = 20.
    QTest::newRow("storage header gives ECU id and time") << hexBytes("'DLT' 01 10000000 20000000 'STO1' 20 01 00 08 05000000")
        << true << true
        << "ecu=STO1 app= ctx= type=-2 sub=-2 mode=0 bo=0 tmsp=0 seid=0 mcnt=1 noar=0 hs=20 ps=4 mid=5 sid=0 rv=0 st=16.32 args=[]";
    // The storage ECU id is only a fallback for messages whose HTYP lacks the ECU bit; here 0x24
    // has it and STD1 wins.
    QTest::newRow("standard header ECU id before the storage one") << hexBytes("'DLT' 01 10000000 20000000 'STO1' 24 01 00 08 'STD1'")
        << true << true
        << "ecu=STD1 app= ctx= type=-2 sub=-2 mode=0 bo=0 tmsp=0 seid=0 mcnt=1 noar=0 hs=24 ps=0 mid=0 sid=0 rv=0 st=16.32 args=[]";
    // The storage header is whole but the standard header lacks its last byte, so not even the
    // storage time is kept.
    QTest::newRow("storage header cut off") << hexBytes("'DLT' 01 10000000 20000000 'STO1' 20 01 00") << true << false
        << "ecu= app= ctx= type=-2 sub=-2 mode=-2 bo=-2 tmsp=0 seid=0 mcnt=0 noar=0 hs=0 ps=0 mid=0 sid=0 rv=0 st=0.0 args=[]";
}

void TestDltMessage::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, storage);
    QFETCH(bool, ok);
    QFETCH(QString, expected);

    DecodedDltMessage message;
    QCOMPARE(message.parse(bytes, storage), ok);
    QCOMPARE(summary(message), expected);
    // A failed parse may leave fewer arguments than announced, so sizes and counts are compared on
    // success only. The header bytes include the storage header where there is one.
    if (ok) {
        QCOMPARE(message.m_baHeader, bytes.left(message.m_iHeaderSize));
        QCOMPARE(message.m_baPayload, bytes.mid(message.m_iHeaderSize, message.m_iPayloadSize));
        QCOMPARE(message.argumentCount(), int(message.m_lArguments.size()));
    }
    // One object serves a whole stream: a parse starts from a cleared message.
    DecodedDltMessage reused;
    // Fills ids, session, timestamp and one argument first, so any field the next parse fails to
    // reset shows up in the summary.
    reused.parse(verbose(1, hexBytes("23000000 d6ffffff")), false);
    QCOMPARE(reused.parse(bytes, storage), ok);
    QCOMPARE(summary(reused), expected);
}

// Incomplete means that more bytes can still finish the message, Undecodable that they can't. A
// reader of a stream needs the difference to choose between waiting and skipping.
void TestDltMessage::parseResultTellsIncompleteFromUndecodable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("size");

    // The size is 34 in each row, 26 header bytes plus 8 of payload. It comes from LEN, so it is
    // known before the payload has arrived.
    const QByteArray baGood = verbose(1, hexBytes("23000000 d6ffffff"));
    QTest::newRow("complete") << baGood << int(DecodedDltMessage::Parsed) << 34;
    QTest::newRow("one byte short") << baGood.chopped(1) << int(DecodedDltMessage::Incomplete) << 34;
    QTest::newRow("header only") << baGood.left(26) << int(DecodedDltMessage::Incomplete) << 34;
    QTest::newRow("fixed point, complete") << verbose(1, hexBytes("23100000 d6ffffff")) << int(DecodedDltMessage::Undecodable) << 34;
    // Missing bytes win over a bad type info: the message is judged undecodable only once it is
    // complete.
    QTest::newRow("fixed point, cut") << verbose(1, hexBytes("23100000 d6ffffff")).chopped(2) << int(DecodedDltMessage::Incomplete) << 34;
}

void TestDltMessage::parseResultTellsIncompleteFromUndecodable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(int, size);
    DecodedDltMessage message;
    QCOMPARE(int(message.parseView(bytes, false)), result);
    // An incomplete message has a size to compare only when its headers are whole, which takes 26
    // bytes with verbose().
    if (result != DecodedDltMessage::Incomplete || bytes.size() >= 26)
        QCOMPARE(message.size(), size);
}

void TestDltMessage::toBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // The bool has type info 0x10, without a length code, where the parse rows use 0x11. The round
    // trip requires 0x10 to come back unchanged.
    const QByteArray baArguments = hexBytes(
        "10000000 01"
        "21000000 fe"
        "42000000 3412"
        "44000000 0100000000000000"
        "83000000 0000c03f"
        "00040000 0300 010203"
        "00820000 0300 'h' c3a9"
        "00020000 0600 'Hello' 00");
    // Overwrites the session id at offset 8 with zero, to match the zero session that the test
    // sets before writing.
    QTest::newRow("little-endian verbose") << verbose(8, baArguments).replace(8, 4, word32(0, true));
    // The same values as above with type info, lengths and numbers turned around; raw bytes and
    // text have no byte order and stay as they are.
    const QByteArray baBigArguments = hexBytes(
        "00000010 01"
        "00000021 fe"
        "00000042 1234"
        "00000044 0000000000000001"
        "00000083 3fc00000"
        "00000400 0003 010203"
        "00008200 0003 'h' c3a9"
        "00000200 0006 'Hello' 00");
    QTest::newRow("big-endian verbose") << verbose(8, baBigArguments, 0x3F).replace(8, 4, word32(0, true));
}

void TestDltMessage::toBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    DecodedDltMessage message;
    QVERIFY(message.parse(bytes, false));
    message.m_uSessionId = 0;
    QByteArray baOut;
    QVERIFY(message.toBytes(baOut, false));
    QCOMPARE(baOut.toHex(' '), bytes.toHex(' '));

    // With a storage header in front.
    message.m_tStorageSeconds = 0x01020304;
    message.m_uStorageMicroseconds = 99;
    QVERIFY(message.toBytes(baOut, true));
    // Seconds and microseconds are little-endian here for the big-endian row too: the storage
    // header does not follow the message's byte order flag. 99 is 0x63.
    QCOMPARE(baOut.left(16), hexBytes("'DLT' 01 04030201 63000000 'ECU1'"));
    DecodedDltMessage again;
    QVERIFY(again.parse(baOut, true));
    // Read back with its storage header, the message differs only in header size, 16 + 26 = 42.
    // The time, 0x01020304 = 16909060 seconds, is removed from both sides.
    QCOMPARE(summary(again).replace(QLatin1String("hs=42"), QLatin1String("hs=26")).remove(QLatin1String(" st=16909060.99")),
             summary(message).remove(QLatin1String(" st=16909060.99")));
}

void TestDltMessage::toBytesFollowsTheByteOrderFlag()
{
    // Arguments made from values are little-endian; in a big-endian message every
    // multi-byte field, data included, goes big-endian under the MSBF flag.
    DecodedDltMessage message;
    message.m_eMode = DltModeVerbose;
    message.m_eType = DltTypeLog;
    message.m_iSubtype = 4;
    message.m_eByteOrder = DltBigEndian;
    message.m_strEcuId = QStringLiteral("E1");
    // Longer than the four bytes of an id, so it is cut to APPL; the shorter ids E1 and C are
    // filled up with zeros.
    message.m_strApplicationId = QStringLiteral("APPLICATION");
    message.m_strContextId = QStringLiteral("C");
    message.m_uTimestamp = 0x01020304;
    for (const QVariant &value : {QVariant(quint32(0x11223344)), QVariant(QStringLiteral("ab")), QVariant(1.5)}) {
        DecodedDltArgument argument;
        QVERIFY(argument.setFromVariant(value));
        message.addArgument(argument);
    }
    QByteArray baOut;
    QVERIFY(message.toBytes(baOut, false));
    // LEN 0x36 is 54: 26 header bytes plus arguments of 8, 8 and 12 bytes. NOAR 03 comes from the
    // list, and the text is written without a terminating zero.
    QCOMPARE(baOut.toHex(' '),
             hexBytes("3f 00 00 36 'E1' 0000 00000000 01020304 41 03 'APPL' 'C' 000000"
                      "00000043 11223344"
                      "00000200 0002 'ab'"
                      "00000084 3ff8000000000000")
                 .toHex(' '));
    DecodedDltMessage parsed;
    QVERIFY(parsed.parse(baOut, false));
    QStringList lTexts;
    for (const DecodedDltArgument &argument : parsed.m_lArguments)
        lTexts << argument.toText();
    // 0x11223344 is 287454020. Getting it back shows that the byte order flag and the swapped data
    // agree.
    QCOMPARE(lTexts, QStringList({"287454020", "ab", "1.5"}));

    // Non-verbose: the bare standard header and the data alone.
    DecodedDltMessage nonVerbose;
    nonVerbose.m_eMode = DltModeNonVerbose;
    nonVerbose.m_eByteOrder = DltBigEndian;
    nonVerbose.m_uMessageCounter = 9;
    DecodedDltArgument raw;
    // In non-verbose mode an argument contributes its data only, without type info or length, so
    // the caller supplies the message id as the first four bytes. LEN is 4 + 6 = 10.
    raw.m_eType = DltArgumentRawData;
    raw.m_baData = hexBytes("000004d2 4142");
    nonVerbose.addArgument(raw);
    QVERIFY(nonVerbose.toBytes(baOut, false));
    QCOMPARE(baOut, hexBytes("22 09 000a 000004d2 4142"));
}

void TestDltMessage::toBytesRefusals()
{
    DecodedDltMessage message;
    message.m_eMode = DltModeVerbose;
    message.m_eByteOrder = DltLittleEndian;
    DecodedDltArgument argument;
    argument.m_eType = DltArgumentSignedInteger;
    argument.m_baData = QByteArray(3, '\1');
    message.addArgument(argument);
    // Starts non-empty to prove that a refused write clears the buffer instead of leaving an
    // earlier message in it.
    QByteArray baOut("stale");
    QVERIFY2(!message.toBytes(baOut, false), "a 3-byte integer has no type length");
    QVERIFY(baOut.isEmpty());

    DecodedDltArgument traceInfo;
    // Trace info can be parsed but not written, so a message containing it does not survive a
    // round trip.
    traceInfo.m_eType = DltArgumentTraceInfo;
    message.clearArguments();
    message.addArgument(traceInfo);
    QVERIFY(!message.toBytes(baOut, false));

    // A length that would wrap the 16-bit LEN.
    DecodedDltArgument big;
    // The argument needs 26 header bytes, 4 of type info and 2 of length. With 65504 data bytes
    // LEN would be 65536, which wraps to 0; one byte less gives exactly 65535 and is accepted.
    QVERIFY(big.setFromVariant(QByteArray(65535 - 26 - 6 + 1, 'x')));
    message.clearArguments();
    message.addArgument(big);
    QVERIFY(!message.toBytes(baOut, false));
    message.m_lArguments[0].m_baData.chop(1);
    QVERIFY(message.toBytes(baOut, false));
    QCOMPARE(baOut.size(), 65535);

    // NOAR is the count of the list, in one byte: 255 arguments are written,
    // whatever count the record was read with, 256 are refused.
    DecodedDltArgument small;
    QVERIFY(small.setFromVariant(quint32(7)));
    message.clearArguments();
    // A count left over from an earlier parse; the written NOAR must ignore it.
    message.m_uArgumentCount = 9;
    for (int i = 0; i < 255; ++i)
        message.addArgument(small);
    QVERIFY(message.toBytes(baOut, false));
    QCOMPARE(uchar(baOut.at(17)), uchar(255));
    DecodedDltMessage again;
    QVERIFY(again.parse(baOut, false));
    QCOMPARE(again.argumentCount(), 255);
    message.addArgument(small);
    QVERIFY(!message.toBytes(baOut, false));
}

void TestDltMessage::argumentList()
{
    DecodedDltMessage message;
    QVERIFY(message.parse(verbose(2, int32Argument(-1) + uint32Argument(7)), false));
    DecodedDltArgument argument;
    // A marker: an index out of range must return false and leave the caller's argument as it was.
    argument.m_strName = QStringLiteral("untouched");
    QVERIFY(!message.argument(-1, argument));
    QVERIFY(!message.argument(2, argument));
    QCOMPARE(argument.m_strName, QStringLiteral("untouched"));
    QVERIFY(message.argument(1, argument));
    QCOMPARE(argument.toText(), QStringLiteral("7"));
    // The first argument takes 4 bytes of type info and 4 of data, so the second starts at payload
    // offset 8.
    QCOMPARE(argument.offset(), 8);
    QCOMPARE(argument.dataSize(), 4);

    DecodedDltArgument text;
    QVERIFY(text.setFromVariant(QStringLiteral("first")));
    // Index 0 inserts in front and -1 appends, while argument() above refuses -1.
    message.addArgument(text, 0);
    QVERIFY(text.setFromVariant(QStringLiteral("last")));
    message.addArgument(text, -1);
    QCOMPARE(message.payloadText(), QStringLiteral("first -1 7 last"));
    message.removeArgument(1);
    QCOMPARE(message.payloadText(), QStringLiteral("first 7 last"));
    message.clearArguments();
    QCOMPARE(message.argumentCount(), 0);
}

void TestDltMessage::reverseBytes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");

    // A count of -1 means up to the end of the array: from index 1, BCDE turns into EDCB and A
    // stays. The failing rows expect the array unchanged, so the range must be checked before any
    // byte moves.
    QTest::newRow("to the end from 1") << -1 << 1 << true << QByteArray("AEDCB");
    QTest::newRow("all") << -1 << 0 << true << QByteArray("EDCBA");
    QTest::newRow("middle two") << 2 << 1 << true << QByteArray("ACBDE");
    QTest::newRow("last byte alone") << 1 << 4 << true << QByteArray("ABCDE");
    QTest::newRow("start at the size") << -1 << 5 << false << QByteArray("ABCDE");
    QTest::newRow("negative start") << 1 << -1 << false << QByteArray("ABCDE");
    QTest::newRow("range past the end") << 3 << 3 << false << QByteArray("ABCDE");
    QTest::newRow("count below -1") << -2 << 0 << false << QByteArray("ABCDE");
}

void TestDltMessage::reverseBytes()
{
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);
    QByteArray ba("ABCDE");
    QCOMPARE(DltRecordBase::reverseBytes(ba, count, start), ok);
    QCOMPARE(ba, expected);
}

void TestDltMessage::variants_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVariant>("back");

    // The bool type is lost on the way: true is stored as one byte of a signed integer and reads
    // back as the int 1.
    QTest::newRow("bool is a one-byte signed integer") << QVariant(true) << int(DltArgumentSignedInteger) << hexBytes("01") << QVariant(1);
    QTest::newRow("int") << QVariant(-2) << int(DltArgumentSignedInteger) << hexBytes("feffffff") << QVariant(-2);
    QTest::newRow("uint") << QVariant(3u) << int(DltArgumentUnsignedInteger) << hexBytes("03000000") << QVariant(3u);
    QTest::newRow("int64") << QVariant(qint64(-3)) << int(DltArgumentSignedInteger) << hexBytes("fdffffffffffffff") << QVariant(qint64(-3));
    QTest::newRow("uint64") << QVariant(quint64(1) << 40) << int(DltArgumentUnsignedInteger) << hexBytes("0000000000010000") << QVariant(quint64(1) << 40);
    QTest::newRow("double") << QVariant(1.5) << int(DltArgumentFloat) << hexBytes("000000000000f83f") << QVariant(1.5);
    QTest::newRow("text without zero") << QVariant(QStringLiteral("é")) << int(DltArgumentString) << hexBytes("c3a9") << QVariant(QStringLiteral("é"));
    QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02", 2)) << int(DltArgumentRawData) << hexBytes("0102") << QVariant(QByteArray("\x01\x02", 2));
    // Storing empty text succeeds, but it can't be told from missing data afterwards. The next row
    // differs in that setFromVariant() itself fails and the type stays unknown.
    QTest::newRow("empty text reads back invalid") << QVariant(QString()) << int(DltArgumentString) << QByteArray() << QVariant();
    QTest::newRow("other kinds refused") << QVariant(QPoint(1, 2)) << int(DltArgumentUnknown) << QByteArray() << QVariant();
}

void TestDltMessage::variants()
{
    QFETCH(QVariant, value);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QVariant, back);
    DecodedDltArgument argument;
    QCOMPARE(argument.setFromVariant(value), type != DltArgumentUnknown);
    QCOMPARE(int(argument.type()), type);
    QCOMPARE(argument.data(), data);
    QCOMPARE(argument.toVariant(), back);
    // Read back from a big-endian message the value stays the same.
    if (type == DltArgumentSignedInteger || type == DltArgumentUnsignedInteger || type == DltArgumentFloat) {
        // Only numbers depend on byte order, so text and raw data skip this. The default arguments
        // of reverseBytes() turn the whole array around, and with the flag changed to match, the
        // value must not change.
        DecodedDltArgument swapped = argument;
        swapped.m_eByteOrder = DltBigEndian;
        DltRecordBase::reverseBytes(swapped.m_baData);
        QCOMPARE(swapped.toVariant(), back);
    }
}

// Runs the tests under a QCoreApplication, without a display. The moc output has to be included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDltMessage)
#include "tst_dltmessage.moc"
