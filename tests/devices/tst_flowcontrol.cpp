#include "core/messagerecord.h"
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"
#include "devices/platform/localpipe.h"

#include "common/deadline.h"
#include "common/ptypair.h"
#include "common/streamconnect.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Key = QStringLiteral("Device1");
constexpr qsizetype HighBytes = 64 * 1024;
constexpr int HighEntries = 256;

// Waits for fnDone without running this thread's events: the GUI thread is held
// back, so nothing queued for it is delivered meanwhile.
bool waitHeldBack(const std::function<bool()> &fnDone, int iTimeoutMs = testDeadlineMs())
{
    const QDeadlineTimer deadline(iTimeoutMs);
    while (!fnDone()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
    return true;
}

// Waits (GUI thread held back) until fnProgress has not moved for iQuietMs:
// the source is stalled. A source that only ran slowly meanwhile is still far
// from done, so a quiet spell of a loaded machine passes for a stall, harmlessly.
bool waitForStall(const std::function<qint64()> &fnProgress, int iQuietMs = scaledMs(300))
{
    qint64 iLast = fnProgress();
    QElapsedTimer quiet;
    quiet.start();
    const QDeadlineTimer deadline(testDeadlineMs());
    while (quiet.elapsed() < iQuietMs) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
        const qint64 iNow = fnProgress();
        if (iNow != iLast) {
            iLast = iNow;
            quiet.restart();
        }
    }
    return true;
}

// Numbered lines, iBytes in all (at least).
QByteArray numberedLines(qsizetype iBytes)
{
    QByteArray ba;
    ba.reserve(iBytes + 64);
    for (int i = 0; ba.size() < iBytes; ++i)
        ba += QByteArray::number(i).rightJustified(8, '0') + " a line of the flood\n";
    return ba;
}

// Connects a stream socket (TCP on 127.0.0.1:uPort, or local on strPath) and
// writes the payload from a thread of its own with blocking writes, then closes.
class StreamPeer
{
public:
    StreamPeer(const QByteArray &baPayload, quint16 uPort, const QString &strPath)
        : m_baPayload(baPayload)
    {
        m_fd = uPort ? connectLoopbackTcp(uPort) : connectLocalStream(strPath);
        m_bOwnFd = true;
        if (m_fd >= 0)
            start();
    }
    // Writes to a descriptor it does not own (which may be non-blocking).
    StreamPeer(const QByteArray &baPayload, int fd)
        : m_baPayload(baPayload)
        , m_fd(fd)
    {
        start();
    }
    // A writer still blocked (a failed test) is woken by the shutdown.
    ~StreamPeer()
    {
        m_bQuit = true;
        if (m_bOwnFd && m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_bOwnFd && m_fd >= 0)
            ::close(m_fd);
    }
    StreamPeer(const StreamPeer &) = delete;
    StreamPeer &operator=(const StreamPeer &) = delete;

    bool connected() const { return m_fd >= 0; }
    qint64 written() const { return m_iWritten; }
    bool done() const { return m_iWritten == m_baPayload.size(); }

private:
    void start()
    {
        m_thread = std::thread([this] {
            qint64 iDone = 0;
            while (iDone < m_baPayload.size() && !m_bQuit) {
                const ssize_t n = ::write(m_fd, m_baPayload.constData() + iDone,
                                          size_t(qMin<qint64>(m_baPayload.size() - iDone, 16 * 1024)));
                if (n < 0 && errno == EAGAIN) {
                    pollfd pfd{m_fd, POLLOUT, 0};
                    ::poll(&pfd, 1, 100);
                    continue;
                }
                if (n <= 0)
                    break;
                iDone += n;
                m_iWritten = iDone;
            }
            // The peer's end: no more data.
            if (m_bOwnFd)
                ::shutdown(m_fd, SHUT_WR);
        });
    }

    const QByteArray &m_baPayload;
    int m_fd = -1;
    bool m_bOwnFd = false;
    std::atomic<qint64> m_iWritten{0};
    std::atomic<bool> m_bQuit{false};
    std::thread m_thread;
};

// Fields of /proc/<pid>/<file>: the value after "key: " (io), or the state letter (stat).
QByteArray procField(qint64 iPid, const char *pcFile, const QByteArray &baKey)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(iPid).arg(QLatin1String(pcFile)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray baAll = file.readAll();
    if (baKey.isEmpty()) // stat: "pid (name) S ..."
        return baAll.mid(baAll.lastIndexOf(')') + 2, 1);
    for (const QByteArray &baLine : baAll.split('\n')) {
        if (baLine.startsWith(QByteArray(baKey + ':')))
            return baLine.mid(baKey.size() + 1).trimmed();
    }
    return QByteArray();
}

// A worker on one device group of a project file of its own, with what it hands
// to the GUI thread collected in order.
class Worker
{
public:
    Worker(const QString &strDir, const QVariantMap &group)
        : m_strFile(strDir + QStringLiteral("/project.nvp"))
    {
        writeGroup(m_strFile, Key, group);
        m_pThread = std::make_unique<ComThread>(m_strFile, Key, ComObject::deviceTypeFromText(group.value("DeviceType").toString()),
                                                group.value("DeviceName").toString());
        QObject::connect(m_pThread.get(), &ComThread::signalMessageReceived, [this](const Message &msg) {
            m_baReceived += msg.m_baPayload.isEmpty() ? msg.m_strPayload.toUtf8() : msg.m_baPayload;
            m_lPayloads.append(msg.m_baPayload);
        });
        QObject::connect(m_pThread.get(), &ComThread::signalConnectionEnded,
                         [this] { m_lEnds.append(m_baReceived.size()); });
    }
    ComThread &thread() { return *m_pThread; }
    const QByteArray &received() const { return m_baReceived; }
    const QList<QByteArray> &payloads() const { return m_lPayloads; }
    // How much had arrived at each end of a connection.
    const QList<qsizetype> &ends() const { return m_lEnds; }

private:
    QString m_strFile;
    std::unique_ptr<ComThread> m_pThread;
    QByteArray m_baReceived;
    QList<QByteArray> m_lPayloads;
    QList<qsizetype> m_lEnds;
};

} // namespace

class TestFlowControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void sourceWaitsWhileQueueIsFull_data();
    void sourceWaitsWhileQueueIsFull();
    void datagramsDropWhileQueueIsFull_data();
    void datagramsDropWhileQueueIsFull();

private:
    std::unique_ptr<QTemporaryDir> m_pDir;
};

void TestFlowControl::init()
{
    // A peer woken by a shutdown gets an error, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    ComThread::setHandshakeTimeout(45000);
}

void TestFlowControl::cleanup()
{
    ComThread::setQueueBounds(ComThread::kQueueHighBytes, ComThread::kQueueHighEntries);
    m_pDir.reset();
}

void TestFlowControl::sourceWaitsWhileQueueIsFull_data()
{
    QTest::addColumn<QString>("source");
    // The source's end comes after all of its data.
    QTest::addColumn<bool>("ends");
    QTest::newRow("tcp server: the peer's writes block") << "tcp" << true;
    QTest::newRow("local socket server: the peer's writes block") << "uds" << true;
    QTest::newRow("pipe server: the writer blocks") << "pipe" << true;
    QTest::newRow("serial line (pty): the writer blocks") << "pty" << false;
    QTest::newRow("child process: its output waits in the pipe") << "process" << true;
    QTest::newRow("file replay pauses") << "file" << false;
}

// While the GUI thread takes nothing, the queue to it stays within its bounds
// and the source is left unread; once the GUI thread runs, everything arrives
// in order.
void TestFlowControl::sourceWaitsWhileQueueIsFull()
{
    QFETCH(QString, source);
    QFETCH(bool, ends);
    ComThread::setQueueBounds(HighBytes, HighEntries);
    const QString strDir = m_pDir->path();

    QByteArray baExpected;
    std::unique_ptr<PtyPair> pPty;
    QVariantMap group{{"OpenMode", "ReadWrite"}, {"Title", "Flood"}};
    quint16 uPort = 0;
    QString strPath;
    if (source == "tcp") {
        uPort = freeLoopbackTcpPort();
        group.insert({{"DeviceType", "Socket"}, {"DeviceName", "tcp"}, {"Protocol", "Tcp"}, {"Mode", "Server"},
                      {"LocalAddress", "127.0.0.1"}, {"LocalPort", uPort}});
        baExpected = numberedLines(24 * 1024 * 1024);
    } else if (source == "uds") {
        strPath = strDir + QStringLiteral("/flood.sock");
        group.insert({{"DeviceType", "Socket"}, {"DeviceName", "uds"}, {"Protocol", "Uds"}, {"Mode", "Server"},
                      {"LocalAddress", strPath}});
        baExpected = numberedLines(8 * 1024 * 1024);
    } else if (source == "pipe") {
        strPath = strDir + QStringLiteral("/flood.pipe");
        group.insert({{"DeviceType", "Pipe"}, {"DeviceName", "pipe"}, {"Mode", "Server"}, {"RxPipe", strPath}});
        strPath = LocalPipe::socketPath(strPath);
        baExpected = numberedLines(8 * 1024 * 1024);
    } else if (source == "pty") {
        pPty = std::make_unique<PtyPair>();
        QVERIFY(pPty->isValid());
        group.insert({{"DeviceType", "RS232"}, {"DeviceName", pPty->slavePath()}, {"BaudRate", "115200"},
                      {"DataBits", "8"}, {"Parity", "None"}, {"StopBits", "1"}});
        baExpected = numberedLines(2 * 1024 * 1024);
    } else if (source == "process") {
        const QString strSeq = QStandardPaths::findExecutable(QStringLiteral("seq"));
        QVERIFY(!strSeq.isEmpty());
        QFile script(strDir + QStringLiteral("/flood.sh"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho $$ > child.pid\nexec %1 1 1500000\n").arg(strSeq).toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        group.insert({{"DeviceType", "Process"}, {"DeviceName", script.fileName()}, {"WorkingDir", strDir}});
        for (int i = 1; i <= 1500000; ++i)
            baExpected += QByteArray::number(i) + '\n';
    } else {
        QFile replay(strDir + QStringLiteral("/replay.nvl"));
        QVERIFY(replay.open(QIODevice::WriteOnly));
        const QDateTime tStart = QDateTime::currentDateTime();
        for (int i = 0; i < 5000; ++i) {
            const QString strLine = QStringLiteral("record %1").arg(i);
            replay.write(MessageRecord::format(Message(QStringLiteral("src"), QString(), tStart, strLine, QString())));
            baExpected += strLine.toUtf8() + '\n';
        }
        replay.close();
        group.insert({{"DeviceType", "File"}, {"DeviceName", replay.fileName()}, {"OpenMode", "ReadOnly"},
                      {"IsNorvexFile", true}, {"StartWithSimulation", true}, {"SendMode", "ConstTime"},
                      {"ConstTimeValue", 0}});
    }

    Worker worker(strDir, group);
    ComThread &thread = worker.thread();
    QVERIFY2(thread.open(Key), qPrintable(thread.errorString()));
    thread.startDevice();
    thread.startSimulation();

    std::unique_ptr<StreamPeer> pPeer;
    std::function<qint64()> fnProgress = [&thread] { return qint64(thread.queuedEntries()); };
    std::function<bool()> fnSourceDone = [&] { return thread.queuedBytes() >= baExpected.size(); };
    if (uPort || !strPath.isEmpty() || pPty) {
        pPeer = pPty ? std::make_unique<StreamPeer>(baExpected, pPty->master())
                     : std::make_unique<StreamPeer>(baExpected, uPort, strPath);
        QVERIFY(pPeer->connected());
        fnProgress = [&pPeer] { return pPeer->written(); };
        fnSourceDone = [&pPeer] { return pPeer->done(); };
    } else if (source == "process") {
        const QString strPidFile = strDir + QStringLiteral("/child.pid");
        QVERIFY(waitHeldBack([&] { return QFile(strPidFile).size() > 0; }));
        QFile pidFile(strPidFile);
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 iPid = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(iPid > 0);
        // The child's bytes written, and whether it ended.
        fnProgress = [iPid] { return procField(iPid, "io", "wchar").toLongLong(); };
        fnSourceDone = [iPid] {
            const QByteArray baState = procField(iPid, "stat", QByteArray());
            return baState.isEmpty() || baState == "Z";
        };
    }

    QVERIFY(waitHeldBack([&] { return thread.inputHeld(); }));
    QVERIFY(waitForStall(fnProgress));
    QVERIFY2(!fnSourceDone(), "the source went on while the queue was full");
    QVERIFY(thread.inputHeld());
    // A read that began below the bound may end a chunk above it (one per
    // channel of a child), never more.
    QVERIFY2(thread.queuedPeakBytes() <= HighBytes + 2 * ComDevice::kReadChunk,
             qPrintable(QString::number(thread.queuedPeakBytes())));
    QVERIFY2(thread.queuedPeakEntries() <= HighEntries + 2, qPrintable(QString::number(thread.queuedPeakEntries())));
    QCOMPARE(thread.droppedMessages(), quint64(0));
    QVERIFY(worker.received().isEmpty());

    // Tens of megabytes through a starved GUI thread: two deadlines.
    QTRY_VERIFY_WITH_TIMEOUT(worker.received().size() >= baExpected.size(), 2 * testDeadlineMs());
    QVERIFY(worker.received() == baExpected);
    if (ends)
        NORVEX_TRY_COMPARE(worker.ends(), QList<qsizetype>{baExpected.size()});
    QVERIFY(thread.queuedPeakBytes() <= HighBytes + 2 * ComDevice::kReadChunk);
    QVERIFY(thread.queuedPeakEntries() <= HighEntries + 2);
    QCOMPARE(thread.droppedMessages(), quint64(0));
    thread.close();
}

void TestFlowControl::datagramsDropWhileQueueIsFull_data()
{
    QTest::addColumn<qsizetype>("highBytes");
    QTest::addColumn<int>("highEntries");
    QTest::addColumn<int>("datagramSize");
    QTest::addColumn<int>("kept");
    QTest::newRow("bound by entries") << qsizetype(1024 * 1024) << 8 << 10 << 8;
    QTest::newRow("bound by bytes") << qsizetype(100) << 1000 << 20 << 5;
}

// Datagrams cannot wait at their sender: those that find the queue full are
// dropped and counted, the rest keep their order, and one trace line tells
// the size of the burst.
void TestFlowControl::datagramsDropWhileQueueIsFull()
{
    QFETCH(qsizetype, highBytes);
    QFETCH(int, highEntries);
    QFETCH(int, datagramSize);
    QFETCH(int, kept);
    ComThread::setQueueBounds(highBytes, highEntries);
    constexpr int Sent = 200;

    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    const quint16 uDevicePort = freeUdpPort();
    Worker worker(m_pDir->path(), {{"DeviceType", "Socket"}, {"DeviceName", "udp"}, {"OpenMode", "ReadWrite"},
                                   {"Protocol", "Udp"}, {"Mode", "Server"}, {"LocalAddress", "127.0.0.1"},
                                   {"LocalPort", uDevicePort}, {"RemoteAddress", "127.0.0.1"},
                                   {"RemotePort", peer.localPort()}});
    ComThread &thread = worker.thread();
    QVERIFY2(thread.open(Key), qPrintable(thread.errorString()));
    thread.startDevice();
    syncWith(thread.comDevice());

    TraceCapture trace;
    const auto datagram = [datagramSize](int i) { return QByteArray::number(i).rightJustified(datagramSize, '0'); };
    for (int i = 0; i < Sent; ++i) {
        QCOMPARE(peer.writeDatagram(datagram(i), QHostAddress::LocalHost, uDevicePort), qint64(datagramSize));
        // Kept below what the kernel would drop on its own.
        if (i % 50 == 49)
            QVERIFY(waitHeldBack([&] { return thread.queuedEntries() + int(thread.droppedMessages()) == i + 1; }));
    }
    QVERIFY(waitHeldBack([&] { return thread.queuedEntries() + int(thread.droppedMessages()) == Sent; }));
    QCOMPARE(thread.queuedEntries(), kept);
    QCOMPARE(thread.droppedMessages(), quint64(Sent - kept));
    QVERIFY(!thread.inputHeld());
    // Said as the drops begin, once, as an information line naming the device.
    const QString strBegun = QStringLiteral("ComThread::queueReceived: %1 drops what it receives from now on").arg(Key);
    NORVEX_TRY_VERIFY(trace.contains(strBegun));
    QCOMPARE(trace.count(strBegun), 1);
    QVERIFY(!trace.contains(QStringLiteral("received messages dropped, ")));

    // The GUI thread runs again: what was kept arrives, and the next datagram
    // ends the burst.
    NORVEX_TRY_COMPARE(worker.payloads().size(), kept);
    QCOMPARE(peer.writeDatagram(datagram(Sent), QHostAddress::LocalHost, uDevicePort), qint64(datagramSize));
    NORVEX_TRY_COMPARE(worker.payloads().size(), kept + 1);
    QList<QByteArray> lExpected;
    for (int i = 0; i < kept; ++i)
        lExpected.append(datagram(i));
    lExpected.append(datagram(Sent));
    QCOMPARE(worker.payloads(), lExpected);
    // The burst's count once it ended, and all of them at the end.
    QCOMPARE(trace.count(QStringLiteral("received messages dropped, ")), 1);
    QVERIFY(trace.contains(
        QStringLiteral("ComThread::queueReceived: %1: %2 received messages dropped, ").arg(Key).arg(Sent - kept)));
    QCOMPARE(thread.droppedMessages(), quint64(Sent - kept));
    thread.close();
    QVERIFY(
        trace.contains(QStringLiteral("ComThread::close: %1: %2 received messages dropped in all").arg(Key).arg(Sent - kept)));
}

QTEST_GUILESS_MAIN(TestFlowControl)
#include "tst_flowcontrol.moc"
