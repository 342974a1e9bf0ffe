#pragma once

#include "devices/comdevice.h"
#include "devices/platform/nativeudpsocket.h"

#include <QAbstractSocket>
#include <QHostAddress>

class QLocalServer;
class QLocalSocket;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;
class TelnetClient;

// Back-end of network and local sockets: TCP (server or client), UDP (unicast,
// or multicast when the remote address is a group), Telnet (client) and local
// sockets (server or client), chosen by the "Protocol" and "Mode" keys.
// Created by its ComThread inside the worker thread and lives there; every
// socket, server and the Telnet client are made and used in that thread.
//
// A server serves one connection at a time; the next waiting one takes the
// place of one that leaves and gets the send queue. The waiting ones stay
// with the kernel, as WaitingServer (devices/waitingserver.h) accepts them.
// A datagram refused for an earlier one (ECONNREFUSED) is sent again at once.
// With "AppendMessages" the queued messages for one target go in one
// datagram, up to "MaxMessagesSizeTx" and 65,507 bytes.
class ComDeviceSocket : public ComDevice
{
    Q_OBJECT

public:
    enum Protocol_e { P_NONE = 0, P_TCP = 1, P_UDP = 2, P_UDS = 3 };
    enum Mode_e { M_NONE = 0, M_CLIENT = 1, M_SERVER = 2 };

    ComDeviceSocket(ComThread *pThread, const QString &strSettingsFile, const QString &strKey);
    ~ComDeviceSocket() override;

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    // Streams and datagrams alike: their sockets' notices read them.
    bool announcesInput() const override { return true; }
    qint64 write(QByteArray baData, QString strMetadata) override;
    // UDP datagrams are never cut nor joined.
    bool isStream() const override { return m_eProtocol != P_UDP; }
    // Telnet ends every write with the line delimiter: one write per message.
    bool gathersWrites() const override { return isStream() && !m_bTelnet; }
    qint64 writeBacklog() const override;
    // Streams wait at their peer; datagrams that find the queue full are dropped.
    bool holdsInput() const override { return m_eProtocol != P_UDP; }
    bool hasUnreadInput() const override;
    // A connection that takes data, a UDP socket, a logged-in Telnet client.
    bool hasPeer() const override;
    // A TCP or local client connected for reading only.
    bool refusesSends() const override;
    // The stream connection's send queue.
    qint64 unsentInKernel() const override;

public Q_SLOTS:
    void slotClose() override;
    void slotStartDevice() override;
    void slotStopDevice() override;
    void slotStartSimulation() override;
    void slotStopSimulation() override;
    void slotStartRead(int iStartRetarding) override;
    void slotStartRead() override;
    void slotAcceptNewConnection();
    void slotConnected();
    void slotDisconnected();
    void telnetMessage(const QString &msg);
    void telnetLoginRequired();
    void telnetLoginFailed();
    void telnetLoggedOut();
    void telnetLoggedIn();
    void telnetConnectionError(QAbstractSocket::SocketError error);

    void slotSendMessages() override;
    void slotResumeInput() override;

private:
    // Hands up what the stream sockets buffered (while the queue has room, or all).
    void readStreams(bool bEvenIfHeld);
    bool openTcpServer();
    bool openTcpClient(QIODevice::OpenMode eOpenMode);
    bool openTelnet();
    bool openUdp();
    bool openLocalServer();
    bool openLocalClient(QIODevice::OpenMode eOpenMode);
    // Traces the system's reason and keeps it as the error text; false.
    bool udpFailure(const QString &strText);
    // Keeps strReason as the error text of this open; false.
    bool failOpen(const QString &strReason);
    void readDatagrams(QUdpSocket *pSocket);
    void takePendingConnection();
    template<class Server, class Socket>
    void takeFrom(Server *pServer, Socket *&pSocket);
    // readyRead() triggers a read, disconnected() slotDisconnected().
    template<class Socket>
    void watch(Socket *pSocket);
    void emitReceived(const QByteArray &baData);
    void discardObjects();
    void sendDatagrams();
    bool udpTarget(const QString &strMetadata, quint32 *pAddress, quint16 *pPort) const;
    QString masked(const QString &strText) const;

    QString m_strLocalAddress;
    int m_iLocalPort = 0;
    QString m_strRemoteAddress;
    int m_iRemotePort = 0;
    // Why the group's numbers cannot be used; an open fails with it.
    QString m_strSettingsError;
    int m_eProtocol = P_NONE;
    bool m_bTelnet = false;
    int m_eMode = M_NONE;
    // "Protocol" and "Mode" as written, for an open that refuses them.
    QString m_strProtocol;
    QString m_strMode;
    quint32 m_uOwnAddress = 0;
    quint16 m_uOwnPort = 0;
    QTcpServer *m_pTcpServer = nullptr;
    QTcpSocket *m_pTcpSocket = nullptr;
    QUdpSocket *m_pUdpRx = nullptr;
    NativeUdpSocket::Handle m_socketRx = NativeUdpSocket::InvalidHandle;
    QUdpSocket *m_pUdpTx = nullptr;
    NativeUdpSocket::Handle m_socketTx = NativeUdpSocket::InvalidHandle;
    // The kernel's drop count of the datagram sockets already reported.
    quint64 m_uReportedKernelDrops = 0;
    // Counts and traces what the kernel dropped since the last read.
    void reportKernelDrops();
    TelnetClient *m_pTelnet = nullptr;
    QLocalServer *m_pLocalServer = nullptr;
    QLocalSocket *m_pLocalSocket = nullptr;
    bool m_bTelnetClientOpened = false;
    QString m_strUser;
    QString m_strPassword;
    QString m_strLineDelimiterSend;
    QString m_strLineDelimiterReceive;
    bool m_bClosing = false;
};
