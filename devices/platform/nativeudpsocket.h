#pragma once

#include <QByteArray>
#include <QString>

class QUdpSocket;

// IPv4 datagram sockets through the POSIX socket calls: the options Qt does
// not offer on a socket it creates itself (reuse address before bind, multicast
// loop-back and outgoing interface, group membership on a chosen socket) and
// the send to an address from a connected socket. Addresses and ports are in host
// order. Every call that fails returns false (or a negative count) and leaves
// errno set; errorText() gives the C library's message for it.
// Plain functions: safe from any thread for handles that thread owns.
class NativeUdpSocket
{
public:
    using Handle = int;
    static constexpr Handle InvalidHandle = -1;

    static Handle create();
    static void closeHandle(Handle hSocket);

    static bool setReuseAddress(Handle hSocket, bool bOn);
    static bool bind(Handle hSocket, quint32 uAddress, quint16 uPort);
    static bool setMulticastLoop(Handle hSocket, bool bOn);
    static bool joinGroup(Handle hSocket, quint32 uGroup, quint32 uInterface);
    static bool setMulticastInterface(Handle hSocket, quint32 uInterface);
    static bool connectTo(Handle hSocket, quint32 uAddress, quint16 uPort);
    static bool localName(Handle hSocket, quint32 *pAddress, quint16 *pPort);

    // Receiving goes through the QUdpSocket that wraps the handle (wrap()),
    // so its read notices keep coming.
    // Size of the next datagram waiting (0 for an empty one), -1 when none.
    static qint64 pendingDatagramSize(QUdpSocket *pSocket);
    // Takes one datagram with its sender; the count received or -1.
    static qint64 receiveFrom(QUdpSocket *pSocket, char *pData, qint64 iMaxSize,
                              quint32 *pAddress, quint16 *pPort);
    // Sends baData as one datagram; the count sent or -1.
    static qint64 sendTo(Handle hSocket, const QByteArray &baData, quint32 uAddress, quint16 uPort);

    // Datagrams the kernel dropped on the socket for want of room in its
    // receive buffer, since it was made; false when the kernel cannot tell.
    static bool receiveDrops(Handle hSocket, quint64 *puDrops);

    // Hands the socket to pSocket (connected state, read and write). On
    // success pSocket owns it and closes it; on failure the caller still does.
    static bool wrap(QUdpSocket *pSocket, Handle hSocket);

    // The C library's message for the current errno.
    static QString errorText();
    // IPv4 value of a dotted address text, 0 when the text is no IPv4 address.
    static quint32 ipv4Address(const QString &strAddress);
    // An IPv4 address text, or a host name resolved (blocking) to its first
    // IPv4 address; false for an empty text or a name without one.
    static bool lookupIpv4(const QString &strHost, quint32 *pAddress);
    static bool isMulticast(quint32 uAddress);
};
