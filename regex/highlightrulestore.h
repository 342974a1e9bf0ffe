#pragma once

#include "regex/highlightrule.h"

#include <QString>
#include <QStringList>

// The three rule stores of one viewer item. The item's group of the project file
// (named by "ItemName" in the item's settings key group) names the rule file of
// each level and the level's mode; a level's rules are one group of its file:
// the item group itself when the Local file is the project file, otherwise
// "SyntaxHighlighter-<level>". The Local store holds as many rules as it has
// "Expression" keys; a Project or Global group as many as it has "Position" keys,
// which this program never writes there, so a level group it saved adds no rules
// to a load. A save gives every level in Synch mode the whole table, and the item
// group the position record. Plain class, used in the GUI thread; every access
// opens the files afresh.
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

    // The rules a load gives, in this order: the Local store's (whatever its mode),
    // then Project's and Global's unless their mode is None.
    HighlightRuleList loadRules() const;
    // The rules of the Local store alone (what the highlighter applies).
    HighlightRuleList loadLocalRules() const;

    // Whether a save puts the table into the Local store, which the next load
    // and the highlighter read: the Local level is in Synch mode (as stored now)
    // and its rule file, unless it is the project file, can be written.
    bool savesLocalRules() const;

    // Writes the whole list into the store of every level in Synch mode, and into
    // the item group the position record: 1 to N for each level saved, in level
    // order. Levels in another mode are not touched. False when there is no
    // project file or no item name.
    bool saveRules(const HighlightRuleList &lRules) const;

    // Copies a level's store, as a load counts it, into the level's group of
    // another file, so that file holds the same rules for that level.
    void copyLevel(const QString &strLevel, const QString &strToFile) const;

    // A level's mode from the stored flags: "NoneFile" wins, then "ReadFile";
    // otherwise the level is in Synch mode, also when no flag is stored.
    static Mode storedMode(const QString &strSettingsFile, const QString &strItemGroup, const QString &strLevel);

    // Whether a rule file path names the project file itself (the same text).
    static bool isSameFile(const QString &strPath, const QString &strSettingsFile);

    // One store group: read rules 1 to n (n counted by the keys beginning with
    // strCountPrefix, "Expression" or "Position"; missing keys give an empty
    // expression, the default font or an invalid colour), or replace all rule keys
    // by the given rules, numbered from 1 (bLevelGroup: its "Position" keys go too).
    // A refused file (refusal()) gives no rules and takes none.
    static HighlightRuleList readGroup(const QString &strFile, const QString &strGroup,
                                       const QString &strCountPrefix);
    static void writeGroup(const QString &strFile, const QString &strGroup, const HighlightRuleList &lRules,
                           bool bLevelGroup = false);
    // The key that counts a level's rules: "Expression" for Local, else "Position".
    static QString countPrefix(const QString &strLevel);

    // Why a rule file is neither read nor written (no regular file, or larger
    // than SideFile::kRuleFileBytes), traced; empty for a regular file within
    // the bound and for a missing one.
    static QString refusal(const QString &strFile);

private:
    QString m_strSettingsFile;
    QString m_strSettingsKey;
    QString m_strItemName;
    QString m_strLocalFile;
    QString m_strProjectFile;
    QString m_strGlobalFile;
};
