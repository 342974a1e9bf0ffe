/*
 * Cuts DLT byte streams into chunks, appends them to a DltStreamSplitter and checks which messages
 * next() hands out. Results are compared as "counter payload" lines. Without synchronisation
 * messages follow one another by their length; with it the serial header DLS 01 marks each start.
 * The counters pending(), dropped() and received() show what became of the other bytes.
 */
#include "dlt/dltstreamsplitter.h"

#include "common/tracecapture.h"
#include "dltbytes.h"

#include <QTest>

namespace {

const QByteArray g_baSerial("DLS\x01", 4);

QByteArray text(quint8 uCounter, const QByteArray &baText, bool bBig = false)
{
    return verboseMessage(uCounter, {stringArgument(baText, bBig, true)}, bBig);
}

QByteArray number(quint8 uCounter, quint32 u, bool bBig = false)
{
    return verboseMessage(uCounter, {uint32Argument(u, bBig)}, bBig);
}

// A complete verbose message whose argument has the fixed-point bit.
QByteArray undecodable(quint8 uCounter)
{
    // The type reads 0x1023 in little-endian: bit 0x1000 on top of 0x23. The message length is
    // still right, so the splitter can step over the whole message.
    return verboseMessage(uCounter, {hexBytes("23100000 01000000")});
}

// Takes every message that is complete; "counter payload" per message.
QStringList drain(DltStreamSplitter &splitter)
{
    QStringList lLines;
    DecodedDltMessage message;
    while (splitter.next(message))
        lLines << QString::number(message.m_uMessageCounter) + QLatin1Char(' ') + message.payloadText();
    return lLines;
}

// One splitter lives through all chunks, so the bytes of an incomplete message wait in it for the
// next append().
QStringList feed(const QList<QByteArray> &lChunks, bool bSync)
{
    DltStreamSplitter splitter;
    splitter.setSyncToSerialHeader(bSync);
    QStringList lLines;
    for (const QByteArray &ba : lChunks) {
        splitter.append(ba);
        lLines << drain(splitter);
    }
    return lLines;
}

} // namespace

class TestDltSplitter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameLinesWhateverTheChunking_data();
    void sameLinesWhateverTheChunking();
    void twoMessagesInOneChunk();
    void messageOverThreeChunks();
    void serialHeaderOnlyInFrontWithoutSync();
    void undecodableMessageIsSkippedOnce_data();
    void undecodableMessageIsSkippedOnce();
    void largestMessageBehindSerialHeaderIsNotDropped();
    void synchronisedKeepsOnlyPartialHeader_data();
    void synchronisedKeepsOnlyPartialHeader();
    void cutMessageBetweenHeadersIsDropped();
    void clearRestartsTheStream();
};

void TestDltSplitter::sameLinesWhateverTheChunking_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("sync");
    QTest::addColumn<QStringList>("lines");

    const QByteArray m1 = text(1, "one");
    const QByteArray m2 = number(2, 7, true);
    const QByteArray m3 = nonVerboseMessage(1234, "AB");
    // The text holds the four bytes of a serial header; the length 15 counts 4 + 4 + 7 bytes.
    const QByteArray m4 = text(4, QByteArray("has DLS\x01 inside", 15));
    const QStringList lAll{"1 one", "2 7", "0 [1234]  AB|41 42", "4 has DLS\u0001 inside"};

    QTest::newRow("plain messages") << m1 + m2 + m3 + m4 << false << lAll;
    QTest::newRow("serial headers, not synchronised")
        << g_baSerial + m1 + g_baSerial + m2 + g_baSerial + m3 + g_baSerial + m4 << false << lAll;
    // With synchronisation the DLS 01 inside m4 counts as the start of a new message, so m4 is
    // given up and just three lines are expected.
    QTest::newRow("serial headers, synchronised")
        << g_baSerial + m1 + g_baSerial + m2 + g_baSerial + m3 + g_baSerial + m4 << true
        << lAll.mid(0, 3);
    // The stray bytes form false starts: after "xDLS" the search must drop three matching bytes
    // and match again from the next D.
    QTest::newRow("garbage before, between and after, synchronised")
        << QByteArray("noise") + g_baSerial + m1 + "DD" + g_baSerial + m2 + "xDLS" + g_baSerial + m3 + "DL"
               + g_baSerial + m1 + "tail D"
        << true << QStringList{"1 one", "2 7", "0 [1234]  AB|41 42", "1 one"};
    QTest::newRow("headers that break off, synchronised")
        << QByteArray("DLS\x02") + g_baSerial + m2 + "DLSD" + g_baSerial + m1 << true << QStringList{"2 7", "1 one"};
    QTest::newRow("undecodable message between, not synchronised")
        << m1 + undecodable(9) + m2 + undecodable(9) << false << QStringList{"1 one", "2 7"};
    QTest::newRow("undecodable message between, synchronised")
        << g_baSerial + m1 + g_baSerial + undecodable(9) + g_baSerial + m2 << true << QStringList{"1 one", "2 7"};
    // Twenty bytes are less than the 26-byte header, so m2 gives no line.
    QTest::newRow("incomplete last message waits")
        << m1 + m2.left(20) << false << QStringList{"1 one"};
}

void TestDltSplitter::sameLinesWhateverTheChunking()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, sync);
    QFETCH(QStringList, lines);
    const TraceCapture trace;

    QCOMPARE(feed({stream}, sync), lines);
    // The cut runs from 0 to the full size, so an empty first and an empty last chunk are covered
    // too. QFAIL puts the cut position into the failure text.
    for (int iCut = 0; iCut <= stream.size(); ++iCut) {
        const QStringList lGot = feed({stream.left(iCut), stream.mid(iCut)}, sync);
        if (lGot != lines)
            QFAIL(qPrintable(QStringLiteral("cut at %1: %2").arg(iCut).arg(lGot.join(QLatin1String(" | ")))));
    }
    QList<QByteArray> lBytes;
    for (char c : stream)
        lBytes << QByteArray(1, c);
    QCOMPARE(feed(lBytes, sync), lines);
}

void TestDltSplitter::twoMessagesInOneChunk()
{
    DltStreamSplitter splitter;
    splitter.append(text(1, "a") + text(2, "b"));
    DecodedDltMessage message;
    QVERIFY(splitter.next(message));
    QCOMPARE(message.m_uMessageCounter, quint8(1));
    QVERIFY(splitter.next(message));
    QCOMPARE(message.m_uMessageCounter, quint8(2));
    QVERIFY(!splitter.next(message));
    QCOMPARE(splitter.pending(), 0);
    // received() counts appended bytes and does not shrink when messages are taken.
    QCOMPARE(splitter.received(), quint32(2 * text(1, "a").size()));
}

void TestDltSplitter::messageOverThreeChunks()
{
    const QByteArray ba = text(3, "three chunks");
    DltStreamSplitter splitter;
    DecodedDltMessage message;
    // Three bytes end inside the two-byte length at offsets 2 and 3; the next chunk ends at byte
    // 23, still inside the 26-byte header.
    splitter.append(ba.left(3));
    QVERIFY(!splitter.next(message));
    splitter.append(ba.mid(3, 20));
    QVERIFY(!splitter.next(message));
    splitter.append(ba.mid(23));
    QVERIFY(splitter.next(message));
    QCOMPARE(message.payloadText(), QStringLiteral("three chunks"));
}

void TestDltSplitter::serialHeaderOnlyInFrontWithoutSync()
{
    const QByteArray ba = text(5, "x");
    DltStreamSplitter splitter;
    DecodedDltMessage message;
    splitter.append(g_baSerial + ba + "?" + g_baSerial + ba);
    QVERIFY(splitter.next(message));
    QCOMPARE(splitter.pending(), 1 + 4 + ba.size());
    // "?DLS" reads as a header with a length far beyond the bytes.
    QVERIFY(!splitter.next(message));
    // The four bytes read as HTYP 0x3F, counter 'D' and length 0x4C53, which is 19539, so the
    // splitter waits and discards nothing.
    QCOMPARE(splitter.pending(), 1 + 4 + ba.size());
}

void TestDltSplitter::undecodableMessageIsSkippedOnce_data()
{
    QTest::addColumn<bool>("sync");
    QTest::newRow("not synchronised") << false;
    QTest::newRow("synchronised") << true;
}

void TestDltSplitter::undecodableMessageIsSkippedOnce()
{
    QFETCH(bool, sync);
    TraceCapture trace;
    const QByteArray baPrefix = sync ? g_baSerial : QByteArray();
    const QByteArray baBad = undecodable(9);
    const QByteArray baStream = baPrefix + baBad + baPrefix + text(1, "after");
    QList<QByteArray> lBytes;
    for (char c : baStream)
        lBytes << QByteArray(1, c);
    // Far below the pending limit the good message behind comes through at once.
    QCOMPARE(feed(lBytes, sync), QStringList{"1 after"});
    // The traced size leaves out the serial header. A count of 1 shows that the message was
    // removed at the first failure and not parsed again with each later byte.
    QCOMPARE(trace.count(QStringLiteral("DltStreamSplitter::next: skipped an undecodable message of %1 bytes")
                             .arg(baBad.size())),
             1);
}

void TestDltSplitter::largestMessageBehindSerialHeaderIsNotDropped()
{
    // LEN 65535: header 26, one raw argument of 65535 - 26 - 6 bytes.
    const QByteArray baData(65535 - 26 - 6, 'r');
    const QByteArray baMessage = verboseMessage(8, {word32(0x400, false) + word16(quint16(baData.size()), false) + baData});
    QCOMPARE(baMessage.size(), 65535);
    const QByteArray baStream = g_baSerial + baMessage;
    // The stream is 65539 bytes long. Each cut leaves more than 65535 bytes pending with the
    // message one to three bytes short, so a pending limit that forgot the serial header would
    // drop it.
    for (int iCut : {65536, 65537, 65538}) {
        DltStreamSplitter splitter;
        DecodedDltMessage message;
        splitter.append(baStream.left(iCut));
        QVERIFY(!splitter.next(message));
        QCOMPARE(splitter.pending(), iCut);
        splitter.append(baStream.mid(iCut));
        QVERIFY2(splitter.next(message), qPrintable(QString::number(iCut)));
        QCOMPARE(message.m_lArguments.at(0).m_baData, baData);
        QCOMPARE(splitter.dropped(), quint32(0));
    }
}

void TestDltSplitter::synchronisedKeepsOnlyPartialHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pending");

    // What stays pending is the longest end of the bytes that could begin DLS 01: two bytes of
    // "garbageDL", none of "garbageL".
    QTest::newRow("ends with D") << QByteArray("garbageD") << 1;
    QTest::newRow("ends with DL") << QByteArray("garbageDL") << 2;
    QTest::newRow("ends with DLS") << QByteArray("garbageDLS") << 3;
    QTest::newRow("ends with DLSx") << QByteArray("garbageDLSx") << 0;
    QTest::newRow("ends with L") << QByteArray("garbageL") << 0;
}

void TestDltSplitter::synchronisedKeepsOnlyPartialHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pending);
    DltStreamSplitter splitter;
    splitter.setSyncToSerialHeader(true);
    DecodedDltMessage message;
    // Garbage arriving chunk after chunk never piles up.
    for (int i = 0; i < 3; ++i) {
        splitter.append(bytes);
        QVERIFY(!splitter.next(message));
        QCOMPARE(splitter.pending(), pending);
    }
    // Whatever was appended and is not pending counts as dropped: for "garbageD" 3 * 8 - 1 = 23.
    QCOMPARE(splitter.dropped(), quint32(3 * bytes.size() - pending));
    // mid(pending) supplies just the missing rest of the header: for one pending byte, LS 01.
    splitter.append(g_baSerial.mid(pending) + text(6, "synced"));
    QCOMPARE(drain(splitter), QStringList{"6 synced"});
}

void TestDltSplitter::cutMessageBetweenHeadersIsDropped()
{
    // The second message lacks its last three bytes. Going by its length would swallow DLS of the
    // next header; the synchronised splitter gives the message up at that header.
    const QByteArray baStream = g_baSerial + text(1, "one") + g_baSerial + number(2, 7).chopped(3) + g_baSerial
        + nonVerboseMessage(1234, "AB");
    DltStreamSplitter splitter;
    splitter.setSyncToSerialHeader(true);
    splitter.append(baStream);
    QCOMPARE(drain(splitter), QStringList({"1 one", "0 [1234]  AB|41 42"}));
    // The serial header of the cut message is dropped along with its bytes, hence the + 4.
    QCOMPARE(splitter.dropped(), quint32(number(2, 7).size() - 3 + 4));
}

void TestDltSplitter::clearRestartsTheStream()
{
    DltStreamSplitter splitter;
    splitter.setSyncToSerialHeader(true);
    splitter.setWithSerialHeader(true);
    // left(10) applies to the message alone, so 14 bytes wait. A following serial header would
    // push them out as well, so it is pending() that shows clear() discarding them. Both settings
    // must outlast the call.
    splitter.append(g_baSerial + text(1, "half").left(10));
    splitter.clear();
    QCOMPARE(splitter.pending(), 0);
    QCOMPARE(splitter.received(), quint32(0));
    QVERIFY(splitter.syncToSerialHeader());
    QVERIFY(splitter.withSerialHeader());
    splitter.append(g_baSerial + text(2, "whole"));
    QCOMPARE(drain(splitter), QStringList{"2 whole"});
}

QTEST_GUILESS_MAIN(TestDltSplitter)
#include "tst_dltsplitter.moc"
