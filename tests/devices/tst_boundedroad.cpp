// Memory stays bounded whatever the peers do: a device whose peer reads
// slowly holds the sources feeding it (or, for sources that cannot wait, has
// them drop with a count), and a peer that never ends its line is handed up in
// pieces. Nothing that was taken is lost, and everything keeps its order.

#include "core/messagecollector.h"
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"

#include "common/deadline.h"
#include "common/peakrss.h"
#include "common/sanitized.h"
#include "common/streamconnect.h"
#include "common/streamwriter.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qsizetype QueueBytes = 64 * 1024;
constexpr int QueueEntries = 256;

// Numbered lines, at least iBytes in all.
QByteArray numberedLines(qsizetype iBytes)
{
    QByteArray ba;
    ba.reserve(iBytes + 64);
    for (int i = 0; ba.size() < iBytes; ++i)
        ba += QByteArray::number(i).rightJustified(8, '0') + " a line on the road\n";
    return ba;
}

// A stream listener (TCP on 127.0.0.1, or a local socket) whose one peer is read
// from a thread of its own: nothing while paused, then everything. Small socket
// buffers keep what the kernel takes on its way small.
class SlowReader
{
public:
    explicit SlowReader(const QString &strLocalPath = QString())
        : m_strPath(strLocalPath)
    {
        if (m_strPath.isEmpty()) {
            m_fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            setSocketBufferSizes(m_fdListen, 16 * 1024);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(m_fdListen, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
            socklen_t len = sizeof sa;
            ::getsockname(m_fdListen, reinterpret_cast<sockaddr *>(&sa), &len);
            m_uPort = ntohs(sa.sin_port);
        } else {
            m_fdListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            setSocketBufferSizes(m_fdListen, 16 * 1024);
            sockaddr_un sa{};
            sa.sun_family = AF_UNIX;
            const QByteArray baPath = QFile::encodeName(m_strPath);
            std::memcpy(sa.sun_path, baPath.constData(),
                        size_t(qMin<qsizetype>(baPath.size(), sizeof sa.sun_path - 1)));
            ::bind(m_fdListen, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        }
        ::listen(m_fdListen, 1);
        m_thread = std::thread([this] { run(); });
    }
    ~SlowReader()
    {
        m_bQuit = true;
        ::shutdown(m_fdListen, SHUT_RDWR);
        m_thread.join();
        ::close(m_fdListen);
    }
    SlowReader(const SlowReader &) = delete;
    SlowReader &operator=(const SlowReader &) = delete;

    quint16 port() const { return m_uPort; }
    void readFreely() { m_bPaused = false; }
    // Reads at most iChunk bytes, then sleeps iPauseMs, again and again.
    void readPaced(qsizetype iChunk, int iPauseMs)
    {
        m_iPacedChunk = iChunk;
        m_iPacedPauseMs = iPauseMs;
        m_bPaused = false;
    }
    qsizetype size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_baReceived.size();
    }
    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_baReceived;
    }

private:
    void run()
    {
        pollfd pfdListen{m_fdListen, POLLIN, 0};
        while (!m_bQuit && ::poll(&pfdListen, 1, 50) <= 0) { }
        const int fd = m_bQuit ? -1 : ::accept(m_fdListen, nullptr, nullptr);
        if (fd < 0)
            return;
        setSocketBufferSizes(fd, 16 * 1024);
        QByteArray baChunk(64 * 1024, Qt::Uninitialized);
        while (!m_bQuit) {
            if (m_bPaused) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            const qsizetype iChunk = m_iPacedChunk > 0 ? qMin<qsizetype>(m_iPacedChunk, baChunk.size()) : baChunk.size();
            const ssize_t n = ::read(fd, baChunk.data(), size_t(iChunk));
            if (n <= 0)
                break;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_baReceived.append(baChunk.constData(), n);
            }
            if (m_iPacedPauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_iPacedPauseMs.load()));
        }
        ::close(fd);
    }

    QString m_strPath;
    int m_fdListen = -1;
    quint16 m_uPort = 0;
    std::atomic<bool> m_bPaused{true};
    std::atomic<qsizetype> m_iPacedChunk{0};
    std::atomic<int> m_iPacedPauseMs{0};
    std::atomic<bool> m_bQuit{false};
    mutable std::mutex m_mutex;
    QByteArray m_baReceived;
    std::thread m_thread;
};

// Runs this thread's events until fnProgress has not moved for iQuietMs.
bool waitForStall(const std::function<qint64()> &fnProgress, int iQuietMs)
{
    qint64 iLast = fnProgress();
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer all;
    all.start();
    while (quiet.elapsed() < iQuietMs) {
        if (all.elapsed() > testDeadlineMs())
            return false;
        QTest::qWait(10);
        const qint64 iNow = fnProgress();
        if (iNow != iLast) {
            iLast = iNow;
            quiet.restart();
        }
    }
    return true;
}

// Opens a source and a sink, joins them and starts both; the error of the
// first that does not open.
QString startRoad(ComObject &source, const QString &strSource, ComObject &sink, const QString &strSink)
{
    if (!source.open(strSource))
        return source.errorString();
    if (!sink.open(strSink))
        return sink.errorString();
    QObject::connect(&source, &ComObject::signalVMessage, &sink, &ComObject::sendMessage);
    source.startDevice();
    sink.startDevice();
    return QString();
}

// Datagrams the kernel dropped on arrival at the loopback UDP port (its
// receive buffer was full): a busy machine may read too late for some.
// The drops of this process's UDP socket on the port: the table lists every
// process's sockets, and another one may share the port (SO_REUSEADDR).
quint64 kernelDrops(quint16 uPort)
{
    QFile file(QStringLiteral("/proc/net/udp"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QSet<QByteArray> ownInodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &strFd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char szLink[64] = {};
        const ssize_t n = readlink(QFile::encodeName(fds.filePath(strFd)).constData(), szLink, sizeof szLink - 1);
        const QByteArray baLink(szLink, n > 0 ? int(n) : 0);
        if (baLink.startsWith("socket:[") && baLink.endsWith(']'))
            ownInodes.insert(baLink.mid(8, baLink.size() - 9));
    }
    const QByteArray baLocal = "0100007F:" + QByteArray::number(uPort, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lLines = file.readAll().split('\n');
    for (const QByteArray &baLine : lLines) {
        const QList<QByteArray> lFields = baLine.simplified().split(' ');
        // sl local rem st queues tr retrnsmt uid timeout inode ref pointer drops
        if (lFields.size() > 9 && lFields.at(1) == baLocal && ownInodes.contains(lFields.at(9)))
            return lFields.last().toULongLong();
    }
    return 0;
}

} // namespace

class TestBoundedRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void slowReaderHoldsTheSource_data();
    void slowReaderHoldsTheSource();
    void readingPeerGetsEveryByteWithoutANotice();
    void slowReaderDropsWhatDatagramsCannotHold();
    void linelessPeerIsHandedUpInPieces();
    void twoSourcesKeepTheirOrder_data();
    void twoSourcesKeepTheirOrder();

private:
    QString group(const QString &strKey, const QVariantMap &values);
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFile;
};

void TestBoundedRoad::init()
{
    ::signal(SIGPIPE, SIG_IGN);
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
}

void TestBoundedRoad::cleanup()
{
    ComThread::setQueueBounds(ComThread::kQueueHighBytes, ComThread::kQueueHighEntries);
    ComDevice::setSendQueueMark(ComDevice::kSendQueueMarkBytes, ComDevice::kSendQueueMarkEntries);
    ComDevice::setHoldNoticeMs(ComDevice::kHoldNoticeMs);
    m_pDir.reset();
}

QString TestBoundedRoad::group(const QString &strKey, const QVariantMap &values)
{
    QVariantMap all{{"OpenMode", "ReadWrite"},
                    {"Title", strKey},
                    {"LineMode", true},
                    {"LineDelimiterReceive", "\\n"},
                    {"LineDelimiterSend", "\n"}};
    all.insert(values);
    writeGroup(m_strFile, strKey, all);
    return strKey;
}

void TestBoundedRoad::slowReaderHoldsTheSource_data()
{
    QTest::addColumn<bool>("local");
    QTest::addColumn<qsizetype>("markBytes");
    QTest::addColumn<int>("markEntries");
    QTest::newRow("tcp server to tcp client") << false << QueueBytes << QueueEntries;
    QTest::newRow("local server to local client") << true << QueueBytes << QueueEntries;
    // One delivery pass carries far more than the mark: the hold comes in its middle.
    QTest::newRow("tcp, mark below one pass") << false << qsizetype(4 * 1024) << 16;
}

// Source -> sink, the sink's peer reading nothing for a while: the sink's queue
// stays near its mark, the source stops reading and its peer's writes block,
// and after the hold time the sink says that it holds the source; once the
// peer reads, the sink says it goes on, and every line arrives in order.
void TestBoundedRoad::slowReaderHoldsTheSource()
{
    QFETCH(bool, local);
    QFETCH(qsizetype, markBytes);
    QFETCH(int, markEntries);
    ComThread::setQueueBounds(QueueBytes, QueueEntries);
    ComDevice::setSendQueueMark(markBytes, markEntries);
    ComDevice::setHoldNoticeMs(300);
    TraceCapture trace;
    const QString strSourcePath = m_pDir->filePath(QStringLiteral("source.sock"));
    SlowReader reader(local ? m_pDir->filePath(QStringLiteral("sink.sock")) : QString());
    const quint16 uSourcePort = local ? 0 : freeLoopbackTcpPort();
    const QString strSource = local ? group(QStringLiteral("Source"),
                                            {{"DeviceType", "Socket"},
                                             {"DeviceName", "src"},
                                             {"Protocol", "Uds"},
                                             {"Mode", "Server"},
                                             {"LocalAddress", strSourcePath}})
                                    : group(QStringLiteral("Source"),
                                            {{"DeviceType", "Socket"},
                                             {"DeviceName", "src"},
                                             {"Protocol", "Tcp"},
                                             {"Mode", "Server"},
                                             {"LocalAddress", "127.0.0.1"},
                                             {"LocalPort", uSourcePort}});
    const QString strSink = local ? group(QStringLiteral("Sink"),
                                          {{"DeviceType", "Socket"},
                                           {"DeviceName", "sink"},
                                           {"Protocol", "Uds"},
                                           {"Mode", "Client"},
                                           {"LocalAddress", m_pDir->filePath("sink.sock")}})
                                  : group(QStringLiteral("Sink"),
                                          {{"DeviceType", "Socket"},
                                           {"DeviceName", "sink"},
                                           {"Protocol", "Tcp"},
                                           {"Mode", "Client"},
                                           {"RemoteAddress", "127.0.0.1"},
                                           {"RemotePort", reader.port()}});
    ComObject source(m_strFile, strSource);
    ComObject sink(m_strFile, strSink);
    const QString strRoadError = startRoad(source, strSource, sink, strSink);
    QVERIFY2(strRoadError.isEmpty(), qPrintable(strRoadError));
    ComThread &sourceThread = *source.comThread();
    ComDevice &sinkDevice = *sink.comThread()->comDevice();

    // More than every buffer on the way could take.
    const QByteArray baLines = numberedLines(32 * 1024 * 1024);
    StreamWriter writer(local ? connectLocalStream(strSourcePath) : connectLoopbackTcp(uSourcePort), baLines.size(),
                        [&baLines](qint64 iOffset) { return baLines.mid(iOffset, 64 * 1024); });
    QVERIFY(writer.connected());

    bool bSeenHeld = false;
    QVERIFY(waitForStall(
        [&] {
            bSeenHeld = bSeenHeld || sourceThread.sinkHolds() > 0;
            return writer.written();
        },
        scaledMs(500)));
    QVERIFY2(writer.written() < baLines.size(), "the source took everything while its sink could not write");
    QVERIFY(bSeenHeld || sourceThread.sinkHolds() > 0);
    // Above the mark by what the held source had already read at most.
    const qsizetype iSlack = QueueBytes + 4 * ComDevice::kReadChunk;
    QVERIFY2(sinkDevice.queuedSendPeakBytes() <= markBytes + iSlack,
             qPrintable(QString::number(sinkDevice.queuedSendPeakBytes())));
    QCOMPARE(reader.size(), qsizetype(0));
    const QString strHolds = QStringLiteral("ComDevice::watchHold: Sink holds Source: its peer has taken nothing for ");
    const QString strGoesOn = QStringLiteral("ComDevice::noteTaken: Sink goes on after ");
    QVERIFY(trace.waitFor(strHolds));

    reader.readFreely();
    QVERIFY(trace.waitFor(strGoesOn));
    QElapsedTimer timer;
    timer.start();
    while (reader.size() < baLines.size() && timer.elapsed() < 4 * testDeadlineMs())
        QTest::qWait(20);
    QCOMPARE(reader.size(), baLines.size());
    QVERIFY(reader.received() == baLines);
    QVERIFY(sinkDevice.queuedSendPeakBytes() <= markBytes + iSlack);
    QCOMPARE(sourceThread.droppedMessages(), quint64(0));
    NORVEX_TRY_COMPARE(sourceThread.sinkHolds(), 0);
    // Each stall told once, and its end (a busy runner's kernel may let a
    // few bytes through in between, which ends one stall and starts another).
    QVERIFY(trace.count(strHolds) >= 1);
    QCOMPARE(trace.count(QStringLiteral("Sink goes on")), trace.count(strHolds));
}

// The sink's peer reads slowly but never stops for long: the sink holds the
// source again and again, says nothing about it, and the peer gets every byte.
void TestBoundedRoad::readingPeerGetsEveryByteWithoutANotice()
{
    ComThread::setQueueBounds(QueueBytes, QueueEntries);
    ComDevice::setSendQueueMark(QueueBytes, QueueEntries);
    // Far longer than the reader's pauses, and than a busy runner keeps a thread waiting.
    ComDevice::setHoldNoticeMs(scaledMs(3000));
    TraceCapture trace;
    SlowReader reader;
    const quint16 uSourcePort = freeLoopbackTcpPort();
    const QString strSource = group(QStringLiteral("Source"), {{"DeviceType", "Socket"},
                                                               {"DeviceName", "src"},
                                                               {"Protocol", "Tcp"},
                                                               {"Mode", "Server"},
                                                               {"LocalAddress", "127.0.0.1"},
                                                               {"LocalPort", uSourcePort}});
    const QString strSink = group(QStringLiteral("Sink"), {{"DeviceType", "Socket"},
                                                           {"DeviceName", "sink"},
                                                           {"Protocol", "Tcp"},
                                                           {"Mode", "Client"},
                                                           {"RemoteAddress", "127.0.0.1"},
                                                           {"RemotePort", reader.port()}});
    ComObject source(m_strFile, strSource);
    ComObject sink(m_strFile, strSink);
    const QString strRoadError = startRoad(source, strSource, sink, strSink);
    QVERIFY2(strRoadError.isEmpty(), qPrintable(strRoadError));
    ComThread &sourceThread = *source.comThread();

    // About 4 MB/s: slower than the road, so the sink's queue fills again and again.
    reader.readPaced(32 * 1024, 8);
    const QByteArray baLines = numberedLines(8 * 1024 * 1024);
    StreamWriter writer(connectLoopbackTcp(uSourcePort), baLines.size(),
                        [&baLines](qint64 iOffset) { return baLines.mid(iOffset, 64 * 1024); });
    QVERIFY(writer.connected());
    bool bSeenHeld = false;
    QElapsedTimer timer;
    timer.start();
    while (reader.size() < baLines.size() && timer.elapsed() < 4 * testDeadlineMs()) {
        bSeenHeld = bSeenHeld || sourceThread.sinkHolds() > 0;
        QTest::qWait(5);
    }
    QCOMPARE(reader.size(), baLines.size());
    QVERIFY(reader.received() == baLines);
    QVERIFY2(bSeenHeld, "the sink never held its source: the reader was not slow");
    QCOMPARE(trace.count(QStringLiteral("holds Source")), 0);
    QCOMPARE(sourceThread.droppedMessages(), quint64(0));
}

// A datagram source cannot wait: while the sink's queue is above its mark, what
// it receives is dropped, counted and traced; all it took arrives, in order.
void TestBoundedRoad::slowReaderDropsWhatDatagramsCannotHold()
{
    ComDevice::setSendQueueMark(4 * 1024, 64);
    // A local sink: its socket buffer does not grow with the backlog.
    SlowReader reader(m_pDir->filePath(QStringLiteral("sink.sock")));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 uDevicePort = probe.localPort();
    probe.close();
    const QString strSource = group(QStringLiteral("Source"),
                                    {{"DeviceType", "Socket"},
                                     {"DeviceName", "udp"},
                                     {"Protocol", "Udp"},
                                     {"Mode", "Server"},
                                     {"LocalAddress", "127.0.0.1"},
                                     {"LocalPort", uDevicePort},
                                     {"RemoteAddress", "127.0.0.1"},
                                     {"RemotePort", peer.localPort()}});
    const QString strSink = group(QStringLiteral("Sink"),
                                  {{"DeviceType", "Socket"},
                                   {"DeviceName", "sink"},
                                   {"Protocol", "Uds"},
                                   {"Mode", "Client"},
                                   {"LocalAddress", m_pDir->filePath("sink.sock")}});
    ComObject source(m_strFile, strSource);
    ComObject sink(m_strFile, strSink);
    const QString strRoadError = startRoad(source, strSource, sink, strSink);
    QVERIFY2(strRoadError.isEmpty(), qPrintable(strRoadError));
    ComThread &sourceThread = *source.comThread();
    syncWith(sourceThread.comDevice());

    TraceCapture trace;
    const auto datagram = [](int i) -> QByteArray { return QByteArray::number(i).rightJustified(1000, '0') + '\n'; };
    int nSent = 0;
    // Until the sink holds its source and some datagrams were dropped; paced so
    // the kernel drops none on its own.
    while (sourceThread.droppedMessages() < 20 && nSent < 100000) {
        QCOMPARE(peer.writeDatagram(datagram(nSent), QHostAddress::LocalHost, uDevicePort), qint64(1001));
        ++nSent;
        if (nSent % 20 == 0)
            QTest::qWait(5);
    }
    QVERIFY2(sourceThread.droppedMessages() >= 20, "the datagram source was never held");

    reader.readFreely();
    // Every datagram arrives or is counted as dropped: by the device (also
    // after this point, for those still waiting in the kernel while the source
    // is held) or by the kernel before the device could read it.
    const auto accounted = [&]() {
        return reader.size() / 1001 + qsizetype(sourceThread.droppedMessages()) + qsizetype(kernelDrops(uDevicePort));
    };
    NORVEX_TRY_COMPARE(accounted(), qsizetype(nSent));
    QCOMPARE(reader.size() % 1001, qsizetype(0));
    // What arrives is what was sent, in order, without the dropped ones.
    const QList<QByteArray> lLines = reader.received().split('\n');
    qint64 iPrevious = -1;
    for (qsizetype i = 0; i + 1 < lLines.size(); ++i) {
        const qint64 iNumber = lLines.at(i).toLongLong();
        QVERIFY2(lLines.at(i) + '\n' == datagram(int(iNumber)) && iNumber > iPrevious, qPrintable(QString::number(i)));
        iPrevious = iNumber;
    }
    NORVEX_TRY_VERIFY(trace.contains(QStringLiteral("received messages dropped")));
}

// A peer that sends 100 MB and never a line end: what waits for the line end
// never grows beyond the bound, goes up in pieces of about that size, and every
// byte arrives, in order.
void TestBoundedRoad::linelessPeerIsHandedUpInPieces()
{
    const quint16 uPort = freeLoopbackTcpPort();
    const QString strKey = group(QStringLiteral("Source"),
                                 {{"DeviceType", "Socket"},
                                  {"DeviceName", "src"},
                                  {"Protocol", "Tcp"},
                                  {"Mode", "Server"},
                                  {"LocalAddress", "127.0.0.1"},
                                  {"LocalPort", uPort}});
    ComObject source(m_strFile, strKey);
    QVERIFY2(source.open(strKey), qPrintable(source.errorString()));
    source.startDevice();

    constexpr qint64 Total = 100LL * 1000 * 1000;
    constexpr qsizetype ChunkSize = 64 * 1024;
    // Chunk k: its number, then letters; no line end anywhere.
    const auto chunk = [](qint64 iOffset) {
        const qint64 k = iOffset / ChunkSize;
        QByteArray ba(ChunkSize, char('a' + k % 26));
        ba.replace(0, 12, QByteArray::number(k).rightJustified(12, '0'));
        return ba;
    };
    qint64 iReceived = 0;
    qsizetype iLongest = 0;
    qsizetype iMostPending = 0;
    bool bInOrder = true;
    QByteArray baExpected;
    connect(&source, &ComObject::signalVMessage, this, [&](const Message &msg) {
        const QByteArray baPiece = msg.m_strPayload.toLatin1();
        iLongest = qMax(iLongest, baPiece.size());
        for (qsizetype i = 0; i < baPiece.size() && bInOrder;) {
            if (baExpected.isEmpty())
                baExpected = chunk(iReceived);
            const qsizetype n = qMin(baPiece.size() - i, baExpected.size());
            bInOrder = std::memcmp(baPiece.constData() + i, baExpected.constData(), size_t(n)) == 0;
            baExpected.remove(0, n);
            i += n;
            iReceived += n;
        }
        iMostPending = qMax(iMostPending, source.pendingChars());
    });

    const bool bPeakKnown = !Sanitized && resetPeakRss();
    const qint64 iPeakBefore = bPeakKnown ? peakRss() : 0;
    StreamWriter writer(connectLoopbackTcp(uPort), Total, chunk);
    QVERIFY(writer.connected());
    QElapsedTimer timer;
    timer.start();
    while (iReceived < Total && bInOrder && timer.elapsed() < 4 * testDeadlineMs()) {
        QTest::qWait(10);
        iMostPending = qMax(iMostPending, source.pendingChars());
    }
    QVERIFY(bInOrder);
    QCOMPARE(iReceived, Total);
    QVERIFY2(iMostPending <= MessageCollector::kMaxPendingChars, qPrintable(QString::number(iMostPending)));
    QVERIFY2(iLongest <= MessageCollector::kMaxPendingChars + ComDevice::kReadChunk,
             qPrintable(QString::number(iLongest)));
    if (bPeakKnown) {
        const qint64 iGrowth = peakRss() - iPeakBefore;
        qInfo("peak resident memory grew by %lld MB while 100 MB went through", iGrowth / (1024 * 1024));
        QVERIFY2(iGrowth < 64LL * 1024 * 1024, qPrintable(QString::number(iGrowth)));
    }
}

void TestBoundedRoad::twoSourcesKeepTheirOrder_data()
{
    QTest::addColumn<QString>("metadataA");
    QTest::addColumn<int>("maxWrite");
    QTest::addColumn<QString>("text");
    QTest::newRow("same metadata") << QString() << 65535 << QStringLiteral("a line on the road");
    QTest::newRow("metadata of one source")
        << QStringLiteral("from a") << 65535 << QStringLiteral("a line on the road");
    QTest::newRow("not ASCII") << QString() << 65535 << QStringLiteral("grüße, 20 € und 𝄞");
    QTest::newRow("writes shorter than a line") << QString() << 7 << QStringLiteral("a line on the road");
}

// Two sources feed one sink, each through its own delivery passes: every line
// arrives whole and once, each source's lines in their order, byte for byte.
void TestBoundedRoad::twoSourcesKeepTheirOrder()
{
    QFETCH(QString, metadataA);
    QFETCH(int, maxWrite);
    QFETCH(QString, text);
    ComThread::setQueueBounds(QueueBytes, QueueEntries);
    SlowReader reader;
    reader.readFreely();
    const QByteArray baText = text.toUtf8();
    quint16 auPorts[2] = {0, 0};
    const char acNames[2] = {'A', 'B'};
    std::unique_ptr<ComObject> apSources[2];
    for (int k = 0; k < 2; ++k) {
        // A free port may be taken by a test running beside this one before
        // the server binds it: then another is tried.
        for (int iTry = 0; iTry < 10 && !apSources[k]; ++iTry) {
            auPorts[k] = freeLoopbackTcpPort();
            if (k == 1 && auPorts[1] == auPorts[0])
                continue;
            QVariantMap values{{"DeviceType", "Socket"},      {"DeviceName", QString(QLatin1Char(acNames[k]))},
                               {"Protocol", "Tcp"},           {"Mode", "Server"},
                               {"LocalAddress", "127.0.0.1"}, {"LocalPort", auPorts[k]}};
            if (k == 0 && !metadataA.isEmpty())
                values.insert(QStringLiteral("MetaDataReceive"), metadataA);
            const QString strKey = group(QStringLiteral("Source%1").arg(acNames[k]), values);
            auto pSource = std::make_unique<ComObject>(m_strFile, strKey);
            if (pSource->open(strKey))
                apSources[k] = std::move(pSource);
            else
                qInfo().noquote() << "port" << auPorts[k] << "refused:" << pSource->errorString();
        }
        QVERIFY2(apSources[k], "no free port could be bound");
    }
    const QString strSink = group(QStringLiteral("Sink"),
                                  {{"DeviceType", "Socket"},
                                   {"DeviceName", "sink"},
                                   {"Protocol", "Tcp"},
                                   {"Mode", "Client"},
                                   {"RemoteAddress", "127.0.0.1"},
                                   {"RemotePort", reader.port()},
                                   {"MaxMessagesSizeTx", maxWrite}});
    ComObject sink(m_strFile, strSink);
    QVERIFY2(sink.open(strSink), qPrintable(sink.errorString()));
    for (const std::unique_ptr<ComObject> &pSource : apSources) {
        connect(pSource.get(), &ComObject::signalVMessage, &sink, &ComObject::sendMessage);
        pSource->startDevice();
    }
    sink.startDevice();

    // Lines "A 00000042 text\n"; far more than one pass of each source.
    const int nLines = maxWrite < 100 ? 5000 : 40000;
    const auto lines = [&baText, nLines](char cName) {
        QByteArray ba;
        for (int i = 0; i < nLines; ++i)
            ba += cName + (' ' + QByteArray::number(i).rightJustified(8, '0')) + ' ' + baText + '\n';
        return ba;
    };
    const QByteArray abaLines[2] = {lines('A'), lines('B')};
    StreamWriter writerA(connectLoopbackTcp(auPorts[0]), abaLines[0].size(),
                         [&](qint64 iOffset) { return abaLines[0].mid(iOffset, 4096); });
    StreamWriter writerB(connectLoopbackTcp(auPorts[1]), abaLines[1].size(),
                         [&](qint64 iOffset) { return abaLines[1].mid(iOffset, 4096); });
    QVERIFY(writerA.connected() && writerB.connected());
    const qsizetype iTotal = abaLines[0].size() + abaLines[1].size();
    QElapsedTimer timer;
    timer.start();
    while (reader.size() < iTotal && timer.elapsed() < 4 * testDeadlineMs())
        QTest::qWait(20);
    QCOMPARE(reader.size(), iTotal);

    int anNext[2] = {0, 0};
    const QList<QByteArray> lReceived = reader.received().split('\n');
    QCOMPARE(lReceived.size(), 2 * nLines + 1);
    for (qsizetype i = 0; i + 1 < lReceived.size(); ++i) {
        const QByteArray &baLine = lReceived.at(i);
        const int k = baLine.startsWith('A') ? 0 : 1;
        const QByteArray baExpected =
            acNames[k] + (' ' + QByteArray::number(anNext[k]).rightJustified(8, '0')) + ' ' + baText;
        QVERIFY2(baLine == baExpected, qPrintable(QStringLiteral("line %1: %2").arg(i).arg(QString::fromUtf8(baLine))));
        ++anNext[k];
    }
    QCOMPARE(anNext[0], nLines);
    QCOMPARE(anNext[1], nLines);
}

QTEST_GUILESS_MAIN(TestBoundedRoad)
#include "tst_boundedroad.moc"
