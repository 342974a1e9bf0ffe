// Decoding of a generated DLT file of 1,000,000 verbose messages (storage header,
// standard and extended header, a text, a number and a float each): the parse
// alone; the parse with the header and payload texts written as lines to a file,
// beside `dlt-convert -a` printing the same file's messages into a file; the same
// messages as a stream through the splitter in 64 KiB chunks in memory; and the
// stream served on a loopback port, read by a plain socket through the splitter
// into a file of lines, beside `dlt-receive -a` reading the same stream into a
// file. Every figure is wall time: a file's from the first byte read to the last
// line written, a program's from its start to its end, a stream's from the first
// byte sent to the last line written, for both readers.

#include "dlt/decodeddltmessage.h"
#include "dlt/dltstreamsplitter.h"

#include "benchmain.h"
#include "dltstream.h"
#include "linefile.h"
#include "loopbacksender.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>

namespace {

constexpr qint64 Messages = 1000 * 1000;
// In every line of ours and of the dlt-tools: the ids of the generated messages.
const QByteArray kMarker = QByteArrayLiteral(" APP1 CTX1 ");

const DltBenchFiles &files()
{
    return dltBenchFiles(Messages);
}

QByteArray readAll(const QString &strFile)
{
    return readWholeFile(strFile);
}

void report(benchmark::State &state, qint64 iMessages, double dSeconds)
{
    state.SetIterationTime(dSeconds);
    state.counters["msg/s"] = benchmark::Counter(double(iMessages) / dSeconds);
    if (iMessages != Messages)
        state.SkipWithError("not every message was decoded");
}

QString outputFile(const QString &strName)
{
    return files().dir.filePath(strName);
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

// As above, and every message turned into its header and payload text, written
// as a line to a file.
void BM_DecodeFileToLines(benchmark::State &state)
{
    const QString strFile = files().strStored;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        qint64 iCount = 0;
        {
            LineFile out(outputFile(QStringLiteral("ours.txt")));
            iCount = decodeFile(strFile, [&out](const DecodedDltMessage &message) {
                out.write(message.headerText() + QLatin1Char(' ') + message.payloadText());
            });
        }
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

// Reference: libdlt's own reader printing every message of the same file as text.
void BM_DltConvertAscii(benchmark::State &state)
{
    const QString strFile = files().strStored;
    const QString strOut = outputFile(QStringLiteral("dlt-convert.txt"));
    for (auto _ : state) {
        const double dSeconds = runDltTool(QStringLiteral("dlt-convert"), {QStringLiteral("-a"), strFile}, strOut);
        if (dSeconds < 0) {
            state.SkipWithError("dlt-convert not installed (Debian package dlt-tools) or did not end");
            break;
        }
        report(state, countLinesWith(strOut, kMarker), dSeconds);
    }
}

// The stream served once on a loopback port, read by a plain QTcpSocket, cut by the
// splitter and written as lines to a file.
void BM_SocketSplitToLines(benchmark::State &state)
{
    const QByteArray baStream = readAll(files().strStream);
    for (auto _ : state) {
        LoopbackSender sender(baStream);
        QTcpSocket socket;
        DltStreamSplitter splitter;
        DecodedDltMessage message;
        qint64 iCount = 0;
        LineFile out(outputFile(QStringLiteral("socket.txt")));
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
            splitter.append(socket.readAll());
            while (splitter.next(message)) {
                out.write(message.headerText() + QLatin1Char(' ') + message.payloadText());
                ++iCount;
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, sender.port());
        runEventsUntil([&] { return iCount >= Messages || socket.state() == QAbstractSocket::UnconnectedState; });
        out.flush();
        report(state, iCount, secondsBetween(sender.firstSentNs(), steadyNs()));
    }
}

// Reference: dlt-receive reading the same stream from the same kind of sender and
// printing every message as text into a file.
void BM_DltReceiveAscii(benchmark::State &state)
{
    const QByteArray baStream = readAll(files().strStream);
    const QString strOut = outputFile(QStringLiteral("dlt-receive.txt"));
    for (auto _ : state) {
        LoopbackSender sender(baStream);
        const double dSeconds = runDltReceive(sender, strOut);
        if (dSeconds < 0) {
            state.SkipWithError("dlt-receive not installed (Debian package dlt-tools) or did not end");
            break;
        }
        report(state, countLinesWith(strOut, kMarker), dSeconds);
    }
}

} // namespace

BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DecodeFileToLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SplitStreamToLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DltConvertAscii)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SocketSplitToLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DltReceiveAscii)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

NORVEX_BENCHMARK_MAIN()
