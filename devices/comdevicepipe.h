#pragma once

#include "devices/comdevice.h"

class QLocalServer;
class QLocalSocket;

// The back-end of named pipes, on local stream sockets: a receive pipe ("RxPipe")
// and a transmit pipe ("TxPipe"); as server it listens under both names and
// serves one connection on each, as client it connects to both. Reading follows
// the connections' notices; there is no timed polling. A served pipe takes
// one connection at a time; the others wait with what they sent, held by the
// kernel, as WaitingServer (devices/waitingserver.h) accepts them.
//
// Threads: made by its ComThread in the worker thread; the servers and sockets are
// made there and their notices arrive there.
class ComDevicePipe : public ComDevice
{
    Q_OBJECT
public:
    enum Mode { MODE_NONE = 0, MODE_CLIENT = 1, MODE_SERVER = 2 };

    ComDevicePipe(ComThread* pThread, const QString& strSettingsFile, const QString& strKey);
    ~ComDevicePipe() override;

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    qint64 write(QByteArray baData, QString strMetadata) override;
    qint64 writeBacklog() const override;
    // Bytes wait at any of the connections.
    bool hasUnreadInput() const override;
    // The connection writes go to is there, connected, and takes data.
    bool hasPeer() const override;
    // A client connected for reading only.
    bool refusesSends() const override;
    // The send queue of the connection writes go to.
    qint64 unsentInKernel() const override;

public Q_SLOTS:
    // slotOpen is the base's.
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
    void slotResumeInput() override;

private Q_SLOTS:
    void slotReadyRead();

private:
    bool listen(QLocalServer** ppServer, const QString& strPipe);
    bool connectClient(QLocalSocket** ppSocket, const QString& strPipe, QIODevice::OpenMode eOpenMode);
    // Adds a line "Pipe <name>: <reason>" to the error text of this open.
    void addOpenError(const QString& strPipe, const QString& strReason);
    // Takes the server's next waiting connection into its field when that is empty.
    void takePendingConnection(QLocalServer* pServer);
    void wire(QLocalSocket* pSocket);
    // The connection writes go to, null for none.
    QLocalSocket *writeTarget() const;
    // Emits what the connection has buffered, while the queue to the GUI
    // thread has room (all of it with bEvenIfHeld).
    void readFrom(QLocalSocket* pSocket, bool bEvenIfHeld = false);

    QString m_strRxPipe;
    QString m_strTxPipe;
    QLocalServer* m_pServerRx = nullptr;
    QLocalServer* m_pServerTx = nullptr;
    QLocalSocket* m_pSocketRx = nullptr;
    QLocalSocket* m_pConnectionRx = nullptr;
    QLocalSocket* m_pSocketTx = nullptr;
    QLocalSocket* m_pConnectionTx = nullptr;
    int m_eMode = MODE_NONE;
    bool m_bClosing = false;
};
