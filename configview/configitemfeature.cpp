/*
 * Carries the life of a feature item from its settings to its dialog and tool bar. The constructor
 * only fixes type and default picture; the subclass constructor then calls setUp, which reads the
 * settings, settles the title, opens the window and asks for the tool bar. Dialog and tool bar are
 * made on first use and kept in members that may be null until then. An accepted dialog leads back
 * to readSettings, which refreshes the item from the file.
 */
#include "configview/configitemfeature.h"
#include "configview/configviewlog.h"

#include "configview/configuredialog.h"
#include "configview/helppage.h"
#include "configview/itemidentity.h"
#include "configview/itemkeys.h"
#include "configview/itemsupport.h"
#include "configview/windowtitle.h"
#include "core/settings.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QToolBar>

ConfigItemFeature::ConfigItemFeature(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                     QString strSettingsKey, const FeatureItemKind &kind)
    : ConfigItem(pScene, pItems, strSettingsFile, strSettingsKey)
    , m_kind(kind)
{
    m_eItemType = m_kind.row.eItemType;
    m_strDefaultPicture = m_kind.defaultPicture();
}

ConfigItemFeature::~ConfigItemFeature()
{
    // This is a second pointer to the dialog deleted next, cleared so that the base destructor
    // does not find it dangling.
    m_pConfigureDialog = nullptr;
    delete m_pFeatureDialog;
    // A QPointer turns null when its tool bar is destroyed elsewhere, for instance with the window
    // that took it over, so nothing is deleted twice.
    delete m_pItemToolBar.data();
    m_pToolBar = nullptr;
}

// Runs from the subclass constructor because the virtual calls in it, such as openItemWindow,
// would not reach the subclass any earlier. The title must be settled before makeToolBar, which
// takes a copy of it.
void ConfigItemFeature::setUp()
{
    if (m_kind.dScale != 1.0)
        setItemScale(m_kind.dScale);
    readSettings();
    giveTitleIfNone();
    openItemWindow();
    makeToolBar(m_kind.strKind);
}

void ConfigItemFeature::giveTitleIfNone()
{
    if (!m_strTitle.isEmpty())
        return;
    setTitle(getNextUnusedGroup(m_strSettingsFile, m_kind.row.strNameBase));
    m_strTitleInPlace = m_strTitle;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    // With no title key in the file there is nothing to report; the generated title is enough.
    if (!settings.contains(ItemKeys::Title))
        return;
    // Empty as written; a "@Variant(...)" cut short also reads as an empty text.
    const QVariant title = settings.value(ItemKeys::Title);
    const bool bEmpty = title.typeId() == QMetaType::QString && writtenText(settings, ItemKeys::Title).isEmpty();
    keepNotUsedAsWritten(settings, ItemKeys::Title,
                         bEmpty ? QStringLiteral("an empty title") : QStringLiteral("invalid value"), m_strTitle,
                         bEmpty ? QString() : QStringLiteral("allowed a text"));
}

void ConfigItemFeature::setDefaultPixmap()
{
    // A picture of the item's own is left as it is; only an empty or default one leads to the
    // default pixmap.
    if (m_strPicture.isEmpty() || m_strPicture == m_strDefaultPicture)
        setPixmap(m_strDefaultPicture);
}

void ConfigItemFeature::makeToolBar(const QString &strKind)
{
    m_strToolBarKind = strKind;
    m_strToolBarTitle = m_strTitle;
    m_strToolBarPicture = m_strPicture;
    // Without a tool bar the request is only noted, and itemToolBar carries it out later. An
    // existing one is rebuilt at once, so what is on show does not go stale.
    m_bToolBarPending = !m_pItemToolBar;
    if (m_pItemToolBar)
        buildToolBar();
}

QToolBar *ConfigItemFeature::itemToolBar()
{
    if (m_bToolBarPending)
        buildToolBar();
    return m_pItemToolBar;
}

void ConfigItemFeature::buildToolBar()
{
    m_bToolBarPending = false;
    // A tool bar rebuilt while shown (the item is selected) shows again.
    const bool bShown = m_pItemToolBar && !m_pItemToolBar->isHidden();
    delete m_pItemToolBar.data();
    m_pToolBar = m_pItemToolBar = createItemToolBar(this, m_strToolBarKind, m_strToolBarPicture);
    // Uses the title saved by makeToolBar, so a title changed since then appears only after
    // makeToolBar is called again.
    addToolBarActions(m_pItemToolBar, shownName(m_strToolBarTitle));
    if (bShown)
        showToolBar(true);
}

void ConfigItemFeature::traceOperation(const char *pszOperation) const
{
    qCDebug(lcShell).noquote() << m_kind.strClassName + QStringLiteral("::") + QLatin1String(pszOperation);
}

void ConfigItemFeature::setFileName(QString strFileName)
{
    ConfigItem::setFileName(strFileName);
    qCDebug(lcShell).noquote() << m_kind.strClassName + QStringLiteral("::setFileName: m_strSettingsFile=")
            + m_strSettingsFile + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    if (m_pFeatureDialog)
        m_pFeatureDialog->setFileName(strFileName);
}

void ConfigItemFeature::readSettings()
{
    traceOperation("readSettings");
    ConfigItem::readSettings();
    // Refills a dialog that exists but does not create one, so reading many items stays cheap.
    if (m_pFeatureDialog)
        m_pFeatureDialog->readSettings();
    setDefaultPixmap();
}

void ConfigItemFeature::writeSettings()
{
    // The dialog may have named the item's group since the item last read its
    // settings; the item writes into that group instead of making another.
    if (m_strItemName.isEmpty())
        m_strItemName = ItemIdentity::read(m_strSettingsFile, m_strSettingsKey).strItemName;
    // The dialog's keys are not written here: only its Ok (or Apply) writes
    // them, so a save while it is open keeps what is stored.
    ConfigItem::writeSettings();
}

void ConfigItemFeature::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    traceOperation("mouseDoubleClickEvent");
    event->accept();
    slotConfigure();
}

ConfigureDialog *ConfigItemFeature::ensureFeatureDialog()
{
    // Both members point to the same dialog: the base class works through its own pointer, while
    // this class owns and deletes the object.
    if (!m_pFeatureDialog) {
        m_pFeatureDialog = createConfigureDialog();
        m_pConfigureDialog = m_pFeatureDialog;
    }
    return m_pFeatureDialog;
}

void ConfigItemFeature::slotConfigure()
{
    traceOperation("slotConfigure");
    // By now the dialog exists, so readSettings refills its fields as well as the item.
    if (showConfigureDialog(ensureFeatureDialog(), m_strTitle))
        readSettings();
}

void ConfigItemFeature::slotHelp()
{
    openHelpPage(m_kind.strClassName + QStringLiteral("::slotHelp:"), m_kind.strHelpPage);
}
