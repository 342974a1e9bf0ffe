// What a script's wait costs the other roads of its thread, in the built
// program run as a daemon. Device A feeds a test item (a script of the GUI
// thread) whose "processMessage" sleeps 3 s. Meanwhile a ticker writes a line
// every 50 ms into its own log viewer, and this process sends 40,000 UDP
// datagrams at 20,000 a second to a UDP server device feeding a second log
// viewer. Printed: the longest time the ticker's log file went without a new
// line (seen by polling it every 2 ms) from A's delivery to 500 ms after the
// sleep, and how many datagrams reached the UDP log. The reference row is the
// same road whose script returns at once.

#include "common/e2eproject.h"
#include "common/norvexprocess.h"
#include "common/streamconnect.h"

#include "benchmain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUdpSocket>

namespace {

constexpr int kSleepMs = 3000;
constexpr int kDatagrams = 40000;
constexpr int kDatagramsPerMs = 20;

// Waits about iMs, serving this process's events meanwhile (the daemon's output
// is read from its pipe, so it never waits for us).
void serveFor(int iMs)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (timer.elapsed() < iMs)
            QThread::msleep(1);
    } while (timer.elapsed() < iMs);
}

qint64 fileLines(const QString &strFile)
{
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

void scriptWait(benchmark::State &state, bool bSleep)
{
    NorvexProcess norvex;
    const quint16 uUdp = freeUdpPort();
    const QString strGo = norvex.filePath(QStringLiteral("project/go"));
    norvex.writeFile(QStringLiteral("project/a.sh"),
                     "while [ ! -e '" + strGo.toUtf8() + "' ]; do sleep 0.01; done\necho GO\nexec sleep 600\n");
    norvex.writeFile(QStringLiteral("project/ticker.sh"), "while true; do echo TICK; sleep 0.05; done\n");
    norvex.writeFile(QStringLiteral("project/sleeper.js"),
                     "var h = so.fileOpen(so.projectDir() + '/marks.txt', 'w');\n"
                     "function processMessage(t, s, p, m) {\n"
                     "  so.fileWrite(h, 'asleep;');\n"
                         + (bSleep ? QByteArray("  so.sleep(" + QByteArray::number(kSleepMs) + ");\n") : QByteArray())
                         + "  so.fileWrite(h, 'awake;');\n"
                           "}\n");
    norvex.writeIni(
        QStringLiteral("project/waits.nvp"),
        {{"Project", {{"ProjectName", "waits"}}},
         {"ConfigItem1", projectItem("ComObject", "A", "ComDevice1", {"ConfigItem2"})},
         {"ComDevice1", shellDevice(QStringLiteral("A"), norvex.filePath(QStringLiteral("project/a.sh")))},
         {"ConfigItem2", projectItem("TestObject", "Sleeper", "TestObject1")},
         {"TestObject1", {{"Title", "Sleeper"}, {"ScriptFileName", "sleeper.js"}}},
         {"ConfigItem3", projectItem("ComObject", "Ticker", "ComDevice2", {"ConfigItem4"})},
         {"ComDevice2", shellDevice(QStringLiteral("Ticker"), norvex.filePath(QStringLiteral("project/ticker.sh")))},
         {"ConfigItem4", projectItem("LogViewerObject", "LogB", "LogViewer1")},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "b.log"}}},
         {"ConfigItem5", projectItem("ComObject", "Udp", "ComDevice3", {"ConfigItem6"})},
         {"ComDevice3", udpServer(QStringLiteral("Udp"), uUdp)},
         {"ConfigItem6", projectItem("LogViewerObject", "LogU", "LogViewer2")},
         {"LogViewer2", {{"WriteSynchronousToFile", true}, {"FileName", "u.log"}}}});
    if (!norvex.startProject(QStringLiteral("project/waits.nvp"))) {
        state.SkipWithError(qPrintable(norvex.errorString()));
        return;
    }
    const QString strTicks = norvex.filePath(QStringLiteral("project/b.log"));
    const QString strUdp = norvex.filePath(QStringLiteral("project/u.log"));
    QElapsedTimer clock;
    clock.start();
    while (fileLines(strTicks) < 5 && clock.elapsed() < 20000)
        serveFor(10);

    for (auto _ : state) {
        QFile go(strGo);
        go.open(QIODevice::WriteOnly);
        go.close();
        clock.restart();
        while (!norvex.fileContent(QStringLiteral("project/marks.txt")).contains("asleep") && clock.elapsed() < 20000)
            serveFor(1);
        // From A's delivery on: the datagrams, paced, while the ticker's log is watched.
        QUdpSocket peer;
        const QByteArray baLine(60, 'u');
        int iSent = 0;
        qint64 iLines = fileLines(strTicks);
        qint64 iLastLineMs = 0;
        qint64 iLongestGapMs = 0;
        const qint64 iWatchMs = kSleepMs + 500;
        clock.restart();
        while (clock.elapsed() < iWatchMs) {
            const qint64 iNowMs = clock.elapsed();
            const int iDue = int(qMin<qint64>(kDatagrams, (iNowMs + 1) * kDatagramsPerMs));
            for (; iSent < iDue; ++iSent)
                peer.writeDatagram(baLine + '\n', QHostAddress::LocalHost, uUdp);
            const qint64 iNow = fileLines(strTicks);
            if (iNow > iLines) {
                iLongestGapMs = qMax(iLongestGapMs, iNowMs - iLastLineMs);
                iLastLineMs = iNowMs;
                iLines = iNow;
            }
            serveFor(2);
        }
        iLongestGapMs = qMax(iLongestGapMs, clock.elapsed() - iLastLineMs);
        // What is still on its way lands.
        qint64 iUdp = -1;
        while (fileLines(strUdp) != iUdp) {
            iUdp = fileLines(strUdp);
            serveFor(300);
        }
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        state.counters["ticker_longest_gap_ms"] = double(iLongestGapMs);
        state.counters["udp_sent"] = double(iSent);
        state.counters["udp_in_log"] = double(iUdp);
    }
    if (!norvex.fileContent(QStringLiteral("project/marks.txt")).contains("awake"))
        state.SkipWithError("the script did not wake");
    norvex.stop();
}

void BM_DaemonSleepInGuiScript(benchmark::State &state)
{
    scriptWait(state, true);
}

void BM_DaemonNoSleepReference(benchmark::State &state)
{
    scriptWait(state, false);
}

} // namespace

BENCHMARK(BM_DaemonSleepInGuiScript)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonNoSleepReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
