#include "devices/comdevicerawsocket.h"
#include "devices/deviceslog.h"

#include "core/settings.h"
#include "devices/comthread.h"
#include "devices/devicekeys.h"
#include "devices/pcap.h"

#include <QDebug>

ComDeviceRawSocket::ComDeviceRawSocket(ComThread *pThread, const QString &strSettingsFile,
                                       const QString &strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
    , m_pPcap(new Pcap(strKey))
{
    connect(m_pPcap, &Pcap::signalDataReceived, this, &ComDevice::signalMessageReceived);
    readSettings();
    m_iReadTimer = 1;
}

ComDeviceRawSocket::~ComDeviceRawSocket()
{
    delete m_pPcap;
}

QString ComDeviceRawSocket::libraryMissingText()
{
    return QStringLiteral("Cannot find %1.\nPlease check if the version is usable and is proper installed.\n"
                          "Try to configure the full qualified path of it.\nUse the dialog in the menu ")
               .arg(getLibPcapFileName())
           + QStringLiteral("\"Settings->Optional Libraries->libpcap");
}

void ComDeviceRawSocket::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    m_strLibPcap = readString(settings, SET_CD_LIBPCAP);
    m_strDevice = readString(settings, SET_CD_DEVICENAME);
    m_strFilterExpression = readString(settings, SET_CD_FILTEREXPRESSION);
    settings.endGroup();
}

bool ComDeviceRawSocket::open(QIODevice::OpenMode eOpenMode)
{
    Q_UNUSED(eOpenMode)
    if (!isLibPcapLoaded()) {
        // Reported through the error string; the project's open shows it.
        if (!m_bOpened) {
            setErrorString(libraryMissingText());
            return false;
        }
    } else if (!m_bOpened) {
        if (m_strDevice.isEmpty()) {
            setErrorString(QStringLiteral("ComDeviceRawSocket::open: m_strDevice is empty"));
            return false;
        }
        if (!m_pPcap->open(m_strDevice, m_strFilterExpression, m_iReadTimer)) {
            qCDebug(lcDevices).noquote() << "ComDeviceRawSocket::open: m_pPcap.open returned:" << m_pPcap->errorString();
            setErrorString(m_pPcap->errorString());
            return false;
        }
        // A poll must never wait for frames: sends and close are handled
        // between polls on this thread.
        m_uReportedDrops = 0;
        if (!m_pPcap->setNonBlocking(true)) {
            qCDebug(lcDevices) << "ComDeviceRawSocket::open: capture stays blocking";
            return true;
        }
        // Frames are read when the library's descriptor says they wait.
        watchReadable(m_pPcap->selectableFd());
        return true;
    }
    setErrorString(QStringLiteral("ComDeviceRawSocket::open: device %1 is all ready opened").arg(m_strDevice));
    return false;
}

void ComDeviceRawSocket::close()
{
    m_bOpened = false;
    watchReadable(-1);
    m_pPcap->close();
    // Closed on the worker thread, so the handle can go now: a closed device
    // captures nothing more.
    m_pPcap->release();
}

void ComDeviceRawSocket::read()
{
    // Everything the library holds: a frame left behind waits for the next
    // wake, and a full buffer drops.
    if (announcesInput())
        m_pPcap->drain();
    else
        m_pPcap->read(-1);
    quint64 uDropped = 0;
    if (m_pComThread && m_pPcap->droppedFrames(&uDropped) && uDropped > m_uReportedDrops) {
        m_pComThread->countSourceDrops(uDropped - m_uReportedDrops, QStringLiteral("the capture library"));
        m_uReportedDrops = uDropped;
    }
}

qint64 ComDeviceRawSocket::write(QByteArray baData, QString strMetadata)
{
    Q_UNUSED(strMetadata)
    // Frames wait in the send queue until the device has started.
    if (m_bStopRequested || m_bReadIdle || !m_pPcap->isOpen())
        return 0;
    const qint64 iSent = m_pPcap->write(baData.constData(), baData.size());
    if (iSent < 0) {
        // The interface refused the frame; like a frame lost on the wire it is
        // not sent again.
        qCDebug(lcDevices).noquote() << "ComDeviceRawSocket::write: frame of" << baData.size() << "bytes dropped";
        return baData.size();
    }
    return iSent;
}

void ComDeviceRawSocket::slotClose()
{
    qCDebug(lcDevices) << "ComDeviceRawSocket::slotClose";
    close();
    qCDebug(lcDevices) << "ComDeviceRawSocket::slotClose: finished";
    answerHandshake();
}

void ComDeviceRawSocket::slotStartDevice()
{
    qCDebug(lcDevices) << "ComDeviceRawSocket::slotStartDevice";
    ComDevice::slotStartRead(0);
}

void ComDeviceRawSocket::slotStopDevice()
{
    qCDebug(lcDevices) << "ComDeviceRawSocket::slotStopDevice";
    requestStop();
    qCDebug(lcDevices) << "ComDeviceRawSocket::slotStopDevice: finished";
}

void ComDeviceRawSocket::slotStartSimulation()
{
    qCDebug(lcDevices) << "ComDeviceRawSocket::slotStartSimulation";
}

void ComDeviceRawSocket::slotStopSimulation()
{
    qCDebug(lcDevices) << "ComDeviceRawSocket::slotStopSimulation";
}

void ComDeviceRawSocket::slotStartRead(int iReadTimer)
{
    Q_UNUSED(iReadTimer)
    ComDevice::slotStartRead(0);
}

void ComDeviceRawSocket::slotStartRead()
{
    ComDevice::slotStartRead(0);
}
