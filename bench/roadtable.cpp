// The road table: the built program's roads measured from outside, each beside
// the plain tool doing the same work in the same round, rounds interleaved,
// medians printed as a Markdown table.
//
// Roads run here, lines of 60 bytes from a loopback sender into the road, every
// byte at the end checked against what it must be, timed from the first byte
// sent to the last byte checked (e2eclock.h). Each side gets the same bytes and
// its clock starts at the same event: the road ready (its far end connected,
// its processes running), then 50 ms, then the first byte. A reference tool
// reads and writes the sockets itself, as the road does (no relay between):
//   TCP -> TCP (100k, 1M, 3M lines)   two TCP client devices / socat -u
//   TCP -> log file (1M)              device -> log viewer writing its file / socat -u into a file
//   filter (1M, half pass)            device -> filter -> device / grep -E
//   filter -> log file (1M)           device -> filter -> log viewer's file / grep -E into a file
//   chain (1M)                        device -> 20 filters letting every line through -> device /
//                                     20 grep -E in a pipe
//   chain200 (100k)                   the same with 200 filters / 200 grep -E in a pipe
//   editor (200k)                     device -> editor -> device / sed -E, output in blocks,
//                                     and line-buffered (stdbuf -oL), two rows
//   script echo (200k)                device -> script -> device / /usr/bin/python3 echoing,
//                                     output in blocks, and flushed per line, two rows
//   test item echo (200k)             the same echo by a test item's script / python3, blocks
//   DLT (1M messages)                 device (binary) -> DLT item -> log viewer's file /
//                                     dlt-receive -a into a file
//   DLT short (1M messages)           the same with messages of 34-44 bytes
// The peak RSS of the daemon (VmHWM), and of the reference's processes summed
// (/usr/bin/time), beside them; so is the CPU time they took (user and system)
// from the first byte on (their start left out), which a loaded machine
// disturbs less than the rate. A TCP road's start is timed too: until its
// first byte comes out, and until a quarter of the bytes have.
//
// The DLT rows send generated verbose messages (dltstream.h) instead of lines
// and check that every message came out once, in order, not every byte:
// dlt-receive stamps its own time into each line. They count the messages that
// came out: a side that loses some ends when nothing more came for 10 s after
// the last byte was sent, its rate counting the messages that came.
//
// Roads measured by their own benchmark programs, run from here in the same
// rounds: DBC (bench_translator, canmatrix; checks that every frame was
// translated), and the window road (bench_viewers: a log viewer writing its
// file at 100k lines/s offered, ping through two devices; reference: no flood).
//
// Usage: bench_roadtable [row...]   rows: tcp100k tcp1m tcp3m logfile filter
// filterlog chain chain200 editor editorline script scriptline dlt dltshort dbc window (all
// when none). NORVEX_BENCH_ROUNDS rounds, 5 when unset.

#include "common/norvexprocess.h"

#include "dltstream.h"
#include "loopbacksender.h"
#include "procstatus.h"
#include "rounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <poll.h>

namespace {

constexpr int LineLength = 60;
constexpr qint64 DltMessages = 1000 * 1000;
constexpr qint64 DltShortMessages = 1000 * 1000;
// A DLT side that loses messages ends when nothing came for so long after the last byte was sent.
constexpr qint64 DltQuietNs = 10'000'000'000LL;

// One measured run of one side of a row.
struct Run
{
    double dRate = -1; // lines (messages, frames) per second
    double dPeakMb = -1; // -1: not measured
    double dCpuSeconds = -1; // user and system time of the road's processes
    double dExtra = -1; // a second figure of the row (the window road's worst stall)
    // A TCP road's start, from the first byte sent: until its first byte came
    // out, and until the first quarter of the bytes had.
    double dFirstMs = -1;
    double dQuarterMs = -1;
    // The DLT rows: messages that came out, of those sent.
    qint64 iArrived = -1;
    qint64 iSent = -1;
    bool bComplete = false;
};

// Accepts one connection on a loopback port and checks every byte that comes
// against the expected bytes, from a thread of its own.
class CheckingReceiver
{
public:
    explicit CheckingReceiver(const QByteArray &baExpected)
        : m_baExpected(baExpected)
    {
        std::tie(m_fdListen, m_uPort) = listenLoopback();
        m_thread = std::thread([this] { run(); });
    }
    ~CheckingReceiver()
    {
        m_bQuit = true;
        m_thread.join();
        ::close(m_fdListen);
    }
    CheckingReceiver(const CheckingReceiver &) = delete;
    CheckingReceiver &operator=(const CheckingReceiver &) = delete;

    quint16 port() const { return m_uPort; }
    bool isConnected() const { return m_bConnected; }
    bool isDone() const { return m_bWrong || m_iReceived >= m_baExpected.size(); }
    bool isComplete() const { return !m_bWrong && m_iReceived == m_baExpected.size(); }
    qint64 lastNs() const { return m_iLastNs; }
    qint64 firstNs() const { return m_iFirstNs; }
    qint64 quarterNs() const { return m_iQuarterNs; }

private:
    void run()
    {
        const int fd = acceptUnlessQuit(m_fdListen, m_bQuit);
        if (fd < 0)
            return;
        m_bConnected = true;
        QByteArray baChunk(256 * 1024, Qt::Uninitialized);
        while (!m_bQuit) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd, baChunk.data(), size_t(baChunk.size()));
            if (n <= 0)
                break;
            m_iLastNs = steadyNs();
            const qint64 iAt = m_iReceived;
            if (iAt == 0)
                m_iFirstNs = m_iLastNs.load();
            if (iAt < m_baExpected.size() / 4 && iAt + n >= m_baExpected.size() / 4)
                m_iQuarterNs = m_iLastNs.load();
            if (iAt + n > m_baExpected.size()
                || std::memcmp(m_baExpected.constData() + iAt, baChunk.constData(), size_t(n)) != 0)
                m_bWrong = true;
            m_iReceived = iAt + n;
        }
        ::close(fd);
    }

    const QByteArray &m_baExpected;
    int m_fdListen = -1;
    quint16 m_uPort = 0;
    std::atomic<qint64> m_iReceived{0};
    std::atomic<qint64> m_iLastNs{0};
    std::atomic<qint64> m_iFirstNs{0};
    std::atomic<qint64> m_iQuarterNs{0};
    std::atomic<bool> m_bWrong{false};
    std::atomic<bool> m_bQuit{false};
    std::atomic<bool> m_bConnected{false};
    std::thread m_thread;
};

// How a row's road ends.
enum class End {
    Tcp, // a TCP peer that checks every byte
    RawFile, // a file of the expected bytes
    LogFile, // a log viewer's file: the payload of each line is checked
    DltLines, // a file with one line per DLT message (dltstream.h): number and order checked
    DltShortLines // the same for the short messages
};

bool isDlt(End end)
{
    return end == End::DltLines || end == End::DltShortLines;
}

// The generated DLT stream: what the sender sends on the DLT row.
const QByteArray &dltStream()
{
    static const QByteArray s_baStream = readWholeFile(dltBenchFiles(DltMessages).strStream);
    return s_baStream;
}

const QByteArray &dltShort()
{
    return dltShortStream(DltShortMessages);
}

// The number a line of a generated DLT message carries (its second argument:
// "... temperature sensor <i % 8> <i> <float>"), -1 for a line of no such
// message.
qint64 dltNumber(QByteArrayView line)
{
    static const QByteArrayView s_ids(" APP1 CTX1 ");
    static const QByteArrayView s_text("temperature sensor ");
    const qsizetype iIds = line.indexOf(s_ids);
    const qsizetype iText = iIds < 0 ? -1 : line.indexOf(s_text, iIds);
    if (iText < 0)
        return -1;
    // Past "<i % 8> ".
    QByteArrayView rest = line.sliced(iText + s_text.size());
    const qsizetype iSpace = rest.indexOf(' ');
    if (iSpace < 0)
        return -1;
    rest = rest.sliced(iSpace + 1);
    const qsizetype iEnd = rest.indexOf(' ');
    bool bOk = false;
    const qint64 iNumber = (iEnd < 0 ? rest : rest.first(iEnd)).toLongLong(&bOk);
    return bOk ? iNumber : -1;
}

// The number a line of a short DLT message carries (its last digits: "<n>" or
// "door <n>", in brackets or with a NUL after it), -1 for a line of no such message.
qint64 dltShortNumber(QByteArrayView line)
{
    if (!line.contains(QByteArrayView(" APP2 CTX2 ")))
        return -1;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (!line.isEmpty() && !isDigit(line.back()))
        line.chop(1);
    qsizetype iStart = line.size();
    while (iStart > 0 && isDigit(line.at(iStart - 1)))
        --iStart;
    bool bOk = false;
    const qint64 iNumber = line.sliced(iStart).toLongLong(&bOk);
    return bOk ? iNumber : -1;
}

// Follows a file another process writes and checks what it must hold (End):
// the expected bytes as they are, the payload of each log line
// "<time>:  <source>:  <payload>", or each message of the DLT stream at most
// once, in order (those that came are counted).
class CheckingFile
{
public:
    CheckingFile(QString strPath, const QByteArray &baExpected, End end)
        : m_file(std::move(strPath))
        , m_baExpected(baExpected)
        , m_end(end)
    {
    }
    // Reads what is new; true when the file holds all it must (or went wrong).
    // One buffer serves every read: the checker costs the same per byte
    // whatever the writer's pace.
    bool poll()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        if (m_baChunk.isEmpty())
            m_baChunk.resize(1024 * 1024);
        for (;;) {
            const qint64 n = m_file.read(m_baChunk.data(), m_baChunk.size());
            if (n <= 0)
                break;
            m_iLastNs = steadyNs();
            m_end == End::RawFile ? compare(m_baChunk.constData(), n) : feedLines(m_baChunk.constData(), qsizetype(n));
        }
        return m_bWrong || m_iChecked >= expectedSize();
    }
    bool isComplete() const { return !m_bWrong && m_iChecked == expectedSize() && m_baRest.isEmpty(); }
    qint64 lastNs() const { return m_iLastNs; }
    // DLT messages that came.
    qint64 arrived() const { return m_iChecked; }
    // Bytes, or DLT messages.
    qint64 expectedSize() const
    {
        return m_end == End::DltLines     ? DltMessages
            : m_end == End::DltShortLines ? DltShortMessages
                                          : m_baExpected.size();
    }

private:
    void compare(const char *p, qsizetype n)
    {
        if (m_iChecked + n > m_baExpected.size()
            || std::memcmp(m_baExpected.constData() + m_iChecked, p, size_t(n)) != 0)
            m_bWrong = true;
        m_iChecked += n;
    }
    // Each line is checked where it was read; only a line cut by the end of a
    // read is copied.
    void feedLines(const char *p, qsizetype n)
    {
        const QByteArrayView bytes(p, n);
        qsizetype iPos = 0;
        if (!m_baRest.isEmpty()) {
            const qsizetype iEnd = bytes.indexOf('\n');
            if (iEnd < 0) {
                m_baRest.append(p, n);
                return;
            }
            m_baRest.append(p, iEnd + 1);
            checkLine(m_baRest, m_baRest.size() - 1);
            m_baRest.clear();
            iPos = iEnd + 1;
        }
        for (qsizetype iEnd; (iEnd = bytes.indexOf('\n', iPos)) >= 0; iPos = iEnd + 1)
            checkLine(bytes.sliced(iPos), iEnd - iPos);
        m_baRest = bytes.sliced(iPos).toByteArray();
    }
    // The line up to iEnd, its line end.
    void checkLine(QByteArrayView line, qsizetype iEnd)
    {
        if (isDlt(m_end)) {
            // A message lost leaves a gap; one twice or out of order is wrong.
            const QByteArrayView text = line.first(iEnd);
            if (const qint64 iNumber = m_end == End::DltLines ? dltNumber(text) : dltShortNumber(text); iNumber >= 0) {
                if (iNumber <= m_iLastNumber)
                    m_bWrong = true;
                m_iLastNumber = iNumber;
                ++m_iChecked;
            }
            return;
        }
        // "<time>:  <source>:  <payload>"
        const qsizetype iSource = line.indexOf(":  ");
        const qsizetype iPayload = iSource < 0 || iSource > iEnd ? -1 : line.indexOf(":  ", iSource + 3);
        if (iPayload < 0 || iPayload > iEnd)
            m_bWrong = true;
        else
            compare(line.data() + iPayload + 3, iEnd + 1 - (iPayload + 3));
    }

    QFile m_file;
    const QByteArray &m_baExpected;
    const End m_end;
    QByteArray m_baRest;
    QByteArray m_baChunk;
    qint64 m_iChecked = 0;
    qint64 m_iLastNumber = -1;
    qint64 m_iLastNs = 0;
    bool m_bWrong = false;
};

// A DLT side gave all it will: nothing came for DltQuietNs since the last byte was sent.
bool quietAfterSending(const LoopbackSender &sender, const CheckingFile &file)
{
    const qint64 iSentNs = sender.lastSentNs();
    return iSentNs > 0 && steadyNs() - std::max(iSentNs, file.lastNs()) > DltQuietNs;
}

// The counts of a DLT side into its run.
void countMessages(Run &run, const CheckingFile &file)
{
    run.iArrived = file.arrived();
    run.iSent = file.expectedSize();
}

constexpr int RunTimeoutMs = 600 * 1000;

QVariantMap item(const char *pszType, const QString &strTitle, const QString &strGroup, const QString &strTarget)
{
    QVariantMap map{{"ItemType", pszType}, {"Title", strTitle}, {"ItemName", strGroup}};
    if (!strTarget.isEmpty())
        map.insert("TargetItem", strTarget);
    return map;
}

// What a road does between its input and its output device.
struct Stage
{
    const char *pszItemType = nullptr; // none: device to device
    const char *pszGroup = nullptr; // its settings group
    QVariantMap settings;
    QByteArray baScript; // the script item's file
    bool bBinaryInput = false; // the input device reads pieces, not lines
    int iItems = 1; // so many such items one after the other
};

// Lines (or DLT messages) of a row's payload.
qsizetype itemsOf(const QByteArray &baPayload, End end)
{
    return end == End::DltLines     ? DltMessages
        : end == End::DltShortLines ? DltShortMessages
                                    : baPayload.size() / LineLength;
}

// The rate from the first byte sent to iLastNs, and a TCP road's start.
void timeRun(Run &run, const LoopbackSender &sender, qint64 iLastNs, qsizetype iLines, const CheckingReceiver *pReceiver)
{
    const double dSeconds = secondsBetween(sender.firstSentNs(), iLastNs);
    run.dRate = dSeconds > 0 ? double(iLines) / dSeconds : -1;
    const auto msSinceSent = [&](qint64 iNs) {
        const double dSince = secondsBetween(sender.firstSentNs(), iNs);
        return dSince > 0 ? 1000 * dSince : -1;
    };
    if (pReceiver) {
        run.dFirstMs = msSinceSent(pReceiver->firstNs());
        run.dQuarterMs = msSinceSent(pReceiver->quarterNs());
    }
}

// The processes iPid started.
QList<qint64> childrenOf(qint64 iPid)
{
    QList<qint64> lChildren;
    const QDir dir(QStringLiteral("/proc/%1/task").arg(iPid));
    for (const QString &strTask : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(strTask + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &baChild : file.readAll().split(' ')) {
            if (const qint64 iChild = baChild.trimmed().toLongLong(); iChild > 0)
                lChildren.append(iChild);
        }
    }
    return lChildren;
}

// CPU seconds of the processes under iPid that started no other (the tools
// of a reference: the shell and /usr/bin/time only wait for them).
double leafCpuSeconds(qint64 iPid)
{
    const QList<qint64> lChildren = childrenOf(iPid);
    if (lChildren.isEmpty())
        return statCpuSeconds(iPid);
    double dSeconds = 0;
    for (const qint64 iChild : lChildren)
        dSeconds += leafCpuSeconds(iChild);
    return dSeconds;
}

// When a road is ready for its first byte, for both sides alike: the far end
// is connected (a file needs none), and the road's processes run (a
// reference's shell, which may open its sockets, has started its tools). The
// CPU time they took until then (their start) is noted, so that the CPU figure
// runs from the first byte as the rate does. Asked from the sender's thread.
class ReadyGate
{
public:
    ReadyGate(const CheckingReceiver *pReceiver, bool bLeaves)
        : m_pReceiver(pReceiver)
        , m_bLeaves(bLeaves)
    {
    }
    void setProcess(qint64 iPid) { m_iPid = iPid; }
    bool ready()
    {
        if (m_iPid <= 0 || (m_pReceiver && !m_pReceiver->isConnected()) || (m_bLeaves && childrenOf(m_iPid).isEmpty()))
            return false;
        m_dCpuAtReady = m_bLeaves ? leafCpuSeconds(m_iPid) : statCpuSeconds(m_iPid);
        return true;
    }
    // CPU seconds from the first byte on, of a total taken at the end.
    double since(double dTotal) const
    {
        const double dAtReady = m_dCpuAtReady;
        return dTotal >= 0 && dAtReady >= 0 ? qMax(0.0, dTotal - dAtReady) : -1;
    }

private:
    const CheckingReceiver *m_pReceiver;
    const bool m_bLeaves;
    std::atomic<qint64> m_iPid{0};
    std::atomic<double> m_dCpuAtReady{-1};
};

// The daemon: a TCP client device reading the sender, the stage, and a TCP
// client device to the receiver (or a log viewer writing its file).
Run runDaemon(const QByteArray &baPayload, const QByteArray &baExpected, const Stage &stage, End end)
{
    Run run;
    NorvexProcess norvex;
    norvex.process().setStandardOutputFile(QProcess::nullDevice());
    std::unique_ptr<CheckingReceiver> pReceiver;
    std::unique_ptr<CheckingFile> pFile;
    if (end == End::Tcp)
        pReceiver = std::make_unique<CheckingReceiver>(baExpected);
    ReadyGate gate(pReceiver.get(), false);
    LoopbackSender sender(baPayload, [&gate] { return gate.ready(); });
    // The output first, so it is open when the lines come.
    QMap<QString, QVariantMap> project{{"Project", {{"ProjectName", "road"}}}};
    if (end == End::Tcp) {
        project.insert("ConfigItem1", item("ComObject", "Out", "ComDevice1", QString()));
        project.insert("ComDevice1", loopbackLineClient("Out", pReceiver->port(), true));
    } else {
        project.insert("ConfigItem1", item("LogViewerObject", "Log", "LogViewer1", QString()));
        project.insert("LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}});
        pFile = std::make_unique<CheckingFile>(norvex.filePath("project/out.log"), baExpected,
                                               isDlt(end) ? end : End::LogFile);
    }
    QString strInTarget = "ConfigItem1";
    // The stage's items from the output back: ConfigItem3 ("Stage") sends to
    // the output, ConfigItem4 ("Stage2") to it, and so on.
    for (int i = 1; stage.pszItemType && i <= stage.iItems; ++i) {
        const QString strItem = QStringLiteral("ConfigItem%1").arg(2 + i);
        const QString strSuffix = i == 1 ? QString() : QString::number(i);
        const QString strGroup = QLatin1String(stage.pszGroup) + strSuffix;
        project.insert(strItem, item(stage.pszItemType, "Stage" + strSuffix, strGroup, strInTarget));
        project.insert(strGroup, stage.settings);
        strInTarget = strItem;
    }
    project.insert("ConfigItem2", item("ComObject", "In", "ComDevice2", strInTarget));
    QVariantMap input = loopbackLineClient("In", sender.port(), true);
    if (stage.bBinaryInput)
        input.insert({{"LineMode", false}, {"BinaryMode", true}});
    project.insert("ComDevice2", input);
    if (!norvex.isValid() || (!stage.baScript.isEmpty() && !norvex.writeFile("project/road.js", stage.baScript))
        || !norvex.writeIni("project/road.nvp", project) || !norvex.startProject("project/road.nvp")) {
        std::fprintf(stderr, "norvex did not start: %s\n", qPrintable(norvex.errorString()));
        return run;
    }
    gate.setProcess(norvex.processId());
    const auto done = [&] {
        return pReceiver ? pReceiver->isDone() : pFile->poll() || (isDlt(end) && quietAfterSending(sender, *pFile));
    };
    runEventsUntil([&] { return done() || !norvex.isRunning(); }, RunTimeoutMs);
    run.dPeakMb = peakRssMb(norvex.processId());
    run.dCpuSeconds = gate.since(statCpuSeconds(norvex.processId()));
    norvex.stop();
    const qint64 iLastNs = pReceiver ? pReceiver->lastNs() : pFile->lastNs();
    run.bComplete = pReceiver ? pReceiver->isComplete() : pFile->isComplete();
    if (isDlt(end))
        countMessages(run, *pFile);
    timeRun(run, sender, iLastNs, isDlt(end) ? run.iArrived : itemsOf(baPayload, end), pReceiver.get());
    return run;
}

// The reference: a bash command line; "%IN" is the sender's port, "%OUT" the
// receiver's port, "%FILE" the file to write and "%TIME" the prefix that notes
// a process's peak RSS and CPU time (put it before every command).
Run runReference(const QByteArray &baPayload, const QByteArray &baExpected, QString strCommand, End end)
{
    Run run;
    QTemporaryDir dir;
    std::unique_ptr<CheckingReceiver> pReceiver;
    std::unique_ptr<CheckingFile> pFile;
    if (end == End::Tcp)
        pReceiver = std::make_unique<CheckingReceiver>(baExpected);
    ReadyGate gate(pReceiver.get(), true);
    LoopbackSender sender(baPayload, [&gate] { return gate.ready(); });
    const QString strRss = dir.filePath("rss");
    const QString strOut = dir.filePath("out");
    if (end == End::Tcp) {
        strCommand.replace("%OUT", QString::number(pReceiver->port()));
    } else {
        pFile = std::make_unique<CheckingFile>(strOut, baExpected, end);
        strCommand.replace("%FILE", strOut);
    }
    strCommand.replace("%IN", QString::number(sender.port()));
    strCommand.replace("%TIME", QStringLiteral("/usr/bin/time -a -o %1 -f '%M %U %S'").arg(strRss));
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start("/bin/bash", {"-c", strCommand});
    if (shell.waitForStarted())
        gate.setProcess(shell.processId());
    const auto done = [&] {
        return pReceiver ? pReceiver->isDone() : pFile->poll() || (isDlt(end) && quietAfterSending(sender, *pFile));
    };
    runEventsUntil([&] { return done() || shell.state() == QProcess::NotRunning; }, RunTimeoutMs);
    shell.waitForFinished(30000);
    // What a tool wrote just before it ended may still be on its way to the check.
    runEventsUntil(done, 10000);
    const qint64 iLastNs = pReceiver ? pReceiver->lastNs() : pFile->lastNs();
    run.bComplete = pReceiver ? pReceiver->isComplete() : pFile->isComplete();
    if (isDlt(end))
        countMessages(run, *pFile);
    timeRun(run, sender, iLastNs, isDlt(end) ? run.iArrived : itemsOf(baPayload, end), pReceiver.get());
    QFile rss(strRss);
    if (rss.open(QIODevice::ReadOnly)) {
        double dKb = 0;
        double dCpu = 0;
        for (const QByteArray &baLine : rss.readAll().split('\n')) {
            const QList<QByteArray> lFields = baLine.simplified().split(' ');
            if (lFields.size() == 3) {
                dKb += lFields.at(0).toDouble();
                dCpu += lFields.at(1).toDouble() + lFields.at(2).toDouble();
            }
        }
        run.dPeakMb = dKb / 1024;
        run.dCpuSeconds = gate.since(dCpu);
    }
    return run;
}

// Runs one benchmark of a benchmark program (JSON output) and reads its counters.
QJsonObject runBenchmark(const QString &strProgram, const QString &strName)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationDirPath() + "/" + strProgram,
                  {QStringLiteral("--benchmark_filter=^%1(/|$)").arg(strName), "--benchmark_format=json"});
    if (!process.waitForFinished(RunTimeoutMs))
        process.kill();
    process.waitForFinished(5000);
    const QJsonArray benchmarks = QJsonDocument::fromJson(process.readAllStandardOutput())["benchmarks"].toArray();
    return benchmarks.isEmpty() ? QJsonObject() : benchmarks.first().toObject();
}

Run benchmarkRun(const QString &strProgram, const QString &strName, const char *pszRate, const char *pszMb = nullptr,
                 const char *pszExtra = nullptr)
{
    const QJsonObject result = runBenchmark(strProgram, strName);
    Run run;
    run.bComplete = !result.isEmpty() && !result["error_occurred"].toBool();
    run.dRate = result.value(pszRate).toDouble(-1);
    run.dPeakMb = pszMb ? result.value(pszMb).toDouble(-1) : -1;
    run.dExtra = pszExtra ? result.value(pszExtra).toDouble(-1) : -1;
    return run;
}

// One row of the table: our road and its reference.
struct Row
{
    QString strKey;
    QString strRoad;
    QString strReference;
    QString strUnit;
    std::function<Run()> fnOurs;
    std::function<Run()> fnReference;
    bool bLowerIsBetter = false; // times (the window road) rather than rates
    QString strExtra; // the name of the second figure, if any
};

// Lines "0000042 road xxx...\n".
const QByteArray &lines(qint64 iLines)
{
    static QMap<qint64, QByteArray> s_cache;
    auto it = s_cache.find(iLines);
    if (it == s_cache.end())
        it = s_cache.insert(iLines, numberedLines(iLines, LineLength, " road "));
    return *it;
}

// The lines whose number ends in an even digit.
QByteArray evenLines(const QByteArray &baLines)
{
    QByteArray ba;
    for (qsizetype i = 0; i < baLines.size(); i += LineLength)
        if ((baLines.at(i + 6) - '0') % 2 == 0)
            ba.append(baLines.constData() + i, LineLength);
    return ba;
}

// A reference tool given the road's two sockets as its standard input and
// output (bash opens them): it reads and writes them itself, as the road does,
// with no relay between.
QString betweenSockets(const QString &strTool)
{
    return "exec %TIME " + strTool + " < /dev/tcp/127.0.0.1/%IN > /dev/tcp/127.0.0.1/%OUT";
}

QString socketToFile(const QString &strTool)
{
    return "exec %TIME " + strTool + " < /dev/tcp/127.0.0.1/%IN > %FILE";
}

// The echo in Python: the interpreter connects to both ends itself once it
// runs, as the road's devices connect once the project runs, so the first
// byte goes when it is ready; it reads and writes through buffered text
// streams as sys.stdin and sys.stdout do, with a flush per line when bFlushEachLine.
QString pythonEcho(bool bFlushEachLine)
{
    return QStringLiteral("exec %TIME /usr/bin/python3 -c '"
                          "import socket, sys\n"
                          "source = socket.create_connection((\"127.0.0.1\", int(sys.argv[1])))\n"
                          "target = socket.create_connection((\"127.0.0.1\", int(sys.argv[2])))\n"
                          "lines = source.makefile(\"r\", encoding=\"utf-8\", newline=\"\")\n"
                          "out = target.makefile(\"w\", encoding=\"utf-8\", newline=\"\")\n"
                          "for line in lines:\n"
                          "    out.write(line)\n"
                          "%1"
                          "out.flush()\n"
                          "' %IN %OUT")
        .arg(bFlushEachLine ? QStringLiteral("    out.flush()\n") : QString());
}

QList<Row> rows()
{
    QList<Row> l;
    const QString strSocatRelay = "exec %TIME socat -u TCP:127.0.0.1:%IN TCP:127.0.0.1:%OUT";
    for (const qint64 iLines : {100 * 1000, 1000 * 1000, 3000 * 1000}) {
        const QString strCount =
            iLines >= 1000000 ? QString("%1M").arg(iLines / 1000000) : QString("%1k").arg(iLines / 1000);
        l.append(
            {"tcp" + strCount.toLower(), "TCP → TCP " + strCount, "socat -u TCP TCP", "lines/s",
             [iLines] { return runDaemon(lines(iLines), lines(iLines), {}, End::Tcp); },
             [iLines, strSocatRelay] { return runReference(lines(iLines), lines(iLines), strSocatRelay, End::Tcp); },
             false, QString()});
    }
    const qint64 iMillion = 1000 * 1000;
    l.append({"logfile", "TCP → log file 1M", "socat -u TCP file", "lines/s",
              [=] { return runDaemon(lines(iMillion), lines(iMillion), {}, End::LogFile); },
              [=] {
                  return runReference(lines(iMillion), lines(iMillion),
                                      "exec %TIME socat -u TCP:127.0.0.1:%IN CREATE:%FILE", End::RawFile);
              },
              false, QString()});
    static const QByteArray s_baEven = evenLines(lines(iMillion));
    const QString strEven = "^[0-9]{6}[02468] ";
    const Stage filter{"FilterObject", "Filter1", {{"ModePassThrough", true}, {"Expression1", strEven}}, {}};
    // grep writes in blocks, as the road does.
    l.append(
        {"filter", "filter 1M (half pass)", "grep -E", "lines in/s",
         [=] { return runDaemon(lines(iMillion), s_baEven, filter, End::Tcp); },
         [=] { return runReference(lines(iMillion), s_baEven, betweenSockets("grep -E '" + strEven + "'"), End::Tcp); },
         false, QString()});
    l.append({"filterlog", "filter → log file 1M (half pass)", "grep -E → file", "lines in/s",
              [=] { return runDaemon(lines(iMillion), s_baEven, filter, End::LogFile); },
              [=] {
                  return runReference(lines(iMillion), s_baEven, socketToFile("grep -E '" + strEven + "'"),
                                      End::RawFile);
              },
              false, QString()});
    // A chain of filters letting every line through; grep as many times in a pipe.
    const int iChain = 20;
    const Stage chain{"FilterObject", "Filter1", {{"ModePassThrough", true}, {"Expression1", "."}}, {}, false, iChain};
    QStringList lGreps;
    for (int i = 0; i < iChain; ++i)
        lGreps << "%TIME grep -E '.'";
    l.append({"chain", QString("filter chain %1 × 1M (all pass)").arg(iChain),
              QString("%1 × grep -E in a pipe").arg(iChain), "lines/s",
              [=] { return runDaemon(lines(iMillion), lines(iMillion), chain, End::Tcp); },
              [=] {
                  return runReference(lines(iMillion), lines(iMillion),
                                      "exec < /dev/tcp/127.0.0.1/%IN > /dev/tcp/127.0.0.1/%OUT; " + lGreps.join(" | "),
                                      End::Tcp);
              },
              false, QString()});
    // A long chain: 200 filters, 100k lines; as many greps in a pipe.
    const int iLongChain = 200;
    const qint64 iLongChainLines = 100 * 1000;
    const Stage longChain{
        "FilterObject", "Filter1", {{"ModePassThrough", true}, {"Expression1", "."}}, {}, false, iLongChain};
    QStringList lLongGreps;
    for (int i = 0; i < iLongChain; ++i)
        lLongGreps << "%TIME grep -E '.'";
    l.append({"chain200", QString("filter chain %1 × 100k (all pass)").arg(iLongChain),
              QString("%1 × grep -E in a pipe").arg(iLongChain), "lines/s",
              [=] { return runDaemon(lines(iLongChainLines), lines(iLongChainLines), longChain, End::Tcp); },
              [=] {
                  return runReference(lines(iLongChainLines), lines(iLongChainLines),
                                      "exec < /dev/tcp/127.0.0.1/%IN > /dev/tcp/127.0.0.1/%OUT; "
                                          + lLongGreps.join(" | "),
                                      End::Tcp);
              },
              false, QString()});
    // sed as it runs in a pipe (output in blocks), and with its output flushed
    // at each line; never sed -u, which also reads its input a byte at a time.
    const qint64 iEditorLines = 200 * 1000;
    static const QByteArray s_baEdited = QByteArray(lines(iEditorLines)).replace(" road ", " ROAD ");
    const Stage editor{
        "EditorObject", "Editor1", {{"RowCount", 1}, {"Expression1", " road "}, {"Replacement1", " ROAD "}}, {}};
    const QString strSed = "sed -E 's/ road / ROAD /'";
    l.append({"editor", "editor 200k", "sed -E", "lines/s",
              [=] { return runDaemon(lines(iEditorLines), s_baEdited, editor, End::Tcp); },
              [=] { return runReference(lines(iEditorLines), s_baEdited, betweenSockets(strSed), End::Tcp); }, false,
              QString()});
    l.append({"editorline", "editor 200k", "sed -E, line-buffered (stdbuf -oL)", "lines/s",
              [=] { return runDaemon(lines(iEditorLines), s_baEdited, editor, End::Tcp); },
              [=] {
                  return runReference(lines(iEditorLines), s_baEdited, betweenSockets("stdbuf -oL " + strSed),
                                      End::Tcp);
              },
              false, QString()});
    const qint64 iScriptLines = 200 * 1000;
    const Stage script{"SimObject",
                       "SimObject1",
                       {{"Active", true}, {"Title", "Stage"}, {"SimObjectType", "Script"}, {"FileName", "road.js"}},
                       "function processMessage(time, source, payload, metadata) {\n"
                       "    so.sendMessage(payload);\n"
                       "    return true;\n"
                       "}\n"};
    l.append({"script", "script echo 200k", "/usr/bin/python3 echo", "lines/s",
              [=] { return runDaemon(lines(iScriptLines), lines(iScriptLines), script, End::Tcp); },
              [=] { return runReference(lines(iScriptLines), lines(iScriptLines), pythonEcho(false), End::Tcp); },
              false, QString()});
    l.append({"scriptline", "script echo 200k", "/usr/bin/python3 echo, flushed per line", "lines/s",
              [=] { return runDaemon(lines(iScriptLines), lines(iScriptLines), script, End::Tcp); },
              [=] { return runReference(lines(iScriptLines), lines(iScriptLines), pythonEcho(true), End::Tcp); }, false,
              QString()});
    // The same echo by a test item's script (its window's script, in the
    // main thread).
    const Stage testScript{"TestObject",
                           "TestObject1",
                           {{"Active", true}, {"Title", "Stage"}, {"ScriptFileName", "road.js"}},
                           "function processMessage(time, source, payload, metadata) {\n"
                           "    so.sendMessage(payload);\n"
                           "}\n"};
    l.append({"testecho", "test item echo 200k", "/usr/bin/python3 echo", "lines/s",
              [=] { return runDaemon(lines(iScriptLines), lines(iScriptLines), testScript, End::Tcp); },
              [=] { return runReference(lines(iScriptLines), lines(iScriptLines), pythonEcho(false), End::Tcp); },
              false, QString()});
    // The DLT item's lines into a log viewer's file; dlt-receive writes its
    // text into a file.
    const Stage dlt{"DltObject", "Dlt1", {}, {}, true};
    l.append({"dlt", "DLT stream 1M messages → log file", "dlt-receive -a → file", "msg/s",
              [=] { return runDaemon(dltStream(), dltStream(), dlt, End::DltLines); },
              [] {
                  return runReference(dltStream(), dltStream(), "exec %TIME dlt-receive -a -p %IN 127.0.0.1 > %FILE",
                                      End::DltLines);
              },
              false, QString()});
    // The same with short messages: a device's read holds over a thousand.
    l.append({"dltshort", "DLT stream 1M short messages (34-44 bytes) → log file", "dlt-receive -a → file", "msg/s",
              [=] { return runDaemon(dltShort(), dltShort(), dlt, End::DltShortLines); },
              [] {
                  return runReference(dltShort(), dltShort(), "exec %TIME dlt-receive -a -p %IN 127.0.0.1 > %FILE",
                                      End::DltShortLines);
              },
              false, QString()});
    l.append({"dbc", "DBC translator road 200k frames", "canmatrix", "frames/s",
              [] { return benchmarkRun("bench_translator", "BM_DaemonTranslatorRoad", "frames/s"); },
              [] { return benchmarkRun("bench_translator", "BM_CanmatrixRoadReference", "frames/s"); }, false,
              QString()});
    l.append({"window", "window road: ping p95 at 100k lines/s offered, log file on", "no flood", "ms",
              [] {
                  return benchmarkRun("bench_viewers", "BM_PingRoundTripWhileFlooded/100000/10/1", "p95 ping ms",
                                      nullptr, "worst stall ms");
              },
              [] {
                  return benchmarkRun("bench_viewers", "BM_PingRoundTripWhileFlooded/0/10/1", "p95 ping ms", nullptr,
                                      "worst stall ms");
              },
              true, "worst stall ms"});
    return l;
}

QString figure(double d, int iPrecision = 0)
{
    if (d < 0)
        return QStringLiteral("—");
    if (d >= 10000)
        return QStringLiteral("%1k").arg(d / 1000, 0, 'f', d >= 1e6 ? 0 : 1);
    return QString::number(d, 'f', iPrecision);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const int iRounds = benchRounds();
    const QStringList lWanted = app.arguments().mid(1);
    QList<Row> lRows = rows();
    if (!lWanted.isEmpty())
        lRows.removeIf([&](const Row &row) { return !lWanted.contains(row.strKey); });
    if (lRows.isEmpty()) {
        std::fprintf(stderr, "no such row\n");
        return 1;
    }

    struct Figures
    {
        QList<double> lOurs, lReference, lRatio, lOursMb, lReferenceMb, lOursCpu, lReferenceCpu, lOursExtra,
            lReferenceExtra, lOursFirst, lReferenceFirst, lOursQuarter, lReferenceQuarter, lLoad, lOursArrived,
            lReferenceArrived;
        qint64 iSent = -1;
        bool bComplete = true;
    };
    QList<Figures> lFigures(lRows.size());
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        for (int i = 0; i < lRows.size(); ++i) {
            const Row &row = lRows.at(i);
            Figures &f = lFigures[i];
            f.lLoad.append(loadNow());
            // Which side goes first alternates from round to round.
            Run ours, reference;
            if (iRound % 2 == 0) {
                ours = row.fnOurs();
                reference = row.fnReference();
            } else {
                reference = row.fnReference();
                ours = row.fnOurs();
            }
            f.lOurs.append(ours.dRate);
            f.lReference.append(reference.dRate);
            f.lRatio.append(ours.dRate > 0 && reference.dRate > 0 ? ours.dRate / reference.dRate : -1);
            f.lOursMb.append(ours.dPeakMb);
            f.lReferenceMb.append(reference.dPeakMb);
            f.lOursCpu.append(ours.dCpuSeconds);
            f.lReferenceCpu.append(reference.dCpuSeconds);
            f.lOursExtra.append(ours.dExtra);
            f.lReferenceExtra.append(reference.dExtra);
            f.lOursFirst.append(ours.dFirstMs);
            f.lReferenceFirst.append(reference.dFirstMs);
            f.lOursQuarter.append(ours.dQuarterMs);
            f.lReferenceQuarter.append(reference.dQuarterMs);
            f.lOursArrived.append(double(ours.iArrived));
            f.lReferenceArrived.append(double(reference.iArrived));
            f.iSent = std::max(ours.iSent, reference.iSent);
            f.bComplete = f.bComplete && ours.bComplete && reference.bComplete;
            const auto side = [](const Run &run) {
                const QString strStart = run.dFirstMs < 0 ? QString()
                                                          : QString::asprintf(", first byte %.1f ms, quarter %.1f ms",
                                                                              run.dFirstMs, run.dQuarterMs);
                const QString strArrived = run.iSent < 0
                    ? QString()
                    : QString::asprintf(", %lld of %lld messages", qlonglong(run.iArrived), qlonglong(run.iSent));
                return QString::asprintf("%.0f (%.1f MB, CPU %.3f s%s%s%s)", run.dRate, run.dPeakMb, run.dCpuSeconds,
                                         qPrintable(strStart), qPrintable(strArrived),
                                         run.bComplete ? "" : ", INCOMPLETE");
            };
            std::fprintf(stderr, "round %d %s: ours %s, reference %s, load %.2f\n", iRound + 1,
                         qPrintable(row.strKey), qPrintable(side(ours)), qPrintable(side(reference)), f.lLoad.last());
        }
    }

    QTextStream out(stdout);
    out << "Medians of " << iRounds
        << " interleaved rounds; rates from the first byte sent to the last byte checked.\n\n";
    out << "| road | ours | reference | reference's | ours / reference | peak RSS ours (MB) | peak RSS reference (MB) "
           "| CPU s from the first byte, ours / reference | load (1 min, min-max) | every byte right |\n";
    out << "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n";
    for (int i = 0; i < lRows.size(); ++i) {
        const Row &row = lRows.at(i);
        const Figures &f = lFigures.at(i);
        const int iPrecision = row.bLowerIsBetter ? 1 : 0;
        QString strOurs = figure(median(f.lOurs), iPrecision) + " " + row.strUnit;
        QString strReference = figure(median(f.lReference), iPrecision) + " " + row.strUnit;
        if (!row.strExtra.isEmpty()) {
            strOurs += QStringLiteral(", %1 %2").arg(row.strExtra, figure(median(f.lOursExtra), 1));
            strReference += QStringLiteral(", %1 %2").arg(row.strExtra, figure(median(f.lReferenceExtra), 1));
        }
        const double dRatio = median(f.lRatio);
        const auto [itMin, itMax] = std::minmax_element(f.lLoad.begin(), f.lLoad.end());
        out << "| " << row.strRoad << " | " << strOurs << " | " << row.strReference << " | " << strReference << " | "
            << (dRatio < 0 ? QStringLiteral("—") : QString::number(dRatio, 'f', 2)) << " | "
            << figure(median(f.lOursMb), 1) << " | " << figure(median(f.lReferenceMb), 1) << " | "
            << figure(median(f.lOursCpu), 2) << " / " << figure(median(f.lReferenceCpu), 2) << " | "
            << QString::number(*itMin, 'f', 2) << "-" << QString::number(*itMax, 'f', 2) << " | "
            << (f.bComplete ? "yes" : "NO") << " |\n";
    }
    out << "\nThe window road's figures are milliseconds (lower is better); its ratio is the flooded p95 over "
           "the one without flood.\n";
    // The TCP roads' start: where a short road's time goes.
    bool bStartHeader = false;
    for (int i = 0; i < lRows.size(); ++i) {
        const Figures &f = lFigures.at(i);
        if (median(f.lOursFirst) < 0)
            continue;
        if (!bStartHeader) {
            out << "\nStart of the TCP roads, medians in ms from the first byte sent: until the first byte came out, "
                   "and until the first quarter of the bytes had.\n\n"
                   "| road | first byte ours | first byte reference | first quarter ours | first quarter reference |\n"
                   "| --- | --- | --- | --- | --- |\n";
            bStartHeader = true;
        }
        out << "| " << lRows.at(i).strRoad << " | " << figure(median(f.lOursFirst), 1) << " | "
            << figure(median(f.lReferenceFirst), 1) << " | " << figure(median(f.lOursQuarter), 1) << " | "
            << figure(median(f.lReferenceQuarter), 1) << " |\n";
    }
    // The DLT rows' count: how many of the messages sent came out.
    bool bArrivedHeader = false;
    for (int i = 0; i < lRows.size(); ++i) {
        const Figures &f = lFigures.at(i);
        if (f.iSent < 0)
            continue;
        if (!bArrivedHeader) {
            out << "\nMessages that came out of those sent, medians (min-max) of the rounds.\n\n"
                   "| road | sent | ours | reference |\n| --- | --- | --- | --- |\n";
            bArrivedHeader = true;
        }
        const auto counts = [](const QList<double> &l) {
            const auto [itMin, itMax] = std::minmax_element(l.begin(), l.end());
            return QString::asprintf("%.0f (%.0f-%.0f)", median(l), *itMin, *itMax);
        };
        out << "| " << lRows.at(i).strRoad << " | " << f.iSent << " | " << counts(f.lOursArrived) << " | "
            << counts(f.lReferenceArrived) << " |\n";
    }
    return 0;
}
