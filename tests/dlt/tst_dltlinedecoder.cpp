// The DLT item's receive path without the item: pieces of a stream, as hex text or
// bytes, become one line per DLT message, in order, each a copy of the piece that
// completed it; non-verbose messages decoded by a generated catalogue.

#include "dlt/dltlinedecoder.h"

#include "dltbytes.h"
#include "fibexdocs.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Piece
{
    QByteArray baBytes;
    bool bAsText;
};

// Builds the received message for one piece. A null separator leaves the blanks that toHex(' ')
// writes, while an empty but non-null one joins the digits with nothing between them, so "44 4C"
// becomes "444C". Bytes ignore the separator.
Message piece(const QByteArray &baBytes, bool bAsText, const QString &strHexSeparator = QString())
{
    // The stamp is fixed and not the current time, so a line can be checked for carrying its
    // piece's own time.
    const QDateTime tStamp(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
    if (bAsText) {
        const QString strHex = QString::fromLatin1(baBytes.toHex(' ').toUpper());
        return Message(QStringLiteral("Dev"), QStringLiteral("Next"), tStamp,
                       strHexSeparator.isNull() ? strHex : strHex.split(u' ').join(strHexSeparator),
                       QStringLiteral("meta"));
    }
    return Message(QStringLiteral("Dev"), QStringLiteral("Next"), tStamp, baBytes, QStringLiteral("meta"));
}

// A verbose message with a single string argument. The terminating zero is part of the argument's
// bytes and counts towards the message size that the cuts are computed from.
QByteArray textMessage(quint8 uCounter, const QByteArray &baText)
{
    return verboseMessage(uCounter, {stringArgument(baText + '\0')});
}

} // namespace

// Qt Test pairs each test with the slot of the same name plus _data and runs it once per row.
// Tests that feed a stream make their own decoder, because a decoder keeps an unfinished message
// between calls and would carry it into the next row.
class TestDltLineDecoder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void linesOfPieces_data();
    void linesOfPieces();
    void lineKeepsTheFieldsOfItsPiece_data();
    void lineKeepsTheFieldsOfItsPiece();
    void nonVerboseThroughCatalogue();
    void lineWithoutLineBreaks_data();
    void lineWithoutLineBreaks();
    void hexTextAsQByteArrayReadsIt_data();
    void hexTextAsQByteArrayReadsIt();
    void randomHexTexts_data();
    void randomHexTexts();
};

void TestDltLineDecoder::linesOfPieces_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("cuts");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QList<int>>("linesPerPiece");

    const QByteArray baThree = textMessage(1, "one") + textMessage(2, "two") + textMessage(3, "three");
    // The cut lies ten bytes into the third message, so the first piece completes two messages and
    // leaves ten bytes waiting for the second piece.
    const int iTwoAndHalf = int(textMessage(1, "one").size() + textMessage(2, "two").size()) + 10;
    QTest::newRow("two and a half as text, the rest completes the third")
        << baThree << QList<int>{iTwoAndHalf} << true << QList<int>{2, 1};
    QTest::newRow("two and a half as bytes, the rest completes the third")
        << baThree << QList<int>{iTwoAndHalf} << false << QList<int>{2, 1};
    // For a message of n bytes the cuts are 1 to n-1, and the test adds n itself, which gives n
    // pieces of one byte. The expected counts are n-1 zeros and a final 1.
    QTest::newRow("one byte at a time: a line only where a message ends")
        << textMessage(7, "x") << [] {
               QList<int> l;
               for (int i = 1; i < textMessage(7, "x").size(); ++i)
                   l << i;
               return l;
           }() << false
        << [] {
               // Round brackets matter here: they make a list of that many zeros, where braces
               // would make a list of two elements.
               QList<int> l(textMessage(7, "x").size(), 0);
               l.last() = 1;
               return l;
           }();
    // With no cuts the stream arrives as one piece, so both messages must be found behind their
    // four-byte headers in a single call.
    QTest::newRow("serial headers in front") << hexBytes("'DLS' 01") + textMessage(1, "a") + hexBytes("'DLS' 01")
                                                    + textMessage(2, "b")
                                             << QList<int>{} << true << QList<int>{2};
}

void TestDltLineDecoder::linesOfPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, cuts);
    QFETCH(bool, asText);
    QFETCH(QList<int>, linesPerPiece);

    DltLineDecoder decoder;
    // The reference decoder gets the entire stream as bytes in one call. Its lines are the
    // expected ones, so neither the cuts nor the hex form may change a line's text.
    DltLineDecoder whole;
    QStringList lExpected;
    whole.decode(piece(stream, false), [&](const Message &m) { lExpected << m.m_strPayload; });

    QStringList lLines;
    QList<int> lCounts;
    int iFrom = 0;
    // The end of the stream closes the last piece. Without it the bytes after the last cut would
    // never be decoded, and a row with no cuts would decode nothing.
    cuts << int(stream.size());
    for (int iCut : std::as_const(cuts)) {
        // decode() returns how many lines it handed to the callback in this call, which is 0 while
        // a message is still incomplete.
        lCounts << decoder.decode(piece(stream.mid(iFrom, iCut - iFrom), asText),
                                  [&](const Message &m) { lLines << m.m_strPayload; });
        iFrom = iCut;
    }
    QCOMPARE(lCounts, linesPerPiece);
    QCOMPARE(lLines, lExpected);
    // Every row ends on a message boundary, so nothing may be left waiting in the splitter.
    QCOMPARE(decoder.splitter().pending(), 0);
}

void TestDltLineDecoder::lineKeepsTheFieldsOfItsPiece_data()
{
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QString>("separator");
    QTest::newRow("bytes") << false << QString();
    QTest::newRow("hex text with blanks") << true << QStringLiteral(" ");
    QTest::newRow("hex text without blanks") << true << QStringLiteral("");
    // Three characters stand between each two bytes, none of them a hex digit, and one of them is
    // a line feed.
    QTest::newRow("hex text with other characters between") << true << QStringLiteral(":-\n");
}

void TestDltLineDecoder::lineKeepsTheFieldsOfItsPiece()
{
    QFETCH(bool, asText);
    QFETCH(QString, separator);
    // The argument text holds a carriage return and a line feed.
    const QByteArray baStream = verboseMessage(5, {stringArgument("a\r\nb"), uint32Argument(42)}, false, "APP1",
                                               "CON1", 0x41, 1234);
    const Message mIn = piece(baStream, asText, separator);
    DltLineDecoder decoder;
    QList<Message> lOut;
    // A failing QCOMPARE leaves the function, so the count of 1 also guards the constFirst() below
    // against an empty list.
    QCOMPARE(decoder.decode(mIn, [&](const Message &m) { lOut << m; }), 1);
    const Message &mOut = lOut.constFirst();
    // The counter 5 and the ids appear as given, and 1234 is shown as 0.1234. The 2 before the
    // text is the number of arguments, and "a\r\nb" becomes "ab".
    QCOMPARE(mOut.m_strPayload, QStringLiteral("1970/01/01 00:00:00.000000 0.1234 5 ECU1 APP1 CON1 0 log info verbose 2 ab 42"));
    QCOMPARE(mOut.m_strSource, mIn.m_strSource);
    QCOMPARE(mOut.m_strTarget, mIn.m_strTarget);
    QCOMPARE(mOut.m_tTimestamp, mIn.m_tTimestamp);
    QCOMPARE(mOut.m_strMetadata, mIn.m_strMetadata);
    // Only the text payload is replaced by the decoded line; the byte payload stays as the piece
    // had it, whether that came as bytes or as text.
    QCOMPARE(mOut.m_baPayload, mIn.m_baPayload);
}

void TestDltLineDecoder::nonVerboseThroughCatalogue()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The frame lists its parts in order: P_SPEED has length 0 and adds only its text, then P_U16
    // takes the two payload bytes.
    writeFile(dir.filePath("cat.xml"), document(frame("ID_10", "LOG1", "CTX1", {"P_SPEED", "P_U16"})
                                                + pdu("P_SPEED", "Speed:", "0", "S_STRG_ASCII")
                                                + pdu("P_U16", "", "2", "S_UINT16")));
    // The bytes 2c 01 are little-endian, 0x012C, which is 300. Id 10 matches the frame ID_10,
    // while id 99 has no frame.
    const QByteArray baStream = nonVerboseMessage(10, hexBytes("2c01")) + nonVerboseMessage(99, hexBytes("0102"));

    // One decoder serves both passes, so a catalogue must also take effect when it is loaded after
    // messages have already been decoded.
    DltLineDecoder decoder;
    QStringList lBefore;
    decoder.decode(piece(baStream, false), [&](const Message &m) { lBefore << m.m_strPayload; });
    QVERIFY(decoder.loadFibex(dir.filePath("cat.xml")));
    QStringList lAfter;
    decoder.decode(piece(baStream, false), [&](const Message &m) { lAfter << m.m_strPayload; });

    QCOMPARE(lAfter.size(), 2);
    QVERIFY2(lAfter.at(0).endsWith(QLatin1String(" LOG1 CTX1 0 log info non-verbose 2 Speed: 300")), qPrintable(lAfter.at(0)));
    // Without the catalogue the text is absent, which shows that "Speed:" comes from the loaded
    // file and not from the message.
    QVERIFY2(!lBefore.at(0).contains(QLatin1String("Speed:")), qPrintable(lBefore.at(0)));
    // An id the catalogue does not know keeps its undecoded form.
    QCOMPARE(lAfter.at(1), lBefore.at(1));

    QVERIFY(!decoder.loadFibex(dir.filePath("missing.xml")));
    QVERIFY(!decoder.fibexError().isEmpty());
}

void TestDltLineDecoder::lineWithoutLineBreaks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("none") << QByteArray("plain text");
    // Nothing remains of this argument, so its line must end in the argument count and the blank
    // after it.
    QTest::newRow("only line breaks") << QByteArray("\r\n\n\r");
    QTest::newRow("at the start") << QByteArray("\r\nabc");
    QTest::newRow("at the end") << QByteArray("abc\r\n");
    QTest::newRow("one in a long run") << QByteArray(37, 'x') + '\n' + QByteArray(41, 'y');
    QTest::newRow("many among letters beyond ASCII") << QByteArray("a\rb\nc\r\nd \xc3\xa9\n\xe4\xb8\x96\r");
    // These are 0x09, 0x0B, 0x0C and 0x0E, the direct neighbours of line feed 0x0A and carriage
    // return 0x0D. A range check in place of two exact comparisons would drop some of them.
    QTest::newRow("other control characters stay") << QByteArray("\t\x0b\x0c\x0e");
}

// No line carries a carriage return or a line feed, wherever the message had them.
void TestDltLineDecoder::lineWithoutLineBreaks()
{
    QFETCH(QByteArray, text);
    DltLineDecoder decoder;
    QStringList lLines;
    decoder.decode(piece(verboseMessage(1, {stringArgument(text)}), false),
                   [&](const Message &m) { lLines << m.m_strPayload; });
    QCOMPARE(lLines.size(), 1);
    const QString strExpected = QString::fromUtf8(text).remove(u'\r').remove(u'\n');
    // The 1 is the argument count. Comparing only the end of the line keeps the header fields out
    // of this test.
    QVERIFY2(lLines.constFirst().endsWith(QLatin1String(" 1 ") + strExpected), qPrintable(lLines.constFirst()));
    QVERIFY(!lLines.constFirst().contains(u'\r') && !lLines.constFirst().contains(u'\n'));
}

// The hex text of a piece is read as QByteArray::fromHex reads its Latin-1
// form, whichever way the text is written.
void TestDltLineDecoder::hexTextAsQByteArrayReadsIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("upper case, as a device writes it") << "444C5301" << QByteArray("DLS\x01", 4);
    QTest::newRow("lower and mixed case") << "0aFf" << QByteArray("\x0a\xff", 2);
    QTest::newRow("longer than one step of sixteen")
        << "000102030405060708090A0B0C0D0E0F1011" << QByteArray::fromHex("000102030405060708090A0B0C0D0E0F1011");
    QTest::newRow("blanks between the bytes") << "44 4C 53 01" << QByteArray("DLS\x01", 4);
    // Digits are paired from the end: BC forms the last byte, and the A left over becomes 0x0A.
    QTest::newRow("an odd digit stands alone in front") << "ABC" << QByteArray("\x0a\xbc", 2);
    // With 33 digits the last pair is "12" and the first 1 stands alone, giving 01, fifteen times
    // 11, then 12. The odd count thus shifts every pair in the long run.
    QTest::newRow("odd count after a long even run") << QString(32, u'1') + "2" << QByteArray::fromHex(QByteArray(32, '1') + "2");
    // Skipping the G leaves 33 digits, so the pairs are not those seen in the text: the end reads
    // DE E0 FF and the first 0 stands alone.
    QTest::newRow("a letter beyond F in the middle of a long run")
        << "00112233445566778899AABBCCDDEEG0FF" << QByteArray::fromHex("00112233445566778899AABBCCDDEEG0FF");
    // The literal is split because a hex escape takes all hex digits that follow it, so "42" would
    // otherwise join the escape. The euro sign yields no digit, which leaves 4142.
    QTest::newRow("characters beyond Latin-1 are skipped")
        << QString::fromUtf8("41\xE2\x82\xAC" "42") << QByteArray("AB", 2);
    // U+0131 has the low byte 0x31, the digit 1. Cutting code units down to a byte would read
    // "141" and give two bytes, 01 41.
    QTest::newRow("a code unit whose low byte is a digit") << QString(QChar(0x0131)) + "41" << QByteArray("A", 1);
    // These are U+00C1 and U+00E1, which differ from A and a only in the top bit of the byte, so
    // masking that bit would turn them into digits.
    QTest::newRow("Latin-1 letters are no digits") << QString::fromUtf8("\xC3\x81\xC3\xA1") + "41" << QByteArray("A", 1);
    QTest::newRow("no digits at all") << "xyz!" << QByteArray();
}

void TestDltLineDecoder::hexTextAsQByteArrayReadsIt()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Checks the row itself against Qt first, so a wrong expected value is not mistaken for a
    // wrong result of the decoder.
    QCOMPARE(QByteArray::fromHex(text.toLatin1()), bytes);
    QCOMPARE(DltLineDecoder::hexBytes(text), bytes);
    const Message mText(QStringLiteral("Dev"), QString(), QDateTime(), text, QString());
    QCOMPARE(DltLineDecoder::streamBytes(mText), text.isEmpty() ? QByteArray() : bytes);
}

void TestDltLineDecoder::randomHexTexts_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 uSeed : {1u, 7u, 99u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(uSeed))) << uSeed;
    // Each run also tries a new seed. It is part of the row name, so a failing run can be repeated
    // by adding that number to the fixed seeds above.
    const quint32 uFresh = QRandomGenerator::global()->generate();
    QTest::newRow(qPrintable(QStringLiteral("seed %1 (fresh)").arg(uFresh))) << uFresh;
}

// Texts of digits with now and then another character: the same bytes as
// QByteArray::fromHex of the Latin-1 form.
void TestDltLineDecoder::randomHexTexts()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    // Beside each range of digits, bytes whose other bits look like one, and
    // code units whose low byte is one.
    const QString strOthers = QStringLiteral(" :gG/@`\x7f\xff\xc1\xe6\x86\x90") + QChar(0x0130) + QChar(0x4e16)
        + QChar(0xD800) + QChar(0x0141) + QChar(0x0239);
    const QString strDigits = QStringLiteral("0123456789ABCDEFabcdef");
    for (int iText = 0; iText < 2000; ++iText) {
        QString strText;
        // Over several steps of thirty-two digits and the last sixteen.
        const int iLength = rng.bounded(160);
        // Sets how rare other characters are in this text: at 1 every character is one, since
        // bounded(1) is always 0, and near 200 many texts are unbroken runs of digits.
        const int iOtherEvery = 1 + rng.bounded(200);
        for (int i = 0; i < iLength; ++i) {
            // The casts to int select the matching overload of bounded(), as size() has a wider
            // type in Qt 6.
            strText += rng.bounded(iOtherEvery) == 0 ? strOthers.at(rng.bounded(int(strOthers.size())))
                                                      : strDigits.at(rng.bounded(int(strDigits.size())));
        }
        QVERIFY2(DltLineDecoder::hexBytes(strText) == QByteArray::fromHex(strText.toLatin1()), qPrintable(strText));
    }
}

QTEST_GUILESS_MAIN(TestDltLineDecoder)
#include "tst_dltlinedecoder.moc"
