#pragma once

#include "configview/itemconfiguredialog.h"
#include "core/message.h"

#include "ui_configurecomdevicezemacan.h"

#include <QString>

class ConfigItemZemaCan;
class ConsoleInput;
class ConfigureComDeviceRs232;
class ConfigureComDeviceUsb;
class DevicePanel;
class QTableWidgetItem;

// The configure dialog of the I/O board item and, at the same time, its
// service console: the board's link (USB or serial), the function-block
// settings the item pushes to the board at start, and one page per function
// block to drive the board by hand. The pages call the item's request slots
// and show what the item mirrors; the item calls the display slots after each
// report while the dialog exists. Return is the dialog's Ok (never a button
// that commands the board's firmware), and a box it shows leaves the keyboard
// focus where it was. Made by the item on first use, not modal. GUI thread only.
class ConfigureComDeviceZemaCan : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ConfigureComDeviceZemaCan(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureComDeviceZemaCan() override;

    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;
    void readSettings() override;
    void setTitle(QString strTitle) override;
    // The dialog and its link panels follow the project file to a new name.
    void setFileName(QString strFileName) override;

    Ui::ConfigureComDeviceZemaCanClass &form() { return ui; }
    ConfigureComDeviceUsb *usbPanel() const { return m_pComDeviceUsb; }
    ConfigureComDeviceRs232 *rs232Panel1() const { return m_pComDeviceRs232_1; }
    ConfigureComDeviceRs232 *rs232Panel2() const { return m_pComDeviceRs232_2; }
    // The port of a serial-connected board ("zemaCanV2"); null for the others.
    ConfigureComDeviceRs232 *serialLinkPanel() const { return m_pComDeviceSerialLink; }

    // A flash run the item gave up: the reason in a warning, the buttons as after Stop.
    void showFlashFailure(QString strReason);

    // The firmware file chosen last while the program runs.
    static QString lastFirmwareFile();

public Q_SLOTS:
    // Frame.
    void slotChangeDeviceType(QString strDeviceType);
    void slotChangeDeviceType(int iDeviceType);
    void slotOk();
    void slotCancel();
    // Flashing.
    void slotFlashClearFile();
    void slotFlashOpenFile();
    void slotFlashShowFileVersion(QString strVersion);
    void slotFlashStart();
    void slotFlashStop();
    void slotToggleApp();
    void slotReconnect();
    void slotFlashProgress(int percent);
    void slotFlashFinished();
    void slotGetVersionClicked();
    // Function blocks.
    void slotFBlockClicked(QTableWidgetItem *item);
    void slotShowFBlocks();
    // GPIO.
    void slotGpioConfigurationClicked(int iCurrentIndex);
    void slotShowGpioConfiguration();
    void slotGpioStateClicked();
    void slotGpioStateClicked(QTableWidgetItem *item);
    void slotShowGpioStates(bool bClear);
    // LED.
    void slotActivateLedClicked();
    void slotActivateLedClicked(QTableWidgetItem *item);
    void slotShowLeds();
    // I2C.
    void slotI2cSendMessageClicked();
    void slotI2cSetConfigurationClicked();
    void slotI2cShowConfiguration();
    void slotI2cReceiveMessageClicked();
    void slotI2cMessageReceived(QString strPayload);
    // RS232.
    void slotRs232ShowConfiguration(uchar InstID, uint BaudRate, uchar Databits, uchar Parity, uchar Stopbits,
                                    ushort DelayTime);
    void slotRs232_1SetConfigClicked();
    void slotRs232_2SetConfigClicked();
    void slotRs232_1SendMessageClicked();
    void slotRs232_2SendMessageClicked();
    void slotRs232_1ClearClicked();
    void slotRs232_2ClearClicked();
    void slotRs232_1MessageReceived(Message mMsg);
    void slotRs232_2MessageReceived(Message mMsg);
    // ADC.
    void slotAdcSetConfigClicked();
    void slotShowAdcValues();
    // CAN.
    void slotCanOpenCanDbClicked();
    void slotCanComboBoxCanBaudRateCurrentIndexChanged(int currentIndex);
    void slotCanCheckBoxCanModesClicked();
    void slotCanSendMessageSendClicked();
    void slotShowCanConfiguration();
    // PWM.
    void slotPwmSetConfigClicked();
    void slotShowPwmValue();

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }
    // The stored settings again. A device type chosen and not kept leaves
    // nothing: the console opens again as a new one does for the stored type,
    // on its first page, with the pages a new one enables.
    void discardEdits() override;

private:
    // The owning item, or null when the dialog belongs to another kind of item.
    ConfigItemZemaCan *zemaItem() const;
    // Redraws the pages that follow the device type.
    void refresh();
    // The device type entry readSettings selects for what is stored.
    QString storedDeviceType() const;
    // The link panels of a device type; null members are made, the others kept.
    void buildUsbPanel(ushort uProductId);
    void buildChannelPanels();
    void buildSerialLinkPanel();
    // Deletes the link panels a device type has none of: the dialog then holds
    // what a new one made for that type holds.
    void dropPanelsNotOf(const QString &strDeviceType);
    // The "Select Device" page in front of the others, once; removed again
    // when a known type is chosen. Returns how many pages moved down (-1, 0, 1).
    int showSelectDevicePage(bool bShow);
    void setFlashing(bool bFlashing);
    // The fields a request reads, all taken: true. Otherwise one warning
    // names each refused field with what it takes, and the caller sends
    // nothing (strNothing: "Nothing was sent.").
    bool acceptInput(const ConsoleInput &input, const QString &strRequest, const QString &strNothing);
    // A warning over the console; the keyboard focus stays where it was.
    void warn(const QString &strTitle, const QString &strText);
    // A file the item would not load or flash now: true, and a warning
    // titled strRequest (the button) names why; fields and buttons stay.
    bool flashRefused(ConfigItemZemaCan *pItem, const QString &strRequest, const QString &strNothing);
    // The I2C configuration fields as the request and the stored keys take them.
    struct I2cFields
    {
        quint64 uAddress = 0;
        quint64 uMask = 0;
        quint64 uBitRate = 0;
        quint64 uPollInterval = 0;
    };
    I2cFields i2cFields(ConsoleInput &input) const;
    // Before the settings are written: the I2C fields they store, which the
    // item pushes to the board at start.
    bool storedFieldsAccepted(const QString &strRequest);
    void sendRs232Message(uchar uInstId, const QLineEdit *pMessage, const char *pszSlot);
    void setRs232Config(uchar uInstId, ConfigureComDeviceRs232 *pPanel);
    // The panels that exist, in writing order.
    QList<DevicePanel *> panels() const;

    Ui::ConfigureComDeviceZemaCanClass ui;
    ConfigureComDeviceUsb *m_pComDeviceUsb = nullptr;
    ConfigureComDeviceRs232 *m_pComDeviceRs232_1 = nullptr;
    ConfigureComDeviceRs232 *m_pComDeviceRs232_2 = nullptr;
    ConfigureComDeviceRs232 *m_pComDeviceSerialLink = nullptr;
    QWidget *m_pSelectDevicePage = nullptr;
    bool m_bFirstDeviceTypeChange = true;
    // Set while the item re-reads its keys for a channel's Set: the form
    // keeps what the user typed on the other pages.
    bool m_bItemRereads = false;
};
