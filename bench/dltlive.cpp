// Live DLT: Debian's dlt-daemon on a loopback port, fed by a libdlt logging client
// at a set rate (10,000 to 200,000 messages per second), read by a TCP client
// communication object in binary mode whose pieces go through the DLT item into
// lines. Every logged number must arrive, in order. Beside it, in the same run, a
// plain QTcpSocket reading the same daemon with the stream splitter and the text
// forms only: what the daemon and the logger deliver without the item's road.
//
// Then the item road at full speed: 1,000,000 generated verbose messages served on
// a loopback port as fast as they are read, through the same communication object
// and DLT item into a file of lines, beside dlt-receive -a reading the same stream
// from the same kind of sender into a file, in the same run.

#include "core/settings.h"
#include "devices/comobject.h"
#include "dlt/configitemdltobject.h"
#include "dlt/dltstreamsplitter.h"

#include "benchmain.h"
#include "common/dltdaemonpeer.h"
#include "dltstream.h"
#include "linefile.h"
#include "loopbacksender.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>

namespace {

constexpr int SecondsPerRate = 2;
constexpr int MinimumMessages = 20000;

// Counts the logger's lines and checks their order: each ends with " <n>".
class LineCheck
{
public:
    void line(const QString &strLine)
    {
        if (!strLine.contains(QLatin1String(" NVXB BNCH ")))
            return;
        const qint64 iNumber = strLine.mid(strLine.lastIndexOf(QLatin1Char(' ')) + 1).toLongLong();
        if (iNumber != m_iReceived)
            m_bInOrder = false;
        ++m_iReceived;
    }
    qint64 received() const { return m_iReceived; }
    bool inOrder() const { return m_bInOrder; }

private:
    qint64 m_iReceived = 0;
    bool m_bInOrder = true;
};

// Starts the logging client; false when it is not there.
bool startLogger(QProcess &logger, const DltDaemonPeer &daemon, qint64 iCount, qint64 iRate)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DLT_PIPE_DIR"), daemon.directory());
    // Room in the client library for bursts the daemon has not read yet.
    env.insert(QStringLiteral("DLT_USER_BUFFER_MIN"), QStringLiteral("1000000"));
    env.insert(QStringLiteral("DLT_USER_BUFFER_MAX"), QStringLiteral("20000000"));
    env.insert(QStringLiteral("DLT_USER_BUFFER_STEP"), QStringLiteral("1000000"));
    logger.setProcessEnvironment(env);
    logger.start(QCoreApplication::applicationDirPath() + QStringLiteral("/dlt_benchlogger"),
                 {QStringLiteral("NVXB"), QStringLiteral("BNCH"), QString::number(iCount), QString::number(iRate)});
    return logger.waitForStarted(5000);
}

// Runs one rate: the reader connects (fnConnect), the logger logs, the events run
// until every number arrived or a time-out; reports the figures.
template <class Connect>
void runRate(benchmark::State &state, Connect fnConnect)
{
    const qint64 iRate = state.range(0);
    const qint64 iCount = std::max<qint64>(MinimumMessages, iRate * SecondsPerRate);
    for (auto _ : state) {
        DltDaemonPeer daemon;
        QString strReason;
        if (!daemon.start(false, strReason)) {
            state.SkipWithError(qPrintable(strReason));
            return;
        }
        LineCheck check;
        QTemporaryDir dir;
        auto pReader = fnConnect(daemon, dir, check);
        if (!pReader) {
            state.SkipWithError("no connection to dlt-daemon");
            return;
        }
        QProcess logger;
        QElapsedTimer timer;
        timer.start();
        if (!startLogger(logger, daemon, iCount, iRate)) {
            state.SkipWithError("dlt_benchlogger does not start");
            return;
        }
        runEventsUntil([&] { return check.received() >= iCount || !check.inOrder(); }, 120000);
        const double dSeconds = timer.nsecsElapsed() / 1e9;
        if (!logger.waitForFinished(10000)) {
            logger.kill();
            logger.waitForFinished(2000);
        }
        const QList<QByteArray> lLogger = logger.readAllStandardOutput().trimmed().split(' ');
        state.SetIterationTime(dSeconds);
        state.counters["offered/s"] = benchmark::Counter(double(iRate));
        state.counters["logged/s"] = benchmark::Counter(lLogger.size() == 3 ? lLogger.at(1).toDouble() : 0.0);
        state.counters["msg/s"] = benchmark::Counter(double(check.received()) / dSeconds);
        state.counters["lost"] = benchmark::Counter(double(iCount - check.received()));
        if (!check.inOrder())
            state.SkipWithError("lines out of order");
        else if (check.received() != iCount)
            state.SkipWithError("lines lost");
    }
}

// The road of a project: TCP client communication object (binary mode) -> DLT item.
struct ItemRoad
{
    std::unique_ptr<ComObject> pObject;
    std::unique_ptr<ConfigItemDltObject> pItem;
};

// The road reading the TCP peer on uPort, every line handed to fnLine; none when
// the connection fails.
template <class LineFn>
std::unique_ptr<ItemRoad> makeItemRoad(const QTemporaryDir &dir, quint16 uPort, LineFn fnLine)
{
    const QString strFile = dir.filePath(QStringLiteral("bench.nvp"));
    {
        QSettings settings(strFile, QSettings::IniFormat);
        writeLoopbackClient(settings, QStringLiteral("ComDevice1"), QStringLiteral("Ecu"), uPort);
        settings.setValue(QStringLiteral("ComDevice1/LineMode"), false);
        settings.setValue(QStringLiteral("ComDevice1/BinaryMode"), true);
        settings.setValue(QStringLiteral("ConfigItem2/ItemType"), QStringLiteral("DltObject"));
        settings.setValue(QStringLiteral("ConfigItem2/Title"), QStringLiteral("Dlt"));
        settings.setValue(QStringLiteral("ConfigItem2/ItemName"), QStringLiteral("Dlt1"));
        settings.setValue(QStringLiteral("Dlt1/GetSwVersion"), true);
    }
    auto pRoad = std::make_unique<ItemRoad>();
    pRoad->pObject = std::make_unique<ComObject>(strFile, QStringLiteral("ComDevice1"));
    pRoad->pItem = std::make_unique<ConfigItemDltObject>(nullptr, nullptr, strFile, QStringLiteral("ConfigItem2"));
    QObject::connect(pRoad->pObject.get(), &ComObject::signalVMessage, pRoad->pItem.get(), &ConfigItem::receiveMessage);
    QObject::connect(pRoad->pItem.get(), &ConfigItem::signalHResponse, pRoad->pObject.get(), &ComObject::sendMessage);
    QObject::connect(pRoad->pItem.get(), &ConfigItem::signalHMessage, fnLine);
    if (!pRoad->pObject->open(QStringLiteral("ComDevice1")))
        return std::unique_ptr<ItemRoad>();
    pRoad->pObject->startDevice();
    pRoad->pItem->startDevice();
    return pRoad;
}

void BM_DaemonThroughItem(benchmark::State &state)
{
    runRate(state, [](const DltDaemonPeer &daemon, const QTemporaryDir &dir, LineCheck &check) {
        return makeItemRoad(dir, daemon.port(), [&check](const Message &mLine) { check.line(mLine.m_strPayload); });
    });
}

// The reference: a plain socket, the splitter and the text forms.
struct PlainReader
{
    QTcpSocket socket;
    DltStreamSplitter splitter;
};

void BM_DaemonPlainSocketReference(benchmark::State &state)
{
    runRate(state, [](const DltDaemonPeer &daemon, const QTemporaryDir &, LineCheck &check) {
        auto pReader = std::make_unique<PlainReader>();
        PlainReader *p = pReader.get();
        QObject::connect(&p->socket, &QTcpSocket::readyRead, [p, &check] {
            p->splitter.append(p->socket.readAll());
            DecodedDltMessage message;
            while (p->splitter.next(message))
                check.line(message.headerText() + QLatin1Char(' ') + message.payloadText());
        });
        p->socket.connectToHost(QHostAddress::LocalHost, daemon.port());
        if (!p->socket.waitForConnected(5000))
            return std::unique_ptr<PlainReader>();
        return pReader;
    });
}

constexpr qint64 StreamMessages = 1000 * 1000;

void reportStream(benchmark::State &state, qint64 iMessages, double dSeconds)
{
    state.SetIterationTime(dSeconds);
    state.counters["msg/s"] = benchmark::Counter(double(iMessages) / dSeconds);
    state.counters["messages"] = benchmark::Counter(double(iMessages));
    if (iMessages != StreamMessages)
        state.SkipWithError("not every message arrived");
}

// 1M messages as fast as the road reads them: TCP client communication object ->
// DLT item -> a file of lines; from the first byte sent until the last line is
// written. Both sides get the first byte 50 ms after they are ready.
void BM_StreamThroughItem(benchmark::State &state)
{
    const QByteArray baStream = readWholeFile(dltBenchFiles(StreamMessages).strStream);
    for (auto _ : state) {
        QTemporaryDir dir;
        // The first byte goes once the road is made, as for the reference
        // once it is connected.
        std::atomic<bool> bRoadMade{false};
        LoopbackSender sender(baStream, [&bRoadMade] { return bRoadMade.load(); });
        qint64 iLines = 0;
        LineFile out(dir.filePath(QStringLiteral("item.txt")));
        auto pRoad = makeItemRoad(dir, sender.port(), [&](const Message &mLine) {
            out.write(mLine.m_strPayload);
            ++iLines;
        });
        if (!pRoad) {
            state.SkipWithError("no connection");
            return;
        }
        bRoadMade = true;
        runEventsUntil([&] { return iLines >= StreamMessages; });
        out.flush();
        reportStream(state, iLines, secondsBetween(sender.firstSentNs(), steadyNs()));
        pRoad->pItem->stopDevice();
        pRoad->pObject->stopDevice();
        pRoad->pObject->close();
    }
}

// Reference: dlt-receive -a reading the same stream from the same kind of sender
// into a file, from the first byte sent to its end.
void BM_StreamDltReceiveReference(benchmark::State &state)
{
    const QByteArray baStream = readWholeFile(dltBenchFiles(StreamMessages).strStream);
    for (auto _ : state) {
        QTemporaryDir dir;
        LoopbackSender sender(baStream, [] { return true; });
        const QString strOut = dir.filePath(QStringLiteral("dlt-receive.txt"));
        const double dSeconds = runDltReceive(sender, strOut);
        if (dSeconds < 0) {
            state.SkipWithError("dlt-receive not installed (Debian package dlt-tools) or did not end");
            return;
        }
        reportStream(state, countLinesWith(strOut, QByteArrayLiteral(" APP1 CTX1 ")), dSeconds);
    }
}

} // namespace

BENCHMARK(BM_StreamDltReceiveReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamThroughItem)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonPlainSocketReference)
    ->Arg(10000)->Arg(50000)->Arg(100000)->Arg(200000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonThroughItem)
    ->Arg(10000)->Arg(50000)->Arg(100000)->Arg(200000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The item is a widget: a widget application, drawn offscreen.
int main(int argc, char **argv)
{
    offscreenUnlessSet();
    QApplication app(argc, argv);
    muteTraces();
    return runBenchmarks(argc, argv);
}
