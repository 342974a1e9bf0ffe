#include "zema/configurecomdevicezemacan.h"
#include "zema/zemalog.h"

#include "zema/configitemzemacan.h"

#include <QCheckBox>
#include <QDebug>

namespace {

const QStringList &functionBlockHeaders()
{
    static const QStringList l = {QStringLiteral("Function Block"), QStringLiteral("FBlockID"), QStringLiteral("InstID"),
                                  QStringLiteral("Is active"), QStringLiteral("Will block FBlock"),
                                  QStringLiteral("Is blocked by")};
    return l;
}

void setHeaders(QTableWidget *pTable, const QStringList &lLabels)
{
    pTable->setColumnCount(int(lLabels.size()));
    pTable->setHorizontalHeaderLabels(lLabels);
}

} // namespace

ConfigureComDeviceZemaCan::ConfigureComDeviceZemaCan(QString strSettingsFile, QString strSettingsKey,
                                                     ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::ConfigureComDeviceZemaCan: m_strSettingsFile= "
            + m_strSettingsFile + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ui.setupUi(this);
    ui.comboBoxDeviceType->addItems({QStringLiteral("unknown"), QStringLiteral("Quadrel"), QStringLiteral("zemaCanV1")});

    setHeaders(ui.tableWidgetFunctionBlocks, functionBlockHeaders());
    setHeaders(ui.tableWidgetGpioConfiguration, {QStringLiteral("GPIO"), QStringLiteral("HW-Mode"),
                                                 QStringLiteral("SW-Mode"), QStringLiteral("Parameter")});
    setHeaders(ui.tableWidgetGpioStates, {QStringLiteral("GPIO"), QStringLiteral("Hex"), QStringLiteral("7"),
                                          QStringLiteral("6"), QStringLiteral("5"), QStringLiteral("4"),
                                          QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"),
                                          QStringLiteral("0")});
    setHeaders(ui.tableWidgetAdcConfiguration, {QStringLiteral("Channel"), QStringLiteral("Label"),
                                                QStringLiteral("MaxValue"), QStringLiteral("Tx")});
    setHeaders(ui.tableWidgetAdcValues, {QStringLiteral("Channel"), QStringLiteral("Label"), QStringLiteral("MaxValue"),
                                         QStringLiteral("RawValue"), QStringLiteral("Value")});
    setHeaders(ui.tableWidgetLeds, {QStringLiteral("LED"), QStringLiteral("Mode"), QStringLiteral("Parameter"),
                                    QStringLiteral("IO")});

    QTableWidget *pAdc = ui.tableWidgetAdcConfiguration;
    pAdc->setRowCount(ZemaAdc::s_iChannels);
    for (int i = 0; i < ZemaAdc::s_iChannels; ++i) {
        auto *pChannel = new QTableWidgetItem(QString::number(i));
        pChannel->setFlags(pChannel->flags() & ~Qt::ItemIsEditable);
        pAdc->setItem(i, 0, pChannel);
        pAdc->setItem(i, 1, new QTableWidgetItem());
        pAdc->setItem(i, 2, new QTableWidgetItem(QStringLiteral("5")));
        pAdc->setItem(i, 3, new QTableWidgetItem());
        pAdc->setCellWidget(i, 3, new QCheckBox());
    }
    pAdc->resizeColumnsToContents();

    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotCancel);
    connect(ui.comboBoxDeviceType, &QComboBox::currentTextChanged, this,
            qOverload<QString>(&ConfigureComDeviceZemaCan::slotChangeDeviceType));
    connect(ui.pushButtonFile, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotFlashOpenFile);
    connect(ui.pushButtonFlash, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotFlashStart);
    connect(ui.pushButtonStopFlashing, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotFlashStop);
    connect(ui.pushButtonToggleApp, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotToggleApp);
    connect(ui.pushButtonReconnectDevice, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotReconnect);
    connect(ui.pushButtonGet, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotGetVersionClicked);
    connect(ui.pushButtonI2cSetConfiguration, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotI2cSetConfigurationClicked);
    connect(ui.pushButtonI2cSendMessage, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotI2cSendMessageClicked);
    connect(ui.pushButtonI2cReceiveMessage, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotI2cReceiveMessageClicked);
    connect(ui.pushButtonRS232_1SetConfig, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotRs232_1SetConfigClicked);
    connect(ui.pushButtonRS232_2SetConfig, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotRs232_2SetConfigClicked);
    connect(ui.pushButtonRs232_1SendMessage, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotRs232_1SendMessageClicked);
    connect(ui.pushButtonRs232_2SendMessage, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotRs232_2SendMessageClicked);
    connect(ui.pushButtonRs232_1Clear, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotRs232_1ClearClicked);
    connect(ui.pushButtonRs232_2Clear, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotRs232_2ClearClicked);
    connect(ui.pushButtonAdcSetConfig, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotAdcSetConfigClicked);
    connect(ui.pushButtonOpenCanDb, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotCanOpenCanDbClicked);
    connect(ui.comboBoxCanBaudRate, &QComboBox::currentIndexChanged, this,
            &ConfigureComDeviceZemaCan::slotCanComboBoxCanBaudRateCurrentIndexChanged);
    connect(ui.checkBoxCanModeRx, &QCheckBox::clicked, this, &ConfigureComDeviceZemaCan::slotCanCheckBoxCanModesClicked);
    connect(ui.checkBoxCanModeTx, &QCheckBox::clicked, this, &ConfigureComDeviceZemaCan::slotCanCheckBoxCanModesClicked);
    connect(ui.pushButtonCanSendMessageSend, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotCanSendMessageSendClicked);
    connect(ui.pushButtonPwmSet, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotPwmSetConfigClicked);
    ui.pushButtonCanSendMessageSelectFromDB->hide();

    readSettings();
}

ConfigureComDeviceZemaCan::~ConfigureComDeviceZemaCan() = default;

ConfigItemZemaCan *ConfigureComDeviceZemaCan::zemaItem() const
{
    return qobject_cast<ConfigItemZemaCan *>(m_pConfigItem);
}

void ConfigureComDeviceZemaCan::setTitle(QString strTitle)
{
    ItemConfigureDialog::setTitle(strTitle);
}

void ConfigureComDeviceZemaCan::writeSettings(QString, QString) {}

void ConfigureComDeviceZemaCan::readSettings() {}

QString ConfigureComDeviceZemaCan::lastFirmwareFile()
{
    return QString();
}

void ConfigureComDeviceZemaCan::slotChangeDeviceType(QString) {}
void ConfigureComDeviceZemaCan::slotChangeDeviceType(int) {}
void ConfigureComDeviceZemaCan::slotOk()
{
    ItemConfigureDialog::slotOk();
}
void ConfigureComDeviceZemaCan::slotCancel()
{
    ItemConfigureDialog::slotCancel();
}
void ConfigureComDeviceZemaCan::slotFlashClearFile() {}
void ConfigureComDeviceZemaCan::slotFlashOpenFile() {}
void ConfigureComDeviceZemaCan::slotFlashShowFileVersion(QString) {}
void ConfigureComDeviceZemaCan::slotFlashStart() {}
void ConfigureComDeviceZemaCan::slotFlashStop() {}
void ConfigureComDeviceZemaCan::slotToggleApp() {}
void ConfigureComDeviceZemaCan::slotReconnect() {}
void ConfigureComDeviceZemaCan::slotFlashProgress(int) {}
void ConfigureComDeviceZemaCan::slotFlashFinished() {}
void ConfigureComDeviceZemaCan::slotGetVersionClicked() {}
void ConfigureComDeviceZemaCan::slotFBlockClicked(QTableWidgetItem *) {}
void ConfigureComDeviceZemaCan::slotShowFBlocks() {}
void ConfigureComDeviceZemaCan::slotRs232ShowConfiguration(uchar, uint, uchar, uchar, uchar, ushort) {}
void ConfigureComDeviceZemaCan::slotRs232_1SetConfigClicked() {}
void ConfigureComDeviceZemaCan::slotRs232_2SetConfigClicked() {}
void ConfigureComDeviceZemaCan::slotRs232_1SendMessageClicked() {}
void ConfigureComDeviceZemaCan::slotRs232_2SendMessageClicked() {}
void ConfigureComDeviceZemaCan::slotRs232_1ClearClicked() {}
void ConfigureComDeviceZemaCan::slotRs232_2ClearClicked() {}
void ConfigureComDeviceZemaCan::slotRs232_1MessageReceived(Message) {}
void ConfigureComDeviceZemaCan::slotRs232_2MessageReceived(Message) {}
void ConfigureComDeviceZemaCan::slotCanOpenCanDbClicked() {}
void ConfigureComDeviceZemaCan::slotCanComboBoxCanBaudRateCurrentIndexChanged(int) {}
void ConfigureComDeviceZemaCan::slotCanCheckBoxCanModesClicked() {}
void ConfigureComDeviceZemaCan::slotCanSendMessageSendClicked() {}
void ConfigureComDeviceZemaCan::slotShowCanConfiguration() {}
