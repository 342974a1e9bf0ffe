/*
 * Edits the endpoints of a socket device in a form and turns them into one device name. The
 * constructor connects the mode and protocol buttons and then loads the settings; readSettings()
 * fills the fields and ends in slotModeChanged(), which derives titles and visible fields from the
 * checked buttons. writeSettings() takes its values straight from the widgets, so the radio
 * buttons are the one record of mode and protocol between loading and saving.
 */
#include "deviceitems/configurecomdevicesocket.h"
#include "deviceitems/deviceitemslog.h"

#include "core/settings.h"
#include "devices/devicekeys.h"

#include <QDebug>

ConfigureComDeviceSocket::ConfigureComDeviceSocket(QString strSettingsFile, QString strSettingsKey, QWidget *parent)
    : DevicePanel(strSettingsFile, strSettingsKey, parent)
{
    qCDebug(lcDeviceItems) << "ConfigureComDeviceSocket::ConfigureComDeviceSocket";
    // The widgets exist only after setupUi(), so it has to come before the connects and before
    // readSettings().
    ui.setupUi(this);
    for (QRadioButton *pButton : {ui.radioButtonServer, ui.radioButtonClient, ui.radioButtonUdp, ui.radioButtonTcp,
                                  ui.radioButtonTelnet, ui.radioButtonUds})
        connect(pButton, &QRadioButton::clicked, this, &ConfigureComDeviceSocket::slotModeChanged);
    readSettings();
}

// Works from the checked buttons alone and keeps no earlier state, so it can be called at any time
// and any number of times with the same result.
void ConfigureComDeviceSocket::slotModeChanged()
{
    const bool bUds = ui.radioButtonUds->isChecked();
    if (bUds) {
        ui.groupBoxLocal->setTitle(QStringLiteral("Path to socket"));
        ui.groupBoxRemote->hide();
    } else {
        ui.groupBoxRemote->show();
        ui.groupBoxLocal->setTitle(QStringLiteral("Local"));
        // A UDP server can also be given a group address on the remote side, hence the wider title
        // for just this combination.
        ui.groupBoxRemote->setTitle(ui.radioButtonServer->isChecked() && ui.radioButtonUdp->isChecked()
                                        ? QStringLiteral("Remote / Group")
                                        : QStringLiteral("Remote"));
    }
    for (QWidget *pWidget : {static_cast<QWidget *>(ui.lineEditLocalAddress), static_cast<QWidget *>(ui.lineEditLocalPort),
                             static_cast<QWidget *>(ui.lineEditRemoteAddress), static_cast<QWidget *>(ui.lineEditRemotePort),
                             static_cast<QWidget *>(ui.radioButtonUds)})
        pWidget->setEnabled(true);
    // Telnet can be picked in client mode only. This button is left out of the loop above because
    // its state depends on the mode.
    ui.radioButtonTelnet->setEnabled(!ui.radioButtonServer->isChecked());
    // A local socket is addressed by a path, so the port fields and their labels have no meaning
    // for it.
    for (QWidget *pWidget : {static_cast<QWidget *>(ui.lineEditLocalPort), static_cast<QWidget *>(ui.labelLocalPort),
                             static_cast<QWidget *>(ui.lineEditRemotePort), static_cast<QWidget *>(ui.labelRemotePort)})
        pWidget->setVisible(!bUds);
    // Hiding the login box keeps its text, so going back to Telnet before saving shows the same
    // user and password again.
    ui.groupBoxUserPassword->setVisible(ui.radioButtonTelnet->isChecked());
}

// The mode falls back to server for any text other than exactly "Client", and the protocol falls
// back to TCP when its key is missing or unknown. Missing addresses, ports and login give empty
// fields.
void ConfigureComDeviceSocket::readSettings()
{
    const ItemGroup item = readItemGroup();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(item.strItemName);
    (settings.value(SET_CD_MODE).toString() == QLatin1String("Client") ? ui.radioButtonClient : ui.radioButtonServer)
        ->setChecked(true);
    ui.lineEditRemoteAddress->setText(settings.value(SET_CD_REMOTEADDRESS).toString());
    ui.lineEditRemotePort->setText(settings.value(SET_CD_REMOTEPORT).toString());
    ui.lineEditLocalAddress->setText(settings.value(SET_CD_LOCALADDRESS).toString());
    ui.lineEditLocalPort->setText(settings.value(SET_CD_LOCALPORT).toString());

    const QString strProtocol = settings.value(SET_CD_PROTOCOL).toString();
    if (strProtocol == QLatin1String("Uds"))
        ui.radioButtonUds->setChecked(true);
    else if (strProtocol == QLatin1String("Udp"))
        ui.radioButtonUdp->setChecked(true);
    else if (strProtocol == QLatin1String("Telnet"))
        ui.radioButtonTelnet->setChecked(true);
    else
        ui.radioButtonTcp->setChecked(true);

    ui.lineEditUser->setText(settings.value(SET_CD_USER).toString());
    ui.lineEditPassword->setText(settings.value(SET_CD_PASSWORD).toString());
    // Needed here because clicked() is emitted for user clicks and not for setChecked(); without
    // this call the titles and visible fields would still belong to the previous selection.
    slotModeChanged();
    settings.endGroup();
}

void ConfigureComDeviceSocket::writeSettings()
{
    traceSettings("ConfigureComDeviceSocket::writeSettings");
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    beginWriteGroup(settings);
    // All four fields are stored as typed, including those hidden for the current protocol, so
    // their text is still there when the user changes the protocol later. Ports are kept as text
    // and not checked for range.
    settings.setValue(SET_CD_LOCALADDRESS, ui.lineEditLocalAddress->text());
    settings.setValue(SET_CD_LOCALPORT, ui.lineEditLocalPort->text());
    settings.setValue(SET_CD_REMOTEADDRESS, ui.lineEditRemoteAddress->text());
    settings.setValue(SET_CD_REMOTEPORT, ui.lineEditRemotePort->text());

    const bool bUds = ui.radioButtonUds->isChecked();
    settings.setValue(SET_CD_PROTOCOL, bUds                              ? QStringLiteral("Uds")
                                       : ui.radioButtonTcp->isChecked()  ? QStringLiteral("Tcp")
                                       : ui.radioButtonUdp->isChecked()  ? QStringLiteral("Udp")
                                                                         : QStringLiteral("Telnet"));
    // The colon is part of the port text, so a path gets neither port nor colon. With address
    // "host" and port "5000" the name becomes "host:5000"; with an empty address it is ":5000".
    const QString strLocalPort = bUds ? QString() : QLatin1Char(':') + ui.lineEditLocalPort->text();
    const QString strRemotePort = bUds ? QString() : QLatin1Char(':') + ui.lineEditRemotePort->text();
    // A local socket is known by its path, in both modes.
    if (ui.radioButtonServer->isChecked()) {
        settings.setValue(SET_CD_MODE, QStringLiteral("Server"));
        // A server is named by the local end it listens on, a client by the remote end it connects
        // to.
        settings.setValue(SET_CD_DEVICENAME, QString(ui.lineEditLocalAddress->text() + strLocalPort));
    } else {
        settings.setValue(SET_CD_MODE, QStringLiteral("Client"));
        settings.setValue(SET_CD_DEVICENAME, bUds ? ui.lineEditLocalAddress->text()
                                                  : QString(ui.lineEditRemoteAddress->text() + strRemotePort));
    }
    // The login belongs to Telnet alone; other protocols keep none in the file.
    if (ui.radioButtonTelnet->isChecked()) {
        settings.setValue(SET_CD_USER, ui.lineEditUser->text());
        settings.setValue(SET_CD_PASSWORD, ui.lineEditPassword->text());
    } else {
        settings.remove(SET_CD_USER);
        settings.remove(SET_CD_PASSWORD);
    }
    settings.endGroup();
}
