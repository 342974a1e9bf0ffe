#pragma once

#include "regex/highlightrule.h"

#include <QString>
#include <QStringList>

// The three rule stores of one viewer item. The item's group of the project file
// (named by "ItemName" in the item's settings key group) names the rule file of
// each level and the level's mode; a level's rules are one group of its file:
// the item group itself when the Local file is the project file, otherwise
// "SyntaxHighlighter-<level>". Loading and saving use the same files, groups and
// keys, so what a save writes is what the next load reads. Plain class, used in
// the GUI thread; every access opens the files afresh.
class HighlightRuleStore
{
public:
    enum Mode { ModeNone, ModeReadOnly, ModeSynch };

    HighlightRuleStore(QString strSettingsFile, QString strSettingsKey);

    // "Local", "Project", "Global".
    static const QStringList &levels();
    static bool isLevel(const QString &strLevel);

    // Reads the item name, the three rule files (empty: the project file for
    // Local and Project, "global.nvh" for Global) and the modes.
    void resolve();

    QString settingsFile() const { return m_strSettingsFile; }
    QString settingsKey() const { return m_strSettingsKey; }
    QString itemName() const { return m_strItemName; }
    QString ruleFile(const QString &strLevel) const;
    // Sets the file of a level as resolve() would (empty: the level's default).
    void setRuleFile(const QString &strLevel, const QString &strFile);
    Mode mode(const QString &strLevel) const;
    // The INI group that holds a level's rules.
    QString ruleGroup(const QString &strLevel) const;

    // Rules of every level that is not None, Local first, then Project, then Global,
    // each in number order and tagged with its level. Local is always read.
    HighlightRuleList loadRules() const;

    // Writes the rules of each level in Synch mode into that level's store (only
    // the rules tagged with that level, in list order) and the position record
    // (the 1-based list positions of the written rules) into the item group.
    // Levels in another mode are not touched. False when there is no project file.
    bool saveRules(const HighlightRuleList &lRules) const;

    // A level's mode from the stored flags: "NoneFile" wins, then "ReadFile", then
    // "SyncFile"; without any flag Local is Synch and Project and Global are
    // Read-Only, so a shared file is written only after the user chose Synch.
    static Mode storedMode(const QString &strSettingsFile, const QString &strItemGroup, const QString &strLevel);
    static Mode defaultMode(const QString &strLevel);

    // Whether a rule file path names the project file itself.
    static bool isSameFile(const QString &strPath, const QString &strSettingsFile);

    // One store group: read every rule (number order, empty expressions kept) or
    // replace all rule keys by the given rules, numbered from 1.
    static HighlightRuleList readGroup(const QString &strFile, const QString &strGroup, const QString &strLevel);
    static void writeGroup(const QString &strFile, const QString &strGroup, const HighlightRuleList &lRules);

private:
    QString m_strSettingsFile;
    QString m_strSettingsKey;
    QString m_strItemName;
    QString m_strLocalFile;
    QString m_strProjectFile;
    QString m_strGlobalFile;
};
