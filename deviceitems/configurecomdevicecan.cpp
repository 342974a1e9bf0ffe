/*
 * Loads the options of a CAN interface from an item's group in the settings file into a form, and
 * writes them back on request. The constructor fills the form through readSettings();
 * writeSettings() stores whatever the widgets hold at that moment, so the widgets are the state
 * that both share. Apart from that, the send button turns the typed identifier and payload into
 * frame text and emits it as a signal, without touching the settings.
 */
#include "deviceitems/configurecomdevicecan.h"

#include "core/msgbox.h"
#include "core/settings.h"
#include "deviceitems/dialogchoosecandevice.h"
#include "devices/devicekeys.h"

#include <QDateTime>
#include <QRegularExpression>

// setupUi() has to run before the connections and readSettings(), since both use widgets it
// creates. The string signature matches although the signal takes a const reference, because Qt
// normalises that to Message; a mismatch would show up only at run time.
ConfigureComDeviceCan::ConfigureComDeviceCan(QObject *pReceiver, QString strSettingsFile, QString strSettingsKey,
                                             QString strKeySuffix, QWidget *parent)
    : DevicePanel(strSettingsFile, strSettingsKey, parent, strKeySuffix)
{
    traceSettings("ConfigureComDeviceCan::ConfigureComDeviceCan");
    ui.setupUi(this);
    // The receiver is any object with that signal (the device item): joined by name.
    if (pReceiver)
        connect(this, SIGNAL(signalVMessage(Message)), pReceiver, SIGNAL(signalVMessage(Message)));
    connect(ui.pushButtonDeviceName, &QPushButton::clicked, this, &ConfigureComDeviceCan::slotOpenDeviceDialog);
    connect(ui.pushButtonCanSendMessageSend, &QPushButton::clicked, this,
            &ConfigureComDeviceCan::slotSendCanMessageSendClicked);
    ui.checkBoxLoopback->setText(QStringLiteral("Loopback (will receive own messages too)"));
    // The delay is hidden but still read and written, so saving the panel keeps a stored value
    // that fits the box.
    ui.labelDelayTime->hide();
    ui.spinBoxDelayTime->hide();
    readSettings();
}

void ConfigureComDeviceCan::readSettings()
{
    const ItemGroup item = readItemGroup();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(item.strItemName);
    ui.lineEditDeviceName->setText(settings.value(key(SET_CD_DEVICENAME)).toString());
    ui.lineEditBaudrate->setText(settings.value(key(SET_CD_BAUDRATE)).toString());
    // The spin box holds a stored value to 0..65535.
    ui.spinBoxDelayTime->setValue(int(qBound(qint64(0), settings.value(key(SET_CD_DELAYTIME)).toLongLong(),
                                             qint64(65535))));
    ui.checkBoxLoopback->setChecked(readBool(settings, SET_CD_CAN_LOOPBACK, false));
    ui.checkBoxCanFd->setChecked(readBool(settings, SET_CD_CAN_CANFD, false));
    ui.lineEditDataBaudrate->setText(settings.value(SET_CD_CAN_DATABAUDRATE).toString());
    settings.endGroup();
}

// Keys must be built as in readSettings(): with key() where the suffix applies, bare for loopback,
// CAN FD and data bitrate.
void ConfigureComDeviceCan::writeSettings()
{
    traceSettings("ConfigureComDeviceCan::writeSettings");
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    beginWriteGroup(settings);
    settings.setValue(key(SET_CD_DEVICENAME), ui.lineEditDeviceName->text());
    settings.setValue(key(SET_CD_BAUDRATE), ui.lineEditBaudrate->text());
    settings.setValue(key(SET_CD_DELAYTIME), ui.spinBoxDelayTime->value());
    settings.setValue(SET_CD_CAN_LOOPBACK, ui.checkBoxLoopback->isChecked());
    settings.setValue(SET_CD_CAN_CANFD, ui.checkBoxCanFd->isChecked());
    settings.setValue(SET_CD_CAN_DATABAUDRATE, ui.lineEditDataBaudrate->text());
    settings.endGroup();
}

// On refusal only *pError is written, on success only *pFrame.
bool ConfigureComDeviceCan::buildTestFrame(const QString &strId, const QString &strPayload, bool bExtended,
                                           QString *pFrame, QString *pError)
{
    bool bOk = false;
    // The conversion fails on an empty text, on other characters and on values beyond 32 bits. It
    // accepts a leading "0x", so "0x123" and "123" give the same identifier.
    quint32 uId = strId.toUInt(&bOk, 16);
    if (!bOk) {
        *pError = QStringLiteral("Wrong CAN ID.\nUse HEX digits.");
        return false;
    }
    // Standard identifiers have 11 bits, extended ones 29: "800" is refused here but passes as
    // extended.
    if (!bExtended && uId > 0x7FF) {
        *pError = QStringLiteral("CAN ID is to big (max. 7FF).");
        return false;
    }
    if (bExtended && uId > 0x1FFFFFFF) {
        *pError = QStringLiteral("CAN ID is to big (max. 1FFFFFFF).");
        return false;
    }
    // The payload goes into the frame text as typed: only hexadecimal digits,
    // at most 8 bytes (no "0x", no blanks, no leading zeros beyond 16 digits).
    static const QRegularExpression rePayload(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    if (!rePayload.match(strPayload).hasMatch()) {
        *pError = QStringLiteral("Wrong CAN Payload.\nUse up to 16 HEX digits (8 Bytes).");
        return false;
    }
    // Two digits make one byte; with "123" the length 3 / 2 would come out as 1 and leave a digit
    // over.
    if (strPayload.size() % 2 != 0) {
        *pError = QStringLiteral("Odd number of HEX digits in the CAN Payload.\nUse up to 16 HEX digits (8 Bytes).");
        return false;
    }
    // The flag is set after the range checks, which would otherwise refuse it. Standard "123" with
    // "1122" gives "00000123" + "02" + "1122"; extended "123" starts with "80000123".
    if (bExtended)
        uId |= 0x80000000u;
    *pFrame = QStringLiteral("%1%2%3")
                  .arg(uId, 8, 16, QLatin1Char('0'))
                  .arg(strPayload.size() / 2, 2, 16, QLatin1Char('0'))
                  .arg(strPayload);
    return true;
}

void ConfigureComDeviceCan::slotSendCanMessageSendClicked()
{
    // A refused input ends in a warning, and no signal is emitted.
    QString strFrame;
    QString strError;
    if (!buildTestFrame(ui.lineEditCanSendMessageID->text(), ui.lineEditCanSendMessagePayload->text(),
                        ui.checkBoxCanSendMessageExtendend->isChecked(), &strFrame, &strError)) {
        MsgBox::warning(this, QStringLiteral("Send CAN message"), strError, QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    Q_EMIT signalVMessage(Message(QString(), QString(), QDateTime::currentDateTime(), strFrame, QString()));
}

void ConfigureComDeviceCan::slotOpenDeviceDialog()
{
    // A name's first part is the user's own (it may tell two devices on one
    // bus apart): the picker shows the interface and keeps that part.
    const QString strName = ui.lineEditDeviceName->text();
    // "left/plug/can0" has two slashes, so "left" is kept and the dialog gets "/plug/can0". With
    // any other number of slashes the kept part is empty and the dialog gets the whole text.
    const QString strFirst = strName.count(QLatin1Char('/')) == 2 ? strName.section(QLatin1Char('/'), 0, 0) : QString();
    DialogChooseCanDevice dialog(strName.mid(strFirst.size()), nullptr);
    if (dialog.exec() == QDialog::Accepted)
        ui.lineEditDeviceName->setText(QStringLiteral("%1/%2/%3").arg(strFirst, dialog.m_strPlugin, dialog.m_strName));
}

void ConfigureComDeviceCan::showDefaultDeviceName()
{
    ui.lineEditDeviceName->clear();
}
