#pragma once

#include "configview/itemconfiguredialog.h"
#include "dlt/dltitemsettings.h"

#include "ui_configuredltobject.h"

// The configure dialog of the DLT item: its alias, the FIBEX file or folder and the
// requests sent when the devices start. Ok writes the keys and makes the item read
// them again; Cancel discards the edits. Made by the item on first use,
// not modal. GUI thread only.
class ConfigureDltObject : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ConfigureDltObject(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureDltObject() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;

    // What the fields hold now.
    DltItemSettings settings() const;

public Q_SLOTS:
    // Writes the keys, re-reads them here and in the item, which reloads its FIBEX
    // catalogue and tells a failure, and closes.
    void slotOk();
    void slotFibex();
    void slotFibexDir();
    void slotFibexFile();

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }

private:
    void showSettings(const DltItemSettings &settings);

    Ui::ConfigureDltObject ui;
};
