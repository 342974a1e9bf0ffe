#pragma once

#include "deviceitems/devicepanel.h"
#include "ui_configurecomdevicesocket.h"

// Settings panel of a socket device: TCP, UDP, Telnet or a local socket named
// by a path, as server or client, with local and remote address and port and
// the Telnet login; composes the device name the worker registry uses.
// GUI thread.
class ConfigureComDeviceSocket : public DevicePanel
{
    Q_OBJECT

public:
    ConfigureComDeviceSocket(QString strSettingsFile, QString strSettingsKey, QWidget *parent);

    void readSettings() override;
    void writeSettings() override;

    Ui::ConfigureComDeviceSocketClass &form() { return ui; }

public Q_SLOTS:
    // Adapts titles, visible fields and the Telnet choice to protocol and mode.
    void slotModeChanged();

private:
    Ui::ConfigureComDeviceSocketClass ui;
};
