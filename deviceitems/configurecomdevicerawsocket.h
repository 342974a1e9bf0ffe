#pragma once

#include "deviceitems/devicepanel.h"
#include "ui_configurecomdevicerawsocket.h"

#include <QList>
#include <QString>

// Settings panel of raw Ethernet capture: the capture device (offered under the
// name of the network interface it belongs to) and a capture filter in the
// capture library's filter language. The device list is built once, when the
// panel is made. GUI thread.
class ConfigureComDeviceRawSocket : public DevicePanel
{
    Q_OBJECT

public:
    // One network adapter of the system; on this system both names are the
    // interface name.
    struct Adapter
    {
        QString strAdapterName;
        QString strFriendlyName;
    };
    // One entry of the device list: the text shown and the capture device name.
    struct DeviceEntry
    {
        QString strText;
        QString strDevice;
        bool operator==(const DeviceEntry &other) const
        {
            return strText == other.strText && strDevice == other.strDevice;
        }
    };

    ConfigureComDeviceRawSocket(QString strSettingsFile, QString strSettingsKey, QWidget *parent);

    void readSettings() override;
    void writeSettings() override;
    // The first capture device, without the stored name kept for an unplugged one.
    void showDefaultDeviceName() override;

    // The network interfaces, in the system's order.
    static QList<Adapter> getAdapters();
    // Every capture device under every adapter whose name it contains as a whole
    // name (not run together with further letters or digits), or under the one
    // adapter named exactly as the device; in the capture library's order and
    // then the adapters' order.
    static QList<DeviceEntry> matchDevices(const QStringList &lCaptureDevices, const QList<Adapter> &lAdapters);

    Ui::ConfigureComDeviceRawSocketClass &form() { return ui; }

private:
    Ui::ConfigureComDeviceRawSocketClass ui;
    // The entries of capture devices present, before a kept stored one.
    int m_iPresentDevices = 0;
};
