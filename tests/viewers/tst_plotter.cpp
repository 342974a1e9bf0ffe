// The plotter: values from expressions and hexadecimal bytes, several graphs,
// run states, dynamic ranges, snapshots (also asked from another thread) and
// its dialog.

#include "common/recordingitem.h"
#include "viewers/childwindowplotter.h"
#include "viewers/configitemplotter.h"
#include "viewers/configureplotter.h"
#include "viewers/registerviewers.h"
#include "viewerproject.h"

#include "common/chooseranswers.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "configview/subwindow.h"
#include "core/settings.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QSettings>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// Two variables: T (decimal, dynamic y from 0..10) and H (hex, 2 bytes signed little-endian).
const QByteArray g_baPlotter = "[ConfigItem1]\nItemType=PlotterObject\nTitle=Plot1\nItemName=PlotterObject1\n"
                               "[PlotterObject1]\nTitle=Plot1\nXRangeMin=0\nXRangeMax=10\n"
                               "VariableName0=T\nVariableDelimiter0=\";\"\nVariableExpression0=T=([-\\\\d.a-z]+)\n"
                               "VariableColor0=red\nVariableYRangeMin0=0\nVariableYRangeMax0=10\n"
                               "VariableYRangeDyn0=true\n"
                               "VariableName1=H\nVariableDelimiter1=\";\"\nVariableExpression1=H=([0-9A-F]+)\n"
                               "VariableColor1=blue\nVariableYRangeMin1=-5\nVariableYRangeMax1=5\n"
                               "VariableHex1=true\nVariableSigned1=true\nVariableBytes1=2\n"
                               "VariableLittleEndian1=true\n";

// Takes an absolute time in milliseconds. Tests add an offset to startTime() and so know the x
// value in seconds: startTime() + 1500 is plotted at 1.5.
Message at(qint64 iMs, const QString &strPayload, const QString &strMetadata = QString())
{
    return Message(QStringLiteral("Dev"), QString(), QDateTime::fromMSecsSinceEpoch(iMs), strPayload, strMetadata);
}

// Every key of the project with its value as text, as the program reads them.
QMap<QString, QString> projectValues(const QString &strFile)
{
    // The map compares by content, so one call before an action and one after it show whether any
    // key was added, removed or changed. Each call opens the file with a new Settings object.
    QMap<QString, QString> map;
    Settings settings(strFile, QSettings::IniFormat);
    for (const QString &strKey : settings.allKeys())
        map.insert(strKey, settings.value(strKey).toString());
    return map;
}

// Copies a graph's data as pairs of seconds and value. QCustomPlot keeps the data sorted by key,
// so the list is in order of time and not of arrival. iGraph must be an existing graph: graph()
// gives null for an index out of range, which is dereferenced here.
QList<QPointF> points(ChildWindowPlotter *pWindow, int iGraph)
{
    QList<QPointF> l;
    for (const QCPGraphData &data : *pWindow->plot()->graph(iGraph)->data())
        l.append(QPointF(data.key, data.value));
    return l;
}

} // namespace

// Most tests write a small project as ini text, let ViewerProject load it and then work on the
// window, the item or the dialog made from it. Variable numbers in the ini text, graph indexes and
// table rows run in the same order from 0, so T in g_baPlotter is graph 0 and H is graph 1. A test
// that needs values in the window takes startTime() as its zero point.
class TestPlotter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void plotValue_data();
    void plotValue();
    void valuesReachTheirGraphs();
    void runStates();
    void dynamicRangesAndClear();
    void noVariables();
    void floodWritesNoTracePerMessage_data();
    void floodWritesNoTracePerMessage();
    void numbersOutOfRangeGiveDefaults_data();
    void numbersOutOfRangeGiveDefaults();
    void snapshotSizes_data();
    void snapshotSizes();
    void snapshotDefaultName();
    void snapshotFromAnotherThread();

    void dialogAddsAndSaves();
    void dialogColour();
    void dialogNamesRowsItCannotKeep_data();
    void dialogNamesRowsItCannotKeep();
    void dialogCancelDiscardsRows_data();
    void dialogCancelDiscardsRows();
    void dialogReachesWindow();
    void dialogShowsEveryColumnHeader();

private:
    // Made in initTestCase() and kept until the test object goes, so one folder serves the whole
    // run.
    std::unique_ptr<TempAppDir> m_pAppDir;
};

void TestPlotter::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    // The types have to be registered before the first ViewerProject, whose ini text names
    // PlotterObject as its ItemType.
    RecordingItem::registerAll();
    registerViewers();
}

void TestPlotter::plotValue_data()
{
    QTest::addColumn<QString>("strText");
    QTest::addColumn<bool>("bHex");
    QTest::addColumn<bool>("bSigned");
    QTest::addColumn<int>("iBytes");
    QTest::addColumn<bool>("bLittleEndian");
    QTest::addColumn<double>("dValue");

    QTest::newRow("decimal") << "3.5" << false << false << 0 << false << 3.5;
    // The text has to be a number as a whole: 12abc is not read as 12.
    QTest::newRow("no number is 0") << "12abc" << false << false << 0 << false << 0.0;
    QTest::newRow("hex one byte") << "1A" << true << false << 1 << false << 26.0;
    // One byte is two digits, and the last ones count: of 1F2A only 2A is left, 2 * 16 + 10 = 42.
    QTest::newRow("hex keeps last digits") << "1F2A" << true << false << 1 << false << 42.0;
    // Two bytes take four digits, so a lone A is read as 000A.
    QTest::newRow("hex padded") << "A" << true << false << 2 << false << 10.0;
    QTest::newRow("signed byte -1") << "FF" << true << true << 1 << false << -1.0;
    QTest::newRow("signed byte 127") << "7F" << true << true << 1 << false << 127.0;
    QTest::newRow("signed word -2") << "FFFE" << true << true << 2 << false << -2.0;
    // The bytes are swapped, not the digits: FEFF becomes FFFE, and 65534 - 65536 = -2.
    QTest::newRow("signed little-endian") << "FEFF" << true << true << 2 << true << -2.0;
    // Three bytes are no width for a signed value, so the result is 0 and not -1, unlike the rows
    // with 1, 2, 4 and 8 bytes.
    QTest::newRow("signed three bytes is 0") << "FFFFFF" << true << true << 3 << false << 0.0;
    QTest::newRow("signed four bytes") << "FFFFFFFE" << true << true << 4 << false << -2.0;
    QTest::newRow("signed eight bytes") << "FFFFFFFFFFFFFFFF" << true << true << 8 << false << -1.0;
    // Swapped to 000A this is 10; read without the swap it would be 2560.
    QTest::newRow("little-endian unsigned") << "0A00" << true << false << 2 << true << 10.0;
    // A width of zero bytes leaves no digits to read, so FF gives 0 and not 255.
    QTest::newRow("zero bytes") << "FF" << true << false << 0 << false << 0.0;
    QTest::newRow("hex no number") << "XY" << true << false << 1 << false << 0.0;
}

void TestPlotter::plotValue()
{
    QFETCH(QString, strText);
    QFETCH(bool, bHex);
    QFETCH(bool, bSigned);
    QFETCH(int, iBytes);
    QFETCH(bool, bLittleEndian);
    QFETCH(double, dValue);
    // The function is static, so no project or window is needed. QCOMPARE allows doubles a small
    // relative difference, but an expected 0.0 still has to be met exactly.
    QCOMPARE(ChildWindowPlotter::plotValue(strText, bHex, bSigned, iBytes, bLittleEndian), dValue);
}

void TestPlotter::valuesReachTheirGraphs()
{
    ViewerProject fixture(g_baPlotter);
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowPlotter>(QStringLiteral("Plot1"));
    QVERIFY(pWindow);
    QCOMPARE(pWindow->plot()->graphCount(), 2);
    // Each variable has a left axis of its own, in the order of the variable numbers, so index 1
    // is the axis of H.
    QCOMPARE(pWindow->plot()->axisRect()->axes(QCPAxis::atLeft).size(), 2);
    QCOMPARE(pWindow->plot()->axisRect()->axis(QCPAxis::atLeft, 1)->label(), QStringLiteral("H"));
    QCOMPARE(pWindow->plot()->graph(0)->pen().color(), QColor(Qt::red));

    const qint64 iStart = pWindow->startTime();
    ConfigItem *pItem = fixture.item(QStringLiteral("Plot1"));
    // Cut at the semicolons this is A=1, T=23 and B=4. T gets the point (1.5, 23); H finds nothing
    // and gets no point, not a 0.
    pItem->receiveMessage(at(iStart + 1500, QStringLiteral("A=1;T=23;B=4")));
    // The payload has no match, so the values come from the metadata. FEFF is signed
    // little-endian: swapped it is FFFE, which is -2.
    pItem->receiveMessage(at(iStart + 2000, QStringLiteral("nothing"), QStringLiteral("x;T=7;H=FEFF")));
    // The expression of T also accepts small letters, so 12abc is matched and then plotted as 0.
    // For H the bytes 0100 swap to 0001, which is 1.
    pItem->receiveMessage(at(iStart + 2500, QStringLiteral("T=12abc;H=0100")));
    // A response is not plotted: neither list below has a point at 3.0.
    pItem->receiveResponse(at(iStart + 3000, QStringLiteral("T=99")));
    QCOMPARE(points(pWindow, 0), QList<QPointF>({{1.5, 23}, {2.0, 7}, {2.5, 0}}));
    QCOMPARE(points(pWindow, 1), QList<QPointF>({{2.0, -2}, {2.5, 1}}));
    pWindow->slotActualize();
    // Without a sub window the plot window itself is shown and grabbed. The cast gives both
    // branches of the conditional the same pointer type.
    QWidget *pShown = pWindow->getSubWindow() ? static_cast<QWidget *>(pWindow->getSubWindow()) : pWindow;
    pShown->resize(600, 360);
    pShown->show();
    QVERIFY(QTest::qWaitForWindowExposed(pShown, testDeadlineMs()));
    QVERIFY(pShown->grab().save(screenshotFile(QStringLiteral("norvex-plotter-window.png"))));
    fixture.disconnect();
}

void TestPlotter::runStates()
{
    ViewerProject fixture(g_baPlotter);
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowPlotter>(QStringLiteral("Plot1"));
    const qint64 iStart = pWindow->startTime();
    // While paused the window still takes values in, so the point at 0.1 is expected below. After
    // a stop messages are dropped, which is why 0.2 is missing there.
    pWindow->slotPause();
    pWindow->processMessage(at(iStart + 100, QStringLiteral("T=1")));
    pWindow->slotStop();
    pWindow->processMessage(at(iStart + 200, QStringLiteral("T=2")));
    pWindow->slotPlay();
    QCOMPARE(pWindow->viewerState(), VS_RUNNING);
    pWindow->processMessage(at(iStart + 300, QStringLiteral("T=3")));
    QCOMPARE(points(pWindow, 0), QList<QPointF>({{0.1, 1}, {0.3, 3}}));
    fixture.disconnect();
    // Taking the project offline also stops the viewer, although it was running after slotPlay().
    QCOMPARE(pWindow->viewerState(), VS_STOPPED);
}

void TestPlotter::dynamicRangesAndClear()
{
    ViewerProject fixture(g_baPlotter);
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowPlotter>(QStringLiteral("Plot1"));
    QCPAxis *pAxis = pWindow->plot()->axisRect()->axis(QCPAxis::atLeft, 0);
    const qint64 iStart = pWindow->startTime();
    // From the configured 0 to 10 the range grows step by step: 3 lies inside, 12 lifts the upper
    // end to 12, -4 lowers the lower end to -4.
    for (const char *pszValue : {"3", "12", "-4"})
        pWindow->processMessage(at(iStart + 100, QStringLiteral("T=") + QLatin1String(pszValue)));
    // Called by hand, so that the axis can be compared without waiting for a redraw.
    pWindow->slotActualize();
    QCOMPARE(pAxis->range(), QCPRange(-4, 12));
    // 5 lies inside -4 to 12, and the range must not shrink back towards it.
    pWindow->processMessage(at(iStart + 200, QStringLiteral("T=5")));
    pWindow->slotActualize();
    QCOMPARE(pAxis->range(), QCPRange(-4, 12));

    // Clear starts the dynamic range again from the configured one.
    pWindow->slotDelete();
    QVERIFY(points(pWindow, 0).isEmpty());
    // 0 to 10 widened by 20 gives 0 to 20. Had the old range outlived the clear, the lower end
    // would still be -4.
    pWindow->processMessage(at(iStart + 300, QStringLiteral("T=20")));
    pWindow->slotActualize();
    QCOMPARE(pAxis->range(), QCPRange(0, 20));
    fixture.disconnect();
}

void TestPlotter::noVariables()
{
    ViewerProject fixture("[ConfigItem1]\nItemType=PlotterObject\nTitle=Empty\nItemName=PlotterObject1\n");
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowPlotter>(QStringLiteral("Empty"));
    QVERIFY(pWindow);
    QCOMPARE(pWindow->plot()->graphCount(), 0);
    // QCustomPlot starts with a left axis of its own, which must be gone when there is no variable
    // to use it.
    QVERIFY(pWindow->plot()->axisRect()->axes(QCPAxis::atLeft).isEmpty());
    // With no variable to look for, the message has to pass without effect.
    pWindow->processMessage(at(pWindow->startTime(), QStringLiteral("T=1")));
    fixture.disconnect();
}

void TestPlotter::floodWritesNoTracePerMessage_data()
{
    QTest::addColumn<QByteArray>("baVariable");
    QTest::addColumn<QStringList>("lSaid"); // the problems said when the settings are read
    QTest::addColumn<bool>("bPlotted");

    // The start shared by the rows; each one adds its own expression keys for variable 0.
    const QByteArray baName = "VariableName0=T\nVariableDelimiter0=\";\"\n";
    // Four backslashes here are two in the ini text and one after reading, so the expression is
    // T=(\d+ with six characters, and offset 6 is its end.
    QTest::newRow("an expression that does not compile")
        << baName + "VariableExpression0=T=(\\\\d+\n"
        << QStringList{"PlotterObject1/VariableExpression0: invalid expression T=(\\d+ (missing closing parenthesis "
                       "at offset 6), the variable plots nothing"}
        << false;
    // The main expression is valid here, but a removal expression that does not compile is enough
    // to keep the variable from plotting.
    QTest::newRow("a removal expression that does not compile")
        << baName + "VariableExpression0=T=(\\\\d+)\nVariableDelExpression0=[\n"
        << QStringList{"PlotterObject1/VariableDelExpression0: invalid expression [ (missing terminating ] for "
                       "character class at offset 1), the variable plots nothing"}
        << false;
    // Both faults are reported, each in a line of its own, the main expression first.
    QTest::newRow("both do not compile")
        << baName + "VariableExpression0=(\nVariableDelExpression0=)\n"
        << QStringList{"PlotterObject1/VariableExpression0: invalid expression ( (missing closing parenthesis at "
                       "offset 1), the variable plots nothing",
                       "PlotterObject1/VariableDelExpression0: invalid expression ) (unmatched closing parenthesis "
                       "at offset 0), the variable plots nothing"}
        << false;
    // Zero and negative values have no place on a logarithmic axis, yet the graph must hold data
    // afterwards and the messages must not fill the trace.
    QTest::newRow("values on a logarithmic axis, zero and below")
        << baName + "VariableExpression0=T=(-?\\\\d+)\nVariableYRangeLog0=true\nVariableYRangeDyn0=true\n"
        << QStringList() << true;
    // \S+ also catches zz and GG, which match the expression but are no hexadecimal digits.
    QTest::newRow("hexadecimal bytes that are none")
        << baName + "VariableExpression0=T=(\\\\S+)\nVariableHex0=true\nVariableBytes0=2\n" << QStringList() << true;
}

// However many messages reach a plotter, it writes no trace line per message:
// an expression that does not compile is said once when the settings are
// read, and its variable plots nothing.
void TestPlotter::floodWritesNoTracePerMessage()
{
    QFETCH(QByteArray, baVariable);
    QFETCH(QStringList, lSaid);
    QFETCH(bool, bPlotted);

    ViewerProject fixture("[ConfigItem1]\nItemType=PlotterObject\nTitle=P\nItemName=PlotterObject1\n"
                          "[PlotterObject1]\nTitle=P\nXRangeMin=0\nXRangeMax=10\n"
                          + baVariable);
    // Started before connect(), so that it holds what the plotter says while it reads its
    // settings.
    TraceCapture trace;
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowPlotter>(QStringLiteral("P"));
    QVERIFY(pWindow);
    QStringList lReported;
    // section() from field 1 drops the text up to the first colon and blank, the head of the trace
    // line. Later colons stay, so the whole report can be compared.
    for (const QString &strLine : trace.linesContaining(QStringLiteral("invalid expression")))
        lReported.append(strLine.section(QStringLiteral(": "), 1));

    // Emptied here, so the count after the loop covers the messages alone and not what connect()
    // wrote.
    trace.clear();
    const int kMessages = 5000;
    // Taken in turn, each text comes 1000 times: zero, a negative number, a value followed by a
    // second part, letters that are no number, and a value in the second part.
    const QStringList lValues{"T=0", "T=-1", "T=7;T=zz", "T=GG", "x;T=3"};
    for (int i = 0; i < kMessages; ++i)
        pWindow->processMessage(at(pWindow->startTime() + i, lValues.at(i % lValues.size())));
    pWindow->slotActualize();
    // A line per message would give thousands; two are allowed for the whole flood. On failure the
    // first three lines are shown.
    QVERIFY2(trace.lines().size() <= 2, qPrintable(QStringLiteral("%1 lines:\n").arg(trace.lines().size())
                                                   + trace.lines().mid(0, 3).join(u'\n')));
    QCOMPARE(lReported, lSaid);
    // The graph is there even for a variable that plots nothing; it just stays empty.
    QCOMPARE(pWindow->plot()->graph(0)->dataCount() > 0, bPlotted);
    fixture.disconnect();
}

void TestPlotter::numbersOutOfRangeGiveDefaults_data()
{
    QTest::addColumn<QByteArray>("baKeys");
    QTest::addColumn<double>("dXMin");
    QTest::addColumn<double>("dYMax");
    QTest::addColumn<double>("dValue");

    const QByteArray baVariable = "VariableName0=H\nVariableDelimiter0=\";\"\nVariableExpression0=H=([0-9A-F]+)\n"
                                  "VariableHex0=true\nVariableYRangeMin0=-1\n";
    // The plain case for comparison: one byte keeps CD of ABCD, 12 * 16 + 13 = 205.
    QTest::newRow("numbers") << baVariable + "XRangeMin=2\nXRangeMax=9\nVariableYRangeMax0=7\nVariableBytes0=1\n"
                             << 2.0 << 7.0 << double(0xCD);
    // A range end that is no finite number is 0; a byte count that is none, 0.
    QTest::newRow("no numbers") << baVariable
            + "XRangeMin=nan\nXRangeMax=9\nVariableYRangeMax0=inf\n"
              "VariableBytes0=-1\n"
                                << 0.0 << 0.0 << 0.0;
    // 4294967298 is 2 to the power of 32, plus 2. Cut to 32 bits it would pass as 2 bytes and plot
    // ABCD as 43981; the expected 0 shows that the count is refused and not wrapped.
    QTest::newRow("a byte count beyond 32 bits")
        << baVariable + "XRangeMin=1\nXRangeMax=9\nVariableYRangeMax0=7\nVariableBytes0=4294967298\n"
        << 1.0 << 7.0 << 0.0;
}

void TestPlotter::numbersOutOfRangeGiveDefaults()
{
    QFETCH(QByteArray, baKeys);
    QFETCH(double, dXMin);
    QFETCH(double, dYMax);
    QFETCH(double, dValue);
    ViewerProject fixture("[ConfigItem1]\nItemType=PlotterObject\nTitle=P\nItemName=PlotterObject1\n"
                          "[PlotterObject1]\nTitle=P\n"
                          + baKeys);
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowPlotter>(QStringLiteral("P"));
    QVERIFY(pWindow);
    QCOMPARE(pWindow->plot()->xAxis->range().lower, dXMin);
    // XRangeMax is 9 in each row, so a lower end that falls back to 0 must leave the upper end
    // alone.
    QCOMPARE(pWindow->plot()->xAxis->range().upper, 9.0);
    QCOMPARE(pWindow->plot()->axisRect()->axis(QCPAxis::atLeft, 0)->range().upper, dYMax);
    pWindow->processMessage(at(pWindow->startTime() + 1000, QStringLiteral("H=ABCD")));
    // value(0) gives the point (0, 0) for an empty list, where at(0) would assert.
    QCOMPARE(points(pWindow, 0).value(0).y(), dValue);
}

void TestPlotter::snapshotSizes_data()
{
    QTest::addColumn<int>("iWidth");
    QTest::addColumn<int>("iHeight");
    QTest::newRow("requested size") << 640 << 360;
    QTest::newRow("large") << 1600 << 900;
}

void TestPlotter::snapshotSizes()
{
    QFETCH(int, iWidth);
    QFETCH(int, iHeight);
    ViewerProject fixture(g_baPlotter);
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowPlotter>(QStringLiteral("Plot1"));
    const qint64 iStart = pWindow->startTime();
    // 100 messages, 100 ms apart, run from 0 to 9.9 seconds and so fill the configured x range of
    // 0 to 10.
    for (int i = 0; i < 100; ++i) {
        // T swings between 1 and 9, inside its axis. H goes through qint16 and quint16, so a
        // negative value becomes four digits of two's complement, -1 for instance FFFF. The digits
        // have to be upper case because the expression of H accepts only A to F.
        pWindow->processMessage(at(iStart + i * 100, QStringLiteral("T=%1;H=%2")
                                                         .arg(5 + 4 * std::sin(i / 8.0))
                                                         .arg(quint16(qint16(400 * std::cos(i / 5.0))), 4, 16,
                                                              QLatin1Char('0'))
                                                         .toUpper()));
    }
    auto *pItem = qobject_cast<ConfigItemPlotter *>(fixture.item(QStringLiteral("Plot1")));
    const QString strFile = fixture.filePath(QStringLiteral("snap-%1.png").arg(iWidth));
    // A snapshot that worked returns the name it was given; the failing one further down returns
    // an empty string.
    QCOMPARE(pItem->takeSnapshot(strFile, 0, iWidth, iHeight), strFile);
    // Loaded again from disk, so the size compared is that of the file written.
    const QImage image(strFile);
    QCOMPARE(image.size(), QSize(iWidth, iHeight));
    image.save(screenshotFile(QStringLiteral("norvex-plotter-%1.png").arg(iWidth)));

    // A file that cannot be written gives "".
    QCOMPARE(pItem->takeSnapshot(fixture.filePath(QStringLiteral("no/such/dir/x.png")), 0, 10, 10), QString());
    // The last seconds only, then the width comes back.
    const double dWidth = pWindow->plot()->xAxis->range().size();
    // Writes over the image checked above. A span of 5000 changes the time axis for the drawing
    // only, and the next check wants the old width back.
    QVERIFY(!pItem->takeSnapshot(strFile, 5000, 100, 100).isEmpty());
    QCOMPARE(pWindow->plot()->xAxis->range().size(), dWidth);
    fixture.disconnect();
}

void TestPlotter::snapshotDefaultName()
{
    ViewerProject fixture(g_baPlotter);
    auto *pItem = qobject_cast<ConfigItemPlotter *>(fixture.item(QStringLiteral("Plot1")));
    // Without arguments the item chooses the name: a folder beside the project file, called after
    // the title Plot1 and not after the item name PlotterObject1, and in it the title, a dash and
    // 17 digits.
    const QString strFile = pItem->takeSnapshot();
    const QString strFolder = QFileInfo(fixture.file()).absolutePath() + QStringLiteral("/Plot1");
    // The folder is escaped because a path can hold characters that mean something in an
    // expression, such as a dot or a backslash.
    QVERIFY2(QRegularExpression(QRegularExpression::escape(strFolder) + QStringLiteral("/Plot1-\\d{17}\\.png"))
                 .match(strFile)
                 .hasMatch(),
             qPrintable(strFile));
    // Nothing in this test creates the folder, so the file can only be there if the snapshot took
    // care of it.
    QVERIFY(QFile::exists(strFile));
}

void TestPlotter::snapshotFromAnotherThread()
{
    ViewerProject fixture(g_baPlotter);
    auto *pItem = qobject_cast<ConfigItemPlotter *>(fixture.item(QStringLiteral("Plot1")));
    const QString strFile = fixture.filePath(QStringLiteral("thread.png"));
    // Needs no lock: the thread writes it before it sets bDone, and the test reads it after
    // wait(), when the thread has ended.
    QString strResult;
    std::atomic<bool> bDone{false};
    // Set through a direct connection, which runs the lambda in the thread that emits rangeChanged
    // and so tells which thread moved the axis. A queued connection would run it in the receiver's
    // thread whoever moved the axis, and prove nothing.
    std::atomic<bool> bInGuiThread{false};
    // The time axis moves for the last seconds: in the thread that draws.
    QObject::connect(qobject_cast<ChildWindowPlotter *>(pItem->getChildWindow())->plot()->xAxis,
                     qOverload<const QCPRange &>(&QCPAxis::rangeChanged), pItem,
                     [&bInGuiThread]() { bInGuiThread = QThread::currentThread() == qApp->thread(); },
                     Qt::DirectConnection);
    // QThread::create() leaves the thread object to its caller, hence the unique_ptr. The lambda
    // refers to locals of this function, so the thread has to end before the function returns.
    std::unique_ptr<QThread> pThread(QThread::create([&]() {
        strResult = pItem->takeSnapshot(strFile, 2000, 320, 200);
        bDone = true;
    }));
    pThread->start();
    // The drawing happens in the GUI thread, so events must be handled while waiting. A plain
    // wait() at this point could leave both threads waiting for each other.
    NORVEX_TRY_VERIFY(bDone);
    pThread->wait();
    QCOMPARE(strResult, strFile);
    QVERIFY(bInGuiThread);
    QCOMPARE(QImage(strFile).size(), QSize(320, 200));
}

void TestPlotter::dialogAddsAndSaves()
{
    // The item has no ItemName yet, and the name PlotterObject1 is taken by a leftover group. The
    // dialog must open without the leftover variable and later save under PlotterObject2.
    ViewerProject fixture("[ConfigItem1]\nItemType=PlotterObject\nTitle=P\n"
                          "[PlotterObject1]\nVariableName2=old\nVariableDelimiter2=old\n");
    ConfigurePlotter dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    QVERIFY(!dialog.ui.checkBoxDynamicXRange->isChecked());
    QCOMPARE(dialog.ui.tableWidgetVariables->rowCount(), 0);
    QTableWidget *pTable = dialog.ui.tableWidgetVariables;
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(dialog.ui.pushButtonAddVariable, Qt::LeftButton);
    // A new row starts with 8 bytes, blue and not hexadecimal.
    QCOMPARE(pTable->item(0, ConfigurePlotter::COL_BYTES)->text(), QStringLiteral("8"));
    QCOMPARE(pTable->item(0, ConfigurePlotter::COL_COLOR)->background().color(), QColor(Qt::blue));
    QVERIFY(!dialog.checkBox(0, ConfigurePlotter::COL_HEX)->isChecked());
    // Rows 2 (no label) and 4 (no delimiter) cannot be kept: Ok names them and
    // saves nothing until they are deleted.
    const QStringList lLabels{"a", "", "c", "d"};
    const QStringList lDelimiters{";", ";", ",", ""};
    for (int i = 0; i < 4; ++i) {
        pTable->item(i, ConfigurePlotter::COL_LABEL)->setText(lLabels.at(i));
        pTable->item(i, ConfigurePlotter::COL_DELIMITER)->setText(lDelimiters.at(i));
        pTable->item(i, ConfigurePlotter::COL_EXPRESSION)->setText(QStringLiteral("v=(\\d+)"));
    }
    // Index 2 is the row labelled c. Once rows 3 and 1 are deleted it sits at index 1, so its tick
    // has to turn up as VariableHex1.
    dialog.checkBox(2, ConfigurePlotter::COL_HEX)->setChecked(true);
    dialog.ui.lineEditXRangeMin->setText(QStringLiteral("-5"));
    // The x range fields are saved as typed: the file is expected to hold abc afterwards.
    dialog.ui.lineEditXRangeMax->setText(QStringLiteral("abc"));
    dialog.ui.checkBoxDynamicXRange->setChecked(true);
    const QMap<QString, QString> before = projectValues(fixture.file());
    {
        // Collects the message boxes shown while it lives. Ok must bring a single box that names
        // both rows, not one box for each.
        MsgBoxAnswers answers;
        QTest::mouseClick(dialog.ui.pushButtonOk, Qt::LeftButton);
        QCOMPARE(answers.boxes().size(), 1);
        QVERIFY(answers.boxes().at(0).strText.contains(
            QStringLiteral("row 2 with the expression \"v=(\\d+)\": no label\nrow 4 \"d\": no delimiter\n")));
    }
    QCOMPARE(projectValues(fixture.file()), before);
    QCOMPARE(pTable->rowCount(), 4);
    // Deleted from the bottom up: taking out 3 first leaves 1 where it is. The other way round the
    // last row would have moved to 2 and there would be no row 3 to select.
    for (int iRow : {3, 1}) {
        pTable->setCurrentCell(iRow, 0);
        QTest::mouseClick(dialog.ui.pushButtonDeleteVariable, Qt::LeftButton);
    }
    QTest::mouseClick(dialog.ui.pushButtonOk, Qt::LeftButton);

    QSettings settings(fixture.file(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("ConfigItem1/ItemName")).toString(), QStringLiteral("PlotterObject2"));
    settings.beginGroup(QStringLiteral("PlotterObject2"));
    QCOMPARE(settings.value(QStringLiteral("XRangeMin")).toString(), QStringLiteral("-5"));
    QCOMPARE(settings.value(QStringLiteral("XRangeMax")).toString(), QStringLiteral("abc"));
    QCOMPARE(settings.value(QStringLiteral("XRangeDyn")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("VariableName0")).toString(), QStringLiteral("a"));
    QCOMPARE(settings.value(QStringLiteral("VariableName1")).toString(), QStringLiteral("c"));
    QCOMPARE(settings.value(QStringLiteral("VariableHex1")).toBool(), true);
    // The leftover group had a VariableName2; the new group holds two variables, so its numbers
    // end at 1.
    QVERIFY(!settings.contains(QStringLiteral("VariableName2")));
    // The colour is stored as a QBrush, so it has to be read back as one.
    QCOMPARE(settings.value(QStringLiteral("VariableColor0")).value<QBrush>().color(), QColor(Qt::blue));
    settings.endGroup();
    QCOMPARE(pTable->rowCount(), 2);

    // Deleting a saved row removes its name family; the rows number anew.
    pTable->setCurrentCell(0, 0);
    QTest::mouseClick(dialog.ui.pushButtonDeleteVariable, Qt::LeftButton);
    QTest::mouseClick(dialog.ui.pushButtonOk, Qt::LeftButton);
    // Reads in what the file has received from elsewhere since this object was opened, here the
    // second save of the dialog.
    settings.sync();
    QCOMPARE(settings.value(QStringLiteral("PlotterObject2/VariableName0")).toString(), QStringLiteral("c"));
    // The row labelled c has moved from number 1 to number 0. A VariableName1 left behind would
    // stand for a second variable that is no longer in the table.
    QVERIFY(!settings.contains(QStringLiteral("PlotterObject2/VariableName1")));
}

void TestPlotter::dialogColour()
{
    ViewerProject fixture(g_baPlotter);
    ConfigurePlotter dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    QTableWidget *pTable = dialog.ui.tableWidgetVariables;
    QCOMPARE(pTable->rowCount(), 2);
    QCOMPARE(pTable->item(0, ConfigurePlotter::COL_COLOR)->background().color(), QColor(Qt::red));
    ChooserAnswers answers;
    // An invalid colour is what a cancelled colour dialog returns. The answers are used in the
    // order they were queued: first the cancel, then green.
    answers.enqueueColor(QColor());
    answers.enqueueColor(QColor(Qt::green));
    // slotDoubleClickInWidget() takes no cell and works on the current one, so that has to be set
    // first.
    pTable->setCurrentCell(0, ConfigurePlotter::COL_COLOR);
    // Cancelled: the colour stays.
    dialog.slotDoubleClickInWidget();
    QCOMPARE(pTable->item(0, ConfigurePlotter::COL_COLOR)->background().color(), QColor(Qt::red));
    dialog.slotDoubleClickInWidget();
    QCOMPARE(answers.colorRequests().size(), 2);
    // The dialog is opened with the colour the cell has now, so red is offered as the starting
    // choice.
    QCOMPARE(answers.colorRequests().at(0).colorInitial, QColor(Qt::red));
    QTest::mouseClick(dialog.ui.pushButtonOk, Qt::LeftButton);
    QSettings settings(fixture.file(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("PlotterObject1/VariableColor0")).value<QBrush>().color(),
             QColor(Qt::green));
    // Another column opens nothing.
    pTable->setCurrentCell(0, ConfigurePlotter::COL_LABEL);
    dialog.slotDoubleClickInWidget();
    // Still two requests: a double click on the label column asks for no colour.
    QCOMPARE(answers.colorRequests().size(), 2);
}

void TestPlotter::dialogNamesRowsItCannotKeep_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("lOthers"); // DelExpression, Y min, Y max
    QTest::addColumn<QString>("named"); // the row in the warning; "" for none
    QTest::addColumn<int>("current");   // the column made current for it

    const QStringList lNone{"", "", ""};
    // The row under test comes after the stored T and H. Its table index is 2, but the message
    // counts rows from 1 and calls it row 3.
    QTest::newRow("no delimiter") << "speed" << "" << "v=(\\d+)" << lNone << "row 3 \"speed\": no delimiter"
                                  << int(ConfigurePlotter::COL_DELIMITER);
    QTest::newRow("no label") << "" << ";" << "v=(\\d+)" << lNone
                              << "row 3 with the expression \"v=(\\d+)\": no label" << int(ConfigurePlotter::COL_LABEL);
    QTest::newRow("an expression alone") << "" << "" << "v=(\\d+)" << lNone
                                         << "row 3 with the expression \"v=(\\d+)\": no label and no delimiter"
                                         << int(ConfigurePlotter::COL_LABEL);
    // When several things are wrong the message lists them together, and the cell made current is
    // that of the first one named: here the delimiter and not the expression.
    QTest::newRow("a label alone") << "speed" << "" << "" << lNone
                                   << "row 3 \"speed\": no delimiter and no expression"
                                   << int(ConfigurePlotter::COL_DELIMITER);
    // An empty expression would match every message.
    QTest::newRow("no expression") << "speed" << ";" << "" << lNone << "row 3 \"speed\": no expression"
                                   << int(ConfigurePlotter::COL_EXPRESSION);
    // With neither label nor expression there is nothing to call the row by, so the message gives
    // just its number.
    QTest::newRow("a delimiter alone") << "" << ";" << "" << lNone << "row 3: no label and no expression"
                                       << int(ConfigurePlotter::COL_LABEL);
    // A removal expression and range ends do not make up for a missing main expression.
    QTest::newRow("no expression, a removal expression and ranges")
        << "speed" << ";" << "" << QStringList{"x", "0", "10"} << "row 3 \"speed\": no expression"
        << int(ConfigurePlotter::COL_EXPRESSION);
    // The preset byte count and colour of a new row do not count as typed text, so it is dropped
    // without a message. The -1 is not compared, because an accepted dialog has no cell to point
    // to.
    QTest::newRow("a row with no text goes without a word") << "" << "" << "" << lNone << "" << -1;
    QTest::newRow("a whole row is kept") << "speed" << ";" << "v=(\\d+)" << lNone << "" << -1;

    // What the window could not use: an expression that does not compile, a range end that is no number.
    QTest::newRow("an expression that does not compile")
        << "speed" << ";" << "v=(\\d+" << lNone
        << "row 3 \"speed\": Expression \"v=(\\d+\" does not compile (missing closing parenthesis at offset 6)"
        << int(ConfigurePlotter::COL_EXPRESSION);
    QTest::newRow("a removal expression that does not compile")
        << "speed" << ";" << "v=(\\d+)" << QStringList{"[", "", ""}
        << "row 3 \"speed\": DelExpression \"[\" does not compile (missing terminating ] for character class at "
           "offset 1)"
        << int(ConfigurePlotter::COL_DELEXPRESSION);
    QTest::newRow("Y min no number") << "speed" << ";" << "v=(\\d+)" << QStringList{"", "low", "10"}
                                     << "row 3 \"speed\": Y min \"low\" is not a number"
                                     << int(ConfigurePlotter::COL_YMIN);
    // 1e999 is beyond the largest double, about 1.8e308, so it is refused just like text that is
    // no number.
    QTest::newRow("Y max beyond every number") << "speed" << ";" << "v=(\\d+)" << QStringList{"", "0", "1e999"}
                                               << "row 3 \"speed\": Y max \"1e999\" is not a number"
                                               << int(ConfigurePlotter::COL_YMAX);
    QTest::newRow("no delimiter and Y max no number")
        << "speed" << "" << "v=(\\d+)" << QStringList{"", "", "x"}
        << "row 3 \"speed\": no delimiter and Y max \"x\" is not a number" << int(ConfigurePlotter::COL_DELIMITER);
    QTest::newRow("an expression that does not compile in a row without label")
        << "" << ";" << "(" << lNone
        << "row 3 with the expression \"(\": no label and Expression \"(\" does not compile (missing closing "
           "parenthesis at offset 1)"
        << int(ConfigurePlotter::COL_LABEL);
    // Blanks around a number and an exponent are accepted, and an empty removal expression counts
    // as none.
    QTest::newRow("range ends as numbers with blanks, and empty removal")
        << "speed" << ";" << "v=(\\d+)" << QStringList{"", " -2.5 ", "1e3"} << "" << -1;
}

void TestPlotter::dialogNamesRowsItCannotKeep()
{
    QFETCH(QString, label);
    QFETCH(QString, delimiter);
    QFETCH(QString, expression);
    QFETCH(QStringList, lOthers);
    QFETCH(QString, named);
    QFETCH(int, current);

    ViewerProject fixture(g_baPlotter);
    ConfigurePlotter dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    dialog.show();
    QTableWidget *pTable = dialog.ui.tableWidgetVariables;
    // A row added after the two stored ones and typed into.
    QTest::mouseClick(dialog.ui.pushButtonAddVariable, Qt::LeftButton);
    pTable->item(2, ConfigurePlotter::COL_LABEL)->setText(label);
    pTable->item(2, ConfigurePlotter::COL_DELIMITER)->setText(delimiter);
    pTable->item(2, ConfigurePlotter::COL_EXPRESSION)->setText(expression);
    pTable->item(2, ConfigurePlotter::COL_DELEXPRESSION)->setText(lOthers.at(0));
    pTable->item(2, ConfigurePlotter::COL_YMIN)->setText(lOthers.at(1));
    pTable->item(2, ConfigurePlotter::COL_YMAX)->setText(lOthers.at(2));
    // Moves the current cell away from the new row, so that finding row 2 current after the
    // refusal shows that the dialog went there itself.
    pTable->setCurrentCell(0, 0);
    const QMap<QString, QString> before = projectValues(fixture.file());

    MsgBoxAnswers answers;
    QTest::mouseClick(dialog.ui.pushButtonOk, Qt::LeftButton);
    Settings settings(fixture.file(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("PlotterObject1"));
    if (!named.isEmpty()) {
        // Refused: the row is named, shown and kept as typed, nothing is written.
        QCOMPARE(answers.boxes().size(), 1);
        QCOMPARE(answers.boxes().at(0).eKind, MsgBox::Kind::Warning);
        const QStringList lLines = answers.boxes().at(0).strText.split(QLatin1Char('\n'));
        // The box may hold other text as well. Comparing the lines that contain "row " with a list
        // of one makes sure that the stored rows T and H are not named.
        QCOMPARE(lLines.filter(QStringLiteral("row ")), QStringList{named});
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.result() != QDialog::Accepted);
        // A refused Ok writes nothing at all, not even the two rows that are in order.
        QCOMPARE(projectValues(fixture.file()), before);
        QCOMPARE(pTable->rowCount(), 3);
        QCOMPARE(pTable->item(2, ConfigurePlotter::COL_LABEL)->text(), label);
        QCOMPARE(pTable->item(2, ConfigurePlotter::COL_EXPRESSION)->text(), expression);
        QCOMPARE(pTable->currentRow(), 2);
        QCOMPARE(pTable->currentColumn(), current);
        return;
    }
    QVERIFY(answers.boxes().isEmpty());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The names are collected in the order of childKeys(), and the comparison relies on that being
    // the order of the variable numbers.
    QStringList lNames;
    for (const QString &strKey : settings.childKeys()) {
        if (strKey.startsWith(QLatin1String("VariableName")))
            lNames.append(settings.value(strKey).toString());
    }
    // The rows of the table that are accepted have either no label, and then the new row is
    // dropped, or the label speed.
    QCOMPARE(lNames, label.isEmpty() ? QStringList({"T", "H"}) : QStringList({"T", "H", "speed"}));
}

void TestPlotter::dialogCancelDiscardsRows_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<int>("stored");

    // An empty group makes the test write a project of its own, with a plotter group but no
    // variables.
    QTest::newRow("none stored") << QByteArray() << 0;
    QTest::newRow("two stored") << g_baPlotter << 2;
}

void TestPlotter::dialogCancelDiscardsRows()
{
    QFETCH(QByteArray, group);
    QFETCH(int, stored);

    ViewerProject fixture(group.isEmpty() ? QByteArray("[ConfigItem1]\nItemType=PlotterObject\nTitle=P\n"
                                                       "ItemName=PlotterObject1\n[PlotterObject1]\nXRangeMin=0\n")
                                          : group);
    ConfigurePlotter dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    dialog.show();
    QTableWidget *pTable = dialog.ui.tableWidgetVariables;
    QCOMPARE(pTable->rowCount(), stored);
    QTest::mouseClick(dialog.ui.pushButtonAddVariable, Qt::LeftButton);
    // The new row is the last one: index 0 when none is stored, index 2 after two stored rows.
    const int iAdded = pTable->rowCount() - 1;
    pTable->item(iAdded, ConfigurePlotter::COL_LABEL)->setText(QStringLiteral("added"));
    pTable->item(iAdded, ConfigurePlotter::COL_DELIMITER)->setText(QStringLiteral(";"));
    pTable->item(iAdded, ConfigurePlotter::COL_EXPRESSION)->setText(QStringLiteral("v=(\\d+)"));
    // With stored rows one of them is deleted too, so Cancel has to bring a row back as well as
    // take one away.
    if (stored > 0) {
        pTable->setCurrentCell(0, 0);
        QTest::mouseClick(dialog.ui.pushButtonDeleteVariable, Qt::LeftButton);
    }
    QTest::mouseClick(dialog.ui.pushButtonCancel, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The stored rows again, and a write of the dialog stores what was stored.
    QCOMPARE(pTable->rowCount(), stored);
    // Writes from the cancelled dialog on purpose: this shows that its table is back to the stored
    // state, and not merely that the file was left alone.
    dialog.writeSettings(QString(), QString());
    Settings settings(fixture.file(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("PlotterObject1"));
    QStringList lNames;
    // Reads one number beyond the stored ones. With two stored, VariableName2 must be missing and
    // give an empty string; a row that outlived the Cancel would show up there as "added".
    for (int i = 0; i <= stored; ++i)
        lNames.append(settings.value(QStringLiteral("VariableName%1").arg(i)).toString());
    QCOMPARE(lNames, stored > 0 ? QStringList({"T", "H", ""}) : QStringList({""}));
}

void TestPlotter::dialogReachesWindow()
{
    ViewerProject fixture(g_baPlotter, true);
    auto *pItem = qobject_cast<ConfigItemPlotter *>(fixture.item(QStringLiteral("Plot1")));
    // Opens the dialog the way the program does, through the item, so the test covers the path
    // from Ok to the plot window.
    pItem->slotConfigure();
    ConfigurePlotter *pDialog = pItem->configureDialog();
    QVERIFY(pDialog);
    QVERIFY(QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()));
    pDialog->resize(900, 300);
    QVERIFY(pDialog->grab().save(screenshotFile(QStringLiteral("norvex-plotter-dialog.png"))));
    QTest::mouseClick(pDialog->ui.pushButtonAddVariable, Qt::LeftButton);
    QTableWidget *pTable = pDialog->ui.tableWidgetVariables;
    pTable->item(2, ConfigurePlotter::COL_LABEL)->setText(QStringLiteral("V"));
    pTable->item(2, ConfigurePlotter::COL_DELIMITER)->setText(QStringLiteral(";"));
    pTable->item(2, ConfigurePlotter::COL_EXPRESSION)->setText(QStringLiteral("V=(\\d+)"));
    QTest::mouseClick(pDialog->ui.pushButtonOk, Qt::LeftButton);
    // Connected after Ok, so the window has to work with the saved settings and count the new
    // variable as its third.
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowPlotter>(QStringLiteral("Plot1"));
    QCOMPARE(pWindow->variableCount(), 3);
    // T goes to graph 0, V to the new graph 2 as the point (1.0, 9).
    pWindow->processMessage(at(pWindow->startTime() + 1000, QStringLiteral("T=1;V=9")));
    QCOMPARE(points(pWindow, 2), QList<QPointF>({{1.0, 9}}));
    fixture.disconnect();
}

// The variable table of the dialog as it opens shows every column's header
// whole, the last one too, without scrolling.
void TestPlotter::dialogShowsEveryColumnHeader()
{
    ViewerProject fixture("[ConfigItem1]\nItemType=PlotterObject\nTitle=P\n[PlotterObject1]\n");
    ConfigurePlotter dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    dialog.show();
    // The column widths are compared as laid out on screen, so the window has to be shown first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget *pTable = dialog.ui.tableWidgetVariables;
    QHeaderView *pHeader = pTable->horizontalHeader();
    // A maximum of 0 means that there is nothing to scroll sideways.
    QCOMPARE(pTable->horizontalScrollBar()->maximum(), 0);
    for (int i = 0; i < ConfigurePlotter::COL_COUNT; ++i) {
        // sectionSizeHint() is the width the header text asks for; a narrower column would cut it
        // off. The column number is printed on failure.
        QVERIFY2(pHeader->sectionSize(i) >= pHeader->sectionSizeHint(i), qPrintable(QString::number(i)));
        // Position plus width is the right edge of the column, which must not lie beyond the
        // visible part of the table.
        QVERIFY2(pHeader->sectionViewportPosition(i) + pHeader->sectionSize(i) <= pTable->viewport()->width(),
                 qPrintable(QString::number(i)));
    }
}

// Creates the QApplication that the windows need and runs the slots. The moc file is included
// after it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestPlotter)
#include "tst_plotter.moc"
