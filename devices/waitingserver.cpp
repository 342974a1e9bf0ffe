#include "devices/waitingserver.h"

#include "devices/comdevice.h"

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

} // namespace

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
