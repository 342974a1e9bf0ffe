#pragma once

#include "configview/itemconfiguredialog.h"

#include "ui_configureterminalobject.h"

// Configure dialog of a terminal item: its name, the line delimiters, the
// separate input field and the echo mode. Owned by the item. GUI thread only.
class ConfigureTerminalObject : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ConfigureTerminalObject(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureTerminalObject() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;

    Ui_ConfigureTerminalObjectClass ui;

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }
};
