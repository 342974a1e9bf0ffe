/*
 * Wraps the POSIX calls for IPv4 datagram sockets, taking addresses and ports in host order and
 * swapping bytes at the kernel boundary. A handle from create() gets its options and its address,
 * and can then go to a QUdpSocket through wrap(); from there Qt does the reading, while sendTo()
 * and the option calls still take the raw handle. No state is kept here, so a failure shows only
 * in the return value and errno.
 */
#include "devices/platform/nativeudpsocket.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Stores both values in network byte order: port 0x1388 becomes the bytes 13 88. The structure is
// zeroed first so that its padding holds no stack contents.
sockaddr_in makeAddress(quint32 uAddress, quint16 uPort)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(uAddress);
    sa.sin_port = htons(uPort);
    return sa;
}

bool setIntOption(int hSocket, int iLevel, int iName, int iValue)
{
    return ::setsockopt(hSocket, iLevel, iName, &iValue, sizeof iValue) == 0;
}

} // namespace

// Close-on-exec keeps the socket out of programs started later, and non-blocking mode keeps a call
// on it from stalling the thread.
NativeUdpSocket::Handle NativeUdpSocket::create()
{
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void NativeUdpSocket::closeHandle(Handle hSocket)
{
    if (hSocket != InvalidHandle)
        ::close(hSocket);
}

// The kernel looks at this option when the socket is bound, so it must be set before bind().
bool NativeUdpSocket::setReuseAddress(Handle hSocket, bool bOn)
{
    return setIntOption(hSocket, SOL_SOCKET, SO_REUSEADDR, bOn ? 1 : 0);
}

bool NativeUdpSocket::bind(Handle hSocket, quint32 uAddress, quint16 uPort)
{
    const sockaddr_in sa = makeAddress(uAddress, uPort);
    return ::bind(hSocket, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
}

bool NativeUdpSocket::setMulticastLoop(Handle hSocket, bool bOn)
{
    const unsigned char cOn = bOn ? 1 : 0;
    return ::setsockopt(hSocket, IPPROTO_IP, IP_MULTICAST_LOOP, &cOn, sizeof cOn) == 0;
}

bool NativeUdpSocket::joinGroup(Handle hSocket, quint32 uGroup, quint32 uInterface)
{
    ip_mreq mreq;
    std::memset(&mreq, 0, sizeof mreq);
    mreq.imr_multiaddr.s_addr = htonl(uGroup);
    mreq.imr_interface.s_addr = htonl(uInterface);
    return ::setsockopt(hSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == 0;
}

bool NativeUdpSocket::setMulticastInterface(Handle hSocket, quint32 uInterface)
{
    in_addr addr;
    addr.s_addr = htonl(uInterface);
    return ::setsockopt(hSocket, IPPROTO_IP, IP_MULTICAST_IF, &addr, sizeof addr) == 0;
}

// On a datagram socket this sends nothing. It fixes the peer, so datagrams from other senders are
// no longer delivered, and settles the local address that localName() reports.
bool NativeUdpSocket::connectTo(Handle hSocket, quint32 uAddress, quint16 uPort)
{
    const sockaddr_in sa = makeAddress(uAddress, uPort);
    return ::connect(hSocket, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
}

bool NativeUdpSocket::localName(Handle hSocket, quint32 *pAddress, quint16 *pPort)
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (::getsockname(hSocket, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return false;
    if (pAddress)
        *pAddress = ntohl(sa.sin_addr.s_addr);
    if (pPort)
        *pPort = ntohs(sa.sin_port);
    return true;
}

qint64 NativeUdpSocket::pendingDatagramSize(QUdpSocket *pSocket)
{
    return pSocket->hasPendingDatagrams() ? pSocket->pendingDatagramSize() : -1;
}

qint64 NativeUdpSocket::receiveFrom(QUdpSocket *pSocket, char *pData, qint64 iMaxSize,
                                    quint32 *pAddress, quint16 *pPort)
{
    QHostAddress sender;
    quint16 uPort = 0;
    // A datagram longer than iMaxSize is cut and the rest is lost, so size the buffer from
    // pendingDatagramSize() first.
    const qint64 iCount = pSocket->readDatagram(pData, iMaxSize, &sender, &uPort);
    if (iCount < 0)
        return -1;
    if (pAddress)
        *pAddress = sender.toIPv4Address();
    if (pPort)
        *pPort = uPort;
    return iCount;
}

bool NativeUdpSocket::receiveDrops(Handle hSocket, quint64 *puDrops)
{
    quint32 auInfo[SK_MEMINFO_VARS] = {};
    socklen_t iLength = sizeof auInfo;
    // The kernel writes back how many bytes it filled; the drop counter is valid only when that
    // length reaches past its slot.
    if (hSocket < 0 || ::getsockopt(hSocket, SOL_SOCKET, SO_MEMINFO, auInfo, &iLength) != 0
        || iLength <= socklen_t(SK_MEMINFO_DROPS * sizeof(quint32)))
        return false;
    *puDrops = auInfo[SK_MEMINFO_DROPS];
    return true;
}

qint64 NativeUdpSocket::sendTo(Handle hSocket, const QByteArray &baData, quint32 uAddress, quint16 uPort)
{
    const sockaddr_in sa = makeAddress(uAddress, uPort);
    ssize_t n;
    // An interrupted send is repeated; a full send buffer gives -1 instead of a wait. An empty
    // datagram returns 0, which is success.
    do {
        n = ::sendto(hSocket, baData.constData(), size_t(baData.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : qint64(n);
}

bool NativeUdpSocket::wrap(QUdpSocket *pSocket, Handle hSocket)
{
    if (!pSocket || hSocket == InvalidHandle)
        return false;
    return pSocket->setSocketDescriptor(hSocket, QAbstractSocket::ConnectedState, QIODevice::ReadWrite);
}

QString NativeUdpSocket::errorText()
{
    return qt_error_string(errno);
}

quint32 NativeUdpSocket::ipv4Address(const QString &strAddress)
{
    QHostAddress address;
    if (!address.setAddress(strAddress.trimmed()))
        return 0;
    bool bOk = false;
    const quint32 uAddress = address.toIPv4Address(&bOk);
    return bOk ? uAddress : 0;
}

bool NativeUdpSocket::lookupIpv4(const QString &strHost, quint32 *pAddress)
{
    const QString strName = strHost.trimmed();
    if (strName.isEmpty())
        return false;
    quint32 uAddress = ipv4Address(strName);
    if (uAddress == 0 && strName != QLatin1String("0.0.0.0")) {
        const QHostInfo info = QHostInfo::fromName(strName);
        for (const QHostAddress &address : info.addresses()) {
            bool bOk = false;
            uAddress = address.toIPv4Address(&bOk);
            if (bOk)
                break;
        }
        if (uAddress == 0)
            return false;
    }
    if (pAddress)
        *pAddress = uAddress;
    return true;
}

bool NativeUdpSocket::isMulticast(quint32 uAddress)
{
    // Groups have 1110 as their top four bits: 0xEF010203 masks to 0xE0000000 and matches,
    // 0xC0A80001 masks to 0xC0000000 and does not.
    return (uAddress & 0xF0000000u) == 0xE0000000u;
}
