#pragma once

#include "deviceitems/devicepanel.h"
#include "ui_configurecomdevicepipe.h"

// Settings panel of a named-pipe device: a pipe for receiving, one for
// transmitting, served or joined. GUI thread.
class ConfigureComDevicePipe : public DevicePanel
{
    Q_OBJECT

public:
    ConfigureComDevicePipe(QString strSettingsFile, QString strSettingsKey, QWidget *parent);

    void readSettings() override;
    void writeSettings() override;

    Ui::ConfigureComDevicePipeClass &form() { return ui; }

public Q_SLOTS:
    void slotModeChanged();

private:
    Ui::ConfigureComDevicePipeClass ui;
};
