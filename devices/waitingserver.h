#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>

// The accept side of the stream servers (TCP and local-socket servers of the
// socket device, the pipes of the pipe device): one peer at a time, and the
// others wait with what they sent, held by the kernel. The listen queue is
// asked for kListenBacklog connections (the kernel caps it at its own limit);
// a connection the server object accepts ahead of its turn buffers one read
// chunk (ComDevice::kReadChunk) at most, so the rest of what a waiting peer
// sends stays in the kernel, which holds the peer back. A connection whose
// peer left while it waited is read to its end before the next is taken.
//
//     m_pServer = WaitingServer::local(this);   // then listen
//     // on newConnection(), and once the peer served left:
//     WaitingServer::take(m_pServer, m_pConnection,
//         [this](QLocalSocket *p) { wire(p); followPeer(); read(); },
//         [this](QLocalSocket *p) { readChunks(p, true); Q_EMIT signalConnectionEnded(); });
//
// Threads: the servers and their connections live in the device's worker
// thread, and take runs there.
class WaitingServer
{
public:
    static constexpr int kListenBacklog = 4096;

    // The peers a close dropped: how many waited, and the bytes they had sent
    // that nobody read.
    struct Dropped
    {
        int nClients = 0;
        qint64 iBytes = 0;
    };

    // A server, child of pParent, that keeps to the rules above once it listens.
    static QTcpServer *tcp(QObject *pParent);
    static QLocalServer *local(QObject *pParent);

    // Closes the server: the connections still waiting (taken ahead of their
    // turn, or in the kernel's listen queue) go with what they sent. When there
    // were any, the count is named on the program's output under strName (the
    // device's name); the served connection is not one of them.
    static Dropped close(QTcpServer *pServer, const QString &strName);
    static Dropped close(QLocalServer *pServer, const QString &strName);

    // Takes the server's next waiting connection into pField while pField is
    // empty and the server listens. One still connected becomes the peer:
    // fnServe(socket) wires it and reads what it sent while it waited. One
    // whose peer left goes to fnDrain(socket), which hands up everything it
    // sent and ends its stream; it is deleted later and the next is tried.
    template<class Server, class Socket, class Serve, class Drain>
    static void take(Server *pServer, Socket *&pField, Serve fnServe, Drain fnDrain)
    {
        while (!pField && pServer && pServer->isListening() && pServer->hasPendingConnections()) {
            Socket *pSocket = pServer->nextPendingConnection();
            if (pSocket->state() == Socket::ConnectedState) {
                pField = pSocket;
                fnServe(pSocket);
                return;
            }
            fnDrain(pSocket);
            pSocket->deleteLater();
        }
    }
};
