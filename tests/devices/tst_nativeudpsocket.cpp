/*
 * Exercises the NativeUdpSocket helpers on real sockets, mostly over the loopback address. A small
 * fixture creates a native handle; a test binds that handle and sets its options first, and then
 * passes it to a QUdpSocket with wrap(). From then on datagrams are read through the QUdpSocket,
 * while sends still name the handle. The tests cover address parsing, datagram boundaries, two
 * sockets on one port, failing calls and multicast loopback, which runs in a private network.
 */
#include "common/deadline.h"
#include "common/privatenetwork.h"
#include "devices/platform/nativeudpsocket.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {

const quint32 Loopback = 0x7F000001;

// A native socket, closed at scope end unless a QUdpSocket took it over.
struct Socket
{
    // Created before udp and compared with it in the destructor. The destructor body runs before
    // the members are destroyed, so udp can still be asked there for its descriptor.
    NativeUdpSocket::Handle h = NativeUdpSocket::create();
    QUdpSocket udp;
    ~Socket()
    {
        // A QUdpSocket without a socket reports -1, so a handle that was never wrapped differs and
        // is closed here. While udp holds the handle the two are equal, and QUdpSocket closes it
        // in its own destructor; closing it here as well would hit the descriptor twice.
        if (udp.socketDescriptor() != h)
            NativeUdpSocket::closeHandle(h);
    }
    bool wrap() { return NativeUdpSocket::wrap(&udp, h); }
    // The tests bind to port 0, which lets the system choose a free port, and learn the choice
    // here. The result stays 0 when localName() fails, so 0 means "no port".
    quint16 port() const
    {
        quint16 uPort = 0;
        NativeUdpSocket::localName(h, nullptr, &uPort);
        return uPort;
    }
    bool waitForDatagram()
    {
        // The test is >= 0 and not > 0: an empty datagram has size 0, and -1 stands for nothing
        // pending.
        return QTest::qWaitFor([this] { return NativeUdpSocket::pendingDatagramSize(&udp) >= 0; }, testDeadlineMs());
    }
    QByteArray receive(quint32 *pAddress = nullptr, quint16 *pPort = nullptr)
    {
        char acBuffer[64];
        const qint64 n = NativeUdpSocket::receiveFrom(&udp, acBuffer, sizeof acBuffer, pAddress, pPort);
        return n < 0 ? QByteArray("<none>") : QByteArray(acBuffer, n);
    }
};

} // namespace

class tst_NativeUdpSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addresses_data();
    void addresses();
    void datagramsKeepSenderAndBoundaries();
    void reuseAddressSharesPort();
    void failuresHaveText();
    void multicastLoopsBackToMembers();
};

void tst_NativeUdpSocket::addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("ipv4");
    QTest::addColumn<bool>("multicast");
    QTest::newRow("loopback") << "127.0.0.1" << 0x7F000001u << false;
    QTest::newRow("blanks around") << " 10.1.2.3 " << 0x0A010203u << false;
    QTest::newRow("lowest group") << "224.0.0.0" << 0xE0000000u << true;
    QTest::newRow("highest group") << "239.255.255.255" << 0xEFFFFFFFu << true;
    QTest::newRow("above groups") << "240.0.0.1" << 0xF0000001u << false;
    QTest::newRow("empty is none") << "" << 0u << false;
    QTest::newRow("name is none") << "localhost" << 0u << false;
    QTest::newRow("IPv6 is none") << "::1" << 0u << false;
}

void tst_NativeUdpSocket::addresses()
{
    QFETCH(QString, text);
    QFETCH(quint32, ipv4);
    QFETCH(bool, multicast);
    QCOMPARE(NativeUdpSocket::ipv4Address(text), ipv4);
    QCOMPARE(NativeUdpSocket::isMulticast(ipv4), multicast);
}

void tst_NativeUdpSocket::datagramsKeepSenderAndBoundaries()
{
    Socket rx, tx;
    QVERIFY(rx.h >= 0 && tx.h >= 0);
    QVERIFY(NativeUdpSocket::bind(rx.h, Loopback, 0));
    QVERIFY(NativeUdpSocket::bind(tx.h, Loopback, 0));
    QVERIFY(rx.wrap());
    // The state is expected to be connected although the handle was only bound and has no remote.
    QCOMPARE(rx.udp.state(), QAbstractSocket::ConnectedState);
    QSignalSpy spyReady(&rx.udp, &QUdpSocket::readyRead);
    const quint16 uRxPort = rx.port();
    QVERIFY(uRxPort != 0 && tx.port() != 0);
    // Taken before any send: -1 here is what gives the 0 of the empty datagram below its meaning.
    QCOMPARE(NativeUdpSocket::pendingDatagramSize(&rx.udp), qint64(-1));

    // Each send is one datagram, an empty one included, and every one
    // arriving is noticed.
    const QList<QByteArray> lstSent = {"first", QByteArray(), "3rd"};
    for (int i = 0; i < lstSent.size(); ++i) {
        // The return value is the number of bytes sent, so 0 is success for the empty datagram and
        // -1 is failure.
        QCOMPARE(NativeUdpSocket::sendTo(tx.h, lstSent.at(i), Loopback, uRxPort), qint64(lstSent.at(i).size()));
        // One signal per datagram: after the third send the count must be 3. The receive further
        // down is part of this, since QUdpSocket does not announce another datagram while an
        // earlier one is left unread.
        NORVEX_TRY_COMPARE(spyReady.count(), i + 1);
        QCOMPARE(NativeUdpSocket::pendingDatagramSize(&rx.udp), qint64(lstSent.at(i).size()));
        quint32 uAddress = 0;
        quint16 uPort = 0;
        QCOMPARE(rx.receive(&uAddress, &uPort), lstSent.at(i));
        QCOMPARE(uAddress, Loopback);
        QCOMPARE(uPort, tx.port());
    }
    QCOMPARE(NativeUdpSocket::pendingDatagramSize(&rx.udp), qint64(-1));
    QCOMPARE(rx.receive(), QByteArray("<none>"));
    rx.udp.close();
    QVERIFY(!NativeUdpSocket::setReuseAddress(rx.h, true));   // closed with the QUdpSocket
}

void tst_NativeUdpSocket::reuseAddressSharesPort()
{
    // The receiving socket stays unconnected, the sending one is connected to
    // the remote; both on one local port.
    Socket remote, rx, tx;
    QVERIFY(NativeUdpSocket::bind(remote.h, Loopback, 0));
    QVERIFY(remote.wrap());
    // Both sockets that share the port set the option before they bind. It is needed on the first
    // one too, or the system refuses the second bind to the same address and port.
    QVERIFY(NativeUdpSocket::setReuseAddress(rx.h, true));
    QVERIFY(NativeUdpSocket::bind(rx.h, Loopback, 0));
    const quint16 uLocalPort = rx.port();
    QVERIFY(NativeUdpSocket::setReuseAddress(tx.h, true));
    QVERIFY2(NativeUdpSocket::bind(tx.h, Loopback, uLocalPort), qPrintable(NativeUdpSocket::errorText()));
    // A connected UDP socket takes datagrams from its remote only and is the closer match for
    // them. That is why "pong", sent to the shared port, must arrive at tx and not at rx.
    QVERIFY(NativeUdpSocket::connectTo(tx.h, Loopback, remote.port()));
    quint32 uOwnAddress = 0;
    quint16 uOwnPort = 0;
    QVERIFY(NativeUdpSocket::localName(tx.h, &uOwnAddress, &uOwnPort));
    QCOMPARE(uOwnAddress, Loopback);
    QCOMPARE(uOwnPort, uLocalPort);
    QVERIFY(rx.wrap() && tx.wrap());

    // The answer of the remote reaches the connected socket; a send to
    // another address leaves from the same socket.
    QCOMPARE(NativeUdpSocket::sendTo(tx.h, "ping", Loopback, remote.port()), qint64(4));
    QVERIFY(remote.waitForDatagram());
    QCOMPARE(remote.receive(), QByteArray("ping"));
    QCOMPARE(NativeUdpSocket::sendTo(remote.h, "pong", Loopback, uLocalPort), qint64(4));
    QVERIFY(tx.waitForDatagram());
    QCOMPARE(tx.receive(), QByteArray("pong"));
    Socket other;
    QVERIFY(NativeUdpSocket::bind(other.h, Loopback, 0));
    QVERIFY(other.wrap());
    // An explicit destination overrides the connected one for this datagram. The source port read
    // by the receiver shows that no other socket was used for it.
    QCOMPARE(NativeUdpSocket::sendTo(tx.h, "elsewhere", Loopback, other.port()), qint64(9));
    QVERIFY(other.waitForDatagram());
    quint16 uFrom = 0;
    QCOMPARE(other.receive(nullptr, &uFrom), QByteArray("elsewhere"));
    QCOMPARE(uFrom, uLocalPort);
}

void tst_NativeUdpSocket::failuresHaveText()
{
    Socket s;
    // A documentation address that no interface of this host carries.
    QVERIFY(!NativeUdpSocket::bind(s.h, 0xC0000201u, 0));
    QVERIFY(!NativeUdpSocket::errorText().isEmpty());
    QVERIFY(!NativeUdpSocket::connectTo(NativeUdpSocket::InvalidHandle, Loopback, 1));
    QVERIFY(!NativeUdpSocket::errorText().isEmpty());
    // Both calls are refused, so s.udp holds no descriptor and the fixture still closes s.h.
    QVERIFY(!NativeUdpSocket::wrap(nullptr, s.h));
    QVERIFY(!NativeUdpSocket::wrap(&s.udp, NativeUdpSocket::InvalidHandle));
    QCOMPARE(NativeUdpSocket::sendTo(NativeUdpSocket::InvalidHandle, "x", Loopback, 9), qint64(-1));
    quint32 uAddress = 1;
    QVERIFY(!NativeUdpSocket::lookupIpv4(QString(), &uAddress));
    QVERIFY(NativeUdpSocket::lookupIpv4(QStringLiteral("localhost"), &uAddress));
    QCOMPARE(uAddress, Loopback);
    QVERIFY(NativeUdpSocket::lookupIpv4(QStringLiteral("0.0.0.0"), &uAddress));
    QCOMPARE(uAddress, 0u);
}

void tst_NativeUdpSocket::multicastLoopsBackToMembers()
{
    NORVEX_IN_PRIVATE_NETWORK();
    const quint32 uGroup = NativeUdpSocket::ipv4Address(QStringLiteral("239.1.2.3"));
    // Two members on one port, as two devices on one group would be.
    Socket member1, member2, outsider, tx;
    for (Socket *p : {&member1, &member2}) {
        QVERIFY(NativeUdpSocket::setReuseAddress(p->h, true));
        QVERIFY(NativeUdpSocket::setMulticastLoop(p->h, true));
    }
    // Bound to any address: on Linux a socket bound to a unicast address would not be given
    // datagrams sent to the group. Port 0 picks the port that the second member then shares.
    QVERIFY(NativeUdpSocket::bind(member1.h, 0, 0));
    const quint16 uPort = member1.port();
    QVERIFY(NativeUdpSocket::bind(member2.h, 0, uPort));
    QVERIFY2(NativeUdpSocket::joinGroup(member1.h, uGroup, 0), qPrintable(NativeUdpSocket::errorText()));
    QVERIFY(NativeUdpSocket::joinGroup(member2.h, uGroup, 0));
    QVERIFY(!NativeUdpSocket::joinGroup(outsider.h, Loopback, 0));   // not a group
    QVERIFY(member1.wrap() && member2.wrap());

    QVERIFY(NativeUdpSocket::setMulticastLoop(tx.h, true));
    // Chooses the interface the group datagram leaves by, so it has to be set before the send.
    QVERIFY(NativeUdpSocket::setMulticastInterface(tx.h, Loopback));
    QVERIFY(NativeUdpSocket::bind(tx.h, Loopback, 0));
    QVERIFY(NativeUdpSocket::connectTo(tx.h, uGroup, uPort));
    quint32 uOwnAddress = 0;
    quint16 uOwnPort = 0;
    QVERIFY(NativeUdpSocket::localName(tx.h, &uOwnAddress, &uOwnPort));

    QCOMPARE(NativeUdpSocket::sendTo(tx.h, "hello group", uGroup, uPort), qint64(11));
    // Both members must get their own copy of the single send; a unicast datagram would reach just
    // one of them.
    for (Socket *p : {&member1, &member2}) {
        QVERIFY(p->waitForDatagram());
        quint32 uAddress = 0;
        quint16 uFromPort = 0;
        QCOMPARE(p->receive(&uAddress, &uFromPort), QByteArray("hello group"));
        // The sender is the sending socket's own name: how own output is told apart.
        QCOMPARE(uAddress, uOwnAddress);
        QCOMPARE(uFromPort, uOwnPort);
    }
}

QTEST_GUILESS_MAIN(tst_NativeUdpSocket)
#include "tst_nativeudpsocket.moc"
