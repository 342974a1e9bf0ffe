/*
 * Moves the names of a receiving and a transmitting pipe, and the choice between server and
 * client, between an item's settings group and a form. The constructor loads the form once through
 * readSettings(), and writeSettings() stores it again, adding a device name made from both pipe
 * names.
 */
#include "deviceitems/configurecomdevicepipe.h"
#include "deviceitems/deviceitemslog.h"

#include "core/settings.h"
#include "devices/devicekeys.h"

#include <QDebug>

ConfigureComDevicePipe::ConfigureComDevicePipe(QString strSettingsFile, QString strSettingsKey, QWidget *parent)
    : DevicePanel(strSettingsFile, strSettingsKey, parent)
{
    qCDebug(lcDeviceItems) << "ConfigureComDevicePipe::ConfigureComDevicePipe";
    ui.setupUi(this);
    connect(ui.radioButtonClient, &QRadioButton::clicked, this, &ConfigureComDevicePipe::slotModeChanged);
    connect(ui.radioButtonServer, &QRadioButton::clicked, this, &ConfigureComDevicePipe::slotModeChanged);
    readSettings();
}

void ConfigureComDevicePipe::slotModeChanged()
{
}

// Any mode other than "Client", a missing one included, selects the server button. The combined
// device name is not read back, as the two pipe keys hold its parts.
void ConfigureComDevicePipe::readSettings()
{
    const ItemGroup item = readItemGroup();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(item.strItemName);
    ui.lineEditRxPipe->setText(settings.value(SET_CD_RXPIPE).toString());
    ui.lineEditTxPipe->setText(settings.value(SET_CD_TXPIPE).toString());
    (settings.value(SET_CD_MODE).toString() == QLatin1String("Client") ? ui.radioButtonClient : ui.radioButtonServer)
        ->setChecked(true);
    settings.endGroup();
}

void ConfigureComDevicePipe::writeSettings()
{
    traceSettings("ConfigureComDevicePipe::writeSettings");
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    beginWriteGroup(settings);
    // Receiving "in" and transmitting "out" give the device name "in:out". The QString() turns the
    // sum into a real string, which QVariant needs if operator+ is set up to return an unevaluated
    // expression.
    settings.setValue(SET_CD_DEVICENAME, QString(ui.lineEditRxPipe->text() + QLatin1Char(':') + ui.lineEditTxPipe->text()));
    settings.setValue(SET_CD_RXPIPE, ui.lineEditRxPipe->text());
    settings.setValue(SET_CD_TXPIPE, ui.lineEditTxPipe->text());
    settings.setValue(SET_CD_MODE, ui.radioButtonServer->isChecked() ? QStringLiteral("Server")
                                                                     : QStringLiteral("Client"));
    settings.endGroup();
}
