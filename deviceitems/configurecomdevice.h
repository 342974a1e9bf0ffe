#pragma once

#include "configview/configuredialog.h"
#include "ui_configurecomdevice.h"

#include <QString>
#include <QStringList>

class ConfigItem;
class DevicePanel;

// The configure dialog of a device item: device kind, alias name, framing of
// received and sent data, metadata prefix and open mode, plus the settings
// panel of the chosen kind (see DevicePanel). Made by the device item on first
// use, shown without blocking, owned by the item. GUI thread only.
class ConfigureComDevice : public ConfigureDialog
{
    Q_OBJECT

public:
    ConfigureComDevice(QObject *pReceiver, QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureComDevice() override;

    void readSettings() override;
    // A non-empty argument first replaces the settings file or key.
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;
    void setTitle(QString strTitle) override;
    void setFileName(QString strFileName) override;

    DevicePanel *devicePanel() const { return m_pDevicePanel; }
    Ui::ConfigureComDeviceClass &form() { return ui; }

    // The device type list, in order, and the open modes offered for a kind.
    static QStringList deviceTypeTexts();
    static QStringList openModesOf(int iDeviceType);

    // The send delimiter as stored (typed "\r", "\n" and "\xHHHH" escapes
    // become their characters) and as shown (CR and LF become "\r" and "\n").
    static QString sendDelimiterToStored(const QString &strTyped);
    static QString sendDelimiterToShown(const QString &strStored);

public Q_SLOTS:
    void slotChangeDeviceType(QString strDeviceType);
    void slotChangeDeviceType(int iDeviceType);
    void slotOk();
    void slotCancel();
    void modeChanged(bool bChecked);

protected:
    // Back to what a new dialog shows for the stored settings: the stored
    // kind's panel is made afresh and reads its keys.
    void discardEdits() override;

private:
    void setFramingVisible(bool bVisible);
    // The kind the device group was written for (DT_NONE for none of the list).
    int storedDeviceType() const;
    // The state of a new dialog before it reads the settings.
    void resetToInitialState();

    Ui::ConfigureComDeviceClass ui;
    bool m_bBinaryMode = false; // "Binary Mode" when the kind last became CAN or raw socket
    QObject *m_pReceiver;
    DevicePanel *m_pDevicePanel = nullptr;
    int m_iKindOpenModes = 0; // open modes the last kind change offered
};
