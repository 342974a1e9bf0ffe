/*
 * Tests the two-line text record of a message, one line for the payload and one for the metadata,
 * in both directions. Each line holds a prefix, the time, the source and the text, parted by a
 * colon and two blanks. A record has a plain form and an escaped form, told apart by a backslash
 * right after the colon of the prefix. The tests fix the exact bytes that format writes, feed them
 * back through parse by way of splitRecord, and then give parse and unescape hand-written input.
 */
#include "core/messagerecord.h"

#include <QTest>

namespace {

// The record shows time to the millisecond and without a zone, so a local time with 456 ms comes
// back equal.
const QDateTime g_tStamp(QDate(2024, 1, 2), QTime(10, 20, 30, 456));

// Cuts the bytes before decoding them. This splits no character, because the byte 0A never occurs
// inside a multi-byte UTF-8 sequence. An empty record gives an empty list.
QStringList splitRecord(const QByteArray &baRecord)
{
    // Lines as a reader gets them: each with its own line feed.
    QStringList lLines;
    qsizetype iStart = 0;
    while (iStart < baRecord.size()) {
        qsizetype iEnd = baRecord.indexOf('\n', iStart);
        // iEnd is one past the line feed, or the end of the data if none is left. For "a\nb" it is
        // 2 and then 3, which gives "a\n" and "b".
        iEnd = iEnd < 0 ? baRecord.size() : iEnd + 1;
        lLines.append(QString::fromUtf8(baRecord.mid(iStart, iEnd - iStart)));
        iStart = iEnd;
    }
    return lLines;
}

} // namespace

class TestMessageRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formatsTwoLines_data();
    void formatsTwoLines();
    void roundTrip_data();
    void roundTrip();
    void parsesForeignLines_data();
    void parsesForeignLines();
    void unescapeKeepsUnknownSequences_data();
    void unescapeKeepsUnknownSequences();
};

void TestMessageRecord::formatsTwoLines_data()
{
    QTest::addColumn<Message>("message");
    QTest::addColumn<QByteArray>("expected");

    // Both prefixes are 11 characters wide, so the time stamps line up: "Message:" takes three
    // blanks, "Metadata:" two.
    QTest::newRow("text payload")
        << Message("S1", "", g_tStamp, "abc", "trace")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  S1:  abc\n"
                      "Metadata:  2024.01.02 10:20:30.456:  S1:  trace\n");
    // The byte 0A is a line feed, but as hex digits it cannot break the line, so the record keeps
    // its plain form.
    QTest::newRow("bytes only are recorded as upper-case hex")
        << Message("S1", "", g_tStamp, QByteArray::fromHex("0aff10"), "")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  S1:  0AFF10\n"
                      "Metadata:  2024.01.02 10:20:30.456:  S1:  \n");
    Message both("S1", "", g_tStamp, "txt", "m");
    both.m_baPayload = "\x01";
    QTest::newRow("text wins over bytes")
        << both
        << QByteArray("Message:   2024.01.02 10:20:30.456:  S1:  txt\n"
                      "Metadata:  2024.01.02 10:20:30.456:  S1:  m\n");
    // The metadata holds a backslash and an n, not a line feed. The missing mark in the prefix
    // tells a reader to leave them alone.
    QTest::newRow("backslashes stand as they are")
        << Message("S\\1", "", g_tStamp, "C:\\new\\dir", "x\\ny")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  S\\1:  C:\\new\\dir\n"
                      "Metadata:  2024.01.02 10:20:30.456:  S\\1:  x\\ny\n");
    // Gives the same bytes as the first row, so one line feed at the end of a field cannot be
    // recovered from the record.
    QTest::newRow("a line feed at the end of a field ends its line")
        << Message("S1", "", g_tStamp, "abc\n", "trace\n")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  S1:  abc\n"
                      "Metadata:  2024.01.02 10:20:30.456:  S1:  trace\n");
    QTest::newRow("carriage returns alone keep the plain form")
        << Message("S1", "", g_tStamp, "a\rb\r\n", "c\r")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  S1:  a\rb\r\n"
                      "Metadata:  2024.01.02 10:20:30.456:  S1:  c\r\n");
    // One inner line feed switches both lines to the escaped form: even the metadata "x" gets the
    // mark, and the backslash in the source is doubled. The mark takes the place of one blank,
    // which keeps the width at 11.
    QTest::newRow("a line feed inside the payload escapes the record")
        << Message("S\\1", "", g_tStamp, "a\nb\r\nc\\", "x")
        << QByteArray("Message:\\  2024.01.02 10:20:30.456:  S\\\\1:  a\\nb\\r\\nc\\\\\n"
                      "Metadata:\\ 2024.01.02 10:20:30.456:  S\\\\1:  x\n");
    QTest::newRow("a line feed inside the metadata escapes the record")
        << Message("S", "", g_tStamp, "p\n", "x\ny")
        << QByteArray("Message:\\  2024.01.02 10:20:30.456:  S:  p\n"
                      "Metadata:\\ 2024.01.02 10:20:30.456:  S:  x\\ny\n");
    // The last line feed ends the line as usual; the one before it counts as inner and is written
    // as a backslash and n.
    QTest::newRow("two line feeds at the end escape the record")
        << Message("S", "", g_tStamp, "p\n\n", "")
        << QByteArray("Message:\\  2024.01.02 10:20:30.456:  S:  p\\n\n"
                      "Metadata:\\ 2024.01.02 10:20:30.456:  S:  \n");
    // The expected literal is broken before "e" because e is a hex digit and would otherwise be
    // read as part of the escape \x9f.
    QTest::newRow("non-Latin-1 text is UTF-8")
        << Message(QString::fromUtf8("Grüße"), "", g_tStamp, QString::fromUtf8("€ ✓"), "")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  Gr\xc3\xbc\xc3\x9f" "e:  \xe2\x82\xac \xe2\x9c\x93\n"
                      "Metadata:  2024.01.02 10:20:30.456:  Gr\xc3\xbc\xc3\x9f" "e:  \n");
    // Chained QString::arg calls would replace a %1 that came in with an earlier field; the texts
    // must come out unchanged.
    QTest::newRow("placeholders stay literal")
        << Message("%1", "", g_tStamp, "%2 %1", "%3")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  %1:  %2 %1\n"
                      "Metadata:  2024.01.02 10:20:30.456:  %1:  %3\n");
    // Only the time text is missing. Its separator stays, so the fields after it keep their order.
    QTest::newRow("null time stamp leaves the time empty")
        << Message("S", "", QDateTime(), "p", "")
        << QByteArray("Message:   :  S:  p\nMetadata:  :  S:  \n");
}

void TestMessageRecord::formatsTwoLines()
{
    QFETCH(Message, message);
    QFETCH(QByteArray, expected);
    QCOMPARE(MessageRecord::format(message), expected);
}

// No field here ends in a line feed, since a single one there would not survive the trip.
void TestMessageRecord::roundTrip_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");

    QTest::newRow("plain") << "S1" << "abc" << "trace";
    QTest::newRow("line feed inside the metadata") << "S" << "abc" << "a\nb";
    QTest::newRow("line feed in the source") << "S\n1" << "abc" << "m";
    QTest::newRow("empty fields") << "" << "" << "";
    QTest::newRow("line feed in payload") << "S" << "first\nsecond" << "m";
    // The payload has an inner line feed, so its last carriage return is written as an escape and
    // is not mistaken for part of a CR LF line end.
    QTest::newRow("carriage returns") << "S" << "\r\n\r" << "a\rb";
    QTest::newRow("backslash n as text") << "S" << "C:\\new\\dir\\" << "\\r";
    QTest::newRow("lone trailing backslash") << "S" << "end\\" << "\\";
    QTest::newRow("non-Latin-1") << QString::fromUtf8("Grüße") << QString::fromUtf8("€ ✓ 日本")
                                 << QString::fromUtf8("ü");
    // Only the stamp after the prefix is the time of the record; later ones belong to the text.
    QTest::newRow("time stamp inside payload")
        << "S" << "at 2024.01.02 10:20:30.456:  value" << "2023.12.31 23:59:59.999:  x";
    // A colon without the two blanks does not end the source.
    QTest::newRow("colon in source") << "dev:1" << "p:q" << "k=v";
    // The first two separators end the time and the source, and whatever follows is text, further
    // separators included.
    QTest::newRow("separator in payload") << "S" << ":  :  x:  " << ":  ";
}

void TestMessageRecord::roundTrip()
{
    QFETCH(QString, source);
    QFETCH(QString, payload);
    QFETCH(QString, metadata);

    const QByteArray baRecord = MessageRecord::format(MessageRecord::timeText(g_tStamp), source,
                                                      payload, metadata);
    // Line feeds within a field must not appear as such, or a reader going line by line would pair
    // the wrong lines.
    QCOMPARE(baRecord.count('\n'), 2);
    const QStringList lLines = splitRecord(baRecord);
    // Stops the test before the at calls below, which need two entries.
    QCOMPARE(lLines.size(), 2);

    const MessageRecord::Fields fields = MessageRecord::parse(lLines.at(0), lLines.at(1));
    QCOMPARE(fields.strSource, source);
    QCOMPARE(fields.tTimestamp, g_tStamp);
    QCOMPARE(fields.strPayload, payload);
    QCOMPARE(fields.strMetadata, metadata);
}

void TestMessageRecord::parsesForeignLines_data()
{
    QTest::addColumn<QString>("messageLine");
    QTest::addColumn<QString>("metadataLine");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");

    QTest::newRow("backslashes in a plain line are text")
        << "Message:   2024.01.02 10:20:30.456:  S:  C:\\new\\dir\\\n"
        << "Metadata:  2024.01.02 10:20:30.456:  S:  a\\nb\\\\\n"
        << "S" << g_tStamp << "C:\\new\\dir\\" << "a\\nb\\\\";
    // Differs from the escaped form, where a carriage return before the line end is dropped:
    // there, one that belongs to the field is written as an escape.
    QTest::newRow("a carriage return before the line end of a plain line is text")
        << "Message:   2024.01.02 10:20:30.456:  S:  abc\r\n"
        << "Metadata:  2024.01.02 10:20:30.456:  S:  m\r\n"
        << "S" << g_tStamp << "abc\r" << "m\r";
    // The sequence of backslash and t is not a known escape and stays as it is, while the doubled
    // backslash before "new" becomes one.
    QTest::newRow("escaped lines are unescaped")
        << "Message:\\  2024.01.02 10:20:30.456:  S\\\\1:  one\\ntwo\\r\\nC:\\\\new\\t\n"
        << "Metadata:\\ 2024.01.02 10:20:30.456:  S\\\\1:  x\\ny\n"
        << "S\\1" << g_tStamp << "one\ntwo\r\nC:\\new\\t" << "x\ny";
    QTest::newRow("escaped lines with CR LF ends")
        << "Message:\\  2024.01.02 10:20:30.456:  S:  a\\nb\r\n"
        << "Metadata:\\ 2024.01.02 10:20:30.456:  S:  m\r\n"
        << "S" << g_tStamp << "a\nb" << "m";
    // With the mark in the wrong place neither prefix is recognised, and the fields keep their
    // defaults: empty texts and a null time.
    QTest::newRow("a backslash elsewhere in the prefix is no mark")
        << "Message: \\ 2024.01.02 10:20:30.456:  S:  abc\n"
        << "Metadata\\:  2024.01.02 10:20:30.456:  S:  m\n"
        << "" << QDateTime() << "" << "";
    // A time that is no date only leaves the time null; source and texts are still read.
    QTest::newRow("relative seconds of a log viewer")
        << "Message:   12.345:  S:  abc\n" << "Metadata:  12.345:  S:  m\n"
        << "S" << QDateTime() << "abc" << "m";
    // Each line must carry its own prefix, so a swapped pair yields nothing instead of mixed-up
    // fields.
    QTest::newRow("pair out of step")
        << "Metadata:  2024.01.02 10:20:30.456:  S:  m\n"
        << "Message:   2024.01.02 10:20:30.456:  S:  abc\n"
        << "" << QDateTime() << "" << "";
    QTest::newRow("prefix with one blank too few")
        << "Message:  2024.01.02 10:20:30.456:  S:  abc\n"
        << "Metadata: 2024.01.02 10:20:30.456:  S:  m\n"
        << "" << QDateTime() << "" << "";
    QTest::newRow("last line without line feed")
        << "Message:   2024.01.02 10:20:30.456:  S:  abc\n"
        << "Metadata:  2024.01.02 10:20:30.456:  S:  m"
        << "S" << g_tStamp << "abc" << "m";
}

void TestMessageRecord::parsesForeignLines()
{
    QFETCH(QString, messageLine);
    QFETCH(QString, metadataLine);

    const MessageRecord::Fields fields = MessageRecord::parse(messageLine, metadataLine);
    // QTEST fetches the expected value from the column named here, so the name must match the one
    // given to addColumn.
    QTEST(fields.strSource, "source");
    QTEST(fields.tTimestamp, "time");
    QTEST(fields.strPayload, "payload");
    QTEST(fields.strMetadata, "metadata");
}

void TestMessageRecord::unescapeKeepsUnknownSequences_data()
{
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QString>("plain");

    QTest::newRow("unknown escape") << "a\\tb" << "a\\tb";
    // Needs a scan from left to right that takes the two backslashes as a pair. Replacing
    // backslash-n first would turn the input into a backslash and a line feed.
    QTest::newRow("double backslash before n") << "\\\\n" << "\\n";
    QTest::newRow("no backslash") << "abc" << "abc";
}

void TestMessageRecord::unescapeKeepsUnknownSequences()
{
    QFETCH(QString, escaped);
    QTEST(MessageRecord::unescape(escaped), "plain");
}

QTEST_GUILESS_MAIN(TestMessageRecord)
#include "tst_messagerecord.moc"
