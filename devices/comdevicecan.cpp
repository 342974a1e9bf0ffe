/*
 * Carries CAN frames between a Qt bus device and the message queues. An open makes and configures
 * the bus device, then ends at once or waits for a state change or a timeout; finishOpen() settles
 * the waiting and answers the hand-shake. Received frames are drained in read() and emitted as
 * messages. Messages to send are taken from the head of the transmit queue in rounds of limited
 * length and leave the queue only when sent or given up. Both directions need m_pDevice, which is
 * null while there is no bus device.
 */
#include "devices/comdevicecan.h"
#include "devices/deviceslog.h"

#include "core/settings.h"
#include "devices/canframecodec.h"
#include "devices/devicekeys.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QDebug>

namespace {

// Limits how long one round keeps the worker thread from its event loop. With 100 messages
// waiting, and none refused, the rounds send 32, 32, 32 and 4.
constexpr int kMaxWritesPerDrain = 32;
constexpr int kSlowestPollMs = 5;
// How long an interface that connects in the background may take.
constexpr int kConnectTimeoutMs = 10000;
// Rounds a refused frame is offered to the bus again before it is given up.
constexpr int kMaxFailedWrites = 100;

QString hexText(const QByteArray &baData)
{
    return QString::fromLatin1(baData.toHex().toUpper());
}

// The range ends at the largest quint32, so the cast never cuts a value off.
quint32 bitRateSetting(const QSettings &settings, const QString &strKey)
{
    return quint32(readInteger(settings, strKey, 0, 0, std::numeric_limits<quint32>::max()));
}

} // namespace

ComDeviceCan::ComDeviceCan(ComThread *pThread, const QString &strSettingsFile, const QString &strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
{
    readSettings();
    m_iReadTimer = 10;
    m_iWriteTimer = 1;
    m_connectTimer.setSingleShot(true);
    // Running out of time ends the open just as a state change does: finishOpen() looks at the
    // state itself and need not know which of the two woke it.
    connect(&m_connectTimer, &QTimer::timeout, this, &ComDeviceCan::finishOpen);
}

ComDeviceCan::~ComDeviceCan()
{
    close();
}

void ComDeviceCan::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    // These values reach the bus device only in open(), so a change made while connected waits for
    // the next open.
    m_uBaudRate = bitRateSetting(settings, SET_CD_CAN_BAUDRATE);
    m_bLoopback = readBool(settings, SET_CD_CAN_LOOPBACK, false);
    m_bCanFd = readBool(settings, SET_CD_CAN_CANFD, false);
    m_uDataBaudRate = bitRateSetting(settings, SET_CD_CAN_DATABAUDRATE);
    settings.endGroup();
}

bool ComDeviceCan::open(QIODevice::OpenMode eOpenMode)
{
    // m_bOpened is set by finishOpen(), not here, so this refuses an open only once a connection
    // is confirmed.
    if (m_bOpened) {
        qCDebug(lcDevices).noquote() << QStringLiteral("ComDeviceCan::open: device %1 is all ready opened").arg(m_strDevice);
        return false;
    }
    if (m_strDevice.isEmpty()) {
        qCDebug(lcDevices) << "ComDeviceCan::open: m_strDevice is empty";
        setErrorString(QStringLiteral("No CAN interface is set (%1 is empty).").arg(SET_CD_DEVICENAME));
        return false;
    }
    qCDebug(lcDevices) << "ComDeviceCan::open: eOpenMode =" << eOpenMode;
    // "/socketcan/can0" splits into an empty part, "socketcan" and "can0". "2/socketcan/can0"
    // names the same interface, while "socketcan/can0" has only two parts and is refused below.
    const QStringList lDevice = m_strDevice.split(QLatin1Char('/'));
    qCDebug(lcDevices) << "ComDeviceCan::open: lDevice =" << lDevice;
    // The first part is free: it may tell two devices on one bus apart.
    if (lDevice.size() != 3 || lDevice.at(1).isEmpty() || lDevice.at(2).isEmpty()) {
        setErrorString(QStringLiteral("%1: a CAN interface is named /plug-in/interface (such as /socketcan/can0)")
                           .arg(m_strDevice));
        return false;
    }

    // This empties the transmit queue as well, so messages queued before the open are not sent on
    // the new connection.
    close();
    QString strError;
    m_pDevice = QCanBus::instance()->createDevice(lDevice.at(1), lDevice.at(2), &strError);
    if (!m_pDevice || !strError.isEmpty()) {
        qCDebug(lcDevices) << "ComDeviceCan::open: !m_pDevice || !strError.isEmpty()";
        if (!strError.isEmpty())
            setErrorString(strError);
        // Deleted at once: nothing is connected to this object yet, so none of its signals can be
        // on the way to a slot here.
        delete m_pDevice;
        m_pDevice = nullptr;
        return false;
    }
    m_pDevice->setParent(this);

    qCDebug(lcDevices) << "ComDeviceCan::open: m_pDevice->setConfigurationParameter(QCanBusDevice::BitRateKey, m_uBaudRate)";
    // The parameters go in before connectDevice(), as with most plug-ins a change takes effect
    // only on connecting.
    m_pDevice->setConfigurationParameter(QCanBusDevice::BitRateKey, m_uBaudRate);
    qCDebug(lcDevices) << "ComDeviceCan::open: m_pDevice->setConfigurationParameter(QCanBusDevice::ReceiveOwnKey, m_bLoopback) (LoopbackKey has no effect)";
    // When this is on, frames sent from here come back through read() like any received frame.
    m_pDevice->setConfigurationParameter(QCanBusDevice::ReceiveOwnKey, m_bLoopback);
    qCDebug(lcDevices) << "ComDeviceCan::open: m_pDevice->setConfigurationParameter(QCanBusDevice::CanFdKey, m_bCanFd)";
    m_pDevice->setConfigurationParameter(QCanBusDevice::CanFdKey, m_bCanFd);
    qCDebug(lcDevices) << "ComDeviceCan::open: m_pDevice->setConfigurationParameter(QCanBusDevice::DataBitRateKey, m_uDataBaudRate)";
    m_pDevice->setConfigurationParameter(QCanBusDevice::DataBitRateKey, m_uDataBaudRate);
    qCDebug(lcDevices) << "ComDeviceCan::open: configuration keys:" << m_pDevice->configurationKeys();

    if (!m_pDevice->connectDevice()) {
        // Only sets the reason and drops the device; the hand-shake of a failed open is answered
        // by slotOpen().
        failConnect();
        return false;
    }
    // Refusals on an earlier connection must not count against the first frame of this one.
    m_iFailedWrites = 0;
    // Frames are read when the bus announces them, not at every poll.
    connect(m_pDevice, &QCanBusDevice::framesReceived, this, &ComDeviceCan::readAnnounced);
    // Connected, or connecting in the background: slotOpen waits for that.
    return true;
}

// Each way through answers the hand-shake of this open exactly once: here on failure, in
// finishOpen() when the state is settled already, or later in finishOpen() when the interface is
// still connecting.
void ComDeviceCan::slotOpen(QString strKey)
{
    // An open that still waits is given up first: each is answered once.
    if (m_bOpenPending)
        finishOpen();
    if (!openWithSettings(strKey)) {
        m_bOpened = false;
        answerHandshake();
        return;
    }
    if (m_pDevice->state() != QCanBusDevice::ConnectingState) {
        finishOpen();
        return;
    }
    // Some plug-ins connect in the background: the hand-shake is answered
    // once the state is known.
    m_bOpenPending = true;
    // The connection is kept so that finishOpen() can cut it; otherwise a state change long after
    // the open would answer a second time.
    m_stateWatch =
        connect(m_pDevice, &QCanBusDevice::stateChanged, this, [this](QCanBusDevice::CanBusDeviceState eState) {
            if (eState != QCanBusDevice::ConnectingState)
                finishOpen();
        });
    m_connectTimer.start(kConnectTimeoutMs);
}

void ComDeviceCan::finishOpen()
{
    // The watch and the timer end before anything else happens, so that whichever of them did not
    // fire cannot run this again for the same open.
    m_bOpenPending = false;
    m_connectTimer.stop();
    disconnect(m_stateWatch);
    if (m_pDevice && m_pDevice->state() == QCanBusDevice::ConnectedState) {
        m_bOpened = true;
        answerHandshake();
        return;
    }
    // Any state but connected is a failure. When the timer ran out the state is still connecting,
    // and unless the bus gives a reason of its own the text says "not connected within 10 s"
    // (10000 / 1000).
    failConnect();
    m_bOpened = false;
    answerHandshake();
}

void ComDeviceCan::failConnect()
{
    // The bus tells why (or, where it does not, how far it got); the device
    // object is of no further use.
    QString strReason = m_pDevice ? m_pDevice->errorString() : QString();
    if (strReason.isEmpty())
        strReason = m_pDevice && m_pDevice->state() == QCanBusDevice::ConnectingState
            ? QStringLiteral("%1: not connected within %2 s").arg(m_strDevice).arg(kConnectTimeoutMs / 1000)
            : QStringLiteral("%1: the interface did not connect").arg(m_strDevice);
    qCDebug(lcDevices).noquote() << "ComDeviceCan::open: not connected:" << strReason;
    setErrorString(strReason);
    // Comes last, since the reason above is read from the device.
    dropDevice();
}

void ComDeviceCan::dropDevice()
{
    if (!m_pDevice)
        return;
    // finishOpen() may be running inside the device's own stateChanged signal, where a plain
    // delete would destroy the sender during its emit. So the connections are cut now, and the
    // object is deleted once control is back in the event loop.
    m_pDevice->disconnect(this);
    m_pDevice->deleteLater();
    m_pDevice = nullptr;
}

void ComDeviceCan::close()
{
    if (m_pDevice) {
        m_pDevice->disconnectDevice();
        delete m_pDevice;
        m_pDevice = nullptr;
    }
    m_bOpened = false;
    // Frames queued for a closed bus would wait for ever.
    clearTxQueue();
    // With the queue empty, a running timer would only wake the worker for nothing.
    if (m_pWriteTimer)
        m_pWriteTimer->stop();
}

void ComDeviceCan::slotClose()
{
    // An open still waiting for its interface ends first (answered failed, or
    // opened if it connected meanwhile), and is then closed.
    if (m_bOpenPending)
        finishOpen();
    if (m_bOpened) {
        close();
        m_bOpened = false;
    }
    // This answers the close itself, also when nothing was open. A waiting open had its own answer
    // from finishOpen() above.
    answerHandshake();
}

void ComDeviceCan::slotStartDevice()
{
    // The qualified call keeps the 1, which slotStartRead(int) of this class would turn into 0.
    ComDevice::slotStartRead(1);
}

void ComDeviceCan::slotStartRead(int)
{
    ComDevice::slotStartRead(0);
}

void ComDeviceCan::slotStartRead()
{
    ComDevice::slotStartRead(0);
}

void ComDeviceCan::slotCommand(Message)
{
}

void ComDeviceCan::read()
{
    if (!m_pDevice)
        return;
    // Runs until the bus device has no more frames, because one announcement can stand for
    // several. An invalid or unknown frame is skipped and does not end the loop.
    while (m_pDevice->framesAvailable() > 0) {
        const QCanBusFrame frame = m_pDevice->readFrame();
        if (!frame.isValid())
            continue;
        Message msg;
        if (!CanFrameCodec::toMessage(frame, QDateTime::currentDateTime(), &msg)) {
            qCDebug(lcDevices) << "ComDeviceCan::read: CAN frame is unknown";
            continue;
        }
        Q_EMIT signalMessageReceived(msg);
        m_iReadTimer = 0;
    }
    // The interval grows while the bus is quiet: a call that got frames ends with 1, the empty
    // calls after it with 2, 3, 4 and 5, and there it stays. The 10 from the constructor is above
    // the limit and holds until the first frame.
    if (m_iReadTimer < kSlowestPollMs)
        ++m_iReadTimer;
}

// The outcome tells what happened, piConsumed how many bytes were used up. Once a frame is built
// from 5 header bytes and a dlc of 8, that is 13, even when the frame is then rejected as invalid.
// It goes back to 0 when the bus refuses the frame, as the same bytes may be offered again.
ComDeviceCan::WriteOutcome ComDeviceCan::writeFrame(const QByteArray &baData, qint64 *piConsumed)
{
    *piConsumed = 0;
    if (!m_pDevice)
        return DeviceFailed;
    QCanBusFrame frame;
    int iDlc = 0;
    switch (CanFrameCodec::fromBytes(baData, &frame, &iDlc)) {
    case CanFrameCodec::TooShort:
        qCDebug(lcDevices).noquote() << "ComDeviceCan::write: message is shorter than 5 bytes (id + dlc)!" << hexText(baData);
        return Malformed;
    case CanFrameCodec::DlcBeyondPayload:
        qCDebug(lcDevices).noquote() << "ComDeviceCan::write: payload length" << baData.size() - CanFrameCodec::s_iHeaderSize
                           << "!= dlc" << iDlc << hexText(baData);
        return Malformed;
    case CanFrameCodec::FrameBuilt:
        break;
    }
    *piConsumed = CanFrameCodec::s_iHeaderSize + iDlc;
    if (!frame.isValid()) {
        qCDebug(lcDevices).noquote() << "ComDeviceCan::write: Frame isn't valid!" << hexText(baData);
        return InvalidFrame;
    }
    // Rejected here rather than by the bus: InvalidFrame takes the message out of the queue at
    // once, while a refusal by the bus would be tried again for up to 100 rounds.
    if (frame.hasFlexibleDataRateFormat() && !m_bCanFd) {
        qCDebug(lcDevices).noquote() << "ComDeviceCan::write: CAN FD is off, frame not sent:" << hexText(baData);
        return InvalidFrame;
    }
    if (!m_pDevice->writeFrame(frame)) {
        *piConsumed = 0;
        return DeviceFailed;
    }
    return Sent;
}

qint64 ComDeviceCan::write(QByteArray baData, QString)
{
    qint64 iConsumed = 0;
    writeFrame(baData, &iConsumed);
    return iConsumed;
}

void ComDeviceCan::slotSendMessages()
{
    beginDrain();
    if (m_bStopRequested)
        return;
    for (int iRound = 0; iRound < kMaxWritesPerDrain; ++iRound) {
        Message mHead;
        // The head is only looked at here and taken out by dropFirstTxMessage() below, so a
        // refused frame keeps its place and the order of sending holds.
        if (!firstTxMessage(&mHead))
            break;
        const QByteArray &baData = mHead.m_baPayload;
        bool bDone = true;
        if (baData.isEmpty()) {
            qCDebug(lcDevices).noquote() << "ComDeviceCan::slotSendMessages: message without bytes not sent:"
                               << mHead.m_strPayload;
        } else {
            qint64 iConsumed = 0;
            const WriteOutcome eOutcome = writeFrame(baData, &iConsumed);
            if (eOutcome == DeviceFailed) {
                // The bus may take it in a later round; a frame it keeps refusing
                // must not block the queue.
                bDone = ++m_iFailedWrites >= kMaxFailedWrites;
                // A refusal ends the round, so these are refusals in separate rounds: the first 99
                // leave the frame at the head, the hundredth drops it.
                if (bDone) {
                    qCDebug(lcDevices).noquote() << "ComDeviceCan::slotSendMessages: frame refused by the bus, dropped:"
                                       << hexText(baData)
                                       << (m_pDevice ? m_pDevice->errorString() : QString());
                }
            } else if (eOutcome != Malformed && iConsumed != baData.size()) {
                // Longer than 5 + dlc: offered once, never again.
                qCDebug(lcDevices).noquote() << "ComDeviceCan::slotSendMessages: message longer than 5 + dlc dropped:"
                                   << hexText(baData);
            }
        }
        if (!bDone)
            break;
        // The count belongs to the message at the head, so it starts again for the next one.
        m_iFailedWrites = 0;
        dropFirstTxMessage();
    }
    // Messages may be left because the round was full or because the bus refused the head; either
    // way a later round goes on with them.
    rearmWriteTimer(txMessagesWaiting());
}
