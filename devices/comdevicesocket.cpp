#include "devices/comdevicesocket.h"
#include "devices/deviceslog.h"

#include "core/message.h"
#include "core/settings.h"
#include "devices/comthread.h"
#include "devices/devicekeys.h"
#include "devices/platform/localpipe.h"
#include "devices/platform/telnetclient.h"
#include "devices/waitingserver.h"

#include <QDateTime>
#include <QDebug>
#include <QHostInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cerrno>
#include <type_traits>

namespace {

constexpr int TcpConnectTimeout = 2000;
constexpr int LocalConnectTimeout = 30000;
constexpr int MaxPasses = 32;
// The most an IPv4 datagram carries, and the most messages joined into one.
constexpr qsizetype kMaxDatagram = 65507;
constexpr int kMaxJoinedMessages = 4096;
// The kernel starts a connection with a small receive window and widens it
// only as it sees the reader keep up: a burst then comes in window-sized
// steps, each waiting for the sender to wake. A window of this size lets the
// sender run ahead from the first byte (the kernel caps it at its own limit).
constexpr int TcpReceiveBuffer = 1024 * 1024;
const char PasswordMask[] = "********";

bool validPort(int iPort)
{
    return iPort >= 0 && iPort <= 65535;
}

// The address a server listens on: every address for an empty text or
// "0.0.0.0", else the address written or the first address of the host name.
bool listenAddress(const QString &strText, QHostAddress *pAddress)
{
    const QString strAddress = strText.trimmed();
    if (strAddress.isEmpty() || strAddress == QLatin1String("0.0.0.0")) {
        *pAddress = QHostAddress::Any;
        return true;
    }
    if (pAddress->setAddress(strAddress))
        return true;
    const QList<QHostAddress> lstAddresses = QHostInfo::fromName(strAddress).addresses();
    if (lstAddresses.isEmpty())
        return false;
    *pAddress = lstAddresses.first();
    return true;
}

// Send errors after which the same datagram may go out on the next try.
bool transientSendError(int iError)
{
    return iError == EAGAIN || iError == EWOULDBLOCK || iError == ENOBUFS;
}

// A refusal reports an earlier datagram (its port unreachable), one each;
// the datagram it stopped goes out on the next try, made at once this many
// times at most.
constexpr int kRefusalsPerDatagram = 8;

// Lets an object go: no more signals to pReceiver, deleted by the event loop.
template<class T>
void forget(T *&pObject, QObject *pReceiver)
{
    if (!pObject)
        return;
    pObject->disconnect(pReceiver);
    pObject->deleteLater();
    pObject = nullptr;
}

// The descriptor is closed with the QUdpSocket once handed to it; a handle
// that was never handed over is closed here.
void closeUdp(QUdpSocket *pSocket, NativeUdpSocket::Handle &hSocket)
{
    const bool bOwned = pSocket && pSocket->socketDescriptor() == hSocket;
    if (pSocket)
        pSocket->close();
    if (!bOwned)
        NativeUdpSocket::closeHandle(hSocket);
    hSocket = NativeUdpSocket::InvalidHandle;
}

} // namespace

ComDeviceSocket::ComDeviceSocket(ComThread *pThread, const QString &strSettingsFile, const QString &strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
{
    m_iReadTimer = 1;
    readSettings();
}

ComDeviceSocket::~ComDeviceSocket()
{
    m_bClosing = true;
    closeUdp(m_pUdpRx, m_socketRx);
    closeUdp(m_pUdpTx, m_socketTx);
    delete m_pUdpRx;
    delete m_pUdpTx;
    delete m_pTcpSocket;
    delete m_pTcpServer;
    delete m_pTelnet;
    delete m_pLocalSocket;
    delete m_pLocalServer;
}

void ComDeviceSocket::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    m_strLocalAddress = readString(settings, SET_CD_LOCALADDRESS);
    m_strSettingsError.clear();
    m_iLocalPort = int(readInteger(settings, SET_CD_LOCALPORT, 0, 0, 65535, &m_strSettingsError));
    m_strRemoteAddress = readString(settings, SET_CD_REMOTEADDRESS);
    m_iRemotePort = int(readInteger(settings, SET_CD_REMOTEPORT, 0, 0, 65535, &m_strSettingsError));
    m_strProtocol = readString(settings, SET_CD_PROTOCOL);
    m_bTelnet = m_strProtocol == QLatin1String("Telnet");
    if (m_strProtocol == QLatin1String("Tcp") || m_bTelnet)
        m_eProtocol = P_TCP;
    else if (m_strProtocol == QLatin1String("Udp"))
        m_eProtocol = P_UDP;
    else if (m_strProtocol == QLatin1String("Uds"))
        m_eProtocol = P_UDS;
    else
        m_eProtocol = P_NONE;
    m_strMode = readString(settings, SET_CD_MODE);
    m_eMode = m_strMode == QLatin1String("Server") ? M_SERVER
        : m_strMode == QLatin1String("Client")     ? M_CLIENT
                                                   : M_NONE;
    m_strLineDelimiterReceive = readString(settings, SET_CD_LINEDELIMITERRECEIVE);
    m_strLineDelimiterSend = readString(settings, SET_CD_LINEDELIMITERSEND);
    m_strUser = readString(settings, SET_CD_USER);
    m_strPassword = readString(settings, SET_CD_PASSWORD);
    settings.endGroup();
}

bool ComDeviceSocket::open(QIODevice::OpenMode eOpenMode)
{
    qCDebug(lcDevices) << "ComDeviceSocket::open:" << m_strDevice;
    // Objects of an earlier open are let go first, so that an "open" on an
    // open device starts afresh instead of colliding with itself.
    discardObjects();
    if (!m_strSettingsError.isEmpty())
        return failOpen(m_strSettingsError);
    // A listener on port 0 would take a random port nobody knows.
    if (m_eMode == M_SERVER && m_eProtocol == P_TCP && !m_bTelnet && m_iLocalPort == 0)
        return failOpen(QStringLiteral("%1: a port from 1 to 65535 is needed to listen on").arg(SET_CD_LOCALPORT));
    if (m_eMode == M_CLIENT && m_eProtocol == P_TCP && !m_bTelnet && m_iRemotePort == 0)
        return failOpen(QStringLiteral("%1: a port from 1 to 65535 is needed to connect to").arg(SET_CD_REMOTEPORT));
    if (m_eProtocol == P_NONE)
        return failOpen(refusedKeyText(SET_CD_PROTOCOL, m_strProtocol, QStringLiteral("Tcp, Udp, Uds or Telnet")));
    if (m_bTelnet) {
        if (m_eMode != M_CLIENT)
            return failOpen(refusedKeyText(SET_CD_MODE, m_strMode, QStringLiteral("Telnet needs Client")));
        return openTelnet();
    }
    // A local socket without a mode opens nothing; the others need one.
    if (m_eMode == M_NONE && m_eProtocol != P_UDS)
        return failOpen(refusedKeyText(SET_CD_MODE, m_strMode, QStringLiteral("Server or Client")));
    if (m_eMode == M_NONE)
        return true;
    switch (m_eProtocol) {
    case P_TCP:
        return m_eMode == M_SERVER ? openTcpServer() : openTcpClient(eOpenMode);
    case P_UDP:
        return openUdp();
    default:
        return m_eMode == M_SERVER ? openLocalServer() : openLocalClient(eOpenMode);
    }
}

bool ComDeviceSocket::openTcpServer()
{
    m_pTcpServer = WaitingServer::tcp(this);
    connect(m_pTcpServer, &QTcpServer::newConnection, this, &ComDeviceSocket::slotAcceptNewConnection);
    QHostAddress address;
    if (!validPort(m_iLocalPort) || !listenAddress(m_strLocalAddress, &address)) {
        qCDebug(lcDevices) << "ComDeviceSocket::open: no local address" << m_strLocalAddress << "port" << m_iLocalPort;
        return failOpen(QStringLiteral("TCP server on %1 port %2: no such local address or port")
                            .arg(m_strLocalAddress, QString::number(m_iLocalPort)));
    }
    if (m_pTcpServer->listen(address, quint16(m_iLocalPort)))
        return true;
    qCDebug(lcDevices) << "ComDeviceSocket::open:" << m_pTcpServer->errorString();
    return failOpen(QStringLiteral("TCP server on %1 port %2: %3")
                        .arg(address.toString(), QString::number(m_iLocalPort), m_pTcpServer->errorString()));
}

bool ComDeviceSocket::openTcpClient(QIODevice::OpenMode eOpenMode)
{
    // Qt would call an empty host "not found"; the user needs the key.
    if (m_strRemoteAddress.trimmed().isEmpty())
        return failOpen(QStringLiteral("%1: no host is set to connect to").arg(SET_CD_REMOTEADDRESS));
    m_pTcpSocket = new QTcpSocket;
    m_pTcpSocket->setReadBufferSize(kReadChunk);
    if (!validPort(m_iRemotePort))
        return failOpen(QStringLiteral("TCP connection to %1: no such port %2")
                            .arg(m_strRemoteAddress, QString::number(m_iRemotePort)));
    m_pTcpSocket->connectToHost(m_strRemoteAddress, quint16(m_iRemotePort), eOpenMode,
                                QAbstractSocket::AnyIPProtocol);
    if (!m_pTcpSocket->waitForConnected(TcpConnectTimeout)) {
        qCDebug(lcDevices) << "ComDeviceSocket::open:" << m_pTcpSocket->errorString();
        return failOpen(QStringLiteral("TCP connection to %1 port %2: %3")
                            .arg(m_strRemoteAddress, QString::number(m_iRemotePort), m_pTcpSocket->errorString()));
    }
    slotConnected();
    return true;
}

bool ComDeviceSocket::openTelnet()
{
    m_pTelnet = new TelnetClient;
    connect(m_pTelnet, &TelnetClient::message, this, &ComDeviceSocket::telnetMessage);
    connect(m_pTelnet, &TelnetClient::loginRequired, this, &ComDeviceSocket::telnetLoginRequired);
    connect(m_pTelnet, &TelnetClient::loginFailed, this, &ComDeviceSocket::telnetLoginFailed);
    connect(m_pTelnet, &TelnetClient::loggedOut, this, &ComDeviceSocket::telnetLoggedOut);
    connect(m_pTelnet, &TelnetClient::loggedIn, this, &ComDeviceSocket::telnetLoggedIn);
    connect(m_pTelnet, &TelnetClient::connectionError, this, &ComDeviceSocket::telnetConnectionError);
    m_bTelnetClientOpened = m_pTelnet->connectToHost(m_strRemoteAddress, m_iRemotePort);
    qCDebug(lcDevices) << "ComDeviceSocket::open: TELNET: m_bTelnetClientOpened =" << m_bTelnetClientOpened;
    if (!m_bTelnetClientOpened && m_strRemoteAddress.isEmpty())
        failOpen(QStringLiteral("Telnet connection: no host is set (%1 is empty)").arg(SET_CD_REMOTEADDRESS));
    else if (!m_bTelnetClientOpened)
        failOpen(QStringLiteral("Telnet connection to %1 port %2: %3")
                     .arg(m_strRemoteAddress, QString::number(m_iRemotePort), m_pTelnet->errorString()));
    return m_bTelnetClientOpened;
}

bool ComDeviceSocket::udpFailure(const QString &strText)
{
    const QString strError = NativeUdpSocket::errorText();
    qCDebug(lcDevices).noquote() << strText.arg(strError);
    return failOpen(QStringLiteral("UDP on local port %1, remote %2 port %3: %4")
                        .arg(QString::number(m_iLocalPort), m_strRemoteAddress, QString::number(m_iRemotePort),
                             strError));
}

bool ComDeviceSocket::openUdp()
{
    m_uReportedKernelDrops = 0;
    m_pUdpRx = new QUdpSocket;
    m_pUdpTx = new QUdpSocket;
    connect(m_pUdpRx, &QUdpSocket::readyRead, this, &ComDeviceSocket::read);
    connect(m_pUdpTx, &QUdpSocket::readyRead, this, &ComDeviceSocket::read);
    if (!validPort(m_iLocalPort) || !validPort(m_iRemotePort)) {
        qCDebug(lcDevices) << "ComDeviceSocket::open: port out of range:" << m_iLocalPort << m_iRemotePort;
        return failOpen(QStringLiteral("UDP: port out of range (local %1, remote %2)")
                            .arg(QString::number(m_iLocalPort), QString::number(m_iRemotePort)));
    }
    // A host name stands for its address; a name that cannot be resolved is
    // an error, not the address 0 (which would mean this host).
    quint32 uRemote = 0;
    if (!m_strRemoteAddress.trimmed().isEmpty() && !NativeUdpSocket::lookupIpv4(m_strRemoteAddress, &uRemote)) {
        qCDebug(lcDevices) << "ComDeviceSocket::open: remote address unknown:" << m_strRemoteAddress;
        return failOpen(QStringLiteral("UDP: unknown remote address %1").arg(m_strRemoteAddress));
    }
    quint32 uLocal = 0;
    if (!m_strLocalAddress.trimmed().isEmpty() && !NativeUdpSocket::lookupIpv4(m_strLocalAddress, &uLocal)) {
        qCDebug(lcDevices) << "ComDeviceSocket::open: local address unknown:" << m_strLocalAddress;
        return failOpen(QStringLiteral("UDP: unknown local address %1").arg(m_strLocalAddress));
    }
    const bool bMulticast = NativeUdpSocket::isMulticast(uRemote);

    m_socketRx = NativeUdpSocket::create();
    if (m_socketRx == NativeUdpSocket::InvalidHandle)
        return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on creating m_socketRx: err=%1"));
    if (!NativeUdpSocket::setReuseAddress(m_socketRx, true))
        return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on set socket options SO_REUSEADDR: err=%1"));
    if (bMulticast) {
        if (!NativeUdpSocket::bind(m_socketRx, 0, quint16(m_iRemotePort)))
            return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on bind the socket socket locally: err=%1"));
        if (!NativeUdpSocket::setMulticastLoop(m_socketRx, true))
            return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on set socket options IP_MULTICAST_LOOP: err=%1"));
        if (!NativeUdpSocket::joinGroup(m_socketRx, uRemote, 0))
            return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on set socket options IP_ADD_MEMBERSHIP: err=%1"));
    } else if (!NativeUdpSocket::bind(m_socketRx, uLocal, quint16(m_iLocalPort))) {
        return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on bind the socket socket locally: err=%1"));
    }
    const bool bRxWrapped = NativeUdpSocket::wrap(m_pUdpRx, m_socketRx);

    m_socketTx = NativeUdpSocket::create();
    if (m_socketTx == NativeUdpSocket::InvalidHandle)
        return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on creating m_socketTx: err=%1"));
    if (!NativeUdpSocket::setReuseAddress(m_socketTx, true))
        return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on set socket options: err=%1"));
    if (bMulticast) {
        if (!NativeUdpSocket::setMulticastLoop(m_socketTx, true))
            return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on set socket options IP_MULTICAST_LOOP: err=%1"));
        if (!NativeUdpSocket::setMulticastInterface(m_socketTx, uLocal)) {
            qCDebug(lcDevices) << "Setting local interface error";
            return failOpen(QStringLiteral("UDP: the local address %1 cannot send multicast").arg(m_strLocalAddress));
        }
    }
    if (!NativeUdpSocket::bind(m_socketTx, uLocal, quint16(m_iLocalPort)))
        return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on bind the tx socket socket locally: err=%1"));
    if (!NativeUdpSocket::connectTo(m_socketTx, uRemote, quint16(m_iRemotePort)))
        return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on connect the socket to the remote: err=%1"));
    if (!NativeUdpSocket::localName(m_socketTx, &m_uOwnAddress, &m_uOwnPort))
        return udpFailure(QStringLiteral("ComDeviceSocket::open: Error on getsockname: err=%1"));
    qCDebug(lcDevices).noquote() << QStringLiteral("ComDeviceSocket::open: localAddress=0x%1")
                              .arg(m_uOwnAddress, 8, 16, QLatin1Char('0'));
    qCDebug(lcDevices).noquote() << QStringLiteral("ComDeviceSocket::open: localPort=%1").arg(m_uOwnPort);
    const bool bTxWrapped = NativeUdpSocket::wrap(m_pUdpTx, m_socketTx);
    return bRxWrapped && bTxWrapped;
}

bool ComDeviceSocket::openLocalServer()
{
    // Without a name nothing would listen, and the device would wait for ever.
    if (m_strLocalAddress.isEmpty())
        return failOpen(QStringLiteral("%1: no socket path is set to listen on").arg(SET_CD_LOCALADDRESS));
    m_pLocalServer = WaitingServer::local(this);
    connect(m_pLocalServer, &QLocalServer::newConnection, this, &ComDeviceSocket::slotAcceptNewConnection);
    // A socket file left by a server that is gone blocks the name and is
    // removed; anything else there (a user's file, a link, a live server's
    // socket) is left alone and the open fails.
    QString strReason;
    if (LocalPipe::clearStaleServer(LocalPipe::serverPath(m_strLocalAddress), QStringLiteral("socket"), &strReason)
        && m_pLocalServer->listen(m_strLocalAddress))
        return true;
    if (strReason.isEmpty())
        strReason = m_pLocalServer->errorString();
    qCDebug(lcDevices).noquote() << "ComDeviceSocket::open:" << strReason;
    return failOpen(QStringLiteral("Local server %1: %2").arg(m_strLocalAddress, strReason));
}

bool ComDeviceSocket::openLocalClient(QIODevice::OpenMode eOpenMode)
{
    if (m_strLocalAddress.isEmpty())
        return failOpen(QStringLiteral("%1: no socket path is set to connect to").arg(SET_CD_LOCALADDRESS));
    m_pLocalSocket = new QLocalSocket;
    m_pLocalSocket->setReadBufferSize(kReadChunk);
    m_pLocalSocket->connectToServer(m_strLocalAddress, eOpenMode);
    if (!m_pLocalSocket->waitForConnected(LocalConnectTimeout)) {
        qCDebug(lcDevices) << "ComDeviceSocket::open:" << m_pLocalSocket->errorString();
        return failOpen(QStringLiteral("Local connection to %1: %2")
                            .arg(m_strLocalAddress, m_pLocalSocket->errorString()));
    }
    slotConnected();
    return true;
}

bool ComDeviceSocket::failOpen(const QString &strReason)
{
    setErrorString(strReason);
    return false;
}

void ComDeviceSocket::close()
{
    // Closing raises disconnected(); that must not tear down what is closed here.
    const bool bWasClosing = m_bClosing;
    m_bClosing = true;
    // Servers stop listening before their connection goes, so a peer that
    // sees the end can no longer reach the old listener.
    if (m_pTcpServer)
        WaitingServer::close(m_pTcpServer, traceName());
    if (m_pTcpSocket)
        m_pTcpSocket->close();
    closeUdp(m_pUdpRx, m_socketRx);
    closeUdp(m_pUdpTx, m_socketTx);
    if (m_pTelnet)
        m_pTelnet->logout();
    if (m_pLocalServer)
        WaitingServer::close(m_pLocalServer, traceName());
    if (m_pLocalSocket)
        m_pLocalSocket->close();
    m_bOpened = false;
    m_bClosing = bWasClosing;
}

void ComDeviceSocket::discardObjects()
{
    const bool bWasClosing = m_bClosing;
    m_bClosing = true;
    close();
    forget(m_pTcpSocket, this);
    forget(m_pTcpServer, this);
    forget(m_pUdpRx, this);
    forget(m_pUdpTx, this);
    forget(m_pTelnet, this);
    m_bTelnetClientOpened = false;
    forget(m_pLocalSocket, this);
    forget(m_pLocalServer, this);
    m_bClosing = bWasClosing;
}

void ComDeviceSocket::emitReceived(const QByteArray &baData)
{
    Q_EMIT signalMessageReceived(Message(QString(), QString(), QDateTime::currentDateTime(), baData, QString()));
}

void ComDeviceSocket::read()
{
    readStreams(false);
    if (m_pUdpRx)
        readDatagrams(m_pUdpRx);
    if (m_pUdpTx)
        readDatagrams(m_pUdpTx);
    if (m_pUdpRx || m_pUdpTx)
        reportKernelDrops();
}

void ComDeviceSocket::reportKernelDrops()
{
    quint64 uAll = 0;
    for (const NativeUdpSocket::Handle hSocket : {m_socketRx, m_socketTx}) {
        quint64 uDrops = 0;
        if (NativeUdpSocket::receiveDrops(hSocket, &uDrops))
            uAll += uDrops;
    }
    if (uAll <= m_uReportedKernelDrops)
        return;
    if (m_pComThread)
        m_pComThread->countSourceDrops(uAll - m_uReportedKernelDrops,
                                       QStringLiteral("the kernel (the socket's receive buffer was full)"));
    m_uReportedKernelDrops = uAll;
}

bool ComDeviceSocket::hasUnreadInput() const
{
    return (m_pTcpSocket && unreadAt(m_pTcpSocket, m_pTcpSocket->socketDescriptor()))
        || (m_pLocalSocket && unreadAt(m_pLocalSocket, m_pLocalSocket->socketDescriptor()));
}

void ComDeviceSocket::readStreams(bool bEvenIfHeld)
{
    readChunks(m_pTcpSocket, bEvenIfHeld);
    readChunks(m_pLocalSocket, bEvenIfHeld);
}

void ComDeviceSocket::slotResumeInput()
{
    // Read at once, whether reading was started or not, as on a notice.
    resumePoll();
    read();
}

void ComDeviceSocket::readDatagrams(QUdpSocket *pSocket)
{
    if (pSocket->state() != QAbstractSocket::BoundState && pSocket->state() != QAbstractSocket::ConnectedState)
        return;
    for (bool bFirst = true;; bFirst = false) {
        qint64 iSize = NativeUdpSocket::pendingDatagramSize(pSocket);
        if (iSize < 0) {
            if (!bFirst)
                return;
            // A notice without a datagram (a pending ICMP error, or one taken
            // meanwhile): the socket notices nothing more until it is read, so
            // read once all the same, into room for any datagram.
            iSize = 65536;
        }
        QByteArray baData(qMax<qint64>(iSize, 1), Qt::Uninitialized);
        quint32 uAddress = 0;
        quint16 uPort = 0;
        const qint64 iCount = NativeUdpSocket::receiveFrom(pSocket, baData.data(), iSize, &uAddress, &uPort);
        if (iCount < 0)
            return;
        if (iCount == 0) {
            qCDebug(lcDevices) << "ComDeviceSocket::read: received empty message!";
            return;
        }
        if (uAddress == m_uOwnAddress && uPort == m_uOwnPort)
            return;   // own output, looped back
        baData.truncate(iCount);
        emitReceived(baData);
    }
}

bool ComDeviceSocket::udpTarget(const QString &strMetadata, quint32 *pAddress, quint16 *pPort) const
{
    QString strAddress = m_strRemoteAddress;
    int iPort = m_iRemotePort;
    if (strMetadata.contains(QLatin1String("TargetAddress="))) {
        const QStringList lstParts = strMetadata.split(QLatin1Char(','));
        for (const QString &strPart : lstParts) {
            const auto rest = [&strPart](QLatin1String key) {
                QString strRest = strPart.mid(key.size());
                if (strRest.startsWith(QLatin1Char('=')))
                    strRest.remove(0, 1);
                return strRest;
            };
            if (strPart.startsWith(QLatin1String("TargetAddress=")))
                strAddress = rest(QLatin1String("TargetAddress="));
            else if (strPart.startsWith(QLatin1String("TargetPort=")))
                iPort = rest(QLatin1String("TargetPort=")).toInt();
        }
    }
    if (!validPort(iPort))
        return false;
    *pPort = quint16(iPort);
    *pAddress = 0;
    return strAddress.trimmed().isEmpty() || NativeUdpSocket::lookupIpv4(strAddress, pAddress);
}

qint64 ComDeviceSocket::write(QByteArray baData, QString strMetadata)
{
    if (m_pTcpSocket)
        return m_pTcpSocket->isOpen() ? m_pTcpSocket->write(baData) : 0;
    if (m_pUdpTx && m_pUdpTx->isOpen() && m_pUdpTx->state() == QAbstractSocket::ConnectedState) {
        quint32 uAddress = 0;
        quint16 uPort = 0;
        if (!udpTarget(strMetadata, &uAddress, &uPort)) {
            errno = EDESTADDRREQ;
            return -1;
        }
        return NativeUdpSocket::sendTo(m_socketTx, baData, uAddress, uPort);
    }
    if (m_pTelnet) {
        if (!m_bTelnetClientOpened)
            return 0;
        // The kit takes text; all of it is handed over at once, so the whole
        // buffer counts as written.
        const qint64 iSent = m_pTelnet->sendData(QString::fromUtf8(baData) + m_strLineDelimiterSend);
        return iSent > 0 ? baData.size() : 0;
    }
    if (m_pLocalSocket)
        return m_pLocalSocket->isOpen() ? m_pLocalSocket->write(baData) : 0;
    return 0;
}

qint64 ComDeviceSocket::unsentInKernel() const
{
    if (m_pTcpSocket)
        return unsentAt(m_pTcpSocket->socketDescriptor());
    if (m_pLocalSocket)
        return unsentAt(m_pLocalSocket->socketDescriptor());
    return -1;
}

bool ComDeviceSocket::refusesSends() const
{
    const bool bStreamClient = m_eMode == M_CLIENT && (m_eProtocol == P_UDS || (m_eProtocol == P_TCP && !m_bTelnet));
    return bStreamClient && !(m_eOpenMode & QIODevice::WriteOnly);
}

bool ComDeviceSocket::hasPeer() const
{
    if (m_pTcpSocket)
        return m_pTcpSocket->isWritable();
    if (m_pUdpTx)
        return m_pUdpTx->isOpen() && m_pUdpTx->state() == QAbstractSocket::ConnectedState;
    if (m_pTelnet)
        return m_bTelnetClientOpened && m_pTelnet->isConnected();
    if (m_pLocalSocket)
        return m_pLocalSocket->isWritable();
    return false;
}

qint64 ComDeviceSocket::writeBacklog() const
{
    if (m_pTcpSocket)
        return m_pTcpSocket->bytesToWrite();
    if (m_pLocalSocket)
        return m_pLocalSocket->bytesToWrite();
    return 0;
}

void ComDeviceSocket::slotSendMessages()
{
    if (m_eProtocol != P_UDP) {
        ComDevice::slotSendMessages();
        return;
    }
    sendDatagrams();
}

// Every queued message is one datagram, never cut: a datagram that cannot go
// out now stays at the head of the queue, one that can never go out (too
// large, no such target) is dropped with a trace. With "AppendMessages" the
// messages queued for the same target share a datagram, up to
// "MaxMessagesSizeTx" bytes and what one datagram can hold.
void ComDeviceSocket::sendDatagrams()
{
    beginDrain();
    if (m_bStopRequested)
        return;
    // Closed: the queue waits until the device is open again.
    if (waitsForPeer()) {
        rearmWriteTimer(false);
        return;
    }
    const qsizetype iJoinMax = qMin<qsizetype>(m_iMaxMessagesSizeTx, kMaxDatagram);
    // The socket takes no more for now: the write timer tries again.
    bool bSocketFull = false;
    for (int iPass = 0; iPass < MaxPasses; ++iPass) {
        const QList<Message> lHead = firstTxMessages(iJoinMax, m_bAppendMessages ? kMaxJoinedMessages : 1);
        if (lHead.isEmpty())
            break;
        if (!hasPeer()) {
            // Closed: kept until the device is open again.
            setNoPeer(true);
            return;
        }
        QByteArray baData = lHead.first().wireBytes();
        int nJoined = 1;
        if (lHead.size() > 1) {
            // Joined only while the target stays the same: the datagram goes
            // where the first of them goes.
            quint32 uAddress = 0;
            quint16 uPort = 0;
            const bool bTarget = udpTarget(lHead.first().m_strMetadata, &uAddress, &uPort);
            QString strSameMetadata = lHead.first().m_strMetadata;
            for (; bTarget && nJoined < lHead.size(); ++nJoined) {
                const Message &next = lHead.at(nJoined);
                if (next.m_strMetadata != strSameMetadata) {
                    quint32 uNextAddress = 0;
                    quint16 uNextPort = 0;
                    if (!udpTarget(next.m_strMetadata, &uNextAddress, &uNextPort) || uNextAddress != uAddress
                        || uNextPort != uPort)
                        break;
                    strSameMetadata = next.m_strMetadata;
                }
                const QByteArray baNext = next.wireBytes();
                if (baData.size() + baNext.size() > iJoinMax)
                    break;
                baData += baNext;
            }
        }
        qint64 iSent = -1;
        int iError = ECONNREFUSED;
        for (int iTry = 0; iSent < 0 && iError == ECONNREFUSED && iTry <= kRefusalsPerDatagram; ++iTry) {
            errno = 0;
            iSent = write(baData, lHead.first().m_strMetadata);
            iError = errno;
        }
        if (iSent < 0 && transientSendError(iError)) {
            bSocketFull = true;
            break;
        }
        if (iSent != baData.size())
            qCDebug(lcDevices).noquote() << QStringLiteral(
                                                "ComDeviceSocket::slotSendMessages: %1: datagram of %2 bytes%3 "
                                                "dropped: %4")
                                                .arg(traceName())
                                                .arg(baData.size())
                                                .arg(nJoined > 1 ? QStringLiteral(" (%1 messages)").arg(nJoined)
                                                                 : QString())
                                                .arg(qt_error_string(iError));
        dropFirstTxMessages(nJoined);
    }
    const bool bWaiting = txMessagesWaiting();
    if (bWaiting && !bSocketFull) {
        // The socket still takes datagrams: go on right after the events waiting now.
        rearmWriteTimer(false);
        QMetaObject::invokeMethod(this, &ComDeviceSocket::slotSendMessages, Qt::QueuedConnection);
        return;
    }
    rearmWriteTimer(bWaiting);
}

void ComDeviceSocket::slotClose()
{
    qCDebug(lcDevices) << "ComDeviceSocket::slotClose";
    m_bClosing = true;
    close();
    m_bClosing = false;
    qCDebug(lcDevices) << "ComDeviceSocket::slotClose: finished";
    answerHandshake();
}

void ComDeviceSocket::slotStartDevice()
{
    qCDebug(lcDevices) << "ComDeviceSocket::slotStartDevice";
    ComDevice::slotStartRead(1);
}

void ComDeviceSocket::slotStopDevice()
{
    qCDebug(lcDevices) << "ComDeviceSocket::slotStopDevice";
    requestStop();
    qCDebug(lcDevices) << "ComDeviceSocket::slotStopDevice: finished";
}

void ComDeviceSocket::slotStartSimulation()
{
    qCDebug(lcDevices) << "ComDeviceSocket::slotStartSimulation";
}

void ComDeviceSocket::slotStopSimulation()
{
    qCDebug(lcDevices) << "ComDeviceSocket::slotStopSimulation";
}

void ComDeviceSocket::slotStartRead(int)
{
    ComDevice::slotStartRead(0);
}

void ComDeviceSocket::slotStartRead()
{
    ComDevice::slotStartRead(0);
}

template<class Socket>
void ComDeviceSocket::watch(Socket *pSocket)
{
    if (!pSocket)
        return;
    // A full buffer stops the socket reading, so a flood waits at the sender.
    pSocket->setReadBufferSize(kReadChunk);
    if constexpr (std::is_same_v<Socket, QTcpSocket>)
        pSocket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, TcpReceiveBuffer);
    connect(pSocket, &Socket::readyRead, this, &ComDeviceSocket::read, Qt::UniqueConnection);
    connect(pSocket, &Socket::disconnected, this, &ComDeviceSocket::slotDisconnected, Qt::UniqueConnection);
    connect(pSocket, &Socket::bytesWritten, this, &ComDeviceSocket::slotWritten, Qt::UniqueConnection);
}

template<class Server, class Socket>
void ComDeviceSocket::takeFrom(Server *pServer, Socket *&pSocket)
{
    WaitingServer::take(
        pServer, pSocket,
        [this](Socket *pTaken) {
            watch(pTaken);
            // A peer again: what waited for it goes to it.
            followPeer();
            read();   // what it sent while it waited
        },
        [this](Socket *pGone) {
            readChunks(pGone, true);
            Q_EMIT signalConnectionEnded();
        });
}

void ComDeviceSocket::takePendingConnection()
{
    takeFrom(m_pTcpServer, m_pTcpSocket);
    takeFrom(m_pLocalServer, m_pLocalSocket);
}

void ComDeviceSocket::slotAcceptNewConnection()
{
    qCDebug(lcDevices) << "ComDeviceSocket::slotAcceptNewConnection";
    takePendingConnection();
}

void ComDeviceSocket::slotConnected()
{
    watch(m_pTcpSocket);
    watch(m_pUdpRx);
    watch(m_pUdpTx);
    watch(m_pLocalSocket);
}

void ComDeviceSocket::slotDisconnected()
{
    if (m_bClosing)
        return;
    qCDebug(lcDevices) << "ComDeviceSocket::slotDisconnected";
    readStreams(true);   // nothing the peer sent before it left is lost
    Q_EMIT signalConnectionEnded();
    // What the connection had taken and not written goes with it.
    const qint64 iLost = writeBacklog();
    forget(m_pTcpSocket, this);
    closeUdp(m_pUdpRx, m_socketRx);
    closeUdp(m_pUdpTx, m_socketTx);
    forget(m_pUdpRx, this);
    forget(m_pUdpTx, this);
    forget(m_pTelnet, this);
    forget(m_pLocalSocket, this);
    // A server goes on with the next waiting connection, which gets what is
    // queued; without one, what a stream is sent waits for the next peer (a
    // server's next connection, a client's reopen), holding no source.
    takePendingConnection();
    if (m_eProtocol != P_UDP)
        peerLeft(iLost);
}

void ComDeviceSocket::telnetMessage(const QString &msg)
{
    qCDebug(lcDevices) << "ComDeviceSocket::telnetMessage:" << masked(msg);
    m_strLineDelimiterSend = QStringLiteral("\n");
    QString strText = msg;
    if (!strText.endsWith(QLatin1Char('\n')))
        strText += QLatin1Char('\n');
    Q_EMIT signalMessageReceived(Message(QString(), QString(), QDateTime::currentDateTime(), strText, QString()));
}

void ComDeviceSocket::telnetLoginRequired()
{
    qCDebug(lcDevices) << "ComDeviceSocket::telnetLoginRequired";
    if (m_pTelnet)
        m_pTelnet->login(m_strUser + m_strLineDelimiterSend, m_strPassword + m_strLineDelimiterSend);
}

void ComDeviceSocket::telnetLoginFailed()
{
    qCDebug(lcDevices) << "ComDeviceSocket::telnetLoginFailed";
}

void ComDeviceSocket::telnetLoggedOut()
{
    qCDebug(lcDevices) << "ComDeviceSocket::telnetLoggedOut";
}

void ComDeviceSocket::telnetLoggedIn()
{
    qCDebug(lcDevices) << "ComDeviceSocket::telnetLoggedIn";
}

void ComDeviceSocket::telnetConnectionError(QAbstractSocket::SocketError error)
{
    qCDebug(lcDevices) << "ComDeviceSocket::telnetConnectionError:"
             << QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
}

QString ComDeviceSocket::masked(const QString &strText) const
{
    if (m_strPassword.isEmpty() || !strText.contains(m_strPassword))
        return strText;
    QString strMasked = strText;
    return strMasked.replace(m_strPassword, QLatin1String(PasswordMask));
}
