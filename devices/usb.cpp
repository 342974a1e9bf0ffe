/*
 * Lists USB devices through libusb and exchanges data with one opened device, all calls going
 * through the table m_pApi. The constructor creates the context and scans the devices; open then
 * searches that held list, claims an interface and submits two interrupt reads. Their completions
 * arrive while libusb handles events, are emitted as signalDataReceived and are submitted again.
 * The pending flags tell which transfers libusb still holds, and releaseDevice waits for them to
 * clear before it frees anything. close ends the context too and empties the list that open
 * searches.
 */
#include "devices/usb.h"
#include "devices/deviceslog.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>

namespace {

// Size in bytes of each of the two read buffers, and so the most that one completion can deliver.
constexpr int TransferLength = 1024;
constexpr unsigned int StringTimeout = 1000;   // ms
constexpr unsigned int WriteTimeout = 6;       // ms
constexpr int DrainTimeout = 1000;             // ms for cancelled transfers to come back
constexpr uint16_t LanguageUsEnglish = 0x0409;

// Lower-case hexadecimal without padding: 1155 gives 0x483.
QString hexText(unsigned int uValue)
{
    return QStringLiteral("0x%1").arg(uValue, 0, 16);
}

} // namespace

Usb::Usb(QString strName)
    : m_strName(std::move(strName))
    , m_pApi(usbApi())
{
    init();
}

Usb::~Usb()
{
    cleanup();
}

void Usb::init()
{
    const int r = m_pApi->init(&m_pContext);
    // The context stays null after a failure, which is what loadDevices, handleEvents and cleanup
    // test before using the library.
    if (r < 0) {
        qCDebug(lcDevices).noquote() << "Usb::Usb: Error on libusb_init" << r;
        m_pContext = nullptr;
        return;
    }
    m_pApi->setLogLevel(m_pContext, LIBUSB_LOG_LEVEL_WARNING);
    m_bInitialized = loadDevices();
}

// Reads a string descriptor in US English; "r" of the request goes to *pResult.
// An empty text when 4 bytes or fewer came back.
QString Usb::readString(libusb_device_handle *pHandle, quint8 uIndex, int *pResult)
{
    unsigned char acBuffer[256];
    std::memset(acBuffer, 0, sizeof acBuffer);
    // The request value carries the descriptor type in the high byte and the index in the low
    // byte: type 3 with index 2 gives 0x0302.
    const int r = m_pApi->controlTransfer(pHandle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                          uint16_t((LIBUSB_DT_STRING << 8) + uIndex),
                                          LanguageUsEnglish, acBuffer, 255, StringTimeout);
    if (pResult)
        *pResult = r;
    // Two bytes are the descriptor's header and each character takes two more, so a text of a
    // single character (4 bytes) also counts as empty.
    if (r <= 4)
        return QString();
    QString strText;
    // Skips the header and joins low and high byte into one UTF-16 unit: 0x41 0x00 gives 0x0041,
    // the letter A. With r = 6 the loop takes the pairs at 2 and 4; an odd last byte is ignored.
    for (int i = 2; i + 1 < r; i += 2) {
        const char16_t c = char16_t(acBuffer[i] | (acBuffer[i + 1] << 8));
        if (c == 0)
            break;
        strText.append(QChar(c));
    }
    return strText;
}

bool Usb::loadDevices()
{
    qCDebug(lcDevices).noquote() << "Usb::loadDevices";
    if (!m_pContext)
        return false;
    // The second argument of the free call also drops the list's reference on each device, so
    // pointers taken from the old list must not be used afterwards.
    if (m_ppDeviceList) {
        // A fresh list replaces the held one; an open device keeps its own reference.
        m_pApi->freeDeviceList(m_ppDeviceList, 1);
        m_ppDeviceList = nullptr;
        m_iDeviceCount = 0;
    }
    const ssize_t n = m_pApi->getDeviceList(m_pContext, &m_ppDeviceList);
    if (n < 0) {
        qCDebug(lcDevices).noquote() << "Usb::loadDevices: ERROR on libusb_get_device_list";
        m_ppDeviceList = nullptr;
        return false;
    }
    m_iDeviceCount = int(n);
    for (int i = 0; i < m_iDeviceCount; ++i) {
        libusb_device_descriptor desc;
        if (m_pApi->getDeviceDescriptor(m_ppDeviceList[i], &desc) < 0) {
            qCDebug(lcDevices).noquote() << "Usb::loadDevices: failed to get device descriptor";
            continue;
        }
        libusb_device_handle *pHandle = nullptr;
        // The texts can only be read through an open handle. A device that cannot be opened is
        // left out of m_lDevices but stays in m_ppDeviceList, where open tries it again.
        if (m_pApi->open(m_ppDeviceList[i], &pHandle) < 0 || !pHandle) {
            qCDebug(lcDevices).noquote() << "Usb::loadDevices: failed to open device" << i << "by descriptor";
            continue;
        }
        UsbDevice device;
        device.m_uVendorId = desc.idVendor;
        device.m_uProductId = desc.idProduct;
        device.m_uRelease = desc.bcdDevice;
        device.m_strManufacturer = readString(pHandle, desc.iManufacturer);
        if (device.m_strManufacturer.isEmpty())
            device.m_strManufacturer = hexText(desc.idVendor);
        device.m_strProduct = readString(pHandle, desc.iProduct);
        if (device.m_strProduct.isEmpty())
            device.m_strProduct = hexText(desc.idProduct);
        device.m_strSerialNumber = readString(pHandle, desc.iSerialNumber);
        // The fallback is the index of the string descriptor, not a serial number. open builds the
        // same text for a device without a readable serial, so an entry from this list can be
        // matched there.
        if (device.m_strSerialNumber.isEmpty())
            device.m_strSerialNumber = hexText(desc.iSerialNumber);
        m_lDevices.append(device);
        m_pApi->close(pHandle);
    }
    return true;
}

QList<UsbDevice> Usb::getDevices()
{
    qCDebug(lcDevices).noquote() << "Usb::getDevices";
    // Scans again only while nothing was found; once the list has entries, it is returned as it
    // stands.
    if (m_lDevices.isEmpty())
        loadDevices();
    return m_lDevices;
}

bool Usb::open(quint16 vendorId, quint16 productId, quint16 minRelease, QString strSerialNumber,
               quint8 configuration, quint8 interfaceNumber, quint8 readEndpoint,
               quint8 writeEndpoint)
{
    Q_UNUSED(writeEndpoint)
    m_strErrorString.clear();
    // A device still open is given up first, even if the search below then finds nothing. This
    // also sets m_bReleasing, which must be cleared before new transfers are submitted.
    releaseDevice();

    // Tries the devices of the held list in order and stops at the first that passes every step; a
    // handle that fails one is closed before the next is tried.
    for (int i = 0; i < m_iDeviceCount && !m_pHandle; ++i) {
        libusb_device_descriptor desc;
        if (m_pApi->getDeviceDescriptor(m_ppDeviceList[i], &desc) < 0)
            continue;
        // Vendor and product must be equal, while the release is a lower bound: with minRelease
        // 0x0200 a device of 0x0210 is accepted and one of 0x0110 is not.
        if (desc.idVendor != vendorId || desc.idProduct != productId || desc.bcdDevice < minRelease)
            continue;
        libusb_device_handle *pHandle = nullptr;
        if (m_pApi->open(m_ppDeviceList[i], &pHandle) < 0 || !pHandle)
            continue;
        // The configuration is chosen before the interface is claimed, since libusb does not let
        // it change while interfaces are claimed.
        bool bOk = m_pApi->setConfiguration(pHandle, configuration) >= 0;
        if (bOk) {
            int r = 0;
            QString strSerial = readString(pHandle, desc.iSerialNumber, &r);
            if (strSerial.isEmpty())
                strSerial = hexText(desc.iSerialNumber);
            qCDebug(lcDevices).noquote() << "Usb::open: serial number" << strSerial << "r=" << r;
            // A serial number ending in FF stands for any device of its kind.
            bOk = strSerial == strSerialNumber || strSerial.endsWith(QLatin1String("FF"));
        }
        if (bOk) {
            // Must come before the claim: libusb then detaches a kernel driver when the interface
            // is claimed and attaches it again on release.
            m_pApi->setAutoDetachKernelDriver(pHandle, 1);
            bOk = m_pApi->claimInterface(pHandle, interfaceNumber) >= 0;
        }
        if (bOk) {
            m_pHandle = pHandle;
            m_iInterface = interfaceNumber;
        } else {
            m_pApi->close(pHandle);
        }
    }
    if (!m_pHandle) {
        m_strErrorString = QStringLiteral("Device not found.");
        return false;
    }

    // The argument is the number of isochronous packets; interrupt transfers need none.
    m_pTransfer = m_pApi->allocTransfer(0);
    if (!m_pTransfer)
        qCDebug(lcDevices).noquote() << "Usb::open: error: alloc readTransfer failed:" << static_cast<void *>(m_pTransfer);
    m_pTransfer2 = m_pApi->allocTransfer(0);
    if (!m_pTransfer2)
        qCDebug(lcDevices).noquote() << "Usb::open: error: alloc readTransfer failed:" << static_cast<void *>(m_pTransfer2);
    if (!m_pTransfer || !m_pTransfer2) {
        m_strErrorString = QStringLiteral("Usb::open: error: allocate transfers");
        releaseDevice();
        return false;
    }
    qCDebug(lcDevices).noquote() << "Usb::open: successful opened device:" << vendorId << productId << minRelease
             << strSerialNumber;

    // Cleared before the first submit, because completed does not submit a transfer again while it
    // is set.
    m_bReleasing = false;
    m_iLength = TransferLength;
    m_iLength2 = TransferLength;
    m_pBuffer = static_cast<unsigned char *>(std::malloc(size_t(m_iLength)));
    if (m_pBuffer) {
        // The last argument, 0, means no timeout: the read waits until data, an error or a cancel
        // ends it. The transfer keeps this as its user data, so the object must outlive it.
        libusb_fill_interrupt_transfer(m_pTransfer, m_pHandle, readEndpoint, m_pBuffer, m_iLength,
                                       &Usb::transferCompleted, this, 0);
        m_bPending = m_pApi->submitTransfer(m_pTransfer) == 0;
        if (!m_bPending)
            qCDebug(lcDevices).noquote() << "Usb::open: error: submit of the first transfer failed";
    }
    m_pBuffer2 = static_cast<unsigned char *>(std::malloc(size_t(m_iLength2)));
    if (m_pBuffer2) {
        // The second read listens two endpoint addresses above the first: 0x81 is paired with
        // 0x83.
        libusb_fill_interrupt_transfer(m_pTransfer2, m_pHandle, quint8(readEndpoint + 2), m_pBuffer2,
                                       m_iLength2, &Usb::transferCompleted, this, 0);
        m_bPending2 = m_pApi->submitTransfer(m_pTransfer2) == 0;
    }
    // Also reached when the buffer could not be allocated; free accepts the null pointer.
    if (!m_bPending2) {
        // The device works with the first transfer alone.
        m_pApi->freeTransfer(m_pTransfer2);
        m_pTransfer2 = nullptr;
        std::free(m_pBuffer2);
        m_pBuffer2 = nullptr;
    }
    return true;
}

// The C callback libusb calls from inside its event handling. That happens in handleEvents and
// drainTransfers, and also during the synchronous calls such as the one in write, which handle
// events while they wait.
void LIBUSB_CALL Usb::transferCompleted(libusb_transfer *pTransfer)
{
    Usb *pUsb = static_cast<Usb *>(pTransfer->user_data);
    if (pTransfer == pUsb->m_pTransfer)
        pUsb->readcallback(pTransfer);
    else
        pUsb->readcallback2(pTransfer);
}

void Usb::readcallback(libusb_transfer *transfer)
{
    completed(transfer, "Usb::readcallback: unknown error:");
}

void Usb::readcallback2(libusb_transfer *transfer)
{
    completed(transfer, "Usb::readcallback2: unknown error:");
}

void Usb::completed(libusb_transfer *pTransfer, const char *pcName)
{
    // A reference, so that the flag of the right transfer is cleared here and set again by the
    // submit at the end.
    bool &bPending = pTransfer == m_pTransfer ? m_bPending : m_bPending2;
    bPending = false;
    if (pTransfer->status == LIBUSB_TRANSFER_COMPLETED && pTransfer->actual_length > 0) {
        // The QByteArray copies the bytes, because the same buffer is filled again once the
        // transfer is submitted.
        Q_EMIT signalDataReceived(Message(QString(), QString(), QDateTime::currentDateTime(),
                                          QByteArray(reinterpret_cast<const char *>(pTransfer->buffer),
                                                     pTransfer->actual_length),
                                          QString()));
    } else {
        qCDebug(lcDevices).noquote() << pcName << pTransfer->status << "actual_length:" << pTransfer->actual_length;
    }
    // Reading goes on while the device is open; a cancelled or released
    // transfer stays idle so that it can be freed.
    if (m_bReleasing || pTransfer->status == LIBUSB_TRANSFER_CANCELLED || !m_pHandle)
        return;
    // Errors and empty completions get here too, so reading continues after them. If the submit
    // fails the flag stays false, and drainTransfers does not wait for a completion that would
    // never come.
    bPending = m_pApi->submitTransfer(pTransfer) == 0;
}

int Usb::write(quint8 endpoint, const uchar *data, int length)
{
    // Preset for the early return: without a device the result says so, otherwise the data or the
    // length was unusable. Past that check the value is overwritten.
    m_iLastWriteResult = m_pHandle ? LIBUSB_ERROR_INVALID_PARAM : LIBUSB_ERROR_NO_DEVICE;
    if (!data || length <= 0 || !m_pHandle)
        return 0;
    int iTransferred = 0;
    const int r = m_pApi->interruptTransfer(m_pHandle, endpoint, const_cast<uchar *>(data), length,
                                            &iTransferred, WriteTimeout);
    // Zero for success, otherwise the negative libusb code.
    m_iLastWriteResult = qMin(r, 0);
    if (r == LIBUSB_ERROR_TIMEOUT)
        qCDebug(lcDevices).noquote() << "Usb::write: timeout, actual_length =" << iTransferred;
    else if (r < 0)
        qCDebug(lcDevices).noquote() << "Usb::write: r =" << r;
    // After a timeout part of the data may already have gone out, so the count can lie between 0
    // and length; m_iLastWriteResult tells the timeout from a short write.
    return iTransferred;
}

// Has to be called repeatedly for reads to arrive: each call waits at most 1 ms for events and
// runs the completion callbacks.
void Usb::handleEvents()
{
    if (!m_pContext)
        return;
    struct timeval tv = {0, 1000};
    m_pApi->handleEventsTimeoutCompleted(m_pContext, &tv, nullptr);
}

// Waits for the completions of cancelled transfers; the library forbids closing
// a device or ending a context while a transfer is pending.
bool Usb::drainTransfers()
{
    // Cancelling only asks for the end; the flag clears when the callback runs in the loop below.
    if (m_bPending)
        m_pApi->cancelTransfer(m_pTransfer);
    if (m_bPending2)
        m_pApi->cancelTransfer(m_pTransfer2);
    QElapsedTimer timer;
    timer.start();
    // Works in steps of at most 10 ms until both flags are clear or DrainTimeout has passed.
    // Without a context no events can be handled, so the loop is skipped.
    while ((m_bPending || m_bPending2) && m_pContext && timer.elapsed() < DrainTimeout) {
        struct timeval tv = {0, 10000};
        int iCompleted = 0;
        m_pApi->handleEventsTimeoutCompleted(m_pContext, &tv, &iCompleted);
    }
    return !m_bPending && !m_bPending2;
}

// Stops both transfers, releases the interface and closes the device.
void Usb::releaseDevice()
{
    // Set before draining: a read that completes with data at this moment would otherwise be
    // submitted again and stay pending.
    m_bReleasing = true;
    if (!drainTransfers()) {
        // Freeing a transfer the library still holds would corrupt it: keep
        // transfers, handle and context alive instead.
        qCDebug(lcDevices).noquote() << "Usb::close: cancelled transfers did not complete; device left open";
        // Dropping the pointers makes the later cleanup steps pass over these objects. They are
        // deliberately not freed, and with the handle null a late completion is not submitted
        // again.
        m_pTransfer = m_pTransfer2 = nullptr;
        m_pBuffer = m_pBuffer2 = nullptr;
        m_pHandle = nullptr;
        m_pContext = nullptr;
        m_ppDeviceList = nullptr;
        m_iDeviceCount = 0;
        return;
    }
    // From here libusb holds neither transfer. The order matters: transfers and buffers go first,
    // then the interface, and the handle last because releasing the interface needs it.
    if (m_pTransfer) {
        m_pApi->freeTransfer(m_pTransfer);
        m_pTransfer = nullptr;
    }
    if (m_pTransfer2) {
        m_pApi->freeTransfer(m_pTransfer2);
        m_pTransfer2 = nullptr;
    }
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    std::free(m_pBuffer2);
    m_pBuffer2 = nullptr;
    if (m_pHandle) {
        // Negative means that no interface is claimed.
        if (m_iInterface >= 0)
            m_pApi->releaseInterface(m_pHandle, m_iInterface);
        m_pApi->close(m_pHandle);
        m_pHandle = nullptr;
    }
    m_iInterface = -1;
}

void Usb::close()
{
    if (m_pHandle && m_pContext)
        releaseDevice();
    // Runs releaseDevice once more, which finds nothing left to free after the call above.
    cleanup();
}

void Usb::cleanup()
{
    // The device must be closed before the context ends. If its transfers did not come back, list
    // and context are already null here and both steps below are skipped.
    releaseDevice();
    if (m_ppDeviceList) {
        m_pApi->freeDeviceList(m_ppDeviceList, 1);
        m_ppDeviceList = nullptr;
    }
    m_iDeviceCount = 0;
    if (m_pContext) {
        m_pApi->exit(m_pContext);
        m_pContext = nullptr;
    }
}
