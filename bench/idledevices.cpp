// Ten idle devices of the kinds that used to poll, in this process: four UDP,
// two serial lines on ptys, two raw captures on lo (skipped where capture is
// not permitted) and two virtual CAN interfaces, opened and started with
// nothing arriving. CPU time of the whole process and its wake-ups per second
// from /proc over 10 s (NORVEX_BENCH_IDLE_MS). And the latency of each of
// these kinds: a peer's send until the device hands it up (median and 99th
// percentile of 200 messages sent 10 ms apart; 0 UDP, 1 serial, 2 raw, 3 CAN).
#include "core/settings.h"
#include "devices/comobject.h"
#include "devices/pcap.h"

#include "common/ptypair.h"
#include "common/streamconnect.h"

#include "benchmain.h"
#include "procstatus.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QElapsedTimer>
#include <QEventLoop>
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
    const int iIdleMs = qEnvironmentVariableIsSet("NORVEX_BENCH_IDLE_MS")
        ? qEnvironmentVariableIntValue("NORVEX_BENCH_IDLE_MS")
        : 10000;
    const qint64 iPid = QCoreApplication::applicationPid();
    for (auto _ : state) {
        // Past the start-up.
        runFor(1000);
        const double dCpu0 = cpuSeconds(iPid);
        const qint64 iWake0 = contextSwitches(iPid, "voluntary");
        const qint64 iPreempt0 = contextSwitches(iPid, "nonvoluntary");
        QElapsedTimer timer;
        timer.start();
        runFor(iIdleMs);
        const double dSeconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(dSeconds);
        state.counters["devices"] = double(vObjects.size());
        state.counters["raw_devices"] = nRaw;
        state.counters["cpu_%"] = 100.0 * (cpuSeconds(iPid) - dCpu0) / dSeconds;
        state.counters["wakeups/s"] = double(contextSwitches(iPid, "voluntary") - iWake0) / dSeconds;
        state.counters["preempted/s"] = double(contextSwitches(iPid, "nonvoluntary") - iPreempt0) / dSeconds;
    }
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

} // namespace

BENCHMARK(BM_IdleTenPolledDevicesInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ReceiveLatency)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN();
