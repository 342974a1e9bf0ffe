#pragma once

#include "viewers/configureviewerdialog.h"

#include "ui_configuretraceviewer.h"

// Configure dialog of a trace viewer item: name, time display and highlighting
// rules. Owned by the item. GUI thread only.
class ConfigureTraceViewer : public ConfigureViewerDialog
{
    Q_OBJECT

public:
    ConfigureTraceViewer(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureTraceViewer() override;

public:
    Ui_ConfigureTraceViewerClass ui;

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }
    void readViewerKeys(QSettings &settings) override;
    void writeViewerKeys(Settings &settings) override;
};
