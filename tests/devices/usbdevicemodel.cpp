/*
 * Plain functions with the shapes the UsbApi table expects stand in for the USB library, answering
 * from devices held in memory. The table functions reach the model's State through one global
 * pointer, while the test-facing methods reach the same State through their own object, and its
 * mutex guards both sides. An IN transfer is queued on submit, matched with queued data by
 * takeReady and completed through its callback in modelHandleEvents, so nothing completes until
 * events are handled. Misuse is written to a list of violations instead of stopping the program,
 * which lets a test run on and inspect the list at the end.
 */
#include "devices/usbdevicemodel.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QSet>

#include <cstdlib>
#include <cstring>
#include <utility>

struct UsbDeviceModel::State
{
    struct Device
    {
        UsbModelDevice model;
        bool bRemoved = false;
        // Kept per device and not per handle, so closing a handle resets it to -1 as well.
        int iClaimed = -1;
        int iConfiguration = 0;
        int iOpens = 0;
        QMap<quint8, QList<QByteArray>> mapIn;    // per IN endpoint, data waiting
        QMap<quint8, QList<QByteArray>> mapOut;   // per OUT endpoint, what was written
        // Counts accepted submissions per endpoint; a transfer submitted again after completion
        // counts again, a refused one does not.
        QMap<quint8, int> mapSubmissions;
    };
    struct Handle
    {
        int iDevice = -1;
        bool bOpen = true;
    };

    // Not recursive: a function that holds it must not call another one that locks it. The helpers
    // below and takeReady take no lock and rely on the caller holding it.
    mutable QMutex mutex;
    // Woken when data is queued, a transfer is submitted or one is cancelled; modelHandleEvents
    // waits on it together with the mutex.
    QWaitCondition arrived;
    // Slots are not erased while the model exists, not even on removal, because the index is the
    // device's id in handles, in device pointers and in the test's hands.
    QList<Device> lDevices;
    QSet<libusb_context *> setContexts;
    // Closed handles stay allocated so that a second close is recognised, a new handle cannot
    // reuse an old address, and a transfer that outlives its handle can still look up its device.
    QSet<Handle *> setHandles;       // every handle ever opened, closed ones too
    QSet<libusb_transfer *> setTransfers;
    // In order of submission, which decides the transfer that gets an endpoint's next data.
    QList<libusb_transfer *> lPending;
    // A subset of lPending: cancelling only marks a transfer, and takeReady removes it from both.
    QSet<libusb_transfer *> setCancelled;
    QStringList lViolations;
    int iInitError = 0;
    int iListError = 0;
    bool bAllocFails = false;
    UsbApi api{};

    // Looks the pointer up by value before anyone dereferences it, so an unknown pointer yields
    // null instead of a bad read.
    Handle *handle(libusb_device_handle *p) const
    {
        Handle *pHandle = reinterpret_cast<Handle *>(p);
        return setHandles.contains(pHandle) ? pHandle : nullptr;
    }
    int openHandleCount() const
    {
        int n = 0;
        for (Handle *p : setHandles)
            n += p->bOpen ? 1 : 0;
        return n;
    }
    // The device behind an open handle, null for a closed or unknown handle.
    Device *openDevice(libusb_device_handle *p)
    {
        Handle *pHandle = handle(p);
        return pHandle && pHandle->bOpen ? &lDevices[pHandle->iDevice] : nullptr;
    }
    bool pendingOn(Handle *pHandle) const
    {
        for (libusb_transfer *p : lPending) {
            if (reinterpret_cast<Handle *>(p->dev_handle) == pHandle)
                return true;
        }
        return false;
    }
};

namespace {

// The library's functions receive no pointer to the model, so they find it here. This is why only
// one model can exist at a time.
UsbDeviceModel::State *g_pState = nullptr;

// Encodes the index as a pointer that must not be dereferenced. The added 1 keeps device 0 apart
// from null, which ends the device list: device 0 becomes 1, and deviceIndex turns 1 back into 0.
libusb_device *deviceRef(int iDevice)
{
    return reinterpret_cast<libusb_device *>(quintptr(iDevice + 1));
}

int deviceIndex(libusb_device *p)
{
    return int(reinterpret_cast<quintptr>(p)) - 1;
}

// A context is a one-byte allocation that serves only as a unique address. With an error set, the
// caller's pointer is left untouched.
int modelInit(libusb_context **ppContext)
{
    QMutexLocker lock(&g_pState->mutex);
    if (g_pState->iInitError)
        return g_pState->iInitError;
    *ppContext = reinterpret_cast<libusb_context *>(new char);
    g_pState->setContexts.insert(*ppContext);
    return 0;
}

void modelExit(libusb_context *pContext)
{
    QMutexLocker lock(&g_pState->mutex);
    // Removing first doubles as the validity check: a context ended twice is no longer in the set,
    // so it is recorded and not deleted again.
    if (!g_pState->setContexts.remove(pContext)) {
        g_pState->lViolations << QStringLiteral("unknown context ended");
        return;
    }
    if (!g_pState->lPending.isEmpty())
        g_pState->lViolations << QStringLiteral("context ended while a transfer is pending");
    if (g_pState->openHandleCount() > 0)
        g_pState->lViolations << QStringLiteral("context ended while a device is open");
    delete reinterpret_cast<char *>(pContext);
}

int modelSetLogLevel(libusb_context *, int)
{
    return 0;
}

ssize_t modelGetDeviceList(libusb_context *, libusb_device ***pppList)
{
    QMutexLocker lock(&g_pState->mutex);
    if (g_pState->iListError)
        return g_pState->iListError;
    // Collects the original indexes of the devices still present. With devices 0, 1 and 2 and
    // device 1 removed, the list holds the references for 0 and 2, then null, and the result is 2.
    QList<int> lPresent;
    for (int i = 0; i < g_pState->lDevices.size(); ++i) {
        if (!g_pState->lDevices.at(i).bRemoved)
            lPresent << i;
    }
    libusb_device **ppList = new libusb_device *[size_t(lPresent.size()) + 1];
    for (int i = 0; i < lPresent.size(); ++i)
        ppList[i] = deviceRef(lPresent.at(i));
    ppList[lPresent.size()] = nullptr;
    *pppList = ppList;
    return lPresent.size();
}

// The devices are not reference counted, so the second argument has no effect and only the array
// is released.
void modelFreeDeviceList(libusb_device **ppList, int)
{
    delete[] ppList;
}

// Works for a removed device too, since its slot remains. On a modelled failure the caller's
// descriptor is not written.
int modelGetDeviceDescriptor(libusb_device *pDevice, libusb_device_descriptor *pDesc)
{
    QMutexLocker lock(&g_pState->mutex);
    const UsbModelDevice &d = g_pState->lDevices.at(deviceIndex(pDevice)).model;
    if (d.bDescriptorFails)
        return LIBUSB_ERROR_IO;
    std::memset(pDesc, 0, sizeof *pDesc);
    pDesc->bLength = LIBUSB_DT_DEVICE_SIZE;
    pDesc->bDescriptorType = LIBUSB_DT_DEVICE;
    pDesc->idVendor = d.uVendorId;
    pDesc->idProduct = d.uProductId;
    pDesc->bcdDevice = d.uRelease;
    pDesc->iManufacturer = d.uManufacturerIndex;
    pDesc->iProduct = d.uProductIndex;
    pDesc->iSerialNumber = d.uSerialIndex;
    pDesc->bNumConfigurations = 1;
    return 0;
}

int modelOpen(libusb_device *pDevice, libusb_device_handle **ppHandle)
{
    QMutexLocker lock(&g_pState->mutex);
    UsbDeviceModel::State::Device &d = g_pState->lDevices[deviceIndex(pDevice)];
    if (d.bRemoved)
        return LIBUSB_ERROR_NO_DEVICE;
    if (d.model.bOpenFails)
        return LIBUSB_ERROR_ACCESS;
    // Allocated only after both refusals, so a failed open creates no handle and does not count in
    // iOpens.
    auto *pHandle = new UsbDeviceModel::State::Handle;
    pHandle->iDevice = deviceIndex(pDevice);
    g_pState->setHandles.insert(pHandle);
    ++d.iOpens;
    *ppHandle = reinterpret_cast<libusb_device_handle *>(pHandle);
    return 0;
}

void modelClose(libusb_device_handle *p)
{
    QMutexLocker lock(&g_pState->mutex);
    UsbDeviceModel::State::Handle *pHandle = g_pState->handle(p);
    if (!pHandle || !pHandle->bOpen) {
        g_pState->lViolations << QStringLiteral("device closed twice");
        return;
    }
    if (g_pState->pendingOn(pHandle))
        g_pState->lViolations << QStringLiteral("device closed while a transfer is pending");
    // Marked closed but not deleted; the destructor frees it.
    pHandle->bOpen = false;
    UsbDeviceModel::State::Device &d = g_pState->lDevices[pHandle->iDevice];
    d.iClaimed = -1;
}

int modelControlTransfer(libusb_device_handle *p, uint8_t uRequestType, uint8_t uRequest,
                         uint16_t uValue, uint16_t, unsigned char *pData, uint16_t uLength,
                         unsigned int)
{
    QMutexLocker lock(&g_pState->mutex);
    const UsbDeviceModel::State::Device *pDevice = g_pState->openDevice(p);
    if (!pDevice)
        return LIBUSB_ERROR_NO_DEVICE;
    // Only the standard request for a string descriptor is answered. The type sits in the high
    // byte of uValue and the index in the low byte: 0x0302 asks for string 2, by default the
    // product name. Anything else gets the error libusb uses for a request the device does not
    // support.
    if (uRequestType != LIBUSB_ENDPOINT_IN || uRequest != LIBUSB_REQUEST_GET_DESCRIPTOR
        || (uValue >> 8) != LIBUSB_DT_STRING)
        return LIBUSB_ERROR_PIPE;
    const UsbModelDevice &d = pDevice->model;
    const quint8 uIndex = quint8(uValue & 0xFF);
    QByteArray baDescriptor;
    // Index 0 gets a fixed four-byte reply that does not depend on the modelled strings.
    if (uIndex == 0) {
        baDescriptor = QByteArray("\x04\x03\x09\x04", 4);
    } else {
        QString strText;
        // The first match wins, so if two strings share an index the earlier one in this chain is
        // returned.
        if (uIndex == d.uManufacturerIndex)
            strText = d.strManufacturer;
        else if (uIndex == d.uProductIndex)
            strText = d.strProduct;
        else if (uIndex == d.uSerialIndex)
            strText = d.strSerialNumber;
        if (strText.isEmpty())
            return LIBUSB_ERROR_PIPE;
        // The descriptor is a length byte, a type byte and the text as UTF-16, low byte first.
        // "A1" gives 2 + 2 * 2 = 6 bytes: 6, 3, 'A', 0, '1', 0. The length fits its byte for up to
        // 126 UTF-16 units.
        baDescriptor.append(char(2 + 2 * strText.size()));
        baDescriptor.append(char(LIBUSB_DT_STRING));
        for (QChar c : strText) {
            baDescriptor.append(char(c.unicode() & 0xFF));
            baDescriptor.append(char(c.unicode() >> 8));
        }
    }
    // A short buffer receives a cut reply whose first byte still gives the full length.
    const int n = qMin(int(uLength), int(baDescriptor.size()));
    std::memcpy(pData, baDescriptor.constData(), size_t(n));
    return n;
}

int modelSetConfiguration(libusb_device_handle *p, int iConfiguration)
{
    QMutexLocker lock(&g_pState->mutex);
    UsbDeviceModel::State::Device *pDevice = g_pState->openDevice(p);
    if (!pDevice)
        return LIBUSB_ERROR_NO_DEVICE;
    UsbDeviceModel::State::Device &d = *pDevice;
    if (d.model.bConfigurationFails)
        return LIBUSB_ERROR_BUSY;
    d.iConfiguration = iConfiguration;
    return 0;
}

int modelSetAutoDetach(libusb_device_handle *, int)
{
    return 0;
}

// Stores the number for claimedInterface() and for the check on release; one device remembers one
// claimed interface.
int modelClaimInterface(libusb_device_handle *p, int iInterface)
{
    QMutexLocker lock(&g_pState->mutex);
    UsbDeviceModel::State::Device *pDevice = g_pState->openDevice(p);
    if (!pDevice)
        return LIBUSB_ERROR_NO_DEVICE;
    UsbDeviceModel::State::Device &d = *pDevice;
    if (d.model.bClaimFails)
        return LIBUSB_ERROR_BUSY;
    d.iClaimed = iInterface;
    return 0;
}

int modelReleaseInterface(libusb_device_handle *p, int iInterface)
{
    QMutexLocker lock(&g_pState->mutex);
    UsbDeviceModel::State::Device *pDevice = g_pState->openDevice(p);
    if (!pDevice)
        return LIBUSB_ERROR_NO_DEVICE;
    UsbDeviceModel::State::Device &d = *pDevice;
    if (d.iClaimed != iInterface) {
        g_pState->lViolations << QStringLiteral("released interface %1 which was not claimed").arg(iInterface);
        return LIBUSB_ERROR_NOT_FOUND;
    }
    d.iClaimed = -1;
    return 0;
}

// The packet count is ignored. Zeroed memory matters because modelHandleEvents tests the callback
// for null, and calloc pairs with the std::free in modelFreeTransfer and the destructor.
libusb_transfer *modelAllocTransfer(int)
{
    QMutexLocker lock(&g_pState->mutex);
    if (g_pState->bAllocFails)
        return nullptr;
    auto *p = static_cast<libusb_transfer *>(std::calloc(1, sizeof(libusb_transfer)));
    g_pState->setTransfers.insert(p);
    return p;
}

void modelFreeTransfer(libusb_transfer *p)
{
    if (!p)
        return;
    QMutexLocker lock(&g_pState->mutex);
    // Compares the address only, so a transfer that was already freed is recorded without being
    // read.
    if (!g_pState->setTransfers.contains(p)) {
        g_pState->lViolations << QStringLiteral("unknown transfer freed");
        return;
    }
    if (g_pState->lPending.contains(p)) {
        // Kept allocated: the "library" still owns it.
        g_pState->lViolations << QStringLiteral("pending transfer freed");
        return;
    }
    g_pState->setTransfers.remove(p);
    std::free(p);
}

int modelSubmitTransfer(libusb_transfer *p)
{
    QMutexLocker lock(&g_pState->mutex);
    UsbDeviceModel::State::Handle *pHandle = g_pState->handle(p->dev_handle);
    if (!pHandle || !pHandle->bOpen) {
        g_pState->lViolations << QStringLiteral("transfer submitted on a closed device");
        return LIBUSB_ERROR_NO_DEVICE;
    }
    // Checked before the transfer joins the list, so a transfer appears in lPending at most once
    // and removeOne in takeReady is enough to take it out.
    if (g_pState->lPending.contains(p))
        return LIBUSB_ERROR_BUSY;
    UsbDeviceModel::State::Device &d = g_pState->lDevices[pHandle->iDevice];
    if (d.bRemoved)
        return LIBUSB_ERROR_NO_DEVICE;
    if (d.model.lRefusedInEndpoints.contains(p->endpoint))
        return LIBUSB_ERROR_IO;
    ++d.mapSubmissions[p->endpoint];
    g_pState->lPending.append(p);
    // Data may have been queued before the submission; waking a waiting event handler lets it
    // match the two now.
    g_pState->arrived.wakeAll();
    return 0;
}

// Only marks the transfer. It stays pending, and must not be freed, until modelHandleEvents
// delivers it with the cancelled status.
int modelCancelTransfer(libusb_transfer *p)
{
    QMutexLocker lock(&g_pState->mutex);
    if (!g_pState->lPending.contains(p))
        return LIBUSB_ERROR_NOT_FOUND;
    g_pState->setCancelled.insert(p);
    g_pState->arrived.wakeAll();
    return 0;
}

// The transfers that can complete now, each with its status and data; the
// first pending transfer of an endpoint takes the endpoint's first data.
QList<std::pair<libusb_transfer *, QByteArray>> takeReady(UsbDeviceModel::State *pState)
{
    QList<std::pair<libusb_transfer *, QByteArray>> lReady;
    QSet<quint64> setServed;
    for (libusb_transfer *p : std::as_const(pState->lPending)) {
        auto *pHandle = reinterpret_cast<UsbDeviceModel::State::Handle *>(p->dev_handle);
        // Tested before the data, so a cancelled transfer does not use up data meant for the next
        // one on that endpoint.
        if (pState->setCancelled.contains(p)) {
            p->status = LIBUSB_TRANSFER_CANCELLED;
            p->actual_length = 0;
            lReady.append({p, QByteArray()});
            continue;
        }
        UsbDeviceModel::State::Device &d = pState->lDevices[pHandle->iDevice];
        if (d.bRemoved) {
            p->status = LIBUSB_TRANSFER_NO_DEVICE;
            p->actual_length = 0;
            lReady.append({p, QByteArray()});
            continue;
        }
        // Joins device and endpoint into one number, as different devices may use the same
        // endpoint: device 1 with endpoint 0x81 gives 0x181, device 0 gives 0x081.
        const quint64 uKey = (quint64(pHandle->iDevice) << 8) | p->endpoint;
        QList<QByteArray> &lData = d.mapIn[p->endpoint];
        // At most one data transfer per endpoint completes in a pass. With two transfers and two
        // packets waiting on 0x81, the first pair is returned now and the second by a later pass.
        if (setServed.contains(uKey) || lData.isEmpty())
            continue;
        setServed.insert(uKey);
        // Bytes beyond the transfer's length are dropped, not kept for the next one: 70 bytes into
        // a 64-byte transfer deliver 64. An empty entry counts as data and completes the transfer
        // with length 0.
        const QByteArray ba = lData.takeFirst().left(p->length);
        p->status = LIBUSB_TRANSFER_COMPLETED;
        p->actual_length = int(ba.size());
        lReady.append({p, ba});
    }
    // Removal waits until the loop over lPending is done, because changing the list there would
    // disturb the iteration.
    for (const auto &ready : lReady) {
        pState->lPending.removeOne(ready.first);
        pState->setCancelled.remove(ready.first);
    }
    return lReady;
}

// Makes one pass, waits at most once and makes a second pass. It returns 0 even when nothing
// completed, so a caller that expects a transfer has to call it repeatedly.
int modelHandleEvents(libusb_context *pContext, struct timeval *pTimeout, int *)
{
    QList<std::pair<libusb_transfer *, QByteArray>> lReady;
    {
        QMutexLocker lock(&g_pState->mutex);
        if (!g_pState->setContexts.contains(pContext)) {
            g_pState->lViolations << QStringLiteral("events handled on an ended context");
            return LIBUSB_ERROR_INVALID_PARAM;
        }
        lReady = takeReady(g_pState);
        // A null timeout means no waiting here.
        if (lReady.isEmpty() && pTimeout) {
            // Whole milliseconds, at least 1: 1 s and 500000 µs give 1500, while 500 µs gives 0
            // and is raised to 1.
            const qint64 iMs = qint64(pTimeout->tv_sec) * 1000 + pTimeout->tv_usec / 1000;
            // The wait releases the mutex while it sleeps, so that sendIn, submit and cancel can
            // get in, and holds it again before the second pass.
            g_pState->arrived.wait(&g_pState->mutex, QDeadlineTimer(qMax<qint64>(iMs, 1)));
            lReady = takeReady(g_pState);
        }
    }
    // Runs without the mutex because a callback may submit or free its transfer, and both lock it.
    // The transfers have already left lPending, so neither call finds them still pending.
    for (const auto &ready : lReady) {
        if (!ready.second.isEmpty())
            std::memcpy(ready.first->buffer, ready.second.constData(), size_t(ready.second.size()));
        // The callback may free the transfer, so nothing may touch it afterwards.
        if (ready.first->callback)
            ready.first->callback(ready.first);
    }
    return 0;
}

int modelInterruptTransfer(libusb_device_handle *p, unsigned char uEndpoint, unsigned char *pData,
                           int iLength, int *pTransferred, unsigned int)
{
    QMutexLocker lock(&g_pState->mutex);
    *pTransferred = 0;
    UsbDeviceModel::State::Handle *pHandle = g_pState->handle(p);
    if (!pHandle || !pHandle->bOpen) {
        g_pState->lViolations << QStringLiteral("write on a closed device");
        return LIBUSB_ERROR_NO_DEVICE;
    }
    UsbDeviceModel::State::Device &d = g_pState->lDevices[pHandle->iDevice];
    if (d.bRemoved)
        return LIBUSB_ERROR_NO_DEVICE;
    // With a limit of 3, a write of 8 bytes records 3, reports 3 transferred and returns the
    // timeout error. A negative limit takes the whole length.
    const int n = d.model.iOutLimit < 0 ? iLength : qMin(iLength, d.model.iOutLimit);
    // A write that takes no bytes leaves no entry in written().
    if (n > 0)
        d.mapOut[uEndpoint].append(QByteArray(reinterpret_cast<const char *>(pData), n));
    *pTransferred = n;
    return n < iLength ? LIBUSB_ERROR_TIMEOUT : 0;
}

} // namespace

UsbDeviceModel::UsbDeviceModel()
    : m_pState(new State)
{
    // A second model would take over the global pointer of the first.
    Q_ASSERT(!g_pState);
    g_pState = m_pState.get();
    // Filled by position, so the order must match the fields of UsbApi. Insert a new function at
    // the same place in both.
    m_pState->api = UsbApi{
        modelInit,
        modelExit,
        modelSetLogLevel,
        modelGetDeviceList,
        modelFreeDeviceList,
        modelGetDeviceDescriptor,
        modelOpen,
        modelClose,
        modelControlTransfer,
        modelSetConfiguration,
        modelSetAutoDetach,
        modelClaimInterface,
        modelReleaseInterface,
        modelAllocTransfer,
        modelFreeTransfer,
        modelSubmitTransfer,
        modelCancelTransfer,
        modelHandleEvents,
        modelInterruptTransfer,
    };
    // Installed last, once the state and table are complete. The table lives inside State, so it
    // has to be uninstalled before State goes away.
    setUsbApi(&m_pState->api);
}

// No other thread may still be inside a table function: those read g_pState before they can lock.
// The table is withdrawn first, then whatever handles, transfers and contexts remain are freed.
UsbDeviceModel::~UsbDeviceModel()
{
    setUsbApi(nullptr);
    g_pState = nullptr;
    qDeleteAll(m_pState->setHandles);
    for (libusb_transfer *p : std::as_const(m_pState->setTransfers))
        std::free(p);
    for (libusb_context *p : std::as_const(m_pState->setContexts))
        delete reinterpret_cast<char *>(p);
}

// The returned index is the id that the other methods take; they do not check its range.
int UsbDeviceModel::addDevice(const UsbModelDevice &device)
{
    QMutexLocker lock(&m_pState->mutex);
    State::Device d;
    d.model = device;
    m_pState->lDevices.append(d);
    return int(m_pState->lDevices.size()) - 1;
}

// Pending transfers are not completed here; the next takeReady pass gives them the no-device
// status.
void UsbDeviceModel::removeDevice(int iDevice)
{
    QMutexLocker lock(&m_pState->mutex);
    m_pState->lDevices[iDevice].bRemoved = true;
}

void UsbDeviceModel::setInitError(int iError)
{
    QMutexLocker lock(&m_pState->mutex);
    m_pState->iInitError = iError;
}

// The value is returned where the device count would be, so it should be negative, as libusb
// errors are; a positive one would read as a count.
void UsbDeviceModel::setListError(int iError)
{
    QMutexLocker lock(&m_pState->mutex);
    m_pState->iListError = iError;
}

void UsbDeviceModel::setAllocFails(bool bFails)
{
    QMutexLocker lock(&m_pState->mutex);
    m_pState->bAllocFails = bFails;
}

// Data is queued even when no transfer is pending and then waits for a later submission. One call
// is one packet: two calls complete two transfers and are not joined.
void UsbDeviceModel::sendIn(int iDevice, quint8 uEndpoint, const QByteArray &baData)
{
    QMutexLocker lock(&m_pState->mutex);
    m_pState->lDevices[iDevice].mapIn[uEndpoint].append(baData);
    m_pState->arrived.wakeAll();
}

void UsbDeviceModel::sendEmptyIn(int iDevice, quint8 uEndpoint)
{
    sendIn(iDevice, uEndpoint, QByteArray());
}

QList<QByteArray> UsbDeviceModel::written(int iDevice, quint8 uEndpoint) const
{
    QMutexLocker lock(&m_pState->mutex);
    // value() returns an empty list for an endpoint without writes and adds no entry to the map.
    return m_pState->lDevices.at(iDevice).mapOut.value(uEndpoint);
}

int UsbDeviceModel::pendingTransfers(int iDevice, quint8 uEndpoint) const
{
    QMutexLocker lock(&m_pState->mutex);
    int n = 0;
    for (libusb_transfer *p : std::as_const(m_pState->lPending)) {
        // The handle may already be closed; reading it is valid because closed handles stay
        // allocated. A cancelled transfer counts until events are handled.
        auto *pHandle = reinterpret_cast<State::Handle *>(p->dev_handle);
        n += pHandle->iDevice == iDevice && p->endpoint == uEndpoint ? 1 : 0;
    }
    return n;
}

int UsbDeviceModel::submissions(int iDevice, quint8 uEndpoint) const
{
    QMutexLocker lock(&m_pState->mutex);
    return m_pState->lDevices.at(iDevice).mapSubmissions.value(uEndpoint);
}

int UsbDeviceModel::openHandles() const
{
    QMutexLocker lock(&m_pState->mutex);
    return m_pState->openHandleCount();
}

int UsbDeviceModel::openContexts() const
{
    QMutexLocker lock(&m_pState->mutex);
    // Contexts begun and not yet ended; anything above 0 after the tested code has shut down is a
    // leak.
    return int(m_pState->setContexts.size());
}

int UsbDeviceModel::claimedInterface(int iDevice) const
{
    QMutexLocker lock(&m_pState->mutex);
    return m_pState->lDevices.at(iDevice).iClaimed;
}

int UsbDeviceModel::configuration(int iDevice) const
{
    QMutexLocker lock(&m_pState->mutex);
    return m_pState->lDevices.at(iDevice).iConfiguration;
}

int UsbDeviceModel::opens(int iDevice) const
{
    QMutexLocker lock(&m_pState->mutex);
    return m_pState->lDevices.at(iDevice).iOpens;
}

QStringList UsbDeviceModel::violations() const
{
    QMutexLocker lock(&m_pState->mutex);
    // Returns a copy, so later violations do not change a list the test already holds.
    return m_pState->lViolations;
}
