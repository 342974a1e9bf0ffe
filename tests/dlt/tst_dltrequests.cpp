/*
 * Checks the bytes DltControlRequest produces for control requests, and which arguments it
 * refuses. A table row gives a call as one string; request() carries it out on a new object and
 * returns the bytes, or nothing if the call was refused. Since the timestamp differs from run to
 * run, masked() zeroes it before the comparison with head() plus a hand-written payload. Separate
 * tests cover the timestamp, the size limit, the storage header kept in the record, and reading a
 * request back with DecodedDltMessage.
 */
#include "dlt/decodeddltmessage.h"
#include "dlt/dltcontrolrequest.h"

#include "common/tracecapture.h"
#include "dltbytes.h"

#include <QTest>

namespace {

// Runs one request given as "operation|arg|arg..."; empty when refused.
QByteArray request(const QString &strCall, bool bSerial)
{
    // Arguments can't contain '|'. An empty one, as in setTraceStatus|A||1, keeps its place, and a
    // call must supply every argument its branch reads, since at() does not tolerate a missing
    // index.
    const QStringList l = strCall.split(QLatin1Char('|'));
    const QString &op = l.at(0);
    DltControlRequest r;
    bool bOk = false;
    QString strApp, strCon;
    if (op == u"setLogLevel")
        bOk = r.setLogLevel(l.at(1), l.at(2), l.at(3).toInt());
    else if (op == u"setTraceStatus")
        bOk = r.setTraceStatus(l.at(1), l.at(2), l.at(3).toInt());
    else if (op == u"getLogInfo")
        bOk = r.getLogInfo();
    else if (op == u"storeConfig")
        bOk = r.storeConfig();
    else if (op == u"resetToFactoryDefault")
        bOk = r.resetToFactoryDefault();
    else if (op == u"setVerboseMode")
        bOk = r.setVerboseMode(l.at(1).toInt());
    else if (op == u"setTimingPackets")
        bOk = r.setTimingPackets(l.at(1) == u"true");
    else if (op == u"setDefaultLogLevel")
        bOk = r.setDefaultLogLevel(l.at(1).toInt());
    else if (op == u"setDefaultTraceStatus")
        bOk = r.setDefaultTraceStatus(l.at(1).toInt());
    else if (op == u"getSoftwareVersion")
        bOk = r.getSoftwareVersion();
    else if (op == u"injection") {
        // Only an injection puts its own ids into the header. For the other operations both
        // strings stay empty, and the header then carries APP and CON.
        strApp = l.at(1);
        strCon = l.at(2);
        bOk = r.injection(strApp, strCon, l.at(3), l.at(4) == u"binary", l.at(5));
    }
    return bOk ? r.bytes(bSerial, strApp, strCon) : QByteArray();
}

// The request with its four timestamp bytes zeroed.
QByteArray masked(QByteArray ba, bool bSerial)
{
    // The timestamp follows 4 header bytes and 4 of ECU id, and in serial form 4 more of prefix,
    // hence 8 or 12. The shortest request has 22 + 4 = 26 bytes; an empty result from a refused
    // call passes through unchanged.
    if (ba.size() >= 26)
        ba.replace(bSerial ? 12 : 8, 4, QByteArray(4, '\0'));
    return ba;
}

// Standard and extended header of a request as sent, timestamp zero.
QByteArray head(int iPayloadSize, const char *pszApp = "APP", const char *pszCon = "CON")
{
    // LEN covers the 22 header bytes and the payload and is big-endian, while the service ids in
    // the payload are little-endian. 0x35 has no session bit, which makes this header 4 bytes
    // shorter than one with 0x3D. The ids are cut or zero-filled to four bytes.
    return hexBytes("35 00") + word16(quint16(22 + iPayloadSize), true) + "ZEMA" + QByteArray(4, '\0')
        + hexBytes("16 01") + QByteArray(pszApp).leftJustified(4, '\0', true) + QByteArray(pszCon).leftJustified(4, '\0', true);
}

} // namespace

class TestDltRequests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestBytes_data();
    void requestBytes();
    void refusedArguments_data();
    void refusedArguments();
    void injectionSizeLimit();
    void timestampIsTheUptime();
    void recordKeepsItsStorageHeader();
    void requestsReadBackAsControlRequests();
};

void TestDltRequests::requestBytes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("expected");

    // Spelled out in full instead of using head(), so that a mistake in that helper can't hide:
    // 5A454D41 is ZEMA, and LEN 0x1B is 22 + 5.
    QTest::newRow("set timing packets on") << "setTimingPackets|true"
        << hexBytes("35 00 00 1B 5A454D41 00000000 16 01 41505000 434F4E00 0B000000 01");
    QTest::newRow("set timing packets off") << "setTimingPackets|false" << head(5) + hexBytes("0B000000 00");
    QTest::newRow("get software version") << "getSoftwareVersion" << hexBytes("35 00 00 1A 'ZEMA' 00000000 16 01 'APP' 00 'CON' 00 13000000");
    // The payload of 17 is 4 bytes of service id, two ids of 4, one level byte and the closing
    // 'remo'. LONGAPP is cut to LONG, and C is padded with three zeros.
    QTest::newRow("set log level, ids cut and padded") << "setLogLevel|LONGAPP|C|5"
        << head(17) + hexBytes("01000000 4C4F4E47 43000000 05 72656D6F");
    // The B behind the zero must not reach the message; the id is A followed by zeros.
    QTest::newRow("set log level, id ends at a zero character") << QStringLiteral("setLogLevel|A") + QChar(0) + QStringLiteral("B|ctx|0")
        << head(17) + hexBytes("01000000 41000000 63747800 00 'remo'");
    // The euro sign becomes '?' (3f), as ids are Latin-1, and the empty context becomes four
    // zeros. 255 is the highest level that fits the byte.
    QTest::newRow("set log level, Latin-1 cannot hold it") << QStringLiteral("setLogLevel|\u20acx||255")
        << head(17) + hexBytes("01000000 3f780000 00000000 ff 'remo'");
    QTest::newRow("set trace status") << "setTraceStatus|A||1" << head(17) + hexBytes("02000000 41000000 00000000 01 'remo'");
    QTest::newRow("get log info") << "getLogInfo" << head(17) + hexBytes("03000000 07 00000000 00000000 'remo'");
    QTest::newRow("store config") << "storeConfig" << head(4) + hexBytes("05000000");
    QTest::newRow("reset to factory default") << "resetToFactoryDefault" << head(4) + hexBytes("06000000");
    QTest::newRow("set verbose mode") << "setVerboseMode|0" << head(5) + hexBytes("09000000 00");
    QTest::newRow("set default log level") << "setDefaultLogLevel|6" << head(9) + hexBytes("11000000 06 'remo'");
    QTest::newRow("set default trace status") << "setDefaultTraceStatus|1" << head(9) + hexBytes("12000000 01 'remo'");
    // 4095, the lowest positive id accepted, goes out as FF0F0000. The length 4 counts abc and its
    // terminating zero, so the payload is 4 + 4 + 4 = 12.
    QTest::newRow("injection 4095 as text") << "injection|APP1|CTX1|4095|text|abc"
        << head(12, "APP1", "CTX1") + hexBytes("FF0F0000 04000000 61626300");
    QTest::newRow("injection -1") << "injection|INJECTAPP|CX|-1|text|x"
        << head(10, "INJE", "CX") + hexBytes("FFFFFFFF 02000000 7800");
    // Injected text is sent as UTF-8, unlike the ids, so one character takes two bytes and the
    // length is 3 with the zero.
    QTest::newRow("injection of a non-ASCII character") << QStringLiteral("injection|A|C|4096|text|\u00e9")
        << head(11, "A", "C") + hexBytes("00100000 03000000 c3a900");
    // Empty text still sends its terminating zero and has length 1, while empty binary data below
    // have length 0. Binary input is hex digits, with spaces allowed, and gets no terminator.
    QTest::newRow("injection of empty text") << "injection|A|C|4096|text|" << head(9, "A", "C") + hexBytes("00100000 01000000 00");
    QTest::newRow("injection binary") << "injection|A|C|4096|binary|0A 0b" << head(10, "A", "C") + hexBytes("00100000 02000000 0a0b");
    QTest::newRow("injection binary, empty") << "injection|A|C|4096|binary|" << head(8, "A", "C") + hexBytes("00100000 00000000");
}

void TestDltRequests::requestBytes()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, expected);
    QCOMPARE(masked(request(call, false), false).toHex(' '), expected.toHex(' '));
    // In serial form the same message follows the four bytes DLS 01; LEN does not count them.
    QCOMPARE(masked(request(call, true), true).toHex(' '), QByteArray(QByteArray("DLS\x01", 4) + expected).toHex(' '));
}

void TestDltRequests::refusedArguments_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("trace");

    // Values sent as a single byte must lie in 0 to 255. Without the refusal 260 would go out as
    // 4, a valid but different level.
    QTest::newRow("default log level 260") << "setDefaultLogLevel|260" << "DltControlRequest::setDefaultLogLevel: refused, value 260 does not fit one byte";
    QTest::newRow("log level -1") << "setLogLevel|A|C|-1" << "DltControlRequest::setLogLevel: refused, value -1 does not fit one byte";
    QTest::newRow("trace status 256") << "setTraceStatus|A|C|256" << "DltControlRequest::setTraceStatus: refused, value 256 does not fit one byte";
    QTest::newRow("verbose mode 300") << "setVerboseMode|300" << "DltControlRequest::setVerboseMode: refused, value 300 does not fit one byte";
    QTest::newRow("default trace status -5") << "setDefaultTraceStatus|-5" << "DltControlRequest::setDefaultTraceStatus: refused, value -5 does not fit one byte";
    // One below the lowest accepted id. The empty trace text in this and the following rows means
    // that only the refusal is checked, not what is logged.
    QTest::newRow("injection id 4094") << "injection|A|C|4094|text|x" << QString();
    QTest::newRow("injection id 0") << "injection|A|C|0|text|x" << QString();
    QTest::newRow("injection id not a number") << "injection|A|C|12x|text|x" << QString();
    QTest::newRow("injection id beyond 32 bits") << "injection|A|C|4294967296|text|x" << QString();
    QTest::newRow("injection without id") << "injection|A|C||text|x" << QString();
    QTest::newRow("injection without application") << "injection||C|4096|text|x" << QString();
    QTest::newRow("injection without context") << "injection|A||4096|text|x" << QString();
}

void TestDltRequests::refusedArguments()
{
    QFETCH(QString, call);
    QFETCH(QString, trace);
    // Has to exist before the call, so that the line written during the refusal is caught.
    TraceCapture capture;
    QVERIFY(request(call, false).isEmpty());
    if (!trace.isEmpty())
        QCOMPARE(capture.linesContaining(QStringLiteral("DltControlRequest::")), QStringList{trace});
}

void TestDltRequests::injectionSizeLimit()
{
    TraceCapture capture;
    // The 30 bytes are 22 of header, 4 of service id and 4 of data length. That leaves 65505 data
    // bytes, with which LEN reaches its maximum ffff.
    const int iMaxData = 65535 - 30;
    const QString strData = QString(QByteArray(iMaxData, 'a').toHex());
    DltControlRequest r;
    QVERIFY(r.injection("A", "C", "4096", true, strData));
    const QByteArray ba = r.bytes(false, "A", "C");
    QCOMPARE(ba.size(), 65535);
    QCOMPARE(ba.mid(2, 2), hexBytes("ffff"));
    // The data length follows the service id, 22 + 4 = 26, and is little-endian.
    QCOMPARE(ba.mid(26, 4), word32(quint32(iMaxData), false));

    DltControlRequest tooLong;
    // Two more hex digits make 65506 bytes, one too many.
    QVERIFY(!tooLong.injection("A", "C", "4096", true, strData + "61"));
    QVERIFY(capture.contains(QStringLiteral("DltControlRequest::injection: refused, 65506 data bytes do not fit one request")));
    // Text data carry a zero byte more.
    QVERIFY(!tooLong.injection("A", "C", "4096", false, QString(iMaxData, QLatin1Char('a'))));
    // With its zero byte, text of 65504 characters fills the request exactly. The object accepts
    // it although it has just refused two calls.
    QVERIFY(tooLong.injection("A", "C", "4096", false, QString(iMaxData - 1, QLatin1Char('a'))));
}

void TestDltRequests::timestampIsTheUptime()
{
    // The monotonic clock in tenths of milliseconds, read around the stamps.
    const auto clockNow = [] {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Whole milliseconds times ten: 12.3456 s gives 123450. The cast wraps after 2^32 units,
        // about five days of uptime.
        return quint32((quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1000000) * 10);
    };
    const quint32 uClockFirst = clockNow();
    const quint32 uBefore = DltControlRequest::uptimeStamp();
    DltControlRequest r;
    QVERIFY(r.getSoftwareVersion());
    const QByteArray ba = r.bytes(false);
    const quint32 uAfter = DltControlRequest::uptimeStamp();
    const quint32 uStamp = qFromBigEndian<quint32>(ba.constData() + 8);
    const quint32 uClockLast = clockNow();
    // Unsigned differences keep the order valid across a wrap: with uBefore 4294967290 and uStamp
    // 4 the difference is 10. Comparing the values directly would fail there.
    QVERIFY2(uStamp - uBefore <= uAfter - uBefore, qPrintable(QStringLiteral("%1 %2 %3").arg(uBefore).arg(uStamp).arg(uAfter)));
    QVERIFY2(uBefore - uClockFirst <= uClockLast - uClockFirst && uAfter - uClockFirst <= uClockLast - uClockFirst,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(uClockFirst).arg(uBefore).arg(uAfter).arg(uClockLast)));
}

void TestDltRequests::recordKeepsItsStorageHeader()
{
    DltControlRequest r;
    QVERIFY(r.setTimingPackets(true));
    const qint64 tNow = QDateTime::currentSecsSinceEpoch();
    r.bytes(false);
    DltMessage &msg = r.record();
    // The record includes a 16-byte storage header in front of the 22 header bytes, although the
    // bytes just sent began with the standard header.
    QCOMPARE(msg.headersize, 38);
    QCOMPARE(QByteArray(msg.storageheader->pattern, 4), QByteArray("DLT\x01", 4));
    QCOMPARE(QByteArray(msg.storageheader->ecu, 4), QByteArray("ZEMA"));
    // Two seconds of tolerance, as the clock may move on between reading tNow and filling the
    // header. The signed 64-bit difference keeps a stamp slightly before tNow from turning into a
    // huge number.
    QVERIFY(qAbs(qint64(msg.storageheader->seconds) - tNow) <= 2);
    QCOMPARE(r.payload(), hexBytes("0B000000 01"));
}

void TestDltRequests::requestsReadBackAsControlRequests()
{
    DltControlRequest r;
    QVERIFY(r.setDefaultLogLevel(3));
    DecodedDltMessage message;
    QVERIFY(message.parse(r.bytes(false), false));
    QCOMPARE(message.m_strEcuId, QStringLiteral("ZEMA"));
    QCOMPARE(message.typeName(), QStringLiteral("control"));
    QCOMPARE(message.subtypeName(), QStringLiteral("request"));
    // The parser replaces the service id 0x11 by its name and shows the remaining payload in hex:
    // level 03, then the letters of 'remo'.
    QCOMPARE(message.payloadText(), QStringLiteral("[set_default_log_level] 03 72 65 6d 6f"));
}

QTEST_GUILESS_MAIN(TestDltRequests)
#include "tst_dltrequests.moc"
