#pragma once

// Many stream clients of one server that all connect before any of them
// sends: each connects without blocking to 127.0.0.1:port or to a local
// socket, and counts only once the server's side has taken its handshake.
// Then each writes its lines and closes, in the same thread.
//
//     ClientCrowd crowd(200, uPort);               // or ClientCrowd(200, strSocketPath)
//     QVERIFY2(crowd.connectAll(testDeadlineMs()), qPrintable(crowd.errorString()));
//     QVERIFY2(crowd.sendAndClose([](int i) { return crowdLines(0, i, 500); }), ...);
//     QCOMPARE(crowdLinesProblem(lReceivedLines, 0, 200, 500), QString());

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class ClientCrowd
{
public:
    ClientCrowd(int nClients, quint16 uTcpPort);
    ClientCrowd(int nClients, const QString &strLocalPath);
    ~ClientCrowd();
    ClientCrowd(const ClientCrowd &) = delete;
    ClientCrowd &operator=(const ClientCrowd &) = delete;

    // Waits until every client is connected; false (errorString() says how
    // many were not, and why) when the time is up first. A local client
    // whose server's queue is full tries again.
    bool connectAll(int iTimeoutMs);
    int connectedCount() const;
    // Writes the bytes of each client whole, then closes it.
    bool sendAndClose(const std::function<QByteArray(int)> &fnBytes);
    // Writes to every client without blocking while the server takes
    // bytes, up to iMost each, until none is taken for iStallMs; the bytes
    // taken from all of them.
    qint64 sendWhileTaken(qint64 iMost, int iStallMs);
    bool closeAll();
    QString errorString() const { return m_strError; }
    // The kernel's cap of a listening socket's queue (somaxconn).
    static int kernelListenQueueCap();

private:
    bool startConnect(int i);

    const bool m_bLocal;
    const quint16 m_uPort;
    const QString m_strPath;
    std::vector<int> m_vFds;
    std::vector<bool> m_vConnected;
    QString m_strError;
};

// Line "r<round> c<client> l<line>\n" of a client of a round, client and
// line numbered from 0 with three digits.
QByteArray crowdLine(int iRound, int iClient, int iLine);
// Lines 0 to nLines - 1 of one client of a round.
QByteArray crowdLines(int iRound, int iClient, int nLines);
// Empty when lLines (the received lines of one round, without their end)
// hold every line of every client of the round once, each client's in order
// and its lines one after the other, and no other text; otherwise what is
// wrong (lines missing, doubled, out of order, glued or foreign).
QString crowdLinesProblem(const QList<QByteArray> &lLines, int iRound, int nClients, int nLines);
// The same for clients that sent vLines[client] lines each.
QString crowdLinesProblem(const QList<QByteArray> &lLines, int iRound, const std::vector<int> &vLines);
