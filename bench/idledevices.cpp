// Ten idle devices of the kinds that used to poll, in this process: four UDP,
// two serial lines on ptys, two raw captures on lo (skipped where capture is
// not permitted) and two virtual CAN interfaces, opened and started with
// nothing arriving. CPU time of the whole process and its wake-ups per second
// from /proc over 10 s (NORVEX_BENCH_IDLE_MS). The same for one idle device of
// every kind alone (BM_IdleKind, kinds below) and for all of them together
// (BM_IdleEveryKind); a replay at the end of its file and a hung-up serial
// line also give the time until a record appended, or the line back under
// its name, is picked up. And the latency of the kinds that used to poll: a
// peer's send until the device hands it up (median and 99th percentile of
// 200 messages sent 10 ms apart; 0 UDP, 1 serial, 2 raw, 3 CAN). And a
// serial line whose far end stops reading with a 10 MiB backlog
// (BM_StalledSerial): its cost while stalled, and every byte in order after.
#include "core/messagerecord.h"
#include "core/settings.h"
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"
#include "devices/pcap.h"
#include "devices/platform/localpipe.h"

#include "common/ptypair.h"
#include "common/streamconnect.h"

#include "benchmain.h"
#include "procstatus.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <memory>

namespace {

void writeDevice(const QString &strFile, const QString &strGroup, const QVariantMap &values)
{
    Settings settings(strFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// Runs the event loop of this thread for iMs, sleeping while nothing comes.
void runFor(int iMs)
{
    QEventLoop loop;
    QTimer::singleShot(iMs, &loop, &QEventLoop::quit);
    loop.exec();
}

QVariantMap udpDevice(quint16 uLocalPort, quint16 uRemotePort)
{
    return {{"DeviceType", "Socket"},
            {"DeviceName", "udp"},
            {"Protocol", "Udp"},
            {"Mode", "Server"},
            {"LocalAddress", "127.0.0.1"},
            {"LocalPort", int(uLocalPort)},
            {"RemoteAddress", "127.0.0.1"},
            {"RemotePort", int(uRemotePort)},
            {"OpenMode", "ReadWrite"},
            {"BinaryMode", true}};
}

// CPU of a core and wake-ups per second of this process over the idle time.
void measureIdle(benchmark::State &state, int nDevices, int iSettleMs)
{
    const int iIdleMs = qEnvironmentVariableIsSet("NORVEX_BENCH_IDLE_MS")
        ? qEnvironmentVariableIntValue("NORVEX_BENCH_IDLE_MS")
        : 10000;
    const qint64 iPid = QCoreApplication::applicationPid();
    // Past the start-up (a hung-up line's retries have slowed down by then).
    runFor(iSettleMs);
    const double dCpu0 = cpuSeconds(iPid);
    const qint64 iWake0 = contextSwitches(iPid, "voluntary");
    const qint64 iPreempt0 = contextSwitches(iPid, "nonvoluntary");
    QElapsedTimer timer;
    timer.start();
    runFor(iIdleMs);
    const double dSeconds = double(timer.nsecsElapsed()) / 1e9;
    state.SetIterationTime(dSeconds);
    state.counters["devices"] = nDevices;
    state.counters["cpu_%"] = 100.0 * (cpuSeconds(iPid) - dCpu0) / dSeconds;
    state.counters["wakeups/s"] = double(contextSwitches(iPid, "voluntary") - iWake0) / dSeconds;
    state.counters["preempted/s"] = double(contextSwitches(iPid, "nonvoluntary") - iPreempt0) / dSeconds;
}

void BM_IdleTenPolledDevicesInProcess(benchmark::State &state)
{
    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("idle.nvp"));
    PtyPair pty1;
    PtyPair pty2;
    const quint16 uQuietPort = freeUdpPort();
    QList<QVariantMap> lDevices;
    for (int i = 0; i < 4; ++i)
        lDevices.append(udpDevice(freeUdpPort(), uQuietPort));
    for (const PtyPair *pPty : {&pty1, &pty2})
        lDevices.append({{"DeviceType", "RS232"},
                         {"DeviceName", pPty->slavePath()},
                         {"BaudRate", "115200"},
                         {"DataBits", "8"},
                         {"Parity", "None"},
                         {"StopBits", "1"},
                         {"OpenMode", "ReadWrite"}});
    int nRaw = 0;
    Pcap probe;
    if (isLibPcapLoaded() && probe.open(QStringLiteral("lo"), QString(), 1)) {
        for (int i = 0; i < 2; ++i, ++nRaw)
            lDevices.append({{"DeviceType", "RawSocket"},
                             {"DeviceName", "lo"},
                             {"OpenMode", "ReadWrite"},
                             {"FilterExpression", QStringLiteral("udp and dst port %1").arg(uQuietPort)}});
    }
    // The bus server lives in this thread, as a peer's would.
    std::unique_ptr<QCanBusDevice> pCanServer(
        QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QStringLiteral("can0")));
    if (pCanServer)
        pCanServer->connectDevice();
    for (int i = 0; i < 2; ++i)
        lDevices.append({{"DeviceType", "Can"},
                         {"DeviceName", "/virtualcan/can0"},
                         {"BaudRate", 500000},
                         {"OpenMode", "ReadWrite"}});
    std::vector<std::unique_ptr<ComObject>> vObjects;
    for (int i = 0; i < lDevices.size(); ++i) {
        const QString strGroup = QStringLiteral("Dev%1").arg(i + 1);
        writeDevice(strFile, strGroup, lDevices.at(i));
        auto pObject = std::make_unique<ComObject>(strFile, strGroup);
        if (!pObject->open(strGroup)) {
            state.SkipWithError(
                qPrintable(QStringLiteral("%1 did not open: %2").arg(strGroup, pObject->errorString())));
            return;
        }
        pObject->startDevice();
        vObjects.push_back(std::move(pObject));
    }
    for (auto _ : state) {
        measureIdle(state, int(vObjects.size()), 1000);
        state.counters["raw_devices"] = nRaw;
    }
}

// Idle kinds of BM_IdleKind, in their order.
const char *const kIdleKinds[] = {"udp",         "tcp server",   "tcp client",  "local socket",
                                  "pipe",        "process",      "serial",      "hung-up serial",
                                  "replay real", "replay const", "raw capture", "virtual can"};
constexpr int kIdleKindCount = int(sizeof(kIdleKinds) / sizeof(kIdleKinds[0]));

// Idle devices of the kinds asked for, each with the peer that keeps it
// connected and quiet, in one project file.
struct IdleRig
{
    QTemporaryDir dir;
    QString strFile = dir.filePath(QStringLiteral("idle.nvp"));
    std::vector<std::unique_ptr<ComObject>> vObjects;
    std::vector<std::unique_ptr<PtyPair>> vPtys;
    std::vector<std::unique_ptr<QObject>> vPeers;
    std::unique_ptr<QCanBusDevice> pCanServer;
    quint16 uQuietPort = freeUdpPort();
    int nDevices = 0;
    // Where a hung-up line comes back, and the replay file of the last replay.
    QString strLink;
    QString strReplay;
    ComObject *pLast = nullptr;

    static bool capturePermitted()
    {
        Pcap probe;
        return isLibPcapLoaded() && probe.open(QStringLiteral("lo"), QString(), 1);
    }

    // Opens and starts a device of the kind; the error text when it cannot.
    QString add(const QString &strKind)
    {
        const QString strGroup = QStringLiteral("Dev%1").arg(++nDevices);
        QVariantMap group{{"OpenMode", "ReadWrite"}, {"BinaryMode", true}};
        std::unique_ptr<QTcpServer> pSink;
        const quint16 uPort = freeLoopbackTcpPort();
        if (strKind == QLatin1String("udp")) {
            group = udpDevice(freeUdpPort(), uQuietPort);
        } else if (strKind == QLatin1String("tcp server")) {
            group.insert({{"DeviceType", "Socket"},
                          {"DeviceName", "tcp"},
                          {"Protocol", "Tcp"},
                          {"Mode", "Server"},
                          {"LocalAddress", "127.0.0.1"},
                          {"LocalPort", int(uPort)}});
        } else if (strKind == QLatin1String("tcp client")) {
            pSink = std::make_unique<QTcpServer>();
            if (!pSink->listen(QHostAddress::LocalHost, 0))
                return pSink->errorString();
            group.insert({{"DeviceType", "Socket"},
                          {"DeviceName", "tcp"},
                          {"Protocol", "Tcp"},
                          {"Mode", "Client"},
                          {"RemoteAddress", "127.0.0.1"},
                          {"RemotePort", int(pSink->serverPort())}});
        } else if (strKind == QLatin1String("local socket")) {
            group.insert({{"DeviceType", "Socket"},
                          {"DeviceName", "uds"},
                          {"Protocol", "Uds"},
                          {"Mode", "Server"},
                          {"LocalAddress", dir.filePath(strGroup + QStringLiteral(".sock"))}});
        } else if (strKind == QLatin1String("pipe")) {
            group.insert({{"DeviceType", "Pipe"},
                          {"DeviceName", "pipe"},
                          {"Mode", "Server"},
                          {"RxPipe", dir.filePath(strGroup + QStringLiteral(".pipe"))}});
        } else if (strKind == QLatin1String("process")) {
            group.insert({{"DeviceType", "Process"}, {"DeviceName", "/bin/cat"}});
        } else if (strKind == QLatin1String("serial") || strKind == QLatin1String("hung-up serial")) {
            vPtys.push_back(std::make_unique<PtyPair>());
            if (!vPtys.back()->isValid())
                return QStringLiteral("no pseudo-terminal");
            strLink = dir.filePath(strGroup + QStringLiteral(".tty"));
            QFile::link(vPtys.back()->slavePath(), strLink);
            group.insert({{"DeviceType", "RS232"},
                          {"DeviceName", strLink},
                          {"BaudRate", "115200"},
                          {"DataBits", "8"},
                          {"Parity", "None"},
                          {"StopBits", "1"}});
        } else if (strKind.startsWith(QLatin1String("replay"))) {
            strReplay = dir.filePath(strGroup + QStringLiteral(".nvl"));
            QFile file(strReplay);
            if (!file.open(QIODevice::WriteOnly))
                return file.errorString();
            file.write(MessageRecord::format(Message(QStringLiteral("rec"), QString(), QDateTime::currentDateTime(),
                                                     QStringLiteral("first"), QString())));
            group = QVariantMap{{"DeviceType", "File"},
                                {"DeviceName", QString(strGroup + QStringLiteral(".nvl"))},
                                {"OpenMode", "ReadOnly"},
                                {"IsNorvexFile", true},
                                {"StartWithSimulation", true},
                                {"SendMode", strKind == QLatin1String("replay real") ? "RealTime" : "ConstTime"},
                                {"ConstTimeValue", 10}};
        } else if (strKind == QLatin1String("raw capture")) {
            if (!capturePermitted())
                return QStringLiteral("capture on lo is not permitted here");
            group.insert({{"DeviceType", "RawSocket"},
                          {"DeviceName", "lo"},
                          {"FilterExpression", QStringLiteral("udp and dst port %1").arg(uQuietPort)}});
        } else {
            // The bus server lives in this thread, as a peer's would.
            if (!pCanServer) {
                pCanServer.reset(
                    QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QStringLiteral("can0")));
                if (!pCanServer || !pCanServer->connectDevice())
                    return QStringLiteral("no virtual CAN bus");
            }
            group.insert({{"DeviceType", "Can"}, {"DeviceName", "/virtualcan/can0"}, {"BaudRate", 500000}});
        }
        writeDevice(strFile, strGroup, group);
        auto pObject = std::make_unique<ComObject>(strFile, strGroup);
        if (!pObject->open(strGroup))
            return QStringLiteral("%1 (%2) did not open: %3").arg(strGroup, strKind, pObject->errorString());
        pObject->startDevice();
        pObject->startSimulation();
        pLast = pObject.get();
        vObjects.push_back(std::move(pObject));
        // The peers that keep the streams connected.
        if (strKind == QLatin1String("tcp server")) {
            auto pPeer = std::make_unique<QTcpSocket>();
            pPeer->connectToHost(QHostAddress::LocalHost, uPort);
            if (!pPeer->waitForConnected(5000))
                return QStringLiteral("no connection to the TCP server");
            vPeers.push_back(std::move(pPeer));
        } else if (strKind == QLatin1String("tcp client")) {
            if (!pSink->hasPendingConnections() && !pSink->waitForNewConnection(5000))
                return QStringLiteral("the TCP client did not connect");
            vPeers.emplace_back(pSink->nextPendingConnection());
            vPeers.push_back(std::move(pSink));
        } else if (strKind == QLatin1String("local socket") || strKind == QLatin1String("pipe")) {
            auto pPeer = std::make_unique<QLocalSocket>();
            pPeer->connectToServer(strKind == QLatin1String("pipe")
                                       ? LocalPipe::socketPath(dir.filePath(strGroup + QStringLiteral(".pipe")))
                                       : dir.filePath(strGroup + QStringLiteral(".sock")));
            if (!pPeer->waitForConnected(5000))
                return QStringLiteral("no connection to the %1").arg(strKind);
            vPeers.push_back(std::move(pPeer));
        } else if (strKind == QLatin1String("hung-up serial")) {
            // The other side goes: the line hangs up.
            vPtys.back()->closeSlave();
            vPtys.back()->closeMaster();
        }
        return QString();
    }

    // A record appended to the last replay's file, or a new terminal where
    // the hung-up line was: ms until the device hands up what comes then.
    double pickUpMs(const QString &strKind)
    {
        int nReceived = 0;
        const QMetaObject::Connection got =
            QObject::connect(pLast, &ComObject::signalVMessage, [&nReceived](const Message &) { ++nReceived; });
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<PtyPair> pBack;
        if (strKind == QLatin1String("hung-up serial")) {
            pBack = std::make_unique<PtyPair>();
            QFile::remove(strLink);
            QFile::link(pBack->slavePath(), strLink);
            // Written at once: it waits on the line until the device is back.
            pBack->writeAll("back");
        } else {
            QFile file(strReplay);
            file.open(QIODevice::Append);
            file.write(MessageRecord::format(Message(QStringLiteral("rec"), QString(), QDateTime::currentDateTime(),
                                                     QStringLiteral("appended"), QString())));
        }
        while (nReceived == 0 && timer.elapsed() < 10000)
            runFor(1);
        QObject::disconnect(got);
        if (pBack)
            vPtys.push_back(std::move(pBack));
        return nReceived > 0 ? double(timer.nsecsElapsed()) / 1e6 : -1;
    }
};

// One idle device of the kind (kIdleKinds) alone in this process.
void BM_IdleKind(benchmark::State &state)
{
    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
    const QString strKind = QString::fromLatin1(kIdleKinds[state.range(0)]);
    state.SetLabel(strKind.toStdString());
    IdleRig rig;
    const QString strError = rig.add(strKind);
    if (!strError.isEmpty()) {
        state.SkipWithError(qPrintable(strError));
        return;
    }
    for (auto _ : state) {
        measureIdle(state, 1, 2000);
        if (strKind.startsWith(QLatin1String("replay")) || strKind == QLatin1String("hung-up serial"))
            state.counters["pickup_ms"] = rig.pickUpMs(strKind);
    }
}

// One idle device of every kind together (raw capture where permitted).
void BM_IdleEveryKind(benchmark::State &state)
{
    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
    IdleRig rig;
    for (const char *pszKind : kIdleKinds) {
        const QString strKind = QString::fromLatin1(pszKind);
        if (strKind == QLatin1String("raw capture") && !IdleRig::capturePermitted())
            continue;
        const QString strError = rig.add(strKind);
        if (!strError.isEmpty()) {
            state.SkipWithError(qPrintable(strError));
            return;
        }
    }
    for (auto _ : state)
        measureIdle(state, int(rig.vObjects.size()), 2000);
}

// The device of a latency row and a peer that puts one message on its way.
struct LatencyRig
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPair> pPty;
    std::unique_ptr<QCanBusDevice> pCanPeer;
    QUdpSocket udpPeer;
    quint16 uPort = freeUdpPort();
    std::unique_ptr<ComObject> pObject;

    // Opens and starts the device; the error text when it cannot.
    QString open(int iKind)
    {
        QVariantMap group{{"OpenMode", "ReadWrite"}, {"BinaryMode", true}};
        switch (iKind) {
        case 0:
            group = udpDevice(uPort, freeUdpPort());
            break;
        case 1:
            pPty = std::make_unique<PtyPair>();
            group.insert({{"DeviceType", "RS232"},
                          {"DeviceName", pPty->slavePath()},
                          {"BaudRate", "115200"},
                          {"DataBits", "8"},
                          {"Parity", "None"},
                          {"StopBits", "1"}});
            break;
        case 2: {
            Pcap probe;
            if (!isLibPcapLoaded() || !probe.open(QStringLiteral("lo"), QString(), 1))
                return QStringLiteral("capture on lo is not permitted here");
            group.insert({{"DeviceType", "RawSocket"},
                          {"DeviceName", "lo"},
                          {"FilterExpression", QStringLiteral("udp and dst port %1").arg(uPort)}});
            break;
        }
        default:
            pCanPeer.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QStringLiteral("can0")));
            if (!pCanPeer || !pCanPeer->connectDevice())
                return QStringLiteral("no virtual CAN bus");
            group.insert({{"DeviceType", "Can"}, {"DeviceName", "/virtualcan/can0"}, {"BaudRate", 500000}});
            break;
        }
        const QString strFile = dir.filePath(QStringLiteral("latency.nvp"));
        writeDevice(strFile, QStringLiteral("Dev"), group);
        pObject = std::make_unique<ComObject>(strFile, QStringLiteral("Dev"));
        if (!pObject->open(QStringLiteral("Dev")))
            return pObject->errorString();
        pObject->startDevice();
        if (pCanPeer) {
            // Frames reach the new interface once the bus server heard from it.
            pObject->sendMessage(Message(QString(), QString(), QDateTime::currentDateTime(),
                                         QByteArray::fromHex("000007AA00"), QString()));
            runFor(500);
        }
        return QString();
    }

    void send(int iKind, const QByteArray &baData)
    {
        if (pPty)
            pPty->writeAll(baData);
        else if (pCanPeer)
            pCanPeer->writeFrame(QCanBusFrame(0x123, baData.left(8)));
        else
            udpPeer.writeDatagram(baData, QHostAddress::LocalHost, uPort);
        Q_UNUSED(iKind);
    }
};

// From a peer's send until the device of the kind hands the message up:
// 0 UDP, 1 serial line on a pty, 2 raw capture on lo, 3 virtual CAN.
void BM_ReceiveLatency(benchmark::State &state)
{
    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
    const int iKind = int(state.range(0));
    LatencyRig rig;
    const QString strError = rig.open(iKind);
    if (!strError.isEmpty()) {
        state.SkipWithError(qPrintable(strError));
        return;
    }
    QElapsedTimer timer;
    int nReceived = 0;
    QObject::connect(rig.pObject.get(), &ComObject::signalVMessage, [&nReceived](const Message &) { ++nReceived; });
    for (auto _ : state) {
        QList<double> lMs;
        for (int i = 0; i < 200; ++i) {
            const int nBefore = nReceived;
            QEventLoop loop;
            const QMetaObject::Connection got =
                QObject::connect(rig.pObject.get(), &ComObject::signalVMessage, &loop, &QEventLoop::quit);
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            timer.start();
            rig.send(iKind, QByteArray::number(i));
            if (nReceived == nBefore)
                loop.exec();
            QObject::disconnect(got);
            if (nReceived > nBefore)
                lMs.append(double(timer.nsecsElapsed()) / 1e6);
            // Apart, so that every message goes up on its own.
            runFor(10);
        }
        state.SetIterationTime(1);
        if (lMs.isEmpty()) {
            state.SkipWithError("nothing arrived");
            return;
        }
        std::sort(lMs.begin(), lMs.end());
        state.counters["median_ms"] = lMs.at(lMs.size() / 2);
        state.counters["p99_ms"] = lMs.at(qMin(lMs.size() - 1, lMs.size() * 99 / 100));
        state.counters["received"] = lMs.size();
    }
}

// A serial line whose far end stops reading, with a backlog of 10 MiB queued
// to it: CPU of a core and wake-ups per second of this process while the
// line is stalled (as BM_IdleKind measures them); then the far end reads
// again, and every byte must come out in order (in_order 1; drain_ms until
// the last one did). 0: no handshake, 1: hardware handshake (a
// pseudo-terminal has no lines that hold it: it stalls by its full buffer).
void BM_StalledSerial(benchmark::State &state)
{
    const bool bHardware = state.range(0) == 1;
    state.SetLabel(bHardware ? "hardware handshake" : "no handshake");
    QTemporaryDir dir;
    PtyPair pty;
    if (!pty.isValid()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const QString strFile = dir.filePath(QStringLiteral("stalled.nvp"));
    writeDevice(strFile, QStringLiteral("Dev"),
                {{"DeviceType", "RS232"},
                 {"DeviceName", pty.slavePath()},
                 {"BaudRate", "115200"},
                 {"DataBits", "8"},
                 {"Parity", "None"},
                 {"StopBits", "1"},
                 {"Handshake", bHardware ? "Hardware" : "None"},
                 {"OpenMode", "ReadWrite"}});
    ComObject object(strFile, QStringLiteral("Dev"));
    if (!object.open(QStringLiteral("Dev"))) {
        state.SkipWithError(qPrintable(object.errorString()));
        return;
    }
    object.startDevice();
    // 160 pieces of 64 KiB, each numbered, so that a lost or reordered one shows.
    QByteArray baAll;
    for (int i = 0; i < 160; ++i) {
        QByteArray baPiece(64 * 1024, char('a' + i % 26));
        baPiece.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
        baAll += baPiece;
        object.sendMessage(Message(QString(), QString(), QDateTime::currentDateTime(), baPiece, QString()));
    }
    ComDevice *pDevice = object.comThread()->comDevice();
    QElapsedTimer waited;
    waited.start();
    while (pDevice->pendingBytes() == 0 && waited.elapsed() < 10000)
        runFor(10);
    for (auto _ : state) {
        measureIdle(state, 1, 2000);
        QElapsedTimer timer;
        timer.start();
        const QByteArray baOut = pty.readExactly(baAll.size(), 120000);
        state.counters["drain_ms"] = double(timer.nsecsElapsed()) / 1e6;
        state.counters["in_order"] = baOut == baAll ? 1 : 0;
    }
}

} // namespace

BENCHMARK(BM_IdleTenPolledDevicesInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleKind)->DenseRange(0, kIdleKindCount - 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleEveryKind)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ReceiveLatency)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StalledSerial)->DenseRange(0, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

NORVEX_BENCHMARK_MAIN();
