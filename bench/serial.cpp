// 1 MB of 80-byte lines written into a pseudo-terminal at 921600 baud and read
// from its other side by a communication object (serial back-end, line mode),
// beside cat reading the same terminal. Prints MB/s and the bytes lost.
#include "core/settings.h"
#include "devices/comobject.h"

#include "benchmain.h"
#include "common/ptypair.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <poll.h>

namespace {

constexpr int kLines = 13107;  // 80 bytes each: 1 MB
constexpr int kQuietMs = 2000;  // no progress for this long: the rest is lost

PtyPair& pty()
{
    static PtyPair s_pty;
    return s_pty;
}

QByteArray makeLines()
{
    QByteArray baAll;
    baAll.reserve(kLines * 80);
    for (int i = 0; i < kLines; ++i) {
        QByteArray baLine = QByteArray::number(i).rightJustified(8, '0');
        baAll += baLine + QByteArray(79 - baLine.size(), 'x') + '\n';
    }
    return baAll;
}

// Feeds the data into the master while the event loop runs, then lets the
// reader finish; *piReceived is advanced by the reader.
void stream(const QByteArray& baData, const qint64* piReceived)
{
    qint64 iWritten = 0;
    while (iWritten < baData.size()) {
        const qint64 iChunk = pty().writeSome(baData.constData() + iWritten, baData.size() - iWritten);
        if (iChunk > 0) {
            iWritten += iChunk;
            continue;
        }
        if (iChunk < 0)
            return;
        QCoreApplication::processEvents();
        struct pollfd fd = {pty().master(), POLLOUT, 0};
        ::poll(&fd, 1, 1);
    }
    qint64 iLast = *piReceived;
    QDeadlineTimer quiet(kQuietMs);
    while (*piReceived < baData.size() && !quiet.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (*piReceived != iLast) {
            iLast = *piReceived;
            quiet.setRemainingTime(kQuietMs);
        }
    }
}

// Streams the data once per iteration and reports throughput and loss.
void run(benchmark::State& state, const QByteArray& baData, qint64* piReceived)
{
    qint64 iTotal = 0;
    for (auto _ : state) {
        *piReceived = 0;
        stream(baData, piReceived);
        iTotal += *piReceived;
    }
    state.SetBytesProcessed(baData.size() * state.iterations());
    state.counters["MB/s"] = benchmark::Counter(double(iTotal) / 1e6, benchmark::Counter::kIsRate);
    state.counters["lost_bytes"] = double(baData.size() * state.iterations() - iTotal);
}

void BM_ComObjectPty(benchmark::State& state)
{
    if (!pty().isValid()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("bench.nvp"));
    {
        Settings settings(strFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Serial"));
        settings.setValue(QStringLiteral("DeviceType"), QStringLiteral("RS232"));
        settings.setValue(QStringLiteral("DeviceName"), pty().slavePath());
        settings.setValue(QStringLiteral("OpenMode"), QStringLiteral("ReadWrite"));
        settings.setValue(QStringLiteral("BaudRate"), QStringLiteral("921600"));
        settings.setValue(QStringLiteral("DataBits"), QStringLiteral("8"));
        settings.setValue(QStringLiteral("Parity"), QStringLiteral("None"));
        settings.setValue(QStringLiteral("StopBits"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("LineMode"), true);
        settings.setValue(QStringLiteral("LineDelimiterReceive"), QStringLiteral("\\n"));
        settings.endGroup();
    }
    ComObject object(strFile, QStringLiteral("Serial"));
    if (!object.open(QStringLiteral("Serial"))) {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    object.startDevice();
    const QByteArray baData = makeLines();
    qint64 iReceived = 0;
    qint64 iCorrupt = 0;
    QObject::connect(&object, &ComObject::signalVMessage, [&](const Message& m) {
        iReceived += m.m_strPayload.size() + 1;  // the line feed the framing took off
        if (m.m_strPayload.size() != 79)
            ++iCorrupt;
    });
    run(state, baData, &iReceived);
    object.close();
    state.counters["bad_lines"] = double(iCorrupt);
}

// Reference: cat reading the same terminal, its output counted.
void BM_CatPtyReference(benchmark::State& state)
{
    if (!pty().isValid()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    QProcess cat;
    qint64 iReceived = 0;
    QObject::connect(&cat, &QProcess::readyReadStandardOutput,
                     [&] { iReceived += cat.readAllStandardOutput().size(); });
    cat.start(QStringLiteral("cat"), {pty().slavePath()});
    if (!cat.waitForStarted(5000)) {
        state.SkipWithError("cannot start cat");
        return;
    }
    const QByteArray baData = makeLines();
    run(state, baData, &iReceived);
    cat.kill();
    cat.waitForFinished(5000);
}

} // namespace

BENCHMARK(BM_ComObjectPty)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CatPtyReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

NORVEX_BENCHMARK_MAIN()
