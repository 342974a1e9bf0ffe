#pragma once

#include "configview/itemconfiguredialog.h"

#include "ui_configuretestobject.h"

class ConfigItemTestObject;

// The configure dialog of the test item: its title, the test script with its
// intermediate-file switch (stored in the project file), the report header
// texts and the repeat count of the item (kept in memory only), and the start,
// run count and duration of the last series. Cancel discards the edits. Made by
// the item on first use, not modal. GUI thread only.
class ConfigureTestObject : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ConfigureTestObject(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureTestObject() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;
    // Header texts, start, run count and duration of the item's last series.
    void updateFromItem();

    // The repeat count a "Test Count" text asks for: a decimal number from 0
    // (runs until stopped) to the largest count a series can hold. Anything
    // else gives false and, in *pstrError, the reason.
    static bool parseTestCount(const QString &strText, quint32 *puCount, QString *pstrError);

public Q_SLOTS:
    // Refuses a "Test Count" the item cannot run, leaving the dialog open;
    // otherwise hands the header texts and the count to the item, writes the
    // settings and closes.
    void slotOk();
    void slotScriptFile();
    void slotEditScript();

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }
    // The stored settings and the item's header texts and count again.
    void discardEdits() override;

private:
    Ui::ConfigureTestObjectClass ui;
    ConfigItemTestObject *m_pTestObject;
    quint32 m_uTestCount = 1;
};
