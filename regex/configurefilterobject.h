#pragma once

#include "configview/itemconfiguredialog.h"

#include "ui_configurefilterobject.h"

// Configure dialog of a filter item: its name, pass-through or reject, AND- or
// OR-wired, and the list of expressions. Owned by the item. GUI thread only.
class ConfigureFilterObject : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ConfigureFilterObject(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureFilterObject() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;

    // The entries of the list, in list order.
    QStringList expressions() const;

public Q_SLOTS:
    void slotAppend(QString expression);
    void slotChooseFilter();
    void slotNewExpression();
    void slotEditExpression();
    void slotDelete(int index);
    void slotDeleteAll();
    void slotDeleteExpression();

public:
    Ui_ConfigureFilterObjectClass ui;

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }
};
