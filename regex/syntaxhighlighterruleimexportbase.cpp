/*
 * Lets the user choose, for each of the levels Local, Project and Global, the file that holds its
 * highlight rules and one of three modes: synch, read only or none. levelWidgets maps a level name
 * to its file member and widgets, and the other methods work through that name. readSettings fills
 * the widgets from the stored values, and writeSettings stores them in the group named after the
 * item. New and Save As write at once, while Open, Default and the mode buttons change just the
 * widget until writeSettings is called.
 */
#include "regex/syntaxhighlighterruleimexportbase.h"
#include "regex/regexlog.h"

#include "configview/itemkeys.h"
#include "core/filechooser.h"
#include "core/settings.h"
#include "regex/highlightrulestore.h"
#include "regex/regexkeys.h"

#include <QButtonGroup>
#include <QDebug>

// The files set here are starting values; readSettings at the end replaces them with those the
// store resolves.
SyntaxHighlighterRuleImExportBase::SyntaxHighlighterRuleImExportBase(QString strSettingsFile,
                                                                     QString strSettingsKey, QWidget *parent)
    : QWidget(parent)
    , m_strLocalFile(strSettingsFile)
    , m_strProjectFile(strSettingsFile)
    , m_strGlobalFile(RegexKeys::DefaultGlobalFile)
    , m_strSettingsFile(strSettingsFile)
    , m_strSettingsKey(strSettingsKey)
{
    ui.setupUi(this);
    // Hidden, so the user cannot pick it, but the button still takes part: readSettings may check
    // it and writeSettings stores its state.
    ui.radioButtonNoneLocal->hide();

    const struct
    {
        QString strView;
        QPushButton *pNew, *pOpen, *pSaveAs, *pDefault;
        QButtonGroup **ppGroup;
    } levels[] = {
        {RegexKeys::Local, ui.pushButtonNewNvhLocal, ui.pushButtonOpenNvhLocal, ui.pushButtonSaveAsNvhLocal,
         ui.pushButtonDefaultNvhLocal, &m_pGroupLocal},
        {RegexKeys::Project, ui.pushButtonNewNvhProject, ui.pushButtonOpenNvhProject, ui.pushButtonSaveAsNvhProject,
         ui.pushButtonDefaultNvhProject, &m_pGroupProject},
        {RegexKeys::Global, ui.pushButtonNewNvhGlobal, ui.pushButtonOpenNvhGlobal, ui.pushButtonSaveAsNvhGlobal,
         ui.pushButtonDefaultNvhGlobal, &m_pGroupGlobal},
    };
    for (const auto &level : levels) {
        // The lambdas below capture this copy by value, because the levels table is gone when the
        // constructor returns.
        const QString strView = level.strView;
        connect(level.pNew, &QPushButton::clicked, this, [this, strView]() { slotNewNVH(strView); });
        connect(level.pOpen, &QPushButton::clicked, this, [this, strView]() { slotOpenNVH(strView); });
        connect(level.pSaveAs, &QPushButton::clicked, this, [this, strView]() { slotSaveAsNVH(strView); });
        connect(level.pDefault, &QPushButton::clicked, this, [this, strView]() { slotDefaultNVH(strView); });
        const LevelWidgets widgets = levelWidgets(strView);
        // A group per level makes the three modes exclude each other within the level without
        // touching the choice on the other levels.
        auto *pGroup = new QButtonGroup(this);
        pGroup->setExclusive(true);
        pGroup->addButton(widgets.pSynch);
        pGroup->addButton(widgets.pReadOnly);
        pGroup->addButton(widgets.pNone);
        // buttonClicked follows a click, not setChecked, so loading the modes in readSettings does
        // not call the slot.
        connect(pGroup, &QButtonGroup::buttonClicked, this, [this, strView]() { slotSynchNVH(strView); });
        *level.ppGroup = pGroup;
    }

    // Comes last because it checks buttons and fills line edits that must exist by then.
    readSettings();
}

SyntaxHighlighterRuleImExportBase::~SyntaxHighlighterRuleImExportBase() = default;

// The initializers are positional: file, line edit, synch, read only, none. The file pointer leads
// into this object, so writing through it changes the member. An unknown name gives null pointers,
// which a caller must test for unless its name is known to be a level.
SyntaxHighlighterRuleImExportBase::LevelWidgets SyntaxHighlighterRuleImExportBase::levelWidgets(const QString &strView)
{
    if (strView == RegexKeys::Local)
        return {&m_strLocalFile, ui.lineEditCurrentNvhLocal, ui.radioButtonSynchLocal, ui.radioButtonReadOnlyLocal,
                ui.radioButtonNoneLocal};
    if (strView == RegexKeys::Project)
        return {&m_strProjectFile, ui.lineEditCurrentNvhProject, ui.radioButtonSynchProject,
                ui.radioButtonReadOnlyProject, ui.radioButtonNoneProject};
    if (strView == RegexKeys::Global)
        return {&m_strGlobalFile, ui.lineEditCurrentNvhGlobal, ui.radioButtonSynchGlobal,
                ui.radioButtonReadOnlyGlobal, ui.radioButtonNoneGlobal};
    return {};
}

// Makes the same choice as levelWidgets, but by value, so const methods can use it. An unknown
// name gives an empty string.
QString SyntaxHighlighterRuleImExportBase::levelFile(const QString &strView) const
{
    if (strView == RegexKeys::Local)
        return m_strLocalFile;
    if (strView == RegexKeys::Project)
        return m_strProjectFile;
    if (strView == RegexKeys::Global)
        return m_strGlobalFile;
    return QString();
}

// Changes member and line edit together. They must agree, because writeSettings stores the text of
// the line edit while the file dialogs start from the member. An unknown level changes nothing.
void SyntaxHighlighterRuleImExportBase::setLevelFile(const QString &strView, const QString &strFile)
{
    const LevelWidgets widgets = levelWidgets(strView);
    if (!widgets.pFile)
        return;
    *widgets.pFile = strFile;
    widgets.pLineEdit->setText(strFile);
}

// First step of a lookup in two steps: the settings key leads to the item's name, and that name is
// the group in which modes and rule files are stored.
QString SyntaxHighlighterRuleImExportBase::itemName() const
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    const QString strItemName = settings.value(ItemKeys::ItemName).toString();
    settings.endGroup();
    return strItemName;
}

void SyntaxHighlighterRuleImExportBase::readSettings()
{
    qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::readSettings: m_strSettingsFile=" + m_strSettingsFile
                              + ", m_strSettingsKey=" + m_strSettingsKey;
    const QString strItemName = itemName();
    for (const QString &strView : HighlightRuleStore::levels()) {
        const LevelWidgets widgets = levelWidgets(strView);
        // Checking one button is enough, since the exclusive group clears the other two.
        switch (HighlightRuleStore::storedMode(m_strSettingsFile, strItemName, strView)) {
        case HighlightRuleStore::ModeNone:
            widgets.pNone->setChecked(true);
            break;
        case HighlightRuleStore::ModeReadOnly:
            widgets.pReadOnly->setChecked(true);
            break;
        case HighlightRuleStore::ModeSynch:
            widgets.pSynch->setChecked(true);
            break;
        }
    }
    HighlightRuleStore store(m_strSettingsFile, m_strSettingsKey);
    store.resolve();
    for (const QString &strView : HighlightRuleStore::levels())
        setLevelFile(strView, store.ruleFile(strView));
}

// An empty argument keeps the current file or key. Any other value replaces the member and stays
// in force for later calls, so the slots can pass two empty strings to write to the same place
// again.
void SyntaxHighlighterRuleImExportBase::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    if (!strSettingsFile.isEmpty())
        m_strSettingsFile = strSettingsFile;
    if (!strSettingsKey.isEmpty())
        m_strSettingsKey = strSettingsKey;
    qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::writeSettings: m_strSettingsFile=" + m_strSettingsFile
                              + ", m_strSettingsKey=" + m_strSettingsKey;
    if (m_strSettingsFile.isEmpty()) {
        qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::writeSettings: m_strSettingsFile is empty";
        return;
    }
    // Read from the file just set above, so a new settings file must already hold the item's name
    // under the key, or nothing is written.
    const QString strItemName = itemName();
    if (strItemName.isEmpty()) {
        qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::writeSettings: the item has no ItemName";
        return;
    }
    // A level kept in a project file follows the project file to its new name.
    const QString strSuffix = QStringLiteral(".nvp");
    for (const QString &strView : {RegexKeys::Local, RegexKeys::Project}) {
        const QString strFile = levelFile(strView);
        // With the settings file now "b.nvp", a level at "a.nvp" moves to "b.nvp", while one at
        // "rules.nvh" stays. The suffix decides, not the former project name. Global is not in
        // this loop and keeps its file.
        if (strFile != m_strSettingsFile && strFile.endsWith(strSuffix) && m_strSettingsFile.endsWith(strSuffix))
            setLevelFile(strView, m_strSettingsFile);
    }
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    for (const QString &strView : HighlightRuleStore::levels()) {
        const LevelWidgets widgets = levelWidgets(strView);
        // Each mode is stored as a flag of its own; the exclusive group keeps more than one from
        // being true. In these keys the level name comes last, in the file key below it comes
        // first.
        settings.setValue(RegexKeys::SyncFile + strView, widgets.pSynch->isChecked());
        settings.setValue(RegexKeys::ReadFile + strView, widgets.pReadOnly->isChecked());
        settings.setValue(RegexKeys::NoneFile + strView, widgets.pNone->isChecked());
    }
    for (const QString &strView : HighlightRuleStore::levels())
        settings.setValue(strView + RegexKeys::RuleFileSuffix, levelWidgets(strView).pLineEdit->text());
    settings.endGroup();
}

void SyntaxHighlighterRuleImExportBase::slotNewNVH(QString strView)
{
    qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::slotNewNVH";
    qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::slotNewNVH: View:" + strView;
    if (HighlightRuleStore::isLevel(strView)) {
        const QString strFile = FileChooser::getSaveFileName(
            this, tr("Create %1-Zema-Highlighter-File").arg(strView), QStringLiteral("./"), tr("Zema Highlighter Files (*.nvh)"));
        // A cancelled dialog gives an empty name and the level keeps its file; the settings are
        // written in either case.
        if (!strFile.isEmpty())
            setLevelFile(strView, strFile);
    }
    writeSettings(QString(), QString());
}

void SyntaxHighlighterRuleImExportBase::slotOpenNVH(QString strView)
{
    qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::slotOpenNVH";
    if (!HighlightRuleStore::isLevel(strView))
        return;
    const QString strFile = FileChooser::getOpenFileName(this, tr("Open %1-Zema-Highlighter-File").arg(strView),
                                                         levelFile(strView), tr("Zema Highlighter Files (*.nvh)"));
    // Only points the level at the chosen file. Nothing is stored here, unlike in slotNewNVH and
    // slotSaveAsNVH.
    if (!strFile.isEmpty())
        setLevelFile(strView, strFile);
}

void SyntaxHighlighterRuleImExportBase::slotSaveAsNVH(QString strView)
{
    qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::slotSaveAsNVH";
    if (HighlightRuleStore::isLevel(strView)) {
        const QString strFile = FileChooser::getSaveFileName(this, tr("Save %1-Zema-Highlighter-File").arg(strView),
                                                             levelFile(strView), tr("Zema Highlighter Files (*.nvh)"));
        if (!strFile.isEmpty()) {
            // Export: the level's stored rules go with it to the new file.
            HighlightRuleStore from(m_strSettingsFile, m_strSettingsKey);
            from.resolve();
            // Copied before the level is switched, while the settings still name its former file.
            // setLevelFile and the write at the end then move the level to the copy.
            from.copyLevel(strView, strFile);
            setLevelFile(strView, strFile);
        }
    }
    writeSettings(QString(), QString());
}

// A click needs no work here: the button group has already switched the mode, and writeSettings
// reads it from the buttons.
void SyntaxHighlighterRuleImExportBase::slotSynchNVH(QString strView)
{
    Q_UNUSED(strView)
    qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::slotSynchNVH";
}

// Returns a level to the file the constructor starts it with: the settings file for Local and
// Project, the default global file for Global. The stored value stays as it is until writeSettings
// runs.
void SyntaxHighlighterRuleImExportBase::slotDefaultNVH(QString strView)
{
    qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleImExportBase::slotDefaultNVH";
    if (strView == RegexKeys::Local || strView == RegexKeys::Project)
        setLevelFile(strView, m_strSettingsFile);
    else if (strView == RegexKeys::Global)
        setLevelFile(strView, RegexKeys::DefaultGlobalFile);
}
