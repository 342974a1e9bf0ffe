#pragma once

#include "deviceitems/devicepanel.h"
#include "ui_configurecomdeviceprocess.h"

// Settings panel of a child-process device: the program, its arguments and
// its working directory. GUI thread.
class ConfigureComDeviceProcess : public DevicePanel
{
    Q_OBJECT

public:
    ConfigureComDeviceProcess(QString strSettingsFile, QString strSettingsKey, QWidget *parent);

    void readSettings() override;
    void writeSettings() override;
    void showDefaultDeviceName() override;

    Ui::ConfigureComDeviceProcessClass &form() { return ui; }

public Q_SLOTS:
    void slotOpenFileDialog();

private:
    Ui::ConfigureComDeviceProcessClass ui;
};
