/*
 * Loads and saves highlighting rules on three levels, Local, Project and Global, each with a file,
 * a settings group and a mode. The constructor only sets default files; resolve() must run before
 * loading, since it looks up the item name and the stored rule files. loadRules() joins the levels
 * into one list, and saveRules() writes one list to each level in ModeSynch. Rules are stored
 * under numbered keys from 1 up, and how many there are follows from counting keys: Expression
 * keys for Local, Position keys for the others.
 */
#include "regex/highlightrulestore.h"
#include "regex/regexlog.h"

#include "configview/itemkeys.h"
#include "core/settings.h"
#include "core/sidefile.h"
#include "regex/numberedkeys.h"
#include "regex/regexkeys.h"

#include <QBrush>
#include <QDebug>
#include <QFileInfo>

namespace {

// Finds the item name stored under the settings key; empty when there is none, which callers take
// as an item without rules.
QString itemNameOf(const QString &strSettingsFile, const QString &strSettingsKey)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strSettingsKey);
    const QString strItemName = settings.value(ItemKeys::ItemName).toString();
    settings.endGroup();
    return strItemName;
}

// A stored colour: written as a brush, also accepted as a colour or a colour name.
QColor colorValue(const QVariant &value)
{
    // The exact types are tested before the text form, because only a value that is neither brush
    // nor colour should be read as a colour name.
    if (value.typeId() == QMetaType::QBrush)
        return value.value<QBrush>().color();
    if (value.typeId() == QMetaType::QColor)
        return value.value<QColor>();
    if (value.isValid() && !value.toString().isEmpty())
        return QColor(value.toString());
    // An invalid colour stands for "none stored".
    return QColor();
}

// The stored font; false when the value is none.
bool fontValue(const QVariant &value, QFont *pFont)
{
    if (value.typeId() == QMetaType::QFont) {
        *pFont = value.value<QFont>();
        return true;
    }
    // Text is accepted as well, in the form QFont::fromString() reads; text it cannot parse counts
    // as no font.
    return value.isValid() && !value.toString().isEmpty() && pFont->fromString(value.toString());
}

} // namespace

// Empty paths select the default files. m_strItemName stays empty until resolve(), and until then
// loadRules() and loadLocalRules() return nothing.
HighlightRuleStore::HighlightRuleStore(QString strSettingsFile, QString strSettingsKey)
    : m_strSettingsFile(strSettingsFile)
    , m_strSettingsKey(strSettingsKey)
{
    setRuleFile(RegexKeys::Local, QString());
    setRuleFile(RegexKeys::Project, QString());
    setRuleFile(RegexKeys::Global, QString());
}

// The order matters: loadRules() joins the levels and saveRules() numbers the positions in this
// order.
const QStringList &HighlightRuleStore::levels()
{
    static const QStringList lLevels{RegexKeys::Local, RegexKeys::Project, RegexKeys::Global};
    return lLevels;
}

bool HighlightRuleStore::isLevel(const QString &strLevel)
{
    return levels().contains(strLevel);
}

// Reads the name first, as it is the group holding the rule file entries. A level without an entry
// falls back to its default file in setRuleFile().
void HighlightRuleStore::resolve()
{
    m_strItemName = itemNameOf(m_strSettingsFile, m_strSettingsKey);
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strItemName);
    for (const QString &strLevel : levels())
        setRuleFile(strLevel, settings.value(strLevel + RegexKeys::RuleFileSuffix).toString());
    settings.endGroup();
}

QString HighlightRuleStore::ruleFile(const QString &strLevel) const
{
    if (strLevel == RegexKeys::Local)
        return m_strLocalFile;
    if (strLevel == RegexKeys::Project)
        return m_strProjectFile;
    if (strLevel == RegexKeys::Global)
        return m_strGlobalFile;
    return QString();
}

// An empty path means the settings file for Local and Project, and the default global file for
// Global. An unknown level changes nothing.
void HighlightRuleStore::setRuleFile(const QString &strLevel, const QString &strFile)
{
    if (strLevel == RegexKeys::Local)
        m_strLocalFile = strFile.isEmpty() ? m_strSettingsFile : strFile;
    else if (strLevel == RegexKeys::Project)
        m_strProjectFile = strFile.isEmpty() ? m_strSettingsFile : strFile;
    else if (strLevel == RegexKeys::Global)
        m_strGlobalFile = strFile.isEmpty() ? RegexKeys::DefaultGlobalFile : strFile;
}

HighlightRuleStore::Mode HighlightRuleStore::mode(const QString &strLevel) const
{
    return storedMode(m_strSettingsFile, m_strItemName, strLevel);
}

// Local rules kept in the settings file sit in the item's own group. In all other cases the group
// is named after the level, so items that use the same file share it.
QString HighlightRuleStore::ruleGroup(const QString &strLevel) const
{
    if (strLevel == RegexKeys::Local && isSameFile(m_strLocalFile, m_strSettingsFile))
        return m_strItemName;
    return RegexKeys::RuleGroupPrefix + strLevel;
}

// ModeNone wins when both flags are set, and ModeSynch applies when neither is. The mode is read
// from the file on each call, so a change stored meanwhile takes effect.
HighlightRuleStore::Mode HighlightRuleStore::storedMode(const QString &strSettingsFile,
                                                        const QString &strItemGroup, const QString &strLevel)
{
    if (strItemGroup.isEmpty())
        return ModeSynch;
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemGroup);
    Mode eMode = ModeSynch;
    if (readBool(settings, RegexKeys::NoneFile + strLevel, false))
        eMode = ModeNone;
    else if (readBool(settings, RegexKeys::ReadFile + strLevel, false))
        eMode = ModeReadOnly;
    settings.endGroup();
    return eMode;
}

bool HighlightRuleStore::isSameFile(const QString &strPath, const QString &strSettingsFile)
{
    // Compares the text only, so another spelling of the same path counts as a different file and
    // leads ruleGroup() to the level group.
    return strPath == strSettingsFile;
}

QString HighlightRuleStore::countPrefix(const QString &strLevel)
{
    return strLevel == RegexKeys::Local ? RegexKeys::Expression : RegexKeys::Position;
}

HighlightRuleList HighlightRuleStore::loadRules() const
{
    HighlightRuleList lRules;
    if (m_strItemName.isEmpty())
        return lRules;
    for (const QString &strLevel : levels()) {
        // Local is loaded whatever its mode. The other levels are skipped only for ModeNone;
        // read-only ones are still loaded.
        if (strLevel != RegexKeys::Local && mode(strLevel) == ModeNone)
            continue;
        lRules += readGroup(ruleFile(strLevel), ruleGroup(strLevel), countPrefix(strLevel));
    }
    return lRules;
}

HighlightRuleList HighlightRuleStore::loadLocalRules() const
{
    if (m_strItemName.isEmpty())
        return {};
    return readGroup(ruleFile(RegexKeys::Local), ruleGroup(RegexKeys::Local), RegexKeys::Expression);
}

// Tells whether saveRules() would write the Local level, using the mode stored now and the file
// last resolved.
bool HighlightRuleStore::savesLocalRules() const
{
    if (storedMode(m_strSettingsFile, itemNameOf(m_strSettingsFile, m_strSettingsKey), RegexKeys::Local) != ModeSynch)
        return false;
    // The project file is written with the project.
    if (isSameFile(m_strLocalFile, m_strSettingsFile))
        return true;
    const QFileInfo info(m_strLocalFile);
    if (info.exists())
        return !Settings::isReadOnlyFile(m_strLocalFile) && refusal(m_strLocalFile).isEmpty();
    // The file does not exist yet, so its folder must exist and be writable for it to be created.
    const QFileInfo folder(info.absolutePath());
    return folder.isDir() && folder.isWritable();
}

bool HighlightRuleStore::saveRules(const HighlightRuleList &lRules) const
{
    if (m_strSettingsFile.isEmpty())
        return false;
    // The modes and the item name as stored now; the files as last resolved.
    HighlightRuleStore store(*this);
    store.m_strItemName = itemNameOf(m_strSettingsFile, m_strSettingsKey);
    if (store.m_strItemName.isEmpty()) {
        qCDebug(lcRegex).noquote() << "HighlightRuleStore::saveRules: the item has no ItemName, nothing saved";
        return false;
    }
    QList<int> lPositions;
    for (const QString &strLevel : levels()) {
        if (store.mode(strLevel) != ModeSynch)
            continue;
        const QString strGroup = store.ruleGroup(strLevel);
        // Each synchronised level receives the whole list. The last argument is true when the
        // target is a level group and not the item's own.
        writeGroup(store.ruleFile(strLevel), strGroup, lRules, strGroup != store.m_strItemName);
        // The numbers start again at 1 for each level. Two rules on two synchronised levels give
        // 1, 2, 1, 2, stored below as Position1 to Position4.
        for (int i = 1; i <= lRules.size(); ++i)
            lPositions.append(i);
    }
    // Removes the old keys first, since a shorter list would leave the higher numbers behind.
    removeKeysWithPrefix(m_strSettingsFile, store.m_strItemName, RegexKeys::Position);
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(store.m_strItemName);
    for (int k = 0; k < lPositions.size(); ++k)
        settings.setValue(RegexKeys::Position + QString::number(k + 1), lPositions.at(k));
    settings.endGroup();
    return true;
}

// Copies the rules of one level to another file without changing this store. An unknown level, an
// unresolved item or a refused target ends it before anything is written.
void HighlightRuleStore::copyLevel(const QString &strLevel, const QString &strToFile) const
{
    if (!isLevel(strLevel) || m_strItemName.isEmpty() || !refusal(strToFile).isEmpty())
        return;
    // Read into memory before writeGroup() clears the target, which may be the same file.
    const HighlightRuleList lRules = readGroup(ruleFile(strLevel), ruleGroup(strLevel), countPrefix(strLevel));
    // The group name depends on the file, so a copy pointed at the target works it out. Local
    // rules leaving the settings file move from the item's group to the level group.
    HighlightRuleStore to(*this);
    to.setRuleFile(strLevel, strToFile);
    const QString strGroup = to.ruleGroup(strLevel);
    // Source and target are the same place, so there is nothing to copy.
    if (strToFile == ruleFile(strLevel) && strGroup == ruleGroup(strLevel))
        return;
    writeGroup(strToFile, strGroup, lRules, strGroup != m_strItemName);
    if (strLevel == RegexKeys::Local)
        return;
    // A Project or Global group holds as many rules as it has Position keys.
    Settings settings(strToFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    for (int i = 1; i <= lRules.size(); ++i)
        settings.setValue(RegexKeys::Position + QString::number(i), i);
    settings.endGroup();
}

// Returns the reason for refusing a file, or an empty string when it may be used; reading and
// writing both ask here first.
QString HighlightRuleStore::refusal(const QString &strFile)
{
    const QString strRefusal = SideFile::refusal(strFile, SideFile::kRuleFileBytes);
    if (!strRefusal.isEmpty())
        qCDebug(lcRegex).noquote() << "HighlightRuleStore: rule file refused: " + strRefusal;
    return strRefusal;
}

HighlightRuleList HighlightRuleStore::readGroup(const QString &strFile, const QString &strGroup,
                                                const QString &strCountPrefix)
{
    HighlightRuleList lRules;
    if (strGroup.isEmpty() || !refusal(strFile).isEmpty())
        return lRules;
    // Only the number of keys counts, not their values: with Position1 and Position2 present,
    // rules 1 and 2 are read. The numbers must therefore run from 1 without gaps, as writeGroup()
    // leaves them.
    const qsizetype iCount = getKeysWithPrefix(strFile, strGroup, strCountPrefix).size();
    if (iCount == 0)
        return lRules;
    Settings settings(strFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    for (qsizetype n = 1; n <= iCount; ++n) {
        const QString strNumber = QString::number(n);
        HighlightRule rule;
        rule.m_strExpression = settingsText(settings.value(RegexKeys::Expression + strNumber));
        // Without a stored font m_font keeps its default and the flag is false, which makes
        // writeGroup() leave the key out again.
        rule.m_bHasFont = fontValue(settings.value(RegexKeys::Font + strNumber), &rule.m_font);
        rule.m_colorForeground = colorValue(settings.value(RegexKeys::FGColor + strNumber));
        rule.m_colorBackground = colorValue(settings.value(RegexKeys::BGColor + strNumber));
        lRules.append(rule);
    }
    settings.endGroup();
    return lRules;
}

// Replaces the whole group content: old keys go first, so a shorter list leaves no surplus rules.
// Keys with other prefixes, such as the item's own settings in the same group, stay.
void HighlightRuleStore::writeGroup(const QString &strFile, const QString &strGroup, const HighlightRuleList &lRules,
                                    bool bLevelGroup)
{
    // The settings library reads a file before it writes it.
    if (strGroup.isEmpty() || !refusal(strFile).isEmpty())
        return;
    QStringList lPrefixes{RegexKeys::Expression, RegexKeys::Font, RegexKeys::FGColor, RegexKeys::BGColor,
                          RegexKeys::View};
    // Position keys left in a level group would count the rules just written
    // and load them a second time.
    if (bLevelGroup)
        lPrefixes.append(RegexKeys::Position);
    for (const QString &strPrefix : std::as_const(lPrefixes))
        removeKeysWithPrefix(strFile, strGroup, strPrefix);
    // Opened only after the removals, which work on the file by its name.
    Settings settings(strFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    for (int i = 0; i < lRules.size(); ++i) {
        // Stored numbers start at 1, list indexes at 0.
        const QString strNumber = QString::number(i + 1);
        const HighlightRule &rule = lRules.at(i);
        settings.setValue(RegexKeys::Expression + strNumber, rule.m_strExpression);
        if (rule.m_bHasFont)
            settings.setValue(RegexKeys::Font + strNumber, QVariant::fromValue(rule.m_font));
        // Colours are wrapped in a brush, the form colorValue() tests for first.
        settings.setValue(RegexKeys::FGColor + strNumber, QVariant::fromValue(QBrush(rule.m_colorForeground)));
        settings.setValue(RegexKeys::BGColor + strNumber, QVariant::fromValue(QBrush(rule.m_colorBackground)));
    }
    settings.endGroup();
}
