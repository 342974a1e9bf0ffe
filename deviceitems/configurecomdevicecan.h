#pragma once

#include "core/message.h"
#include "deviceitems/devicepanel.h"
#include "ui_configurecomdevicecan.h"

#include <QString>

// Settings panel of a CAN interface: "/plugin/interface", bitrate, CAN FD with
// its data bitrate, loopback, plus a test frame that the user types as a
// hexadecimal identifier and payload and sends through the owning item to its
// worker. "DeviceName", "BaudRate", "DelayTime" and "Title" carry the key
// suffix. GUI thread.
class ConfigureComDeviceCan : public DevicePanel
{
    Q_OBJECT

public:
    // pReceiver (the device item) gets every test frame on its signalVMessage.
    ConfigureComDeviceCan(QObject *pReceiver, QString strSettingsFile, QString strSettingsKey, QString strKeySuffix,
                          QWidget *parent);

    void readSettings() override;
    void writeSettings() override;
    void showDefaultDeviceName() override;

    // The frame text of a test frame: identifier (bit 31 set when extended) as
    // 8 hexadecimal digits, payload length as 2, then the payload as typed.
    // False with the warning text when identifier or payload is refused.
    static bool buildTestFrame(const QString &strId, const QString &strPayload, bool bExtended, QString *pFrame,
                               QString *pError);

    Ui::ConfigureComDeviceCanClass &form() { return ui; }

Q_SIGNALS:
    void signalVMessage(const Message &mMsg);

public Q_SLOTS:
    void slotOpenDeviceDialog();
    void slotSendCanMessageSendClicked();

private:
    Ui::ConfigureComDeviceCanClass ui;
};
