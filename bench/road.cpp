// The message road end to end in the built program run as a daemon: 1,000,000
// lines of 80 bytes over loopback TCP into a TCP client device, through a log
// viewer into its log file, once straight and once with a regex filter between
// them; beside socat copying the same stream into a file, measured in the same
// run. Every line must reach the file, in order and byte for byte, and be echoed
// on standard output (a file here). Timed from the first byte sent to the last
// line in the file, for both.

#include "common/norvexprocess.h"

#include "benchmain.h"
#include "filefollower.h"
#include "loopbacksender.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>

namespace {

constexpr qint64 Lines = 1000 * 1000;
constexpr int LineLength = 80; // line feed included

// Lines "0000042 road xxx...\n", LineLength bytes each.
const QByteArray &payload()
{
    static const QByteArray ba = numberedLines(Lines, LineLength, " road ");
    return ba;
}

// Plain log lines are "<time>:  <source>:  <payload>": every payload must be the sent line.
bool sameLines(const QByteArray &baFile)
{
    const QByteArray &baSent = payload();
    qsizetype iSent = 0;
    qsizetype iPos = 0;
    while (iPos < baFile.size()) {
        const qsizetype iEnd = baFile.indexOf('\n', iPos);
        if (iEnd < 0)
            return false;
        const qsizetype iSource = baFile.indexOf(":  ", iPos);
        const qsizetype iPayload = iSource < 0 ? -1 : baFile.indexOf(":  ", iSource + 3);
        if (iPayload < 0 || iPayload > iEnd)
            return false;
        const qsizetype n = iEnd + 1 - (iPayload + 3);
        if (iSent + n > baSent.size() || std::memcmp(baFile.constData() + iPayload + 3, baSent.constData() + iSent, size_t(n)) != 0)
            return false;
        iSent += n;
        iPos = iEnd + 1;
    }
    return iSent == baSent.size();
}

void report(benchmark::State &state, qint64 iLines, double dSeconds)
{
    state.SetIterationTime(dSeconds > 0 ? dSeconds : 1e-9);
    state.counters["lines/s"] = benchmark::Counter(double(iLines) / dSeconds);
    state.counters["MB/s"] = benchmark::Counter(double(iLines) * LineLength / 1e6 / dSeconds);
}

void runRoad(benchmark::State &state, bool bFilter)
{
    payload();
    for (auto _ : state) {
        NorvexProcess norvex;
        LoopbackSender sender(payload());
        QMap<QString, QVariantMap> project{
            {"Project", {{"ProjectName", "road"}}},
            {"ConfigItem1",
             {{"ItemType", "ComObject"}, {"Title", "Dev"}, {"ItemName", "ComDevice1"},
              {"TargetItem", bFilter ? "ConfigItem3" : "ConfigItem2"}}},
            {"ComDevice1",
             {{"DeviceType", "Socket"}, {"DeviceName", "tcp-client"}, {"Title", "Dev"}, {"Protocol", "Tcp"},
              {"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"}, {"RemotePort", int(sender.port())},
              {"OpenMode", "ReadWrite"}, {"Active", true}, {"LineMode", true}, {"LineDelimiterReceive", "\\n"}}},
            {"ConfigItem2", {{"ItemType", "LogViewerObject"}, {"Title", "Log"}, {"ItemName", "LogViewer1"}}},
            {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}}}};
        if (bFilter) {
            project.insert("ConfigItem3", {{"ItemType", "FilterObject"}, {"Title", "Filter"}, {"ItemName", "Filter1"},
                                           {"TargetItem", "ConfigItem2"}});
            project.insert("Filter1", {{"ModePassThrough", true}, {"ModeWireAnd", false}, {"Expression1", "^\\d+ road"}});
        }
        // The echo of every line goes to a file, as a daemon's output usually does.
        norvex.process().setStandardOutputFile(norvex.filePath(QStringLiteral("echo.txt")));
        if (!norvex.isValid() || !norvex.writeIni(QStringLiteral("project/road.nvp"), project)
            || !norvex.startProject(QStringLiteral("project/road.nvp"))) {
            state.SkipWithError("norvex did not start");
            break;
        }
        FileFollower follower(norvex.filePath(QStringLiteral("project/out.log")));
        runEventsUntil([&] { return follower.lines() >= Lines || !norvex.isRunning(); }, 120000);
        const double dSeconds = follower.secondsSince(sender.firstSentNs());
        const qint64 iLines = follower.lines();
        norvex.stop();
        report(state, iLines, dSeconds);
        if (iLines != Lines || !sameLines(norvex.fileContent(QStringLiteral("project/out.log"))))
            state.SkipWithError("the file does not hold every line in order");
        else if (norvex.fileContent(QStringLiteral("echo.txt")).count(" Dev:  ") != Lines)
            state.SkipWithError("not every line was echoed");
    }
}

void BM_DaemonDeviceLogViewerFile(benchmark::State &state)
{
    runRoad(state, false);
}

void BM_DaemonDeviceFilterLogViewerFile(benchmark::State &state)
{
    runRoad(state, true);
}

void BM_SocatToFileReference(benchmark::State &state)
{
    payload();
    for (auto _ : state) {
        QTemporaryDir dir;
        LoopbackSender sender(payload());
        const QString strLog = dir.filePath(QStringLiteral("socat.log"));
        FileFollower follower(strLog);
        QProcess socat;
        if (!startSocatCopy(socat, sender.port(), strLog)) {
            state.SkipWithError("socat not installed");
            break;
        }
        runEventsUntil([&] { return follower.lines() >= Lines || socat.state() == QProcess::NotRunning; }, 120000);
        const double dSeconds = follower.secondsSince(sender.firstSentNs());
        socat.waitForFinished(120000);
        report(state, follower.lines(), dSeconds);
    }
}

} // namespace

BENCHMARK(BM_DaemonDeviceLogViewerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonDeviceFilterLogViewerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocatToFileReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
