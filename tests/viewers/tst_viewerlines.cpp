/*
 * Checks the text side of the viewers without building a window: how a time stamp becomes text,
 * how a line is put together and cut, how lines wait in a buffer, and how message counts become
 * rates. Nearly all tests are table driven, and their slots run once per row with fresh objects.
 * MessageRecord::timeText is the reference for absolute times. ViewerLineBuffer and MessageRate
 * keep state from call to call, so the order of append, setLimit and takeText, or of count and
 * actualize, is part of what a row checks.
 */
#include "core/messagerecord.h"
#include "viewers/messagerate.h"
#include "viewers/viewerlinebuffer.h"
#include "viewers/viewerlineformat.h"
#include "viewers/viewerstate.h"

#include <QTest>
#include <QTimeZone>

namespace {

// Local time, so its instant depends on the machine's time zone while its wall clock does not. The
// 45 milliseconds need a leading zero in the text, 045, which a format without padding would lose.
const QDateTime g_tStamp(QDate(2024, 3, 5), QTime(7, 8, 9, 45));

QString chars(int iCount, QChar c = u'x')
{
    return QString(iCount, c);
}

} // namespace

// Qt Test runs the private slots as tests and takes a slot ending in _data as the table for the
// slot of the same name without that ending. A new pair has to keep this naming, or its rows are
// not used.
class TestViewerLines : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void absoluteTimeText_data();
    void absoluteTimeText();
    void absoluteTimeTextOfAnyYear_data();
    void absoluteTimeTextOfAnyYear();
    void timeTextIntoAUsedString_data();
    void timeTextIntoAUsedString();
    void relativeTimeText_data();
    void relativeTimeText();
    void sharedTimeTextIsNewOnlyWhenTheTextIs_data();
    void sharedTimeTextIsNewOnlyWhenTheTextIs();
    void lines_data();
    void lines();
    void shortening_data();
    void shortening();
    void refreshText_data();
    void refreshText();
    void bufferKeepsNewestLines_data();
    void bufferKeepsNewestLines();
    void rates_data();
    void rates();
    void rateHistoryIsBounded();
    void skippedRefreshesCountAsZero_data();
    void skippedRefreshesCountAsZero();
    void stateTexts();
};

void TestViewerLines::absoluteTimeText_data()
{
    QTest::addColumn<QList<QDateTime>>("stamps");

    QTest::newRow("one stamp") << QList<QDateTime>{g_tStamp};
    // The formatter sees the stamps of a row in turn, so within the second 07:08:09 only the last
    // digits may change: 045, then 046, then 945.
    QTest::newRow("same second, other milliseconds")
        << QList<QDateTime>{g_tStamp, g_tStamp.addMSecs(1), g_tStamp.addMSecs(900)};
    QTest::newRow("second and day boundaries")
        << QList<QDateTime>{QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999)),
                            QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 0)),
                            QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 7))};
    // With UTC as local time the first stamp is -1750 ms. Division that truncates gives second -1
    // and a remainder of -750; only rounding down gives second -2 and the right 250 ms, since
    // -1750 + 2000 = 250.
    QTest::newRow("before the epoch")
        << QList<QDateTime>{QDateTime(QDate(1969, 12, 31), QTime(23, 59, 58, 250)),
                            QDateTime(QDate(1969, 12, 31), QTime(23, 59, 58, 999))};
    // These lie within one second but read differently where local time is not UTC, so a text
    // reused because the second is the same would be wrong.
    QTest::newRow("local and UTC stamps of one second")
        << QList<QDateTime>{g_tStamp, g_tStamp.toUTC(), g_tStamp.addMSecs(3)};
    QTest::newRow("fixed offset") << QList<QDateTime>{QDateTime(QDate(2024, 6, 1), QTime(1, 2, 3, 4),
                                                                Qt::OffsetFromUTC, 3600)};
}

void TestViewerLines::absoluteTimeText()
{
    QFETCH(QList<QDateTime>, stamps);
    ViewerLineFormat format;
    for (const QDateTime &t : stamps) {
        const QString strText = format.timeText(t);
        QCOMPARE(strText, MessageRecord::timeText(t));
        // A four-digit year gives a fixed length: 10 characters for the date, 1 space and 12 for
        // the time with milliseconds.
        QCOMPARE(strText.size(), 23);
    }
}

void TestViewerLines::absoluteTimeTextOfAnyYear_data()
{
    QTest::addColumn<QDateTime>("stamp");

    QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 1));
    QTest::newRow("year 999") << QDateTime(QDate(999, 9, 9), QTime(9, 9, 9, 9));
    QTest::newRow("leap day") << QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56, 789));
    QTest::newRow("year 9999, last millisecond") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
    QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 1), QTime(0, 0, 0, 0));
    QTest::newRow("before year 1") << QDateTime(QDate(-44, 3, 15), QTime(10, 0, 0, 0));
}

// Dates the program never stamps itself still read as Qt writes them.
void TestViewerLines::absoluteTimeTextOfAnyYear()
{
    QFETCH(QDateTime, stamp);
    ViewerLineFormat format;
    QCOMPARE(format.timeText(stamp), MessageRecord::timeText(stamp));
}

void TestViewerLines::timeTextIntoAUsedString_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<QList<QDateTime>>("stamps");

    const QDateTime tLong(QDate(10000, 1, 1), QTime(0, 0, 0, 5));
    QTest::newRow("longer text, then shorter") << true << QList<QDateTime>{tLong, g_tStamp};
    QTest::newRow("shorter text, then longer") << true << QList<QDateTime>{g_tStamp, tLong, g_tStamp.addMSecs(1)};
    QTest::newRow("no time between two") << true << QList<QDateTime>{g_tStamp, QDateTime(), g_tStamp.addSecs(1)};
    QTest::newRow("relative times") << false
                                    << QList<QDateTime>{g_tStamp.addMSecs(-250), g_tStamp.addSecs(100000), g_tStamp};
}

// The string a time text is put into holds that text alone, whatever it held.
void TestViewerLines::timeTextIntoAUsedString()
{
    QFETCH(bool, absolute);
    QFETCH(QList<QDateTime>, stamps);
    ViewerLineFormat format;
    format.setAbsoluteTime(absolute);
    format.setStartTime(g_tStamp.toMSecsSinceEpoch());
    // Not empty, so a call that appends instead of replacing fails at the first stamp.
    QString strTime = QStringLiteral("left over from before");
    for (const QDateTime &t : stamps) {
        format.putTimeText(t, strTime);
        const qint64 iMs = t.toMSecsSinceEpoch() - g_tStamp.toMSecsSinceEpoch();
        // The sign is written apart because whole seconds lose it: -250 / 1000 is 0, so 250 ms
        // before the start is built from a minus sign, 0 and 250, giving -0.250. Absolute rows
        // expect an empty string for an invalid stamp; the relative row must hold none, since its
        // branch does not ask isValid.
        const QString strExpected = !absolute
            ? QString::asprintf("%s%lld.%03lld", iMs < 0 ? "-" : "", qAbs(iMs) / 1000, qAbs(iMs) % 1000)
            : t.isValid() ? MessageRecord::timeText(t)
                          : QString();
        QCOMPARE(strTime, strExpected);
    }
}

void TestViewerLines::relativeTimeText_data()
{
    QTest::addColumn<qint64>("startTime");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("expected");

    const qint64 iStart = g_tStamp.toMSecsSinceEpoch();
    QTest::newRow("at the start") << iStart << qint64(0) << QStringLiteral("0.000");
    QTest::newRow("12.345 s after") << iStart << qint64(12345) << QStringLiteral("12.345");
    QTest::newRow("250 ms before") << iStart << qint64(-250) << QStringLiteral("-0.250");
    // A start time of 0 leaves the milliseconds since the epoch as they are, so the text is the
    // whole seconds of g_tStamp and its 045 ms.
    QTest::newRow("never started: seconds since the epoch")
        << qint64(0) << qint64(0) << QString::number(iStart / 1000) + u'.' + QStringLiteral("045");
}

void TestViewerLines::relativeTimeText()
{
    QFETCH(qint64, startTime);
    QFETCH(qint64, offset);
    QFETCH(QString, expected);
    ViewerLineFormat format;
    format.setAbsoluteTime(false);
    format.setStartTime(startTime);
    QCOMPARE(format.timeText(g_tStamp.addMSecs(offset)), expected);
}

void TestViewerLines::sharedTimeTextIsNewOnlyWhenTheTextIs_data()
{
    QTest::addColumn<bool>("absolute");
    // Stamps in turn; a null stamp moves the start time 1 s on (relative).
    QTest::addColumn<QList<QDateTime>>("stamps");

    const QDateTime tUtc = g_tStamp.toUTC();
    QTest::newRow("one millisecond, then the next, then back")
        << true << QList<QDateTime>{g_tStamp, g_tStamp, g_tStamp.addMSecs(1), g_tStamp.addMSecs(1), g_tStamp};
    QTest::newRow("the next second, the next day")
        << true << QList<QDateTime>{g_tStamp, g_tStamp.addSecs(1), g_tStamp.addDays(1), g_tStamp.addDays(1)};
    QTest::newRow("no time between two") << true << QList<QDateTime>{g_tStamp, QDateTime(), QDateTime(), g_tStamp};
    // Whether the local and the UTC text differ depends on the machine's time zone, so the table
    // names no expected result; the test derives it by comparing the texts.
    QTest::newRow("one instant in two time zone kinds")
        << true << QList<QDateTime>{g_tStamp, tUtc, tUtc, g_tStamp, tUtc.toOffsetFromUtc(3600)};
    // All three read 07:08:09.045 although their instants can lie hours apart, so each has to hand
    // out the data of the one before.
    QTest::newRow("the same local time of another kind")
        << true
        << QList<QDateTime>{QDateTime(g_tStamp.date(), g_tStamp.time(), Qt::UTC), g_tStamp,
                            QDateTime(g_tStamp.date(), g_tStamp.time(), Qt::OffsetFromUTC, 7200)};
    // With the start at g_tStamp the text is 0.000 twice. The null stamp then moves the start on
    // by 1000 ms, so the same stamp becomes -1.000 and the last one -1.001.
    QTest::newRow("relative: the same stamp, another start")
        << false << QList<QDateTime>{g_tStamp, g_tStamp, QDateTime(), g_tStamp, g_tStamp.addMSecs(-1)};
}

// The text a line takes: the one timeText gives; the same data as the last
// one's exactly when it is the same text.
void TestViewerLines::sharedTimeTextIsNewOnlyWhenTheTextIs()
{
    QFETCH(bool, absolute);
    QFETCH(QList<QDateTime>, stamps);
    ViewerLineFormat format;
    format.setAbsoluteTime(absolute);
    format.setStartTime(g_tStamp.toMSecsSinceEpoch());
    QString strLast;
    bool bFirst = true;
    for (const QDateTime &t : stamps) {
        if (!absolute && t.isNull()) {
            format.setStartTime(format.startTime() + 1000);
            continue;
        }
        const QString strText = format.sharedTimeText(t);
        QCOMPARE(strText, format.timeText(t));
        // Equal constData means shared storage, not just equal letters. An equal text that was
        // made anew fails here, and so does old storage handed out for a different text. The
        // timeText call above must not disturb what sharedTimeText keeps.
        if (!bFirst)
            QCOMPARE(strText.constData() == strLast.constData(), strText == strLast);
        // Holding this copy keeps the last storage alive. Without it the memory could be freed and
        // reused, and a new text might turn up at the old address.
        strLast = strText;
        bFirst = false;
    }
}

void TestViewerLines::lines_data()
{
    QTest::addColumn<Message>("message");
    QTest::addColumn<bool>("showMetadata");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("textLine");
    QTest::addColumn<QString>("display");

    const QString t = QStringLiteral("T");
    QTest::newRow("text payload") << Message("Dev", "", g_tStamp, "hello", "") << false
                                  << "T:  Dev:  hello" << "T:  Dev:  hello" << "T:  Dev:  hello";
    QTest::newRow("bytes only: hex in the line, nothing in the text line")
        << Message("Dev", "", g_tStamp, QByteArray::fromHex("0aff"), "") << false << "T:  Dev:  0AFF"
        << "T:  Dev:  " << "T:  Dev:  0AFF";
    QTest::newRow("neither text nor bytes") << Message("Dev", "", g_tStamp, QString(), "") << false << "T:  Dev:  "
                                            << "T:  Dev:  " << "T:  Dev:  ";
    QTest::newRow("metadata shown with the text payload")
        << Message("Dev", "", g_tStamp, "abc", "trace") << true << "T:  Dev:  abc" << "T:  Dev:  abc"
        << "T:  Dev:  trace, abc";
    // The form with metadata takes the text payload only, so the bytes that the plain line shows
    // as hex do not appear and nothing follows the comma.
    QTest::newRow("metadata shown, bytes only: ends with the comma")
        << Message("Dev", "", g_tStamp, QByteArray::fromHex("0aff"), "log") << true << "T:  Dev:  0AFF"
        << "T:  Dev:  " << "T:  Dev:  log, ";
    // Asking for metadata is not enough: when the message has none, the display falls back to the
    // plain line, without a stray comma.
    QTest::newRow("metadata wanted but empty: the line") << Message("Dev", "", g_tStamp, "abc", "") << true
                                                         << "T:  Dev:  abc" << "T:  Dev:  abc" << "T:  Dev:  abc";
}

void TestViewerLines::lines()
{
    QFETCH(Message, message);
    QFETCH(bool, showMetadata);
    QFETCH(QString, line);
    QFETCH(QString, textLine);
    QFETCH(QString, display);
    const QString t = QStringLiteral("T");
    QCOMPARE(ViewerLineFormat::line(t, message), line);
    QCOMPARE(ViewerLineFormat::textLine(t, message), textLine);
    QCOMPARE(ViewerLineFormat::displayLine(line, ViewerLineFormat::metadataLine(t, message), message, showMetadata),
             display);
}

void TestViewerLines::shortening_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("keepWhole");
    QTest::addColumn<QString>("expected");

    QTest::newRow("2047 characters stay") << chars(2047) << false << chars(2047);
    // A line of exactly the limit counts as too long already: it loses nothing but still gets the
    // dots, so a result can reach 2051 characters.
    QTest::newRow("exactly 2048: whole, with dots") << chars(2048) << false << chars(2048) + "...";
    QTest::newRow("2049: first 2048 and dots") << chars(2049) << false << chars(2048) + "...";
    QTest::newRow("3000 kept whole") << chars(3000) << true << chars(3000);
    QTest::newRow("short line kept whole") << QStringLiteral("abc") << true << QStringLiteral("abc");
}

void TestViewerLines::shortening()
{
    QFETCH(QString, line);
    QFETCH(bool, keepWhole);
    QFETCH(QString, expected);
    QCOMPARE(ViewerLineFormat::shortened(line, keepWhole), expected);
    QString strText;
    ViewerLineFormat::appendShown(strText, line, keepWhole);
    QCOMPARE(strText, expected + u'\n');
}

void TestViewerLines::refreshText_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("cutRule");
    QTest::addColumn<QString>("expected");

    const QString strLong = chars(2100);
    // The mark stands past the first 2048 characters, so the whole line has to be searched before
    // it is cut. All 2100 + 9 = 2109 characters stay.
    const QString strMarked = chars(2100) + QStringLiteral(" donotcut");
    QTest::newRow("lines joined without a final line feed")
        << QStringList{"a", "b", "c"} << int(ViewerLineBuffer::CutUnlessMarked) << "a\nb\nc";
    QTest::newRow("long line cut, marked line whole")
        << QStringList{strLong, strMarked} << int(ViewerLineBuffer::CutUnlessMarked)
        << chars(2048) + "...\n" + strMarked;
    QTest::newRow("no cut rule keeps long lines")
        << QStringList{strLong} << int(ViewerLineBuffer::CutNone) << strLong;
    // The second line brings a line feed of its own. The text must still end with b, or the view
    // would get an empty last line.
    QTest::newRow("last line's own line feed is dropped too")
        << QStringList{"a", "b\n"} << int(ViewerLineBuffer::CutNone) << "a\nb";
    QTest::newRow("a line feed inside a line stays")
        << QStringList{"a\nb", "c"} << int(ViewerLineBuffer::CutNone) << "a\nb\nc";
    QTest::newRow("nothing buffered") << QStringList{} << int(ViewerLineBuffer::CutNone) << QString();
}

void TestViewerLines::refreshText()
{
    QFETCH(QStringList, lines);
    QFETCH(int, cutRule);
    QFETCH(QString, expected);
    ViewerLineBuffer buffer;
    for (const QString &strLine : lines)
        buffer.append(strLine);
    QCOMPARE(buffer.takeText(ViewerLineBuffer::CutRule(cutRule)), expected);
    QVERIFY(buffer.isEmpty());
}

void TestViewerLines::bufferKeepsNewestLines_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("newLimit");
    QTest::addColumn<int>("firstKept");
    QTest::addColumn<int>("kept");

    QTest::newRow("fewer than the limit") << 10 << 7 << 10 << 0 << 7;
    // Of 25003 lines the last 10000 stay: 25003 - 10000 = 15003 is the first number kept and 25002
    // the last.
    QTest::newRow("a long pause keeps the newest") << 10000 << 25003 << 10000 << 15003 << 10000;
    // The first limit leaves 50 to 149; lowering it has to drop old lines without waiting for
    // another append, which leaves 130 to 149.
    QTest::newRow("limit lowered afterwards") << 100 << 150 << 20 << 130 << 20;
    QTest::newRow("limit 0 keeps nothing") << 0 << 50 << 0 << 0 << 0;
    QTest::newRow("negative limit keeps nothing") << -5 << 50 << -5 << 0 << 0;
}

void TestViewerLines::bufferKeepsNewestLines()
{
    QFETCH(int, limit);
    QFETCH(int, appended);
    QFETCH(int, newLimit);
    QFETCH(int, firstKept);
    QFETCH(int, kept);

    ViewerLineBuffer buffer;
    buffer.setLimit(limit);
    for (int i = 0; i < appended; ++i) {
        buffer.append(QString::number(i));
        // Checked after each append, so the buffer may not grow past the limit and be trimmed
        // later. A negative limit counts as 0.
        QVERIFY(buffer.size() <= qMax(limit, 0));
    }
    buffer.setLimit(newLimit);
    const QStringList lLines = buffer.lines();
    QCOMPARE(lLines.size(), kept);
    if (kept > 0) {
        QCOMPARE(lLines.first(), QString::number(firstKept));
        QCOMPARE(lLines.last(), QString::number(appended - 1));
    }
    const QString strText = buffer.takeText(ViewerLineBuffer::CutNone);
    // Line feeds stand only between lines, so n lines hold n - 1 of them and an empty text has to
    // be told apart as 0 lines. The result also shows that lines() did not empty the buffer.
    QCOMPARE(strText.isEmpty() ? 0 : int(strText.count(u'\n')) + 1, kept);
}

void TestViewerLines::rates_data()
{
    QTest::addColumn<qint64>("previous");
    QTest::addColumn<int>("messages");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("rate");

    // A meter without an earlier refresh measures from time 0, so 7 * 1000 / 1700000000000
    // truncates to 0.
    QTest::newRow("first refresh divides by the whole epoch") << qint64(-1) << 7 << qint64(1700000000000) << qint64(0);
    QTest::newRow("5 messages in 500 ms") << qint64(1000) << 5 << qint64(1500) << qint64(10);
    QTest::newRow("truncated") << qint64(1000) << 1 << qint64(1333) << qint64(3);
    QTest::newRow("no time elapsed") << qint64(1000) << 9 << qint64(1000) << qint64(0);
    QTest::newRow("clock set back") << qint64(1000) << 9 << qint64(600) << qint64(0);
    // 3000000 * 1000 is 3000000000, more than the 2147483647 a 32-bit int can hold, so the product
    // needs 64 bits. Divided by 333 it gives 9009009.
    QTest::newRow("three million in 333 ms does not overflow")
        << qint64(1000) << 3000000 << qint64(1333) << qint64(9009009);
}

void TestViewerLines::rates()
{
    QFETCH(qint64, previous);
    QFETCH(int, messages);
    QFETCH(qint64, now);
    QFETCH(qint64, rate);

    MessageRate meter;
    if (previous >= 0)
        meter.actualize(previous);
    for (int i = 0; i < messages; ++i)
        meter.count();
    QCOMPARE(meter.actualize(now), rate);
    QCOMPARE(meter.pendingCount(), qint64(0));
    QCOMPARE(meter.rates().last(), qint32(rate));
}

void TestViewerLines::rateHistoryIsBounded()
{
    MessageRate meter;
    qint64 iNow = 1000;
    meter.actualize(iNow);
    // Round i counts i messages in 1000 ms and so gives the rate i. With the refresh before the
    // loop that makes 121 rates, of which the last 90 are 31 to 120.
    for (int i = 1; i <= 120; ++i) {
        for (int j = 0; j < i; ++j)
            meter.count();
        iNow += 1000;
        meter.actualize(iNow);
    }
    QCOMPARE(meter.rates().size(), 90);
    QCOMPARE(meter.rates().first(), 31);
    QCOMPARE(meter.rates().last(), 120);
    QCOMPARE(meter.maxRate(), 120);
    meter.clearRates();
    QCOMPARE(meter.maxRate(), 0);
}

// A window that set no timer while idle keeps the rates it would have shown.
void TestViewerLines::skippedRefreshesCountAsZero_data()
{
    QTest::addColumn<qint64>("last"); // the last refresh, -1 for none
    QTest::addColumn<qint64>("resumed"); // the refresh armed again
    QTest::addColumn<int>("zeros"); // rates of 0 added
    QTest::addColumn<qint64>("nextRate"); // 5 messages refreshed 333 ms after resuming

    QTest::newRow("no refresh yet") << qint64(-1) << qint64(5000) << 0 << qint64(0);
    // 200 ms are less than one interval of 333 ms, so no zero is added and the last refresh time
    // stays: 5 * 1000 / (1533 - 1000) = 9.
    QTest::newRow("within one interval") << qint64(1000) << qint64(1200) << 0 << qint64(9);
    QTest::newRow("one interval skipped") << qint64(1000) << qint64(1333) << 1 << qint64(15);
    // 10000 / 333 gives 30 whole intervals. Measured from the resume the next rate is 5000 / 333 =
    // 15; measured from the end of the 30th interval, at 10990, it would be 5000 / 343 = 14.
    QTest::newRow("ten seconds idle") << qint64(1000) << qint64(11000) << 30 << qint64(15);
    // 999000 / 333 is 3000 intervals, but the history holds 90, so the zeros push out the earlier
    // rate as well.
    QTest::newRow("longer than the history") << qint64(1000) << qint64(1000000) << 90 << qint64(15);
    QTest::newRow("clock set back") << qint64(1000) << qint64(500) << 0 << qint64(0);
}

void TestViewerLines::skippedRefreshesCountAsZero()
{
    QFETCH(qint64, last);
    QFETCH(qint64, resumed);
    QFETCH(int, zeros);
    QFETCH(qint64, nextRate);

    MessageRate meter;
    if (last >= 0) {
        meter.count();
        meter.actualize(last);
    }
    const qsizetype iBefore = meter.rates().size();
    meter.skipIdle(resumed);
    QCOMPARE(meter.rates().size(), qMin<qsizetype>(iBefore + zeros, 90));
    for (qsizetype i = meter.rates().size() - zeros; i < meter.rates().size(); ++i)
        QCOMPARE(meter.rates().at(i), 0);
    for (int i = 0; i < 5; ++i)
        meter.count();
    // The interval after the idle time is measured from the resume.
    QCOMPARE(meter.actualize(resumed + 333), nextRate);
}

void TestViewerLines::stateTexts()
{
    QCOMPARE(viewerStateText(VS_RUNNING), QStringLiteral("    State: running"));
    QCOMPARE(viewerStateText(VS_PAUSED), QStringLiteral("    State: paused"));
    QCOMPARE(viewerStateText(VS_STOPPED), QStringLiteral("    State: stopped"));
    // A value outside the known states reads as stopped instead of giving an empty text.
    QCOMPARE(viewerStateText(ViewerState(7)), QStringLiteral("    State: stopped"));
}

// Starts no GUI application, so these tests need no display, and a test that makes a QWidget does
// not belong here.
QTEST_GUILESS_MAIN(TestViewerLines)
#include "tst_viewerlines.moc"
