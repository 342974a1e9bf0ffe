#pragma once

#include "devices/usbapi.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <memory>

// A model of attached USB devices behind the USB library table. While one
// exists, new Usb objects list, open and talk to its devices instead of real
// hardware:
//
//     UsbDeviceModel model;                     // installs itself
//     UsbModelDevice dev;
//     dev.uVendorId = 1003; dev.uProductId = 8215; dev.strSerialNumber = "A1";
//     const int id = model.addDevice(dev);
//     ... Usb / ComDeviceUsb / a picker opened now sees the device ...
//     model.sendIn(id, 0x81, "data");         // completes a pending IN transfer
//     model.written(id, 0x02);                 // what went out by interrupt OUT
//     QVERIFY2(model.violations().isEmpty(), ...);
//
// The model checks how the library is used and records each misuse in
// violations(): a device closed or a context ended while a transfer is pending,
// a pending transfer freed, a transfer submitted on a closed handle, a handle
// or context leaked. The destructor restores the real library table.
// Thread: may be used from the test thread and worker threads at once.
struct UsbModelDevice
{
    quint16 uVendorId = 0;
    quint16 uProductId = 0;
    quint16 uRelease = 0;
    QString strManufacturer;      // empty: the string cannot be read
    QString strProduct;
    QString strSerialNumber;
    quint8 uManufacturerIndex = 1;
    quint8 uProductIndex = 2;
    quint8 uSerialIndex = 3;
    bool bDescriptorFails = false;
    bool bOpenFails = false;
    bool bConfigurationFails = false;
    bool bClaimFails = false;
    // Interrupt OUT: most bytes one transfer takes before it times out; -1 takes all.
    int iOutLimit = -1;
    // IN endpoints whose transfers cannot be submitted.
    QList<quint8> lRefusedInEndpoints;
};

Q_DECLARE_METATYPE(UsbModelDevice)

class UsbDeviceModel
{
public:
    UsbDeviceModel();
    ~UsbDeviceModel();
    UsbDeviceModel(const UsbDeviceModel &) = delete;
    UsbDeviceModel &operator=(const UsbDeviceModel &) = delete;

    // Returns the device's id (its position in the library's list).
    int addDevice(const UsbModelDevice &device);
    // Unplugs a device: later listings leave it out; open handles fail.
    void removeDevice(int iDevice);
    void setInitError(int iError);
    void setListError(int iError);
    void setAllocFails(bool bFails);
    // Data that arrives on an IN endpoint; completes the next submitted transfer.
    void sendIn(int iDevice, quint8 uEndpoint, const QByteArray &baData);
    // Completes the next transfer of an IN endpoint with no data.
    void sendEmptyIn(int iDevice, quint8 uEndpoint);

    QList<QByteArray> written(int iDevice, quint8 uEndpoint) const;
    // IN transfers submitted and not yet completed.
    int pendingTransfers(int iDevice, quint8 uEndpoint) const;
    int submissions(int iDevice, quint8 uEndpoint) const;
    int openHandles() const;
    int openContexts() const;
    int claimedInterface(int iDevice) const;   // -1 when none
    int configuration(int iDevice) const;      // 0 until set
    int opens(int iDevice) const;              // successful opens so far
    QStringList violations() const;

    struct State;   // defined with the library functions of the model

private:
    std::unique_ptr<State> m_pState;
};
