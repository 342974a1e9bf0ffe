#pragma once

#include "configview/itemconfiguredialog.h"

class QHBoxLayout;
class QSettings;
class QTabWidget;
class Settings;
class SyntaxHighlighterRuleImExportBase;
class SyntaxHighlighterRuleTableBase;

// Common part of the log and trace viewer dialogs: the item's title and name,
// the viewer keys of the item's group (read and written by the subclass), and
// the two rule editors on the SyntaxHighlighter page. Only the rule table is
// shown; the rule file widget stays on a page taken out of view and carries the
// stored rule files and modes from each read to the next write. It is read and
// written before the rule table, which saves under the modes it has just
// stored. GUI thread only.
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

    // Puts the rule editors into the form's two layouts, the rules page and the
    // rule file page, and takes the rule file page out of the tab widget.
    void setUpRuleEditors(QHBoxLayout *pTableLayout, QHBoxLayout *pImExportLayout, QTabWidget *pTabs,
                          QWidget *pImExportPage);

    // The viewer keys of the item's group, which the settings object has entered.
    virtual void readViewerKeys(QSettings &settings) = 0;
    virtual void writeViewerKeys(Settings &settings) = 0;

private:
    const char *m_pszClassName;
    QString m_strNameBase;
    SyntaxHighlighterRuleTableBase *m_pRuleTable = nullptr;
    SyntaxHighlighterRuleImExportBase *m_pRuleImExport = nullptr;
};
