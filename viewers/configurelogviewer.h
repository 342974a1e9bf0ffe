#pragma once

#include "viewers/configureviewerdialog.h"

#include "ui_configurelogviewer.h"

// Configure dialog of a log viewer item: name, display options, log file and
// highlighting rules. Owned by the item. GUI thread only.
class ConfigureLogViewer : public ConfigureViewerDialog
{
    Q_OBJECT

public:
    ConfigureLogViewer(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureLogViewer() override;

public Q_SLOTS:
    // Chooses the log file, relative to the project folder.
    void slotLogFile();

public:
    Ui_ConfigureLogViewerClass ui;

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }
    void readViewerKeys(QSettings &settings) override;
    void writeViewerKeys(Settings &settings) override;
};
