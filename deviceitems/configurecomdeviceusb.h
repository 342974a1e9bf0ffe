#pragma once

#include "deviceitems/devicepanel.h"
#include "ui_configurecomdeviceusb.h"

#include <QString>

// Settings panel of a USB device: the device shown as "manufacturer, product,
// serial number" with a picker, and the USB identity behind it. Unlike the other
// panels it writes a complete device group (kind "USB", framing, open mode,
// time stamps), which its host, the I/O board dialog, may write over. Not offered
// by the device dialog. GUI thread.
class ConfigureComDeviceUsb : public DevicePanel
{
    Q_OBJECT

public:
    ConfigureComDeviceUsb(QString strSettingsFile, QString strSettingsKey, QWidget *parent);

    // The vendor and product id (and release) the picker lists; 0 lists every device.
    void setDeviceIds(ushort VendorID, ushort ProductID, ushort VersionNumber);

    void readSettings() override;
    void writeSettings() override;

    Ui::ConfigureComDeviceUsbClass &form() { return ui; }

    quint16 m_uFilterVendorID = 0;
    quint16 m_uFilterProductID = 0;
    quint16 m_uFilterVersionNumber = 0;

    quint16 m_uVendorID = 0;
    quint16 m_uProductID = 0;
    quint16 m_uVersionNumber = 0;
    QString m_strSerialNumber;
    quint8 m_uConfiguration = 1;
    quint8 m_uInterface = 0;
    quint8 m_uReadEndpoint = 0;
    quint8 m_uWriteEndpoint = 0;

public Q_SLOTS:
    void slotOpenDeviceDialog();

private:
    Ui::ConfigureComDeviceUsbClass ui;
};
