#include "devices/waitingserver.h"

#include "devices/comdevice.h"

#include <QDebug>

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class WaitingTcpServer final : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr hSocket) override
    {
        auto *pSocket = new QTcpSocket(this);
        pSocket->setReadBufferSize(ComDevice::kReadChunk);
        if (!pSocket->setSocketDescriptor(hSocket)) {
            delete pSocket;
            ::close(int(hSocket));
            return;
        }
        addPendingConnection(pSocket);
    }
};

// The socket the server made for a connection (its child, with that
// descriptor) gets its bound before the event loop reads anything into it.
class WaitingLocalServer final : public QLocalServer
{
public:
    using QLocalServer::QLocalServer;

protected:
    void incomingConnection(quintptr hSocket) override
    {
        QLocalServer::incomingConnection(hSocket);
        const QList<QLocalSocket *> lSockets = findChildren<QLocalSocket *>(QString(), Qt::FindDirectChildrenOnly);
        for (auto it = lSockets.crbegin(); it != lSockets.crend(); ++it) {
            if ((*it)->socketDescriptor() == qintptr(hSocket)) {
                if ((*it)->readBufferSize() == 0)
                    (*it)->setReadBufferSize(ComDevice::kReadChunk);
                break;
            }
        }
    }
};

// The bytes the kernel holds unread on a connected socket.
qint64 kernelBytes(qintptr hSocket)
{
    int iBytes = 0;
    return hSocket >= 0 && ::ioctl(int(hSocket), FIONREAD, &iBytes) == 0 ? qint64(iBytes) : 0;
}

template<class Server>
WaitingServer::Dropped closeDropping(Server *pServer, const QString &strName)
{
    WaitingServer::Dropped dropped;
    if (!pServer)
        return dropped;
    while (pServer->hasPendingConnections()) {
        auto *pSocket = pServer->nextPendingConnection();
        ++dropped.nClients;
        dropped.iBytes += pSocket->bytesAvailable() + kernelBytes(pSocket->socketDescriptor());
        pSocket->abort();
        pSocket->deleteLater();
    }
    // The peers the kernel still holds for the listener: taken to be counted
    // (a local server's listener blocks; it is closed right after): at most
    // twice what its queue holds, so that peers that keep coming do not hold
    // the close.
    const qintptr hListener = pServer->isListening() ? qintptr(pServer->socketDescriptor()) : -1;
    if (hListener >= 0)
        ::fcntl(int(hListener), F_SETFL, ::fcntl(int(hListener), F_GETFL) | O_NONBLOCK);
    for (int iTaken = 0; hListener >= 0 && iTaken < 2 * WaitingServer::kListenBacklog; ++iTaken) {
        const int hSocket = ::accept4(int(hListener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (hSocket < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ++dropped.nClients;
        dropped.iBytes += kernelBytes(hSocket);
        ::close(hSocket);
    }
    pServer->close();
    if (dropped.nClients > 0)
        qInfo().noquote() << QStringLiteral(
                                 "%1: %2 waiting clients dropped with the %3 bytes they had sent: the server "
                                 "closed")
                                 .arg(strName)
                                 .arg(dropped.nClients)
                                 .arg(dropped.iBytes);
    return dropped;
}

} // namespace

WaitingServer::Dropped WaitingServer::close(QTcpServer *pServer, const QString &strName)
{
    return closeDropping(pServer, strName);
}

WaitingServer::Dropped WaitingServer::close(QLocalServer *pServer, const QString &strName)
{
    return closeDropping(pServer, strName);
}

QTcpServer *WaitingServer::tcp(QObject *pParent)
{
    auto *pServer = new WaitingTcpServer(pParent);
    pServer->setListenBacklogSize(kListenBacklog);
    return pServer;
}

QLocalServer *WaitingServer::local(QObject *pParent)
{
    auto *pServer = new WaitingLocalServer(pParent);
    pServer->setListenBacklogSize(kListenBacklog);
    return pServer;
}
