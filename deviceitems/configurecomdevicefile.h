#pragma once

#include "deviceitems/devicepanel.h"
#include "ui_configurecomdevicefile.h"

// Settings panel of a recorded-file device: the file to replay (relative to
// the project directory), how time stamps, payloads and metadata are found in
// a foreign file, how the replay starts and how fast it sends. GUI thread.
class ConfigureComDeviceFile : public DevicePanel
{
    Q_OBJECT

public:
    ConfigureComDeviceFile(QString strSettingsFile, QString strSettingsKey, QWidget *parent);
    ~ConfigureComDeviceFile() override;

    void readSettings() override;
    void writeSettings() override;
    void showDefaultDeviceName() override;

    Ui::ConfigureComDeviceFileClass &form() { return ui; }

    // The time-stamp expression shown when none is stored.
    static QString defaultTimeStampRegExp();

public Q_SLOTS:
    void slotOpenFileDialog();
    void slotEditFileDialog();
    void slotNorvexFile(int iState);

private:
    Ui::ConfigureComDeviceFileClass ui;
};
