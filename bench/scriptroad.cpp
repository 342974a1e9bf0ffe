// The memory of the script roads in the built program run as a daemon: lines of
// 60 bytes over loopback TCP into a TCP client device, through a script item
// whose "processMessage" hands each payload on with so.sendMessage (the line end
// added again), into a second TCP client device whose peer (this process) reads
// them; every line must arrive once, in order, byte for byte. How fast the plain
// echo runs, beside Python, is the road table's (bench_roadtable).
//
// The slow-script road: 1,000,000 lines into a script that works a while on
// each line before it hands it on, so the device reads far faster than the
// script takes. The daemon's peak RSS (VmHWM) is printed beside the peak of the
// plain echo of 200,000 lines in the same run: the queue to the script holds
// the device at its mark, so the slow road needs little more memory.
//
// The script into a slow device: a script makes 1,000,000 such lines itself (from
// a timer, a few thousand per call) and sends them to a TCP client device whose
// peer reads nothing for the first 5 s. The daemon's peak RSS is printed beside
// the same road whose peer reads at once: the script waits while the device's
// queue is above its mark, so the paused peer costs little more memory.

#include "common/norvexprocess.h"

#include "benchmain.h"
#include "loopbacksender.h"
#include "procstatus.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <utility>

namespace {

constexpr qint64 Lines = 200 * 1000;
constexpr qint64 SlowLines = 1000 * 1000;
constexpr int LineLength = 60; // line feed included

// Lines "0000042 script road xxx...\n", LineLength bytes each.
const QByteArray &payload(qint64 iLines = Lines)
{
    static const QByteArray ba = numberedLines(Lines, LineLength, " script road ");
    static const QByteArray baSlow = numberedLines(SlowLines, LineLength, " script road ");
    return iLines == SlowLines ? baSlow : ba;
}

// The end of both roads: accepts one connection and compares what arrives with
// the payload, noting when the first and the latest bytes came.
class RoadEnd
{
public:
    // iPauseMs: from the connection on, the peer reads nothing for this long.
    explicit RoadEnd(const QByteArray &baExpected = payload(), int iPauseMs = 0)
        : m_baExpected(baExpected)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, iPauseMs] {
            QTcpSocket *pSocket = m_server.nextPendingConnection();
            if (!pSocket || m_pSocket) {
                delete pSocket;
                return;
            }
            m_pSocket = pSocket;
            if (iPauseMs > 0) {
                // Only what the kernel buffers meanwhile, and a few KB here.
                m_bPaused = true;
                pSocket->setReadBufferSize(4096);
                QTimer::singleShot(iPauseMs, pSocket, [this] {
                    m_bPaused = false;
                    m_pSocket->setReadBufferSize(0);
                    read();
                });
            }
            QObject::connect(pSocket, &QTcpSocket::readyRead, [this] { read(); });
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    bool isDone() const { return m_iReceived >= m_baExpected.size() || m_bWrong; }
    bool isComplete() const { return !m_bWrong && m_iReceived == m_baExpected.size(); }
    qint64 lines() const { return m_iReceived / LineLength; }
    // When the first byte came (steadyNs()), 0 before.
    qint64 firstReceivedNs() const { return m_iFirstNs; }
    // Seconds from iStartNs to the latest byte.
    double secondsSince(qint64 iStartNs) const { return m_latest.secondsSince(iStartNs); }

private:
    void read()
    {
        if (m_bPaused)
            return;
        const QByteArray ba = m_pSocket->readAll();
        if (ba.isEmpty())
            return;
        m_latest.note();
        if (m_iFirstNs == 0)
            m_iFirstNs = m_latest.lastNs();
        const QByteArray &baSent = m_baExpected;
        if (m_iReceived + ba.size() > baSent.size()
            || std::memcmp(baSent.constData() + m_iReceived, ba.constData(), size_t(ba.size())) != 0)
            m_bWrong = true;
        m_iReceived += ba.size();
    }

    const QByteArray &m_baExpected;
    QTcpServer m_server;
    QTcpSocket *m_pSocket = nullptr;
    bool m_bPaused = false;
    OutputClock m_latest;
    qint64 m_iFirstNs = 0;
    qint64 m_iReceived = 0;
    bool m_bWrong = false;
};

// Figures from iStartNs (the first byte sent) to the latest byte at the end.
void report(benchmark::State &state, const RoadEnd &end, qint64 iStartNs)
{
    const double dSeconds = end.secondsSince(iStartNs);
    state.SetIterationTime(dSeconds > 0 ? dSeconds : 1e-9);
    state.counters["lines/s"] = benchmark::Counter(dSeconds > 0 ? double(end.lines()) / dSeconds : 0.0);
    state.counters["lines"] = double(end.lines());
    if (!end.isComplete())
        state.SkipWithError(end.isDone() ? "lines changed or out of order" : "not every line arrived");
}

const char *g_pszEcho = "function processMessage(time, source, payload, metadata) {\n"
                        "    so.sendMessage(payload + \"\\n\");\n"
                        "    return true;\n"
                        "}\n";

// Works a while on each line (a few microseconds) before it hands it on.
const char *g_pszSlowEcho = "function processMessage(time, source, payload, metadata) {\n"
                            "    var work = 0;\n"
                            "    for (var i = 0; i < 2000; ++i) work += i % 7;\n"
                            "    so.sendMessage(payload + \"\\n\");\n"
                            "    return work >= 0;\n"
                            "}\n";

// Runs the project with its script file in the daemon until every line reached
// the end (or the daemon ended); the daemon's peak RSS in MB goes to *pPeakMb.
// Timed from the sender's first byte; without a sender (a script is the source)
// from the first byte at the end.
void runProject(benchmark::State &state, NorvexProcess &norvex, const RoadEnd &end, const LoopbackSender *pSender,
                const std::pair<QString, QByteArray> &script, const QMap<QString, QVariantMap> &project,
                double *pPeakMb)
{
    if (!norvex.isValid() || !norvex.writeFile(QStringLiteral("project/") + script.first, script.second)
        || !norvex.writeIni(QStringLiteral("project/road.nvp"), project)
        || !norvex.startProject(QStringLiteral("project/road.nvp"))) {
        state.SkipWithError("norvex did not start");
        return;
    }
    runEventsUntil([&] { return end.isDone() || !norvex.isRunning(); }, 600000);
    *pPeakMb = peakRssMb(norvex.processId());
    norvex.stop();
    report(state, end, pSender ? pSender->firstSentNs() : end.firstReceivedNs());
}

// The road through the daemon with the given script and lines; the daemon's
// peak RSS in MB goes to *pPeakMb.
void runDaemonRoad(benchmark::State &state, const char *pszScript, qint64 iLines, double *pPeakMb)
{
    const QByteArray &baPayload = payload(iLines);
    {
        NorvexProcess norvex;
        RoadEnd end(baPayload);
        LoopbackSender sender(baPayload);
        const QMap<QString, QVariantMap> project{
            {"Project", {{"ProjectName", "scriptroad"}}},
            {"ConfigItem1",
             {{"ItemType", "ComObject"}, {"Title", "In"}, {"ItemName", "ComDevice1"}, {"TargetItem", "ConfigItem2"}}},
            {"ComDevice1", loopbackLineClient(QStringLiteral("In"), sender.port(), false)},
            {"ConfigItem2",
             {{"ItemType", "SimObject"}, {"Title", "Echo"}, {"ItemName", "SimObject1"}, {"TargetItem", "ConfigItem3"}}},
            {"SimObject1", {{"Active", true}, {"Title", "Echo"}, {"SimObjectType", "Script"}, {"FileName", "echo.js"}}},
            {"ConfigItem3", {{"ItemType", "ComObject"}, {"Title", "Out"}, {"ItemName", "ComDevice2"}}},
            {"ComDevice2", loopbackLineClient(QStringLiteral("Out"), end.port(), false)}};
        runProject(state, norvex, end, &sender, {QStringLiteral("echo.js"), pszScript}, project, pPeakMb);
    }
}

// The slow road, and the fast one again in the same run as the memory reference.
void BM_DaemonDeviceSlowScriptDevice(benchmark::State &state)
{
    payload(SlowLines);
    for (auto _ : state) {
        double dFastMb = 0;
        double dSlowMb = 0;
        runDaemonRoad(state, g_pszEcho, Lines, &dFastMb);
        runDaemonRoad(state, g_pszSlowEcho, SlowLines, &dSlowMb);
        state.counters["peakRSS_MB"] = dSlowMb;
        state.counters["fast_road_peakRSS_MB"] = dFastMb;
    }
}

// Makes SlowLines lines of the payload's form itself, a few thousand per timer call.
QByteArray sourceScript()
{
    return QByteArray("var sent = 0, timer = -1, lines = ") + QByteArray::number(SlowLines)
           + ";\n"
             "var tail = ' script road ' + 'x'.repeat(39) + '\\n';\n"
             "function start() {\n"
             "    timer = so.timerCreate('more', '');\n"
             "    so.timerStartSingle(timer, 0);\n"
             "}\n"
             "function more(p) {\n"
             "    var end = Math.min(sent + 4000, lines);\n"
             "    for (; sent < end; ++sent)\n"
             "        so.sendMessage(('000000' + sent).slice(-7) + tail);\n"
             "    if (sent < lines)\n"
             "        so.timerStartSingle(timer, 0);\n"
             "}\n";
}

// A script as the source, into a device whose peer pauses for iPauseMs first;
// the daemon's peak RSS in MB goes to *pPeakMb.
void runScriptSource(benchmark::State &state, int iPauseMs, double *pPeakMb)
{
    const QByteArray &baPayload = payload(SlowLines);
    NorvexProcess norvex;
    RoadEnd end(baPayload, iPauseMs);
    const QMap<QString, QVariantMap> project{
        {"Project", {{"ProjectName", "scriptsource"}}},
        {"ConfigItem1",
         {{"ItemType", "SimObject"}, {"Title", "Source"}, {"ItemName", "SimObject1"}, {"TargetItem", "ConfigItem2"}}},
        {"SimObject1", {{"Active", true}, {"Title", "Source"}, {"SimObjectType", "Script"}, {"FileName", "source.js"}}},
        {"ConfigItem2", {{"ItemType", "ComObject"}, {"Title", "Out"}, {"ItemName", "ComDevice1"}}},
        {"ComDevice1", loopbackLineClient(QStringLiteral("Out"), end.port(), false)}};
    runProject(state, norvex, end, nullptr, {QStringLiteral("source.js"), sourceScript()}, project, pPeakMb);
}

void BM_DaemonScriptIntoSlowDevice(benchmark::State &state)
{
    payload(SlowLines);
    for (auto _ : state) {
        double dFastMb = 0;
        double dSlowMb = 0;
        runScriptSource(state, 0, &dFastMb);
        runScriptSource(state, 5000, &dSlowMb);
        state.counters["peakRSS_MB"] = dSlowMb;
        state.counters["reading_at_once_peakRSS_MB"] = dFastMb;
    }
}

} // namespace

BENCHMARK(BM_DaemonDeviceSlowScriptDevice)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonScriptIntoSlowDevice)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
