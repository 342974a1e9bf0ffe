// The stream servers (the TCP and local-socket servers of the socket device,
// a served named pipe) serve one client at a time. The others wait with what
// they sent, held by the kernel, and each is read to its end in its turn:
// every line of every client arrives once, in its client's order, and no
// client's lines are cut in by another's.

#include "devices/comobject.h"

#include "common/clientcrowd.h"
#include "common/deadline.h"
#include "common/streamconnect.h"
#include "workertestutil.h"

#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum Kind { KindTcp, KindLocal, KindPipe };

const QString s_strKey = QStringLiteral("Device1");

// A server device of one kind in a folder of its own, opened through a
// ComObject; keeps the text of every message the object emits.
class StreamServer
{
public:
    StreamServer(Kind eKind, bool bLines)
        : m_eKind(eKind)
        , m_uPort(eKind == KindTcp ? freeLoopbackTcpPort() : 0)
        , m_strPath(m_dir.filePath(QStringLiteral("server")))
        , m_strFile(m_dir.filePath(QStringLiteral("project.nvp")))
    {
        QVariantMap group{{"DeviceName", "server"}, {"Title", "Server"}, {"OpenMode", "ReadWrite"}, {"Mode", "Server"}};
        if (eKind == KindPipe)
            group.insert({{"DeviceType", "Pipe"}, {"RxPipe", m_strPath}});
        else if (eKind == KindLocal)
            group.insert({{"DeviceType", "Socket"}, {"Protocol", "Uds"}, {"LocalAddress", m_strPath}});
        else
            group.insert({{"DeviceType", "Socket"},
                          {"Protocol", "Tcp"},
                          {"LocalAddress", "127.0.0.1"},
                          {"LocalPort", int(m_uPort)}});
        if (bLines)
            group.insert({{"LineMode", true}, {"LineDelimiterReceive", "\\n"}});
        writeGroup(m_strFile, s_strKey, group);
    }

    bool open()
    {
        m_pObject = std::make_unique<ComObject>(m_strFile, s_strKey);
        QObject::connect(m_pObject.get(), &ComObject::signalVMessage,
                         [this](const Message &msg) { m_lReceived.append(msg.m_strPayload); });
        if (!m_pObject->open(s_strKey))
            return false;
        m_pObject->startDevice();
        return true;
    }

    std::unique_ptr<QIODevice> connectPeer() const
    {
        if (m_eKind == KindTcp) {
            auto pSocket = std::make_unique<QTcpSocket>();
            pSocket->connectToHost(QHostAddress::LocalHost, m_uPort);
            return pSocket->waitForConnected(testDeadlineMs()) ? std::move(pSocket) : nullptr;
        }
        auto pSocket = std::make_unique<QLocalSocket>();
        pSocket->connectToServer(m_strPath);
        return pSocket->waitForConnected(testDeadlineMs()) ? std::move(pSocket) : nullptr;
    }

    // A plain connection; -1 on failure.
    int connectPlain() const { return m_eKind == KindTcp ? connectLoopbackTcp(m_uPort) : connectLocalStream(m_strPath); }

    ClientCrowd crowd(int nClients) const
    {
        return m_eKind == KindTcp ? ClientCrowd(nClients, m_uPort) : ClientCrowd(nClients, m_strPath);
    }

    // Opens the device and connects a first peer whose text the device got:
    // the connection it serves. Null on failure.
    std::unique_ptr<QIODevice> openServing(const QByteArray &baFirst)
    {
        if (!open())
            return nullptr;
        std::unique_ptr<QIODevice> pPeer = connectPeer();
        if (!pPeer)
            return nullptr;
        pPeer->write(baFirst);
        if (!QTest::qWaitFor([&] { return text() == QString::fromLatin1(baFirst); }, testDeadlineMs()))
            return nullptr;
        return pPeer;
    }

    QString text() const { return m_lReceived.join(QString()); }
    const QStringList &received() const { return m_lReceived; }

private:
    QTemporaryDir m_dir;
    const Kind m_eKind;
    const quint16 m_uPort;
    const QString m_strPath;
    const QString m_strFile;
    std::unique_ptr<ComObject> m_pObject;
    QStringList m_lReceived;
};

void addKindRows()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("TCP") << int(KindTcp);
    QTest::newRow("local socket") << int(KindLocal);
    QTest::newRow("pipe") << int(KindPipe);
}

bool sendAll(int fd, const QByteArray &baBytes)
{
    qsizetype iDone = 0;
    while (iDone < baBytes.size()) {
        const ssize_t n = ::send(fd, baBytes.constData() + iDone, size_t(baBytes.size() - iDone), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        iDone += n;
    }
    return true;
}

} // namespace

class TestStreamServers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void crowdWaitsAndDeliversAll_data();
    void crowdWaitsAndDeliversAll();
    void waitingClientHeldByTheKernel_data();
    void waitingClientHeldByTheKernel();
    void clientsComeAndGoAtRandom_data();
    void clientsComeAndGoAtRandom();
};

void TestStreamServers::crowdWaitsAndDeliversAll_data()
{
    addKindRows();
}

// Far more clients than the server takes ahead connect while one is served,
// then send and leave: each is let in, taken in its turn and read to its
// end; none is lost, cut or glued to another.
void TestStreamServers::crowdWaitsAndDeliversAll()
{
    QFETCH(int, kind);
    constexpr int kClients = 200;
    constexpr int kLines = 50;
    if (ClientCrowd::kernelListenQueueCap() < kClients + 8)
        QSKIP("the kernel's listen queue is too short for the crowd");
    StreamServer server(Kind(kind), false);
    std::unique_ptr<QIODevice> pFirst = server.openServing("r0 c999 l000\n");
    QVERIFY(pFirst);

    ClientCrowd crowd = server.crowd(kClients);
    QVERIFY2(crowd.connectAll(testDeadlineMs()), qPrintable(crowd.errorString()));
    QVERIFY2(crowd.sendAndClose([](int i) { return crowdLines(0, i, kLines); }), qPrintable(crowd.errorString()));
    pFirst->close();
    const qsizetype iAll = qsizetype(kClients) * crowdLines(0, 0, kLines).size() + 13;
    NORVEX_TRY_VERIFY(server.text().size() >= iAll);
    QList<QByteArray> lLines = server.text().toLatin1().split('\n');
    QCOMPARE(lLines.takeFirst(), QByteArray("r0 c999 l000"));
    QCOMPARE(lLines.takeLast(), QByteArray());
    QCOMPARE(crowdLinesProblem(lLines, 0, kClients, kLines), QString());
}

void TestStreamServers::waitingClientHeldByTheKernel_data()
{
    addKindRows();
}

// A client that waits for its turn and sends without end is held back by
// the kernel: the device buffers little of it meanwhile, and the client gets
// everything through once its turn comes.
void TestStreamServers::waitingClientHeldByTheKernel()
{
    QFETCH(int, kind);
    StreamServer server(Kind(kind), false);
    std::unique_ptr<QIODevice> pFirst = server.openServing("first;");
    QVERIFY(pFirst);

    ClientCrowd waiting = server.crowd(1);
    QVERIFY2(waiting.connectAll(testDeadlineMs()), qPrintable(waiting.errorString()));
    // Far more than the kernel's buffers of one connection hold.
    constexpr qint64 kOffered = 96 * 1024 * 1024;
    constexpr qint64 kMostHeld = 32 * 1024 * 1024;
    const qint64 iSent = waiting.sendWhileTaken(kOffered, scaledMs(1000));
    QVERIFY2(iSent < kMostHeld, qPrintable(QStringLiteral("%1 bytes taken from a waiting client").arg(iSent)));
    QVERIFY(iSent > 0);
    QVERIFY(waiting.closeAll());
    pFirst->close();
    NORVEX_TRY_COMPARE(server.text().size(), qsizetype(6 + iSent));
}

void TestStreamServers::clientsComeAndGoAtRandom_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("seed");
    const char *const apszKinds[] = {"TCP", "local socket", "pipe"};
    for (const int iKind : {int(KindTcp), int(KindLocal), int(KindPipe)}) {
        for (quint32 uSeed = 1; uSeed <= 8; ++uSeed)
            QTest::addRow("%s, seed %u", apszKinds[iKind], uSeed) << iKind << uSeed;
    }
}

// Clients connect, send whole lines and leave in a random order and at
// random times, while one is served and others wait in the server or in the
// kernel, or leave while they wait: once all have left, every line of every
// client arrived once, in order, and no client was cut in by another.
void TestStreamServers::clientsComeAndGoAtRandom()
{
    QFETCH(int, kind);
    QFETCH(quint32, seed);
    StreamServer server(Kind(kind), true);
    QVERIFY(server.open());
    QRandomGenerator rng(seed);
    constexpr int kMaxClients = 40;
    constexpr int kSteps = 80;
    const int iRound = int(seed % 10);
    std::vector<int> vFds;
    std::vector<int> vLines;
    const auto closeClient = [&](size_t i) {
        ::close(vFds[i]);
        vFds[i] = -1;
    };
    for (int iStep = 0; iStep < kSteps; ++iStep) {
        std::vector<size_t> vOpen;
        for (size_t i = 0; i < vFds.size(); ++i) {
            if (vFds[i] >= 0)
                vOpen.push_back(i);
        }
        const quint32 uAction = rng.bounded(10u);
        if ((uAction < 3 || vOpen.empty()) && int(vFds.size()) < kMaxClients) {
            const int fd = server.connectPlain();
            QVERIFY2(fd >= 0, "a client could not connect");
            vFds.push_back(fd);
            vLines.push_back(0);
        } else if (uAction < 8 && !vOpen.empty()) {
            const size_t i = vOpen[rng.bounded(quint32(vOpen.size()))];
            QByteArray baLines;
            for (int n = int(rng.bounded(1u, 6u)); n > 0; --n)
                baLines += crowdLine(iRound, int(i), vLines[i]++);
            QVERIFY(sendAll(vFds[i], baLines));
        } else if (!vOpen.empty()) {
            closeClient(vOpen[rng.bounded(quint32(vOpen.size()))]);
        }
        if (rng.bounded(3u) == 0)
            QTest::qWait(int(rng.bounded(12u)));
    }
    for (size_t i = 0; i < vFds.size(); ++i) {
        if (vFds[i] >= 0)
            closeClient(i);
    }
    qsizetype nAll = 0;
    for (const int n : vLines)
        nAll += n;
    NORVEX_TRY_VERIFY(server.received().size() >= nAll);
    QList<QByteArray> lLines;
    for (const QString &strLine : server.received())
        lLines.append(strLine.toLatin1());
    QCOMPARE(crowdLinesProblem(lLines, iRound, vLines), QString());
}

QTEST_GUILESS_MAIN(TestStreamServers)
#include "tst_streamservers.moc"
