/*
 * Checks the helpers that other tests lean on: message capture, message serialization, the
 * temporary application folder and the timer that leaves out waits for a processor. The first
 * three change state of the whole process, such as the message handler, the working directory and
 * g_strProgramPath, so their tests look at that state both while the helper is active and after it
 * is gone. Lines that get past a helper end up in one shared list, filled by a plain handler that
 * two of the tests install. The timer is tested by making two threads compete for one processor.
 */
#include "core/globals.h"

#include "common/deadline.h"
#include "common/tempappdir.h"
#include "common/testmessages.h"
#include "common/tracecapture.h"
#include "common/unqueuedtimer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

// Global because a Qt message handler is a bare function pointer and carries no data of its own.
// Each test that installs outerHandler() clears it first.
QStringList s_lOuterLines;

void outerHandler(QtMsgType, const QMessageLogContext &, const QString &strMsg)
{
    s_lOuterLines.append(strMsg);
}

} // namespace

class TestTestSupport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void traceCaptureRecordsAndRestores();
    void traceCaptureRecordsWorkerThreads();
    void serializedMessagesKeepOtherThreadsFromTheLogger();
    void tempAppDirCopiesAndRestores();
    void unqueuedTimerLeavesOutWaitsForAProcessor();
};

void TestTestSupport::traceCaptureRecordsAndRestores()
{
    const QtMessageHandler previous = qInstallMessageHandler(outerHandler);
    s_lOuterLines.clear();
    {
        TraceCapture outer;
        {
            // While nested, the inner capture takes the lines alone: the outer one later holds
            // just "outer line".
            TraceCapture inner;
            qDebug() << "inner line";
            qInfo() << "info line";
            QCOMPARE(inner.lines(), (QStringList{"inner line", "info line"}));
            QCOMPARE(inner.count(QStringLiteral("line")), 2);
        }
        qDebug() << "outer line";
        QCOMPARE(outer.lines(), QStringList{"outer line"});
        qWarning() << "a warning";
        QVERIFY(outer.contains(QStringLiteral("a warning")));
    }
    qDebug() << "after";
    // Put back before the comparison, which returns from the function when it fails.
    qInstallMessageHandler(previous);
    // Debug lines stayed with the captures; the warning and the line after them reached the old handler.
    QCOMPARE(s_lOuterLines, (QStringList{"a warning", "after"}));
}

void TestTestSupport::traceCaptureRecordsWorkerThreads()
{
    TraceCapture trace;
    QThread *pThread = QThread::create([] { qDebug() << "from worker"; });
    pThread->start();
    // Waits for the line itself, which comes from another thread and may not have arrived yet.
    QVERIFY(trace.waitFor(QStringLiteral("from worker")));
    QVERIFY(pThread->wait(testDeadlineMs()));
    delete pThread;
}

// QtTest's logger reads the row the test's thread is at, which that thread
// frees as it moves on: only the test's own thread may write to it.
void TestTestSupport::serializedMessagesKeepOtherThreadsFromTheLogger()
{
    const QtMessageHandler previous = qInstallMessageHandler(outerHandler);
    s_lOuterLines.clear();
    // Called after outerHandler() is installed, since the lines it lets through must reach that
    // handler.
    serializeTestMessages();
    qInfo() << "from the test";
    QThread *pThread = QThread::create([] { qInfo() << "from a worker"; });
    pThread->start();
    // The worker has to be finished before the comparison; otherwise its line could be absent
    // merely because it was not sent yet.
    QVERIFY(pThread->wait(testDeadlineMs()));
    delete pThread;
    qInstallMessageHandler(previous);
    QCOMPARE(s_lOuterLines, QStringList{"from the test"});
}

void TestTestSupport::tempAppDirCopiesAndRestores()
{
    const QString strWorkingDir = QDir::currentPath();
    const QString strProgramPath = g_strProgramPath;
    // Outlives the block, so the folder's removal can be checked once appDir is gone.
    QString strPath;
    {
        TempAppDir appDir;
        QVERIFY(appDir.isValid());
        strPath = appDir.path();
        QCOMPARE(g_strProgramPath, strPath);
        // Canonical on both sides, because a temporary path may lead through a symbolic link and
        // be spelled differently as the working directory.
        QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(strPath).canonicalFilePath());
        QVERIFY(QFileInfo::exists(appDir.filePath(QStringLiteral("images/norvex.png"))));
        QVERIFY(QFileInfo::exists(appDir.filePath(QStringLiteral("doc/html/index.html"))));
        QVERIFY(QFileInfo(appDir.filePath(QStringLiteral("templates"))).isDir());
        QVERIFY(strPath != QStringLiteral(NORVEX_APP_DIR));
    }
    QCOMPARE(g_strProgramPath, strProgramPath);
    QCOMPARE(QDir::currentPath(), strWorkingDir);
    QVERIFY(!QFileInfo::exists(strPath));
}

void TestTestSupport::unqueuedTimerLeavesOutWaitsForAProcessor()
{
    if (!QFileInfo::exists(QStringLiteral("/proc/thread-self/schedstat")))
        QSKIP("the kernel does not tell how long a thread waited for a processor");

    // A sleep is time of the thread's own.
    const UnqueuedTimer sleeper;
    QThread::msleep(50);
    // One millisecond below the sleep, to allow for rounding.
    QVERIFY2(sleeper.elapsed() >= 49, qPrintable(QString::number(sleeper.elapsed())));

    // Two threads busy on one processor: each waits while the other runs.
    cpu_set_t one;
    CPU_ZERO(&one);
    // Both threads are pinned to the processor this thread is on at the moment, so they can't run
    // side by side.
    CPU_SET(sched_getcpu(), &one);
    std::atomic<bool> bOtherRuns{false};
    std::atomic<bool> bStop{false};
    std::thread other([&] {
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        // Set only after the pinning, so the other thread starts timing when its rival is already
        // on the same processor.
        bOtherRuns = true;
        while (!bStop) { }
    });
    qint64 iWall = 0;
    qint64 iQueued = 0;
    qint64 iElapsed = 0;
    std::thread busy([&] {
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        while (!bOtherRuns) { }
        // Created inside the thread it measures, since the kernel counts the waiting per thread.
        const UnqueuedTimer timer;
        QElapsedTimer wall;
        wall.start();
        // Spins instead of sleeping: only a thread that wants to run is queued for a processor.
        while (wall.elapsed() < 200) { }
        iQueued = timer.queued();
        iElapsed = timer.elapsed();
        iWall = wall.elapsed();
    });
    // Joined before bStop is set, so the rival competes during the whole measurement; the join
    // also makes the three plain results safe to read here.
    busy.join();
    bStop = true;
    other.join();
    const QString strSeen = QStringLiteral("%1 ms, %2 queued, %3 elapsed").arg(iWall).arg(iQueued).arg(iElapsed);
    // With an even share, 200 ms of wall time would give about 100 queued and 100 elapsed. The
    // margin of 20 leaves room for an uneven one.
    QVERIFY2(iQueued >= 20, qPrintable(strSeen));
    QVERIFY2(iElapsed <= iWall - 20, qPrintable(strSeen));
}

QTEST_GUILESS_MAIN(TestTestSupport)
#include "tst_testsupport.moc"
