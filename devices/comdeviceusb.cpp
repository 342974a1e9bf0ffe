#include "devices/comdeviceusb.h"
#include "devices/deviceslog.h"

#include "core/settings.h"
#include "devices/devicekeys.h"
#include "devices/usb.h"

#include <QDebug>

ComDeviceUsb::ComDeviceUsb(ComThread *pThread, const QString &strSettingsFile, const QString &strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
{
    makeWrapper();
    readSettings();
    m_iReadTimer = 0;
}

ComDeviceUsb::~ComDeviceUsb()
{
    delete m_pUsb;
}

// A new wrapper lists the devices attached now.
void ComDeviceUsb::makeWrapper()
{
    m_pUsb = new Usb(m_strKey);
    connect(m_pUsb, &Usb::signalDataReceived, this, &ComDevice::signalMessageReceived);
}

void ComDeviceUsb::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    // Unsigned numbers cut to the member's width; a value that is no such
    // number is named at the open: the device it would pick is not the one meant.
    m_strSettingsError.clear();
    QString *pstrError = &m_strSettingsError;
    constexpr qint64 kMax = 0xFFFFFFFF;
    m_uVendorId = quint16(readInteger(settings, SET_CD_VENDORID, 0, 0, kMax, pstrError));
    m_uProductId = quint16(readInteger(settings, SET_CD_PRODUCTID, 0, 0, kMax, pstrError));
    m_uVersionNumber = quint16(readInteger(settings, SET_CD_VERSIONNUMBER, 0, 0, kMax, pstrError));
    m_strSerialNumber = readString(settings, SET_CD_SERIALNUMBER);
    m_uConfiguration = quint8(readInteger(settings, SET_CD_CONFIGURATION, 1, 0, kMax, pstrError));
    m_uInterface = quint8(readInteger(settings, SET_CD_INTERFACE, 0, 0, kMax, pstrError));
    m_uReadEndpoint = quint8(readInteger(settings, SET_CD_READENDPOINT, 0x81, 0, kMax, pstrError));
    m_uWriteEndpoint = quint8(readInteger(settings, SET_CD_WRITEENDPOINT, 0x02, 0, kMax, pstrError));
    settings.endGroup();
}

// Opens the configured device on the wrapper; on failure the error text says why.
bool ComDeviceUsb::openWrapper()
{
    if (m_pUsb->open(m_uVendorId, m_uProductId, m_uVersionNumber, m_strSerialNumber, m_uConfiguration,
                     m_uInterface, m_uReadEndpoint, m_uWriteEndpoint))
        return true;
    qCDebug(lcDevices).noquote() << "ComDeviceUsb::open: m_usb.open returned:" << m_pUsb->errorString();
    setErrorString(QStringLiteral("ComDeviceUsb::open: failure on open USB device: %1 %2 %3 %4: ")
                       .arg(m_uVendorId)
                       .arg(m_uProductId)
                       .arg(m_uVersionNumber)
                       .arg(m_strSerialNumber)
                   + m_pUsb->errorString());
    return false;
}

bool ComDeviceUsb::open(QIODevice::OpenMode eOpenMode)
{
    Q_UNUSED(eOpenMode)
    if (m_bOpened) {
        setErrorString(QStringLiteral("ComDeviceUsb::open: device %1 is all ready opened").arg(m_strDevice));
        return false;
    }
    if (m_strDevice.isEmpty()) {
        setErrorString(QStringLiteral("ComDeviceUsb::open: m_strDevice is empty"));
        return false;
    }
    if (!m_strSettingsError.isEmpty()) {
        qCDebug(lcDevices).noquote() << QStringLiteral("ComDeviceUsb::open: ") + m_strSettingsError;
        setErrorString(m_strSettingsError);
        return false;
    }
    return openWrapper();
}

void ComDeviceUsb::close()
{
    m_bStopRequested = true;
    m_bOpened = false;
    m_pUsb->close();
}

void ComDeviceUsb::read()
{
    m_pUsb->handleEvents();
}

qint64 ComDeviceUsb::write(QByteArray baData, QString strMetadata)
{
    Q_UNUSED(strMetadata)
    // Data waits in the send queue until the device has started.
    if (m_bStopRequested || m_bReadIdle || !m_pUsb->isOpen())
        return 0;
    const int iSent = m_pUsb->write(m_uWriteEndpoint, reinterpret_cast<const uchar *>(baData.constData()),
                                    int(baData.size()));
    if (iSent > 0 || m_pUsb->lastWriteResult() == LIBUSB_ERROR_TIMEOUT)
        return iSent;
    // The device cannot take data (gone, stalled): the buffer is given up
    // rather than retried for ever.
    qCDebug(lcDevices).noquote() << "ComDeviceUsb::write:" << baData.size() << "bytes dropped, error"
                       << m_pUsb->lastWriteResult();
    return baData.size();
}

void ComDeviceUsb::slotStartDevice()
{
    qCDebug(lcDevices) << "ComDeviceUsb::slotStartDevice";
    ComDevice::slotStartRead(0);
}

void ComDeviceUsb::slotStopDevice()
{
    qCDebug(lcDevices) << "ComDeviceUsb::slotStopDevice";
    requestStop();
}

void ComDeviceUsb::slotStartSimulation()
{
    qCDebug(lcDevices) << "ComDeviceUsb::slotStartSimulation";
}

void ComDeviceUsb::slotStopSimulation()
{
    qCDebug(lcDevices) << "ComDeviceUsb::slotStopSimulation";
}

void ComDeviceUsb::slotStartRead(int iReadTimer)
{
    Q_UNUSED(iReadTimer)
    ComDevice::slotStartRead(0);
}

void ComDeviceUsb::slotStartRead()
{
    ComDevice::slotStartRead(0);
}

void ComDeviceUsb::slotCommand(Message mMsg)
{
    if (mMsg.m_strMetadata != CMD_RECONNECT || !m_pUsb)
        return;
    qCDebug(lcDevices).noquote() << "ComDeviceUsb::slotCommand: reconnect to:" << mMsg.m_strPayload;
    // The change runs at once on this thread, so no poll comes in between; a
    // poll already scheduled carries on with the new wrapper.
    m_bStopRequested = true;
    m_pUsb->close();
    delete m_pUsb;
    m_strSerialNumber = mMsg.m_strPayload;
    makeWrapper();
    if (openWrapper()) {
        m_bStopRequested = false;
        ComDevice::slotStartRead(0);
    }
    // On failure a scheduled poll ends the polling; a later reconnect starts it again.
}
