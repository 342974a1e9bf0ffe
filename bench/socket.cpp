// 100 MB of text lines over loopback TCP: into a ComObject in line mode (socket
// back-end, worker thread, framing), and into a plain QTcpSocket reader that
// splits lines with memchr, measured in the same run.

#include "core/message.h"
#include "devices/comobject.h"

#include "benchmain.h"
#include "loopbacksender.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstring>

namespace {

constexpr qint64 TotalBytes = 100LL * 1000 * 1000;
constexpr int LineLength = 100;   // line feed included
constexpr qint64 Lines = TotalBytes / LineLength;

// Lines "000000042 xxxx...\n", LineLength bytes each.
const QByteArray &payload()
{
    static const QByteArray ba = [] {
        QByteArray baAll;
        baAll.reserve(TotalBytes);
        QByteArray baLine(LineLength, 'x');
        baLine[LineLength - 1] = '\n';
        for (qint64 i = 0; i < Lines; ++i) {
            const QByteArray baNumber = QByteArray::number(i).rightJustified(9, '0');
            std::memcpy(baLine.data(), baNumber.constData(), 9);
            baAll += baLine;
        }
        return baAll;
    }();
    return ba;
}

void report(benchmark::State &state, qint64 iLines, double dSeconds)
{
    state.SetIterationTime(dSeconds);
    state.counters["MB/s"] = benchmark::Counter(double(TotalBytes) / 1e6 / dSeconds);
    state.counters["lines/s"] = benchmark::Counter(double(iLines) / dSeconds);
    if (iLines != Lines)
        state.SkipWithError("not every line arrived");
}

void BM_ComObjectLineMode(benchmark::State &state)
{
    payload();
    for (auto _ : state) {
        QTemporaryDir dir;
        LoopbackSender sender(payload());
        const QString strFile = dir.filePath(QStringLiteral("bench.nvp"));
        {
            QSettings settings(strFile, QSettings::IniFormat);
            writeLoopbackClient(settings, QStringLiteral("Device1"), QStringLiteral("bench"), sender.port());
        }
        ComObject object(strFile, QStringLiteral("Device1"));
        qint64 iLines = 0;
        bool bDone = false;
        QObject::connect(&object, &ComObject::signalVMessage, [&](const Message &) {
            if (++iLines == Lines)
                bDone = true;
        });
        QElapsedTimer timer;
        timer.start();
        if (!object.open(QStringLiteral("Device1"))) {
            state.SkipWithError("open failed");
            break;
        }
        object.startDevice();
        runEventsUntil([&] { return bDone; }, 60000);
        report(state, iLines, timer.nsecsElapsed() / 1e9);
        object.close();
    }
}

void BM_PlainQTcpSocketMemchr(benchmark::State &state)
{
    payload();
    for (auto _ : state) {
        LoopbackSender sender(payload());
        PlainLineReader reader([](const char *, qint64) {});
        QElapsedTimer timer;
        timer.start();
        reader.connectTo(sender.port());
        runEventsUntil([&] { return reader.lines() == Lines; }, 60000);
        report(state, reader.lines(), timer.nsecsElapsed() / 1e9);
    }
}

} // namespace

BENCHMARK(BM_ComObjectLineMode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQTcpSocketMemchr)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
