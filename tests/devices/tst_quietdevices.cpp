// Devices that wait on their descriptors: an idle device does not wake its
// worker, data still arrives at once, and what the kernel or the capture
// library drops is counted and traced.
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"
#include "devices/pcap.h"
#include "devices/platform/localpipe.h"

#include "core/messagerecord.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/ptypair.h"
#include "common/streamconnect.h"
#include "common/tracecapture.h"
#include "ethernetpeer.h"
#include "workertestutil.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Context switches of one thread of this process so far: each is a wake-up
// or a preemption.
qint64 threadSwitches(qint64 iTid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/status").arg(iTid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 n = 0;
    for (const QByteArray &baLine : file.readAll().split('\n')) {
        if (baLine.startsWith("voluntary_ctxt_switches:") || baLine.startsWith("nonvoluntary_ctxt_switches:"))
            n += baLine.mid(baLine.indexOf(':') + 1).trimmed().toLongLong();
    }
    return n;
}

// The bytes came up (as hex in binary mode, as text from a replay).
bool received(const QSignalSpy &spy, const QByteArray &baData)
{
    const QString strAll = spiedPayloads(spy).join(QString());
    return strAll.contains(QString::fromLatin1(baData.toHex().toUpper()))
        || strAll.contains(QString::fromLatin1(baData));
}

// The kernel's id of the worker thread of the object.
qint64 workerTid(ComObject *pObject)
{
    qint64 iTid = -1;
    QMetaObject::invokeMethod(
        pObject->comThread()->comDevice(), [&iTid] { iTid = qint64(::syscall(SYS_gettid)); },
        Qt::BlockingQueuedConnection);
    return iTid;
}

} // namespace

class TestQuietDevices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void idleDeviceDoesNotWake_data();
    void idleDeviceDoesNotWake();
    void captureBurstIsCountedWhole();
    void kernelDropsOfDatagramsAreCounted();

private:
    // Opens and starts the device of the row; the peer's send puts bytes
    // (or a frame) on its way to it.
    std::unique_ptr<ComObject> openKind(const QString &strKind);
    void sendFromPeer(const QString &strKind, const QByteArray &baData);
    // The hung-up line's other side closes; or a new one comes under its name.
    void hangUpAndComeBack(bool bBack);

    QString m_strFile;
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<PtyPair> m_pPty;
    QCanBusDevice *m_pCanPeer = nullptr;
    std::unique_ptr<QUdpSocket> m_pUdpPeer;
    quint16 m_uPort = 0;
    // The peer of a stream device (TCP, local socket, pipe), and the server a
    // TCP client device connects to.
    std::unique_ptr<QIODevice> m_pStreamPeer;
    std::unique_ptr<QTcpServer> m_pTcpSink;
    // The link a hung-up line's device opens: it leads to m_pPty's slave.
    QString m_strLink;
    QString m_strReplay;
    ComObject *m_pObject = nullptr;
};

void TestQuietDevices::initTestCase()
{
    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
}

void TestQuietDevices::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    m_strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
    // The peer sends from a port of its own: a capture takes only the test's
    // traffic, from that port to m_uPort.
    m_pUdpPeer = std::make_unique<QUdpSocket>();
    QVERIFY(m_pUdpPeer->bind(QHostAddress::LocalHost, 0));
    do
        m_uPort = freeUdpPort();
    while (m_uPort == m_pUdpPeer->localPort());
}

void TestQuietDevices::cleanup()
{
    m_pStreamPeer.reset();
    m_pTcpSink.reset();
    m_pUdpPeer.reset();
    m_pPty.reset();
    m_pDir.reset();
    m_pObject = nullptr;
}

std::unique_ptr<ComObject> TestQuietDevices::openKind(const QString &strKind)
{
    QVariantMap group{{"Title", "Dev"}, {"OpenMode", "ReadWrite"}, {"BinaryMode", true}};
    if (strKind == QLatin1String("udp")) {
        group.insert({{"DeviceType", "Socket"},
                      {"DeviceName", "udp"},
                      {"Protocol", "Udp"},
                      {"Mode", "Server"},
                      {"LocalAddress", "127.0.0.1"},
                      {"LocalPort", int(m_uPort)},
                      {"RemoteAddress", "127.0.0.1"},
                      {"RemotePort", int(freeUdpPort())}});
    } else if (strKind == QLatin1String("serial") || strKind == QLatin1String("hung-up serial")) {
        m_pPty = std::make_unique<PtyPair>();
        if (!m_pPty->isValid())
            return nullptr;
        // A hung-up line comes back under the same name (a link, as socat makes).
        m_strLink = m_pDir->filePath(QStringLiteral("ttyLink"));
        if (!QFile::link(m_pPty->slavePath(), m_strLink))
            return nullptr;
        group.insert({{"DeviceType", "RS232"},
                      {"DeviceName", strKind == QLatin1String("serial") ? m_pPty->slavePath() : m_strLink},
                      {"BaudRate", "115200"},
                      {"DataBits", "8"},
                      {"Parity", "None"},
                      {"StopBits", "1"}});
    } else if (strKind == QLatin1String("tcp server")) {
        m_uPort = freeLoopbackTcpPort();
        group.insert({{"DeviceType", "Socket"},
                      {"DeviceName", "tcp"},
                      {"Protocol", "Tcp"},
                      {"Mode", "Server"},
                      {"LocalAddress", "127.0.0.1"},
                      {"LocalPort", int(m_uPort)}});
    } else if (strKind == QLatin1String("tcp client")) {
        m_pTcpSink = std::make_unique<QTcpServer>();
        if (!m_pTcpSink->listen(QHostAddress::LocalHost, 0))
            return nullptr;
        group.insert({{"DeviceType", "Socket"},
                      {"DeviceName", "tcp"},
                      {"Protocol", "Tcp"},
                      {"Mode", "Client"},
                      {"RemoteAddress", "127.0.0.1"},
                      {"RemotePort", int(m_pTcpSink->serverPort())}});
    } else if (strKind == QLatin1String("local socket")) {
        group.insert({{"DeviceType", "Socket"},
                      {"DeviceName", "uds"},
                      {"Protocol", "Uds"},
                      {"Mode", "Server"},
                      {"LocalAddress", m_pDir->filePath(QStringLiteral("quiet.sock"))}});
    } else if (strKind == QLatin1String("pipe")) {
        group.insert({{"DeviceType", "Pipe"},
                      {"DeviceName", "pipe"},
                      {"Mode", "Server"},
                      {"RxPipe", m_pDir->filePath(QStringLiteral("quiet.pipe"))}});
    } else if (strKind == QLatin1String("process")) {
        group.insert({{"DeviceType", "Process"}, {"DeviceName", "/bin/cat"}});
    } else if (strKind.startsWith(QLatin1String("replay"))) {
        // A replay that has sent its one record waits at the end of its file.
        m_strReplay = m_pDir->filePath(QStringLiteral("quiet.nvl"));
        QFile file(m_strReplay);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        file.write(MessageRecord::format(Message(QStringLiteral("rec"), QString(), QDateTime::currentDateTime(),
                                                 QStringLiteral("start"), QString())));
        file.close();
        const bool bRealTime = strKind == QLatin1String("replay real time");
        group.insert({{"DeviceType", "File"},
                      {"DeviceName", "quiet.nvl"},
                      {"OpenMode", "ReadOnly"},
                      {"IsNorvexFile", true},
                      {"StartWithSimulation", true},
                      {"SendMode", bRealTime ? "RealTime" : "ConstTime"},
                      {"BinaryMode", false},
                      {"ConstTimeValue", 10}});
    } else if (strKind == QLatin1String("can")) {
        if (!m_pCanPeer) {
            // The peer opens first: the virtual bus server lives in this thread.
            m_pCanPeer = QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QStringLiteral("can0"));
            if (!m_pCanPeer)
                return nullptr;
            m_pCanPeer->setParent(this);
            if (!m_pCanPeer->connectDevice()
                || !QTest::qWaitFor([this] { return m_pCanPeer->state() == QCanBusDevice::ConnectedState; },
                                    testDeadlineMs()))
                return nullptr;
        }
        group.insert({{"DeviceType", "Can"}, {"DeviceName", "/virtualcan/can0"}, {"BaudRate", 500000}});
    } else {
        group.insert(
            {{"DeviceType", "RawSocket"},
             {"DeviceName", "lo"},
             {"FilterExpression",
              QStringLiteral("udp and src port %1 and dst port %2").arg(m_pUdpPeer->localPort()).arg(m_uPort)}});
    }
    writeGroup(m_strFile, QStringLiteral("Dev"), group);
    auto pObject = std::make_unique<ComObject>(m_strFile, QStringLiteral("Dev"));
    if (!pObject->open(QStringLiteral("Dev"))) {
        qWarning("open failed: %s", qPrintable(pObject->errorString()));
        return nullptr;
    }
    pObject->startDevice();
    pObject->startSimulation();
    m_pObject = pObject.get();
    if (strKind == QLatin1String("tcp server")) {
        auto pPeer = std::make_unique<QTcpSocket>();
        pPeer->connectToHost(QHostAddress::LocalHost, m_uPort);
        if (!pPeer->waitForConnected(testDeadlineMs()))
            return nullptr;
        m_pStreamPeer = std::move(pPeer);
    } else if (strKind == QLatin1String("tcp client")) {
        if (!m_pTcpSink->hasPendingConnections() && !m_pTcpSink->waitForNewConnection(testDeadlineMs()))
            return nullptr;
        m_pStreamPeer.reset(m_pTcpSink->nextPendingConnection());
    } else if (strKind == QLatin1String("local socket") || strKind == QLatin1String("pipe")) {
        auto pPeer = std::make_unique<QLocalSocket>();
        pPeer->connectToServer(strKind == QLatin1String("pipe")
                                   ? LocalPipe::socketPath(m_pDir->filePath(QStringLiteral("quiet.pipe")))
                                   : m_pDir->filePath(QStringLiteral("quiet.sock")));
        if (!pPeer->waitForConnected(testDeadlineMs()))
            return nullptr;
        m_pStreamPeer = std::move(pPeer);
    }
    if (strKind == QLatin1String("can")) {
        // Frames reach the new interface once the bus server heard from it.
        int nHeard = 0;
        const QMetaObject::Connection heard = connect(m_pCanPeer, &QCanBusDevice::framesReceived, this,
                                                      [&] { nHeard += int(m_pCanPeer->readAllFrames().size()); });
        pObject->sendMessage(
            Message(QString(), QString(), QDateTime::currentDateTime(), QByteArray::fromHex("000007AA00"), QString()));
        const bool bHeard = QTest::qWaitFor([&] { return nHeard > 0; }, testDeadlineMs());
        disconnect(heard);
        if (!bHeard)
            return nullptr;
    }
    return pObject;
}

void TestQuietDevices::sendFromPeer(const QString &strKind, const QByteArray &baData)
{
    if (strKind == QLatin1String("serial") || strKind == QLatin1String("hung-up serial")) {
        QVERIFY(m_pPty->writeAll(baData));
    } else if (strKind == QLatin1String("can")) {
        QCanBusFrame frame(0x123, baData);
        QVERIFY(m_pCanPeer->writeFrame(frame));
    } else if (m_pStreamPeer) {
        QCOMPARE(m_pStreamPeer->write(baData), qint64(baData.size()));
        if (auto *pTcp = qobject_cast<QAbstractSocket *>(m_pStreamPeer.get()))
            QVERIFY(pTcp->waitForBytesWritten(testDeadlineMs()));
        else
            QVERIFY(static_cast<QLocalSocket *>(m_pStreamPeer.get())->waitForBytesWritten(testDeadlineMs()));
    } else if (strKind == QLatin1String("process")) {
        // The program answers with what it is sent.
        m_pObject->sendMessage(Message(QString(), QString(), QDateTime::currentDateTime(), baData, QString()));
    } else if (strKind.startsWith(QLatin1String("replay"))) {
        // A record appended to the file.
        QFile file(m_strReplay);
        QVERIFY(file.open(QIODevice::Append));
        file.write(MessageRecord::format(Message(QStringLiteral("rec"), QString(), QDateTime::currentDateTime(),
                                                 QString::fromLatin1(baData), QString())));

    } else {
        QCOMPARE(m_pUdpPeer->writeDatagram(baData, QHostAddress::LocalHost, m_uPort), qint64(baData.size()));
    }
}

void TestQuietDevices::hangUpAndComeBack(bool bBack)
{
    if (!bBack) {
        TraceCapture trace;
        m_pPty->closeSlave();
        m_pPty->closeMaster();
        QVERIFY(trace.waitFor(QStringLiteral("hung up")));
        return;
    }
    // A new terminal under the link's name.
    TraceCapture trace;
    m_pPty = std::make_unique<PtyPair>();
    QVERIFY(m_pPty->isValid());
    QVERIFY(QFile::remove(m_strLink));
    QVERIFY(QFile::link(m_pPty->slavePath(), m_strLink));
    QVERIFY(trace.waitFor(QStringLiteral(" is back")));
}

void TestQuietDevices::idleDeviceDoesNotWake_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("UDP") << "udp";
    QTest::newRow("TCP server with a quiet client") << "tcp server";
    QTest::newRow("TCP client of a quiet server") << "tcp client";
    QTest::newRow("local socket server with a quiet client") << "local socket";
    QTest::newRow("pipe server with a quiet client") << "pipe";
    QTest::newRow("quiet child process") << "process";
    QTest::newRow("serial line on a pty") << "serial";
    QTest::newRow("hung-up serial line that comes back") << "hung-up serial";
    QTest::newRow("replay in real time at the end of its file") << "replay real time";
    QTest::newRow("replay in constant time at the end of its file") << "replay constant time";
    QTest::newRow("virtual CAN") << "can";
    QTest::newRow("raw capture on lo") << "raw";
}

// Started and connected, with nothing arriving, the worker sleeps; what then
// comes is read at once (a record appended to a replayed file, a hung-up
// line that is back), and the worker sleeps again.
void TestQuietDevices::idleDeviceDoesNotWake()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("raw")) {
        const QString strReason = EthernetPeer::captureUnavailable(QStringLiteral("lo"));
        if (!strReason.isEmpty())
            QSKIP(qPrintable(strReason));
    }
    const std::unique_ptr<ComObject> pObject = openKind(kind);
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    const qint64 iTid = workerTid(pObject.get());
    QVERIFY(iTid > 0);
    const bool bHangsUp = kind == QLatin1String("hung-up serial");
    for (int iRound = 0; iRound < 2; ++iRound) {
        if (bHangsUp && iRound == 1)
            hangUpAndComeBack(true);
        // What comes is handed up (the first round also ends the start-up).
        const QByteArray baData = QByteArray("ping") + char('0' + iRound);
        const qsizetype nBefore = spy.size();
        const auto arrived = [&] { return spy.size() > nBefore && received(spy, baData); };
        sendFromPeer(kind, baData);
        // A datagram may be lost on a busy loopback (its backlog full of
        // other programs' traffic): it is sent again until one arrives.
        if (kind == QLatin1String("udp") || kind == QLatin1String("raw")) {
            const QDeadlineTimer deadline(testDeadlineMs());
            while (!arrived() && !deadline.hasExpired()) {
                if (!spy.wait(scaledMs(200)) && !arrived())
                    sendFromPeer(kind, baData);
            }
        }
        NORVEX_TRY_VERIFY(arrived());
        if (bHangsUp && iRound == 0)
            hangUpAndComeBack(false);
        syncWith(pObject->comThread()->comDevice());
        // A second with nothing arriving: a poll every millisecond would wake
        // the worker a thousand times.
        const qint64 iBefore = threadSwitches(iTid);
        QElapsedTimer timer;
        timer.start();
        QTest::qWait(1000);
        const qint64 iWakes = threadSwitches(iTid) - iBefore;
        const double dPerSecond = 1000.0 * double(iWakes) / double(qMax<qint64>(1, timer.elapsed()));
        QVERIFY2(dPerSecond < 20, qPrintable(QStringLiteral("%1 wake-ups per second").arg(dPerSecond)));
    }
}

// A burst of frames on lo: every frame is handed up or counted as dropped.
void TestQuietDevices::captureBurstIsCountedWhole()
{
    const QString strReason = EthernetPeer::captureUnavailable(QStringLiteral("lo"));
    if (!strReason.isEmpty())
        QSKIP(qPrintable(strReason));
    const std::unique_ptr<ComObject> pObject = openKind(QStringLiteral("raw"));
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    // The capture runs once a first frame comes through.
    const QDeadlineTimer deadline(testDeadlineMs());
    while (spy.isEmpty() && !deadline.hasExpired()) {
        sendFromPeer(QStringLiteral("raw"), "warm-up");
        spy.wait(50);
    }
    QVERIFY(!spy.isEmpty());
    const QString strMarker = QString::fromLatin1(QByteArray("burst ").toHex().toUpper());
    const auto received = [&] {
        quint64 n = 0;
        for (qsizetype i = 0; i < spy.size(); ++i)
            n += spiedMessage(spy, i).m_strPayload.contains(strMarker) ? 1 : 0;
        return n;
    };
    TraceCapture trace;
    const quint64 uDroppedBefore = pObject->comThread()->droppedMessages();
    quint64 nSent = 0;
    for (int i = 0; i < 2000; ++i) {
        if (m_pUdpPeer->writeDatagram(QByteArray("burst ") + QByteArray::number(i), QHostAddress::LocalHost, m_uPort)
            > 0)
            ++nSent;
    }
    const auto accounted = [&] { return received() + (pObject->comThread()->droppedMessages() - uDroppedBefore); };
    NORVEX_TRY_VERIFY(accounted() >= nSent);
    QVERIFY2(received() == nSent || trace.contains(QStringLiteral("dropped")),
             qPrintable(QStringLiteral("%1 of %2 captured").arg(received()).arg(nSent)));
}

// Datagrams that come while the worker cannot read overflow the socket's
// buffer: the kernel's drops are counted with the device's and traced.
void TestQuietDevices::kernelDropsOfDatagramsAreCounted()
{
    TraceCapture trace;
    const std::unique_ptr<ComObject> pObject = openKind(QStringLiteral("udp"));
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    sendFromPeer(QStringLiteral("udp"), "first");
    NORVEX_TRY_VERIFY(spy.size() > 0);
    const qsizetype nBefore = spy.size();
    const quint64 uDroppedBefore = pObject->comThread()->droppedMessages();
    // The worker is kept busy while far more than a socket buffer arrives.
    QSemaphore busy;
    QSemaphore going;
    QMetaObject::invokeMethod(pObject->comThread()->comDevice(), [&] {
        going.release();
        busy.tryAcquire(1, testDeadlineMs());
    });
    QVERIFY(going.tryAcquire(1, testDeadlineMs()));
    const QByteArray baPayload(1000, 'd');
    quint64 nSent = 0;
    for (int i = 0; i < 4000; ++i) {
        if (m_pUdpPeer->writeDatagram(baPayload, QHostAddress::LocalHost, m_uPort) > 0)
            ++nSent;
    }
    busy.release();
    const auto accounted = [&] {
        return quint64(spy.size() - nBefore) + (pObject->comThread()->droppedMessages() - uDroppedBefore);
    };
    NORVEX_TRY_COMPARE(accounted(), nSent);
    QVERIFY(pObject->comThread()->droppedMessages() > uDroppedBefore);
    QVERIFY(trace.contains(QStringLiteral("dropped by the kernel")));
}

QTEST_GUILESS_MAIN(TestQuietDevices)
#include "tst_quietdevices.moc"
