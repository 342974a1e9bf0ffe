#pragma once

#include "ui_syntaxhighlighterruleimexportbase.h"

#include <QWidget>

class QButtonGroup;

// Chooses the rule file of each highlighter level (Local, Project, Global) and
// the level's mode (Synch, Read-Only, None), stored in the item's group of the
// project file. Save As also exports the level's stored rules to the new file.
// GUI thread only.
class SyntaxHighlighterRuleImExportBase : public QWidget
{
    Q_OBJECT

public:
    SyntaxHighlighterRuleImExportBase(QString strSettingsFile, QString strSettingsKey, QWidget *parent = nullptr);
    ~SyntaxHighlighterRuleImExportBase() override;

    void readSettings();
    void writeSettings(QString strSettingsFile, QString strSettingsKey);

    // The path a level shows ("" for an unknown level).
    QString levelFile(const QString &strView) const;

public Q_SLOTS:
    void slotNewNVH(QString strView);
    void slotOpenNVH(QString strView);
    void slotSaveAsNVH(QString strView);
    void slotSynchNVH(QString strView);
    void slotDefaultNVH(QString strView);

private:
    // The widgets of one level, or nulls for an unknown level.
    struct LevelWidgets
    {
        QString *pFile = nullptr;
        QLineEdit *pLineEdit = nullptr;
        QRadioButton *pSynch = nullptr;
        QRadioButton *pReadOnly = nullptr;
        QRadioButton *pNone = nullptr;
    };
    LevelWidgets levelWidgets(const QString &strView);
    void setLevelFile(const QString &strView, const QString &strFile);
    QString itemName() const;

public:
    QString m_strLocalFile;
    QString m_strProjectFile;
    QString m_strGlobalFile;
    QString m_strSettingsFile;
    QString m_strSettingsKey;

private:
    Ui_SyntaxHighlighterRuleImExportBaseClass ui;
    QButtonGroup *m_pGroupLocal = nullptr;
    QButtonGroup *m_pGroupProject = nullptr;
    QButtonGroup *m_pGroupGlobal = nullptr;
};
