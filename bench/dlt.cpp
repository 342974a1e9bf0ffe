// Decoding of a generated DLT file of 1,000,000 verbose messages (storage header,
// standard and extended header, a text, a number and a float each): the parse
// alone, the parse with the header and payload texts, and the same messages as a
// stream through the splitter in 64 KiB chunks; beside `dlt-convert -c` over the
// same file in the same run, when it is installed.

#include "dlt/decodeddltmessage.h"
#include "dlt/dltstreamsplitter.h"

#include "benchmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr qint64 Messages = 1000 * 1000;

struct Files
{
    QTemporaryDir dir;
    QString strStored;   // with storage headers, as dlt-convert reads
    QString strStream;   // without, as a device delivers
};

const Files &files()
{
    static Files *pFiles = [] {
        auto *p = new Files;
        p->strStored = p->dir.filePath(QStringLiteral("bench.dlt"));
        p->strStream = p->dir.filePath(QStringLiteral("bench.stream"));
        QFile stored(p->strStored);
        QFile stream(p->strStream);
        stored.open(QIODevice::WriteOnly);
        stream.open(QIODevice::WriteOnly);
        DecodedDltMessage message;
        message.m_eMode = DltModeVerbose;
        message.m_eType = DltTypeLog;
        message.m_iSubtype = 4;
        message.m_eByteOrder = DltLittleEndian;
        message.m_strEcuId = QStringLiteral("ECU1");
        message.m_strApplicationId = QStringLiteral("APP1");
        message.m_strContextId = QStringLiteral("CTX1");
        message.m_tStorageSeconds = 1700000000;
        QByteArray baStored, baStream;
        for (qint64 i = 0; i < Messages; ++i) {
            message.clearArguments();
            DecodedDltArgument argument;
            argument.setFromVariant(QStringLiteral("temperature sensor %1").arg(i % 8));
            message.addArgument(argument);
            argument.setFromVariant(quint32(i));
            message.addArgument(argument);
            argument.setFromVariant(20.0 + double(i % 100) / 10);
            message.addArgument(argument);
            message.m_uMessageCounter = quint8(i);
            message.m_uTimestamp = quint32(i * 10);
            message.m_uStorageMicroseconds = quint32(i % 1000000);
            message.toBytes(baStored, true);
            stored.write(baStored);
            message.toBytes(baStream, false);
            stream.write(baStream);
        }
        return p;
    }();
    return *pFiles;
}

QByteArray readAll(const QString &strFile)
{
    QFile file(strFile);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void report(benchmark::State &state, qint64 iMessages, double dSeconds)
{
    state.SetIterationTime(dSeconds);
    state.counters["msg/s"] = benchmark::Counter(double(iMessages) / dSeconds);
    if (iMessages != Messages)
        state.SkipWithError("not every message was decoded");
}

// Reads the file and parses every message with its arguments, handing each to
// onMessage; the number of messages.
template<typename F>
qint64 decodeFile(const QString &strFile, F onMessage)
{
    const QByteArray ba = readAll(strFile);
    DecodedDltMessage message;
    qint64 iCount = 0;
    qsizetype iPos = 0;
    while (iPos < ba.size() && message.parse(QByteArrayView(ba).sliced(iPos), true)) {
        iPos += message.size();
        onMessage(message);
        ++iCount;
    }
    return iCount;
}

void BM_ParseFile(benchmark::State &state)
{
    const QString strFile = files().strStored;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const qint64 iCount = decodeFile(strFile, [](const DecodedDltMessage &) {});
        report(state, iCount, timer.nsecsElapsed() / 1e9);
    }
}

// As above, and every message turned into its header and payload text.
void BM_DecodeFileToLines(benchmark::State &state)
{
    const QString strFile = files().strStored;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        qint64 iChars = 0;
        const qint64 iCount = decodeFile(strFile, [&iChars](const DecodedDltMessage &message) {
            iChars += (message.headerText() + QLatin1Char(' ') + message.payloadText()).size();
        });
        benchmark::DoNotOptimize(iChars);
        report(state, iCount, timer.nsecsElapsed() / 1e9);
    }
}

// The stream without storage headers through the splitter in 64 KiB chunks, as
// the DLT item receives it, with the payload text of every message.
void BM_SplitStreamToLines(benchmark::State &state)
{
    const QByteArray ba = readAll(files().strStream);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        DltStreamSplitter splitter;
        DecodedDltMessage message;
        qint64 iCount = 0;
        qint64 iChars = 0;
        for (qsizetype iPos = 0; iPos < ba.size(); iPos += 65536) {
            splitter.append(ba.mid(iPos, 65536));
            while (splitter.next(message)) {
                iChars += message.payloadText().size();
                ++iCount;
            }
        }
        benchmark::DoNotOptimize(iChars);
        report(state, iCount, timer.nsecsElapsed() / 1e9);
    }
}

// Reference: libdlt's own reader counting the messages of the same file.
void BM_DltConvertCount(benchmark::State &state)
{
    const QString strProgram = QStandardPaths::findExecutable(QStringLiteral("dlt-convert"));
    const QString strFile = files().strStored;
    for (auto _ : state) {
        if (strProgram.isEmpty()) {
            state.SkipWithError("dlt-convert not installed (Debian package dlt-tools)");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(strProgram, {QStringLiteral("-c"), strFile});
        process.waitForFinished(600000);
        const double dSeconds = timer.nsecsElapsed() / 1e9;
        const QByteArray baOut = process.readAllStandardOutput();
        const qsizetype iColon = baOut.lastIndexOf(':');
        report(state, baOut.mid(iColon + 1).trimmed().toLongLong(), dSeconds);
    }
}

} // namespace

BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DecodeFileToLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SplitStreamToLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DltConvertCount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

NORVEX_BENCHMARK_MAIN()
