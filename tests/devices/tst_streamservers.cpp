// The stream servers (the TCP and local-socket servers of the socket device,
// a served named pipe) serve one client at a time. The others wait with what
// they sent, held by the kernel, and each is read to its end in its turn:
// every line of every client arrives once, in its client's order, and no
// client's lines are cut in by another's. A server's close names the clients
// it drops and the bytes they had sent.

#include "devices/comobject.h"
#include "devices/waitingserver.h"

#include "common/clientcrowd.h"
#include "common/deadline.h"
#include "common/streamconnect.h"
#include "workertestutil.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTcpServer>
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
    void closeCountsDroppedWaiters_data();
    void closeCountsDroppedWaiters();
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

void TestStreamServers::closeCountsDroppedWaiters_data()
{
    QTest::addColumn<bool>("bTcp");
    QTest::addColumn<int>("nClients");
    QTest::addColumn<int>("nTaken"); // how many the server object takes ahead of their turn
    QTest::addColumn<bool>("bLeft"); // the clients closed after sending
    for (const bool bTcp : {true, false}) {
        const char *pszKind = bTcp ? "TCP" : "local socket";
        QTest::addRow("%s: nobody waits", pszKind) << bTcp << 0 << 0 << false;
        QTest::addRow("%s: all taken by the server object", pszKind) << bTcp << 3 << 3 << false;
        QTest::addRow("%s: all in the kernel's queue", pszKind) << bTcp << 3 << 0 << false;
        QTest::addRow("%s: some taken, the rest in the kernel", pszKind) << bTcp << 5 << 2 << false;
        QTest::addRow("%s: clients that left after sending", pszKind) << bTcp << 4 << 2 << true;
    }
}

// The waiting clients (none served) are dropped at the close, counted with
// the bytes they sent wherever those wait, and named once; a server listening
// again counts only those that came after.
void TestStreamServers::closeCountsDroppedWaiters()
{
    QFETCH(bool, bTcp);
    QFETCH(int, nClients);
    QFETCH(int, nTaken);
    QFETCH(bool, bLeft);
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("server"));
    std::unique_ptr<QTcpServer> pTcp;
    std::unique_ptr<QLocalServer> pLocal;
    QObject *pServer = nullptr;
    const auto listen = [&] {
        if (bTcp) {
            pTcp.reset(WaitingServer::tcp(nullptr));
            pTcp->setMaxPendingConnections(qMax(1, nTaken));
            pServer = pTcp.get();
            return pTcp->listen(QHostAddress::LocalHost, 0);
        }
        pLocal.reset(WaitingServer::local(nullptr));
        pLocal->setMaxPendingConnections(qMax(1, nTaken));
        pServer = pLocal.get();
        return pLocal->listen(strPath);
    };
    const auto close = [&] {
        return bTcp ? WaitingServer::close(pTcp.get(), QStringLiteral("Server"))
                    : WaitingServer::close(pLocal.get(), QStringLiteral("Server"));
    };
    // Connected clients that sent i + 1 lines of 10 bytes each; the server
    // object takes nTaken of them when events are served.
    const auto connectClients = [&](int n, qint64 *piSent) {
        std::vector<std::unique_ptr<QIODevice>> vClients;
        *piSent = 0;
        for (int i = 0; i < n; ++i) {
            std::unique_ptr<QIODevice> pClient;
            if (bTcp) {
                auto pSocket = std::make_unique<QTcpSocket>();
                pSocket->connectToHost(QHostAddress::LocalHost, pTcp->serverPort());
                pClient = pSocket->waitForConnected(testDeadlineMs()) ? std::move(pSocket) : nullptr;
            } else {
                auto pSocket = std::make_unique<QLocalSocket>();
                pSocket->connectToServer(strPath);
                pClient = pSocket->waitForConnected(testDeadlineMs()) ? std::move(pSocket) : nullptr;
            }
            if (!pClient)
                return std::vector<std::unique_ptr<QIODevice>>();
            const QByteArray baLines = QByteArray("waiting..\n").repeated(i + 1);
            pClient->write(baLines);
            if (!pClient->waitForBytesWritten(testDeadlineMs()))
                return std::vector<std::unique_ptr<QIODevice>>();
            *piSent += baLines.size();
            if (bLeft)
                pClient->close();
            vClients.push_back(std::move(pClient));
        }
        return vClients;
    };
    const auto taken = [&] {
        return bTcp ? pServer->findChildren<QTcpSocket *>().size() : pServer->findChildren<QLocalSocket *>().size();
    };

    QVERIFY(listen());
    qint64 iSent = 0;
    const std::vector<std::unique_ptr<QIODevice>> vClients = connectClients(nClients, &iSent);
    QCOMPARE(int(vClients.size()), nClients);
    // The server object takes what it may while events are served.
    if (nTaken > 0)
        QVERIFY(QTest::qWaitFor([&] { return taken() == nTaken; }, testDeadlineMs()));
    QCOMPARE(int(taken()), nTaken);
    if (nClients > 0)
        QTest::ignoreMessage(QtInfoMsg,
                             qPrintable(QStringLiteral("Server: %1 waiting clients dropped with the %2 bytes "
                                                       "they had sent: the server closed")
                                            .arg(nClients)
                                            .arg(iSent)));
    WaitingServer::Dropped dropped = close();
    QCOMPARE(dropped.nClients, nClients);
    QCOMPARE(dropped.iBytes, iSent);
    // Each client sees its end.
    for (const std::unique_ptr<QIODevice> &pClient : vClients) {
        auto *pSocket = qobject_cast<QAbstractSocket *>(pClient.get());
        auto *pLocalSocket = qobject_cast<QLocalSocket *>(pClient.get());
        if (pSocket && pSocket->state() != QAbstractSocket::UnconnectedState)
            QVERIFY(QTest::qWaitFor([&] { return pSocket->state() == QAbstractSocket::UnconnectedState; },
                                    testDeadlineMs()));
        if (pLocalSocket && pLocalSocket->state() != QLocalSocket::UnconnectedState)
            QVERIFY(QTest::qWaitFor([&] { return pLocalSocket->state() == QLocalSocket::UnconnectedState; },
                                    testDeadlineMs()));
    }

    // Listening again, one more client: only it is counted.
    QVERIFY(listen());
    qint64 iSentAgain = 0;
    const std::vector<std::unique_ptr<QIODevice>> vAgain = connectClients(1, &iSentAgain);
    QCOMPARE(int(vAgain.size()), 1);
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("Server: 1 waiting clients dropped with the %1 bytes they "
                                                   "had sent: the server closed")
                                        .arg(iSentAgain)));
    dropped = close();
    QCOMPARE(dropped.nClients, 1);
    QCOMPARE(dropped.iBytes, iSentAgain);
}

QTEST_GUILESS_MAIN(TestStreamServers)
#include "tst_streamservers.moc"
