#pragma once

#include "core/message.h"
#include "devices/usbapi.h"

#include <QList>
#include <QObject>
#include <QString>

// One attached USB device as listed by Usb::loadDevices.
struct UsbDevice
{
    quint16 m_uVendorId = 0;
    quint16 m_uProductId = 0;
    quint16 m_uRelease = 0;
    QString m_strManufacturer;
    QString m_strProduct;
    QString m_strSerialNumber;
};

// Wraps one USB library context: lists the attached devices, opens one device by
// its identity, keeps two interrupt IN transfers running and writes interrupt
// OUT transfers.
// Thread: belongs to the thread that created it (the back-end's worker thread,
// or the GUI thread of a picker, which only lists). handleEvents, and so the
// transfer completions and signalDataReceived, run on that thread.
class Usb : public QObject
{
    Q_OBJECT

public:
    explicit Usb(QString strName = QString());
    ~Usb() override;

    void init();
    bool loadDevices();
    QList<UsbDevice> getDevices();
    bool open(quint16 vendorId, quint16 productId, quint16 minRelease, QString strSerialNumber,
              quint8 configuration, quint8 interfaceNumber, quint8 readEndpoint,
              quint8 writeEndpoint);
    int write(quint8 endpoint, const uchar *data, int length);
    // Library result of the last write: 0, LIBUSB_ERROR_TIMEOUT when the device
    // took less than offered in time, another error when it cannot take data.
    int lastWriteResult() const { return m_iLastWriteResult; }
    void handleEvents();
    void close();

    QString errorString() const { return m_strErrorString; }
    QString name() const { return m_strName; }
    bool isInitialized() const { return m_bInitialized; }
    bool isOpen() const { return m_pHandle != nullptr; }

Q_SIGNALS:
    void signalDataReceived(Message mMsg);

public Q_SLOTS:
    void readcallback(libusb_transfer *transfer);
    void readcallback2(libusb_transfer *transfer);

private:
    static void LIBUSB_CALL transferCompleted(libusb_transfer *pTransfer);
    void completed(libusb_transfer *pTransfer, const char *pcName);
    QString readString(libusb_device_handle *pHandle, quint8 uIndex, int *pResult = nullptr);
    void releaseDevice();
    bool drainTransfers();
    void cleanup();

    QString m_strErrorString;
    QString m_strName;
    QList<UsbDevice> m_lDevices;
    bool m_bInitialized = false;
    int m_iDeviceCount = 0;
    libusb_device **m_ppDeviceList = nullptr;
    libusb_context *m_pContext = nullptr;
    libusb_device_handle *m_pHandle = nullptr;
    libusb_transfer *m_pTransfer = nullptr;
    libusb_transfer *m_pTransfer2 = nullptr;
    unsigned char *m_pBuffer = nullptr;
    unsigned char *m_pBuffer2 = nullptr;
    int m_iLength = 1024;
    int m_iLength2 = 1024;

    const UsbApi *m_pApi;
    int m_iInterface = -1;       // the claimed interface of the open device
    bool m_bPending = false;     // the first transfer is submitted and not yet completed
    bool m_bPending2 = false;
    bool m_bReleasing = false;   // completions no longer resubmit
    int m_iLastWriteResult = 0;
};
