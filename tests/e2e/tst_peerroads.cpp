// Devices whose peers come late, leave, or read nothing, end to end in the
// built program run as a daemon: TCP server device In feeds device Out (and
// where a sibling is needed, device Copy, whose peer reads everything). What
// Out cannot send waits in its queue for the next peer, up to the queue's
// mark; what passes the mark is dropped and counted in its traces; a peer
// that reads nothing holds In, and the log says so.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"
#include "common/ptypair.h"
#include "common/streamconnect.h"
#include "common/streamwriter.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The mark of a device's send queue, in messages, and the most one queued
// entry adds beyond it: sends of one pass to a device with a peer are joined
// into entries of at most 16 KiB, and an entry is kept or dropped whole (one
// joined as the peer left may still be queued).
constexpr int kMarkMessages = 16 * 1024;
constexpr int kLineBytes = 13;
constexpr int kMostPerEntry = 16 * 1024 / kLineBytes;

QByteArray line(int i)
{
    return "line " + QByteArray::number(i).rightJustified(7, '0') + '\n';
}

QByteArray lines(int iFirst, int n)
{
    QByteArray ba;
    ba.reserve(qsizetype(n) * kLineBytes);
    for (int i = iFirst; i < iFirst + n; ++i)
        ba += line(i);
    return ba;
}

// The numbers of the lines in ba (whole lines only).
std::vector<int> lineNumbers(const QByteArray &ba)
{
    std::vector<int> v;
    for (qsizetype i = 0; i + kLineBytes <= ba.size(); i += kLineBytes)
        v.push_back(ba.mid(i + 5, 7).toInt());
    return v;
}

// The runs of following numbers in v: {first, count} each.
QList<QPair<int, int>> runs(const std::vector<int> &v)
{
    QList<QPair<int, int>> l;
    for (int i : v) {
        if (!l.isEmpty() && l.last().first + l.last().second == i)
            ++l.last().second;
        else
            l.append({i, 1});
    }
    return l;
}

QString runsText(const QList<QPair<int, int>> &l)
{
    QStringList lText;
    for (const auto &run : l)
        lText.append(QStringLiteral("%1..%2").arg(run.first).arg(run.first + run.second - 1));
    return lText.join(QStringLiteral(", "));
}

QVariantMap tcpDevice(const QString &strTitle, bool bServer, quint16 uPort)
{
    QVariantMap map{{"DeviceType", "Socket"},       {"DeviceName", strTitle}, {"Title", strTitle},
                    {"Protocol", "Tcp"},            {"OpenMode", "ReadWrite"}, {"Active", true},
                    {"LineMode", true},             {"LineDelimiterReceive", "\\n"},
                    {"LineDelimiterSend", "\n"}};
    if (bServer)
        map.insert({{"Mode", "Server"}, {"LocalAddress", "127.0.0.1"}, {"LocalPort", int(uPort)}});
    else
        map.insert({{"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"}, {"RemotePort", int(uPort)}});
    return map;
}

// In (ComDevice1) feeds Out (ComDevice2) and, with a copy, Copy (ComDevice3).
bool writeProject(NorvexProcess &norvex, quint16 uInPort, const QVariantMap &out, quint16 uCopyPort = 0)
{
    QMap<QString, QVariantMap> project{
        {"Project", {{"ProjectName", "peers"}}},
        {"ConfigItem1", projectItem("ComObject", "In", "ComDevice1",
                                    uCopyPort ? QStringList{"ConfigItem2", "ConfigItem3"} : QStringList{"ConfigItem2"})},
        {"ComDevice1", tcpDevice(QStringLiteral("In"), true, uInPort)},
        {"ConfigItem2", projectItem("ComObject", "Out", "ComDevice2")},
        {"ComDevice2", out}};
    if (uCopyPort) {
        project.insert("ConfigItem3", projectItem("ComObject", "Copy", "ComDevice3"));
        project.insert("ComDevice3", tcpDevice(QStringLiteral("Copy"), false, uCopyPort));
    }
    return norvex.writeIni(QStringLiteral("project/peers.nvp"), project);
}

// Reads what arrives on the descriptor (non-blocking) until fnDone says so or the deadline passes.
bool readUntil(int fd, QByteArray *pba, const std::function<bool()> &fnDone, int iTimeoutMs = testDeadlineMs())
{
    QDeadlineTimer deadline(iTimeoutMs);
    char buffer[64 * 1024];
    while (!fnDone()) {
        if (deadline.hasExpired())
            return false;
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return fnDone();
        pba->append(buffer, n);
    }
    return true;
}

// A peer of Copy: takes every line, in a thread of its own, whatever the
// test's thread is busy with.
class CopyPeer
{
public:
    CopyPeer()
        : m_fdListen(listenLoopbackTcp(&m_uPort))
    {
        m_thread = std::thread([this] {
            const int fd = acceptStream(m_fdListen, testDeadlineMs());
            m_fd = fd;
            char buffer[64 * 1024];
            while (fd >= 0 && !m_bQuit) {
                pollfd pfd{fd, POLLIN, 0};
                if (::poll(&pfd, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0)
                    break;
                const QMutexLocker lock(&m_mutex);
                m_baReceived.append(buffer, n);
            }
        });
    }
    ~CopyPeer()
    {
        m_bQuit = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_fdListen >= 0)
            ::close(m_fdListen);
    }
    CopyPeer(const CopyPeer &) = delete;
    CopyPeer &operator=(const CopyPeer &) = delete;

    quint16 port() const { return m_uPort; }
    // Copy connected.
    bool take() const
    {
        return QTest::qWaitFor([this] { return m_fd >= 0; }, testDeadlineMs());
    }
    QByteArray received() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_baReceived;
    }
    qsizetype lineCount() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_baReceived.size() / kLineBytes;
    }

private:
    quint16 m_uPort = 0;
    int m_fdListen;
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_bQuit{false};
    mutable QMutex m_mutex;
    QByteArray m_baReceived;
    std::thread m_thread;
};

// The writes of a stream writer stopped (its peer holds it) for iQuietMs.
bool waitForStall(const StreamWriter &writer, int iQuietMs)
{
    QElapsedTimer quiet;
    quiet.start();
    qint64 iLast = writer.written();
    const QDeadlineTimer deadline(testDeadlineMs());
    while (!deadline.hasExpired()) {
        QTest::qWait(20);
        if (writer.written() != iLast) {
            iLast = writer.written();
            quiet.restart();
        } else if (quiet.elapsed() >= iQuietMs) {
            return true;
        }
    }
    return false;
}

// A number the last log line holding strText captures with re.
qint64 capturedInLog(const NorvexProcess &norvex, const QString &strText, const QRegularExpression &re)
{
    const QStringList lLines = QString::fromUtf8(norvex.log()).split(QLatin1Char('\n')).filter(strText);
    if (lLines.isEmpty())
        return -1;
    const QRegularExpressionMatch match = re.match(lLines.last());
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Messages to send that the log says were dropped, in all.
qint64 droppedInLog(const NorvexProcess &norvex)
{
    const QRegularExpression re(QStringLiteral("(\\d+) messages to send (?:were )?dropped"));
    qint64 n = 0;
    for (const QString &strLine : QString::fromUtf8(norvex.log()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = re.match(strLine);
        if (match.hasMatch())
            n += match.captured(1).toLongLong();
    }
    return n + norvex.countInLog(QStringLiteral("has no peer and its send queue is full"));
}

// A connection to 127.0.0.1:uPort whose kernel buffers are small, so that
// a peer that reads nothing soon holds its sender up; -1 on failure.
int connectSmallLoopbackTcp(quint16 uPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    setSocketBufferSizes(fd, 4096);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uPort);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// A failed test shows the devices' traces of the program's log.
auto showTracesOnFailure(const NorvexProcess &norvex)
{
    return qScopeGuard([&norvex] {
        if (!QTest::currentTestFailed())
            return;
        const QStringList lLines = QString::fromUtf8(norvex.log())
                                       .split(QLatin1Char('\n'))
                                       .filter(QRegularExpression(QStringLiteral("ComDevice\\w*::|ComThread::")));
        qInfo().noquote() << lLines.mid(qMax<qsizetype>(0, lLines.size() - 60)).join(QLatin1Char('\n'));
    });
}

// Every trace of the device names it by its title and group.
void checkNames(const NorvexProcess &norvex, const QString &strTitle, const QString &strGroup)
{
    const QStringList lLines = QString::fromUtf8(norvex.log())
                                   .split(QLatin1Char('\n'))
                                   .filter(QRegularExpression(QStringLiteral("ComDevice\\w*::\\w+: .*\\b%1\\b").arg(strGroup)));
    QVERIFY(!lLines.isEmpty());
    for (const QString &strLine : lLines)
        QVERIFY2(strLine.contains(QStringLiteral("%1 (%2)").arg(strTitle, strGroup)), qPrintable(strLine));
}

} // namespace

class TestPeerRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nextPeerGetsWhatWaited();
    void waitingPeerGetsWhatTheLeavingOneLeft();
    void stalledPeerHoldsItsSourceAndSaysSo_data();
    void stalledPeerHoldsItsSourceAndSaysSo();
    void closeCountsWhatNoPeerTook();
};

// Out's first peer reads its lines and leaves. A flood comes while Out has
// no peer: the queue keeps the first lines up to its mark, the rest is
// dropped and counted. The next peer gets what waited, in order, then what
// comes after it connected; the traced count of dropped lines is the gap.
void TestPeerRoads::nextPeerGetsWhatWaited()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const auto showTraces = showTracesOnFailure(norvex);
    CopyPeer copy;
    const quint16 uInPort = freeLoopbackTcpPort();
    const quint16 uOutPort = freeLoopbackTcpPort();
    QVERIFY(writeProject(norvex, uInPort, tcpDevice(QStringLiteral("Out"), true, uOutPort), copy.port()));
    QVERIFY2(norvex.startProject(QStringLiteral("project/peers.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(copy.take());

    QTcpSocket first;
    QVERIFY(QTest::qWaitFor([&] { return tryConnectLoopbackTcp(first, uOutPort); }, testDeadlineMs()));
    QVERIFY(norvex.waitForLog(QStringLiteral("Out (ComDevice2) has a peer")));
    QTcpSocket sender;
    QVERIFY(QTest::qWaitFor([&] { return tryConnectLoopbackTcp(sender, uInPort); }, testDeadlineMs()));

    constexpr int kFirst = 1000;
    sender.write(lines(0, kFirst));
    QByteArray baFirst;
    NORVEX_TRY_VERIFY((baFirst += first.readAll()).size() >= kFirst * kLineBytes);
    QCOMPARE(baFirst, lines(0, kFirst));
    // Out has no peer again once the first left.
    first.disconnectFromHost();
    NORVEX_TRY_VERIFY(norvex.countInLog(QStringLiteral("ComDeviceSocket::slotDisconnected")) >= 1);

    // Far more than the mark while Out has no peer; Copy takes it all.
    constexpr int kWhileAlone = 60000;
    sender.write(lines(kFirst, kWhileAlone));
    NORVEX_TRY_COMPARE(copy.lineCount(), qsizetype(kFirst + kWhileAlone));

    QTcpSocket second;
    QVERIFY(QTest::qWaitFor([&] { return tryConnectLoopbackTcp(second, uOutPort); }, testDeadlineMs()));
    constexpr int kAfter = 1000;
    // Taken by Out before the lines that come after it (its accepts: the
    // first, In's sender and the second).
    NORVEX_TRY_VERIFY(norvex.countInLog(QStringLiteral("ComDeviceSocket::slotAcceptNewConnection")) >= 3);
    sender.write(lines(kFirst + kWhileAlone, kAfter));
    QByteArray baSecond;
    const QByteArray baLast = line(kFirst + kWhileAlone + kAfter - 1);
    NORVEX_TRY_VERIFY((baSecond += second.readAll()).endsWith(baLast));

    const QList<QPair<int, int>> lRuns = runs(lineNumbers(baSecond));
    // What waited for it, then, after what was dropped, what came later.
    QVERIFY2(lRuns.size() == 2 && lRuns.first().first == kFirst, qPrintable(runsText(lRuns)));
    const int nKept = lRuns.first().second;
    QVERIFY2(nKept >= kMarkMessages && nKept <= kMarkMessages + kMostPerEntry, qPrintable(runsText(lRuns)));
    QCOMPARE(lRuns.last().first + lRuns.last().second, kFirst + kWhileAlone + kAfter);
    const int nGap = lRuns.last().first - (kFirst + nKept);
    // The traces count what went: once when dropping began, in all when the peer came.
    const qint64 nTraced = capturedInLog(norvex, QStringLiteral("Out (ComDevice2) has a peer: "),
                                         QRegularExpression(QStringLiteral("; (\\d+) messages to send were dropped")));
    QCOMPARE(nTraced, qint64(nGap));
    QCOMPARE(norvex.countInLog(QStringLiteral("Out (ComDevice2) has no peer and its send queue is full (4194304 "
                                              "bytes or 16384 messages")),
             1);
    checkNames(norvex, QStringLiteral("Out"), QStringLiteral("ComDevice2"));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

// Two clients on Out, the first reading nothing until Out holds In; the
// second waits for its turn. The first leaves: what was queued for it goes
// to the second, nothing is dropped, and every line after it follows.
void TestPeerRoads::waitingPeerGetsWhatTheLeavingOneLeft()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const auto showTraces = showTracesOnFailure(norvex);
    const quint16 uInPort = freeLoopbackTcpPort();
    const quint16 uOutPort = freeLoopbackTcpPort();
    QVERIFY(writeProject(norvex, uInPort, tcpDevice(QStringLiteral("Out"), true, uOutPort)));
    QVERIFY2(norvex.startProject(QStringLiteral("project/peers.nvp")), qPrintable(norvex.errorString()));

    int fdFirst = -1;
    // Tried until Out listens, and no more: every try is a connection.
    QVERIFY(QTest::qWaitFor([&] { return (fdFirst = connectSmallLoopbackTcp(uOutPort)) >= 0; }, testDeadlineMs()));
    QVERIFY(norvex.waitForLog(QStringLiteral("Out (ComDevice2) has a peer")));
    const int fdSecond = connectLoopbackTcp(uOutPort);
    QVERIFY(fdSecond >= 0);
    const auto closeSecond = qScopeGuard([fdSecond] { ::close(fdSecond); });

    constexpr int kLines = 1000000;
    const QByteArray baAll = lines(0, kLines);
    StreamWriter writer(connectLoopbackTcp(uInPort), baAll.size(),
                        [&baAll](qint64 iOffset) { return baAll.mid(iOffset, 64 * 1024); });
    QVERIFY(writer.connected());
    QVERIFY(waitForStall(writer, scaledMs(1000)));
    QVERIFY2(writer.written() < baAll.size(), "Out took everything although its peer read nothing");

    // The first leaves without reading what it was sent.
    ::close(fdFirst);
    QByteArray baSecond;
    QVERIFY(readUntil(fdSecond, &baSecond, [&] { return baSecond.endsWith(line(kLines - 1)); }));
    const QList<QPair<int, int>> lRuns = runs(lineNumbers(baSecond));
    QVERIFY2(lRuns.size() == 1, qPrintable(runsText(lRuns)));
    QCOMPARE(droppedInLog(norvex), qint64(0));
    // Out held In when the first left, its queue above a quarter of its
    // mark: all of it reached the second.
    const qint64 nHandedOn = capturedInLog(norvex, QStringLiteral("ComDevice::peerLeft: the peer of Out (ComDevice2) left"),
                                           QRegularExpression(QStringLiteral("and the (\\d+) messages queued")));
    QVERIFY2(nHandedOn > kMarkMessages / 4, qPrintable(QString::number(nHandedOn)));
    QVERIFY2(lRuns.first().second >= nHandedOn, qPrintable(runsText(lRuns)));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

void TestPeerRoads::stalledPeerHoldsItsSourceAndSaysSo_data()
{
    QTest::addColumn<QString>("peer");
    QTest::newRow("serial line nobody reads") << "serial";
    QTest::newRow("TCP client whose peer reads nothing") << "tcp";
    QTest::newRow("child that reads no input yet") << "process";
}

// Out's peer takes nothing: Out holds In once its queue is full, and Copy,
// In's other target, waits with it. After the hold time the log says which
// device holds which; once the peer reads, Out says it goes on, the peer
// gets every byte and Copy every line.
void TestPeerRoads::stalledPeerHoldsItsSourceAndSaysSo()
{
    QFETCH(QString, peer);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const auto showTraces = showTracesOnFailure(norvex);
    CopyPeer copy;
    const quint16 uInPort = freeLoopbackTcpPort();

    PtyPair pty;
    quint16 uPeerPort = 0;
    int fdListen = -1;
    QVariantMap out;
    if (peer == QLatin1String("serial")) {
        QVERIFY(pty.isValid());
        out = {{"DeviceType", "RS232"}, {"DeviceName", pty.slavePath()}, {"BaudRate", "115200"},
               {"DataBits", "8"},       {"Parity", "None"},              {"StopBits", "1"}};
    } else if (peer == QLatin1String("tcp")) {
        fdListen = listenLoopbackTcp(&uPeerPort);
        QVERIFY(fdListen >= 0);
        // Its connection gets small buffers: the kernel holds little of the flood.
        setSocketBufferSizes(fdListen, 16 * 1024);
        out = tcpDevice(QStringLiteral("Out"), false, uPeerPort);
    } else {
        // Reads nothing until the test lets it, then everything into a file.
        QVERIFY(norvex.writeFile(QStringLiteral("project/reader.sh"),
                                 "while [ ! -e go ]; do sleep 0.05; done\nexec cat > got.txt\n"));
        out = shellDevice(QStringLiteral("Out"), QStringLiteral("reader.sh"));
    }
    out.insert({{"Title", "Out"}, {"OpenMode", "ReadWrite"}, {"Active", true}, {"LineMode", true},
                {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}});
    if (!out.contains(QStringLiteral("DeviceName")))
        out.insert(QStringLiteral("DeviceName"), QStringLiteral("Out"));
    QVERIFY(writeProject(norvex, uInPort, out, copy.port()));
    QVERIFY2(norvex.startProject(QStringLiteral("project/peers.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(copy.take());
    int fdPeer = -1;
    if (fdListen >= 0) {
        fdPeer = acceptStream(fdListen, testDeadlineMs());
        QVERIFY(fdPeer >= 0);
    }
    const auto closePeer = qScopeGuard([fdPeer, fdListen] {
        if (fdPeer >= 0)
            ::close(fdPeer);
        if (fdListen >= 0)
            ::close(fdListen);
    });
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));

    // About 10 MB, more than every buffer on the way holds.
    constexpr int kLines = 800000;
    const QByteArray baAll = lines(0, kLines);
    StreamWriter writer(connectLoopbackTcp(uInPort), baAll.size(),
                        [&baAll](qint64 iOffset) { return baAll.mid(iOffset, 64 * 1024); });
    QVERIFY(writer.connected());

    const QString strHolds = QStringLiteral("Out (ComDevice2) holds In (ComDevice1): its peer has taken nothing for ");
    QVERIFY2(norvex.waitForLog(strHolds, 2 * testDeadlineMs()), qPrintable(QString::fromUtf8(norvex.log()).right(2000)));
    QCOMPARE(norvex.countInLog(strHolds), 1);
    // Not before the time it names.
    QVERIFY(capturedInLog(norvex, strHolds, QRegularExpression(QStringLiteral("nothing for (\\d+) s"))) >= 10);
    QVERIFY(copy.lineCount() < kLines);
    QVERIFY(writer.written() < baAll.size());

    // The peer reads now, as fast as it can.
    QByteArray baPeer;
    if (peer == QLatin1String("serial")) {
        baPeer = pty.readExactly(baAll.size(), 4 * testDeadlineMs());
    } else if (peer == QLatin1String("tcp")) {
        QVERIFY(readUntil(fdPeer, &baPeer, [&] { return baPeer.size() >= baAll.size(); }, 4 * testDeadlineMs()));
    } else {
        QVERIFY(norvex.writeFile(QStringLiteral("project/go"), QByteArray()));
        QDeadlineTimer deadline(4 * testDeadlineMs());
        while (norvex.fileContent(QStringLiteral("project/got.txt")).size() < baAll.size() && !deadline.hasExpired())
            QTest::qWait(50);
        baPeer = norvex.fileContent(QStringLiteral("project/got.txt"));
    }
    QCOMPARE(baPeer.size(), baAll.size());
    QVERIFY(baPeer == baAll);
    QVERIFY(norvex.waitForLog(QStringLiteral("Out (ComDevice2) goes on after ")));
    // Every stall told is told to end.
    QCOMPARE(norvex.countInLog(QStringLiteral("Out (ComDevice2) goes on after ")), norvex.countInLog(strHolds));
    NORVEX_TRY_COMPARE(copy.lineCount(), qsizetype(kLines));
    QVERIFY(copy.received() == baAll);
    QCOMPARE(droppedInLog(norvex), qint64(0));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

// Out, a TCP server nobody connects to, is sent 200,000 lines and the program
// ends: its traces tell how many were dropped at the mark and how many were
// still queued, together every line, and the mark they name is the one kept.
void TestPeerRoads::closeCountsWhatNoPeerTook()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const auto showTraces = showTracesOnFailure(norvex);
    CopyPeer copy;
    const quint16 uInPort = freeLoopbackTcpPort();
    QVERIFY(writeProject(norvex, uInPort, tcpDevice(QStringLiteral("Out"), true, freeLoopbackTcpPort()),
                         copy.port()));
    QVERIFY2(norvex.startProject(QStringLiteral("project/peers.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(copy.take());
    QTcpSocket sender;
    QVERIFY(QTest::qWaitFor([&] { return tryConnectLoopbackTcp(sender, uInPort); }, testDeadlineMs()));
    constexpr int kLines = 200000;
    sender.write(lines(0, kLines));
    NORVEX_TRY_COMPARE(copy.lineCount(), qsizetype(kLines));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));

    const QString strClosed = QStringLiteral("Out (ComDevice2) closes: ");
    QCOMPARE(norvex.countInLog(strClosed), 1);
    const qint64 nQueued =
        capturedInLog(norvex, strClosed, QRegularExpression(QStringLiteral("(\\d+) messages to send are discarded")));
    const qint64 nDropped =
        capturedInLog(norvex, strClosed, QRegularExpression(QStringLiteral("(\\d+) were dropped while it had no peer")));
    // Out never had a peer: its queue was counted message by message.
    QCOMPARE(nQueued, qint64(kMarkMessages));
    QCOMPARE(nQueued + nDropped, qint64(kLines));
    // Dropping began once, at the mark it names, with what was queued then.
    const QString strFull = QStringLiteral("Out (ComDevice2) has no peer and its send queue is full (4194304 bytes or "
                                           "16384 messages; ");
    QCOMPARE(norvex.countInLog(strFull), 1);
    QCOMPARE(capturedInLog(norvex, strFull, QRegularExpression(QStringLiteral("messages; (\\d+) messages of"))),
             nQueued);
}

QTEST_MAIN(TestPeerRoads)
#include "tst_peerroads.moc"
