// The built program as a daemon under a loopback flood: SIGTERM is served
// while data keeps coming, the program ends in a few seconds, and its log
// viewer's file holds what had arrived, in order, every line whole. SIGHUP
// ends it as SIGTERM does, and no signal but SIGKILL cuts an end short.

#include "common/deadline.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/processcpu.h"
#include "common/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <thread>
#include <vector>

namespace {

QByteArray floodLine(int i)
{
    return QByteArrayLiteral("flood ") + QByteArray::number(i).rightJustified(8, '0')
        + QByteArrayLiteral(" the quick brown fox jumps over the lazy dog\n");
}

// The payloads of a log file: plain lines "<time>:  <source>:  <payload>".
QList<QByteArray> plainPayloads(const QByteArray &baFile)
{
    QList<QByteArray> l;
    for (const QByteArray &baLine : baFile.split('\n')) {
        if (baLine.isEmpty())
            continue;
        const qsizetype iSource = baLine.indexOf(":  ");
        const qsizetype iPayload = baLine.indexOf(":  ", iSource + 3);
        l.append(iPayload < 0 ? QByteArray() : baLine.mid(iPayload + 3));
    }
    return l;
}

// A busy machine for one program: its threads share one processor with
// threads of the test that never rest, so it gets a small part of that
// processor (a part that a loaded runner may make smaller still). Threads the
// program makes later take its main thread's processor.
class BusyProcessor
{
public:
    BusyProcessor(qint64 iPid, int iSpinners)
    {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        if (::sched_getaffinity(0, sizeof mine, &mine) != 0)
            return;
        int iCpu = 0;
        while (iCpu < CPU_SETSIZE && !CPU_ISSET(iCpu, &mine))
            ++iCpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(iCpu, &one);
        const QStringList lTasks = QDir(QStringLiteral("/proc/%1/task").arg(iPid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &strTask : lTasks)
            m_bPinned = ::sched_setaffinity(pid_t(strTask.toLongLong()), sizeof one, &one) == 0 || m_bPinned;
        for (int i = 0; i < iSpinners; ++i) {
            m_lThreads.emplace_back([this, one] {
                ::sched_setaffinity(0, sizeof one, &one);
                while (!m_bStop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~BusyProcessor()
    {
        m_bStop = true;
        for (std::thread &thread : m_lThreads)
            thread.join();
    }
    BusyProcessor(const BusyProcessor &) = delete;
    BusyProcessor &operator=(const BusyProcessor &) = delete;

    bool isPinned() const { return m_bPinned; }

private:
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_lThreads;
    bool m_bPinned = false;
};

// A script item whose start renames its project: a change the daemon saves at its end.
const QByteArray kRenamingProject = "; renamed by its script\n"
                                    "[Project]\nProjectName=save\n"
                                    "[ConfigItem1]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\n"
                                    "[SimObject1]\nActive=true\nTitle=Sim\nSimObjectType=Script\nFileName=rename.js\n";
const QByteArray kRenamingScript = "function start() {\n"
                                   "  so.projectExplorer().openProject(so.projectDir() + '/save.nvp')"
                                   ".setProjectName('renamed');\n"
                                   "  so.fileWrite(so.fileOpen(so.projectDir() + '/renamed.txt', 'w'), 'renamed');\n"
                                   "}\n";

} // namespace

class TestDaemonStop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sigtermUnderFloodKeepsEveryLine();
    void sigtermWhileOpeningWritesNothing();
    void sigtermWhileOpeningALargeFile_data();
    void sigtermWhileOpeningALargeFile();
    void itemsAtOnePointCostNoMoreThanItemsApart();
    void aLargeProjectStopsInTime();
    void longNamesHoldNoStop_data();
    void longNamesHoldNoStop();
    void signalsDuringTheStopEndInOrder_data();
    void signalsDuringTheStopEndInOrder();
    void failedSaveAtTheEndIsTold_data();
    void failedSaveAtTheEndIsTold();
    void hangUpAndSignalsDuringTheStopEndInOrder_data();
    void hangUpAndSignalsDuringTheStopEndInOrder();
    void hangUpsIgnoredAtTheStartStayIgnored();
};

void TestDaemonStop::sigtermUnderFloodKeepsEveryLine()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/flood.nvp"),
        {{"Project", {{"ProjectName", "flood"}}},
         {"ConfigItem1", {{"ItemType", "ComObject"}, {"Title", "Dev"}, {"ItemName", "ComDevice1"},
                          {"TargetItem", "ConfigItem2"}}},
         {"ComDevice1", {{"DeviceType", "Socket"}, {"DeviceName", "tcp-client"}, {"Title", "Dev"},
                         {"Protocol", "Tcp"}, {"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"},
                         {"RemotePort", int(server.serverPort())}, {"OpenMode", "ReadWrite"}, {"Active", true},
                         {"LineMode", true}, {"LineDelimiterReceive", "\\n"}}},
         {"ConfigItem2", {{"ItemType", "LogViewerObject"}, {"Title", "Log"}, {"ItemName", "LogViewer1"}}},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "flood.log"}}}}));
    // Traces and shown lines in one log, in the order they happened: a file,
    // which takes every line (a pipe whose reader is behind loses some).
    QVERIFY2(norvex.startProject(QStringLiteral("project/flood.nvp"), {}, QStringLiteral("run.log")),
             qPrintable(norvex.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, testDeadlineMs()));
    QTcpSocket *pPeer = server.nextPendingConnection();
    QVERIFY(pPeer);

    // Lines as fast as the program takes them, before and after the signal:
    // more than it can show in the time, so a backlog waits when the signal
    // comes. (The flood is finite: the queue to the GUI thread has no bound yet.)
    const int kLines = 300000;
    int iNext = 0;
    const auto pump = [&] {
        while (iNext < kLines && pPeer->state() == QAbstractSocket::ConnectedState
               && pPeer->bytesToWrite() < 4 * 1024 * 1024) {
            QByteArray baChunk;
            for (int i = 0; i < 2000; ++i)
                baChunk += floodLine(iNext++);
            pPeer->write(baChunk);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    QElapsedTimer timer;
    timer.start();
    // Until the program is well behind: its log viewer shows lines, many more wait.
    while (timer.elapsed() < 1000 || norvex.fileContent(QStringLiteral("project/flood.log")).isEmpty()) {
        pump();
        QVERIFY2(timer.elapsed() < testDeadlineMs(), "nothing reached the log viewer's file");
    }
    // A program that keeps up with the flood has no backlog for the signal to
    // wait behind; the stop must still keep every line.
    qsizetype iShownAtSignal = norvex.fileContent(QStringLiteral("project/flood.log")).count('\n');
    const bool bBacklog = iShownAtSignal < iNext / 2;

    const QDateTime tSignal = QDateTime::currentDateTime();
    iShownAtSignal = norvex.fileContent(QStringLiteral("project/flood.log")).count('\n');
    norvex.signal(SIGTERM);
    timer.restart();
    while (norvex.isRunning() && timer.elapsed() < testDeadlineMs()) {
        pump();
        norvex.waitForFinished(0);
    }
    const qint64 iStopMs = timer.elapsed();
    QVERIFY2(!norvex.isRunning(), "still running at the deadline after SIGTERM");
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);

    // When the signal was served, by the program's own output: long before
    // the backlog it had then was shown, not behind it.
    const QByteArray baOutput = norvex.fileContent(QStringLiteral("run.log"));
    const qsizetype iServed = baOutput.indexOf("main: signal 15 received, closing");
    QVERIFY2(iServed >= 0, baOutput.right(1500).constData());
    const qsizetype iLineStart = baOutput.lastIndexOf('\n', iServed) + 1;
    const QDateTime tServed = QDateTime::fromString(QString::fromLatin1(baOutput.mid(iLineStart, 23)),
                                                    QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
    QVERIFY(tServed.isValid());
    // The shown lines, on standard output, before and after the signal was
    // served by their times.
    const QByteArray baShown = norvex.output();
    qsizetype iShownBefore = 0;
    qsizetype iShownAfter = 0;
    for (const QByteArray &baLine : baShown.split('\n')) {
        if (!baLine.contains("Dev:  flood "))
            continue;
        const QDateTime tShown = QDateTime::fromString(QString::fromLatin1(baLine.left(23)),
                                                       QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
        ++(tShown.isValid() && tShown < tServed ? iShownBefore : iShownAfter);
    }
    // A reader behind loses lines of the output: then what was shown is not known.
    const bool bOutputWhole = !norvex.standardError().contains("standard output");
    qInfo("%d lines sent, %lld shown at the signal, %lld shown before it was served, %lld after; served after "
          "%lld ms, program ended %lld ms after the signal",
          iNext, qint64(iShownAtSignal), qint64(iShownBefore), qint64(iShownAfter), tSignal.msecsTo(tServed), iStopMs);
    const qsizetype iBacklog = iShownBefore + iShownAfter - iShownAtSignal;
    if (bBacklog && bOutputWhole)
        QVERIFY2(iShownAfter >= iBacklog / 4, "the signal waited behind the backlog");

    // A prefix of what was sent, in order, no line broken or joined.
    const QList<QByteArray> lPayloads = plainPayloads(norvex.fileContent(QStringLiteral("project/flood.log")));
    QVERIFY(!lPayloads.isEmpty());
    QVERIFY(lPayloads.size() <= iNext);
    for (int i = 0; i < lPayloads.size(); ++i) {
        if (lPayloads.at(i) + '\n' != floodLine(i))
            QFAIL(qPrintable(QStringLiteral("line %1 of the log file is \"%2\"").arg(i).arg(
                QString::fromLatin1(lPayloads.at(i)))));
    }
}

// A project large enough that opening it takes seconds: SIGTERM is served in
// the middle of the open, the program ends with code 0 and leaves the file
// and its directory as they were.
void TestDaemonStop::sigtermWhileOpeningWritesNothing()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const int kItems = 4000;
    QByteArray baProject = "; written by hand\r\n[Project]\r\nProjectName=big\r\n";
    for (int i = 1; i <= kItems; ++i) {
        const QByteArray n = QByteArray::number(i);
        baProject += "[ConfigItem" + n + "]\r\nItemType=EditorObject\r\nItemName=Editor" + n + "\r\nTitle=Item " + n
            + "\r\nPosition=@Point(" + QByteArray::number(i % 100 * 80) + " " + QByteArray::number(i / 100 * 80)
            + ")\r\n";
        if (i < kItems)
            baProject += "TargetItem=ConfigItem" + QByteArray::number(i + 1) + "\r\n";
        baProject += "[Editor" + n + "]\r\nRowCount=1\r\nExpression1=a\r\nReplacement1=b\r\n";
    }
    QVERIFY(norvex.writeFile(QStringLiteral("project/big.nvp"), baProject));
    const QStringList lBefore = QDir(norvex.filePath(QStringLiteral("project"))).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log"),
                           QStringLiteral("-s"), QStringLiteral("project/big.nvp")}),
             qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("openConfigItems: try to load %1 ConfigItems").arg(kItems)));

    QElapsedTimer timer;
    timer.start();
    norvex.signal(SIGTERM);
    QVERIFY2(norvex.waitForFinished(), "still running at the deadline after SIGTERM");
    qInfo("ended %lld ms after SIGTERM", timer.elapsed());
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);
    const QByteArray baLog = norvex.log();
    QVERIFY2(baLog.contains("ProjectExplorer::openProject: asked to end while opening, closed unsaved"),
             "the signal waited for the open to end");
    QVERIFY(!baLog.contains("Project::store"));
    QCOMPARE(norvex.fileContent(QStringLiteral("project/big.nvp")), baProject);
    QCOMPARE(QDir(norvex.filePath(QStringLiteral("project"))).entryList(QDir::Files | QDir::Hidden), lBefore);
}

void TestDaemonStop::sigtermWhileOpeningALargeFile_data()
{
    QTest::addColumn<bool>("daemon");
    QTest::addColumn<QByteArray>("head"); // what comes before the 100 MB
    QTest::addColumn<QByteArray>("tail");
    // When the signal comes: this long after the start, (0) once the file is
    // read, or (-1) once the backup copy is being written.
    QTest::addColumn<int>("intoOpenMs");
    for (const bool bDaemon : {true, false}) {
        const char *pszMode = bDaemon ? "daemon" : "window";
        QTest::addRow("%s, a value of 100 MB", pszMode)
            << bDaemon << QByteArray("[Project]\nProjectName=big\n[Big]\nValue=") << QByteArray("\nOther=1\n") << 0;
        QTest::addRow("%s, a comment of 100 MB", pszMode)
            << bDaemon << QByteArray("[Project]\nProjectName=big\n; ") << QByteArray("\n[Big]\nOther=1\n") << 0;
        // A name of a key or group (a corrupted file): the signal as the file
        // is read, and 1.5 s into the open, once the program works on what it read.
        for (const int iIntoOpenMs : {0, 1500}) {
            const QByteArray baWhen = iIntoOpenMs == 0 ? QByteArray() : ", 1.5 s into the open";
            QTest::addRow("%s, a key name of 100 MB%s", pszMode, baWhen.constData())
                << bDaemon << QByteArray("[Project]\nProjectName=big\n[Big]\n") << QByteArray("=1\nOther=1\n")
                << iIntoOpenMs;
            QTest::addRow("%s, a key name of 100 MB at the end%s", pszMode, baWhen.constData())
                << bDaemon << QByteArray("[Project]\nProjectName=big\n[Big]\nOther=1\n") << QByteArray("=1")
                << iIntoOpenMs;
            QTest::addRow("%s, a group name of 100 MB%s", pszMode, baWhen.constData())
                << bDaemon << QByteArray("[Project]\nProjectName=big\n[")
                << QByteArray("]\nKey=1\n[Big]\nOther=1\n") << iIntoOpenMs;
            QTest::addRow("%s, a group name of 100 MB at the end%s", pszMode, baWhen.constData())
                << bDaemon << QByteArray("[Project]\nProjectName=big\n[Big]\nOther=1\n[") << QByteArray("]\nKey=1")
                << iIntoOpenMs;
        }
    }
    // Only the window keeps a backup: the copy of 100 MB gives way too.
    QTest::newRow("window, a key name of 100 MB, as the backup is written")
        << false << QByteArray("[Project]\nProjectName=big\n[Big]\n") << QByteArray("=1\nOther=1\n") << -1;
}

// SIGTERM while a project of 100 MB opens on a busy machine (daemon and
// window): the program ends within 2 s with exit code 0, and the file and its
// folder stay as they were.
void TestDaemonStop::sigtermWhileOpeningALargeFile()
{
    QFETCH(bool, daemon);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(int, intoOpenMs);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const QByteArray baProject = head + QByteArray(100 * 1024 * 1024, 'x') + tail;
    QVERIFY(norvex.writeFile(QStringLiteral("project/big.nvp"), baProject));
    const QStringList lBefore = QDir(norvex.filePath(QStringLiteral("project"))).entryList(QDir::Files | QDir::Hidden);
    QStringList lArguments{QStringLiteral("-l"), QStringLiteral("norvex.log"), QStringLiteral("-s"),
                           QStringLiteral("project/big.nvp")};
    if (daemon)
        lArguments.prepend(QStringLiteral("-d"));
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY2(norvex.start(lArguments), qPrintable(norvex.errorString()));
    // A busy machine: the program gets a quarter of one processor, or less.
    const BusyProcessor busy(norvex.processId(), 3);
    QVERIFY(busy.isPinned());
    // The open is under way once the file is in the program's memory (its
    // log is written between passes of its event loop, not during the open).
    QVERIFY(QTest::qWaitFor(
        [&] { return residentBytes(norvex.processId()) > baProject.size() || !norvex.isRunning(); },
        testDeadlineMs()));
    // Later, where the work on what was read takes its time (or is done).
    QVERIFY(QTest::qWaitFor([&] { return sinceStart.elapsed() >= intoOpenMs || !norvex.isRunning(); },
                            testDeadlineMs()));
    if (intoOpenMs < 0) {
        // The backup's new file is there while its bytes are written.
        const QDir project(norvex.filePath(QStringLiteral("project")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !project.entryList({QStringLiteral("big.nvp~.saving-*")}, QDir::Files | QDir::Hidden).isEmpty()
                    || !norvex.isRunning();
            },
            testDeadlineMs()));
    }
    QVERIFY(norvex.isRunning());

    QElapsedTimer timer;
    timer.start();
    norvex.signal(SIGTERM);
    QVERIFY2(norvex.waitForFinished(), "still running at the deadline after SIGTERM");
    const qint64 iEndMs = timer.elapsed();
    const QByteArray baLog = norvex.log();
    qInfo("ended %lld ms after SIGTERM, %lld ms after the start; %s", iEndMs, sinceStart.elapsed() - iEndMs,
          baLog.contains("asked to end while opening") ? "the open was cut short" : "the open had ended");
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);
    QVERIFY2(iEndMs < scaledMs(2000), qPrintable(QStringLiteral("ended %1 ms after SIGTERM").arg(iEndMs)));
    QVERIFY(!baLog.contains("Project::store"));
    QVERIFY(norvex.fileContent(QStringLiteral("project/big.nvp")) == baProject);
    QCOMPARE(QDir(norvex.filePath(QStringLiteral("project"))).entryList(QDir::Files | QDir::Hidden), lBefore);
}

// A project written without positions: every item stands at one point. Once
// open, the daemon idles like one whose items stand apart (no work that
// grows with the items piled up), and SIGTERM ends it promptly.
void TestDaemonStop::itemsAtOnePointCostNoMoreThanItemsApart()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const int kItems = 4000;
    QByteArray baProject = "[Project]\nProjectName=pile\n";
    for (int i = 1; i <= kItems; ++i) {
        const QByteArray n = QByteArray::number(i);
        baProject += "[ConfigItem" + n + "]\nItemType=FilterObject\nItemName=Filter" + n + "\nTitle=Item " + n + "\n";
        if (i < kItems)
            baProject += "TargetItem=ConfigItem" + QByteArray::number(i + 1) + "\n";
        baProject += "[Filter" + n + "]\nModePassThrough=true\n";
    }
    QVERIFY(norvex.writeFile(QStringLiteral("project/pile.nvp"), baProject));
    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log"),
                           QStringLiteral("-s"), QStringLiteral("project/pile.nvp")}),
             qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::openProject: m_lProjects.size=1"), testDeadlineMs()));

    // Idle: a loaded machine gives the program less time, never more.
    const qint64 iPid = norvex.processId();
    const double dCpu0 = cpuSeconds(iPid);
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(2000);
    const double dCpuShare = (cpuSeconds(iPid) - dCpu0) / (double(timer.elapsed()) / 1000.0);
    QVERIFY2(dCpuShare < 0.25, qPrintable(QStringLiteral("idle at %1 % of a core").arg(100 * dCpuShare)));

    timer.restart();
    norvex.signal(SIGTERM);
    QVERIFY2(norvex.waitForFinished(), "still running at the deadline after SIGTERM");
    qInfo("ended %lld ms after SIGTERM", timer.elapsed());
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);
    QCOMPARE(norvex.fileContent(QStringLiteral("project/pile.nvp")), baProject);
}

// A project of 10,000 items as people write them (no window groups, keys
// the program would fill in left out): SIGTERM ends the daemon within 2 s,
// and the file, nothing having changed, stays byte for byte.
void TestDaemonStop::aLargeProjectStopsInTime()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const int kItems = 10000;
    QByteArray baProject = "; written by hand\n[Project]\nProjectName=large\n";
    for (int i = 1; i <= kItems; ++i) {
        const QByteArray n = QByteArray::number(i);
        const char *pszType = i % 50 == 0 ? "LogViewerObject" : i % 3 == 0 ? "ComObject" : i % 3 == 1 ? "FilterObject" : "EditorObject";
        const QByteArray baName = QByteArray(i % 50 == 0 ? "LogViewer" : i % 3 == 0 ? "ComDevice" : i % 3 == 1 ? "Filter" : "Editor") + n;
        baProject += "[ConfigItem" + n + "]\nItemType=" + pszType + "\nItemName=" + baName + "\nTitle=Item " + n
            + "\nPosition=@Point(" + QByteArray::number(i % 100 * 80) + ' ' + QByteArray::number(i / 100 * 80) + ")\n";
        if (i < kItems)
            baProject += "TargetItem=ConfigItem" + QByteArray::number(i + 1) + "\n";
        baProject += "[" + baName + "]\n";
        if (i % 3 == 0 && i % 50 != 0)
            baProject += "DeviceType=Process\nDeviceName=/bin/cat\nActive=false\n";
    }
    QVERIFY(norvex.writeFile(QStringLiteral("project/large.nvp"), baProject));
    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log"),
                           QStringLiteral("-s"), QStringLiteral("project/large.nvp")}),
             qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::openProject: m_lProjects.size=1"), testDeadlineMs()));
    QVERIFY(stopWithin(norvex, scaledMs(2000)));
    QCOMPARE(norvex.fileContent(QStringLiteral("project/large.nvp")), baProject);
}

void TestDaemonStop::longNamesHoldNoStop_data()
{
    QTest::addColumn<int>("nameLength"); // the project's name
    QTest::addColumn<int>("titleLength"); // every item's and window's title
    // When SIGTERM comes: as the items load (0), this long after the start, or (-1) once open.
    QTest::addColumn<int>("whenMs");
    const struct
    {
        const char *pszWhat;
        int iName;
        int iTitle;
    } aNames[] = {{"a project name of 400,000 characters", 400000, 4},
                  {"item titles of 400,000 characters", 4, 400000},
                  {"both", 400000, 400000}};
    for (const auto &names : aNames) {
        for (const int iWhenMs : {0, 1500, -1}) {
            const QByteArray baWhen = iWhenMs == 0 ? QByteArray("as the items load")
                : iWhenMs < 0                      ? QByteArray("once open")
                                                   : QByteArray::number(iWhenMs) + " ms after the start";
            QTest::addRow("%s, SIGTERM %s", names.pszWhat, baWhen.constData())
                << names.iName << names.iTitle << iWhenMs;
        }
    }
}

// A name of any length in a project (its own, its items' and windows'
// titles): SIGTERM at any moment, the open included, ends the daemon within
// 2 s, and the file stays as it was (its names whole).
void TestDaemonStop::longNamesHoldNoStop()
{
    QFETCH(int, nameLength);
    QFETCH(int, titleLength);
    QFETCH(int, whenMs);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const QByteArray baTitle(titleLength, 't');
    QByteArray baProject = "[Project]\nProjectName=" + QByteArray(nameLength, 'n') + "\n";
    for (int i = 1; i <= 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        baProject += "[ConfigItem" + n + "]\nItemType=LogViewerObject\nItemName=LogViewer" + n + "\nTitle=" + baTitle
            + "\nPosition=@Point(" + QByteArray::number(i * 80) + " 0)\n[LogViewer" + n
            + "]\nActive=true\nTitle=" + baTitle + "\n";
        baProject += "[ConfigItem1" + n + "]\nItemType=FilterObject\nItemName=Filter" + n + "\nTitle=" + baTitle
            + "\nPosition=@Point(" + QByteArray::number(i * 80) + " 80)\nTargetItem=ConfigItem" + n + "\n[Filter" + n
            + "]\nModePassThrough=true\n";
    }
    QVERIFY(norvex.writeFile(QStringLiteral("project/names.nvp"), baProject));
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log"),
                           QStringLiteral("-s"), QStringLiteral("project/names.nvp")}),
             qPrintable(norvex.errorString()));
    if (whenMs == 0)
        QVERIFY(norvex.waitForLog(QStringLiteral("openConfigItems: try to load")));
    else if (whenMs < 0)
        QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::openProject: m_lProjects.size=1")));
    else
        QVERIFY(
            QTest::qWaitFor([&] { return sinceStart.elapsed() >= whenMs || !norvex.isRunning(); }, testDeadlineMs()));
    QVERIFY(norvex.isRunning());
    QVERIFY(stopWithin(norvex, scaledMs(2000)));
    QVERIFY(!norvex.log().contains("Project::store"));
    QVERIFY(norvex.fileContent(QStringLiteral("project/names.nvp")) == baProject);
}

void TestDaemonStop::signalsDuringTheStopEndInOrder_data()
{
    QTest::addColumn<QList<int>>("storm"); // the first one, then sent in turn until the end
    QTest::addColumn<int>("intervalMs"); // between two of them; 0: no pause, -1: bursts of 1000 every 10 ms
    QTest::newRow("SIGTERM, SIGTERM every 2 ms") << QList<int>{SIGTERM} << 2;
    QTest::newRow("SIGINT, SIGINT every 2 ms") << QList<int>{SIGINT} << 2;
    QTest::newRow("SIGTERM, then SIGINT and SIGTERM in turn every 2 ms") << QList<int>{SIGTERM, SIGINT} << 2;
    QTest::newRow("SIGINT, then bursts of SIGTERM every 10 ms") << QList<int>{SIGINT, SIGTERM, SIGTERM} << -1;
    QTest::newRow("SIGTERM, then SIGTERM without a pause") << QList<int>{SIGTERM} << 0;
}

// Signals that keep coming after the first one, until the program is gone:
// the stop is orderly every time (exit code 0, the pid file gone, the file
// as it was).
void TestDaemonStop::signalsDuringTheStopEndInOrder()
{
    QFETCH(QList<int>, storm);
    QFETCH(int, intervalMs);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const QByteArray baProject = "[Project]\nProjectName=storm\n"
                                 "[ConfigItem1]\nItemType=ComObject\nItemName=ComDevice1\nTitle=Cat\n"
                                 "TargetItem=ConfigItem2\n"
                                 "[ComDevice1]\nDeviceType=Process\nDeviceName=/bin/cat\nTitle=Cat\n"
                                 "OpenMode=ReadWrite\nLineMode=true\nActive=true\n"
                                 "[ConfigItem2]\nItemType=LogViewerObject\nItemName=LogViewer1\nTitle=Log\n";
    QVERIFY(norvex.writeFile(QStringLiteral("project/storm.nvp"), baProject));
    const int kRounds = 10;
    int iSignalsMost = 0;
    qint64 iEndMsMost = 0;
    for (int iRound = 1; iRound <= kRounds; ++iRound) {
        QVERIFY2(norvex.startProject(QStringLiteral("project/storm.nvp"), {}, QStringLiteral("norvex.log")),
                 qPrintable(norvex.errorString()));
        QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
        const pid_t pid = pid_t(norvex.processId());
        int iSent = 0;
        QElapsedTimer timer;
        timer.start();
        // Sent straight to the process until it is reaped (a zombie takes them
        // without harm).
        while (norvex.isRunning() && timer.elapsed() < testDeadlineMs()) {
            ::kill(pid, storm.at(iSent % storm.size()));
            ++iSent;
            if (intervalMs > 0)
                norvex.waitForFinished(intervalMs);
            else if (iSent % 1000 == 0)
                norvex.waitForFinished(intervalMs < 0 ? 10 : 0);
        }
        iSignalsMost = qMax(iSignalsMost, iSent);
        iEndMsMost = qMax(iEndMsMost, timer.elapsed());
        QVERIFY2(!norvex.isRunning(), "still running at the deadline");
        QVERIFY2(norvex.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("round %1: killed after %2 signals").arg(iRound).arg(iSent)));
        QVERIFY2(norvex.exitCode() == 0, norvex.output().right(3000).constData());
        QVERIFY(norvex.log().contains("main: Norvex closed"));
        QVERIFY(!QFile::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
        QCOMPARE(norvex.fileContent(QStringLiteral("project/storm.nvp")), baProject);
    }
    qInfo("%d rounds ended in order, up to %d signals and %lld ms each", kRounds, iSignalsMost, iEndMsMost);
}

void TestDaemonStop::failedSaveAtTheEndIsTold_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told"); // the warning's text, "" for none
    QTest::newRow("nothing in the way: saved") << "none" << 0 << "";
    QTest::newRow("the file edited on disk into no project")
        << "edit" << 1 << "was not saved, it was changed on disk since it was opened, and its new text cannot be read";
    QTest::newRow("a full disk") << "full" << 1 << QString::fromLocal8Bit(std::strerror(ENOSPC));
}

// A change the daemon saves at its end (a script renamed the project): a save
// that fails is told once, the file stays as it was, and the exit code is not 0.
void TestDaemonStop::failedSaveAtTheEndIsTold()
{
    QFETCH(QString, obstacle);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const QString strDir = norvex.filePath(QStringLiteral("project"));
    QVERIFY(QDir().mkpath(strDir));
    bool bMounted = false;
    auto unmount = qScopeGuard([&] {
        if (bMounted)
            ::umount2(QFile::encodeName(strDir).constData(), MNT_DETACH);
    });
    if (obstacle == QLatin1String("full")) {
        bMounted = ::mount("tmpfs", QFile::encodeName(strDir).constData(), "tmpfs", 0, "size=64k") == 0;
        if (!bMounted)
            QSKIP("no small file system can be mounted here");
    }
    QVERIFY(norvex.writeFile(QStringLiteral("project/save.nvp"), kRenamingProject));
    QVERIFY(norvex.writeFile(QStringLiteral("project/rename.js"), kRenamingScript));
    QVERIFY2(norvex.startProject(QStringLiteral("project/save.nvp"), {}, QStringLiteral("norvex.log")),
             qPrintable(norvex.errorString()));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/renamed.txt")), QByteArray("renamed"));

    QByteArray baExpected = kRenamingProject;
    if (obstacle == QLatin1String("edit")) {
        baExpected += "[Half";
        QVERIFY(norvex.writeFile(QStringLiteral("project/save.nvp"), baExpected));
    } else if (obstacle == QLatin1String("full")) {
        QFile filler(strDir + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray baBlock(512, 'f');
        while (filler.write(baBlock) == baBlock.size()) { }
    }
    norvex.signal(SIGTERM);
    QVERIFY2(norvex.waitForFinished(), "still running at the deadline after SIGTERM");
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), exitCode);
    QVERIFY(norvex.log().contains("main: Norvex closed"));
    const QByteArray baOutput = norvex.output();
    if (told.isEmpty()) {
        QVERIFY2(!baOutput.contains("MessageBox::warning"), baOutput.constData());
        QVERIFY(norvex.fileContent(QStringLiteral("project/save.nvp")).contains("ProjectName=renamed\n"));
        return;
    }
    // Once on the output, once in the log file.
    const QByteArray baWarning = "MessageBox::warning: Save Project The project file "
        + norvex.filePath(QStringLiteral("project/save.nvp")).toUtf8();
    QVERIFY2(baOutput.count(baWarning) == 1, baOutput.constData());
    QVERIFY2(baOutput.count(told.toUtf8()) == 1, baOutput.constData());
    QCOMPARE(norvex.countInLog(told), 1);
    QCOMPARE(norvex.fileContent(QStringLiteral("project/save.nvp")), baExpected);
}

void TestDaemonStop::hangUpAndSignalsDuringTheStopEndInOrder_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("then"); // sent at once after the first and every ms until the end; 0 for none
    QTest::addColumn<int>("killedBy"); // the signal that ends the program as its default does; 0: an orderly end
    QTest::newRow("SIGHUP: an orderly end") << int(SIGHUP) << 0 << 0;
    QTest::newRow("SIGHUP, then SIGQUIT") << int(SIGHUP) << int(SIGQUIT) << 0;
    QTest::newRow("SIGTERM, then SIGHUP") << int(SIGTERM) << int(SIGHUP) << 0;
    QTest::newRow("SIGTERM, then SIGQUIT") << int(SIGTERM) << int(SIGQUIT) << 0;
    QTest::newRow("SIGTERM, then SIGUSR1") << int(SIGTERM) << int(SIGUSR1) << 0;
    QTest::newRow("SIGINT, then SIGUSR2") << int(SIGINT) << int(SIGUSR2) << 0;
    QTest::newRow("SIGTERM, then SIGPIPE") << int(SIGTERM) << int(SIGPIPE) << 0;
    QTest::newRow("SIGUSR1 with no end on its way: its default") << int(SIGUSR1) << 0 << int(SIGUSR1);
    QTest::newRow("SIGQUIT with no end on its way: its default") << int(SIGQUIT) << 0 << int(SIGQUIT);
}

// A hang-up ends the daemon as SIGTERM does, and once an end is on its way no
// other signal cuts it short: exit code 0, the child of a device ended, the
// pid file gone and the change its script made saved.
void TestDaemonStop::hangUpAndSignalsDuringTheStopEndInOrder()
{
    QFETCH(int, first);
    QFETCH(int, then);
    QFETCH(int, killedBy);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const QByteArray baProject = kRenamingProject
        + "[ConfigItem2]\nItemType=ComObject\nItemName=ComDevice1\nTitle=Sleep\n"
          "[ComDevice1]\nDeviceType=Process\nDeviceName=/bin/sleep\nParameters=100000\nTitle=Sleep\n"
          "OpenMode=ReadWrite\nActive=true\n";
    QVERIFY(norvex.writeFile(QStringLiteral("project/save.nvp"), baProject));
    QVERIFY(norvex.writeFile(QStringLiteral("project/rename.js"), kRenamingScript));
    // A child a failed end left behind goes with the test.
    QList<qint64> lChildren;
    auto endChildren = qScopeGuard([&] {
        for (const qint64 iChild : std::as_const(lChildren)) {
            if (processAlive(iChild))
                ::kill(pid_t(iChild), SIGKILL);
        }
    });
    // A runner started under nohup hands hang-ups on ignored: here they come as a terminal's end.
    norvex.setChildSetup([] { ::signal(SIGHUP, SIG_DFL); });
    const int kRounds = killedBy ? 1 : 3;
    for (int iRound = 1; iRound <= kRounds; ++iRound) {
        QVERIFY(norvex.writeFile(QStringLiteral("project/save.nvp"), baProject));
        QFile::remove(norvex.filePath(QStringLiteral("project/renamed.txt")));
        QVERIFY2(norvex.startProject(QStringLiteral("project/save.nvp"), {}, QStringLiteral("norvex.log")),
                 qPrintable(norvex.errorString()));
        NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/renamed.txt")), QByteArray("renamed"));
        NORVEX_TRY_VERIFY(!(lChildren = childProcesses(norvex.processId())).isEmpty());

        const pid_t pid = pid_t(norvex.processId());
        ::kill(pid, first);
        int iSent = 1;
        QElapsedTimer timer;
        timer.start();
        while (then != 0 && norvex.isRunning() && timer.elapsed() < testDeadlineMs()) {
            ::kill(pid, then);
            ++iSent;
            norvex.waitForFinished(1);
        }
        QVERIFY2(norvex.waitForFinished(), "still running at the deadline");
        if (killedBy != 0) {
            QCOMPARE(norvex.exitStatus(), QProcess::CrashExit);
            QCOMPARE(norvex.exitCode(), killedBy);
            return;
        }
        QVERIFY2(norvex.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("round %1: killed by signal %2 after %3 signals")
                                .arg(iRound)
                                .arg(norvex.exitCode())
                                .arg(iSent)));
        QVERIFY2(norvex.exitCode() == 0, norvex.output().right(3000).constData());
        QVERIFY(norvex.log().contains("main: Norvex closed"));
        QVERIFY(!QFile::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
        QVERIFY(norvex.fileContent(QStringLiteral("project/save.nvp")).contains("ProjectName=renamed\n"));
        for (const qint64 iChild : std::as_const(lChildren))
            NORVEX_TRY_VERIFY(!processAlive(iChild));
    }
}

// Started with hang-ups ignored (nohup), the daemon outlives its terminal: a
// hang-up asks for nothing, the SIGTERM after it ends the program.
void TestDaemonStop::hangUpsIgnoredAtTheStartStayIgnored()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/nohup.nvp"),
                             "[Project]\nProjectName=nohup\n"
                             "[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\nTitle=F\n"));
    norvex.setChildSetup([] { ::signal(SIGHUP, SIG_IGN); });
    QVERIFY2(norvex.startProject(QStringLiteral("project/nohup.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    norvex.signal(SIGHUP);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    const QByteArray baLog = norvex.log();
    QVERIFY(baLog.contains("main: signal 15 received, closing"));
    QVERIFY(!baLog.contains("main: signal 1 received"));
}

QTEST_GUILESS_MAIN(TestDaemonStop)
#include "tst_daemonstop.moc"
