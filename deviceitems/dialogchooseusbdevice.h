#pragma once

#include "devices/usb.h"
#include "ui_dialogchooseusbdevice.h"

#include <QDialog>
#include <QList>
#include <QString>

// The modal picker behind the USB panel's "..." button: lists the USB devices
// the program can open (its own Usb object enumerates them), only those of the
// filter's vendor and product id when a vendor id is set, and returns the
// identity of the chosen one. Ok without a chosen device rejects, so the panel
// keeps its identity. GUI thread, lives for one choice.
class DialogChooseUsbDevice : public QDialog
{
    Q_OBJECT

public:
    DialogChooseUsbDevice(ushort VendorID, ushort ProductID, ushort VersionNumber, QWidget *parent);

    // "manufacturer, product, serial number": a list row, and the panel's device text.
    static QString deviceText(const QString &strManufacturer, const QString &strProduct,
                              const QString &strSerialNumber);

    Ui::DialogChooseUsbDeviceClass &form() { return ui; }

    QList<UsbDevice> m_lDevices;
    quint16 m_uVendorID;
    quint16 m_uProductID;
    quint16 m_uVersionNumber;
    QString m_strManufacturer;
    QString m_strProduct;
    QString m_strSerialNumber;

public Q_SLOTS:
    void slotButtonOk();
    void slotButtonCancel();
    void slotDeviceSelected(int iRow);

private:
    void takeResult(const UsbDevice &device);

    Ui::DialogChooseUsbDeviceClass ui;
    Usb m_usb;
};
