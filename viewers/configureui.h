#pragma once

#include "configview/itemconfiguredialog.h"
#include "core/filechooser.h"

#include "ui_configureui.h"

// Configure dialog of a user-form item: its name, the form and script files
// (made from the templates when new) and the designer and editor to open them
// with. Owned by the item. GUI thread only.
class ConfigureUi : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ConfigureUi(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureUi() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;

    // The form designer: "qtDesigner" in the application folder.
    static QString designerProgram();

    Ui_ConfigureUiClass ui;

public Q_SLOTS:
    void slotUiFile();
    // Starts the designer on the form, without a shell; a message when it is missing.
    void slotEditUi();
    void slotScriptFile();
    void slotEditScript();

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }

private:
    void enableEditButtons();
    // Chooses (or names) a file and makes it from the template when new.
    QString chooseFile(FileChooser::Mode eMode, const QString &strCaption, const QString &strFilter,
                       const QString &strSuffix, const QString &strOtherSuffix);
};
