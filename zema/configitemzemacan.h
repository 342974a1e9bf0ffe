#pragma once

#include "configview/configitemworkerfront.h"
#include "core/fblock.h"
#include "zema/zemaadc.h"
#include "zema/zemacan.h"
#include "zema/zemacontrol.h"
#include "zema/zemaflash.h"
#include "zema/zemagpio.h"
#include "zema/zemai2c.h"
#include "zema/zemaledpwm.h"
#include "zema/zemars232.h"

#include <QList>
#include <QString>
#include <QTimer>

class ConfigureComDeviceZemaCan;

// The item of the I/O board: offers every board function to scripts as a
// slot, sends requests as telegrams to the board's communication object (kind
// 13, 14 or 15 in the device group named by the item name), hands the board's
// reports to one function block each and passes on what none consumes. The
// function blocks' logic lives in the Zema* classes; this class wires them to
// the item's signals, settings and callbacks. Lives in the GUI thread.
class ConfigItemZemaCan : public ConfigItemWorkerFront
{
    Q_OBJECT

public:
    // A device kind number of the "DeviceType" table (13, 14, 15 or 0).
    using device_t = int;

    ConfigItemZemaCan(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                      QString strSettingsKey);
    ~ConfigItemZemaCan() override;

    void readSettings() override;
    void writeSettings() override;
    void startDevice() override;
    void stopDevice() override;
    void startSimulation() override;
    void stopSimulation() override;

    device_t deviceType() const { return m_eDeviceType; }
    QString getFirmwareVersion() const { return m_control.m_strFirmwareVersion; }
    QString getSerialNumber() const { return m_control.m_strSerialNumber; }
    QString getFBlockActivity() const { return m_control.m_strFBlockActivity; }
    bool isStartup() const { return m_bStartup; }
    const ZemaCan &can() const { return m_can; }
    const ZemaRs232 &rs232() const { return m_rs232; }
    const ZemaFlash &flash() const { return m_flash; }
    // The board's serial number decoded from its report.
    QString getInstalledSerialNumber() const;
    // Why a firmware file is neither loaded nor flashed now, as a sentence
    // ("... stop the project to flash."), or "" when it may be. A refused load
    // or flash changes nothing.
    QString flashRefusal() const;
    // Time the board has to answer a flash telegram (tests shorten it).
    void setFlashRetryInterval(int iMs) { m_timerFlashRetry.setInterval(iMs); }

public Q_SLOTS:
    // Item frame.
    void processCommand(const Message &mMsg) override;
    void processMessages(const MessageBatch &vMessages) override;
    bool processMessageZemaCan(const Message &mMsg);
    bool processResponseZemaCan(const Message &mMsg);
    void slotConfigure() override;
    void setDeviceType(QString strDeviceType);
    // Firmware flashing.
    void slotLoadFile(QString strFile);
    void slotFlashFile(QString strReplacement);
    void slotStopFlashing();
    void slotRestartFlashing();
    void processMessageFBControlFlashing(const Message &mMsg);
    void setDeviceType(device_t eDeviceType);
    void slotFileRecord();
    void slotFilePlay();
    void slotFilePause();
    void slotFileStop();
    void slotFileClear();

    // FBlock handlers.
    bool processMessageFBControl(const Message &mMsg);
    void processMessageFBGpio(const Message &mMsg);
    bool processMessageFBI2c(const Message &mMsg);
    void processMessageFBSpi(const Message &mMsg);
    bool processMessageFBRs232(const Message &mMsg);
    void processMessageFBAdc(const Message &mMsg);
    void processMessageFBLed(const Message &mMsg);
    void processMessageFBEcl(const Message &mMsg);
    void processMessageFBLin(const Message &mMsg);
    bool processMessageFBCan(const Message &mMsg);
    void processMessageFBPwm(const Message &mMsg);

    // Control.
    void slotToggleApp();
    void slotReconnect(QString strDevice);
    void FBControl_Reset_Start();
    void FBControl_OpenConnection_Start(bool bOpen);
    void FBControl_ControlFBlock_Set(uchar FBlockID, uchar InstID, uchar Enable);
    bool FBControl_ControlFBlock_Set(QString strFBlockActivity);
    void FBControl_ControlFBlock_Get(uchar FBlockID, uchar InstID);
    void FBControl_ControlFBlock_Get_All();
    void FBControl_GetVersion();
    void FBControl_Flash_Start();
    void FBControl_TestPerformance_Get(ushort n);
    void FBControl_TestPerformance_SetGet(ushort n);
    void FBControl_SerialNumber_Get();
    FBlock *controlGetFBlock(ushort uFBlockKey);
    QList<FBlock *> controlGetFBlockBlocker(ushort uFBlockKey);
    QList<FBlock *> controlGetFBlockList();
    QString controlGetFBlockName(ushort uFBlockKey);
    bool controlIsFBlockActive(ushort uFBlockKey);
    bool controlIsFBlockActive(uchar uFBlockId, uchar uInstId);
    bool controlIsFBlockStartable(ushort uFBlockKey);

    // GPIO.
    void FBGpio_Init_Set(uchar InstID, uchar Pin, uchar Function);
    bool FBGpio_Init_Set(QString strPortFunction);
    void FBGpio_Init_Get(uchar InstID, uchar Pin);
    void FBGpio_CompletePortState_Set(uchar InstID, uchar State);
    void FBGpio_CompletePortStates_Set(QString strPortStates);
    void FBGpio_CompletePortState_Get(uchar InstID);
    void FBGpio_SinglePinState_Set(uchar InstID, uchar Pin, uchar State);
    void FBGpio_SinglePinState_Get(uchar InstID, uchar Pin);
    uchar gpioGetPortInterruptCapabilities(uchar InstID, uchar Pin);
    uchar gpioGetPortState(uchar InstID, uchar Pin);
    uchar gpioGetPortMode(uchar InstID, uchar Pin);
    uchar gpioGetCompletePortState(uchar InstID);
    uchar gpioGetSinglePinState(uchar InstID, uchar Pin);

    // I2C.
    void FBI2c_Init_Get();
    void FBI2c_Init_Set(uchar I2cMode, uchar HwMode, uchar SwMode, uchar Address, uchar Mask, uint BaudRate,
                        ushort PollingInterval);
    void FBI2c_Message_Set(uchar Address, QString strPayload);
    void FBI2c_Message_Get(uchar Address, uchar Length);
    int i2cGetMode();
    int i2cGetHwMode();
    int i2cGetAddress();
    int i2cGetMask();
    int i2cGetBaudrate();
    int i2cGetIntervall();

    // RS232.
    void FBRs232_Init_Get(uchar InstID);
    void FBRs232_Init_Set(uchar InstID);
    void FBRs232_Init_Set(uchar InstID, uint BaudRate, uchar Databits, uchar Parity, uchar Stopbits, ushort DelayTime);
    void FBRs232_Message_Start(uchar InstID, QString strPayload);

    // ADC.
    void FBAdc_Init_Set(ushort uSampleTime);
    void FBAdc_Init_Get();
    void FBAdc_AllAdcValues_Get();
    void FBAdc_SingleAdcValue_Get(uchar uChannel);
    ushort adcGetSampleTime();
    bool adcGetTx(uchar uChannel);
    float adcGetFactor(uchar uChannel);
    float adcGetMaxValue(uchar uChannel);
    QString adcGetLabel(uchar uChannel);
    ushort adcGetRawValue(uchar uChannel);
    float adcGetValue(uchar uChannel);

    // LED.
    void FBLed_CompleteLedState_Get();
    void FBLed_CompleteLedState_Set(uchar uState);
    void FBLed_SingleLedState_Get(uchar uLed);
    void FBLed_SingleLedState_Set(uchar uLed, uchar uState);
    uchar ledGetCompleteState();
    bool ledGetSingleState(uchar uLed);

    // CAN.
    void FBCan_Init_Get();
    void FBCan_Init_Set(ushort uBaudRate);
    void FBCan_Message_Start(bool Extended, uint ID, uchar DLC, QString Payload);
    void FBCan_DefineTxMessage_Set(bool Active, uchar SequenceOffset, uchar SequenceLength, ushort Cycle,
                                   bool Extended, uint ID, uchar DLC, QString Payload);
    void FBCan_DefineTxMessage_Get(uint ID);
    void FBCan_DeleteTxMessage_Start(uint ID);
    void FBCan_DefineRxMessage_Set(bool Active, bool Extended, uint ID);
    void FBCan_DefineRxMessage_Get(uint ID);
    void FBCan_DeleteRxMessage_Start(uint ID);
    void FBCan_Modes_Set(bool EchoModeTx, bool ReceiveAllRx);
    void FBCan_Modes_Get();
    ushort canGetBaudrate();
    bool canGetTxMode();
    bool canGetRxMode();
    void slotCloseCanDb();
    void slotLoadCanDb(QString strFile);

    // PWM.
    void FBPwm_Init_Set(uint uFrequency, uchar uPercent);
    void FBPwm_Init_Get();
    void FBPwm_Value_Set(uchar uPercent);
    void FBPwm_Value_Get();
    uint pwmGetFrequency();
    uchar pwmGetValue();

Q_SIGNALS:
    // Flashing as the service console shows it.
    void signalFlashFileVersion(QString strVersion);
    void signalFlashClearFile();
    void signalFlashProgress(int iPercent);
    void signalFlashFinished();
    void signalFlashFailed(QString strReason);

protected:
    ConfigureDialog *createConfigureDialog() override;

private:
    // The service console, null until the item was first configured.
    ConfigureComDeviceZemaCan *console() const;
    // Emits one telegram towards the board; one that the link would drop
    // (not whole hexadecimal bytes) is traced and not sent.
    void sendRequest(const QString &strTelegram);
    void sendRequests(const QStringList &lTelegrams);
    // A flash telegram, emitted on signalVMessage.
    void sendFlashTelegram(const QString &strTelegram);
    void applyEffects(const ZemaEffects &effects);
    // The FBlock-list report (data after the header) and the start phase.
    void handleFBlockList(const QString &strData);
    // The first requests for an FBlock the board reports switched on.
    void askNewlyActive(const FBlock *pFBlock);
    // Firmware version and FBlock states as the item's tool tip.
    void updateToolTip();

    device_t m_eDeviceType = 0;
    bool m_bReadFBlockSettings = true;
    bool m_bStartup = false;
    ZemaControl m_control;
    ZemaGpio m_gpio;
    ZemaI2c m_i2c;
    ZemaRs232 m_rs232;
    ZemaAdc m_adc;
    ZemaLed m_led;
    ZemaCan m_can;
    ZemaPwm m_pwm;
    QString m_strCanDbcFile;
    ZemaFlash m_flash;
    QTimer m_timerFlashRetry;
};
