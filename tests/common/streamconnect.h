#pragma once

// Plain blocking stream sockets for peers that write from threads of their own,
// free ports from the kernel, and one try of a QTcpSocket to reach a loopback port.

#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A TCP port that is free on the address right now (QHostAddress::Any: on every address).
inline quint16 freeTcpPort(const QHostAddress &address)
{
    QTcpServer probe;
    probe.listen(address, 0);
    return probe.serverPort();
}

// A TCP port of 127.0.0.1 that is free right now.
inline quint16 freeLoopbackTcpPort()
{
    return freeTcpPort(QHostAddress::LocalHost);
}

// One try of socket to reach 127.0.0.1:uPort, where a peer may not listen
// yet: to be retried under a deadline.
inline bool tryConnectLoopbackTcp(QTcpSocket &socket, quint16 uPort)
{
    socket.abort();
    socket.connectToHost(QHostAddress::LocalHost, uPort);
    return socket.waitForConnected(500);
}

// A UDP port that is free on every IPv4 address right now.
inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

// A TCP connection to 127.0.0.1:uPort; -1 when nobody listens there.
inline int connectLoopbackTcp(quint16 uPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uPort);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// A connection to the local stream socket at strPath; -1 on failure.
inline int connectLocalStream(const QString &strPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const QByteArray baPath = QFile::encodeName(strPath);
    std::memcpy(sa.sun_path, baPath.constData(), size_t(qMin<qsizetype>(baPath.size(), sizeof sa.sun_path - 1)));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}
