#pragma once

#include "deviceitems/devicepanel.h"
#include "ui_configurecomdevicers232.h"

#include <QString>

// Settings panel of a serial port: port name, baud rate, data bits, parity,
// stop bits, handshake and a delay time. Every key name is followed by the key
// suffix (empty in the device dialog; "-RS232_1" or "-RS232_2" for the serial
// channels of the I/O board, which also switches the display mode). GUI thread.
class ConfigureComDeviceRs232 : public DevicePanel
{
    Q_OBJECT

public:
    ConfigureComDeviceRs232(QString strSettingsFile, QString strSettingsKey, QString strKeySuffix, QWidget *parent);

    void readSettings() override;
    void writeSettings() override;
    void showDefaultDeviceName() override;

    // 1: a serial channel of the I/O board (no port name or handshake, a free
    // baud rate, a delay time); 2: back to the construction state of the
    // widgets mode 1 shows; others: nothing.
    void setDisplayMode(int iMode);
    // Shows a channel configuration the I/O board reported; writes nothing.
    void showConfiguration(quint32 BaudRate, quint8 Databits, quint8 Parity, quint8 Stopbits, quint16 DelayTime);

    Ui::ConfigureComDeviceRs232Class &form() { return ui; }

    // The baud rates of the list, in order.
    static const QStringList &baudRates();

public Q_SLOTS:
    void slotOpenDeviceDialog();

private:
    Ui::ConfigureComDeviceRs232Class ui;
};
