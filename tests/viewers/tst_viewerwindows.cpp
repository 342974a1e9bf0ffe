/*
 * Runs the log and trace windows, and the project items behind them, in small projects written as
 * text. A message passes through a window's processMessage or an item's receive methods to the log
 * file, the trace output and a line buffer; a refresh, from the window's timer or slotActualize,
 * moves the buffer into the view and updates status line and graph. Connecting the project opens
 * the log file and makes the highlighter, and disconnecting closes the file. The global g_bDaemon
 * decides whether a window is built and whether lines are kept or traced, so tests that set it
 * also reset it.
 */
#include "configview/childwindowfactory.h"
#include "core/globals.h"
#include "core/messagerecord.h"
#include "core/settings.h"
#include "regex/syntaxhighlighter.h"
#include "viewerproject.h"
#include "viewers/childwindowlogviewer.h"
#include "viewers/childwindowtraceviewer.h"
#include "viewers/configitemlogviewer.h"
#include "viewers/plaintextedit.h"
#include "viewers/registerviewers.h"
#include "viewers/viewerslog.h"

#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/testfiles.h"
#include "common/tracecapture.h"
#include "configview/subwindow.h"

#include <QAction>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <qcustomplot.h>

namespace {

// The two constants describe the same moment and have to be changed together: messages are made
// from the stamp, expected lines from the text.
const QDateTime g_tStamp(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
const QString g_strTime = QStringLiteral("2024.01.02 03:04:05.006");

// Both viewers get the same keys, so one project serves tests of either window. ItemName links an
// item to the group that holds its settings. The keys may come without a final line feed, as one
// is added here.
QByteArray logProject(const QByteArray &baKeys)
{
    return "[ConfigItem1]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n"
           "[ConfigItem2]\nItemType=TraceViewerObject\nTitle=Trace\nItemName=TraceViewer1\n"
           "[LogViewer1]\n" + baKeys + "\n[TraceViewer1]\n" + baKeys + '\n';
}

// Source and time are the same unless a stamp is given, so expected lines differ in little more
// than the payload. In tests that fetch a column named message, that variable hides this function.
Message message(const QString &strPayload, const QString &strMetadata = QString(),
                const QDateTime &tStamp = g_tStamp)
{
    return Message(QStringLiteral("Dev"), QString(), tStamp, strPayload, strMetadata);
}

QStringList shownLines(const ChildWindowTextViewer *pWindow)
{
    const QString strText = pWindow->textEdit()->toPlainText();
    // Splitting an empty text gives a list with one empty string, so an empty view has to be
    // answered apart as no lines.
    return strText.isEmpty() ? QStringList() : strText.split(u'\n');
}

QString statusText(const ChildWindowTextViewer *pWindow)
{
    return pWindow->getStatusBar() ? pWindow->getStatusBar()->currentMessage() : QString();
}

// The log or the trace window of a logProject().
ChildWindowTextViewer *textViewer(const ViewerProject &fixture, bool bLog)
{
    if (bLog)
        return fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    return fixture.window<ChildWindowTraceViewer>(QStringLiteral("Trace"));
}

// What a log viewer item made of what it received.
struct LogViewerOutcome
{
    QByteArray baFile;
    QStringList lTrace;
    qint64 iCounted = 0;
    QStringList lKept;
};

// Feeds a log viewer item with the project keys the messages of each group,
// the viewer stopped for the odd groups: as one batch per group, or message
// by message.
LogViewerOutcome feedLogViewer(const QByteArray &baKeys, bool bDaemon, const QList<MessageBatch> &lGroups,
                               bool bBatches)
{
    LogViewerOutcome outcome;
    // Set before the project is made, since a daemon builds no windows. The guard is declared
    // ahead of the fixture, so it runs after the fixture is gone, and it covers the early return
    // too.
    g_bDaemon = bDaemon;
    const auto restore = qScopeGuard([] { g_bDaemon = false; });
    ViewerProject fixture(logProject("FileName=out.log\n" + baKeys));
    auto *pItem = qobject_cast<ConfigItemLogViewer *>(fixture.item(QStringLiteral("Log")));
    if (!pItem)
        return outcome;
    TraceCapture capture;
    fixture.connect();
    for (qsizetype i = 0; i < lGroups.size(); ++i) {
        // The state is set anew for each group, so group 0 runs, group 1 is stopped and group 2
        // runs again.
        pItem->feed()->setViewerState(i % 2 ? VS_STOPPED : VS_RUNNING);
        if (bBatches) {
            pItem->receiveMessages(lGroups.at(i));
        } else {
            for (const Message &msg : lGroups.at(i))
                pItem->receiveMessage(msg);
        }
    }
    // A refresh would reset the count and take the lines away, so both are read straight after the
    // last group.
    outcome.iCounted = pItem->feed()->rate().pendingCount();
    outcome.lKept = pItem->feed()->lines().lines();
    fixture.disconnect();
    // Read only after the disconnect, which closes the log file, so that nothing written is still
    // on its way.
    outcome.baFile = readFileBytes(fixture.filePath(QStringLiteral("out.log")));
    outcome.lTrace = capture.linesContaining(QStringLiteral(":  "));
    return outcome;
}

// The recording functions below are plain functions with no object to write to, so they collect
// their lines here. A test has to clear it before each use.
std::vector<QString> g_vWritten;

void recordDaemonLine(QStringView strSource, QStringView strText)
{
    // The arguments are views of text owned by the caller, so they are copied to outlast the call.
    // The separator gives the same form as a captured trace line, so the two can be compared as
    // they are.
    g_vWritten.push_back(strSource.toString() + QStringLiteral(":  ") + strText.toString());
}

void recordDaemonLines(const MessageBatch &vMessages)
{
    for (const Message &mMsg : vMessages)
        recordDaemonLine(mMsg.m_strSource, mMsg.m_strPayload);
}

} // namespace

// Each test makes its own project. What the tests share is the application directory and global
// state such as g_bDaemon, the logging rules and the line writers, which a test has to put back
// before it ends.
class TestViewerWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void refreshShowsLinesInOneStep();
    void idleWindowArmsNoRefresh_data();
    void idleWindowArmsNoRefresh();
    void runStates_data();
    void runStates();
    void pausedBufferKeepsNewest();
    void lineLimitOutOfRangeGivesDefault_data();
    void lineLimitOutOfRangeGivesDefault();
    void logLines_data();
    void logLines();
    void relativeTimeClearsAtStart();
    void logFileForms_data();
    void logFileForms();
    void logFileRules_data();
    void logFileRules();
    void logFileWithoutWindow_data();
    void logFileWithoutWindow();
    void batchAsOneByOne_data();
    void batchAsOneByOne();
    void daemonLineWriterFollowsTheRules_data();
    void daemonLineWriterFollowsTheRules();
    void windowBuiltLaterShowsKeptLines();
    void windowOpenedByNumberGoesWithItsItem();
    void fullDiskIsReportedOnce();
    void daemonInfoLines();
    void rateGraph();
    void clearEmptiesViewAndGraph();
    void highlighterMadeAtConnect();
    void traceLines_data();
    void traceLines();
    void traceStatusAndRelativeTime();

private:
    std::unique_ptr<TempAppDir> m_pAppDir;
};

void TestViewerWindows::initTestCase()
{
    // Held by the test object and not by a test, so the directory outlasts the projects of the
    // single tests.
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    registerViewers();
}

void TestViewerWindows::refreshShowsLinesInOneStep()
{
    ViewerProject fixture(logProject(""));
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    QVERIFY(pWindow);
    for (int i = 0; i < 3; ++i)
        pWindow->processMessage(message(QString::number(i)));
    // No event loop has run since the messages came, so the timer cannot have fired: the lines are
    // in the buffer and not yet in the view.
    QCOMPARE(shownLines(pWindow).size(), 0);
    QCOMPARE(pWindow->lineBuffer().size(), 3);
    // The window's own 333 ms refresh moves them.
    NORVEX_TRY_COMPARE(shownLines(pWindow).size(), 3);
    QCOMPARE(shownLines(pWindow).last(), g_strTime + QStringLiteral(":  Dev:  2"));
    QVERIFY(pWindow->lineBuffer().isEmpty());
    // The rate depends on how long the refresh took to come, so any number is accepted in front of
    // the state.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ msg/s    State: running$")).match(statusText(pWindow)).hasMatch(),
             qPrintable(statusText(pWindow)));
}

void TestViewerWindows::idleWindowArmsNoRefresh_data()
{
    QTest::addColumn<bool>("logViewer");
    QTest::addColumn<bool>("daemon");

    QTest::newRow("log") << true << false;
    QTest::newRow("trace") << false << false;
    QTest::newRow("log in a daemon") << true << true;
    QTest::newRow("trace in a daemon") << false << true;
}

// Nothing to show sets no timer: an idle project does not wake the program.
void TestViewerWindows::idleWindowArmsNoRefresh()
{
    QFETCH(bool, logViewer);
    QFETCH(bool, daemon);

    ViewerProject fixture(logProject(""));
    ChildWindowTextViewer *pWindow = textViewer(fixture, logViewer);
    QVERIFY(pWindow);
    // The first refresh writes the status line, then the window rests.
    NORVEX_TRY_VERIFY(!pWindow->refreshArmed());
    QVERIFY2(statusText(pWindow).endsWith(QStringLiteral("State: running")), qPrintable(statusText(pWindow)));

    // Switched only after the project is made: a daemon would have built no window to test.
    g_bDaemon = daemon;
    const auto daemonOff = qScopeGuard([] { g_bDaemon = false; });
    pWindow->processMessage(message(QStringLiteral("a"), QStringLiteral("trace")));
    if (daemon) {
        // Never shown: nothing is kept and nothing armed.
        QVERIFY(!pWindow->refreshArmed());
        QVERIFY(pWindow->lineBuffer().isEmpty());
        return;
    }
    QVERIFY(pWindow->refreshArmed());
    NORVEX_TRY_COMPARE(shownLines(pWindow).size(), 1);
    // The refresh that shows the line can give a rate such as 1 * 1000 / 333 = 3. The log window
    // may rest only after a further refresh has brought the status down to 0 msg/s, which is
    // checked next.
    NORVEX_TRY_VERIFY(!pWindow->refreshArmed());
    if (logViewer) {
        QVERIFY2(statusText(pWindow).startsWith(QStringLiteral("0 msg/s")), qPrintable(statusText(pWindow)));
        // The window may sit inside a subwindow, and then that is the widget to size, show and
        // grab.
        QWidget *pShown = pWindow->getSubWindow() ? static_cast<QWidget *>(pWindow->getSubWindow()) : pWindow;
        pShown->resize(480, 240);
        pShown->show();
        QVERIFY(QTest::qWaitForWindowExposed(pShown, testDeadlineMs()));
        QVERIFY(pShown->grab().save(screenshotFile(QStringLiteral("log-viewer-at-rest.png"))));
    }

    // A pause shows its state at once; the lines it keeps wait for continue.
    pWindow->slotPause();
    pWindow->processMessage(message(QStringLiteral("b"), QStringLiteral("trace")));
    NORVEX_TRY_VERIFY(statusText(pWindow).endsWith(QStringLiteral("State: paused")));
    NORVEX_TRY_VERIFY(!pWindow->refreshArmed());
    // A line waiting in a pause is no reason to set the timer, so the window rests with 1 line
    // shown and 1 kept until slotPlay.
    QCOMPARE(shownLines(pWindow).size(), 1);
    pWindow->slotPlay();
    NORVEX_TRY_COMPARE(shownLines(pWindow).size(), 2);
    NORVEX_TRY_VERIFY(!pWindow->refreshArmed());
}

void TestViewerWindows::runStates_data()
{
    QTest::addColumn<bool>("logViewer");
    QTest::addColumn<QString>("steps");      // p pause, s stop, c continue, m message, r refresh
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("stateText");

    // Both windows follow the same run states, so each case is made twice, and the kind goes into
    // the row name to keep the names apart.
    for (bool bLog : {true, false}) {
        const char *pszKind = bLog ? "log: " : "trace: ";
        QTest::newRow(QByteArray(pszKind).append("paused lines wait for continue").constData())
            << bLog << "pmmr" << 0 << "    State: paused";
        // The first r falls into the pause and shows nothing; the second, after c, moves both
        // waiting lines into the view.
        QTest::newRow(QByteArray(pszKind).append("paused lines shown after continue").constData())
            << bLog << "pmmrcr" << 2 << "    State: running";
        QTest::newRow(QByteArray(pszKind).append("stopped lines are never shown").constData())
            << bLog << "smmrcr" << 0 << "    State: running";
        // The pause keeps the first message, the stop drops the second, and continuing shows the
        // one that was kept. Stopping therefore must not empty the buffer.
        QTest::newRow(QByteArray(pszKind).append("stop keeps what a pause collected").constData())
            << bLog << "pmsmcr" << 1 << "    State: running";
        QTest::newRow(QByteArray(pszKind).append("stopped").constData()) << bLog << "smr" << 0 << "    State: stopped";
    }
}

void TestViewerWindows::runStates()
{
    QFETCH(bool, logViewer);
    QFETCH(QString, steps);
    QFETCH(int, shown);
    QFETCH(QString, stateText);

    ViewerProject fixture(logProject(""));
    ChildWindowTextViewer *pWindow = textViewer(fixture, logViewer);
    QVERIFY(pWindow);
    int iMessages = 0;
    for (QChar c : steps) {
        switch (c.toLatin1()) {
        case 'p': pWindow->slotPause(); break;
        case 's': pWindow->slotStop(); break;
        case 'c': pWindow->slotPlay(); break;
        case 'm': pWindow->processMessage(message(QString::number(iMessages++), QStringLiteral("trace"))); break;
        case 'r': pWindow->slotActualize(); break;
        }
    }
    QCOMPARE(shownLines(pWindow).size(), shown);
    QVERIFY2(statusText(pWindow).endsWith(stateText), qPrintable(statusText(pWindow)));
    // The trace window puts no rate in front of the state, so its status can be compared whole.
    if (!logViewer)
        QCOMPARE(statusText(pWindow), stateText);
    if (logViewer) {
        // Messages are counted in every state.
        auto *pLog = static_cast<ChildWindowLogViewer *>(pWindow);
        pLog->processMessage(message(QStringLiteral("x")));
        // Each step string ends with a refresh, which sets the count to 0, so exactly this one
        // message is pending, even in the row that ends stopped.
        QCOMPARE(pLog->messageRate().pendingCount(), qint64(1));
    }
}

// A long pause keeps only as many lines as the view can show.
void TestViewerWindows::pausedBufferKeepsNewest()
{
    ViewerProject fixture(logProject("MaxWidgetSize=100"));
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    // The key is in force once the project is connected, and it limits the buffer as well as the
    // view.
    QCOMPARE(pWindow->maxWidgetSize(), 100);
    pWindow->slotPause();
    for (int i = 0; i < 2500; ++i)
        pWindow->processMessage(message(QString::number(i)));
    // Of the numbers 0 to 2499 the newest 100 stay, which are 2400 to 2499.
    QCOMPARE(pWindow->lineBuffer().size(), 100);
    pWindow->slotPlay();
    pWindow->slotActualize();
    const QStringList lLines = shownLines(pWindow);
    QCOMPARE(lLines.size(), 100);
    QVERIFY(lLines.first().endsWith(QStringLiteral(":  2400")));
    QVERIFY(lLines.last().endsWith(QStringLiteral(":  2499")));
    // The view holds at most that many lines, too.
    for (int i = 0; i < 30; ++i)
        pWindow->processMessage(message(QStringLiteral("more")));
    pWindow->slotActualize();
    // 100 lines shown and 30 new ones would make 130, so the view has to drop its 30 oldest.
    QCOMPARE(shownLines(pWindow).size(), 100);
}

void TestViewerWindows::lineLimitOutOfRangeGivesDefault_data()
{
    QTest::addColumn<QByteArray>("baValue");
    QTest::addColumn<int>("iUsed");
    // 1 is the smallest limit taken as it stands; 0 and anything below give the default of 10000.
    QTest::newRow("one line") << QByteArray("1") << 1;
    QTest::newRow("none") << QByteArray("0") << 10000;
    QTest::newRow("negative") << QByteArray("-5") << 10000;
    // 4294967396 is 2^32 + 100. Cut to 32 bits it would pass as a limit of 100, so the range has
    // to be checked before the value is narrowed.
    QTest::newRow("beyond 32 bits") << QByteArray("4294967396") << 10000;
    QTest::newRow("no number") << QByteArray("lots") << 10000;
}

void TestViewerWindows::lineLimitOutOfRangeGivesDefault()
{
    QFETCH(QByteArray, baValue);
    QFETCH(int, iUsed);
    ViewerProject fixture(logProject("MaxWidgetSize=" + baValue));
    fixture.connect();
    QCOMPARE(fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"))->maxWidgetSize(), iUsed);
}

void TestViewerWindows::logLines_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<Message>("message");
    QTest::addColumn<QString>("shown");   // after "<time>:  "

    const QString strLong(2049, u'a');
    QTest::newRow("text") << QByteArray() << message("hello") << "Dev:  hello";
    QTest::newRow("bytes as hex")
        << QByteArray() << Message("Dev", "", g_tStamp, QByteArray::fromHex("0aff"), "") << "Dev:  0AFF";
    QTest::newRow("metadata shown") << QByteArray("ShowMetadata=true") << message("abc", "trace")
                                    << "Dev:  trace, abc";
    QTest::newRow("metadata shown, bytes only")
        << QByteArray("ShowMetadata=true") << Message("Dev", "", g_tStamp, QByteArray::fromHex("0aff"), "log")
        << "Dev:  log, ";
    // The limit of 2048 covers the whole line. The time (23), the source (3) and two separators (3
    // each) take 32 of it, which leaves 2016 characters of the payload.
    QTest::newRow("long line cut") << QByteArray() << message(strLong) << "Dev:  " + strLong.left(2048 - 32) + "...";
    // The metadata stands in front of the payload here, and the mark in it lifts the limit for the
    // entire line.
    QTest::newRow("donotcut in the metadata keeps it whole")
        << QByteArray("ShowMetadata=true") << message(strLong, "trace, donotcut")
        << "Dev:  trace, donotcut, " + strLong;
}

void TestViewerWindows::logLines()
{
    QFETCH(QByteArray, keys);
    QFETCH(Message, message);
    QFETCH(QString, shown);
    ViewerProject fixture(logProject(keys));
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    pWindow->processMessage(message);
    pWindow->slotActualize();
    QCOMPARE(shownLines(pWindow), QStringList{g_strTime + QStringLiteral(":  ") + shown});
}

void TestViewerWindows::relativeTimeClearsAtStart()
{
    ViewerProject fixture(logProject("AbsoluteDateAndTime=false"));
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    pWindow->processMessage(message(QStringLiteral("before")));
    pWindow->slotActualize();
    QCOMPARE(shownLines(pWindow).size(), 1);
    // The start lies between these two readings of the clock, however slow the machine.
    const qint64 iBefore = QDateTime::currentMSecsSinceEpoch();
    fixture.connect();
    // In relative time the lines shown so far were counted from another start, so connecting has
    // to empty the view; mixed lines could not be compared with each other.
    QCOMPARE(shownLines(pWindow).size(), 0);
    const qint64 iNow = QDateTime::currentMSecsSinceEpoch();
    // The stamps lie a minute to either side of the clock reading, so one pass covers a positive
    // and a negative time. They are given out of order on purpose of the check: lines keep the
    // order of arrival.
    pWindow->processMessage(message(QStringLiteral("late"), QString(), QDateTime::fromMSecsSinceEpoch(iNow + 60000)));
    pWindow->processMessage(message(QStringLiteral("early"), QString(), QDateTime::fromMSecsSinceEpoch(iNow - 60000)));
    pWindow->slotActualize();
    const QStringList lLines = shownLines(pWindow);
    QCOMPARE(lLines.size(), 2);
    // Seconds with milliseconds since the start, as milliseconds; -1 for another form.
    const auto shownMs = [](const QString &strLine, const QString &strPayload) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^(-?\\d+\\.\\d{3}):  Dev:  ") + strPayload + u'$').match(strLine);
        // A decimal fraction times 1000 can fall just short of the whole number, so the product is
        // rounded and not truncated: 60.030 becomes 60030.
        return match.hasMatch() ? qRound64(match.captured(1).toDouble() * 1000) : qint64(-1);
    };
    const qint64 iLate = shownMs(lLines.at(0), QStringLiteral("late"));
    // The start S lies between iBefore and iNow, and this line shows iNow + 60000 - S. With
    // iBefore 0, S 20 and iNow 50 that is 60030, inside 60000 to 60050. The early line works the
    // same way: 50 - 60000 - 20 = -59970, inside -60000 to -59950.
    QVERIFY2(iLate >= 60000 && iLate <= 60000 + iNow - iBefore, qPrintable(lLines.at(0)));
    const qint64 iEarly = shownMs(lLines.at(1), QStringLiteral("early"));
    QVERIFY2(iEarly >= -60000 && iEarly <= -60000 + iNow - iBefore, qPrintable(lLines.at(1)));
}

void TestViewerWindows::logFileForms_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QByteArray>("content");

    const QByteArray baTime = g_strTime.toLatin1();
    QTest::newRow("plain lines") << QByteArray()
                                 << "" + baTime + ":  Dev:  hello\n" + baTime + ":  Dev:  0AFF\n";
    // Each message gives a payload line and a metadata line. The second is written even when the
    // metadata is empty, so a reader can count on two lines per message.
    QTest::newRow("plain lines with metadata lines")
        << QByteArray("ShowMetadata=true")
        << baTime + ":  Dev:  hello\n" + baTime + ":  Dev:  trace\n" + baTime + ":  Dev:  0AFF\n" + baTime
               + ":  Dev:  \n";
    // Records carry the metadata without ShowMetadata being set. Both labels are padded to 11
    // characters, so the times stand below each other.
    QTest::newRow("records")
        << QByteArray("IsNorvexFile=true")
        << "Message:   " + baTime + ":  Dev:  hello\nMetadata:  " + baTime + ":  Dev:  trace\nMessage:   " + baTime
               + ":  Dev:  0AFF\nMetadata:  " + baTime + ":  Dev:  \n";
}

void TestViewerWindows::logFileForms()
{
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, content);
    ViewerProject fixture(logProject("WriteSynchronousToFile=true\nFileName=out.log\n" + keys));
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    QCOMPARE(pWindow->logFile().fileName(), fixture.filePath(QStringLiteral("out.log")));
    pWindow->processMessage(message(QStringLiteral("hello"), QStringLiteral("trace")));
    pWindow->processMessage(Message("Dev", "", g_tStamp, QByteArray::fromHex("0aff"), ""));
    // Stopped: counted, not written.
    pWindow->slotStop();
    pWindow->processMessage(message(QStringLiteral("lost")));
    pWindow->slotPlay();
    // Continuing does not bring back the message that came while stopped, so the expected content
    // holds only the first two. The file is compared after this disconnect has closed it.
    fixture.disconnect();
    QVERIFY(!pWindow->logFile().isOpen());
    QCOMPARE(readFileBytes(fixture.filePath(QStringLiteral("out.log"))), content);
}

void TestViewerWindows::logFileWithoutWindow_data()
{
    // The same keys and the same expected bytes as with a window, so the two ways of writing the
    // file cannot drift apart unnoticed.
    logFileForms_data();
}

void TestViewerWindows::logFileWithoutWindow()
{
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, content);
    // A daemon shows no window, so it builds none: the item writes the file alone.
    g_bDaemon = true;
    const auto restore = qScopeGuard([] { g_bDaemon = false; });
    ViewerProject fixture(logProject("WriteSynchronousToFile=true\nFileName=out.log\n" + keys));
    auto *pItem = qobject_cast<ConfigItemLogViewer *>(fixture.item(QStringLiteral("Log")));
    QVERIFY(pItem);
    QVERIFY(!pItem->getChildWindow());
    TraceCapture capture;
    fixture.connect();
    QCOMPARE(pItem->feed()->logFile().fileName(), fixture.filePath(QStringLiteral("out.log")));
    pItem->receiveMessage(message(QStringLiteral("hello"), QStringLiteral("trace")));
    // A response is written like a message and gives the second half of the expected content, the
    // payload shown as 0AFF.
    pItem->receiveResponse(Message("Dev", "", g_tStamp, QByteArray::fromHex("0aff"), ""));
    // Commands only when tagged for the log.
    pItem->receiveCommand(message(QStringLiteral("not for the log"), QStringLiteral("trace")));
    fixture.disconnect();
    QVERIFY(!pItem->getChildWindow());
    QVERIFY(!pItem->feed()->logFile().isOpen());
    QCOMPARE(readFileBytes(fixture.filePath(QStringLiteral("out.log"))), content);
    QCOMPARE(capture.count(QStringLiteral("Dev:  hello")), 1);
    // Nothing kept for a window nobody sees.
    QVERIFY(pItem->feed()->lines().isEmpty());
}

void TestViewerWindows::batchAsOneByOne_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<bool>("daemon");

    const QByteArray baWrite = "WriteSynchronousToFile=true\n";
    QTest::newRow("daemon, plain lines") << baWrite << true;
    QTest::newRow("daemon, plain lines, relative time") << baWrite + "AbsoluteDateAndTime=false\n" << true;
    QTest::newRow("daemon, metadata lines") << baWrite + "ShowMetadata=true\n" << true;
    QTest::newRow("daemon, records") << baWrite + "IsNorvexFile=true\n" << true;
    QTest::newRow("daemon, no file") << QByteArray() << true;
    QTest::newRow("window, plain lines") << baWrite << false;
    QTest::newRow("window, metadata shown") << baWrite + "ShowMetadata=true\n" << false;
}

// A batch leaves what its messages one by one leave: file, trace, count and
// the lines kept for the window.
void TestViewerWindows::batchAsOneByOne()
{
    QFETCH(QByteArray, keys);
    QFETCH(bool, daemon);
    // 6 ms + 999 ms = 1005 ms, so this is 03:04:06.005: the second changes within one batch, and
    // the time text has to follow.
    const QDateTime tNextSecond = g_tStamp.addMSecs(999);
    // Groups 0, 2 and 4 run and groups 1 and 3 are stopped; the last two are empty and must change
    // nothing. The first group mixes the cases where a batch could differ: bytes, characters of
    // two and four bytes in UTF-8, a payload with its own line feed, a new second and a message
    // without time.
    const QList<MessageBatch> lGroups{
        {message(QStringLiteral("hello"), QStringLiteral("trace")),
         Message("Dev", "", g_tStamp, QByteArray::fromHex("0aff"), ""),
         message(QStringLiteral("Gr\u00fc\u00dfe \U0001F600 road line 0123456789"), QString(), tNextSecond),
         message(QStringLiteral("own line feed\n"), QStringLiteral("m"), tNextSecond),
         Message(QString::fromUtf8("Ger\u00e4t"), "", QDateTime(), "no time", "")},
        {message(QStringLiteral("while stopped"))},
        {message(QStringLiteral("again"))},
        {},
        {}};
    const LogViewerOutcome oneByOne = feedLogViewer(keys, daemon, lGroups, false);
    const LogViewerOutcome batches = feedLogViewer(keys, daemon, lGroups, true);
    // Messages are counted in every state: 5 + 1 + 1 = 7.
    QCOMPARE(oneByOne.iCounted, qint64(7));
    QCOMPARE(batches.iCounted, oneByOne.iCounted);
    QVERIFY(keys.isEmpty() || oneByOne.baFile.contains("again"));
    QVERIFY(!oneByOne.baFile.contains("while stopped"));
    // The message that came while stopped is counted but not kept, which leaves 5 + 1 = 6 lines
    // for the window.
    if (!daemon && !keys.contains("AbsoluteDateAndTime=false"))
        QCOMPARE(oneByOne.lKept.size(), 6);
    if (keys.contains("AbsoluteDateAndTime=false")) {
        // Each run has its own start: only the times differ.
        const QRegularExpression reTime(QStringLiteral("^-?\\d+\\.\\d{3}:  "), QRegularExpression::MultilineOption);
        // The multiline option lets the pattern match at the start of each line, not just of the
        // file. It allows a minus sign because the stamps lie in the past, before the start of the
        // run.
        QCOMPARE(QString::fromUtf8(batches.baFile).replace(reTime, QString()),
                 QString::fromUtf8(oneByOne.baFile).replace(reTime, QString()));
    } else {
        QCOMPARE(batches.baFile, oneByOne.baFile);
    }
    QCOMPARE(batches.lTrace, oneByOne.lTrace);
    QCOMPARE(batches.lKept, oneByOne.lKept);
    // A daemon traces the 6 messages that come while running, with or without a log file; with a
    // window none is traced.
    QCOMPARE(oneByOne.lTrace.size(), daemon ? 6 : 0);
}

void TestViewerWindows::daemonLineWriterFollowsTheRules_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("written");
    QTest::newRow("no rules") << QString() << true;
    QTest::newRow("info of the default category off") << QStringLiteral("default.info=false") << false;
    QTest::newRow("every info off") << QStringLiteral("*.info=false") << false;
    // The lines go out under the default category, so a rule for the program's own categories does
    // not stop them.
    QTest::newRow("info of the program's categories off") << QStringLiteral("norvex.*.info=false") << true;
}

// The daemon's own line writer writes the lines the message handler would get.
void TestViewerWindows::daemonLineWriterFollowsTheRules()
{
    QFETCH(QString, rules);
    QFETCH(bool, written);
    g_bDaemon = true;
    QLoggingCategory::setFilterRules(rules);
    g_vWritten.clear();
    // The logging rules and the writers hold for the whole process, and a failed check returns at
    // once, so a guard puts them back on each way out.
    const auto restore = qScopeGuard([] {
        g_bDaemon = false;
        setDaemonLineWriter(nullptr);
        setDaemonLinesWriter(nullptr);
        QLoggingCategory::setFilterRules(QString());
    });
    const Message msg(QString::fromUtf8("Ger\u00e4t"), QString(), g_tStamp, QStringLiteral("caf\u00e9 \U0001F600"), "");
    QStringList lHandled;
    {
        // With no writer set the line goes through the message handler, where the capture sees it.
        // The scope ends the capture before the writers are tried, and lHandled stays as the
        // standard for both of them.
        TraceCapture capture;
        traceDaemonLine(msg);
        lHandled = capture.linesContaining(QStringLiteral(":  "));
    }
    setDaemonLineWriter(recordDaemonLine);
    traceDaemonLine(msg);
    QCOMPARE(QStringList(g_vWritten.begin(), g_vWritten.end()), lHandled);
    // The lines of a batch the same way, by the batch writer or line by line.
    for (const DaemonLinesWriter pLines : {DaemonLinesWriter(nullptr), DaemonLinesWriter(recordDaemonLines)}) {
        // Without a batch writer, traceDaemonLines has to fall back on the line writer; with one,
        // the batch goes there. Either way the line must come twice, or not at all when the rules
        // turn it off.
        setDaemonLinesWriter(pLines);
        g_vWritten.clear();
        traceDaemonLines(MessageBatch{msg, msg});
        QCOMPARE(QStringList(g_vWritten.begin(), g_vWritten.end()), lHandled + lHandled);
    }
    QCOMPARE(lHandled.size(), written ? 1 : 0);
    // The traced line is made of source and payload alone; unlike a line in the window it has no
    // time.
    if (written)
        QCOMPARE(lHandled.first(), msg.m_strSource + QStringLiteral(":  ") + msg.m_strPayload);
}

void TestViewerWindows::windowBuiltLaterShowsKeptLines()
{
    // Opened without a window, then shown: the window shows what it would have
    // shown had it been there from the start.
    g_bDaemon = true;
    const auto restore = qScopeGuard([] { g_bDaemon = false; });
    ViewerProject fixture(logProject("WriteSynchronousToFile=true\nFileName=out.log\nMaxWidgetSize=2\n"
                                     "Expression1=ERROR"));
    // Only the making of the project is to see a daemon, so that no window is built. From here on
    // the item keeps its lines for a later window, which it would not do in a daemon.
    g_bDaemon = false;
    auto *pItem = qobject_cast<ConfigItemLogViewer *>(fixture.item(QStringLiteral("Log")));
    QVERIFY(pItem);
    QVERIFY(!pItem->getChildWindow());
    fixture.connect();
    for (int i = 0; i < 4; ++i)
        pItem->receiveMessage(message(QStringLiteral("ERROR %1").arg(i)));
    // A tool bar made while there was no window.
    QVERIFY(pItem->itemToolBar());

    // The first call builds the window; later calls hand out the same one, as the checks below
    // make sure.
    auto *pWindow = qobject_cast<ChildWindowLogViewer *>(pItem->itemWindow());
    QVERIFY(pWindow);
    QCOMPARE(pItem->getChildWindow(), pWindow);
    QCOMPARE(pItem->itemWindow(), pWindow);
    QCOMPARE(pWindow->getTitle(), QStringLiteral("Log"));
    // All 4 messages arrived before the window existed and still count. The limit of 2 lines does
    // not lower the number.
    QCOMPARE(pWindow->messageRate().pendingCount(), qint64(4));
    // Connected before it was built: its lines are coloured all the same.
    QVERIFY(pWindow->syntaxHighlighter());
    QCOMPARE(pWindow->syntaxHighlighter()->rules().size(), 1);
    // The refresh it armed shows the newest lines, as many as the view keeps.
    QVERIFY(pWindow->refreshArmed());
    pWindow->slotActualize();
    QCOMPARE(
        shownLines(pWindow),
        (QStringList{g_strTime + QStringLiteral(":  Dev:  ERROR 2"), g_strTime + QStringLiteral(":  Dev:  ERROR 3")}));
    QVERIFY2(statusText(pWindow).endsWith(QStringLiteral("    State: running")), qPrintable(statusText(pWindow)));

    // The item's stop action reaches the window built after its tool bar.
    QToolBar *pToolBar = pItem->itemToolBar();
    QVERIFY(pToolBar);
    QAction *pStop = nullptr;
    // The action is found by its text, which begins with the item's title, so a change of that
    // wording breaks this search.
    for (QAction *pAction : pToolBar->actions()) {
        if (pAction->text() == QStringLiteral("Log: stop"))
            pStop = pAction;
    }
    QVERIFY(pStop);
    pStop->trigger();
    QCOMPARE(pWindow->viewerState(), VS_STOPPED);
    pItem->receiveMessage(message(QStringLiteral("lost")));
    pWindow->slotPlay();
    pItem->receiveMessage(message(QStringLiteral("ERROR 4")));
    pWindow->slotActualize();
    QCOMPARE(shownLines(pWindow).last(), g_strTime + QStringLiteral(":  Dev:  ERROR 4"));
    fixture.disconnect();

    // The file gets the five messages that came while running, 0 to 4. The limit of 2 lines holds
    // for the view alone, and the message sent while stopped is missing.
    QByteArray baExpected;
    for (int i = 0; i < 5; ++i)
        baExpected += g_strTime.toLatin1() + ":  Dev:  ERROR " + QByteArray::number(i) + '\n';
    QCOMPARE(readFileBytes(fixture.filePath(QStringLiteral("out.log"))), baExpected);
}

void TestViewerWindows::windowOpenedByNumberGoesWithItsItem()
{
    // The view opens the window of an old numbered group itself when the item
    // has none (as in a daemon): the item owns it, so it never outlives the
    // item whose lines it shows.
    g_bDaemon = true;
    const auto restore = qScopeGuard([] { g_bDaemon = false; });
    ViewerProject fixture("[LogViewer3]\nItemType=LogViewerObject\nTitle=Old\n");
    Project *pProject = fixture.project();
    pProject->openLogViewer(3);
    const QList<ChildWindow *> lWindows = pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER);
    QCOMPARE(lWindows.size(), 1);
    ConfigItem *pItem = lWindows.first()->getConfigItem();
    QVERIFY(pItem);
    QCOMPARE(pItem->getChildWindow(), lWindows.first());
    pProject->getConfigViewer()->deleteConfigItem(pItem);
    // An object due for deferred deletion goes only when that event is delivered, and no event
    // loop is running here, so the test sends the events itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).isEmpty());
    // A later read of the project's windows finds none.
    pProject->readSettings();
}

void TestViewerWindows::logFileRules_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QStringList>("before");     // files present before the connect, holding "old\n"
    QTest::addColumn<QStringList>("files");      // files afterwards
    QTest::addColumn<QByteArray>("firstFile");   // content of the first of them

    const QByteArray baLine = g_strTime.toLatin1() + ":  Dev:  new\n";
    QTest::newRow("fixed name starts afresh at connect")
        << QByteArray("WriteSynchronousToFile=true\nFileName=f.log") << QStringList{"f.log"} << QStringList{"f.log"}
        << baLine;
    QTest::newRow("fixed name appended")
        << QByteArray("WriteSynchronousToFile=true\nAppendToExistingFile=true\nFileName=f.log")
        << QStringList{"f.log"} << QStringList{"f.log"} << "old\n" + baLine;
    QTest::newRow("writing off leaves an existing file alone")
        << QByteArray("FileName=f.log") << QStringList{"f.log"} << QStringList{"f.log"} << QByteArray("old\n");
    // run0.log is taken, so the new lines go to run1.log. The content compared is that of
    // run0.log, which must still begin with its old line.
    QTest::newRow("generated name takes the next number")
        << QByteArray("WriteSynchronousToFile=true\nGenerateFileName=true\nFileName=run")
        << QStringList{"run0.log"} << QStringList{"run0.log", "run1.log"} << QByteArray("old\n");
    // An empty size limit counts as none, so the three lines share run0.log instead of being
    // spread over numbered files.
    QTest::newRow("missing size limit: one file for all")
        << QByteArray("WriteSynchronousToFile=true\nGenerateFileName=true\nFileName=run\nMaxFileSize=")
        << QStringList{} << QStringList{"run0.log"} << baLine + baLine + baLine;
}

void TestViewerWindows::logFileRules()
{
    QFETCH(QByteArray, keys);
    QFETCH(QStringList, before);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, firstFile);
    ViewerProject fixture(logProject(keys));
    // The files have to be there before the connect, which opens the log file. Each QFile is
    // closed at the end of its round, and that writes out what it still holds.
    for (const QString &strName : before) {
        QFile file(fixture.filePath(strName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }
    MsgBoxAnswers answers;
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    for (int i = 0; i < 3; ++i)
        pWindow->processMessage(message(QStringLiteral("new")));
    fixture.disconnect();
    QCOMPARE(answers.boxes().size(), 0);
    // Sorted by name, so the list matches the table whatever order the file system gives.
    QStringList lFiles = QDir(fixture.filePath(QString())).entryList({"*.log"}, QDir::Files, QDir::Name);
    QCOMPARE(lFiles, files);
    const QByteArray baFirst = readFileBytes(fixture.filePath(files.first()));
    // Three lines are written, but some rows name only the first, so just the beginning is
    // compared. That is enough to tell old content that was kept from old content that was
    // replaced.
    QVERIFY2(baFirst.startsWith(firstFile), baFirst.constData());
}

void TestViewerWindows::fullDiskIsReportedOnce()
{
    // On Linux /dev/full can be opened like a file, but writing to it fails as on a full disk. On
    // a system without it the test is skipped.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    ViewerProject fixture(logProject("WriteSynchronousToFile=true\nAppendToExistingFile=true\nFileName=full.log"));
    // The first argument is the target and the second the name of the link, so the viewer opens
    // the device under its configured file name.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), fixture.filePath(QStringLiteral("full.log"))));
    MsgBoxAnswers answers;
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    QVERIFY(pWindow->logFile().isOpen());
    for (int i = 0; i < 3; ++i)
        pWindow->processMessage(message(QString::number(i)));
    // Reported by the flush at the end of the pass.
    NORVEX_TRY_COMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("LogFile Warning"));
    // Three messages lead to one warning: the file is closed after the failure instead of being
    // tried again for each line.
    QVERIFY(!pWindow->logFile().isOpen());
    // The view goes on.
    pWindow->slotActualize();
    QCOMPARE(shownLines(pWindow).size(), 3);
}

void TestViewerWindows::daemonInfoLines()
{
    ViewerProject fixture(logProject(""));
    auto *pLog = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    auto *pTrace = fixture.window<ChildWindowTraceViewer>(QStringLiteral("Trace"));
    TraceCapture capture;
    // The windows are made before this switch, since a daemon would build none. No check stands
    // between here and the reset below, so an early return cannot leave the flag set; keep it that
    // way or use a guard.
    g_bDaemon = true;
    pLog->processMessage(message(QStringLiteral("to stdout")));
    pTrace->processMessage(message(QStringLiteral("traced"), QStringLiteral("trace")));
    pLog->slotStop();
    pLog->processMessage(message(QStringLiteral("stopped")));
    g_bDaemon = false;
    // The viewer is still stopped and the program no longer a daemon, so this line is neither
    // traced nor kept.
    pLog->processMessage(message(QStringLiteral("window")));
    pLog->slotPlay();
    pLog->processMessage(message(QStringLiteral("window again")));
    pLog->slotActualize();
    // The daemon's lines are echoed, not kept for a view nobody sees.
    const QString strShown = shownLines(pLog).join(QLatin1Char('\n'));
    QVERIFY2(!strShown.contains(QStringLiteral("to stdout")), qPrintable(strShown));
    QVERIFY2(strShown.contains(QStringLiteral("window again")), qPrintable(strShown));
    QCOMPARE(capture.count(QStringLiteral("Dev:  to stdout")), 1);
    QCOMPARE(capture.count(QStringLiteral("Dev:  traced")), 1);
    QCOMPARE(capture.count(QStringLiteral("Dev:  stopped")), 0);
    QCOMPARE(capture.count(QStringLiteral("Dev:  window")), 0);
}

void TestViewerWindows::rateGraph()
{
    ViewerProject fixture(logProject("ShowGraph=true"));
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    QCustomPlot *pPlot = pWindow->plot();
    QVERIFY(!pPlot->isHidden());
    // No message has come yet, so the highest rate is 0 and the axis gets the fixed range -0.01 to
    // 1. The 90 on the other axis is the length of the rate history.
    pWindow->slotActualize();
    QCOMPARE(pPlot->yAxis->range().lower, -0.01);
    QCOMPARE(pPlot->yAxis->range().upper, 1.0);
    QCOMPARE(pPlot->xAxis->range().lower, 0.0);
    QCOMPARE(pPlot->xAxis->range().upper, 90.0);
    // Enough for a rate far above 1 even on a slow machine: 5000 messages in 5 s are still 1000
    // msg/s. From then on the axis runs from 0 to the highest rate.
    for (int i = 0; i < 5000; ++i)
        pWindow->processMessage(message(QStringLiteral("x")));
    pWindow->slotActualize();
    const qint32 iMax = pWindow->messageRate().maxRate();
    QVERIFY(iMax > 1);
    QCOMPARE(pPlot->yAxis->range().lower, 0.0);
    QCOMPARE(pPlot->yAxis->range().upper, double(iMax));
    QCOMPARE(pPlot->graph(0)->dataCount(), pWindow->messageRate().rates().size());
    QVERIFY(statusText(pWindow).startsWith(QString::number(pWindow->messageRate().rates().last()) + " msg/s"));

    // Stopped: the rate goes on, the graph does not.
    const int iPoints = pPlot->graph(0)->dataCount();
    pWindow->slotStop();
    pWindow->slotActualize();
    QCOMPARE(pPlot->graph(0)->dataCount(), iPoints);
    // The history is far from its 90 entries here, so one refresh adds exactly one rate; in a full
    // history the size would not change.
    QCOMPARE(pWindow->messageRate().rates().size(), iPoints + 1);
    // The project's stop forgets the rates.
    fixture.project()->stopDevice();
    QCOMPARE(pWindow->messageRate().rates().size(), 0);
}

void TestViewerWindows::clearEmptiesViewAndGraph()
{
    ViewerProject fixture(logProject("ShowGraph=true"));
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    pWindow->processMessage(message(QStringLiteral("a")));
    pWindow->slotActualize();
    // Not refreshed, so this line is still in the buffer, and clearing has something to remove
    // from the view and from the buffer.
    pWindow->processMessage(message(QStringLiteral("b")));
    QVERIFY(pWindow->plot()->graph(0)->dataCount() > 0);
    pWindow->slotDelete();
    QCOMPARE(shownLines(pWindow).size(), 0);
    QVERIFY(pWindow->lineBuffer().isEmpty());
    QCOMPARE(pWindow->plot()->graph(0)->dataCount(), 0);
    QCOMPARE(pWindow->messageRate().rates().size(), 0);
    // Clearing drops the rates already worked out but not the count since the last refresh, so
    // this message still enters the next rate.
    QCOMPARE(pWindow->messageRate().pendingCount(), qint64(1));
}

void TestViewerWindows::highlighterMadeAtConnect()
{
    ViewerProject fixture(logProject("Expression1=ERROR"));
    {
        // A red background as a brush value, the way the rule table stores it.
        Settings settings(fixture.file(), QSettings::IniFormat);
        // The inner scope matters: QSettings writes its changes at the latest when it is
        // destroyed, so the file is complete before the connect reads it.
        settings.setValue(QStringLiteral("LogViewer1/BGColor1"), QBrush(Qt::red));
    }
    auto *pWindow = fixture.window<ChildWindowLogViewer>(QStringLiteral("Log"));
    QVERIFY(!pWindow->syntaxHighlighter());
    fixture.connect();
    QVERIFY(pWindow->syntaxHighlighter());
    QCOMPARE(pWindow->syntaxHighlighter()->rules().size(), 1);
    pWindow->processMessage(message(QStringLiteral("all fine")));
    pWindow->processMessage(message(QStringLiteral("an ERROR here")));
    pWindow->slotActualize();
    const QTextDocument *pDocument = pWindow->textEdit()->document();
    // Two lines make two blocks: the text put into the view has no line feed at its end, which
    // would add an empty third block.
    QCOMPARE(pDocument->blockCount(), 2);
    // The format from the line's start: none for a line no rule matched.
    const auto formatOf = [](const QTextBlock &block) {
        // Formats from highlighting are kept in the layout of a block and not in the character
        // formats of the document, so they are looked up there.
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            if (range.start == 0)
                return range.format;
        }
        return QTextCharFormat();
    };
    QVERIFY(!formatOf(pDocument->findBlockByNumber(0)).hasProperty(QTextFormat::BackgroundBrush));
    QCOMPARE(formatOf(pDocument->findBlockByNumber(1)).background().color(), QColor(Qt::red));
    // The rule names no font: its line is drawn in the view's, as the others.
    const QFont fontLine = formatOf(pDocument->findBlockByNumber(1)).font().resolve(pDocument->defaultFont());
    // fontLine is what the rule sets, filled up from the document's default font. The view's
    // family and the size of 10 show that the rule brought no font of its own.
    QCOMPARE(fontLine.family(), pWindow->textEdit()->font().family());
    QCOMPARE(fontLine.pointSize(), 10);
    pWindow->getSubWindow()->resize(560, 140);
    // Delivers the events the resize has posted, so the picture is taken with the new layout.
    QCoreApplication::sendPostedEvents();
    QVERIFY(pWindow->getSubWindow()->grab().save(screenshotFile(QStringLiteral("log-viewer-rule-without-font.png"))));
    // A new connect makes a new highlighter.
    const QPointer<SyntaxHighlighter> pFirst = pWindow->syntaxHighlighter();
    fixture.disconnect();
    fixture.connect();
    // A QPointer turns null when its object is deleted. Comparing addresses would prove less, as a
    // new highlighter can be given the address of the old one.
    QVERIFY(pFirst.isNull());
    QVERIFY(pWindow->syntaxHighlighter());
}

void TestViewerWindows::traceLines_data()
{
    QTest::addColumn<Message>("message");
    QTest::addColumn<QString>("shown");   // after "<time>:  "

    const QString strLong(3000, u'a');
    QTest::newRow("trace line") << message("step 1", "trace") << "Dev:  step 1";
    // The limit covers the whole line here too: 2048 less the 32 characters of time, source and
    // separators leaves 2016.
    QTest::newRow("3000 characters cut") << message(strLong, "trace") << "Dev:  " + strLong.left(2016) + "...";
    QTest::newRow("donotcut tag keeps it whole") << message(strLong, "trace, donotcut") << "Dev:  " + strLong;
    // The trace window goes by the mark in the metadata; the same word in the payload leaves the
    // limit in force. The expected text counts the word as part of the 2016 characters.
    QTest::newRow("donotcut in the text does not")
        << message("donotcut" + strLong, "trace") << "Dev:  " + QString("donotcut" + strLong).left(2016) + "...";
    // Bytes are not turned into hex here, unlike in the log window, so the line ends behind the
    // separator.
    QTest::newRow("bytes only: nothing behind the source")
        << Message("Dev", "", g_tStamp, QByteArray::fromHex("0aff"), "trace") << "Dev:  ";
}

void TestViewerWindows::traceLines()
{
    QFETCH(Message, message);
    QFETCH(QString, shown);
    ViewerProject fixture(logProject(""));
    auto *pWindow = fixture.window<ChildWindowTraceViewer>(QStringLiteral("Trace"));
    pWindow->processMessage(message);
    pWindow->slotActualize();
    QCOMPARE(shownLines(pWindow), QStringList{g_strTime + QStringLiteral(":  ") + shown});
}

void TestViewerWindows::traceStatusAndRelativeTime()
{
    ViewerProject fixture(logProject("AbsoluteDateAndTime=false"));
    auto *pWindow = fixture.window<ChildWindowTraceViewer>(QStringLiteral("Trace"));
    pWindow->processMessage(message(QStringLiteral("old"), QStringLiteral("trace")));
    pWindow->slotActualize();
    QCOMPARE(statusText(pWindow), QStringLiteral("    State: running"));
    QCOMPARE(shownLines(pWindow).size(), 1);
    fixture.connect();
    QCOMPARE(shownLines(pWindow).size(), 0);
    pWindow->processMessage(message(QStringLiteral("new"), QStringLiteral("trace"), QDateTime::currentDateTime()));
    pWindow->slotActualize();
    // The stamp is taken right after the connect, so it lies less than a second after the start
    // and its text begins with 0. value(0) gives an empty string when there is no line, so the
    // check fails instead of reading outside the list.
    QVERIFY2(QRegularExpression(QStringLiteral("^0\\.\\d{3}:  Dev:  new$")).match(shownLines(pWindow).value(0)).hasMatch(),
             qPrintable(shownLines(pWindow).value(0)));
}

// Widgets need a full application object, so this program cannot use the guiless form of the
// macro.
QTEST_MAIN(TestViewerWindows)
#include "tst_viewerwindows.moc"
