// The built program run as a daemon under overload, each figure beside a
// reference measured in the same run (rounds interleaved, medians printed):
//
// - Flood: a TCP peer sends 3,000,000 lines of 80 bytes as fast as it can into a
//   TCP server device in line mode -> log viewer -> file. Peak resident memory
//   (VmHWM) beside socat listening and copying into a file. How fast such a
//   road runs is the road table's (bench_roadtable).
// - Slow receiver: the same flood into a TCP server device whose road ends in a
//   TCP client device whose peer reads 200 KB/s for a while, then freely. How
//   many lines the sender got rid of before it was held back, and the peak
//   resident memory at any backlog, beside socat relaying between the same
//   peers. Every line must arrive, in order.
// - Idle: the example project connected and started, a project of ten idle
//   TCP devices, and one of ten idle devices of the kinds that used to poll
//   (4 UDP, 2 serial on ptys, 2 raw capture on lo, 2 virtual CAN), 30 s each:
//   CPU time, wake-ups and, apart, preemptions per second (reference 0).
// - Latency: a datagram into a UDP device relayed to a UDP device, from the
//   send to its arrival at the peer (median and 99th percentile, ms).
//
// Every line must reach its end, in order, byte for byte. Each comparison runs
// NORVEX_BENCH_ROUNDS interleaved rounds (5 when unset) and prints medians.

#include "common/norvexprocess.h"
#include "common/ptypair.h"
#include "common/streamconnect.h"

#include "benchmain.h"
#include "loopbacksender.h"
#include "procstatus.h"
#include "rounds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Lines "0000042 flood xxx...\n" of a given length, line feed included.
struct LineFormat
{
    qint64 iLines;
    int iLength;

    void make(qint64 i, char *pLine) const
    {
        std::memset(pLine, 'x', size_t(iLength));
        char acNumber[24];
        std::snprintf(acNumber, sizeof acNumber, "%07lld", static_cast<long long>(i));
        std::memcpy(pLine, acNumber, 7);
        std::memcpy(pLine + 7, " flood ", 7);
        pLine[iLength - 1] = '\n';
    }
    qint64 bytes() const { return iLines * iLength; }
};

constexpr LineFormat Flood{3000 * 1000, 80};
constexpr int LinesPerWrite = 512;
constexpr int SlowBytesPerSecond = 200 * 1000;
constexpr int SlowPhaseMs = 15000;
constexpr int IdleMs = 30000;

// Waits for a connection to 127.0.0.1:uPort, for at most 15 s; -1 when none came.
int connectWhenListening(quint16 uPort)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        const int fd = connectLoopbackTcp(uPort);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Connects to 127.0.0.1:uPort from a thread of its own and writes every line
// with plain blocking writes, then closes. Counts the lines the kernel took,
// and notes how many it had written when a write first blocked for 200 ms.
class FloodPeer
{
public:
    FloodPeer(quint16 uPort, LineFormat format)
    {
        m_thread = std::thread([this, uPort, format] {
            const int fd = connectWhenListening(uPort);
            if (fd < 0) {
                m_bFailed = true;
                return;
            }
            QByteArray baBlock(LinesPerWrite * format.iLength, Qt::Uninitialized);
            for (qint64 i = 0; i < format.iLines && !m_bFailed; i += LinesPerWrite) {
                const qint64 n = qMin<qint64>(LinesPerWrite, format.iLines - i);
                for (qint64 k = 0; k < n; ++k)
                    format.make(i + k, baBlock.data() + k * format.iLength);
                qint64 iDone = 0;
                while (iDone < n * format.iLength) {
                    pollfd pfd{fd, POLLOUT, 0};
                    if (m_iHeldAfter < 0 && ::poll(&pfd, 1, 200) == 0)
                        m_iHeldAfter = i + iDone / format.iLength;
                    const ssize_t w = ::write(fd, baBlock.constData() + iDone, size_t(n * format.iLength - iDone));
                    if (w <= 0) {
                        m_bFailed = true;
                        break;
                    }
                    iDone += w;
                    m_iWritten = i + iDone / format.iLength;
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
    qint64 written() const { return m_iWritten; }
    // Lines written when a write first waited 200 ms; -1 while none did.
    qint64 heldAfter() const { return m_iHeldAfter; }

private:
    std::thread m_thread;
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bFailed{false};
    std::atomic<qint64> m_iWritten{0};
    std::atomic<qint64> m_iHeldAfter{-1};
};

// Checks lines as they come, each against the next line sent.
class LineCheck
{
public:
    explicit LineCheck(LineFormat format)
        : m_format(format)
        , m_baExpected(format.iLength, Qt::Uninitialized)
    {
        m_format.make(0, m_baExpected.data());
    }
    // One complete line, line feed included.
    void line(const char *pLine, qsizetype iLength)
    {
        if (iLength != m_format.iLength || std::memcmp(pLine, m_baExpected.constData(), size_t(iLength)) != 0)
            m_bInOrder = false;
        ++m_iLines;
        // The next line's number, counted up in place: the check must cost
        // less than the road it checks.
        for (int i = 6; i >= 0; --i) {
            char &c = m_baExpected[i];
            if (c != '9') {
                ++c;
                break;
            }
            c = '0';
        }
    }
    // Cuts the lines off the front of baData, keeping an unended rest.
    void feed(QByteArray &baData, bool bLogLines)
    {
        qsizetype iPos = 0;
        for (;;) {
            const qsizetype iEnd = baData.indexOf('\n', iPos);
            if (iEnd < 0)
                break;
            qsizetype iPayload = iPos;
            if (bLogLines) {
                // "<time>:  <source>:  <payload>"
                const qsizetype iSource = baData.indexOf(":  ", iPos);
                iPayload = iSource < 0 || iSource > iEnd ? -1 : baData.indexOf(":  ", iSource + 3);
                iPayload = iPayload < 0 || iPayload > iEnd ? -1 : iPayload + 3;
            }
            if (iPayload < 0)
                m_bInOrder = false;
            else
                line(baData.constData() + iPayload, iEnd + 1 - iPayload);
            iPos = iEnd + 1;
        }
        baData.remove(0, iPos);
    }
    qint64 lines() const { return m_iLines; }
    bool inOrder() const { return m_bInOrder; }

private:
    LineFormat m_format;
    QByteArray m_baExpected;
    qint64 m_iLines = 0;
    bool m_bInOrder = true;
};

// Follows a file another process writes and checks each complete line as it
// comes (with bLogLines the payload of a log line).
class FileLineChecker
{
public:
    FileLineChecker(QString strPath, LineFormat format, bool bLogLines)
        : m_file(std::move(strPath))
        , m_check(format)
        , m_bLogLines(bLogLines)
    {
    }
    qint64 lines()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return 0;
        m_baRest += m_file.readAll();
        m_check.feed(m_baRest, m_bLogLines);
        return m_check.lines();
    }
    bool inOrder() const { return m_check.inOrder() && m_baRest.isEmpty(); }

private:
    QFile m_file;
    LineCheck m_check;
    const bool m_bLogLines;
    QByteArray m_baRest;
};

// Listens on a loopback port and reads its one peer from a thread of its own,
// at most iBytesPerSecond (0: freely) until readFreely(), checking every line.
class LineReceiver
{
public:
    LineReceiver(LineFormat format, int iBytesPerSecond)
        : m_check(format)
        , m_iBytesPerSecond(iBytesPerSecond)
    {
        std::tie(m_fdListen, m_uPort) = listenLoopback();
        m_thread = std::thread([this] { run(); });
    }
    ~LineReceiver()
    {
        m_bQuit = true;
        m_thread.join();
        ::close(m_fdListen);
    }
    LineReceiver(const LineReceiver &) = delete;
    LineReceiver &operator=(const LineReceiver &) = delete;

    quint16 port() const { return m_uPort; }
    void readFreely() { m_iBytesPerSecond = 0; }
    qint64 lines() const { return m_iLines; }
    bool inOrder() const { return m_bInOrder; }

private:
    void run()
    {
        const int fd = acceptUnlessQuit(m_fdListen, m_bQuit);
        if (fd < 0)
            return;
        QElapsedTimer clock;
        clock.start();
        QByteArray baData;
        QByteArray baChunk(256 * 1024, Qt::Uninitialized);
        qint64 iTaken = 0;
        while (!m_bQuit) {
            qsizetype iMax = baChunk.size();
            const int iRate = m_iBytesPerSecond;
            if (iRate > 0) {
                // Paced: no more than the rate allows so far.
                const qint64 iAllowed = qint64(double(clock.nsecsElapsed()) / 1e9 * iRate) - iTaken;
                if (iAllowed <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                iMax = qsizetype(qMin<qint64>(iAllowed, 4096));
            }
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd, baChunk.data(), size_t(iMax));
            if (n <= 0)
                break;
            iTaken += n;
            baData.append(baChunk.constData(), n);
            m_check.feed(baData, false);
            m_iLines = m_check.lines();
            m_bInOrder = m_check.inOrder();
        }
        ::close(fd);
    }

    int m_fdListen = -1;
    quint16 m_uPort = 0;
    LineCheck m_check;
    std::atomic<int> m_iBytesPerSecond;
    std::atomic<qint64> m_iLines{0};
    std::atomic<bool> m_bInOrder{true};
    std::atomic<bool> m_bQuit{false};
    std::thread m_thread;
};

// A daemon running a project written from the groups; null when it did not start.
std::unique_ptr<NorvexProcess> startDaemon(const QString &strName, const QMap<QString, QVariantMap> &project)
{
    auto pNorvex = std::make_unique<NorvexProcess>();
    pNorvex->process().setStandardOutputFile(QProcess::nullDevice());
    const QString strFile = QStringLiteral("project/%1.nvp").arg(strName);
    if (!pNorvex->isValid() || !pNorvex->writeIni(strFile, project) || !pNorvex->startProject(strFile))
        return nullptr;
    return pNorvex;
}

QVariantMap deviceItem(const QString &strTitle, const QString &strGroup, const QString &strTarget)
{
    QVariantMap item{{"ItemType", "ComObject"}, {"Title", strTitle}, {"ItemName", strGroup}};
    if (!strTarget.isEmpty())
        item.insert("TargetItem", strTarget);
    return item;
}

QVariantMap tcpDevice(const QString &strTitle, bool bServer, quint16 uPort)
{
    QVariantMap device{{"DeviceType", "Socket"}, {"DeviceName", strTitle},        {"Title", strTitle},
                       {"Protocol", "Tcp"},      {"OpenMode", "ReadWrite"},       {"Active", true},
                       {"LineMode", true},       {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}};
    if (bServer)
        device.insert({{"Mode", "Server"}, {"LocalAddress", "127.0.0.1"}, {"LocalPort", int(uPort)}});
    else
        device.insert({{"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"}, {"RemotePort", int(uPort)}});
    return device;
}

// socat relaying from a TCP listener (or a TCP server it connects to) to a
// TCP server; false when socat is not installed.
bool startSocatRelay(QProcess &socat, const QString &strFrom, quint16 uTo)
{
    const QString strSocat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (strSocat.isEmpty())
        return false;
    socat.start(strSocat, {QStringLiteral("-u"), strFrom, QStringLiteral("TCP:127.0.0.1:%1").arg(uTo)});
    return socat.waitForStarted();
}

// ---- Flood into a log file -------------------------------------------------------

struct FloodFigures
{
    double dPeakMb = 0;
    bool bComplete = false;
};

FloodFigures floodDaemon()
{
    FloodFigures figures;
    const quint16 uPort = freeLoopbackTcpPort();
    auto pNorvex =
        startDaemon(QStringLiteral("flood"),
                    {{"Project", {{"ProjectName", "flood"}}},
                     {"ConfigItem1", deviceItem("Dev", "ComDevice1", "ConfigItem2")},
                     {"ComDevice1", tcpDevice("Dev", true, uPort)},
                     {"ConfigItem2", {{"ItemType", "LogViewerObject"}, {"Title", "Log"}, {"ItemName", "LogViewer1"}}},
                     {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}}}});
    if (!pNorvex)
        return figures;
    FileLineChecker checker(pNorvex->filePath(QStringLiteral("project/out.log")), Flood, true);
    {
        FloodPeer peer(uPort, Flood);
        runEventsUntil([&] { return checker.lines() >= Flood.iLines || !pNorvex->isRunning() || peer.failed(); },
                       300000);
    }
    figures.dPeakMb = peakRssMb(pNorvex->processId());
    pNorvex->stop();
    figures.bComplete = checker.lines() == Flood.iLines && checker.inOrder();
    return figures;
}

FloodFigures floodSocat()
{
    FloodFigures figures;
    QTemporaryDir dir;
    const QString strSocat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (strSocat.isEmpty())
        return figures;
    const quint16 uPort = freeLoopbackTcpPort();
    const QString strLog = dir.filePath(QStringLiteral("socat.log"));
    FileLineChecker checker(strLog, Flood, false);
    QProcess socat;
    socat.start(strSocat,
                {QStringLiteral("-u"), QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(uPort),
                 QStringLiteral("CREATE:%1").arg(strLog)});
    if (!socat.waitForStarted())
        return figures;
    {
        FloodPeer peer(uPort, Flood);
        runEventsUntil(
            [&] {
                figures.dPeakMb = qMax(figures.dPeakMb, peakRssMb(socat.processId()));
                return checker.lines() >= Flood.iLines || socat.state() == QProcess::NotRunning;
            },
            300000);
    }
    socat.waitForFinished(30000);
    figures.bComplete = checker.lines() == Flood.iLines && checker.inOrder();
    return figures;
}

// ---- Slow receiver -------------------------------------------------------------

struct SlowFigures
{
    double dHeldAfterLines = -1; // -1: never held back
    double dPeakMb = 0;
    bool bComplete = false;
};

// The flood into a relay (started by fnStart with the flood's port and the
// receiver's port; it returns the relay's pid) whose receiver reads slowly for
// a while, then freely until every line arrived.
SlowFigures slowReceiver(const std::function<qint64(quint16 uFloodPort, quint16 uReceiverPort)> &fnStart)
{
    SlowFigures figures;
    LineReceiver receiver(Flood, SlowBytesPerSecond);
    const quint16 uFloodPort = freeLoopbackTcpPort();
    const qint64 iPid = fnStart(uFloodPort, receiver.port());
    if (iPid <= 0)
        return figures;
    FloodPeer peer(uFloodPort, Flood);
    QElapsedTimer timer;
    timer.start();
    runEventsUntil([&] { return timer.elapsed() > SlowPhaseMs || peer.failed(); }, SlowPhaseMs + 1000);
    receiver.readFreely();
    runEventsUntil(
        [&] {
            figures.dPeakMb = qMax(figures.dPeakMb, peakRssMb(iPid));
            return receiver.lines() >= Flood.iLines || !receiver.inOrder() || peer.failed();
        },
        600000);
    figures.dPeakMb = qMax(figures.dPeakMb, peakRssMb(iPid));
    figures.dHeldAfterLines = double(peer.heldAfter());
    figures.bComplete = receiver.lines() == Flood.iLines && receiver.inOrder() && !peer.failed();
    return figures;
}

SlowFigures slowReceiverDaemon()
{
    std::unique_ptr<NorvexProcess> pNorvex;
    const SlowFigures figures = slowReceiver([&](quint16 uFloodPort, quint16 uReceiverPort) -> qint64 {
        pNorvex = startDaemon(QStringLiteral("slow"),
                              {{"Project", {{"ProjectName", "slow"}}},
                               {"ConfigItem1", deviceItem("In", "ComDevice1", "ConfigItem2")},
                               {"ComDevice1", tcpDevice("In", true, uFloodPort)},
                               {"ConfigItem2", deviceItem("Out", "ComDevice2", QString())},
                               {"ComDevice2", tcpDevice("Out", false, uReceiverPort)}});
        return pNorvex ? pNorvex->processId() : -1;
    });
    if (pNorvex)
        pNorvex->stop();
    return figures;
}

SlowFigures slowReceiverSocat()
{
    QProcess socat;
    const SlowFigures figures = slowReceiver([&](quint16 uFloodPort, quint16 uReceiverPort) -> qint64 {
        if (!startSocatRelay(socat, QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(uFloodPort),
                             uReceiverPort))
            return -1;
        return socat.processId();
    });
    socat.waitForFinished(30000);
    return figures;
}

// ---- Idle ------------------------------------------------------------------------

struct IdleFigures
{
    double dCpuPercent = 0;
    double dStatCpuPercent = 0;
    double dWakeUpsPerSecond = 0;
    double dPreemptionsPerSecond = 0;
};

IdleFigures measureIdle(qint64 iPid)
{
    // Past the start-up.
    QElapsedTimer timer;
    timer.start();
    runEventsUntil([&] { return timer.elapsed() > 3000; }, 4000);
    const double dCpu0 = cpuSeconds(iPid);
    const double dStat0 = statCpuSeconds(iPid);
    const qint64 iWake0 = contextSwitches(iPid, "voluntary");
    const qint64 iPreempt0 = contextSwitches(iPid, "nonvoluntary");
    timer.restart();
    runEventsUntil([&] { return timer.elapsed() > IdleMs; }, IdleMs + 1000);
    const double dSeconds = timer.nsecsElapsed() / 1e9;
    return {100.0 * (cpuSeconds(iPid) - dCpu0) / dSeconds, 100.0 * (statCpuSeconds(iPid) - dStat0) / dSeconds,
            double(contextSwitches(iPid, "voluntary") - iWake0) / dSeconds,
            double(contextSwitches(iPid, "nonvoluntary") - iPreempt0) / dSeconds};
}

// The example project with its port moved to a free one.
IdleFigures idleExample()
{
    NorvexProcess norvex;
    norvex.process().setStandardOutputFile(QProcess::nullDevice());
    const QDir examples(QStringLiteral(NORVEX_SOURCE_DIR "/examples"));
    QFile project(examples.filePath(QStringLiteral("loopback.nvp")));
    QFile ticker(examples.filePath(QStringLiteral("ticker.sh")));
    if (!norvex.isValid() || !project.open(QIODevice::ReadOnly) || !ticker.open(QIODevice::ReadOnly))
        return {-1, -1, -1, -1};
    const QByteArray baProject = project.readAll().replace("47123", QByteArray::number(freeLoopbackTcpPort()));
    if (!norvex.writeFile(QStringLiteral("project/loopback.nvp"), baProject)
        || !norvex.writeFile(QStringLiteral("project/ticker.sh"), ticker.readAll())
        || !norvex.startProject(QStringLiteral("project/loopback.nvp"))
        || !norvex.waitForLog(QStringLiteral("ProjectExplorer::startComObjects")))
        return {-1, -1, -1, -1};
    const IdleFigures figures = measureIdle(norvex.processId());
    norvex.stop();
    return figures;
}

// Ten TCP client devices, each connected to an idle peer.
IdleFigures idleTenDevices()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QMap<QString, QVariantMap> project{{"Project", {{"ProjectName", "ten"}}}};
    for (int i = 1; i <= 10; ++i) {
        const QString strTitle = QStringLiteral("Dev%1").arg(i);
        project.insert(QStringLiteral("ConfigItem%1").arg(i),
                       deviceItem(strTitle, QStringLiteral("ComDevice%1").arg(i), QString()));
        project.insert(QStringLiteral("ComDevice%1").arg(i), tcpDevice(strTitle, false, server.serverPort()));
    }
    auto pNorvex = startDaemon(QStringLiteral("ten"), project);
    if (!pNorvex || !pNorvex->waitForLog(QStringLiteral("ProjectExplorer::startComObjects")))
        return {-1, -1, -1, -1};
    QList<QTcpSocket *> lPeers;
    runEventsUntil(
        [&] {
            while (server.hasPendingConnections())
                lPeers.append(server.nextPendingConnection());
            return lPeers.size() == 10;
        },
        15000);
    const IdleFigures figures = measureIdle(pNorvex->processId());
    pNorvex->stop();
    qDeleteAll(lPeers);
    return figures;
}

// Ten devices of the kinds that used to poll, each connected and started with
// nothing arriving: four UDP, two serial lines on ptys, two raw captures on lo
// (filtered to a port nobody uses) and two virtual CAN interfaces.
IdleFigures idleTenPolledDevices()
{
    PtyPair pty1;
    PtyPair pty2;
    QMap<QString, QVariantMap> project{{"Project", {{"ProjectName", "polled"}}}};
    const quint16 uQuietPort = freeUdpPort();
    const auto add = [&project](int i, QVariantMap device) {
        const QString strTitle = QStringLiteral("Dev%1").arg(i);
        device.insert({{"Title", strTitle}, {"OpenMode", "ReadWrite"}, {"Active", true}, {"BinaryMode", true}});
        project.insert(QStringLiteral("ConfigItem%1").arg(i),
                       deviceItem(strTitle, QStringLiteral("ComDevice%1").arg(i), QString()));
        project.insert(QStringLiteral("ComDevice%1").arg(i), device);
    };
    for (int i = 1; i <= 4; ++i)
        add(i,
            {{"DeviceType", "Socket"},
             {"DeviceName", "udp"},
             {"Protocol", "Udp"},
             {"Mode", "Server"},
             {"LocalAddress", "127.0.0.1"},
             {"LocalPort", int(freeUdpPort())},
             {"RemoteAddress", "127.0.0.1"},
             {"RemotePort", int(uQuietPort)}});
    int i = 5;
    for (const PtyPair *pPty : {&pty1, &pty2})
        add(i++,
            {{"DeviceType", "RS232"},
             {"DeviceName", pPty->slavePath()},
             {"BaudRate", "115200"},
             {"DataBits", "8"},
             {"Parity", "None"},
             {"StopBits", "1"}});
    for (int j = 0; j < 2; ++j)
        add(i++,
            {{"DeviceType", "RawSocket"},
             {"DeviceName", "lo"},
             {"FilterExpression", QStringLiteral("udp and dst port %1").arg(uQuietPort)}});
    for (int j = 0; j < 2; ++j)
        add(i++, {{"DeviceType", "Can"}, {"DeviceName", "/virtualcan/can0"}, {"BaudRate", 500000}});
    auto pNorvex = startDaemon(QStringLiteral("polled"), project);
    if (!pNorvex || !pNorvex->waitForLog(QStringLiteral("ProjectExplorer::startComObjects")))
        return {-1, -1, -1, -1};
    const IdleFigures figures = measureIdle(pNorvex->processId());
    pNorvex->stop();
    return figures;
}

// Milliseconds from a datagram sent into a UDP device to its arrival at the
// peer of the UDP device it is relayed to, through the daemon; median and 99th
// percentile of 200 datagrams sent 20 ms apart.
QPair<double, double> udpRelayLatency()
{
    QUdpSocket sender;
    QUdpSocket receiver;
    if (!receiver.bind(QHostAddress::LocalHost, 0))
        return {-1, -1};
    const quint16 uInPort = freeUdpPort();
    QVariantMap udpIn{{"DeviceType", "Socket"},
                      {"DeviceName", "in"},
                      {"Title", "In"},
                      {"Protocol", "Udp"},
                      {"Mode", "Server"},
                      {"OpenMode", "ReadWrite"},
                      {"Active", true},
                      {"LocalAddress", "127.0.0.1"},
                      {"LocalPort", int(uInPort)},
                      {"RemoteAddress", "127.0.0.1"},
                      {"RemotePort", int(freeUdpPort())}};
    QVariantMap udpOut = udpIn;
    udpOut.insert({{"DeviceName", "out"},
                   {"Title", "Out"},
                   {"LocalPort", int(freeUdpPort())},
                   {"RemotePort", int(receiver.localPort())}});
    auto pNorvex = startDaemon(QStringLiteral("latency"),
                               {{"Project", {{"ProjectName", "latency"}}},
                                {"ConfigItem1", deviceItem("In", "ComDevice1", "ConfigItem2")},
                                {"ComDevice1", udpIn},
                                {"ConfigItem2", deviceItem("Out", "ComDevice2", QString())},
                                {"ComDevice2", udpOut}});
    if (!pNorvex || !pNorvex->waitForLog(QStringLiteral("ProjectExplorer::startComObjects")))
        return {-1, -1};
    QList<double> lMs;
    QElapsedTimer timer;
    for (int i = 0; i < 200; ++i) {
        const QByteArray baData = QByteArray::number(i);
        timer.start();
        sender.writeDatagram(baData, QHostAddress::LocalHost, uInPort);
        bool bGot = false;
        runEventsUntil(
            [&] {
                while (receiver.hasPendingDatagrams()) {
                    bGot = receiver.receiveDatagram().data() == baData || bGot;
                }
                return bGot;
            },
            2000);
        if (bGot)
            lMs.append(double(timer.nsecsElapsed()) / 1e6);
        QElapsedTimer pause;
        pause.start();
        runEventsUntil([&] { return pause.elapsed() >= 20; }, 100);
    }
    pNorvex->stop();
    if (lMs.isEmpty())
        return {-1, -1};
    std::sort(lMs.begin(), lMs.end());
    return {lMs.at(lMs.size() / 2), lMs.at(qMin(lMs.size() - 1, lMs.size() * 99 / 100))};
}

// ---- Benchmarks ----------------------------------------------------------------------

void BM_FloodIntoLogFile(benchmark::State &state)
{
    for (auto _ : state) {
        QList<double> lOursMb, lSocatMb;
        bool bComplete = true;
        for (int i = 0; i < benchRounds(); ++i) {
            const FloodFigures ours = floodDaemon();
            const FloodFigures socat = floodSocat();
            lOursMb.append(ours.dPeakMb);
            lSocatMb.append(socat.dPeakMb);
            bComplete = bComplete && ours.bComplete && socat.bComplete;
        }
        state.SetIterationTime(1);
        state.counters["peakRSS_MB"] = median(lOursMb);
        state.counters["maxPeakRSS_MB"] = *std::max_element(lOursMb.begin(), lOursMb.end());
        state.counters["socat_peakRSS_MB"] = median(lSocatMb);
        if (!bComplete)
            state.SkipWithError("a file does not hold every line in order");
    }
}

void BM_SlowReceiver(benchmark::State &state)
{
    for (auto _ : state) {
        QList<double> lHeld, lMb, lSocatHeld, lSocatMb;
        bool bComplete = true;
        for (int i = 0; i < benchRounds(); ++i) {
            const SlowFigures ours = slowReceiverDaemon();
            const SlowFigures socat = slowReceiverSocat();
            lHeld.append(ours.dHeldAfterLines);
            lMb.append(ours.dPeakMb);
            lSocatHeld.append(socat.dHeldAfterLines);
            lSocatMb.append(socat.dPeakMb);
            bComplete = bComplete && ours.bComplete && socat.bComplete;
        }
        state.SetIterationTime(1);
        // -1: the sender was never held back; such rounds count in the median.
        state.counters["heldAfterLines"] = medianOfAll(lHeld);
        state.counters["peakRSS_MB"] = median(lMb);
        state.counters["maxPeakRSS_MB"] = *std::max_element(lMb.begin(), lMb.end());
        state.counters["socat_heldAfterLines"] = medianOfAll(lSocatHeld);
        state.counters["socat_peakRSS_MB"] = median(lSocatMb);
        if (!bComplete)
            state.SkipWithError("the receiver did not get every line in order");
    }
}

// Runs one idle measurement per iteration and reports its figures.
void reportIdle(benchmark::State &state, IdleFigures (*measure)(), const char *pszNotStarted)
{
    for (auto _ : state) {
        const IdleFigures figures = measure();
        state.SetIterationTime(1);
        state.counters["cpu_%"] = figures.dCpuPercent;
        state.counters["stat_cpu_%"] = figures.dStatCpuPercent;
        state.counters["wakeups/s"] = figures.dWakeUpsPerSecond;
        state.counters["preempted/s"] = figures.dPreemptionsPerSecond;
        if (figures.dCpuPercent < 0)
            state.SkipWithError(pszNotStarted);
    }
}

void BM_IdleExampleProject(benchmark::State &state)
{
    reportIdle(state, idleExample, "the example project did not start");
}

void BM_IdleTenDevices(benchmark::State &state)
{
    reportIdle(state, idleTenDevices, "the project did not start");
}

void BM_IdleTenPolledDevices(benchmark::State &state)
{
    reportIdle(state, idleTenPolledDevices, "the project did not start");
}

void BM_UdpRelayLatency(benchmark::State &state)
{
    for (auto _ : state) {
        const QPair<double, double> latency = udpRelayLatency();
        state.SetIterationTime(1);
        state.counters["median_ms"] = latency.first;
        state.counters["p99_ms"] = latency.second;
        if (latency.first < 0)
            state.SkipWithError("the datagrams did not arrive");
    }
}

} // namespace

BENCHMARK(BM_FloodIntoLogFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SlowReceiver)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleExampleProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleTenDevices)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleTenPolledDevices)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_UdpRelayLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

NORVEX_BENCHMARK_MAIN()
