#pragma once

#include "configview/itemconfiguredialog.h"

#include "ui_configureui.h"

// Configure dialog of a script item: the item's title, the script file (chosen, or
// made from the "ScriptObject" template, through "..."; opened in the external
// editor through "Edit") and whether the include-resolved script is written out.
// Cancel discards the edits. Owned by the item. GUI thread only.
class ConfigureScriptObject : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ConfigureScriptObject(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureScriptObject() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;

public Q_SLOTS:
    void slotScriptFile();
    void slotEditScript();

public:
    Ui_ConfigureUiClass ui;

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }

private:
    void setScriptFile(const QString &strFile);
};
