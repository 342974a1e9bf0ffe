/*
 * Feeds a MessageCollector with received chunks and outgoing messages and checks how it cuts the
 * former and frames the latter. Small helpers build the framing, whose two strings change their
 * meaning with the mode switches. Input enters through collect() and framed messages leave by
 * signalMessage or, when one is set, through a Sink. An unfinished rest stays in the collector
 * until later input completes it, the timer flushes it after 333 ms of silence, or flush(true)
 * ends the stream. frameSend() rewrites a message in place, and the round trips hand its bytes to
 * a second collector. setFraming() comes before the first input, and the timer needs a running
 * event loop.
 */
#include "core/messagecollector.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/tracecapture.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

using Framing = MessageCollector::Modes;

// Takes the framed messages as a worker does: each is filled in the place the
// sink gives, then handed back.
class PlacingSink final : public MessageCollector::Sink
{
public:
    // A deque keeps references to its elements valid while more are appended, so a place handed
    // out earlier is not moved by the next one.
    Message &place() override { return m_dPlaced.emplace_back(); }
    void placed(Message &msg) override
    {
        // Once false it stays false: a single message handed back from another address than the
        // last place given fails the check, however many correct ones follow.
        m_bPlacedWhereAsked = m_bPlacedWhereAsked && &msg == &m_dPlaced.back();
        m_lPayloads.append(msg.m_strPayload);
    }

    std::deque<Message> m_dPlaced;
    QStringList m_lPayloads;
    // Starts true, so a run that never uses the sink passes the check as well.
    bool m_bPlacedWhereAsked = true;
};

// Takes the framed messages as a worker does when it writes lines over
// messages handed back: the text of each message is the room of the next
// line. Keeps a copy of every payload.
class SpareTextSink final : public MessageCollector::Sink
{
public:
    // The same message is lent out for every line; its text is taken away in placed() before the
    // next line needs it.
    Message &place() override { return m_mPlaced; }
    void placed(Message &msg) override
    {
        // Built from pointer and length to force a real copy. A plain QString copy would share the
        // buffer, and writing the next line into it would then have to detach instead of using the
        // room.
        m_lPayloads.append(QString(msg.m_strPayload.constData(), msg.m_strPayload.size()));
        // The text moves out with its buffer, so the list above must have its copy by now.
        m_strSpare = std::move(msg.m_strPayload);
    }
    // Leaves an empty string behind, so one buffer is lent out once and not to two lines at the
    // same time.
    QString spareText() override { return std::exchange(m_strSpare, QString()); }

    Message m_mPlaced;
    QString m_strSpare;
    QStringList m_lPayloads;
};

Framing lineMode(const QString &strDelimiter)
{
    // In line mode strReceive is the regular expression that ends a line. strSend stays at its
    // default here, and tests that send set it themselves.
    Framing f;
    f.bLines = true;
    f.strReceive = strDelimiter;
    return f;
}

Framing binary()
{
    // Received bytes are then shown as upper-case hex digits, and a text payload is taken as hex
    // to be decoded.
    Framing f;
    f.bBinary = true;
    return f;
}

// The I/O board's framing: escape FC, start FD, end FE.
Framing stuffing(const QString &strSend = QStringLiteral("FDFE"))
{
    Framing f = binary();
    // With stuffing on, a send string of four digits holds the start and end markers. One of
    // another length is read as the size of a length field, as the "2" row of derivedValues_data
    // shows.
    f.bRunLength = true;
    f.bStuffing = true;
    f.strReceive = QStringLiteral("FC");
    f.strSend = strSend;
    return f;
}

Framing runLength(const QString &strOffset, const QString &strSize)
{
    Framing f = binary();
    f.bRunLength = true;
    // Both numbers travel as text: the offset of the length field in bytes, and its size in bytes,
    // where a negative size such as "-2" means little-endian.
    f.strReceive = strOffset;
    f.strSend = strSize;
    return f;
}

// Binary, run-length and line mode: frames with a 16-bit length word.
Framing lineFrames()
{
    // With lines and run-length both on, the length word counts the payload behind it and not
    // itself: 0002 is followed by two bytes, four in the frame.
    Framing f = binary();
    f.bRunLength = true;
    f.bLines = true;
    f.strReceive = QStringLiteral("\\n");
    f.strSend = QStringLiteral("\n");
    return f;
}

// An input written "bytes:<hex>" is a byte payload, anything else a text payload.
Message input(const QString &strInput)
{
    // Every input is stamped with the current time and carries the metadata "m", by which tests
    // tell a cut message from a flushed one, whose metadata is empty.
    const QDateTime t = QDateTime::currentDateTime();
    // The mark is six characters long, hence mid(6). fromHex() skips characters that are no hex
    // digits, so a typing error in a row shortens the input silently.
    if (strInput.startsWith(QLatin1String("bytes:")))
        return Message(QStringLiteral("dev"), QString(), t, QByteArray::fromHex(strInput.mid(6).toLatin1()),
                       QStringLiteral("m"));
    return Message(QStringLiteral("dev"), QString(), t, strInput, QStringLiteral("m"));
}


} // namespace

// Lets a framing be stored in a QVariant, which is how QtTest keeps the columns of its data
// tables.
Q_DECLARE_METATYPE(Framing)

class TestFraming : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest pairs a slot with the one of the same name ending in _data and runs it once per row;
    // a slot without such a partner runs once.
    void derivedValues_data();
    void derivedValues();
    void receive_data();
    void receive();
    void receivedMessageFields();
    void droppedRunLengthFramesAreTraced();
    void linesDecodeInTheRoomOfTheLastOne();
    void flushAfterSilence();
    void flushOfLineFramesCarriesEmptyMetadata();
    void slowLineArrivesAsOneRow_data();
    void slowLineArrivesAsOneRow();
    void readsCutLikeTheWholeStream_data();
    void readsCutLikeTheWholeStream();
    void cutDelimiterWaitsForTheFlush();
    void unendedLineGoesUpAtTheBound_data();
    void unendedLineGoesUpAtTheBound();
    void lineAroundTheBoundKeepsItsEnd_data();
    void lineAroundTheBoundKeepsItsEnd();
    void overlongFramesAreDropped_data();
    void overlongFramesAreDropped();
    void clearBufferCancelsFlush();
    void flushKeepsACutCharacter_data();
    void flushKeepsACutCharacter();
    void endOfStreamHandsUpACutCharacter();
    void textSendThenReceiveRoundTrip();
    void send_data();
    void send();
    void sendRefusalsAreTraced_data();
    void sendRefusalsAreTraced();
    void sendThenReceiveRoundTrip_data();
    void sendThenReceiveRoundTrip();
    void stuffedBytesCutLikeStuffedText_data();
    void stuffedBytesCutLikeStuffedText();
    void largeChunksCutInLinearTime_data();
    void largeChunksCutInLinearTime();
};

void TestFraming::derivedValues_data()
{
    // The three markers are zero where the framing has none, and a zero length means that no
    // length field is set.
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<int>("escape");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<uint>("rleOffset");
    QTest::addColumn<int>("rleLength");

    QTest::newRow("stuffing with four-digit send delimiter") << stuffing() << 0xFC << 0xFD << 0xFE << 0u << 0;
    // The send string has one digit, so start and end stay zero and it becomes a length of 2. The
    // escape comes from the receive string and is kept.
    QTest::newRow("stuffing with other send length falls back to run-length")
        << stuffing(QStringLiteral("2")) << 0xFC << 0 << 0 << 0u << 2;
    QTest::newRow("run-length offset and big-endian size") << runLength("3", "2") << 0 << 0 << 0 << 3u << 2;
    // The sign carries the byte order and the magnitude the size: -2 is a field of two bytes with
    // the low byte first.
    QTest::newRow("run-length little-endian size") << runLength("0", "-2") << 0 << 0 << 0 << 0u << -2;
    QTest::newRow("run-length values that are no numbers") << runLength("x", "y") << 0 << 0 << 0 << 0u << 0;
    // The two markers are parsed apart: GG is no hex number and gives 0, while FE behind it is
    // still read.
    Framing f = stuffing(QStringLiteral("GGFE"));
    // 0x1FC is 508, and its low eight bits are 0xFC.
    f.strReceive = QStringLiteral("1FC");
    QTest::newRow("escape truncated to eight bits, marker not a number reads as 0") << f << 0xFC << 0 << 0xFE << 0u << 0;
}

void TestFraming::derivedValues()
{
    QFETCH(Framing, framing);
    QFETCH(int, escape);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(uint, rleOffset);
    QFETCH(int, rleLength);
    MessageCollector collector;
    collector.setFraming(framing);
    // Compared as int, 0xFC has to come out as 252; a signed char would turn it into -4.
    QCOMPARE(int(collector.escapeByte()), escape);
    QCOMPARE(int(collector.startByte()), start);
    QCOMPARE(int(collector.endByte()), end);
    QCOMPARE(collector.rleOffset(), rleOffset);
    QCOMPARE(collector.rleLength(), rleLength);
}

void TestFraming::receive_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("emitted");
    // What is still held after the last input, before any flush; a row whose input ends in a
    // complete frame expects it empty.
    QTest::addColumn<QString>("buffer");

    // The C++ literal gives a backslash and an n, which the regular expression reads as a line
    // feed.
    const Framing lf = lineMode(QStringLiteral("\\n"));
    QTest::newRow("line: CR LF runs end lines, no empty line") << lf << QStringList{"a\r\n\r\nb\n"}
                                                               << QStringList{"a", "b"} << "";
    // "ab" ends nothing and is held; "c" with its line feed completes "abc", and "d" begins the
    // next rest.
    QTest::newRow("line: rest joins the next input") << lf << QStringList{"ab", "c\nd"} << QStringList{"abc"} << "d";
    QTest::newRow("line: carriage return ends a line whatever the delimiter")
        << lineMode(";") << QStringList{"a\rb;c"} << QStringList{"a", "b"} << "c";
    QTest::newRow("line: run of delimiters is one") << lineMode(";") << QStringList{"a;;;b;"} << QStringList{"a", "b"}
                                                    << "";
    // The brackets are taken as a character class, so either sign ends a line, and the line feed
    // still does so beside them.
    QTest::newRow("line: delimiter is an expression") << lineMode("[;|]") << QStringList{"a|b;c\n"}
                                                      << QStringList{"a", "b", "c"} << "";
    // "(" does not compile as an expression. It stays in the text as an ordinary character, and
    // line ends go on cutting.
    QTest::newRow("line: invalid delimiter matches nothing") << lineMode("(") << QStringList{"a(b\nc"}
                                                             << QStringList{"a(b"} << "c";
    // Nothing is cut and nothing held: the line feed stays inside its message, and even an empty
    // input gives a message.
    QTest::newRow("line: empty delimiter passes every input")
        << lineMode("") << QStringList{"a", "b\nc", ""} << QStringList{"a", "b\nc", ""} << "";
    QTest::newRow("line: bytes decoded as UTF-8") << lf << QStringList{"bytes:c3a40a"} << QStringList{"\u00e4"} << "";
    // The u with two dots is c3 bc in UTF-8. Decoding chunk by chunk would give two replacement
    // characters instead.
    QTest::newRow("line: a character cut between two chunks arrives whole")
        << lf << QStringList{"bytes:67c3", "bytes:bc0a"} << QStringList{"g\u00fc"} << "";
    // f0 9f 98 80 is one character spread over three reads, so the held bytes must survive a chunk
    // that still does not complete them.
    QTest::newRow("line: a four-byte character cut twice arrives whole")
        << lf << QStringList{"bytes:f09f", "bytes:98", "bytes:800a"} << QStringList{"\U0001F600"} << "";
    // Received bytes (hex: 0d carriage return, 0a line feed).
    QTest::newRow("line bytes: CR LF runs end lines, no empty line")
        << lf << QStringList{"bytes:610d0a0d0a620a0a"} << QStringList{"a", "b"} << "";
    // Three carriage returns come before the one line feed, so a search for line feeds alone would
    // miss the first three ends.
    QTest::newRow("line bytes: carriage returns far before the line feed")
        << lf << QStringList{"bytes:610d620d630d640a65"} << QStringList{"a", "b", "c", "d"} << "e";
    QTest::newRow("line bytes: rest joins the next chunks, also behind a line end")
        << lf << QStringList{"bytes:6162", "bytes:63", "bytes:0a64", "bytes:0a"} << QStringList{"abc", "d"} << "";
    // The held rest is both text (x) and a loose byte (c3); the next chunk adds a4, ends the line
    // with a carriage return and leaves y.
    QTest::newRow("line bytes: a rest with a cut character joins the next chunk")
        << lf << QStringList{"bytes:78c3", "bytes:a40d79"} << QStringList{"x\u00e4"} << "y";
    QTest::newRow("line bytes: text and bytes chunks mixed")
        << lf << QStringList{"ab", "bytes:630a", "d\ne"} << QStringList{"abc", "d"} << "e";
    // fc cannot begin a character in UTF-8, so waiting for more bytes would be pointless; it
    // becomes U+FFFD and the line goes up.
    QTest::newRow("line: a byte that starts no character is not held back")
        << lf << QStringList{"bytes:66fc0a"} << QStringList{"f\ufffd"} << "";
    // e2 82 ac is the euro sign. The first two bytes stay back while "a" goes up, although this
    // mode holds nothing else.
    QTest::newRow("no framing: the cut character goes with the next chunk")
        << Framing() << QStringList{"bytes:61e282", "bytes:ac62"} << QStringList{"a", "\u20acb"} << "";
    // e2 might begin a character, so the first message is empty. 41 does not continue it, which
    // settles the byte as U+FFFD in front of the A.
    QTest::newRow("no framing: a broken sequence is not held back")
        << Framing() << QStringList{"bytes:e2", "bytes:41"} << QStringList{"", "\ufffdA"} << "";
    QTest::newRow("no framing: every input as it arrives") << Framing() << QStringList{"a", "b\n", ""}
                                                           << QStringList{"a", "b\n", ""} << "";
    QTest::newRow("binary: bytes become upper-case hex") << binary() << QStringList{"bytes:0aff"}
                                                         << QStringList{"0AFF"} << "";
    {
        // Every byte value, sixteen at a time and then one by one.
        QByteArray baAll(256 + 7, Qt::Uninitialized);
        // 97 is odd, so the first 256 steps hit each of the 256 byte values once. The 7 bytes
        // beyond them leave a remainder after sixteen blocks of sixteen.
        for (int i = 0; i < baAll.size(); ++i)
            baAll[i] = char(i * 97 + 13);
        QTest::newRow("binary: every byte value as upper-case hex")
            << binary() << QStringList{QStringLiteral("bytes:") + QString::fromLatin1(baAll.toHex())}
            << QStringList{QString::fromLatin1(baAll.toHex().toUpper())} << "";
    }
    // 4F and 4B are the codes of O and K. In binary mode a text payload comes out decoded, not as
    // hex digits.
    QTest::newRow("binary: hex text is decoded") << binary() << QStringList{"text:4F4B"} << QStringList{"OK"} << "";
    // The blank and the hyphen are passed over, and the digits left are 4F4B again.
    QTest::newRow("binary: text without hex digits skipped by the decoder")
        << binary() << QStringList{"text:4 F-4B"} << QStringList{"OK"} << "";

    // A delimiter of several characters ends its line however the reads cut
    // it: what may be the start of one waits for the next read. An expression
    // at the end of the input goes on waiting while more of it may follow; a
    // plain word does not.
    const Framing end = lineMode(QStringLiteral("END"));
    // E alone could be the start of END and is held with its line; ND completes the word, and the
    // second line ends within the same read.
    QTest::newRow("line, cut delimiter: word cut after its first letter")
        << end << QStringList{"P01-dataE", "NDP02-dataEND"} << QStringList{"P01-data", "P02-data"} << "";
    QTest::newRow("line, cut delimiter: word cut before its last letter")
        << end << QStringList{"P01-dataEN", "DP02-data"} << QStringList{"P01-data"} << "P02-data";
    // The last x is the rest. A collector that looks for the word inside single reads would find
    // no end at all here.
    QTest::newRow("line, cut delimiter: every character a read of its own")
        << end << QStringList{"P", "1", "E", "N", "D", "P", "2", "E", "N", "D", "x"} << QStringList{"P1", "P2"} << "x";
    QTest::newRow("line, cut delimiter: a line ended at the end of a read goes up at once")
        << end << QStringList{"P01-dataEND"} << QStringList{"P01-data"} << "";
    // The stream is abENxENEND. The first EN is refuted by x and the second by the E after it, so
    // both belong to the line, and the final END closes it.
    QTest::newRow("line, cut delimiter: the start of a word that does not come is text")
        << end << QStringList{"abE", "Nx", "EN", "E", "ND"} << QStringList{"abENxEN"} << "";
    // Joined, this is aENDENDbENDENDc: two words in a row, cut inside the second one, must not
    // yield an empty line between a and b.
    QTest::newRow("line, cut delimiter: a run of words cut between them is one end")
        << end << QStringList{"aENDE", "NDb", "ENDEN", "Dc"} << QStringList{"a", "b"} << "c";
    // The held carriage return and the line feed in the next read are one end. Later the line feed
    // ends "bEN", although EN was waiting for a D.
    QTest::newRow("line, cut delimiter: line ends still end lines, also cut from the word")
        << end << QStringList{"a\r", "\nbE", "N\nc"} << QStringList{"a", "bEN"} << "c";
    QTest::newRow("line, cut delimiter: alternatives cut by reads")
        << lineMode(QStringLiteral("END|STOP")) << QStringList{"aST", "OPbE", "ND", "c"} << QStringList{"a", "b"}
        << "c";
    // The line goes up, but the matched STOP stays in the buffer, since for an expression the
    // match might still grow with the next read.
    QTest::newRow("line, cut delimiter: an expression at the end of the input waits for more of it")
        << lineMode(QStringLiteral("END|STOP")) << QStringList{"aSTOP"} << QStringList{"a"} << "STOP";
    // Three equal signs in two reads form one delimiter. Treating == as finished would leave the
    // third at the front of b.
    QTest::newRow("line, cut delimiter: a delimiter of any length cut by a read")
        << lineMode(QStringLiteral("=+")) << QStringList{"a==", "=b=", "c"} << QStringList{"a", "b"} << "c";
    // 4e 44 is ND and 4e is N: the word is pieced together from text and byte payloads.
    QTest::newRow("line, cut delimiter: text payloads and bytes mixed")
        << end << QStringList{"aE", "bytes:4e44", "bE", "bytes:4e", "D"} << QStringList{"a", "b"} << "";
    // Two things are open after the first two reads: c3 waits for a4, then the E decoded behind it
    // waits for ND.
    QTest::newRow("line, cut delimiter: a character and the word cut by the same read")
        << end << QStringList{"bytes:61c3", "bytes:a445", "bytes:4e44"} << QStringList{"a\u00e4"} << "";
    // In binary mode the expression runs over hex digits, so FFFE stands for the two bytes ff and
    // fe.
    Framing binaryEnd = lineMode(QStringLiteral("FFFE"));
    binaryEnd.bBinary = true;
    QTest::newRow("line, cut delimiter: binary: a delimiter of two bytes cut between them")
        << binaryEnd << QStringList{"bytes:41ff", "bytes:fe42fffe43"} << QStringList{"41", "42"} << "43";

    // The rows below use FC as escape, FD as start and FE as end.
    const Framing bs = stuffing();
    // FC 01 stands for the start byte: it comes out as FD in the payload and does not open another
    // frame.
    QTest::newRow("stuffing: frame is unstuffed") << bs << QStringList{"FD01FC0102FE"} << QStringList{"01FD02"} << "";
    // Stuffing alone decides where this frame ends. The length word 0003 is not checked off but
    // stays at the front of the payload.
    QTest::newRow("stuffing: worked example from the wire")
        << bs << QStringList{"bytes:fd000301fc0102fe"} << QStringList{"000301FD02"} << "";
    QTest::newRow("stuffing: incomplete frame waits for its end")
        << bs << QStringList{"FD01", "02FE"} << QStringList{"0102"} << "";
    QTest::newRow("stuffing: incomplete frame is kept") << bs << QStringList{"FD01"} << QStringList{} << "FD01";
    // Without a start marker nothing can become a frame, so keeping the bytes would only fill the
    // buffer.
    QTest::newRow("stuffing: data without markers is discarded") << bs << QStringList{"AABB"} << QStringList{} << "";
    // The received bytes are compared as upper-case hex, so fd and fe from the settings find
    // nothing and the input is discarded.
    QTest::newRow("stuffing: lower-case markers never match")
        << stuffing("fdfe") << QStringList{"FD01FE"} << QStringList{} << "";
    // The escape stands right before the end marker and has no byte to change, so it is kept as FC
    // and the frame still ends.
    QTest::newRow("stuffing: trailing escape stands for itself") << bs << QStringList{"FD01FCFE"}
                                                                 << QStringList{"01FC"} << "";
    // Start and end without content still give one message, with an empty payload.
    QTest::newRow("stuffing: empty frame") << bs << QStringList{"FDFE"} << QStringList{""} << "";
    QTest::newRow("stuffing: frames with text between them")
        << bs << QStringList{"FD01FEAAFD02FE"} << QStringList{"01", "02"} << "";
    // As hex this is 1FD0FD01FE, which also shows FD at its second digit. Markers count on whole
    // bytes, so the frame starts at the third byte.
    QTest::newRow("stuffing: markers only at even positions")
        << bs << QStringList{"bytes:1fd0fd01fe"} << QStringList{"01"} << "";
    // AA would be dropped in a finished cut, but while the frame behind it is open the buffer
    // keeps everything as it came.
    QTest::newRow("stuffing: text in front of an open frame is kept")
        << bs << QStringList{"AAFD01"} << QStringList{} << "AAFD01";
    QTest::newRow("stuffing: stray end marker before a frame")
        << bs << QStringList{"FEFD01FE"} << QStringList{"01"} << "";
    // The FE stands before the first FD and closes nothing. Pairing it with the later start would
    // give a frame of negative length.
    QTest::newRow("stuffing: stray end marker after the frame start")
        << bs << QStringList{"AAFEFD01FE"} << QStringList{"01"} << "";
    QTest::newRow("stuffing: end marker split from its frame by a call")
        << bs << QStringList{"FD01", "02", "FEFD03FE"} << QStringList{"0102", "03"} << "";
    // The held rest came as bytes and the end as text of hex digits, so both forms have to share
    // one buffer.
    QTest::newRow("stuffing: bytes held, then text completes the frame")
        << bs << QStringList{"AAFD01", "digits:02FE"} << QStringList{"0102"} << "";
    QTest::newRow("stuffing: text held, then bytes complete the frame")
        << bs << QStringList{"digits:FD01", "02FE"} << QStringList{"0102"} << "";
    // The middle input holds no marker. It must be added to the open frame and not discarded as in
    // the row without markers.
    QTest::newRow("stuffing: bytes held across a text input without markers")
        << bs << QStringList{"FD01", "digits:02", "03FE"} << QStringList{"010203"} << "";

    // Here the length counts the whole frame with its own field: 0004 covers two bytes of length
    // and the two bytes AA BB.
    const Framing rle = runLength("0", "2");
    QTest::newRow("run-length: whole frame") << rle << QStringList{"0004AABB"} << QStringList{"0004AABB"} << "";
    QTest::newRow("run-length: incomplete frame waits") << rle << QStringList{"0004AA"} << QStringList{}
                                                        << "0004AA";
    QTest::newRow("run-length: frame completed by the next input")
        << rle << QStringList{"0004AA", "BB0003CC"} << QStringList{"0004AABB", "0003CC"} << "";
    // 0400 with the low byte first is 4, the same frame as above.
    QTest::newRow("run-length: little-endian size") << runLength("0", "-2") << QStringList{"0400AABB"}
                                                    << QStringList{"0400AABB"} << "";
    // The offset byte is not counted: AA, then a length of 2 for the field itself and BB, three
    // bytes in all. CC02 needs one more byte and waits.
    QTest::newRow("run-length: length field behind an offset")
        << runLength("1", "1") << QStringList{"AA02BBCC02"} << QStringList{"AA02BB"} << "CC02";
    QTest::newRow("run-length: frame of its length field alone")
        << rle << QStringList{"0002"} << QStringList{"0002"} << "";
    // A length of zero would not move the cut forward and could loop without end. The field is
    // dropped, and the search goes on right behind it.
    QTest::newRow("run-length: zero-size frame is dropped, the next one found")
        << rle << QStringList{"00000003AA"} << QStringList{"0003AA"} << "";
    // 1 is less than the two bytes of the field itself, so no such frame can exist; its field is
    // dropped and 0003AA is read next.
    QTest::newRow("run-length: frame shorter than its length field is dropped")
        << rle << QStringList{"00010003AA"} << QStringList{"0003AA"} << "";
    // With a field of zero bytes no length can ever be read, so holding the input would not help.
    QTest::newRow("run-length: no length field configured drops the input")
        << runLength("", "") << QStringList{"AABB"} << QStringList{} << "";
    // Eight bytes of FF cannot be turned into a usable size. The next field says 9: its own eight
    // bytes and AA.
    QTest::newRow("run-length: length that fits no buffer is dropped")
        << runLength("0", "8") << QStringList{"FFFFFFFFFFFFFFFF0000000000000009AA"}
        << QStringList{"0000000000000009AA"} << "";

    const Framing lfr = lineFrames();
    QTest::newRow("line frames: two frames") << lfr << QStringList{"0002AABB0001CC"}
                                             << QStringList{"0002AABB", "0001CC"} << "";
    // The first 0000 is passed over as filling in front of a frame.
    QTest::newRow("line frames: leading zero words skipped")
        << lfr << QStringList{"00000002AABB"} << QStringList{"0002AABB"} << "";
    QTest::newRow("line frames: incomplete frame waits") << lfr << QStringList{"0002AA"} << QStringList{}
                                                         << "0002AA";
    // Here the zero word follows a frame in the same input and counts as a frame without payload,
    // unlike the leading one above.
    QTest::newRow("line frames: zero word after a frame is a frame")
        << lfr << QStringList{"0001AA0000"} << QStringList{"0001AA", "0000"} << "";
    // 0001 announces one byte that has not come, so the word itself is the rest.
    QTest::newRow("line frames: completed by the next input")
        << lfr << QStringList{"0002AA", "BB0001"} << QStringList{"0002AABB"} << "0001";
}

void TestFraming::receive()
{
    QFETCH(Framing, framing);
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, emitted);
    QFETCH(QString, buffer);
    // Once emitted, once made in place for a sink, as a worker takes them (the
    // signal stays silent then).
    for (const bool bSink : {false, true}) {
        // A fresh collector for each round, so no rest of the first round reaches the second.
        MessageCollector collector;
        collector.setFraming(framing);
        PlacingSink sink;
        if (bSink)
            collector.setSink(&sink);
        QSignalSpy spy(&collector, &MessageCollector::signalMessage);
        // Taken by value because the prefix is rewritten below, while the second round needs the
        // rows as they were written.
        for (QString strInput : inputs) {
            // Binary rows are written as the hex of the device's bytes unless marked text.
            // "digits:" rows give the hex digits themselves as a binary text payload
            // (which is hex of the text to frame).
            if (strInput.startsWith(QLatin1String("text:")))
                strInput.remove(0, 5);
            else if (strInput.startsWith(QLatin1String("digits:")))
                strInput = QString::fromLatin1(strInput.mid(7).toLatin1().toHex());
            else if (framing.bBinary && !strInput.startsWith(QLatin1String("bytes:")))
                strInput.prepend(QLatin1String("bytes:"));
            // The inputs of a row go to the same collector one after the other, so what one leaves
            // behind meets the next.
            collector.collect(QStringLiteral("dev"), input(strInput), QStringLiteral("pre,"));
        }
        QCOMPARE(bSink ? sink.m_lPayloads : spiedPayloads(spy), emitted);
        QVERIFY(sink.m_bPlacedWhereAsked);
        // The signal has to be silent in the sink round, and without a sink it is silent just
        // where the row expects no message.
        QCOMPARE(spy.isEmpty(), bSink || emitted.isEmpty());
        QCOMPARE(collector.buffer(), buffer);
    }
}

void TestFraming::receivedMessageFields()
{
    MessageCollector collector;
    collector.setFraming(lineMode(QStringLiteral("\\n")));
    QSignalSpy spy(&collector, &MessageCollector::signalMessage);
    // Target, project and completeness are filled in below to show that the framed message is a
    // new one and takes none of them over.
    Message in = input(QStringLiteral("x\n"));
    in.m_strTarget = QStringLiteral("somebody");
    in.m_strSourceProject = QStringLiteral("P");
    in.m_bComplete = true;
    // Read after the input was stamped: the new message has to carry a time no older than this
    // one.
    const QDateTime before = QDateTime::currentDateTime();
    collector.collect(QStringLiteral("Title"), in, QStringLiteral("rx,"));
    QCOMPARE(spy.size(), 1);
    const Message out = spiedMessage(spy, 0);
    QCOMPARE(out.m_strSource, QStringLiteral("Title"));
    QVERIFY(out.m_strTarget.isEmpty());
    QVERIFY(out.m_strSourceProject.isEmpty() && out.m_strTargetProject.isEmpty());
    QCOMPARE(out.m_strPayload, QStringLiteral("x"));
    QVERIFY(out.m_baPayload.isEmpty());
    // The prefix handed to collect() followed by the input's own metadata "m".
    QCOMPARE(out.m_strMetadata, QStringLiteral("rx,m"));
    QVERIFY(out.m_tTimestamp >= before);
    QVERIFY(!out.m_bComplete);
}

void TestFraming::droppedRunLengthFramesAreTraced()
{
    MessageCollector collector;
    // A length field of two bytes; the input below says zero, which is smaller than the field and
    // so can be no frame.
    collector.setFraming(runLength("0", "2"));
    QSignalSpy spy(&collector, &MessageCollector::signalMessage);
    TraceCapture trace;
    collector.collect(QStringLiteral("dev"), input(QStringLiteral("bytes:0000")), QString());
    QVERIFY(trace.contains(QStringLiteral("MessageCollector::collect: dropped")));
    QCOMPARE(spy.size(), 0);
    // The dropped bytes are gone from the buffer as well, or they would stand in front of the next
    // frame.
    QCOMPARE(collector.buffer(), QString());
}

// Every line of 1 to 48 characters, all ASCII or with one other byte at any
// place, decodes as it would alone, into the room of the line before.
void TestFraming::linesDecodeInTheRoomOfTheLastOne()
{
    QByteArray baChunk;
    QStringList lExpected;
    // Lengths from 1 to 48 give room for short lines, whole blocks and remainders. With the other
    // byte at each place, this makes 2,400 lines.
    for (int n = 1; n <= 48; ++n) {
        // -1 stands for the line that is all ASCII.
        for (int iAt = -1; iAt < n; ++iAt) {
            for (const QByteArray &baOther : {QByteArray("\xc3\xa4"), QByteArray("\xff")}) {
                QByteArray baLine(n, 'a');
                // The letters shift by one with each length, so text left over from a shorter line
                // before shows up as a wrong character.
                for (int i = 0; i < n; ++i)
                    baLine[i] = char('a' + (n + i) % 26);
                // c3 a4 puts two bytes in place of one but decodes to a single character, so byte
                // and character counts differ; ff is invalid and becomes U+FFFD.
                if (iAt >= 0)
                    baLine.replace(iAt, 1, baOther);
                baChunk += baLine + '\n';
                // Qt's own decoder, run on the line alone, is the reference for the collector's
                // decoding in place.
                lExpected << QString::fromUtf8(baLine);
                // Without another byte in the line both turns would append the same text, so one
                // is enough.
                if (iAt < 0)
                    break;
            }
        }
    }
    MessageCollector collector;
    collector.setFraming(lineMode(QStringLiteral("\\n")));
    SpareTextSink sink;
    collector.setSink(&sink);
    // All lines come in one chunk, so each is written while the text of the one before it is the
    // spare room.
    collector.collect(QStringLiteral("dev"), Message(QString(), QString(), QDateTime(), baChunk, QString()), QString());
    QCOMPARE(sink.m_lPayloads, lExpected);
}

void TestFraming::flushAfterSilence()
{
    MessageCollector collector;
    collector.setFraming(lineMode(QStringLiteral("\\n")));
    QSignalSpy spy(&collector, &MessageCollector::signalMessage);
    // Starts the first wait. The next input joins this rest and begins the 333 ms anew for the "d"
    // it leaves.
    collector.collect(QStringLiteral("dev"), input(QStringLiteral("ab")), QStringLiteral("pre,"));
    QCOMPARE(collector.state(), int(MessageCollector::StateWaiting));
    // Started before the input, so a delay between the two cannot shorten the measured time.
    QElapsedTimer sinceLastInput;
    sinceLastInput.start();
    collector.collect(QStringLiteral("dev"), input(QStringLiteral("c\nd")), QStringLiteral("pre,"));
    QCOMPARE(spiedPayloads(spy), QStringList{"abc"});
    QCOMPARE(collector.state(), int(MessageCollector::StateWaiting));

    // Runs the event loop until the next signal, which can only be the flush, as no more input
    // comes.
    QVERIFY(spy.wait(testDeadlineMs()));
    QVERIFY2(sinceLastInput.elapsed() >= 333, "the flush waits 333 ms after the last input");
    QCOMPARE(spiedPayloads(spy), (QStringList{"abc", "d"}));
    const Message flushed = spiedMessage(spy, 1);
    // The flush comes from the timer and not from an input, so neither the prefix "pre," nor "m"
    // belongs to it.
    QCOMPARE(flushed.m_strMetadata, QString());
    QCOMPARE(flushed.m_strSource, QStringLiteral("dev"));
    QCOMPARE(collector.state(), int(MessageCollector::StateIdle));
    QCOMPARE(collector.buffer(), QString());
}

void TestFraming::flushOfLineFramesCarriesEmptyMetadata()
{
    MessageCollector collector;
    collector.setFraming(lineFrames());
    QSignalSpy spy(&collector, &MessageCollector::signalMessage);
    // The word announces three bytes and one arrives, so no frame is complete and nothing goes up
    // at once.
    collector.collect(QStringLiteral("dev"), input(QStringLiteral("bytes:0003aa")), QStringLiteral("pre,"));
    QCOMPARE(spy.size(), 0);
    QVERIFY(spy.wait(testDeadlineMs()));
    // The flush hands up the broken frame as it stands, with its length word, instead of
    // discarding it.
    QCOMPARE(spiedPayloads(spy), QStringList{"0003AA"});
    QCOMPARE(spiedMessage(spy, 0).m_strMetadata, QString());
}

void TestFraming::slowLineArrivesAsOneRow_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<int>("gapMs");
    // The end comes 400 ms after the first piece, longer than 333 ms, so a timer that did not
    // start anew with each input would cut the line.
    QTest::newRow("three pieces 200 ms apart") << QStringList{"L1-ab", "cd", "ef\n"} << 200;
    // 9600 baud carry 960 characters a second: ten every 10 ms or so.
    QStringList lBaud;
    // 200 pieces of ten characters, 10 ms apart, take about two seconds.
    for (int i = 0; i < 200; ++i)
        lBaud << QString(10, QChar(u'a' + i % 26));
    // Only the last piece carries the line feed, so the whole text has to come up as one line.
    lBaud.last() += u'\n';
    QTest::newRow("2,000 characters at 9600 baud") << lBaud << 10;
    QStringList lLong;
    for (int i = 0; i < 60; ++i)
        lLong << QStringLiteral("<%1>").arg(i);
    lLong << QStringLiteral("\n");
    QTest::newRow("a piece every 25 ms for 1.5 s") << lLong << 25;
}

// A line whose pieces come less than 333 ms apart is one row, however long
// it takes to arrive: each input puts the flush off. Whatever the machine's
// load did to the pace, a piece goes up early only after 333 ms without input.
void TestFraming::slowLineArrivesAsOneRow()
{
    QFETCH(QStringList, pieces);
    QFETCH(int, gapMs);
    MessageCollector collector;
    collector.setFraming(lineMode(QStringLiteral("\\n")));
    QElapsedTimer clock;
    clock.start();
    // Times are milliseconds on the one clock started above.
    qint64 iLastInput = 0;
    // The longest silence that really occurred; the single-row check is made only below 300 ms, a
    // little short of the 333 ms of the flush.
    qint64 iLongestGap = 0;
    QStringList lRows;
    QStringList lEarlyFlushes;
    // Called from inside collect() when a line ends, and from the event loop in qWait() when the
    // timer fires.
    connect(&collector, &MessageCollector::signalMessage, this, [&](const Message &msg) {
        lRows << msg.m_strPayload;
        // A flushed piece (empty metadata) comes after 333 ms without input.
        const qint64 iSilence = clock.elapsed() - iLastInput;
        if (msg.m_strMetadata.isEmpty() && iSilence < 333)
            lEarlyFlushes << QStringLiteral("\"%1\" flushed %2 ms after the last input")
                                 .arg(msg.m_strPayload.left(20))
                                 .arg(iSilence);
    });
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            // Waits only for what is left of the gap since the last input. If collecting took
            // longer than the gap, the difference would be negative, hence the lower limit of 0.
            QTest::qWait(int(qMax<qint64>(0, iLastInput + gapMs - clock.elapsed())));
            iLongestGap = qMax(iLongestGap, clock.elapsed() - iLastInput);
        }
        // Noted before collect(), which starts the timer. The silence measured here is therefore
        // at least as long as the timer's, and a punctual flush is not reported as early.
        iLastInput = clock.elapsed();
        collector.collect(QStringLiteral("dev"), input(pieces.at(i)), QString());
    }
    // The joined pieces without the line feed at their end, which is the delimiter and not part of
    // the row.
    const QString strLine = pieces.join(QString()).chopped(1);
    QVERIFY2(lEarlyFlushes.isEmpty(), qPrintable(lEarlyFlushes.join(QStringLiteral("; "))));
    // Holds at any pace: the rows may be split on a slow machine, but no character may be lost,
    // doubled or moved.
    QCOMPARE(lRows.join(QString()), strLine);
    // A pace the machine kept is one row; one it could not keep may be more.
    if (iLongestGap < 300)
        QCOMPARE(lRows, QStringList{strLine});
    QCOMPARE(collector.state(), int(MessageCollector::StateIdle));
}

namespace {

// What the collector makes of the inputs, the rest flushed at the end.
QStringList framedLines(const Framing &framing, const QStringList &lInputs)
{
    // Used by readsCutLikeTheWholeStream for both the uncut and the cut stream, so the two differ
    // in nothing but the reads.
    MessageCollector collector;
    collector.setFraming(framing);
    QStringList lLines;
    QObject::connect(&collector, &MessageCollector::signalMessage,
                     [&lLines](const Message &msg) { lLines << msg.m_strPayload; });
    for (const QString &strInput : lInputs)
        collector.collect(QStringLiteral("dev"), Message(QString(), QString(), QDateTime(), strInput, QString()),
                          QString());
    // Ends the stream without waiting for the timer. A delimiter such as STOP that was held in
    // case it grew has to end its line here and add no line of its own.
    collector.flush(true);
    return lLines;
}

} // namespace

void TestFraming::readsCutLikeTheWholeStream_data()
{
    // The setting is an expression, the end is literal text: "=+" takes any run of equal signs,
    // and the sender writes two.
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("end");
    QTest::addColumn<quint32>("seed");
    // The delimiter, and the text the sender ends each line with.
    const QList<std::pair<const char *, const char *>> lDelimiters{{"END", "END"}, {"END|STOP", "STOP"}, {"=+", "=="},
                                                                   {"[;|]", "|"},  {"\\r\\n", "\r\n"},   {"\\n", "\n"}};
    // Six delimiters with three seeds each make 18 rows.
    for (const auto &[pszDelimiter, pszEnd] : lDelimiters) {
        for (const quint32 uSeed : {1u, 2u, 3u})
            QTest::addRow("%s, seed %u", pszDelimiter, uSeed)
                << QString::fromLatin1(pszDelimiter) << QString::fromLatin1(pszEnd) << uSeed;
    }
}

// 2,000 lines of letters that make up the delimiters, each ended by the
// delimiter, in reads of 1 to 7 characters: every line arrives as it was
// sent, as when the whole stream is one input.
void TestFraming::readsCutLikeTheWholeStream()
{
    QFETCH(QString, delimiter);
    QFETCH(QString, end);
    QFETCH(quint32, seed);
    // Seeded by the row, so a failing stream can be made again exactly.
    QRandomGenerator random(seed);
    // Tests each candidate below: with "=+" a line ending in = and followed by == would match one
    // character too early, so it is thrown away and drawn anew.
    const QRegularExpression reDelimiter(delimiter);
    const QString strLetters = QStringLiteral("ENDSTOP=;|x ");
    QStringList lSent;
    QString strStream;
    while (lSent.size() < 2000) {
        // The number is that of the next accepted line, so a rejected candidate leaves no gap.
        QString strLine = QStringLiteral("P%1-").arg(lSent.size(), 4, 10, QLatin1Char('0'));
        // The upper limit is not included: 1 to 11 letters.
        const int nLetters = int(random.bounded(1, 12));
        for (int i = 0; i < nLetters; ++i)
            strLine += strLetters.at(random.bounded(int(strLetters.size())));
        // A line holds no delimiter, and does not end in a part of one.
        if (reDelimiter.match(strLine + end).capturedStart() != strLine.size())
            continue;
        lSent << strLine;
        strStream += strLine + end;
    }
    QStringList lReads;
    for (qsizetype i = 0; i < strStream.size();) {
        // 1 to 7 characters; mid() returns less at the end of the stream, and the index then
        // passes the size and ends the loop.
        const qsizetype n = random.bounded(1, 8);
        lReads << strStream.mid(i, n);
        i += n;
    }
    const Framing framing = lineMode(delimiter);
    // The uncut stream is checked first, so a failure here points to the cutting itself and one
    // below to the joining of reads.
    QCOMPARE(framedLines(framing, {strStream}), lSent);
    QCOMPARE(framedLines(framing, lReads), lSent);
}

// A delimiter's first part at the end of the line is the line's text when
// nothing follows: the flush hands it up with the line 333 ms after the last
// input. A whole delimiter ends the line and leaves nothing to flush.
void TestFraming::cutDelimiterWaitsForTheFlush()
{
    MessageCollector collector;
    collector.setFraming(lineMode(QStringLiteral("END")));
    QSignalSpy spy(&collector, &MessageCollector::signalMessage);
    QElapsedTimer sinceLastInput;
    sinceLastInput.start();
    collector.collect(QStringLiteral("dev"), input(QStringLiteral("dataEN")), QStringLiteral("pre,"));
    QCOMPARE(spy.size(), 0);
    QCOMPARE(collector.state(), int(MessageCollector::StateWaiting));
    // The six characters of "dataEN": the part of the delimiter is held together with the line and
    // not apart from it.
    QCOMPARE(collector.pendingChars(), qsizetype(6));
    QVERIFY(spy.wait(testDeadlineMs()));
    QVERIFY2(sinceLastInput.elapsed() >= 333, "the flush waits 333 ms after the last input");
    // EN comes back as text, since after the silence it is no longer taken for the start of END.
    QCOMPARE(spiedPayloads(spy), QStringList{"dataEN"});
    QCOMPARE(spiedMessage(spy, 0).m_strMetadata, QString());

    collector.collect(QStringLiteral("dev"), input(QStringLiteral("nextEND")), QStringLiteral("pre,"));
    QCOMPARE(spiedPayloads(spy), (QStringList{"dataEN", "next"}));
    // Idle at once: the complete word is removed with the line and starts no wait.
    QCOMPARE(collector.state(), int(MessageCollector::StateIdle));
    QCOMPARE(collector.buffer(), QString());
}

void TestFraming::unendedLineGoesUpAtTheBound_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QString>("kind");
    QTest::newRow("text bytes") << lineMode(QStringLiteral("\\n")) << "bytes";
    QTest::newRow("text payloads") << lineMode(QStringLiteral("\\n")) << "text";
    QTest::newRow("other delimiter") << lineMode(QStringLiteral(";")) << "bytes";
    // Each received byte becomes two hex digits, so this row reaches the bound with half the
    // bytes.
    Framing binaryLines = lineMode(QStringLiteral("\\n"));
    binaryLines.bBinary = true;
    QTest::newRow("binary") << binaryLines << "bytes";
    QTest::newRow("characters of two units") << lineMode(QStringLiteral("\\n")) << "pairs";
    // The first character begins a delimiter that never ends.
    QTest::newRow("delimiter begun, never ended") << lineMode(QStringLiteral("<[^>]*>")) << "opened";
}

// A peer that never ends its line: what waits never grows beyond the bound,
// goes up in pieces of the bound (a character of two units is not split),
// marked as parts of one line, and every character arrives in order.
void TestFraming::unendedLineGoesUpAtTheBound()
{
    QFETCH(Framing, framing);
    QFETCH(QString, kind);
    MessageCollector collector;
    collector.setFraming(framing);
    // The payloads joined in the order they came, to be compared with the whole input at the end.
    QString strReceived;
    QList<Message> lPieces;
    connect(&collector, &MessageCollector::signalMessage, this, [&](const Message &msg) {
        strReceived += msg.m_strPayload;
        lPieces.append(msg);
    });
    const qsizetype iChunk = 64 * 1024;
    // The bound counts UTF-16 units, not bytes: a four-byte character takes two of them, and a
    // byte in binary mode two digits.
    const qsizetype iBound = MessageCollector::kMaxPendingChars;
    QString strExpected;
    qsizetype iMostPending = 0;
    // Five times the bound, counted in what the collector makes of the bytes and not in the bytes
    // fed.
    for (int i = 0; strExpected.size() < 5 * iBound; ++i) {
        QByteArray baChunk(iChunk, char('a' + i % 26));
        // The number of the chunk stands in its first eight bytes, so a lost, doubled or swapped
        // chunk shows even where the letters repeat.
        baChunk.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
        if (kind == QLatin1String("pairs")) {
            // One byte in front, so that the bound falls inside a pair of units.
            baChunk = (i == 0 ? QByteArray("x") : QByteArray()) + QByteArray("\xf0\x9f\x98\x80").repeated(iChunk / 4);
        }
        // The expression <[^>]*> can match as soon as a > comes, and none ever does, so the whole
        // stream might be one delimiter. The bound has to apply all the same.
        if (kind == QLatin1String("opened") && i == 0)
            baChunk.prepend('<');
        const Message mChunk = kind == QLatin1String("text")
            ? Message(QString(), QString(), QDateTime(), QString::fromLatin1(baChunk), QString())
            : Message(QString(), QString(), QDateTime(), baChunk, QString());
        collector.collect(QStringLiteral("dev"), mChunk, QString());
        strExpected += framing.bBinary ? QString::fromLatin1(baChunk.toHex().toUpper()) : QString::fromUtf8(baChunk);
        // Read after each input, since the buffer may shrink again with the next one.
        iMostPending = qMax(iMostPending, collector.buffer().size());
    }
    // A short rest that waits for the flush.
    collector.collect(QStringLiteral("dev"), Message(QString(), QString(), QDateTime(), QByteArray("rest"), QString()),
                      QString());
    strExpected += framing.bBinary ? QStringLiteral("72657374") : QStringLiteral("rest");
    QVERIFY2(iMostPending <= iBound, qPrintable(QString::number(iMostPending)));
    // At least five bounds of text went in and at most one may be waiting, so four or more pieces
    // must have gone up.
    QVERIFY(lPieces.size() >= 4);
    // A single unit comes before the pairs, so a pair lies across the bound. The first piece then
    // stops one unit early instead of splitting it.
    const qsizetype iSmallest = kind == QLatin1String("pairs") ? iBound - 1 : iBound;
    for (const Message &piece : std::as_const(lPieces)) {
        QVERIFY2(piece.m_strPayload.size() >= iSmallest && piece.m_strPayload.size() <= iBound,
                 qPrintable(QString::number(piece.m_strPayload.size())));
        // A high surrogate at the end would mean that its partner went into the next piece.
        QVERIFY(!piece.m_strPayload.back().isHighSurrogate());
        // The mark tells a receiver that the line goes on in the next piece and that no delimiter
        // belongs here.
        QVERIFY(piece.m_bUnended);
    }
    // Counted before the wait below, so that the one piece the flush adds can be told from those
    // cut for size.
    const qsizetype nCut = lPieces.size();
    // The rest goes with the flush, as a line.
    NORVEX_TRY_VERIFY(collector.buffer().isEmpty());
    QCOMPARE(lPieces.size(), nCut + 1);
    // The flushed rest counts as the end of the line, though no delimiter came.
    QVERIFY(!lPieces.back().m_bUnended);
    // Sizes first: a mismatch here prints two numbers, and the comparison below goes without
    // printing megabytes of text.
    QCOMPARE(strReceived.size(), strExpected.size());
    QVERIFY(strReceived == strExpected);
}

void TestFraming::lineAroundTheBoundKeepsItsEnd_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("receive");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QString>("send");
    // How many bytes of the delimiter the read that reaches it still takes in: 0 ends the read
    // right before it, its full length right behind it.
    QTest::addColumn<int>("split");
    QTest::addColumn<bool>("bytes");
    struct Delimiter
    {
        const char *pszName;
        const char *pszReceive;
        const char *pszEnd;
        const char *pszSend;
    };
    // The received delimiter as the device's setting, as on the wire, and the
    // delimiter of the device the line goes out on.
    const Delimiter aDelimiters[] = {
        {"LF", "\\n", "\n", "\n"}, {"CR LF", "\\r\\n", "\r\n", "\r\n"}, {"<>", "<>", "<>", "\r\n"}};
    // The column is an int, so the bound is narrowed once here.
    const int iBound = int(MessageCollector::kMaxPendingChars);
    for (int k = 1; k <= 3; ++k) {
        // Lines from two characters short of a multiple to two beyond it, among them the exact
        // multiple, where the piece is full just as the delimiter begins.
        for (int iOff = -2; iOff <= 2; ++iOff) {
            for (const Delimiter &d : aDelimiters) {
                const int nEnd = int(std::strlen(d.pszEnd));
                // A delimiter of one byte gives two places to cut and one of two bytes three,
                // eight for the three delimiters. With five offsets that is 120 rows of bytes and
                // 40 of text.
                for (int iSplit = 0; iSplit <= nEnd; ++iSplit) {
                    // Text payloads take the other road through the
                    // collector; it does not depend on the multiple.
                    for (const bool bBytes : {true, false}) {
                        if (!bBytes && k > 1)
                            continue;
                        QTest::addRow("%d x bound %+d, %s, a read ends %d into it, %s", k, iOff, d.pszName, iSplit,
                                      bBytes ? "bytes" : "text")
                            << k * iBound + iOff << QString::fromLatin1(d.pszReceive) << QByteArray(d.pszEnd)
                            << QString::fromLatin1(d.pszSend) << iSplit << bBytes;
                    }
                }
            }
        }
    }
}

// A line of about a multiple of the bound, its delimiter, "after" and the
// delimiter, in reads of 64 KiB and one more read boundary inside or around
// the line's delimiter. The line goes up in pieces cut for size, marked
// unended, and a last piece with text that ends it; sent on, the pieces give
// the line and its send delimiter, then "after" and the delimiter.
void TestFraming::lineAroundTheBoundKeepsItsEnd()
{
    QFETCH(int, length);
    QFETCH(QString, receive);
    QFETCH(QByteArray, end);
    QFETCH(QString, send);
    QFETCH(int, split);
    QFETCH(bool, bytes);
    Framing framing = lineMode(receive);
    // Used by frameSend() below. For "<>" it differs from the received delimiter, so a delimiter
    // passed through by mistake would show.
    framing.strSend = send;
    MessageCollector collector;
    collector.setFraming(framing);
    QList<Message> lPieces;
    connect(&collector, &MessageCollector::signalMessage, this, [&lPieces](const Message &msg) { lPieces << msg; });

    // Built by copies of whole blocks: a loop per character is slow in the
    // sanitized tree.
    const QByteArray baLine = QByteArray("abcdefghijklmnopqrstuvwxyz").repeated(length / 26 + 1).left(length);
    QByteArray baStream = baLine;
    baStream.append(end).append("after").append(end);
    // The read boundary under test; the regular ones are added to it and the list is sorted, as
    // this one falls somewhere among them.
    QList<qsizetype> lBreaks{length + split};
    for (qsizetype i = 64 * 1024; i < baStream.size(); i += 64 * 1024)
        lBreaks << i;
    lBreaks << baStream.size();
    std::sort(lBreaks.begin(), lBreaks.end());
    qsizetype iFrom = 0;
    qsizetype iMostPending = 0;
    for (const qsizetype iTo : std::as_const(lBreaks)) {
        // The extra boundary can fall on a regular one, which would otherwise make an empty read.
        if (iTo == iFrom)
            continue;
        // Points into baStream without copying. That is allowed because baStream is neither
        // changed nor destroyed while the reads are in use.
        const QByteArray baRead = QByteArray::fromRawData(baStream.constData() + iFrom, iTo - iFrom);
        collector.collect(QStringLiteral("dev"),
                          bytes ? Message(QString(), QString(), QDateTime(), baRead, QString())
                                : Message(QString(), QString(), QDateTime(), QString::fromLatin1(baRead), QString()),
                          QString());
        iMostPending = qMax(iMostPending, collector.pendingChars());
        iFrom = iTo;
    }
    // The stream ended with a delimiter: nothing waits for a flush.
    QCOMPARE(collector.buffer(), QString());
    QCOMPARE(collector.state(), int(MessageCollector::StateIdle));
    // A full line may wait together with its delimiter until it is clear whether the line ends
    // there, hence the length of the delimiter on top of the bound.
    QVERIFY2(iMostPending <= MessageCollector::kMaxPendingChars + end.size(),
             qPrintable(QString::number(iMostPending)));

    // The line gives at least one piece and "after" one more.
    QVERIFY(lPieces.size() >= 2);
    QString strLine;
    QByteArray baSent;
    for (qsizetype i = 0; i < lPieces.size(); ++i) {
        const Message &piece = lPieces.at(i);
        // The last two pieces are the end of the long line and "after"; both were ended by a
        // delimiter.
        const bool bLast = i >= lPieces.size() - 2;
        QVERIFY2(piece.m_bUnended == !bLast, qPrintable(QStringLiteral("piece %1 of %2").arg(i).arg(lPieces.size())));
        if (piece.m_bUnended)
            QCOMPARE(piece.m_strPayload.size(), MessageCollector::kMaxPendingChars);
        // A line of exactly the bound must go up as one ended piece, and not as a cut piece
        // followed by an empty one that carries the end.
        QVERIFY(!piece.m_strPayload.isEmpty());
        // Leaves out the last piece, "after", which is a line of its own.
        if (i < lPieces.size() - 1)
            strLine += piece.m_strPayload;
        // A copy, since frameSend() rewrites the message it is given.
        Message mSent = piece;
        QVERIFY(collector.frameSend(mSent));
        // A delimiter added to a piece marked unended would stand in the middle of the line and
        // break the comparison below.
        baSent += mSent.wireBytes();
    }
    QCOMPARE(lPieces.back().m_strPayload, QStringLiteral("after"));
    QCOMPARE(strLine.size(), qsizetype(length));
    QVERIFY(strLine == QLatin1String(baLine));
    QByteArray baExpected = baLine;
    // The send delimiter stands twice in all, however many pieces the long line was cut into.
    baExpected.append(send.toLatin1()).append("after").append(send.toLatin1());
    QCOMPARE(baSent.size(), baExpected.size());
    QVERIFY(baSent == baExpected);
}

void TestFraming::overlongFramesAreDropped_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QString>("kind");
    QTest::newRow("stuffed bytes") << stuffing() << "stuffed bytes";
    // A length field of four bytes, wide enough to announce a frame far beyond the bound.
    QTest::newRow("run-length frame") << runLength("0", "4") << "run-length";
}

// A frame that would grow beyond the bound is dropped with a trace; the next
// frame is cut as usual.
void TestFraming::overlongFramesAreDropped()
{
    QFETCH(Framing, framing);
    QFETCH(QString, kind);
    MessageCollector collector;
    collector.setFraming(framing);
    QSignalSpy spy(&collector, &MessageCollector::signalMessage);
    TraceCapture trace;
    const auto feed = [&](const QByteArray &baBytes) {
        collector.collect(QStringLiteral("dev"), Message(QString(), QString(), QDateTime(), baBytes, QString()),
                          QString());
    };
    // 0x11 is neither escape, start nor end, so it can only make an open frame longer.
    const QByteArray baFiller(64 * 1024, '\x11');
    // 16 MB announced: a frame of that size is not waited for.
    if (kind == QLatin1String("run-length"))
        feed(QByteArray::fromHex("01000000"));
    else
        feed(QByteArray::fromHex("fd"));
    // As many bytes as the bound has characters. The buffer holds two hex digits for each byte, so
    // this is twice what may wait.
    for (qsizetype i = 0; i < MessageCollector::kMaxPendingChars; i += baFiller.size())
        feed(baFiller);
    // Also true after the drop: the filler that follows must not pile up in its turn.
    QVERIFY2(collector.buffer().size() <= MessageCollector::kMaxPendingChars,
             qPrintable(QString::number(collector.buffer().size())));
    QVERIFY(trace.contains(QStringLiteral("MessageCollector::collect: dropped")));
    QCOMPARE(spy.size(), 0);
    // Filler may still be held at this point; without the clearing it would stand in front of the
    // frame fed next.
    collector.clearBuffer();
    // Six bytes: the four of the length field, then aa and bb.
    if (kind == QLatin1String("run-length"))
        feed(QByteArray::fromHex("00000006aabb"));
    else
        feed(QByteArray::fromHex("fd0102fe"));
    // One message after none before shows that the drop left the collector able to cut.
    QCOMPARE(spy.size(), 1);
}

void TestFraming::clearBufferCancelsFlush()
{
    MessageCollector collector;
    collector.setFraming(lineMode(QStringLiteral("\\n")));
    QSignalSpy spy(&collector, &MessageCollector::signalMessage);
    collector.collect(QStringLiteral("dev"), input(QStringLiteral("half")), QString());
    // Has to stop the timer as well as empty the buffer, which the idle state shows below.
    collector.clearBuffer();
    QCOMPARE(collector.state(), int(MessageCollector::StateIdle));
    // A flush left running would fire before a later, longer timer of this thread.
    QTimer marker;
    marker.setSingleShot(true);
    QSignalSpy markerSpy(&marker, &QTimer::timeout);
    // 600 ms, started after the flush timer and longer than its 333 ms, so a flush still pending
    // would have fired by the time this one does.
    marker.start(600);
    QVERIFY(markerSpy.wait(testDeadlineMs()));
    QCOMPARE(spy.size(), 0);
    collector.collect(QStringLiteral("dev"), input(QStringLiteral("new\n")), QString());
    // "half" is not joined to the new line, so the buffer really was emptied.
    QCOMPARE(spiedPayloads(spy), QStringList{"new"});
}

void TestFraming::flushKeepsACutCharacter_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QString>("flushed");
    QTest::addColumn<QString>("line");
    // The literal is split before the e because a hex escape in C++ takes in all hex digits that
    // follow: \x9fe would be read as one number.
    QTest::newRow("two bytes, cut after one") << QByteArray("Gr\xc3")
                                              << QByteArray("\xbc\xc3\x9f"
                                                            "e\n")
                                              << "Gr" << QStringLiteral("\u00fc\u00dfe");
    QTest::newRow("three bytes, cut after one")
        << QByteArray("aus \xe6") << QByteArray("\x97\xa5\n") << "aus " << QStringLiteral("\u65e5");
    // No text stands in front of the character, so the flush has nothing to hand up and must not
    // send an empty message.
    QTest::newRow("three bytes, cut after two")
        << QByteArray("\xe6\x97") << QByteArray("\xa5x\n") << QString() << QStringLiteral("\u65e5x");
    // Three of four bytes are present, the longest part that can be left open.
    QTest::newRow("four bytes, cut after three")
        << QByteArray("K\xf0\x9f\x98") << QByteArray("\x80\n") << "K" << QStringLiteral("\U0001F600");
}

// The flush of a line that stops inside a character hands up the text before
// it and keeps the character's bytes for the input that completes it.
void TestFraming::flushKeepsACutCharacter()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, rest);
    QFETCH(QString, flushed);
    QFETCH(QString, line);
    MessageCollector collector;
    collector.setFraming(lineMode(QStringLiteral("\\n")));
    QSignalSpy spy(&collector, &MessageCollector::signalMessage);
    const auto feed = [&](const QByteArray &baBytes) {
        collector.collect(QStringLiteral("dev"), Message(QString(), QString(), QDateTime(), baBytes, QString()),
                          QString());
    };
    feed(first);
    QCOMPARE(collector.state(), int(MessageCollector::StateWaiting));
    // The timer's slot is called directly, which saves the wait and keeps the test free of timing.
    collector.slotDelimiterTimeout();
    QCOMPARE(spiedPayloads(spy), flushed.isEmpty() ? QStringList() : QStringList{flushed});
    // The bytes of the cut character are still there after the flush, although the text before
    // them has gone.
    QVERIFY(collector.hasPending());
    feed(rest);
    QStringList lExpected = flushed.isEmpty() ? QStringList() : QStringList{flushed};
    lExpected << line;
    QCOMPARE(spiedPayloads(spy), lExpected);
    // The line feed in the second part ended the line, and the kept bytes were used up in its
    // first character.
    QVERIFY(!collector.hasPending());
}

void TestFraming::endOfStreamHandsUpACutCharacter()
{
    MessageCollector collector;
    collector.setFraming(lineMode(QStringLiteral("\\n")));
    QSignalSpy spy(&collector, &MessageCollector::signalMessage);
    // The line is complete but for the first byte of a character that never comes.
    collector.collect(QStringLiteral("dev"), input(QStringLiteral("bytes:6f6b0ac3")), QString());
    QCOMPARE(spiedPayloads(spy), QStringList{"ok"});
    // "ok" is complete, so the single byte c3 alone keeps the collector waiting.
    QCOMPARE(collector.state(), int(MessageCollector::StateWaiting));
    // The flush time keeps it; the end of the stream gives up waiting.
    collector.slotDelimiterTimeout();
    QCOMPARE(spiedPayloads(spy), QStringList{"ok"});
    collector.flush(true);
    // At the end of the stream nothing can complete the byte, so it goes up as the replacement
    // character and is not lost silently.
    QCOMPARE(spiedPayloads(spy), (QStringList{"ok", "\ufffd"}));
    QCOMPARE(collector.state(), int(MessageCollector::StateIdle));
    QVERIFY(!collector.hasPending());
}

// Text lines sent through one collector's framing as device bytes and cut into
// chunks of every size on the way arrive unchanged at the other.
void TestFraming::textSendThenReceiveRoundTrip()
{
    Framing framing = lineMode(QStringLiteral("\\n"));
    // A real line feed, while strReceive holds the expression for one: the send delimiter is put
    // on the wire as it stands.
    framing.strSend = QStringLiteral("\n");
    MessageCollector sender;
    sender.setFraming(framing);
    // Characters of one to four bytes. The last line holds a backslash followed by n, which must
    // pass as two characters and not turn into a line feed.
    const QStringList lLines{QStringLiteral("gr\u00fc\u00df Gott, f\u00fcnf \u00c4pfel"),
                             QStringLiteral("\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"),
                             QStringLiteral("\u4f60\u597d\uff0c\u4e16\u754c"),
                             QStringLiteral("\U0001F600 \U0001F680 \u2764\ufe0f"), QStringLiteral("C:\\new\\dir")};
    QByteArray baWire;
    for (const QString &strLine : lLines) {
        Message m(QString(), QString(), QDateTime(), strLine, QString());
        QVERIFY(sender.frameSend(m));
        baWire += m.wireBytes();
    }
    // Checked before any receiving, so that an error in sending is not hidden by a matching one on
    // the other side.
    QCOMPARE(baWire, (lLines.join(u'\n') + u'\n').toUtf8());

    // With one byte per chunk every longer character is cut at each of its places; the other sizes
    // shift the cuts through the text.
    for (int iChunk = 1; iChunk <= 7; ++iChunk) {
        MessageCollector receiver;
        receiver.setFraming(framing);
        QSignalSpy spy(&receiver, &MessageCollector::signalMessage);
        for (qsizetype i = 0; i < baWire.size(); i += iChunk)
            receiver.collect(QStringLiteral("dev"),
                             Message(QString(), QString(), QDateTime(), baWire.mid(i, iChunk), QString()), QString());
        // No flush is needed: the last line ends in its delimiter like the others.
        QVERIFY2(spiedPayloads(spy) == lLines, qPrintable(QStringLiteral("chunks of %1 bytes").arg(iChunk)));
    }
}

void TestFraming::send_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QString>("in");
    // False means that frameSend() refuses the message; the two output columns are not looked at
    // then.
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("outText");
    QTest::addColumn<QByteArray>("outBytes");

    Framing crlf = lineMode(QStringLiteral("\\n"));
    crlf.strSend = QStringLiteral("\r\n");
    QTest::newRow("text line mode appends the send delimiter") << crlf << "AT" << true << "AT\r\n" << QByteArray();
    // The payload stays bytes: the delimiter is appended there and the text stays empty.
    QTest::newRow("bytes in line mode get the delimiter bytes")
        << crlf << "bytes:01" << true << "" << QByteArray("\x01\r\n");
    Framing pilcrow = crlf;
    pilcrow.strSend = QStringLiteral("\u00b6\n");
    QTest::newRow("bytes in line mode get a non-ASCII delimiter in UTF-8")
        << pilcrow << "bytes:01" << true << "" << QByteArray("\x01\xc2\xb6\n");
    QTest::newRow("text mode without line mode is unchanged") << Framing() << "AT" << true << "AT" << QByteArray();
    // An empty message gets no delimiter, so it does not put a blank line on the wire.
    QTest::newRow("empty text message passes untouched") << crlf << "" << true << "" << QByteArray();
    QTest::newRow("binary hex text becomes bytes") << binary() << "0a0B" << true << "" << QByteArray("\x0a\x0b");
    // lineFrames() with its length word switched off still has line mode and a send delimiter set,
    // and neither adds anything to the single byte.
    QTest::newRow("binary ignores line mode") << [] { Framing f = lineFrames(); f.bRunLength = false; return f; }()
                                              << "01" << true << "" << QByteArray("\x01");
    // The length is given because the literal begins with a zero byte, where QByteArray would
    // otherwise stop.
    QTest::newRow("binary bytes pass") << binary() << "bytes:00ff" << true << "" << QByteArray("\x00\xff", 2);
    QTest::newRow("binary not hexadecimal is dropped") << binary() << "0G" << false << "" << QByteArray();
    QTest::newRow("binary odd length is dropped") << binary() << "ABC" << false << "" << QByteArray();
    // Refused, while an empty text in line mode passes.
    QTest::newRow("binary empty payload is not sent") << binary() << "" << false << "" << QByteArray();
    // Three bytes give the length word 0003, counted before stuffing. Then FD becomes FC 01 and
    // the markers go around the whole: 10 bytes less two, eight on the wire.
    QTest::newRow("worked example: run-length and stuffing")
        << stuffing() << "01FD02" << true << "" << QByteArray::fromHex("FD000301FC0102FE");
    // FC is sent as FC 00, or the receiver would take it for the start of an escape.
    QTest::newRow("stuffing: escape byte itself") << [] { Framing f = stuffing(); f.bRunLength = false; return f; }()
                                                  << "FC" << true << "" << QByteArray::fromHex("FDFC00FE");
    // FD goes out as FC 01 and FE as FC 02; FF is no marker and stays as it is.
    QTest::newRow("stuffing: start and end bytes escaped")
        << [] { Framing f = stuffing(); f.bRunLength = false; return f; }() << "FDFEFF" << true << ""
        << QByteArray::fromHex("FDFC01FC02FFFE");
    // The length written here counts the payload alone, two bytes for AA BB.
    QTest::newRow("run-length prefix alone") << runLength("0", "2") << "AABB" << true << ""
                                             << QByteArray::fromHex("0002AABB");
    // 65535 is FFFF, the largest number two bytes can hold; the row below goes one beyond it.
    QTest::newRow("run-length: 65535 bytes fit")
        << runLength("0", "2") << "bytes:" + QString(65535 * 2, QLatin1Char('1')) << true << ""
        << QByteArray::fromHex("FFFF") + QByteArray(65535, '\x11');
    QTest::newRow("run-length: 65536 bytes are refused")
        << runLength("0", "2") << "bytes:" + QString(65536 * 2, QLatin1Char('1')) << false << "" << QByteArray();
    // Without a length word there is no number that could overflow, so the same size passes.
    QTest::newRow("binary without run-length: 65536 bytes sent whole")
        << binary() << "bytes:" + QString(65536 * 2, QLatin1Char('2')) << true << ""
        << QByteArray(65536, '\x22');
}

void TestFraming::send()
{
    QFETCH(Framing, framing);
    QFETCH(QString, in);
    QFETCH(bool, sent);
    QFETCH(QString, outText);
    QFETCH(QByteArray, outBytes);
    MessageCollector collector;
    collector.setFraming(framing);
    Message m = input(in);
    QCOMPARE(collector.frameSend(m), sent);
    if (!sent)
        return;
    // The payload leaves in one form only: a binary text payload is emptied once its bytes have
    // been made.
    QCOMPARE(m.m_strPayload, outText);
    QCOMPARE(m.m_baPayload, outBytes);
    // Framing touches the payload and leaves the metadata alone.
    QCOMPARE(m.m_strMetadata, QStringLiteral("m"));
}

void TestFraming::sendRefusalsAreTraced_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("trace");
    QTest::newRow("not hexadecimal") << binary() << "0G" << "MessageCollector::frameSend: dropped, not even-length";
    QTest::newRow("odd length") << binary() << "ABC" << "MessageCollector::frameSend: dropped, not even-length";
    // 140,000 digits are 70,000 bytes, more than the 65,535 a two-byte field can count; the trace
    // names the size in bytes.
    QTest::newRow("too long for the length field")
        << runLength("0", "2") << "bytes:" + QString(70000 * 2, QLatin1Char('3'))
        << "MessageCollector::frameSend: dropped, payload of 70000 bytes";
}

void TestFraming::sendRefusalsAreTraced()
{
    QFETCH(Framing, framing);
    QFETCH(QString, in);
    QFETCH(QString, trace);
    MessageCollector collector;
    collector.setFraming(framing);
    // Set up before the call, as it has to be in place when the line is written.
    TraceCapture capture;
    Message m = input(in);
    QVERIFY(!collector.frameSend(m));
    // On failure the lines that were captured are printed, which shows what was traced instead.
    QVERIFY2(capture.contains(trace), qPrintable(capture.lines().join('\n')));
}

void TestFraming::sendThenReceiveRoundTrip_data()
{
    QTest::addColumn<Framing>("framing");
    // Bytes of the 16-bit length word in front of every received frame.
    QTest::addColumn<int>("prefixBytes");
    QTest::newRow("stuffing with run-length") << stuffing() << 2;
    // Without run-length no word is put in front, so the payload comes back bare.
    QTest::newRow("stuffing alone") << [] { Framing f = stuffing(); f.bRunLength = false; return f; }() << 0;
    QTest::newRow("run-length line frames") << lineFrames() << 2;
}

void TestFraming::sendThenReceiveRoundTrip()
{
    QFETCH(Framing, framing);
    QFETCH(int, prefixBytes);
    MessageCollector sender;
    sender.setFraming(framing);
    MessageCollector receiver;
    receiver.setFraming(framing);
    QSignalSpy spy(&receiver, &MessageCollector::signalMessage);
    // A fixed seed, so each run sends the same 200 payloads.
    QRandomGenerator rng(42);
    QStringList lExpected;
    QByteArray baWire;
    for (int i = 0; i < 200; ++i) {
        // 1 to 40 bytes. Zero is left out because an empty binary payload is not sent. The loop
        // below fills every byte.
        QByteArray baPayload(1 + int(rng.bounded(40)), Qt::Uninitialized);
        for (char &c : baPayload)
            c = char(rng.bounded(256));
        Message m(QString(), QString(), QDateTime(), baPayload, QString());
        QVERIFY(sender.frameSend(m));
        baWire += m.m_baPayload;
        QByteArray baFrame = baPayload;
        if (prefixBytes == 2) {
            // Counts the payload before stuffing, as the sender does.
            const quint16 uCount = quint16(baPayload.size());
            // The low byte goes in first and the high byte then in front of it, so five bytes give
            // 00 05.
            baFrame.prepend(char(uCount & 0xFF));
            baFrame.prepend(char(uCount >> 8));
        }
        lExpected.append(QString::fromLatin1(baFrame.toHex().toUpper()));
    }
    // Deliver the wire bytes in uneven chunks.
    for (qsizetype i = 0; i < baWire.size();) {
        // 1 to 17 bytes, cut down to what is left at the end, so chunks may end inside a length
        // word or right after an escape.
        const qsizetype n = qMin<qsizetype>(1 + rng.bounded(17), baWire.size() - i);
        receiver.collect(QStringLiteral("dev"),
                         Message(QString(), QString(), QDateTime(), baWire.mid(i, n), QString()), QString());
        i += n;
    }
    // Frames with no gap between them come back whole and in order; payload bytes equal to a
    // marker must not have cut any.
    QCOMPARE(spiedPayloads(spy), lExpected);
}

void TestFraming::stuffedBytesCutLikeStuffedText_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<int>("seed");
    // Four seeds, each with and without run-length: eight rows.
    for (int iSeed = 1; iSeed <= 4; ++iSeed) {
        QTest::newRow(qPrintable(QStringLiteral("with run-length, seed %1").arg(iSeed))) << stuffing() << iSeed;
        QTest::newRow(qPrintable(QStringLiteral("alone, seed %1").arg(iSeed)))
            << [] { Framing f = stuffing(); f.bRunLength = false; return f; }() << iSeed;
    }
}

// A stream of frames, stray markers, escapes and noise cut at random points gives
// the same frames and the same kept rest whether it arrives as the device's
// bytes, as text payloads holding the bytes' hex digits, or as both in turn.
void TestFraming::stuffedBytesCutLikeStuffedText()
{
    QFETCH(Framing, framing);
    QFETCH(int, seed);
    QRandomGenerator rng{quint32(seed)};
    // Three of the seven values are escape, start and end, so that stray markers, empty frames and
    // escapes before a marker turn up often.
    const char aPick[] = {char(0xFC), char(0xFD), char(0xFE), 0x01, 0x7F, char(0xFF), 0x00};
    QByteArray baWire;
    for (int i = 0; i < 3000; ++i)
        baWire += aPick[rng.bounded(int(sizeof aPick))];
    // The lengths of the chunks, drawn once, so that all three forms are cut at the same places
    // and any difference comes from the form.
    QList<qsizetype> lCuts;
    for (qsizetype i = 0; i < baWire.size();) {
        const qsizetype n = qMin<qsizetype>(1 + rng.bounded(40), baWire.size() - i);
        lCuts.append(n);
        i += n;
    }
    // 0: bytes only, 1: hex text only, 2: alternating.
    QList<QStringList> lResults;
    QStringList lBuffers;
    for (int iForm = 0; iForm < 3; ++iForm) {
        MessageCollector collector;
        collector.setFraming(framing);
        QSignalSpy spy(&collector, &MessageCollector::signalMessage);
        qsizetype iPos = 0;
        for (qsizetype iCut = 0; iCut < lCuts.size(); ++iCut) {
            const QByteArray baChunk = baWire.mid(iPos, lCuts.at(iCut));
            iPos += lCuts.at(iCut);
            // In the third form every second chunk is text, so a frame may begin in one form and
            // end in the other.
            const bool bText = iForm == 1 || (iForm == 2 && (iCut & 1));
            // Hex twice: the inner step gives the digits, and the outer one wraps them as a binary
            // text payload, which is decoded once on the way in. The byte FD becomes "FD" and then
            // 4644.
            collector.collect(QStringLiteral("dev"),
                              bText ? Message(QString(), QString(), QDateTime(),
                                              QString::fromLatin1(baChunk.toHex().toUpper().toHex()), QString())
                                    : Message(QString(), QString(), QDateTime(), baChunk, QString()),
                              QString());
        }
        lResults.append(spiedPayloads(spy));
        lBuffers.append(collector.buffer());
    }
    // Three empty lists would be equal too, so the comparison below means something only if frames
    // were found.
    QVERIFY(!lResults.at(0).isEmpty());
    // The text form is the reference for both others.
    QCOMPARE(lResults.at(0), lResults.at(1));
    QCOMPARE(lResults.at(2), lResults.at(1));
    // The random stream may stop inside a frame, and then the kept rest has to be the same text in
    // every form.
    QCOMPARE(lBuffers.at(0), lBuffers.at(1));
    QCOMPARE(lBuffers.at(2), lBuffers.at(1));
}

void TestFraming::largeChunksCutInLinearTime_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QString>("frame");
    QTest::newRow("lines") << lineMode(QStringLiteral("\\n")) << "0123456789abcdef\n";
    QTest::newRow("stuffed frames") << stuffing() << "FD0011223344FE";
    // Six bytes with the length field counted in, against the row below, where 0004 counts only
    // the four bytes of payload.
    QTest::newRow("run-length frames") << runLength("0", "2") << "000611223344";
    QTest::newRow("line frames") << lineFrames() << "000411223344";
}

// 300k frames in one chunk: taking each off the front of the buffer by moving the
// rest would take minutes, a linear cut takes milliseconds.
void TestFraming::largeChunksCutInLinearTime()
{
    QFETCH(Framing, framing);
    QFETCH(QString, frame);
    const int nFrames = 300000;
    MessageCollector collector;
    collector.setFraming(framing);
    int nReceived = 0;
    // Only counts. Collecting 300,000 payloads would add the cost of the list to that of the cut.
    connect(&collector, &MessageCollector::signalMessage, this, [&nReceived] { ++nReceived; });
    // For the lines this is 17 characters each, 5.1 million in one input.
    const QString strAll = frame.repeated(nFrames);
    const Message mChunk = framing.bBinary
        ? Message(QString(), QString(), QDateTime(), QByteArray::fromHex(strAll.toLatin1()), QString())
        : Message(QString(), QString(), QDateTime(), strAll, QString());
    collector.collect(QStringLiteral("dev"), mChunk, QString());
    // No time is compared here: a cut that moves the rest for each frame shows by how long the
    // test runs.
    QCOMPARE(nReceived, nFrames);
    QCOMPARE(collector.buffer(), QString());
}

// Sets up a core application without a display, which provides the event loop that the flush timer
// and the waiting spies need.
QTEST_GUILESS_MAIN(TestFraming)
#include "tst_framing.moc"
