// Memory under overload: a TCP peer sends 3,000,000 lines of 80 bytes as fast
// as it can to the built program run as a daemon (TCP server device in line
// mode -> log viewer -> file). Prints the daemon's peak resident memory (VmHWM)
// and lines/s, beside socat listening and copying the same stream into a file
// in the same run. Every line must reach the log file, in order, byte for byte.

#include "common/norvexprocess.h"
#include "common/streamconnect.h"

#include "benchmain.h"
#include "loopbacksender.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 Lines = 3000 * 1000;
constexpr int LineLength = 80; // line feed included
constexpr int LinesPerWrite = 512;

// Line i: "0000042 flood xxx...\n", LineLength bytes.
void makeLine(qint64 i, char *pLine)
{
    std::memset(pLine, 'x', LineLength);
    char acNumber[16];
    std::snprintf(acNumber, sizeof acNumber, "%07lld", static_cast<long long>(i));
    std::memcpy(pLine, acNumber, 7);
    std::memcpy(pLine + 7, " flood ", 7);
    pLine[LineLength - 1] = '\n';
}

// Connects to 127.0.0.1:uPort (trying again while nobody listens, for at most
// 15 s) from a thread of its own and writes every line with plain blocking
// writes, then closes.
class FloodPeer
{
public:
    explicit FloodPeer(quint16 uPort)
    {
        m_thread = std::thread([this, uPort] {
            const int fd = connectTo(uPort);
            if (fd < 0)
                return;
            QByteArray baBlock(LinesPerWrite * LineLength, Qt::Uninitialized);
            for (qint64 i = 0; i < Lines && !m_bFailed; i += LinesPerWrite) {
                const qint64 n = qMin<qint64>(LinesPerWrite, Lines - i);
                for (qint64 k = 0; k < n; ++k)
                    makeLine(i + k, baBlock.data() + k * LineLength);
                qint64 iDone = 0;
                while (iDone < n * LineLength) {
                    const ssize_t w = ::write(fd, baBlock.constData() + iDone, size_t(n * LineLength - iDone));
                    if (w <= 0) {
                        m_bFailed = true;
                        break;
                    }
                    iDone += w;
                }
            }
            ::close(fd);
            m_bDone = true;
        });
    }
    ~FloodPeer() { m_thread.join(); }
    FloodPeer(const FloodPeer &) = delete;
    FloodPeer &operator=(const FloodPeer &) = delete;

    bool done() const { return m_bDone; }
    bool failed() const { return m_bFailed; }

private:
    int connectTo(quint16 uPort)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            const int fd = connectLoopbackTcp(uPort);
            if (fd >= 0)
                return fd;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_bFailed = true;
        return -1;
    }

    std::thread m_thread;
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bFailed{false};
};

// Follows a file another process writes and checks each complete line as it
// comes: with bLogLines the payload after "<time>:  <source>:  " of a log
// line, else the whole line, must be the next line sent.
class LineChecker
{
public:
    LineChecker(QString strPath, bool bLogLines)
        : m_file(std::move(strPath))
        , m_bLogLines(bLogLines)
    {
    }
    qint64 lines()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return 0;
        m_baRest += m_file.readAll();
        qsizetype iPos = 0;
        char acExpected[LineLength];
        for (;;) {
            const qsizetype iEnd = m_baRest.indexOf('\n', iPos);
            if (iEnd < 0)
                break;
            qsizetype iPayload = iPos;
            if (m_bLogLines) {
                const qsizetype iSource = m_baRest.indexOf(":  ", iPos);
                iPayload = iSource < 0 || iSource > iEnd ? -1 : m_baRest.indexOf(":  ", iSource + 3);
                iPayload = iPayload < 0 || iPayload > iEnd ? -1 : iPayload + 3;
            }
            makeLine(m_iLines, acExpected);
            if (iPayload < 0 || iEnd + 1 - iPayload != LineLength
                || std::memcmp(m_baRest.constData() + iPayload, acExpected, LineLength) != 0)
                m_bInOrder = false;
            ++m_iLines;
            iPos = iEnd + 1;
        }
        m_baRest.remove(0, iPos);
        if (m_iLines > 0 && !m_timer.isValid())
            m_timer.start();
        return m_iLines;
    }
    bool inOrder() const { return m_bInOrder && m_baRest.isEmpty(); }
    double seconds() const { return m_timer.isValid() ? m_timer.nsecsElapsed() / 1e9 : 0.0; }

private:
    QFile m_file;
    const bool m_bLogLines;
    QByteArray m_baRest;
    qint64 m_iLines = 0;
    bool m_bInOrder = true;
    QElapsedTimer m_timer;
};

// Peak resident memory of a process in MB (VmHWM), 0 when unknown.
double peakRssMb(qint64 iPid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(iPid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &baLine : file.readAll().split('\n')) {
        if (baLine.startsWith("VmHWM:"))
            return baLine.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void report(benchmark::State &state, qint64 iLines, double dSeconds, double dPeakMb)
{
    state.SetIterationTime(dSeconds > 0 ? dSeconds : 1e-9);
    state.counters["lines/s"] = benchmark::Counter(dSeconds > 0 ? double(iLines) / dSeconds : 0);
    state.counters["peakRSS_MB"] = benchmark::Counter(dPeakMb);
    state.counters["lines"] = benchmark::Counter(double(iLines));
}

void BM_DaemonTcpServerFlood(benchmark::State &state)
{
    for (auto _ : state) {
        NorvexProcess norvex;
        const quint16 uPort = freeLoopbackTcpPort();
        const QMap<QString, QVariantMap> project{
            {"Project", {{"ProjectName", "flood"}}},
            {"ConfigItem1",
             {{"ItemType", "ComObject"}, {"Title", "Dev"}, {"ItemName", "ComDevice1"}, {"TargetItem", "ConfigItem2"}}},
            {"ComDevice1",
             {{"DeviceType", "Socket"}, {"DeviceName", "tcp-server"}, {"Title", "Dev"}, {"Protocol", "Tcp"},
              {"Mode", "Server"}, {"LocalAddress", "127.0.0.1"}, {"LocalPort", int(uPort)},
              {"OpenMode", "ReadWrite"}, {"Active", true}, {"LineMode", true}, {"LineDelimiterReceive", "\\n"}}},
            {"ConfigItem2", {{"ItemType", "LogViewerObject"}, {"Title", "Log"}, {"ItemName", "LogViewer1"}}},
            {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}}}};
        norvex.process().setStandardOutputFile(QProcess::nullDevice());
        if (!norvex.isValid() || !norvex.writeIni(QStringLiteral("project/flood.nvp"), project)
            || !norvex.startProject(QStringLiteral("project/flood.nvp"))) {
            state.SkipWithError("norvex did not start");
            break;
        }
        LineChecker checker(norvex.filePath(QStringLiteral("project/out.log")), true);
        double dSeconds = 0;
        qint64 iLines = 0;
        {
            FloodPeer peer(uPort);
            runEventsUntil([&] { return checker.lines() >= Lines || !norvex.isRunning() || peer.failed(); }, 300000);
            dSeconds = checker.seconds();
            iLines = checker.lines();
            if (peer.failed())
                state.SkipWithError("the peer could not send every line");
        }
        const double dPeakMb = peakRssMb(norvex.processId());
        norvex.stop();
        report(state, iLines, dSeconds, dPeakMb);
        if (iLines != Lines || !checker.inOrder())
            state.SkipWithError("the file does not hold every line in order");
    }
}

void BM_SocatListenToFileReference(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString strSocat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (strSocat.isEmpty()) {
            state.SkipWithError("socat not installed");
            break;
        }
        const quint16 uPort = freeLoopbackTcpPort();
        const QString strLog = dir.filePath(QStringLiteral("socat.log"));
        LineChecker checker(strLog, false);
        QProcess socat;
        socat.start(strSocat, {QStringLiteral("-u"), QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(uPort),
                               QStringLiteral("CREATE:%1").arg(strLog)});
        if (!socat.waitForStarted()) {
            state.SkipWithError("socat did not start");
            break;
        }
        double dPeakMb = 0;
        {
            FloodPeer peer(uPort);
            runEventsUntil([&] {
                dPeakMb = qMax(dPeakMb, peakRssMb(socat.processId()));
                return checker.lines() >= Lines || socat.state() == QProcess::NotRunning;
            }, 300000);
        }
        socat.waitForFinished(30000);
        report(state, checker.lines(), checker.seconds(), dPeakMb);
        if (checker.lines() != Lines || !checker.inOrder())
            state.SkipWithError("socat's file does not hold every line in order");
    }
}

} // namespace

BENCHMARK(BM_DaemonTcpServerFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocatListenToFileReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
