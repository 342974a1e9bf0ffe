#pragma once

#include "configview/itemconfiguredialog.h"

#include "ui_configuretranslatorobject.h"

// The configure dialog of the translator item: its title and the one catalog it loads
// (CAN database, MOST or ZemaCom function catalog, or a translator script). Choosing
// one file empties the other three. Ok writes the keys and makes the item read them
// again. Made by the item on first use, not modal. GUI thread only.
class ConfigureTranslatorObject : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ConfigureTranslatorObject(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureTranslatorObject() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;

public Q_SLOTS:
    void slotCanFile();
    void slotMostFile();
    void slotZemaComFile();
    void slotScriptFile();
    void slotEditScript();

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }

private:
    // A chosen file into its field, the other file fields emptied.
    void takeFile(QLineEdit *pField, const char *pszLog, const QString &strChosen, const QString &strSuffix,
                  const QString &strOtherSuffix, const QString &strTemplate);

    Ui::ConfigureTranslatorObjectClass ui;
};
