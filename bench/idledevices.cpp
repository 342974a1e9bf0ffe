// Ten idle devices of the kinds that used to poll, in this process: four UDP,
// two serial lines on ptys, two raw captures on lo (skipped where capture is
// not permitted) and two virtual CAN interfaces, opened and started with
// nothing arriving. CPU time of the whole process and its wake-ups per second
// from /proc over 10 s (NORVEX_BENCH_IDLE_MS). And the latency of the polled
// kinds: a datagram into a UDP device until the device hands it up (median
// and 99th percentile of 200 datagrams sent 10 ms apart).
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

void BM_UdpReceiveLatency(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("latency.nvp"));
    const quint16 uPort = freeUdpPort();
    writeDevice(strFile, QStringLiteral("Udp"), udpDevice(uPort, freeUdpPort()));
    ComObject object(strFile, QStringLiteral("Udp"));
    if (!object.open(QStringLiteral("Udp"))) {
        state.SkipWithError("the UDP device did not open");
        return;
    }
    object.startDevice();
    QElapsedTimer timer;
    int nReceived = 0;
    QObject::connect(&object, &ComObject::signalVMessage, [&nReceived](const Message &) { ++nReceived; });
    QUdpSocket sender;
    for (auto _ : state) {
        QList<double> lMs;
        for (int i = 0; i < 200; ++i) {
            const int nBefore = nReceived;
            timer.start();
            sender.writeDatagram(QByteArray::number(i), QHostAddress::LocalHost, uPort);
            QEventLoop loop;
            const QMetaObject::Connection got =
                QObject::connect(&object, &ComObject::signalVMessage, &loop, &QEventLoop::quit);
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            if (nReceived == nBefore)
                loop.exec();
            QObject::disconnect(got);
            if (nReceived > nBefore)
                lMs.append(double(timer.nsecsElapsed()) / 1e6);
            runFor(10);
        }
        state.SetIterationTime(1);
        if (lMs.isEmpty()) {
            state.SkipWithError("no datagram arrived");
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
BENCHMARK(BM_UdpReceiveLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN();
