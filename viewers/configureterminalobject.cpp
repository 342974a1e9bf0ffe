/*
 * Edits a terminal item's name, two line delimiters and two switches. The constructor fills the
 * form from the settings file; the inherited Ok and Cancel slots end the dialog's work, and
 * writeSettings stores the form. Reading and writing both work on the item's own group, and they
 * have to name the same four keys, or a value would be shown but not stored.
 */
#include "viewers/configureterminalobject.h"
#include "viewers/viewerslog.h"

#include "configview/itemidentity.h"
#include "core/settings.h"
#include "viewers/terminalkeys.h"

#include <QDebug>

ConfigureTerminalObject::ConfigureTerminalObject(QString strSettingsFile, QString strSettingsKey,
                                                 ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    ui.setupUi(this);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureTerminalObject::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureTerminalObject::slotCancel);
    // Comes after setupUi, because it fills the widgets created there.
    readSettings();
}

ConfigureTerminalObject::~ConfigureTerminalObject() = default;

void ConfigureTerminalObject::readSettings()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ConfigureTerminalObject::readSettings: m_strSettingsFile=")
            + m_strSettingsFile + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    // The identity is read first because it yields the name of the group that holds the item's
    // values.
    const QString strItemName = readIdentity();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    ui.checkBoxInputField->setChecked(readBool(settings, TerminalKeys::InputField, false));
    ui.checkBoxEchoMode->setChecked(readBool(settings, TerminalKeys::EchoMode, false));
    ui.lineEditReceiveLineDelimiter->setText(
        settings.value(TerminalKeys::LineDelimiterReceive, QStringLiteral("\\r")).toString());
    ui.lineEditSendLineDelimiter->setText(
        settings.value(TerminalKeys::LineDelimiterSend, QStringLiteral("\r")).toString());
    settings.endGroup();
}

void ConfigureTerminalObject::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    // On false the method leaves before the item's name or any value is written.
    if (!beginWrite(strSettingsFile, strSettingsKey, "ConfigureTerminalObject"))
        return;
    // The terminal group also holds the window's keys: it is updated, never emptied.
    const QString strItemName = ItemIdentity::write(m_strSettingsFile, m_strSettingsKey, ui.lineEditAliasName->text(),
                                                    TerminalKeys::NameBase);
    // Opens the group under the name just returned by ItemIdentity::write, not under one kept from
    // reading. Each setValue replaces a single key, so the other keys in the group keep their
    // values.
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    settings.setValue(TerminalKeys::InputField, ui.checkBoxInputField->isChecked());
    settings.setValue(TerminalKeys::EchoMode, ui.checkBoxEchoMode->isChecked());
    settings.setValue(TerminalKeys::LineDelimiterReceive, ui.lineEditReceiveLineDelimiter->text());
    settings.setValue(TerminalKeys::LineDelimiterSend, ui.lineEditSendLineDelimiter->text());
    settings.endGroup();
}
