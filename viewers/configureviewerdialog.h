#pragma once

#include "configview/itemconfiguredialog.h"

class QHBoxLayout;
class QSettings;
class Settings;
class SyntaxHighlighterRuleImExportBase;
class SyntaxHighlighterRuleTableBase;

// Common part of the log and trace viewer dialogs: the item's title and name,
// the viewer keys of the item's group (read and written by the subclass), and
// the two rule editors on the SyntaxHighlighter page. The rule file widget is
// read and written before the rule table, which saves under the modes the rule
// file widget has just stored. GUI thread only.
class ConfigureViewerDialog : public ItemConfigureDialog
{
    Q_OBJECT

public:
    ~ConfigureViewerDialog() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;

    SyntaxHighlighterRuleTableBase *ruleTable() const { return m_pRuleTable; }
    SyntaxHighlighterRuleImExportBase *ruleFileWidget() const { return m_pRuleImExport; }

protected:
    ConfigureViewerDialog(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem,
                          const char *pszClassName, QString strNameBase);

    // Puts the rule editors into the form's two layouts: the rules page and the
    // page where each level's rule file and mode are chosen, imported and exported.
    void setUpRuleEditors(QHBoxLayout *pTableLayout, QHBoxLayout *pImExportLayout);

    // The viewer keys of the item's group, which the settings object has entered.
    virtual void readViewerKeys(QSettings &settings) = 0;
    virtual void writeViewerKeys(Settings &settings) = 0;

private:
    const char *m_pszClassName;
    QString m_strNameBase;
    SyntaxHighlighterRuleTableBase *m_pRuleTable = nullptr;
    SyntaxHighlighterRuleImExportBase *m_pRuleImExport = nullptr;
};
