#pragma once

#include "configview/itemconfiguredialog.h"

#include "ui_configureeditorobject.h"

#include <QPair>

// Configure dialog of an editor item: its name and the table of expression and
// replacement pairs, applied top to bottom. Owned by the item. GUI thread only.
class ConfigureEditorObject : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ConfigureEditorObject(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureEditorObject() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;
    void newRow(QString expression, QString replacement);

    // The (expression, replacement) of every row, in table order.
    QList<QPair<QString, QString>> rows() const;

public Q_SLOTS:
    void slotChooseEditor();
    void slotNewExpression();
    void slotDeleteExpression();

public:
    Ui_ConfigureEditorObjectClass ui;

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }

private:
    int m_iRowCount = 0;
    QString m_strExpression;
    QString m_strReplacement;
};
