// 100 MB of text lines over loopback TCP: into a ComObject in line mode (socket
// back-end, worker thread, framing), and into the floor: plain blocking reads
// split into lines with memchr, measured in the same run, each from the first
// byte sent to the last line out. Also 500k short messages sent
// by a ComObject over loopback TCP (one write each, no appending) beside a plain
// QTcpSocket writing the same lines.

#include "core/message.h"
#include "devices/comobject.h"

#include "common/streamconnect.h"

#include "benchmain.h"
#include "loopbacksender.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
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
        OutputClock lastLine;
        QObject::connect(&object, &ComObject::signalVMessage, [&](const Message &) {
            ++iLines;
            lastLine.note();
        });
        if (!object.open(QStringLiteral("Device1"))) {
            state.SkipWithError("open failed");
            break;
        }
        object.startDevice();
        runEventsUntil([&] { return iLines >= Lines; }, 60000);
        report(state, iLines, lastLine.secondsSince(sender.firstSentNs()));
        object.close();
    }
}

// The floor under the device: the same bytes read with plain blocking reads of
// 256 KiB into one buffer and cut into lines with memchr, no event loop, no
// copy, no message. Nothing that reads and splits these lines can be faster.
void BM_PlainReadMemchrFloor(benchmark::State &state)
{
    payload();
    QByteArray baBuffer(256 * 1024, Qt::Uninitialized);
    for (auto _ : state) {
        LoopbackSender sender(payload());
        const int fd = connectLoopbackTcp(sender.port());
        if (fd < 0) {
            state.SkipWithError("connect failed");
            break;
        }
        qint64 iLines = 0;
        qsizetype iRest = 0;
        for (;;) {
            const ssize_t n = ::read(fd, baBuffer.data() + iRest, size_t(baBuffer.size() - iRest));
            if (n <= 0)
                break;
            const char *p = baBuffer.constData();
            const char *pEnd = p + iRest + n;
            while (const char *pLf = static_cast<const char *>(std::memchr(p, '\n', size_t(pEnd - p)))) {
                benchmark::DoNotOptimize(p);
                ++iLines;
                p = pLf + 1;
            }
            // The unended rest moves to the front (less than one line).
            iRest = pEnd - p;
            std::memmove(baBuffer.data(), p, size_t(iRest));
        }
        ::close(fd);
        report(state, iLines, secondsBetween(sender.firstSentNs(), steadyNs()));
    }
}

constexpr qint64 SendLines = 500 * 1000;

QString shortLine(qint64 i)
{
    return QStringLiteral("msg %1").arg(i, 7, 10, QLatin1Char('0'));
}

// Accepts one peer and counts the line feeds it sends.
struct LineCountingServer
{
    QTcpServer server;
    QTcpSocket *pPeer = nullptr;
    qint64 iLines = 0;

    LineCountingServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            pPeer = server.nextPendingConnection();
            QObject::connect(pPeer, &QTcpSocket::readyRead, [this] { iLines += pPeer->readAll().count('\n'); });
        });
    }
};

void BM_ComObjectTcpSend(benchmark::State &state)
{
    QList<Message> lMessages;
    for (qint64 i = 0; i < SendLines; ++i)
        lMessages.append(Message(QString(), QString(), QDateTime(), shortLine(i), QString()));
    for (auto _ : state) {
        QTemporaryDir dir;
        LineCountingServer peer;
        const QString strFile = dir.filePath(QStringLiteral("bench.nvp"));
        {
            QSettings settings(strFile, QSettings::IniFormat);
            writeLoopbackClient(settings, QStringLiteral("Device1"), QStringLiteral("bench"), peer.server.serverPort());
            settings.setValue(QStringLiteral("Device1/LineDelimiterSend"), QStringLiteral("\n"));
            settings.setValue(QStringLiteral("Device1/AppendMessages"), false);
        }
        ComObject object(strFile, QStringLiteral("Device1"));
        if (!object.open(QStringLiteral("Device1"))) {
            state.SkipWithError("open failed");
            break;
        }
        object.startDevice();
        runEventsUntil([&] { return peer.pPeer != nullptr; }, 10000);
        QElapsedTimer timer;
        timer.start();
        for (const Message &m : std::as_const(lMessages))
            object.sendMessage(m);
        runEventsUntil([&] { return peer.iLines >= SendLines; }, 60000);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["messages/s"] = benchmark::Counter(double(peer.iLines) / (timer.nsecsElapsed() / 1e9));
        if (peer.iLines != SendLines)
            state.SkipWithError("not every message arrived");
        object.close();
    }
}

void BM_PlainQTcpSocketSendReference(benchmark::State &state)
{
    QList<QByteArray> lLines;
    for (qint64 i = 0; i < SendLines; ++i)
        lLines.append(shortLine(i).toUtf8() + '\n');
    for (auto _ : state) {
        LineCountingServer peer;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, peer.server.serverPort());
        socket.waitForConnected(5000);
        runEventsUntil([&] { return peer.pPeer != nullptr; }, 10000);
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &ba : std::as_const(lLines))
            socket.write(ba);
        runEventsUntil([&] { return peer.iLines >= SendLines; }, 60000);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["messages/s"] = benchmark::Counter(double(peer.iLines) / (timer.nsecsElapsed() / 1e9));
    }
}

} // namespace

BENCHMARK(BM_ComObjectTcpSend)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQTcpSocketSendReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComObjectLineMode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadMemchrFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
