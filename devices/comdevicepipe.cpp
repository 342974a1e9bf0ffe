#include "devices/comdevicepipe.h"
#include "devices/deviceslog.h"

#include "core/settings.h"
#include "devices/devicekeys.h"
#include "devices/platform/localpipe.h"
#include "devices/waitingserver.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr int kConnectTimeoutMs = 30000;

} // namespace

ComDevicePipe::ComDevicePipe(ComThread* pThread, const QString& strSettingsFile, const QString& strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
{
    m_iReadTimer = -1;
    readSettings();
}

ComDevicePipe::~ComDevicePipe()
{
    // The worker's event loop has ended: delete at once (a deferred deletion
    // would never run), without notices reaching this half-destroyed object.
    m_bClosing = true;
    for (QObject* pObject : {static_cast<QObject*>(m_pServerRx), static_cast<QObject*>(m_pServerTx),
                             static_cast<QObject*>(m_pSocketRx), static_cast<QObject*>(m_pSocketTx),
                             static_cast<QObject*>(m_pConnectionRx), static_cast<QObject*>(m_pConnectionTx)}) {
        if (pObject)
            pObject->disconnect(this);
    }
    delete m_pSocketRx;
    delete m_pSocketTx;
    delete m_pServerRx;  // with the connections taken from it
    delete m_pServerTx;
}

void ComDevicePipe::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    m_strRxPipe = readString(settings, SET_CD_RXPIPE);
    m_strTxPipe = readString(settings, SET_CD_TXPIPE);
    const QString strMode = readString(settings, SET_CD_MODE);
    m_eMode = strMode == QLatin1String("Server") ? MODE_SERVER : strMode == QLatin1String("Client") ? MODE_CLIENT : MODE_NONE;
    settings.endGroup();
}

bool ComDevicePipe::listen(QLocalServer** ppServer, const QString& strPipe)
{
    if (!*ppServer)
        *ppServer = WaitingServer::local(this);
    connect(*ppServer, &QLocalServer::newConnection, this, &ComDevicePipe::slotAcceptNewConnection, Qt::UniqueConnection);
    if ((*ppServer)->isListening())
        return true;
    QString strError;
    if (LocalPipe::listen(*ppServer, strPipe, &strError))
        return true;
    qCDebug(lcDevices).noquote() << "ComDevicePipe::open:" << strError;
    addOpenError(strPipe, strError);
    return false;
}

bool ComDevicePipe::connectClient(QLocalSocket** ppSocket, const QString& strPipe, QIODevice::OpenMode eOpenMode)
{
    if (!*ppSocket) {
        *ppSocket = new QLocalSocket();
        (*ppSocket)->setReadBufferSize(kReadChunk);
    } else {
        (*ppSocket)->abort();
    }
    (*ppSocket)->connectToServer(LocalPipe::socketName(strPipe), eOpenMode);
    if ((*ppSocket)->waitForConnected(kConnectTimeoutMs)) {
        slotConnected();
        return true;
    }
    qCDebug(lcDevices).noquote() << "ComDevicePipe::open:" << (*ppSocket)->errorString();
    // Qt calls a name nobody serves "invalid"; the user needs to know that no server is there.
    addOpenError(strPipe, (*ppSocket)->error() == QLocalSocket::ServerNotFoundError
                              ? QStringLiteral("no server offers this pipe")
                              : (*ppSocket)->errorString());
    return false;
}

void ComDevicePipe::addOpenError(const QString& strPipe, const QString& strReason)
{
    // Both directions may fail: the user reads every reason, one line each.
    const QString strLine = QStringLiteral("Pipe %1: %2").arg(strPipe, strReason);
    const QString strBefore = errorString();
    setErrorString(strBefore.isEmpty() ? strLine : strBefore + QLatin1Char('\n') + strLine);
}

bool ComDevicePipe::open(QIODevice::OpenMode eOpenMode)
{
    qCDebug(lcDevices).noquote() << "ComDevicePipe::open:" << m_strDevice;
    qCDebug(lcDevices).noquote() << "ComDevicePipe::open: m_strRxPipe:" << m_strRxPipe;
    qCDebug(lcDevices).noquote() << "ComDevicePipe::open: m_strTxPipe:" << m_strTxPipe;
    // Without a mode the device opens nothing and its writes wait for a peer.
    // With a mode but no name nothing would listen or connect, and the device
    // would wait for ever.
    if (m_eMode != MODE_NONE && m_strRxPipe.isEmpty() && m_strTxPipe.isEmpty()) {
        setErrorString(QStringLiteral("%1 and %2: no pipe is set to %3")
                           .arg(SET_CD_RXPIPE, SET_CD_TXPIPE,
                                m_eMode == MODE_SERVER ? QStringLiteral("listen on") : QStringLiteral("connect to")));
        return false;
    }
    bool bResult = true;
    if (m_eMode == MODE_SERVER) {
        if (!m_strRxPipe.isEmpty())
            bResult = listen(&m_pServerRx, m_strRxPipe);
        // One name for both directions is one pipe served both ways.
        if (!m_strTxPipe.isEmpty() && m_strTxPipe != m_strRxPipe)
            bResult = listen(&m_pServerTx, m_strTxPipe) && bResult;
    } else if (m_eMode == MODE_CLIENT) {
        if (!m_strRxPipe.isEmpty())
            bResult = connectClient(&m_pSocketRx, m_strRxPipe, eOpenMode);
        if (!m_strTxPipe.isEmpty())
            bResult = connectClient(&m_pSocketTx, m_strTxPipe, eOpenMode) && bResult;
    }
    return bResult;
}

void ComDevicePipe::close()
{
    for (QLocalServer* pServer : {m_pServerRx, m_pServerTx}) {
        if (pServer) {
            pServer->disconnect();
            WaitingServer::close(pServer, traceName());
        }
    }
    for (QLocalSocket* pSocket : {m_pSocketRx, m_pSocketTx}) {
        if (pSocket) {
            pSocket->disconnect();
            pSocket->close();
        }
    }
    m_bOpened = false;
}

bool ComDevicePipe::hasUnreadInput() const
{
    for (const QLocalSocket* pSocket : {m_pSocketRx, m_pSocketTx, m_pConnectionRx, m_pConnectionTx}) {
        if (pSocket && unreadAt(pSocket, pSocket->socketDescriptor()))
            return true;
    }
    return false;
}

void ComDevicePipe::readFrom(QLocalSocket* pSocket, bool bEvenIfHeld)
{
    readChunks(pSocket, bEvenIfHeld);
}

void ComDevicePipe::slotResumeInput()
{
    // Read at once, whether reading was started or not, as on a notice.
    resumePoll();
    read();
}

void ComDevicePipe::read()
{
    readFrom(m_pSocketRx);
    readFrom(m_pSocketTx);
    readFrom(m_pConnectionRx);
    readFrom(m_pConnectionTx);
}

QLocalSocket *ComDevicePipe::writeTarget() const
{
    return m_pSocketTx ? m_pSocketTx : m_pSocketRx ? m_pSocketRx : m_pConnectionTx ? m_pConnectionTx : m_pConnectionRx;
}

qint64 ComDevicePipe::write(QByteArray baData, QString strMetadata)
{
    Q_UNUSED(strMetadata);
    QLocalSocket *pTarget = writeTarget();
    if (!pTarget || !pTarget->isOpen())
        return 0;
    return pTarget->write(baData);
}

qint64 ComDevicePipe::unsentInKernel() const
{
    QLocalSocket *pTarget = writeTarget();
    return pTarget ? unsentAt(pTarget->socketDescriptor()) : -1;
}

bool ComDevicePipe::refusesSends() const
{
    return m_eMode == MODE_CLIENT && !(m_eOpenMode & QIODevice::WriteOnly);
}

bool ComDevicePipe::hasPeer() const
{
    // A client's socket whose server went stays open, unconnected.
    QLocalSocket *pTarget = writeTarget();
    return pTarget && pTarget->state() == QLocalSocket::ConnectedState && pTarget->isWritable();
}

qint64 ComDevicePipe::writeBacklog() const
{
    QLocalSocket *pTarget = writeTarget();
    return pTarget ? pTarget->bytesToWrite() : 0;
}

void ComDevicePipe::wire(QLocalSocket* pSocket)
{
    // A full buffer stops the socket reading, so a flood waits at the writer.
    pSocket->setReadBufferSize(kReadChunk);
    connect(pSocket, &QLocalSocket::readyRead, this, &ComDevicePipe::slotReadyRead, Qt::UniqueConnection);
    connect(pSocket, &QLocalSocket::disconnected, this, &ComDevicePipe::slotDisconnected, Qt::UniqueConnection);
    connect(pSocket, &QLocalSocket::bytesWritten, this, &ComDevicePipe::slotWritten, Qt::UniqueConnection);
}

void ComDevicePipe::takePendingConnection(QLocalServer* pServer)
{
    QLocalSocket** ppField = pServer == m_pServerRx ? &m_pConnectionRx : pServer == m_pServerTx ? &m_pConnectionTx : nullptr;
    if (!ppField)
        return;
    WaitingServer::take(
        pServer, *ppField,
        [this](QLocalSocket* pConnection) {
            wire(pConnection);
            // A peer again: what waited for it goes to it.
            followPeer();
            // Bytes it sent while it waited raised no notice we saw.
            readFrom(pConnection);
        },
        [this](QLocalSocket* pGone) {
            readFrom(pGone, true);
            Q_EMIT signalConnectionEnded();
        });
}

void ComDevicePipe::slotAcceptNewConnection()
{
    takePendingConnection(qobject_cast<QLocalServer*>(sender()));
}

void ComDevicePipe::slotConnected()
{
    for (QLocalSocket* pSocket : {m_pSocketRx, m_pSocketTx}) {
        if (pSocket)
            wire(pSocket);
    }
}

void ComDevicePipe::slotDisconnected()
{
    if (m_bClosing)
        return;
    // Whatever either connection still holds goes up before both are dropped.
    readFrom(m_pConnectionRx, true);
    readFrom(m_pConnectionTx, true);
    Q_EMIT signalConnectionEnded();
    qint64 iUnwritten = 0;
    bool bServedGone = false;
    for (QLocalSocket** ppConnection : {&m_pConnectionRx, &m_pConnectionTx}) {
        if (*ppConnection) {
            bServedGone = true;
            iUnwritten += (*ppConnection)->bytesToWrite();
            (*ppConnection)->disconnect(this);
            (*ppConnection)->deleteLater();
            *ppConnection = nullptr;
        }
    }
    // A client that connected while the last one was served is next.
    for (QLocalServer* pServer : {m_pServerRx, m_pServerTx}) {
        if (pServer && pServer->isListening())
            takePendingConnection(pServer);
    }
    // The next one takes what is queued; without one, what is sent waits for
    // a peer (a served pipe) or for the device to be opened again, holding no
    // source.
    QLocalSocket *pTarget = writeTarget();
    if (pTarget && pTarget->state() == QLocalSocket::ConnectedState) {
        if (bServedGone)
            peerLeft(iUnwritten);
        return;
    }
    if (pTarget)
        iUnwritten += pTarget->bytesToWrite();
    peerLeft(iUnwritten);
}

void ComDevicePipe::slotReadyRead()
{
    read();
}

void ComDevicePipe::slotClose()
{
    qCDebug(lcDevices).noquote() << "ComDevicePipe::slotClose";
    m_bClosing = true;
    close();
    m_bClosing = false;
    qCDebug(lcDevices).noquote() << "ComDevicePipe::slotClose: finished";
    answerHandshake();
}

void ComDevicePipe::slotStartDevice()
{
    qCDebug(lcDevices).noquote() << "ComDevicePipe::slotStartDevice";
    ComDevice::slotStartRead(1);
}

void ComDevicePipe::slotStopDevice()
{
    qCDebug(lcDevices).noquote() << "ComDevicePipe::slotStopDevice";
    requestStop();
    qCDebug(lcDevices).noquote() << "ComDevicePipe::slotStopDevice: finished";
}

void ComDevicePipe::slotStartSimulation()
{
    qCDebug(lcDevices).noquote() << "ComDevicePipe::slotStartSimulation";
}

void ComDevicePipe::slotStopSimulation()
{
    qCDebug(lcDevices).noquote() << "ComDevicePipe::slotStopSimulation";
}

void ComDevicePipe::slotStartRead(int iStartRetarding)
{
    Q_UNUSED(iStartRetarding);
    ComDevice::slotStartRead(0);
}

void ComDevicePipe::slotStartRead()
{
    ComDevice::slotStartRead(0);
}
