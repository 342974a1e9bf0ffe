/*
 * Tests the socket device over TCP, UDP, local sockets and Telnet, as server and as client,
 * against real sockets on this host. Each case writes a group of keys into a project file, opens
 * it through a ComObject wrapped in SocketDevice, and compares what the device reports with what a
 * plain Qt socket on the other side sent or got. The device works on its own thread, so results
 * are polled up to a deadline. To show that something did not happen, several tests send a last
 * message and check what had arrived by then. The namespace helpers also read kernel counters and
 * socket state for a UDP case that no Qt call exposes.
 */
#include "common/deadline.h"
#include "common/privatenetwork.h"
#include "common/stalesocketfile.h"
#include "common/streamconnect.h"
#include "common/tracecapture.h"
#include "core/message.h"
#include "devices/comobject.h"
#include "devices/comthread.h"
#include "devices/platform/nativeudpsocket.h"
#include "telnettestserver.h"
#include "workertestutil.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkDatagram>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace telnet;

namespace {

// Group name in the project file, and the name the device is opened by. It also turns up in the
// trace, which udpOversizedDatagramDropped checks as "Sock (Device1)".
const QString Key = QStringLiteral("Device1");
// Linux answers on the whole loopback range without any setup. A second address lets a test hold
// the same port number twice, once on each address.
const QHostAddress Loopback2(QStringLiteral("127.0.0.2"));

// A socket device group in a project file of its own, opened through a
// ComObject; collects the text of every message the object emits.
class SocketDevice
{
public:
    // Writes the keys common to the tests first and the test's own keys second, into the same
    // group, so a test names only what it is about. The file name is fixed, so two devices in one
    // test need two directories.
    SocketDevice(const QString &strDir, const QVariantMap &mapKeys)
        : m_strFile(strDir + QStringLiteral("/project.nvp"))
    {
        writeGroup(m_strFile, Key, {{QStringLiteral("DeviceType"), QStringLiteral("Socket")},
                                    {QStringLiteral("DeviceName"), QStringLiteral("socket")},
                                    {QStringLiteral("Title"), QStringLiteral("Sock")},
                                    {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")}});
        writeGroup(m_strFile, Key, mapKeys);
    }
    // The object exists only after open; deleting a null pointer does nothing, so a device that
    // was never opened is fine too.
    ~SocketDevice() { delete m_pObject; }

    // Connects before opening, so that no early message is missed. The connection has no context
    // object, so the lambda runs in whichever thread emits the signal; it ends when the destructor
    // deletes the object. After a failure the object is kept, because errorString reads the reason
    // from it.
    bool open()
    {
        m_pObject = new ComObject(m_strFile, Key);
        QObject::connect(m_pObject, &ComObject::signalVMessage, [this](const Message &msg) {
            m_lstReceived.append(msg.m_strPayload);
        });
        if (!m_pObject->open(Key))
            return false;
        m_pObject->startDevice();
        return true;
    }
    // Needs open to have run, as there is no object before. The metadata can name another target
    // for a UDP message, for example "TargetAddress=...,TargetPort=...".
    void send(const QByteArray &baPayload, const QString &strMetadata = QString())
    {
        m_pObject->sendMessage(Message(QStringLiteral("test"), QString(), QDateTime::currentDateTime(),
                                       baPayload, strMetadata));
    }
    void command(const QString &strCommand) { m_pObject->sendCommand(textMessage(strCommand)); }
    QStringList received() const { return m_lstReceived; }
    // Joins the messages for stream protocols, where one write may arrive in several pieces. Where
    // the borders between messages count, as with datagrams, the tests use received instead.
    QString text() const { return m_lstReceived.join(QString()); }
    void clear() { m_lstReceived.clear(); }
    QString errorString() const { return m_pObject ? m_pObject->errorString() : QString(); }
    ComObject *object() const { return m_pObject; }

private:
    QString m_strFile;
    ComObject *m_pObject = nullptr;
    QStringList m_lstReceived;
};

// The keys with a protocol and a mode as written.
QVariantMap protocolKeys(const char *pszProtocol, const char *pszMode, QVariantMap map = {})
{
    // The map is a copy, so the caller's stays as it is. An empty protocol or mode is still
    // written as a key with an empty value, which is what the "not set" cases test.
    map.insert(QStringLiteral("Protocol"), QString::fromLatin1(pszProtocol));
    map.insert(QStringLiteral("Mode"), QString::fromLatin1(pszMode));
    return map;
}

// A remote end on this host.
QVariantMap remoteKeys()
{
    // Gives the Telnet cases a complete remote end, so that their refusal can only come from the
    // mode. They are expected to fail before any connection, so nothing has to listen on the port.
    return {{QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1")}, {QStringLiteral("RemotePort"), 1}};
}

// A TCP server on a port, or a local server on a name.
QVariantMap serverKeys(bool bLocal, const QString &strName, quint16 uPort)
{
    // LocalAddress serves two purposes: an IP address for TCP and the path of the socket file for
    // a local server. The port only matters for TCP.
    return {{QStringLiteral("Protocol"), bLocal ? "Uds" : "Tcp"},
            {QStringLiteral("Mode"), QStringLiteral("Server")},
            {QStringLiteral("LocalAddress"), strName},
            {QStringLiteral("LocalPort"), uPort}};
}

// A peer of a server device: a TCP or local-socket client.
std::unique_ptr<QIODevice> connectPeer(bool bLocal, const QString &strName, quint16 uPort)
{
    // Null means no connection within the deadline, and the tests use that as proof that nobody
    // listens. A connected client may still be waiting: the kernel completes the connection as
    // soon as the server listens, before the server has accepted it.
    if (bLocal) {
        auto pSocket = std::make_unique<QLocalSocket>();
        pSocket->connectToServer(strName);
        if (!pSocket->waitForConnected(testDeadlineMs()))
            return nullptr;
        return pSocket;
    }
    auto pSocket = std::make_unique<QTcpSocket>();
    pSocket->connectToHost(strName, uPort);
    if (!pSocket->waitForConnected(testDeadlineMs()))
        return nullptr;
    return pSocket;
}

// A server device on a free TCP port of 127.0.0.1, or on a local socket in a
// directory of its own, and the peers that connect to it.
struct ServerFixture
{
    explicit ServerFixture(bool bLocalSocket)
        : bLocal(bLocalSocket)
        , uPort(freeTcpPort(QHostAddress::Any))
        , strName(bLocalSocket ? dir.filePath(QStringLiteral("server.sock")) : QStringLiteral("127.0.0.1"))
        , device(dir.path(), serverKeys(bLocal, strName, uPort))
    {
    }
    // The leading :: is needed, because inside the struct the member hides the free function of
    // the same name.
    std::unique_ptr<QIODevice> connectPeer() const { return ::connectPeer(bLocal, strName, uPort); }
    // Opens the device and connects a first peer whose text the device got:
    // the connection it serves. Null on failure.
    std::unique_ptr<QIODevice> openServing(const QByteArray &baFirst)
    {
        if (!device.open())
            return nullptr;
        std::unique_ptr<QIODevice> pPeer = connectPeer();
        if (!pPeer)
            return nullptr;
        pPeer->write(baFirst);
        // Waiting for the text, and not just for the connection, makes sure the device has
        // accepted this peer. A second client that connects afterwards is then certain to be the
        // waiting one.
        if (!QTest::qWaitFor([&] { return device.text() == QString::fromLatin1(baFirst); }, testDeadlineMs()))
            return nullptr;
        return pPeer;
    }

    // The order of the members matters: they are initialised from top to bottom, strName uses dir,
    // and device uses the four above it. Destruction goes the other way, so the device is gone
    // before its directory is removed.
    QTemporaryDir dir;
    const bool bLocal;
    const quint16 uPort;
    const QString strName;
    SocketDevice device;
};

// The two socket classes share no state() in QIODevice, hence the cast. Whatever is no QTcpSocket
// is taken for a QLocalSocket, so pass only what connectPeer made. A disconnect shows only once
// events are processed, so callers poll this.
bool peerConnected(QIODevice *pPeer)
{
    if (auto *pTcp = qobject_cast<QTcpSocket *>(pPeer))
        return pTcp->state() == QAbstractSocket::ConnectedState;
    return static_cast<QLocalSocket *>(pPeer)->state() == QLocalSocket::ConnectedState;
}

// Reads what arrives on a peer until it holds the text.
bool peerReceives(QIODevice *pPeer, const QByteArray &baExpected)
{
    // Collects over the rounds, so a text cut in two, say "from " and "device", is still found.
    // Bytes read beyond the expected text are dropped and not seen by a later call.
    QByteArray baIn;
    return QTest::qWaitFor(
        [&] {
            baIn += pPeer->readAll();
            return baIn.contains(baExpected);
        },
        testDeadlineMs());
}

// Datagrams that arrived on a test socket, waiting for the first if asked.
QList<QByteArray> datagrams(QUdpSocket &socket, bool bWait = true)
{
    // Without waiting, only what is there already is taken, and callers add up the results of
    // several calls. With waiting, the list is still empty if nothing came before the deadline.
    if (bWait)
        (void)QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, testDeadlineMs());
    QList<QByteArray> lst;
    while (socket.hasPendingDatagrams())
        lst.append(socket.receiveDatagram().data());
    return lst;
}

// "Port unreachable" answers (and other ICMP "destination unreachable"
// messages) this network namespace received so far; -1 when unknown.
qint64 icmpDestinationUnreachableReceived()
{
    // The file holds two lines starting with "Icmp: ", first the names and then the values. The
    // label is field 0 in both, so an index found in the names fits the values: with "Icmp: InMsgs
    // InErrors InCsumErrors InDestUnreachs" and "Icmp: 7 0 0 5" the index is 4 and the result 5.
    // The blank in the prefix keeps "IcmpMsg:" lines out. A missing name gives index -1 and so the
    // result -1.
    QFile file(QStringLiteral("/proc/self/net/snmp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QList<QByteArray> lstNames;
    for (const QByteArray &baLine : file.readAll().split('\n')) {
        if (!baLine.startsWith("Icmp: "))
            continue;
        const QList<QByteArray> lstFields = baLine.simplified().split(' ');
        if (lstNames.isEmpty()) {
            lstNames = lstFields;
            continue;
        }
        const qsizetype i = lstNames.indexOf("InDestUnreachs");
        return i > 0 && i < lstFields.size() ? lstFields.at(i).toLongLong() : -1;
    }
    return -1;
}

// This process's datagram socket bound to uLocalPort and connected to
// uRemotePort, or -1.
int connectedDatagramSocket(quint16 uLocalPort, quint16 uRemotePort)
{
    // The entries are links to targets such as "socket:[123]" that do not exist as files, and
    // QDir::System is what makes QDir list such broken links. The device's worker shares the
    // descriptors of the process, so its sockets are among them.
    const QStringList lstFds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files);
    for (const QString &strFd : lstFds) {
        const int fd = strFd.toInt();
        int iType = 0;
        socklen_t len = sizeof iType;
        // getsockopt fails for a descriptor that is no socket or has been closed since the
        // listing; both are passed over, as are stream sockets.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &iType, &len) != 0 || iType != SOCK_DGRAM)
            continue;
        sockaddr_in local{};
        sockaddr_in remote{};
        socklen_t lenLocal = sizeof local;
        socklen_t lenRemote = sizeof remote;
        // getpeername fails on a socket that is not connected, so another socket bound to the same
        // local port is not mistaken for the connected one. The ports are stored in network byte
        // order, hence ntohs before comparing.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &lenLocal) == 0 && local.sin_family == AF_INET
            && ntohs(local.sin_port) == uLocalPort
            && ::getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &lenRemote) == 0
            && ntohs(remote.sin_port) == uRemotePort)
            return fd;
    }
    return -1;
}

// The socket holds an error nobody has taken yet (polling leaves it there).
bool hasPendingError(int fd)
{
    // No events are asked for, since poll reports POLLERR regardless, and the timeout of 0 makes
    // it return at once. Reading SO_ERROR instead would clear the error and take it away from the
    // device's reader.
    pollfd pfd{fd, 0, 0};
    return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLERR) != 0;
}

} // namespace

class tst_ComDeviceSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openResult_data();
    void openResult();
    void serverExchangesAndListensAgain_data();
    void serverExchangesAndListensAgain();
    void serverTakesWaitingClient_data();
    void serverTakesWaitingClient();
    void tcpServerListensWhereTold_data();
    void tcpServerListensWhereTold();
    void clientExchangesAndReopens_data();
    void clientExchangesAndReopens();
    void localServerAddressTaken_data();
    void localServerAddressTaken();
    void udpEveryMessageOneDatagram();
    void udpQueuedMessagesShareDatagrams_data();
    void udpQueuedMessagesShareDatagrams();
    void udpTarget_data();
    void udpTarget();
    void udpOversizedDatagramDropped();
    void udpUnreachableTargetNotMerged();
    void udpReadsOnAfterNoticeWithoutDatagram();
    void udpMulticastOwnDatagramsNotReported();
    void telnetLogin();
    void telnetBusybox();
    void failedOpenNamesItsReason_data();
    void failedOpenNamesItsReason();

private:
    // Only supplies a path at which no socket exists, for the row "local client without server".
    // It lives as long as the test object, so the path stays valid while the rows run.
    QTemporaryDir m_dir;
};

void tst_ComDeviceSocket::openResult_data()
{
    QTest::addColumn<QVariantMap>("keys");
    QTest::addColumn<bool>("opens");
    const QVariantMap remote = remoteKeys();
    QTest::newRow("Telnet as server fails") << protocolKeys("Telnet", "Server", remote) << false;
    QTest::newRow("Telnet without mode fails") << protocolKeys("Telnet", "", remote) << false;
    // Differs from TCP and UDP below: with an empty mode a local socket opens successfully, while
    // the other two refuse it.
    QTest::newRow("local socket without mode opens nothing") << protocolKeys("Uds", "") << true;
    QTest::newRow("local server without name fails") << protocolKeys("Uds", "Server") << false;
    QTest::newRow("local client without name fails") << protocolKeys("Uds", "Client") << false;
    QTest::newRow("local client without server fails")
        << protocolKeys("Uds", "Client", {{QStringLiteral("LocalAddress"), m_dir.filePath(QStringLiteral("none"))}})
        << false;
    QTest::newRow("TCP without mode fails") << protocolKeys("Tcp", "") << false;
    QTest::newRow("UDP without mode fails") << protocolKeys("Udp", "") << false;
    QTest::newRow("protocol in other case fails") << protocolKeys("tcp", "Server") << false;
    QTest::newRow("mode in other case fails") << protocolKeys("Tcp", "server") << false;
    // The port was free a moment ago, so nobody listens there and the connection is refused at
    // once.
    QTest::newRow("TCP client to closed port fails")
        << protocolKeys("Tcp", "Client",
                        {{QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("RemotePort"), freeTcpPort(QHostAddress::Any)}})
        << false;
    // The address belongs to a range reserved for documentation, so no interface is expected to
    // hold it and binding to it fails.
    QTest::newRow("TCP server on an address of no interface fails")
        << protocolKeys("Tcp", "Server", {{QStringLiteral("LocalAddress"), QStringLiteral("192.0.2.1")}}) << false;
    // 70000 is above the highest port, 65535. Cut to 16 bits it would become 4464, and the server
    // would listen on a port nobody asked for; the open has to fail instead.
    QTest::newRow("TCP server on a port out of range fails") << protocolKeys(
        "Tcp", "Server",
        {{QStringLiteral("LocalAddress"), QStringLiteral("127.0.0.1")}, {QStringLiteral("LocalPort"), 70000}})
                                                             << false;
    QTest::newRow("UDP on an address of no interface fails")
        << protocolKeys("Udp", "Client",
                        {{QStringLiteral("LocalAddress"), QStringLiteral("192.0.2.1")},
                         {QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("RemotePort"), 9}})
        << false;
    // Opening a UDP client sends nothing, so it succeeds whether or not anyone listens at the
    // remote port.
    QTest::newRow("UDP client opens") << protocolKeys("Udp", "Client",
                                                      {{QStringLiteral("LocalAddress"), QStringLiteral("127.0.0.1")},
                                                       {QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1")},
                                                       {QStringLiteral("RemotePort"), 9}})
                                      << true;
}

void tst_ComDeviceSocket::openResult()
{
    QFETCH(QVariantMap, keys);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    SocketDevice device(dir.path(), keys);
    QCOMPARE(device.open(), opens);
}

void tst_ComDeviceSocket::failedOpenNamesItsReason_data()
{
    QTest::addColumn<QVariantMap>("keys");
    QTest::addColumn<QString>("reason");
    const QVariantMap telnet{{QStringLiteral("Protocol"), QStringLiteral("Telnet")},
                             {QStringLiteral("Mode"), QStringLiteral("Client")}};
    QVariantMap keys = telnet;
    keys.insert(QStringLiteral("RemotePort"), 23);
    QTest::newRow("Telnet without a host") << keys << "Telnet connection: no host is set (RemoteAddress is empty)";
    // Starts again from the common keys, or the port set for the row above would still be there.
    // Without the key the port reads as 0, which the message names.
    keys = telnet;
    keys.insert(QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1"));
    QTest::newRow("Telnet without a port") << keys << "Telnet connection to 127.0.0.1 port 0: no such port 0";
    // What is refused is named: the key left empty, or its value.
    const QVariantMap remote = remoteKeys();
    QTest::newRow("local server without a name")
        << protocolKeys("Uds", "Server") << "LocalAddress: no socket path is set to listen on";
    QTest::newRow("local client without a name")
        << protocolKeys("Uds", "Client") << "LocalAddress: no socket path is set to connect to";
    QTest::newRow("TCP without a mode") << protocolKeys("Tcp", "") << "Mode: not set (Server or Client)";
    // The value is repeated as written, so the user can see that only the case of the first letter
    // is wrong.
    QTest::newRow("UDP with a mode in other case")
        << protocolKeys("Udp", "client") << "Mode: not supported client (Server or Client)";
    QTest::newRow("Telnet as server") << protocolKeys("Telnet", "Server", remote)
                                      << "Mode: not supported Server (Telnet needs Client)";
    QTest::newRow("no protocol") << protocolKeys("", "Server") << "Protocol: not set (Tcp, Udp, Uds or Telnet)";
    QTest::newRow("protocol in other case")
        << protocolKeys("tcp", "Server") << "Protocol: not supported tcp (Tcp, Udp, Uds or Telnet)";
    QTest::newRow("TCP client without a host") << protocolKeys("Tcp", "Client", {{QStringLiteral("RemotePort"), 1}})
                                               << "RemoteAddress: no host is set to connect to";
}

// A device that cannot open says why in its own words, never "Unknown error".
void tst_ComDeviceSocket::failedOpenNamesItsReason()
{
    QFETCH(QVariantMap, keys);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    SocketDevice device(dir.path(), keys);
    QVERIFY(!device.open());
    // Only part of the error string is compared, so text may stand around the reason.
    QVERIFY2(device.errorString().contains(reason), qPrintable(device.errorString()));
    QVERIFY(!device.errorString().contains(QStringLiteral("Unknown error")));
}

void tst_ComDeviceSocket::serverExchangesAndListensAgain_data()
{
    // The rows are shared: serverTakesWaitingClient and clientExchangesAndReopens call this
    // function for theirs, so a column renamed here has to be renamed in all three tests.
    QTest::addColumn<bool>("local");
    QTest::newRow("TCP") << false;
    QTest::newRow("local socket") << true;
}

void tst_ComDeviceSocket::serverExchangesAndListensAgain()
{
    QFETCH(bool, local);
    ServerFixture server(local);
    SocketDevice &device = server.device;
    QVERIFY(device.open());
    std::unique_ptr<QIODevice> pPeer = server.connectPeer();
    QVERIFY(pPeer);
    pPeer->write("from peer");
    NORVEX_TRY_COMPARE(device.text(), QStringLiteral("from peer"));
    device.send("from device");
    QVERIFY(peerReceives(pPeer.get(), "from device"));

    // "close" ends the connection and the listening; "open" listens again
    // on the same port or name.
    device.command(QStringLiteral("close"));
    NORVEX_TRY_VERIFY(!peerConnected(pPeer.get()));
    // The command is carried out by the worker some time later, so an attempt may still get
    // through. Its peer is dropped at once and the next attempt follows, until one is refused.
    NORVEX_TRY_VERIFY(!server.connectPeer());
    device.command(QStringLiteral("open"));
    std::unique_ptr<QIODevice> pPeer2;
    // The peer is assigned inside the polled expression, because the attempt that succeeds is the
    // connection the rest of the test uses. A separate connect afterwards would be a second
    // client, left waiting behind the first.
    NORVEX_TRY_VERIFY((pPeer2 = server.connectPeer()) != nullptr);
    // Forgets the text of the first connection, so that the comparison below sees only what comes
    // over the new one.
    device.clear();
    pPeer2->write("again");
    NORVEX_TRY_COMPARE(device.text(), QStringLiteral("again"));
    device.send("back");
    QVERIFY(peerReceives(pPeer2.get(), "back"));

    // "open" on the open device starts afresh on the same port or name.
    device.command(QStringLiteral("open"));
    // The old peer has to lose its connection before the new one is tried; otherwise pPeer3 could
    // reach the old listener just before it goes away.
    NORVEX_TRY_VERIFY(!peerConnected(pPeer2.get()));
    std::unique_ptr<QIODevice> pPeer3;
    NORVEX_TRY_VERIFY((pPeer3 = server.connectPeer()) != nullptr);
    device.clear();
    pPeer3->write("third");
    NORVEX_TRY_COMPARE(device.text(), QStringLiteral("third"));
}

void tst_ComDeviceSocket::serverTakesWaitingClient_data()
{
    serverExchangesAndListensAgain_data();
}

void tst_ComDeviceSocket::serverTakesWaitingClient()
{
    QFETCH(bool, local);
    ServerFixture server(local);
    SocketDevice &device = server.device;
    std::unique_ptr<QIODevice> pFirst = server.openServing("first;");
    QVERIFY(pFirst);

    // A second client is served only after the first has gone, and without
    // any further connection coming in.
    std::unique_ptr<QIODevice> pSecond = server.connectPeer();
    QVERIFY(pSecond);
    // The kernel keeps this text for the connection until the device accepts it. It is written
    // before the first client's next text, so a device that served both at once could report it,
    // and the exact comparison below would fail.
    pSecond->write("second;");
    pFirst->write("first again;");
    NORVEX_TRY_COMPARE(device.text(), QStringLiteral("first;first again;"));
    // No new client connects after this, so the device has to look for one already waiting when
    // its current connection ends. A device that relied on the notice of a new connection alone
    // would leave the second client unserved.
    pFirst->close();
    NORVEX_TRY_COMPARE(device.text(), QStringLiteral("first;first again;second;"));
    device.send("to second");
    QVERIFY(peerReceives(pSecond.get(), "to second"));
}

void tst_ComDeviceSocket::tcpServerListensWhereTold_data()
{
    QTest::addColumn<QString>("localAddress");
    QTest::addColumn<bool>("on127001");
    QTest::addColumn<bool>("on127002");
    QTest::newRow("empty: every address") << QString() << true << true;
    QTest::newRow("0.0.0.0: every address") << QStringLiteral("0.0.0.0") << true << true;
    QTest::newRow("127.0.0.1 only") << QStringLiteral("127.0.0.1") << true << false;
    QTest::newRow("127.0.0.2 only") << QStringLiteral("127.0.0.2") << false << true;
}

void tst_ComDeviceSocket::tcpServerListensWhereTold()
{
    QFETCH(QString, localAddress);
    QFETCH(bool, on127001);
    QFETCH(bool, on127002);
    QTemporaryDir dir;
    // The port has to be free on each address, since the rows expect connections on either
    // loopback address or on both.
    const quint16 uPort = freeTcpPort(QHostAddress::Any);
    SocketDevice device(dir.path(), {{QStringLiteral("Protocol"), QStringLiteral("Tcp")},
                                     {QStringLiteral("Mode"), QStringLiteral("Server")},
                                     {QStringLiteral("LocalAddress"), localAddress},
                                     {QStringLiteral("LocalPort"), uPort}});
    QVERIFY(device.open());
    // Each peer is a temporary that goes away after its line. The second attempt can succeed while
    // the device is still busy with the first, as the kernel accepts it into the queue of the
    // listening socket.
    QCOMPARE(connectPeer(false, QStringLiteral("127.0.0.1"), uPort) != nullptr, on127001);
    QCOMPARE(connectPeer(false, QStringLiteral("127.0.0.2"), uPort) != nullptr, on127002);
}

void tst_ComDeviceSocket::clientExchangesAndReopens_data()
{
    serverExchangesAndListensAgain_data();
}

void tst_ComDeviceSocket::clientExchangesAndReopens()
{
    QFETCH(bool, local);
    QTemporaryDir dir;
    // The roles are turned round here: the test is the server and the device the client. Both
    // servers are created but only one listens. They are declared before the device, so they
    // outlive it.
    QTcpServer tcpServer;
    QLocalServer localServer;
    const QString strName = dir.filePath(QStringLiteral("peer.sock"));
    QVariantMap keys{{QStringLiteral("Protocol"), local ? "Uds" : "Tcp"},
                     {QStringLiteral("Mode"), QStringLiteral("Client")}};
    if (local) {
        QVERIFY(localServer.listen(strName));
        keys.insert(QStringLiteral("LocalAddress"), strName);
    } else {
        // Port 0 lets the system choose a free one, which is then read back for the device's keys.
        QVERIFY(tcpServer.listen(QHostAddress::LocalHost, 0));
        keys.insert(QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1"));
        keys.insert(QStringLiteral("RemotePort"), tcpServer.serverPort());
    }
    // The peers belong to the server that returns them, so plain pointers are enough and nothing
    // is deleted here. Null means that no client came before the deadline.
    const auto nextPeer = [&]() -> QIODevice * {
        if (local)
            return localServer.waitForNewConnection(testDeadlineMs()) ? localServer.nextPendingConnection() : nullptr;
        return tcpServer.waitForNewConnection(testDeadlineMs()) ? tcpServer.nextPendingConnection() : nullptr;
    };
    SocketDevice device(dir.path(), keys);
    QVERIFY(device.open());
    QIODevice *pPeer = nextPeer();
    QVERIFY(pPeer);
    device.send("hello server");
    QVERIFY(peerReceives(pPeer, "hello server"));
    pPeer->write("hello client");
    NORVEX_TRY_COMPARE(device.text(), QStringLiteral("hello client"));

    // The server drops the client: it stays down until "reopen".
    pPeer->close();
    // Sent right after the server's end is closed. The device has to connect afresh whether or not
    // it has noticed the loss yet.
    device.command(QStringLiteral("reopen"));
    QIODevice *pPeer2 = nextPeer();
    QVERIFY(pPeer2);
    device.send("back again");
    QVERIFY(peerReceives(pPeer2, "back again"));
}

void tst_ComDeviceSocket::localServerAddressTaken_data()
{
    // An empty reason means the open has to succeed; otherwise it is the text that must follow the
    // path in the error string.
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("reason");
    QTest::newRow("socket file of a server that is gone: removed and served") << "stale" << QString();
    QTest::newRow("socket of a live server") << "live"
                                             << "is in use by a running server";
    QTest::newRow("file with the user's data") << "file"
                                               << "is taken by a file that is no socket";
    QTest::newRow("symbolic link to a file") << "link"
                                             << "is taken by a symbolic link that is no socket";
    QTest::newRow("dangling symbolic link") << "dangling"
                                            << "is taken by a symbolic link that is no socket";
    QTest::newRow("directory") << "directory"
                               << "is taken by a directory that is no socket";
    QTest::newRow("FIFO") << "fifo"
                          << "is taken by a FIFO that is no socket";
}

// A local server device never deletes what lies at its address: only a
// socket file nobody answers on goes; anything else stays as it was, byte
// for byte, and the open fails saying what is there.
void tst_ComDeviceSocket::localServerAddressTaken()
{
    QFETCH(QString, existing);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString strName = dir.filePath(QStringLiteral("server.sock"));
    const QString strTarget = dir.filePath(QStringLiteral("data.txt"));
    const QByteArray baData("the user's own lines\n");
    {
        // The inner block closes the file, which writes out its buffer, before the cases below
        // copy it or link to it.
        QFile file(strTarget);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(baData), qint64(baData.size()));
    }
    // Declared outside the branches, so that in the "live" case it goes on listening while the
    // device tries to open and until the last checks.
    QLocalServer live;
    if (existing == QLatin1String("stale")) {
        QVERIFY(createStaleSocketFile(strName));
    } else if (existing == QLatin1String("live")) {
        QVERIFY(live.listen(strName));
    } else if (existing == QLatin1String("file")) {
        QVERIFY(QFile::copy(strTarget, strName));
    } else if (existing == QLatin1String("link")) {
        // Reading through the link reaches the user's file, so the content check at the end also
        // finds damage done by writing through it.
        QVERIFY(QFile::link(strTarget, strName));
    } else if (existing == QLatin1String("dangling")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("none")), strName));
    } else if (existing == QLatin1String("directory")) {
        // The file inside shows whether the directory was emptied or replaced, which a check for
        // the directory alone would miss.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("server.sock")));
        QVERIFY(QFile::copy(strTarget, strName + QStringLiteral("/inside.txt")));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(strName).constData(), 0600), 0);
    }
    const QFileInfo before(strName);
    // QFileInfo looks at the disk only when asked and then keeps the answer. The values are
    // therefore taken now, before the open could change anything.
    const bool bWasLink = before.isSymLink();
    const bool bWasDir = before.isDir();
    const QString strLinkTarget = before.symLinkTarget();

    SocketDevice device(dir.path(), serverKeys(true, strName, 0));
    const bool bOpened = device.open();
    QCOMPARE(bOpened, reason.isEmpty());
    if (bOpened) {
        auto pPeer = connectPeer(true, strName, 0);
        QVERIFY(pPeer);
        pPeer->write("served\n");
        NORVEX_TRY_COMPARE(device.text(), QStringLiteral("served\n"));
        return;
    }
    // The path and the reason have to stand together, as in ".../server.sock is in use by a
    // running server", so the user learns which file is in the way.
    QVERIFY2(device.errorString().contains(strName + QLatin1Char(' ') + reason), qPrintable(device.errorString()));
    // What was there is there still, as it was.
    const QFileInfo after(strName);
    // exists() follows a link and is false for a dangling one, although the link itself is there;
    // isSymLink covers that case.
    QVERIFY(after.exists() || after.isSymLink());
    QCOMPARE(after.isSymLink(), bWasLink);
    QCOMPARE(after.isDir(), bWasDir);
    QCOMPARE(after.symLinkTarget(), strLinkTarget);
    const QString strContent =
        existing == QLatin1String("directory") ? strName + QStringLiteral("/inside.txt") : strName;
    // The stale case has returned above. A dangling link has no content, the live socket cannot be
    // read as a file, and opening a FIFO to read could block for want of a writer.
    if (existing == QLatin1String("file") || existing == QLatin1String("link")
        || existing == QLatin1String("directory")) {
        QFile file(strContent);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), baData);
    }
    if (existing == QLatin1String("live")) {
        // Listening alone would not show that the socket file survived. A new connection through
        // the path proves that it still leads to this server.
        QVERIFY(live.isListening());
        QVERIFY(connectPeer(true, strName, 0));
        QVERIFY(live.waitForNewConnection(testDeadlineMs()));
    }
    if (existing == QLatin1String("fifo")) {
        struct stat st;
        // lstat looks at the entry itself and would not follow a link put in its place.
        QCOMPARE(::lstat(QFile::encodeName(strName).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }
}

// A UDP device on 127.0.0.1 with its remote the socket "configured".
struct UdpFixture
{
    // The device is the last of the objects declared here that own something, so it is destroyed
    // first, while its remote and its directory still exist.
    QTemporaryDir dir;
    QUdpSocket configured;
    std::unique_ptr<SocketDevice> pDevice;
    quint16 uLocalPort = 0;

    bool open(QVariantMap keys = {})
    {
        // The remote is bound first, because its port goes into the device's keys. The keys set
        // here replace any of the same name that the caller passed; callers add others, such as
        // AppendMessages.
        if (!configured.bind(QHostAddress::LocalHost, 0))
            return false;
        uLocalPort = freeUdpPort();
        keys.insert(QStringLiteral("Protocol"), QStringLiteral("Udp"));
        keys.insert(QStringLiteral("Mode"), QStringLiteral("Client"));
        keys.insert(QStringLiteral("LocalAddress"), QStringLiteral("127.0.0.1"));
        keys.insert(QStringLiteral("LocalPort"), uLocalPort);
        keys.insert(QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1"));
        keys.insert(QStringLiteral("RemotePort"), configured.localPort());
        pDevice = std::make_unique<SocketDevice>(dir.path(), keys);
        return pDevice->open();
    }
};

void tst_ComDeviceSocket::udpEveryMessageOneDatagram()
{
    UdpFixture udp;
    QVERIFY(udp.open());
    for (const char *psz : {"one", "two", "three"})
        udp.pDevice->send(psz);
    QList<QByteArray> lst;
    // Each round adds what has arrived so far. Messages merged into one datagram would never make
    // up three, and the exact comparison after it finds wrong texts or a wrong order.
    NORVEX_TRY_VERIFY((lst += datagrams(udp.configured, false)).size() >= 3);
    QCOMPARE(lst, (QList<QByteArray>{"one", "two", "three"}));

    // Answers of the remote and datagrams of anyone else are reported, one
    // message each.
    QCOMPARE(udp.configured.writeDatagram("answer", QHostAddress::LocalHost, udp.uLocalPort), qint64(6));
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress::LocalHost, 0));
    QCOMPARE(other.writeDatagram("other", QHostAddress::LocalHost, udp.uLocalPort), qint64(5));
    // The two datagrams come from different senders, and the test fixes no order between them, so
    // they are sorted before they are compared.
    NORVEX_TRY_COMPARE(udp.pDevice->received().size(), 2);
    QStringList lstReceived = udp.pDevice->received();
    lstReceived.sort();
    QCOMPARE(lstReceived, (QStringList{QStringLiteral("answer"), QStringLiteral("other")}));
}

void tst_ComDeviceSocket::udpQueuedMessagesShareDatagrams_data()
{
    // Messages "text" or "text@metadata" ("%P": the port of otherPort, "%C":
    // the configured one), queued together; the datagrams each socket gets.
    QTest::addColumn<QVariantMap>("keys");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("configured");
    QTest::addColumn<QStringList>("otherPort");
    const QVariantMap append{{QStringLiteral("AppendMessages"), true}};
    QTest::newRow("without AppendMessages one datagram each")
        << QVariantMap() << QStringList{"one", "two", "three"} << QStringList{"one", "two", "three"} << QStringList();
    QTest::newRow("with AppendMessages one datagram")
        << append << QStringList{"one", "two", "three"} << QStringList{"onetwothree"} << QStringList();
    // "one" and "two" make exactly 6 bytes and share a datagram. "three" has 5, and with "four" it
    // would be 9, so each of them goes alone.
    QTest::newRow("up to MaxMessagesSizeTx")
        << QVariantMap{{QStringLiteral("AppendMessages"), true}, {QStringLiteral("MaxMessagesSizeTx"), 6}}
        << QStringList{"one", "two", "three", "four"} << QStringList{"onetwo", "three", "four"} << QStringList();
    // Together they fit "MaxMessagesSizeTx" (65535) but no IPv4 datagram.
    const QString strHalfA(32760, QLatin1Char('a'));
    // Two halves make 65520 bytes, below 65535. An IPv4 datagram carries at most 65535 - 20 - 8 =
    // 65507 bytes after the IP and UDP headers, so they have to go separately.
    const QString strHalfB(32760, QLatin1Char('b'));
    QTest::newRow("never more than a datagram holds")
        << append << QStringList{strHalfA, strHalfB} << QStringList{strHalfA, strHalfB} << QStringList();
    // A change of target ends the datagram being filled: "one" goes alone, "two" goes to the other
    // port, and "three" and "four" start a new one. A result of "onethreefour" would mean that
    // messages had been gathered across the change.
    QTest::newRow("a message to another target goes apart")
        << append << QStringList{"one", "two@TargetAddress=127.0.0.1,TargetPort=%P", "three", "four"}
        << QStringList{"one", "threefour"} << QStringList{"two"};
    // The two metadata strings differ in the order of their items and in an extra one, yet name
    // the same target. It is the target that has to be compared, not the text.
    QTest::newRow("messages to another target share their own")
        << append
        << QStringList{"one@TargetAddress=127.0.0.1,TargetPort=%P", "two@x=1,TargetPort=%P,TargetAddress=127.0.0.1",
                       "three"}
        << QStringList{"three"} << QStringList{"onetwo"};
    QTest::newRow("the configured target named in the metadata is the same target")
        << append << QStringList{"one", "two@TargetAddress=127.0.0.1,TargetPort=%C", "three@trace"}
        << QStringList{"onetwothree"} << QStringList();
}

// With "AppendMessages" the messages waiting in the queue go out in as few
// datagrams as "MaxMessagesSizeTx" allows, but a datagram only ever carries
// messages to one target.
void tst_ComDeviceSocket::udpQueuedMessagesShareDatagrams()
{
    QFETCH(QVariantMap, keys);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, configured);
    QFETCH(QStringList, otherPort);
    UdpFixture udp;
    QVERIFY(udp.open(keys));
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress::LocalHost, 0));
    // The worker waits while the messages are queued, so they wait together.
    QObject *pDevice = udp.pDevice->object()->comThread()->comDevice();
    // semHeld tells the test that the worker is inside the lambda below, and semGo lets it go on.
    // Without the first, messages could be queued while the worker is still free to send them one
    // by one.
    QSemaphore semHeld;
    QSemaphore semGo;
    // A queued call runs in the thread the device lives in, so the wait holds up the worker and
    // not the test. The wait has a deadline, so the worker is not stuck for good if semGo is not
    // released.
    QMetaObject::invokeMethod(
        pDevice,
        [&] {
            semHeld.release();
            semGo.tryAcquire(1, testDeadlineMs());
        },
        Qt::QueuedConnection);
    QVERIFY(semHeld.tryAcquire(1, testDeadlineMs()));
    QStringList lAll;
    // A copy is taken because the placeholders are replaced in it. The real ports are known only
    // now, after the sockets are bound, and not when the rows are built.
    for (QString strMessage : std::as_const(messages)) {
        strMessage.replace(QLatin1String("%P"), QString::number(other.localPort()));
        strMessage.replace(QLatin1String("%C"), QString::number(udp.configured.localPort()));
        // The part before the first '@' is the text and the rest the metadata: "three@trace" gives
        // "three" and "trace". Without an '@' the metadata is empty.
        udp.pDevice->send(strMessage.section(QLatin1Char('@'), 0, 0).toUtf8(), strMessage.section(QLatin1Char('@'), 1));
    }
    semGo.release();
    const auto texts = [](const QList<QByteArray> &l) {
        QStringList lTexts;
        for (const QByteArray &ba : l)
            lTexts.append(QString::fromUtf8(ba));
        return lTexts;
    };
    QList<QByteArray> lConfigured;
    QList<QByteArray> lOther;
    // The other socket is read only in rounds where the configured one has enough. Nothing is lost
    // by that, as datagrams stay in the socket until they are read and both lists keep growing
    // from round to round.
    NORVEX_TRY_VERIFY((lConfigured += datagrams(udp.configured, false)).size() >= configured.size()
                      && (lOther += datagrams(other, false)).size() >= otherPort.size());
    // Nothing more comes after them: a sync datagram comes last.
    udp.pDevice->send("sync");
    NORVEX_TRY_VERIFY((lConfigured += datagrams(udp.configured, false)).contains("sync"));
    lOther += datagrams(other, false);
    QCOMPARE(texts(lConfigured), configured + QStringList{"sync"});
    QCOMPARE(texts(lOther), otherPort);
}

void tst_ComDeviceSocket::udpTarget_data()
{
    // The second column names the one socket of the test that has to get the payload; the other
    // two must stay without it.
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("receiver");
    QTest::newRow("no metadata: configured target") << QString() << "configured";
    QTest::newRow("address and port") << "TargetAddress=127.0.0.1,TargetPort=%P" << "otherPort";
    // The port counts only together with an address. Alone it is ignored, and the payload goes to
    // the configured address and the configured port.
    QTest::newRow("port alone keeps the configured target") << "TargetPort=%P" << "configured";
    // Here the missing half is filled in: the new address is used with the configured port, which
    // is why otherAddress is bound to that same number.
    QTest::newRow("address alone keeps the configured port") << "TargetAddress=127.0.0.2" << "otherAddress";
    QTest::newRow("extra '=' before the address") << "TargetAddress==127.0.0.1,TargetPort=%P" << "otherPort";
    QTest::newRow("among other items") << "x=1,TargetPort=%P,,TargetAddress=127.0.0.1,trace" << "otherPort";
}

void tst_ComDeviceSocket::udpTarget()
{
    QFETCH(QString, metadata);
    QFETCH(QString, receiver);
    UdpFixture udp;
    QVERIFY(udp.open());
    QUdpSocket otherPort, otherAddress;
    QVERIFY(otherPort.bind(QHostAddress::LocalHost, 0));
    // The same port number as the configured socket, on the second loopback address, so that only
    // the address tells the two apart.
    QVERIFY(otherAddress.bind(Loopback2, udp.configured.localPort()));
    udp.pDevice->send("payload", metadata.replace(QLatin1String("%P"), QString::number(otherPort.localPort())));
    udp.pDevice->send("sync");
    // The sync datagram goes to the configured target after the payload:
    // once it is there, every earlier datagram has arrived too.
    QList<QByteArray> lstConfigured;
    NORVEX_TRY_VERIFY((lstConfigured += datagrams(udp.configured, false)).contains("sync"));
    const QList<QByteArray> lstPayload{"payload"};
    QCOMPARE(lstConfigured, receiver == QLatin1String("configured") ? lstPayload + QList<QByteArray>{"sync"}
                                                                    : QList<QByteArray>{"sync"});
    // After the sync datagram these reads need no wait: a payload sent to the wrong socket would
    // be there already.
    QCOMPARE(datagrams(otherPort, false), receiver == QLatin1String("otherPort") ? lstPayload : QList<QByteArray>());
    QCOMPARE(datagrams(otherAddress, false),
             receiver == QLatin1String("otherAddress") ? lstPayload : QList<QByteArray>());
}

void tst_ComDeviceSocket::udpOversizedDatagramDropped()
{
    TraceCapture trace;
    UdpFixture udp;
    QVERIFY(udp.open());
    // 70000 bytes are more than a UDP datagram can carry. The message must be dropped whole,
    // without cutting it and without holding up "next".
    udp.pDevice->send(QByteArray(70000, 'x'));
    udp.pDevice->send("next");
    QCOMPARE(datagrams(udp.configured), (QList<QByteArray>{"next"}));
    // The trace names the device.
    QVERIFY(trace.contains(QStringLiteral("Sock (%1): datagram of 70000 bytes dropped").arg(Key)));
}

void tst_ComDeviceSocket::udpUnreachableTargetNotMerged()
{
    NORVEX_IN_PRIVATE_NETWORK();
    // Inside the namespace no route leads to 10.0.0.0/8: the send fails at once.
    TraceCapture trace;
    UdpFixture udp;
    QVERIFY(udp.open());
    udp.pDevice->send("lost", QStringLiteral("TargetAddress=10.9.9.9,TargetPort=9"));
    udp.pDevice->send("second");
    udp.pDevice->send("third");
    QList<QByteArray> lst;
    NORVEX_TRY_VERIFY((lst += datagrams(udp.configured, false)).size() >= 2);
    // The failed text must not come back, neither on its own nor in front of "second", as it would
    // if it were left in a buffer after the failed send.
    QCOMPARE(lst, (QList<QByteArray>{"second", "third"}));
    QVERIFY(trace.contains(QStringLiteral("datagram of 4 bytes dropped")));
}

void tst_ComDeviceSocket::udpReadsOnAfterNoticeWithoutDatagram()
{
    // In a namespace of its own the count of the kernel's answers is this test's.
    NORVEX_IN_PRIVATE_NETWORK_IF_ALLOWED();
    // The remote's port number is held on 127.0.0.2: nothing listens on
    // 127.0.0.1 at it until the remote binds there below.
    QUdpSocket held;
    QVERIFY(held.bind(Loopback2, 0));
    const quint16 uRemotePort = held.localPort();
    const quint16 uLocalPort = freeUdpPort();
    QTemporaryDir dir;
    SocketDevice device(dir.path(),
                        {{QStringLiteral("Protocol"), QStringLiteral("Udp")},
                         {QStringLiteral("Mode"), QStringLiteral("Client")},
                         {QStringLiteral("LocalAddress"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("LocalPort"), uLocalPort},
                         {QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("RemotePort"), uRemotePort}});
    QVERIFY(device.open());
    const int fdConnected = connectedDatagramSocket(uLocalPort, uRemotePort);
    QVERIFY(fdConnected >= 0);
    // Once a datagram of someone else is reported, the device has started and
    // reads on its sockets' notices only.
    QUdpSocket other;
    // This socket is not the configured remote, so its datagram does not come from the address the
    // device's connected socket is tied to.
    QVERIFY(other.bind(QHostAddress::LocalHost, 0));
    QCOMPARE(other.writeDatagram("ready", QHostAddress::LocalHost, uLocalPort), qint64(5));
    NORVEX_TRY_COMPARE(device.received(), QStringList{QStringLiteral("ready")});
    device.clear();

    // A datagram from the device's address and port to the remote's, where
    // nothing listens: the kernel's "port unreachable" answer becomes an error
    // of the device's socket connected to the remote, which wakes its reader
    // while no datagram waits.
    const qint64 iAnswersBefore = icmpDestinationUnreachableReceived();
    // The value -1 stands for an unreadable counter. Any later reading of 0 or more would be
    // greater than it, and the wait below would pass without an answer from the kernel.
    QVERIFY(iAnswersBefore >= 0);
    QUdpSocket probe;
    // The device already holds this address and port, so the probe can only bind with the sharing
    // flags.
    QVERIFY(probe.bind(QHostAddress::LocalHost, uLocalPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QCOMPARE(probe.writeDatagram("unheard", QHostAddress::LocalHost, uRemotePort), qint64(7));
    // The counter shows that the answer has been received. Looking for the error to be gone before
    // that would pass at once and prove nothing.
    NORVEX_TRY_VERIFY(icmpDestinationUnreachableReceived() > iAnswersBefore);
    // From here on the probe can no longer receive datagrams that the remote sends to the shared
    // port.
    probe.close();
    // Nothing else reads that socket: the error is gone once the device's
    // reader took it on its notice.
    NORVEX_TRY_VERIFY(!hasPendingError(fdConnected));

    // The remote comes: each of its datagrams is read, the first and the later ones.
    QUdpSocket remote;
    QVERIFY(remote.bind(QHostAddress::LocalHost, uRemotePort));
    QStringList lstExpected;
    // Each datagram is sent only after the one before was reported, so each needs a notice of its
    // own. Sent together, they could be read on a single notice, and a reader that stops after the
    // first would go undetected.
    for (const char *psz : {"first", "second", "third"}) {
        QCOMPARE(remote.writeDatagram(psz, qstrlen(psz), QHostAddress::LocalHost, uLocalPort), qint64(qstrlen(psz)));
        lstExpected.append(QString::fromLatin1(psz));
        NORVEX_TRY_COMPARE(device.received(), lstExpected);
    }
}

void tst_ComDeviceSocket::udpMulticastOwnDatagramsNotReported()
{
    NORVEX_IN_PRIVATE_NETWORK();
    QTemporaryDir dir;
    // The devices and the plain peer share this group port.
    const quint16 uGroupPort = freeUdpPort();
    const QVariantMap keys{{QStringLiteral("Protocol"), QStringLiteral("Udp")},
                           {QStringLiteral("Mode"), QStringLiteral("Client")},
                           {QStringLiteral("LocalAddress"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("RemoteAddress"), QStringLiteral("239.1.2.3")},
                           {QStringLiteral("RemotePort"), uGroupPort}};
    // A SocketDevice writes a file with a fixed name, so the second device needs its own directory
    // or it would overwrite the group of the first.
    QTemporaryDir dir2;
    SocketDevice device(dir.path(), keys);
    SocketDevice member(dir2.path(), keys);
    QVERIFY(device.open());
    QVERIFY(member.open());
    // A plain member of the group.
    QUdpSocket peer;
    // The group port is bound by several sockets in this process, which needs the sharing flags.
    QVERIFY(peer.bind(QHostAddress::AnyIPv4, uGroupPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QVERIFY(peer.joinMulticastGroup(QHostAddress(QStringLiteral("239.1.2.3"))));

    device.send("own");
    QCOMPARE(datagrams(peer), (QList<QByteArray>{"own"}));
    // The second device has the same keys and must report the datagram. This shows that a device
    // leaves out only what it sent itself, not whatever comes from this host or this group.
    NORVEX_TRY_COMPARE(member.received(), QStringList{QStringLiteral("own")});
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
    QCOMPARE(sender.writeDatagram("from peer", QHostAddress(QStringLiteral("239.1.2.3")), uGroupPort), qint64(9));
    // "from peer" was sent after "own" had reached the other members, so it marks the point at
    // which "own" would have been reported. The exact comparison then shows that it was not.
    NORVEX_TRY_VERIFY(device.received().contains(QStringLiteral("from peer")));
    QCOMPARE(device.received(), QStringList{QStringLiteral("from peer")});
}

void tst_ComDeviceSocket::telnetLogin()
{
    const QString strPassword = QStringLiteral("pw-s3cr3t");
    // Recording starts before the device exists, so the final search for the password covers the
    // open and the whole login.
    TraceCapture trace;
    TelnetTestServer server;
    QTemporaryDir dir;
    // The group asks for CR LF after each text sent, yet the checks below expect the answers to
    // end in a line feed alone.
    SocketDevice device(dir.path(), {{QStringLiteral("Protocol"), QStringLiteral("Telnet")},
                                     {QStringLiteral("Mode"), QStringLiteral("Client")},
                                     {QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1")},
                                     {QStringLiteral("RemotePort"), server.port()},
                                     {QStringLiteral("User"), QStringLiteral("alice")},
                                     {QStringLiteral("Password"), strPassword},
                                     {QStringLiteral("LineDelimiterSend"), QStringLiteral("\r\n")}});
    QVERIFY(device.open());
    QVERIFY(server.waitForPeer());
    // Option requests come before the first text, as a Telnet server may send them. None of their
    // bytes may show up in the text the device reports, which is compared in full further down.
    server.send(cmd(WILL, ECHO_) + cmd(WILL, SGA) + cmd(DO, NAWS));
    server.send("Welcome\r\nlogin: ");
    // The first text makes every answer end in a line feed.
    NORVEX_TRY_COMPARE(server.data(), QByteArray("alice\n"));
    server.send("\r\nPassword: ");
    // The server's data add up over the session, so each check repeats the earlier answers and
    // would also notice one sent twice.
    NORVEX_TRY_COMPARE(server.data(), "alice\n" + strPassword.toLatin1() + "\n");
    // A server that shows the password back: the text is passed on as it
    // came, the trace shows it masked.
    server.sendWhole(strPassword.toLatin1() + "\r\n");
    NORVEX_TRY_VERIFY(device.text().contains(strPassword));
    server.send("$ ");
    QVERIFY(trace.waitFor(QStringLiteral("ComDeviceSocket::telnetLoggedIn")));
    // Sent only once the trace reports the login as done, so that the text cannot be mixed up with
    // the answers to the prompts.
    device.send("ls");
    NORVEX_TRY_COMPARE(server.data(), "alice\n" + strPassword.toLatin1() + "\nls\n");

    // Each text reaches the object ending in a line feed, however the
    // server's writes were cut on the way.
    const auto withoutLineFeeds = [&device] { return device.text().remove(QLatin1Char('\n')); };
    // Taking out the line feeds makes the result independent of how the text was cut: "lo\ngin:
    // \n" and "login: \n" both become "login: ". The carriage returns the server sent stay in,
    // hence the "\r" in the expected text.
    NORVEX_TRY_VERIFY(withoutLineFeeds().endsWith(QLatin1String("$ ")));
    QCOMPARE(withoutLineFeeds(), QStringLiteral("Welcome\rlogin: \rPassword: ") + strPassword + QStringLiteral("\r$ "));
    const QStringList lstReceived = device.received();
    for (const QString &strText : lstReceived)
        QVERIFY2(strText.endsWith(QLatin1Char('\n')), qPrintable(strText));
    QVERIFY(trace.contains(QStringLiteral("ComDeviceSocket::telnetLoginRequired")));
    // Covers both directions: the password the device sends and the copy the server shows back.
    for (const QString &strLine : trace.lines())
        QVERIFY2(!strLine.contains(strPassword), qPrintable(strLine));
}

void tst_ComDeviceSocket::telnetBusybox()
{
    QTemporaryDir dir;
    BusyboxTelnetd telnetd;
    // The password contains a blank, so it has to reach the server in one piece to be accepted. A
    // text returned by start is the reason why no server is running, and the test is skipped with
    // it.
    const QString strNotRunning = telnetd.start(dir.path(), QStringLiteral("alice"), QStringLiteral("se cret"));
    if (!strNotRunning.isEmpty())
        QSKIP(qPrintable(strNotRunning));
    TraceCapture trace;
    SocketDevice device(dir.path(), {{QStringLiteral("Protocol"), QStringLiteral("Telnet")},
                                     {QStringLiteral("Mode"), QStringLiteral("Client")},
                                     {QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1")},
                                     {QStringLiteral("RemotePort"), telnetd.port()},
                                     {QStringLiteral("User"), QStringLiteral("alice")},
                                     {QStringLiteral("Password"), QStringLiteral("se cret")}});
    QVERIFY(device.open());
    QVERIFY(trace.waitFor(QStringLiteral("ComDeviceSocket::telnetLoggedIn")));
    // Waits for output of the session itself before typing, as the end of the login does not yet
    // mean that the other side reads input.
    NORVEX_TRY_VERIFY(device.text().contains(QLatin1String("window 24 80")));
    device.send("ping");
    NORVEX_TRY_VERIFY(device.text().contains(QLatin1String("ping")));
    // The same rule as in telnetLogin, here against a real server: no trace line may hold the
    // password.
    for (const QString &strLine : trace.lines())
        QVERIFY2(!strLine.contains(QLatin1String("se cret")), qPrintable(strLine));
}

// No window system is needed. The test class is defined in this source file, so its moc output has
// to be included after it.
QTEST_GUILESS_MAIN(tst_ComDeviceSocket)
#include "tst_comdevicesocket.moc"
