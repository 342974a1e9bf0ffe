/*
 * Shows a project's items and the lines between them on a graphics scene and lets the user create,
 * wire, copy and delete them. The constructor loads one item per ConfigItem group of the settings
 * file and restores targets only once the items exist. Calls that can run foreign code in the
 * items go through walkItems, which copes with items, or this window, disappearing in mid-walk.
 * Menu slots take no item argument: they act on g_pLastClickedItem or g_pLastClickedLine, which a
 * click must have set before. Deletions asked for while project code runs are put off until it is
 * idle.
 */
#include "configview/childwindowconfigviewer.h"
#include "configview/configviewlog.h"

#include "configview/configitem.h"
#include "configview/configitemfactory.h"
#include "configview/configline.h"
#include "configview/configscene.h"
#include "configview/configview.h"
#include "configview/dialogrename.h"
#include "configview/helppage.h"
#include "configview/itemkeys.h"
#include "configview/project.h"
#include "configview/subwindow.h"
#include "configview/windowtitle.h"
#include "core/filechooser.h"
#include "core/msgbox.h"
#include "core/runningcode.h"
#include "core/settings.h"
#include "core/thread.h"

#include <QDebug>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QToolBar>

// Static, so one hook serves the viewers together. While it is set, openContextMenu hands it the
// finished menu instead of showing the menu itself.
ChildWindowConfigViewer::MenuHook ChildWindowConfigViewer::s_menuHook;

namespace {

// Ends in the two colons, so a method name can be appended directly.
const QString kTrace = QStringLiteral("ChildWindowConfigViewer::");

void trace(const char *pszName)
{
    qCDebug(lcShell).noquote() << kTrace + QLatin1String(pszName);
}

// Keys a duplicate never takes over from its original's placement group.
const QStringList &keysNotCloned()
{
    static const QStringList l{ItemKeys::Position, ItemKeys::TitlePosition, ItemKeys::Title,
                               ItemKeys::ItemName, ItemKeys::TargetItem};
    return l;
}

// Differs from keysNotCloned in letting ItemName through: pasteConfigItem has to meet that key in
// its loop, because that is where it gives the new item its name.
const QStringList &keysNotPasted()
{
    static const QStringList l{ItemKeys::Position, ItemKeys::TitlePosition, ItemKeys::Title,
                               ItemKeys::TargetItem};
    return l;
}

// Every key of a group (subgroup keys as subgroup/key) with its value.
void readGroup(Settings &settings, const QString &strGroup, QStringList &lKeys, QList<QVariant> &lValues)
{
    // Cleared before the test for an empty group, so lists used for an earlier read never keep old
    // entries. cloneConfigItem reads two groups into the same pair of lists.
    lKeys.clear();
    lValues.clear();
    if (strGroup.isEmpty())
        return;
    // Inside the group the keys come back without the group's name, which is what lets writeGroup
    // put them under a different group. The two lists run in parallel: value i belongs to key i.
    settings.beginGroup(strGroup);
    lKeys = settings.allKeys();
    for (const QString &strKey : std::as_const(lKeys))
        lValues.append(settings.value(strKey));
    settings.endGroup();
}

// Writes the keys into a group, leaving out those named in lSkip.
void writeGroup(Settings &settings, const QString &strGroup, const QStringList &lKeys,
                const QList<QVariant> &lValues, const QStringList &lSkip)
{
    // An empty name means that there is no group to fill, as for a pasted item that got no name.
    if (strGroup.isEmpty())
        return;
    settings.beginGroup(strGroup);
    for (int i = 0; i < lKeys.size(); ++i) {
        if (!lSkip.contains(lKeys.at(i)))
            settings.setValue(lKeys.at(i), lValues.value(i));
    }
    settings.endGroup();
}

// The menu owns the action, and the viewer is the receiver of the connection, so an entry
// triggered after the viewer is gone calls nothing.
QAction *addEntry(QMenu *pMenu, const QIcon &icon, const QString &strText, ChildWindowConfigViewer *pViewer,
                  void (ChildWindowConfigViewer::*pSlot)())
{
    QAction *pAction = pMenu->addAction(icon, strText);
    QObject::connect(pAction, &QAction::triggered, pViewer, pSlot);
    return pAction;
}

// The path is relative and is therefore resolved against the working directory of the process.
QIcon configureIcon()
{
    return QIcon(QStringLiteral("./images/configure.png"));
}

} // namespace

// ------------------------------------------------------------ construction

ChildWindowConfigViewer *ChildWindowConfigViewer::create(Project *pProject)
{
    return new ChildWindowConfigViewer(pProject);
}

// The steps build on each other: the view needs the scene, openConfigItems adds to the scene, and
// restoring targets needs the complete item list.
ChildWindowConfigViewer::ChildWindowConfigViewer(Project *pProject)
    : ChildWindow(pProject, nullptr, QStringLiteral("ConfigViewer"))
{
    createToolBar();
    connect(m_pSubWindow, &QMdiSubWindow::windowStateChanged, this, &ChildWindow::windowStateChanged);

    m_pConfigScene = new ConfigScene(this);
    m_pConfigView = new ConfigView(m_pConfigScene, this);
    insertWidget(m_pConfigView);
    m_pConfigView->setDragMode(QGraphicsView::RubberBandDrag);
    // The rubber band selects just what lies completely inside it; an item it merely touches stays
    // unselected.
    m_pConfigView->setRubberBandSelectionMode(Qt::ContainsItemShape);
    // Without tracking, Qt delivers move events to the view only while a mouse button is held
    // down.
    m_pConfigView->setMouseTracking(true);

    openConfigItems();
    // Built from the complete list, because an item may refer to a target that was loaded after
    // it. Lines follow in a loop of their own, when each item has had its targets restored.
    const QMultiHash<QString, ConfigItem *> hashItems = ConfigItem::itemsByKey(m_lConfigItems);
    for (ConfigItem *pItem : std::as_const(m_lConfigItems))
        pItem->restoreTargets(hashItems);
    for (ConfigItem *pItem : std::as_const(m_lConfigItems))
        pItem->updateLinesOut();

    // The window may be outside the area at this point, and only a subwindow of the area can be
    // made its active one.
    if (QMdiArea *pArea = mdiArea(); pArea && pArea->subWindowList().contains(m_pSubWindow))
        pArea->setActiveSubWindow(m_pSubWindow);
    // Runs the base class's handler once by hand, with empty states, instead of waiting for the
    // first state change signal.
    ChildWindow::windowStateChanged(Qt::WindowStates(), Qt::WindowStates());
}

ChildWindowConfigViewer::~ChildWindowConfigViewer()
{
    // These pointers do not own their items. They are cleared before the items go, so that nothing
    // called during the teardown follows them to a deleted item.
    g_pLastClickedItem = nullptr;
    m_pSingleConnectSender = nullptr;
    m_pSingleConnectReceiver = nullptr;
    // Every item still on the scene goes now, also one whose deferred deletion
    // is pending, while the scene and this view are whole.
    m_lConfigItems.clear();
    // Goes up whenever items leave m_lConfigItems, since walkItems decides by this count whether
    // it must look its items up again.
    ++m_uItemsTakenOut;
    // The items delete their lines; a list to keep up to date line by line is not needed.
    m_lConfigLines.clear();
    m_pConfigScene->deleteConfigItems();
    // The view goes before the scene it displays, and both go here, while the rest of this object
    // still exists.
    delete m_pConfigView;
    m_pConfigView = nullptr;
    delete m_pConfigScene;
    m_pConfigScene = nullptr;
}

// ------------------------------------------------------ settings and fan-out

void ChildWindowConfigViewer::setFileName(QString strFileName)
{
    // Logged ahead of the base call, while m_strSettingsFile still holds the old name.
    qCDebug(lcShell).noquote() << kTrace + QStringLiteral("setFileName: old name=") + m_strSettingsFile
            + QStringLiteral(", new name=") + strFileName;
    ChildWindow::setFileName(strFileName);
    forEachItem([&strFileName](const QPointer<ConfigItem> &pItem) { pItem->setFileName(strFileName); });
}

void ChildWindowConfigViewer::readSettings()
{
    ChildWindow::readSettings();
    forEachItem([this](const QPointer<ConfigItem> &pItem) {
        // The revision is noted before the read, not after it. If the item is noted at 7 and
        // something is written during its read, the revision becomes 8, the two differ, and
        // readViewAndChangedItems reads the item again.
        m_hashReadRevision.insert(pItem.data(), settingsRevision());
        pItem->readSettings();
    });
}

// Cheaper variant of readSettings: the view's own settings are read in full, but an item is
// skipped when its noted revision is still the current one. An item without a noted revision, such
// as one from placeNewItem, is read.
void ChildWindowConfigViewer::readViewAndChangedItems()
{
    ChildWindow::readSettings();
    forEachItem([this](const QPointer<ConfigItem> &pItem) {
        // Nothing written since the item began its last read: it would read the same.
        const auto it = m_hashReadRevision.constFind(pItem.data());
        if (it != m_hashReadRevision.cend() && *it == settingsRevision())
            return;
        m_hashReadRevision.insert(pItem.data(), settingsRevision());
        pItem->readSettings();
    });
}

// Walks a copy of the item list made of guarded pointers, so fn may add or delete items without
// disturbing the iteration. The result is the number of items added while the walk ran.
qsizetype ChildWindowConfigViewer::forEachItem(const std::function<void(const QPointer<ConfigItem> &pItem)> &fn)
{
    return walkItems(QList<QPointer<ConfigItem>>(m_lConfigItems.cbegin(), m_lConfigItems.cend()), fn);
}

// Calls fn for the given items and tolerates what fn does: it may delete its own item or others,
// add new ones, or destroy this viewer. Items added meanwhile are not visited, only counted. fn
// gets the guarded pointer itself and must test it again after a call that can delete the item.
qsizetype ChildWindowConfigViewer::walkItems(const QList<QPointer<ConfigItem>> &lItems,
                                             const std::function<void(const QPointer<ConfigItem> &pItem)> &fn)
{
    const QPointer<ChildWindowConfigViewer> pThis(this);
    const quint64 uAdded = m_uItemsAdded;
    const quint64 uTakenOut = m_uItemsTakenOut;
    for (const QPointer<ConfigItem> &pItem : lItems) {
        // With the viewer gone, neither the counters nor m_lConfigItems may be touched any more,
        // so the walk ends without a count.
        if (!pThis)
            return 0;
        // An item can be out in two ways: destroyed, which makes the guard null, or waiting for
        // its deferred deletion, when the guard still points to it but the list no longer holds
        // it. The search in the list is made only after the removal count has moved, so an
        // undisturbed walk does not pay for it.
        if (!pItem || (m_uItemsTakenOut != uTakenOut && !m_lConfigItems.contains(pItem.data())))
            continue;
        fn(pItem);
    }
    // If the count stood at 5 when the walk began and fn caused two items to be made, it is 7 now
    // and 2 is returned.
    return pThis ? qsizetype(m_uItemsAdded - uAdded) : 0;
}

// Tells why some items were left out of a walk. With startDevice, 2 and connect the text reads
// "startDevice: 2 items added meanwhile take part from the next connect". Nothing is logged for a
// count of 0.
void ChildWindowConfigViewer::traceAddedMeanwhile(const char *pszWalk, qsizetype iAdded, const char *pszFrom)
{
    if (iAdded > 0)
        qCDebug(lcShell).noquote() << kTrace
                + QStringLiteral("%1: %2 items added meanwhile take part from the next %3")
                      .arg(QLatin1String(pszWalk))
                      .arg(iAdded)
                      .arg(QLatin1String(pszFrom));
}

// Without a project the revision stays 0, so items noted under it count as unchanged in
// readViewAndChangedItems.
quint64 ChildWindowConfigViewer::settingsRevision() const
{
    return m_pProject ? m_pProject->settingsRevision() : 0;
}

void ChildWindowConfigViewer::writeSettings()
{
    ChildWindow::writeSettings(QString());
    // The items write through one settings object.
    const SettingsBatch batch(m_strSettingsFile);
    // Iterates the list itself, without the protection of walkItems, so an item's writeSettings
    // must not add or remove items.
    for (ConfigItem *pItem : std::as_const(m_lConfigItems))
        pItem->writeSettings();
}

void ChildWindowConfigViewer::createToolBar()
{
    // A second call does nothing, and without a main window no toolbar is made. The code after the
    // base call relies on that call having set m_pToolBar.
    if (m_pToolBar || !m_pMainWindow)
        return;
    ChildWindow::createToolBar();
    QAction *pHelp = m_pToolBar->addAction(
        QIcon(ConfigItem::makeIconPixmap(QStringLiteral("./images/help.png"), QStringLiteral("./images/configviewer.png"))),
        QStringLiteral("ConfigViewer Help"));
    connect(pHelp, &QAction::triggered, this, &ChildWindowConfigViewer::slotHelp);
}

// Showing brings up the toolbar of the last clicked item and leaves the others as they are. In the
// other cases, also when showing with no item clicked, the items' toolbars are hidden.
void ChildWindowConfigViewer::showToolBar(bool bShow)
{
    if (m_pToolBar)
        m_pToolBar->setVisible(bShow);
    if (bShow && g_pLastClickedItem) {
        g_pLastClickedItem->showToolBar(true);
        return;
    }
    for (ConfigItem *pItem : std::as_const(m_lConfigItems))
        pItem->showToolBar(false);
}

// Wires each item in three steps: targets, signals from the device, signals to the device. Each
// step may run code that deletes the item, hence the new test of the guard before the next one.
void ChildWindowConfigViewer::connectConfigItems()
{
    QMultiHash<QString, ConfigItem *> hashItems = ConfigItem::itemsByKey(m_lConfigItems);
    // Removal count for which hashItems is valid. The hash holds plain pointers, so as soon as the
    // count differs it may name an item that has been taken out, and it is rebuilt before the next
    // lookup.
    quint64 uHashed = m_uItemsTakenOut;
    const qsizetype iAdded = forEachItem([this, &hashItems, &uHashed](const QPointer<ConfigItem> &pItem) {
        // Targets are looked up among the items still there.
        if (uHashed != m_uItemsTakenOut) {
            hashItems = ConfigItem::itemsByKey(m_lConfigItems);
            uHashed = m_uItemsTakenOut;
        }
        pItem->connectTargets(hashItems);
        if (pItem)
            pItem->connectSignalFromDevice();
        if (pItem)
            pItem->connectSignalToDevice();
    });
    traceAddedMeanwhile("connectConfigItems", iAdded, "connect");
}

// Undoes the three steps of connectConfigItems in the same order. No lookup table is needed, and
// items added meanwhile are not reported.
void ChildWindowConfigViewer::disconnectConfigItems()
{
    forEachItem([](const QPointer<ConfigItem> &pItem) {
        pItem->disconnectTargets();
        if (pItem)
            pItem->disconnectSignalFromDevice();
        if (pItem)
            pItem->disconnectSignalToDevice();
    });
}

void ChildWindowConfigViewer::startDevice()
{
    const qsizetype iAdded = forEachItem([](const QPointer<ConfigItem> &pItem) {
        // The flag is raised only after the start has returned and the item has survived it. Code
        // that runs inside the start therefore still finds it unset.
        pItem->startDevice();
        if (pItem)
            pItem->m_bDeviceStarted = true;
    });
    traceAddedMeanwhile("startDevice", iAdded, "connect");
}

void ChildWindowConfigViewer::stopDevice()
{
    forEachItem([](const QPointer<ConfigItem> &pItem) {
        // Lowered before the stop: code that runs inside stopDevice already finds the item marked
        // as stopped, and the item, which the call may delete, is not touched afterwards.
        pItem->m_bDeviceStarted = false;
        pItem->stopDevice();
    });
}

void ChildWindowConfigViewer::startSimulation()
{
    // Same order as in startDevice: start first, then set the flag if the item is still there.
    const qsizetype iAdded = forEachItem([](const QPointer<ConfigItem> &pItem) {
        pItem->startSimulation();
        if (pItem)
            pItem->m_bSimulationStarted = true;
    });
    traceAddedMeanwhile("startSimulation", iAdded, "start");
}

void ChildWindowConfigViewer::stopSimulation()
{
    forEachItem([](const QPointer<ConfigItem> &pItem) {
        // As in stopDevice, the flag falls first, because the item may not exist any more when the
        // call returns.
        pItem->m_bSimulationStarted = false;
        pItem->stopSimulation();
    });
}

// Does nothing, like the two methods after it; in this class it is receiveMessage that passes a
// message on to the items.
void ChildWindowConfigViewer::processCommand(const Message &)
{
}

void ChildWindowConfigViewer::processMessage(const Message &)
{
}

void ChildWindowConfigViewer::processResponse(const Message &)
{
}

// Delivers by title. Titles need not be unique, so each item bearing the target's title gets the
// message; with no match it is dropped. The receivers are collected before the first delivery, so
// a title changed by one receiver does not alter who else is served.
void ChildWindowConfigViewer::receiveMessage(const Message &msg)
{
    QList<QPointer<ConfigItem>> lTargets;
    for (ConfigItem *pItem : std::as_const(m_lConfigItems)) {
        if (pItem->getTitle() == msg.m_strTarget)
            lTargets.append(pItem);
    }
    walkItems(lTargets, [&msg](const QPointer<ConfigItem> &pItem) { pItem->receiveMessage(msg); });
}

void ChildWindowConfigViewer::slotConfigure()
{
}

void ChildWindowConfigViewer::slotHelp()
{
    openHelpPage(kTrace + QStringLiteral("slotHelp:"), QStringLiteral("pageConfigViewer.html"));
}

// ------------------------------------------------------------------ loading

void ChildWindowConfigViewer::openConfigItems()
{
    // Position i in this list also selects the type in lTypes below, so both must keep the same
    // order and length.
    const QStringList lGroups = getGroupsWithPrefix(m_strSettingsFile, QStringLiteral("ConfigItem"));
    qCDebug(lcShell).noquote() << kTrace + QStringLiteral("openConfigItems: try to load %1 ConfigItems").arg(lGroups.size());
    // Every type in one read; an item made after something was written reads its own.
    const quint64 iTypesRead = settingsRevision();
    const QList<QVariant> lTypes = getValuesOfKey(m_strSettingsFile, lGroups, ItemKeys::ItemType);
    for (qsizetype i = 0; i < lGroups.size(); ++i) {
        // Asked to end: the project is dropped unsaved, the rest is not worth loading.
        if (Thread::stopRequested())
            return;
        const quint64 iRevision = settingsRevision();
        // If the types were read at revision 3 and making the fourth item writes something, the
        // fifth finds revision 4 and takes the other overload, which reads its type afresh. The
        // types read in advance serve only as long as the file has not changed.
        if (iRevision == iTypesRead)
            openConfigItem(lGroups.at(i), lTypes.at(i).toString(), iRevision);
        else
            openConfigItem(lGroups.at(i));
    }
}

// Loads a single group whose type is not known yet. The revision is fetched before the type is
// read, so that a later write makes the item count as changed.
ConfigItem *ChildWindowConfigViewer::openConfigItem(QString strGroup)
{
    const quint64 iRevision = settingsRevision();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    const QString strItemType = settings.value(strGroup + QLatin1Char('/') + ItemKeys::ItemType).toString();
    return openConfigItem(strGroup, strItemType, iRevision);
}

ConfigItem *ChildWindowConfigViewer::openConfigItem(const QString &strGroup, const QString &strItemType,
                                                    quint64 iRevision)
{
    // The item enters the list only after it has been made, so code that runs inside create does
    // not find it there. When nothing can be made, null is returned and the group in the file is
    // left alone by this method.
    ConfigItem *pItem = ConfigItem::create(m_pConfigScene, &m_lConfigItems, m_strSettingsFile, strGroup, strItemType);
    if (pItem) {
        m_lConfigItems.append(pItem);
        ++m_uItemsAdded;
        m_pConfigScene->addItem(pItem);
        // This is the revision from before the item was made. Anything written while making it
        // leads to another read in readViewAndChangedItems.
        m_hashReadRevision.insert(pItem, iRevision);
    }
    return pItem;
}

// Finds the item behind a scene entry, or null for a line or a foreign entry. The known items are
// cast up to the entry's type and compared, so pEntry itself is never followed. slotKeyReleased
// depends on this, as its list may hold entries that an earlier deletion has already destroyed.
ConfigItem *ChildWindowConfigViewer::viewItem(const QGraphicsItem *pEntry) const
{
    for (ConfigItem *pItem : m_lConfigItems) {
        if (static_cast<const QGraphicsItem *>(pItem) == pEntry)
            return pItem;
    }
    return nullptr;
}

// ---------------------------------------------------------------- new items

void ChildWindowConfigViewer::placeNewItem(ConfigItem *pItem)
{
    // Unlike openConfigItem, this notes no read revision, so the next readViewAndChangedItems
    // reads the item.
    m_lConfigItems.append(pItem);
    ++m_uItemsAdded;
    m_pConfigScene->addItem(pItem);
    // A new item appears where the right button went down, that is where the menu was asked for.
    // The qualified call reaches the graphics item's own setPos, past any method of that name in
    // ConfigItem.
    pItem->QGraphicsPixmapItem::setPos(m_pConfigScene->m_pointRightButtonDown);
}

// Makes an item under a free ConfigItem group and puts it on the scene. It writes no settings
// itself: newPlainItem has the project do so, and cloneConfigItem fills the groups on its own.
// Returns null when the type yields no item.
ConfigItem *ChildWindowConfigViewer::newConfigItem(QString strItemType)
{
    qCDebug(lcShell).noquote() << kTrace + QStringLiteral("newConfigItem: ") + strItemType;
    const QString strNewKey = getNextUnusedGroup(m_strSettingsFile, QStringLiteral("ConfigItem"));
    qCDebug(lcShell).noquote() << kTrace + QStringLiteral("newConfigItem: strNewKey=") + strNewKey;
    ConfigItem *pItem = ConfigItem::create(m_pConfigScene, &m_lConfigItems, m_strSettingsFile, strNewKey, strItemType);
    if (pItem)
        placeNewItem(pItem);
    return pItem;
}

void ChildWindowConfigViewer::newPlainItem(const char *pszSlot, const QString &strItemType)
{
    trace(pszSlot);
    newConfigItem(strItemType);
    // Writes the whole project, not just this window. Without a project the item is still made but
    // not stored from here.
    if (m_pProject)
        m_pProject->writeSettings();
}

// Makes an item of a kind the factory knows. Kinds that are not named when new take the short way
// through newPlainItem; the others get a free name, which also serves as their title, before they
// are placed. An unknown kind ends the call without a trace.
void ChildWindowConfigViewer::newItemOfKind(ConfigItem::ItemType eItemType, const char *pszTrace)
{
    const ConfigItemKind *pKind = ConfigItemFactory::kind(eItemType);
    if (!pKind)
        return;
    if (!pKind->bNamedWhenNew) {
        newPlainItem(pszTrace, pKind->strItemType);
        return;
    }
    trace(pszTrace);
    if (!m_pProject)
        return;
    // Written first, so that the searches for a free group and a free name, which look in the
    // settings file, also meet what so far existed only in memory. The write at the end stores the
    // new item.
    m_pProject->writeSettings();
    const QString strNewKey = getNextUnusedGroup(m_strSettingsFile, QStringLiteral("ConfigItem"));
    ConfigItem *pItem =
        ConfigItem::create(m_pConfigScene, &m_lConfigItems, m_strSettingsFile, strNewKey, pKind->strItemType);
    if (pItem) {
        const QString strName = getNextUnusedGroup(m_strSettingsFile, pKind->strNameBase);
        pItem->setItemName(strName);
        pItem->setTitle(strName);
        placeNewItem(pItem);
    }
    m_pProject->writeSettings();
}

// Passes the type's text straight on without asking the factory for a kind, so unlike the slots
// that follow it does not need one to be registered.
void ChildWindowConfigViewer::slotNewPluginObject()
{
    newPlainItem("slotNewPluginObject", QStringLiteral("ProtocolObject"));
}

// This slot and its siblings differ only in the type and the name traced. Menu entries whose kind
// brings no slot call newItemOfKind directly.
void ChildWindowConfigViewer::slotNewComObject()
{
    newItemOfKind(ConfigItem::IT_COMOBJECT, "slotNewComObject");
}

void ChildWindowConfigViewer::slotNewAudioObject()
{
    newItemOfKind(ConfigItem::IT_AUDIOOBJECT, "slotNewAudioObject");
}

void ChildWindowConfigViewer::slotNewZemaCanObject()
{
    newItemOfKind(ConfigItem::IT_ZEMACANOBJECT, "slotNewZemaCanObject");
}

void ChildWindowConfigViewer::slotNewOptolyzerObject()
{
    newItemOfKind(ConfigItem::IT_OPTOLYZEROBJECT, "slotNewOptolyzerObject");
}

void ChildWindowConfigViewer::slotNewMostObject()
{
    newItemOfKind(ConfigItem::IT_MOSTOBJECT, "slotNewMostObject");
}

void ChildWindowConfigViewer::slotNewDltObject()
{
    newItemOfKind(ConfigItem::IT_DLTOBJECT, "slotNewDltObject");
}

void ChildWindowConfigViewer::slotNewFilterObject()
{
    newItemOfKind(ConfigItem::IT_FILTEROBJECT, "slotNewFilterObject");
}

void ChildWindowConfigViewer::slotNewEditorObject()
{
    newItemOfKind(ConfigItem::IT_EDITOROBJECT, "slotNewEditorObject");
}

// Slot and type carry different names here: a script object is an item of type IT_SIMOBJECT.
void ChildWindowConfigViewer::slotNewScriptObject()
{
    newItemOfKind(ConfigItem::IT_SIMOBJECT, "slotNewScriptObject");
}

void ChildWindowConfigViewer::slotNewTerminalObject()
{
    newItemOfKind(ConfigItem::IT_TERMINALOBJECT, "slotNewTerminalObject");
}

void ChildWindowConfigViewer::slotNewTestObject()
{
    newItemOfKind(ConfigItem::IT_TESTOBJECT, "slotNewTestObject");
}

void ChildWindowConfigViewer::slotNewTranslatorObject()
{
    newItemOfKind(ConfigItem::IT_TRANSLATOROBJECT, "slotNewTranslatorObject");
}

void ChildWindowConfigViewer::slotNewPlotter()
{
    newItemOfKind(ConfigItem::IT_PLOTTEROBJECT, "slotNewPlotter");
}

void ChildWindowConfigViewer::slotNewLogViewer()
{
    newItemOfKind(ConfigItem::IT_LOGVIEWEROBJECT, "slotNewLogViewer");
}

void ChildWindowConfigViewer::slotNewTraceViewer()
{
    newItemOfKind(ConfigItem::IT_TRACEVIEWEROBJECT, "slotNewTraceViewer");
}

void ChildWindowConfigViewer::slotNewUserInterface()
{
    newItemOfKind(ConfigItem::IT_USERINTERFACEOBJECT, "slotNewUserInterface");
}

// ------------------------------------------------------ open by old number

void ChildWindowConfigViewer::openNumberedItem(ChildWindowFactory::WindowKind eKind, int n)
{
    const ChildWindowKind *pKind = ChildWindowFactory::kind(eKind);
    // A kind without an open name cannot be opened by number.
    if (!pKind || pKind->strOpenName.isEmpty())
        return;
    // The first letter of strOpenName is replaced to give the slot's name for the log: openPlotter
    // would become slotOpenPlotter.
    const QString strLogName = kTrace + QStringLiteral("slotO") + pKind->strOpenName.mid(1);
    qCDebug(lcShell).noquote() << strLogName + QStringLiteral(": %1").arg(n);
    if (!m_pProject)
        return;
    // The number replaces the place marker of the format; a format of Plotter%1 with n = 3 would
    // give Plotter3.
    const QString strKey = pKind->strGroupFormat.arg(n);
    ConfigItem *pItem = ConfigItem::create(m_pConfigScene, &m_lConfigItems, m_strSettingsFile, strKey, pKind->strItemType);
    if (!pItem)
        return;
    // A name the item already has is kept, since its object group is found by that name. Only a
    // nameless item gets a new one.
    if (pItem->getItemName().isEmpty())
        pItem->setItemName(getNextUnusedGroup(m_strSettingsFile, pKind->strNameBase));
    placeNewItem(pItem);
    qCDebug(lcShell).noquote() << strLogName + QStringLiteral(": pConfigItem->m_strItemName=") + pItem->getItemName();
    // An item that opened its window while it was made keeps that one.
    if (!pItem->getChildWindow())
        m_pProject->openChildWindow(eKind, pItem);
}

void ChildWindowConfigViewer::slotOpenLogViewer(int n)
{
    openNumberedItem(ChildWindowFactory::WK_LOGVIEWER, n);
}

void ChildWindowConfigViewer::slotOpenTraceViewer(int n)
{
    openNumberedItem(ChildWindowFactory::WK_TRACEVIEWER, n);
}

void ChildWindowConfigViewer::slotOpenUserInterface(int n)
{
    openNumberedItem(ChildWindowFactory::WK_USERINTERFACE, n);
}

void ChildWindowConfigViewer::slotOpenPlotter(int n)
{
    openNumberedItem(ChildWindowFactory::WK_PLOTTER, n);
}

void ChildWindowConfigViewer::slotOpenTerminalObject(int n)
{
    openNumberedItem(ChildWindowFactory::WK_TERMINALOBJECT, n);
}

void ChildWindowConfigViewer::slotOpenTestObject(int n)
{
    openNumberedItem(ChildWindowFactory::WK_TESTOBJECT, n);
}

void ChildWindowConfigViewer::slotOpenTranslatorObject(int n)
{
    openNumberedItem(ChildWindowFactory::WK_TRANSLATOROBJECT, n);
}

// --------------------------------------------------------- the view window

void ChildWindowConfigViewer::slotRenameConfigViewer()
{
    showRenameDialog(QStringLiteral("Rename ConfigViewer"));
    writeSettings();
}

void ChildWindowConfigViewer::slotMoveConfigViewer()
{
    moveSubWindow();
}

// createItemMenu also offers this entry, and Detach, for an item whose window is still deferred,
// when getChildWindow() is null.
void ChildWindowConfigViewer::slotAttachChildWindow()
{
    if (g_pLastClickedItem)
        attachChildWindow(g_pLastClickedItem->itemWindow());
}

void ChildWindowConfigViewer::slotDetachChildWindow()
{
    if (g_pLastClickedItem)
        detachChildWindow(g_pLastClickedItem->itemWindow());
}

// --------------------------------------------------------- deleting items

void ChildWindowConfigViewer::forgetItem(ConfigItem *pItem)
{
    m_hashReadRevision.remove(pItem);
    if (g_pLastClickedItem == pItem)
        g_pLastClickedItem = nullptr;
    if (m_pSingleConnectSender == pItem)
        m_pSingleConnectSender = nullptr;
    if (m_pSingleConnectReceiver == pItem)
        m_pSingleConnectReceiver = nullptr;
}

// Takes an item out in a fixed order: unwire it, cut its relations and lines on both sides, remove
// its settings, release its window, take it off the list, hide it, and destroy it later from the
// event loop.
void ChildWindowConfigViewer::deleteConfigItem(ConfigItem *pItem)
{
    // Makes a repeated request harmless, for instance one that was put off while another removed
    // the item first.
    if (!pItem || !m_lConfigItems.contains(pItem))
        return;
    // Asked for from a script's wait, which serves events: the item, its lines
    // and its window may be in use by the project's code below it.
    if (RunningCode::runs(m_pProject)) {
        // Both pointers are guarded, because viewer or item may be gone by the time the project is
        // idle. The method then starts again from the top with its checks.
        RunningCode::whenIdle(
            m_pProject, [pThis = QPointer<ChildWindowConfigViewer>(this), pGoing = QPointer<ConfigItem>(pItem)]() {
                if (pThis && pGoing)
                    pThis->deleteConfigItem(pGoing);
            });
        return;
    }
    // Unwired now: its worker's count falls, so the next disconnect closes it.
    pItem->disconnectTargets();
    pItem->disconnectSignalFromDevice();
    pItem->disconnectSignalToDevice();
    // Relations are kept at both ends, so the neighbours must forget this item as well, in either
    // direction, before its lines go.
    pItem->removeAllSources();
    pItem->deleteLinesIn();
    pItem->removeAllTargets();
    pItem->deleteLinesOut();
    pItem->removeSettings();
    // Fetched once and used again after the project has let go of the window, so removeChildWindow
    // must not destroy it.
    ChildWindow *pWindow = pItem->getChildWindow();
    if (pWindow && m_pProject)
        m_pProject->removeChildWindow(pWindow);
    // A window not built yet is unknown to getChildWindow(), so its pending entry, which refers to
    // this item, is dropped separately.
    if (m_pProject)
        m_pProject->dropDeferredChildWindow(pItem);
    // Has to happen before the closing writeSettings, which goes through this list and would
    // otherwise write the removed group back.
    m_lConfigItems.removeAll(pItem);
    ++m_uItemsTakenOut;
    if (pWindow)
        pWindow->deleteProjectTreeItem();
    if (pItem->m_pToolBar)
        pItem->m_pToolBar->hide();
    // Until its deferred deletion the item can be neither seen, clicked nor
    // pending in a two-click connect.
    forgetItem(pItem);
    pItem->QGraphicsPixmapItem::setSelected(false);
    pItem->QGraphicsPixmapItem::setVisible(false);
    // Not deleted on the spot, since the call may come from the item's own event handling or from
    // a walk that is still inside one of its methods. Until then its guarded pointers stay set,
    // which is why walkItems also checks the list.
    pItem->deleteLater();
    m_pConfigScene->update();
    writeSettings();
}

void ChildWindowConfigViewer::slotDeleteObject()
{
    trace("slotDeleteObject");
    // Kept in a local variable, as forgetItem clears the global pointer during the deletion. The
    // copy must come first, because deleting removes the very settings it is read from; afterwards
    // pasteConfigItem can build the item again.
    ConfigItem *pItem = g_pLastClickedItem;
    copyConfigItem(pItem);
    deleteConfigItem(pItem);
    g_pLastClickedItem = nullptr;
}

void ChildWindowConfigViewer::deleteConfigLine(ConfigLine *pLine)
{
    // The pointer is only compared here and not followed, so a line that has left the list
    // meanwhile ends the call.
    if (!pLine || !m_lConfigLines.contains(pLine))
        return;
    if (RunningCode::runs(m_pProject)) {
        RunningCode::whenIdle(m_pProject, [pThis = QPointer<ChildWindowConfigViewer>(this), pLine]() {
            // The line is looked for again: gone meanwhile, nothing is done.
            if (pThis)
                pThis->deleteConfigLine(pLine);
        });
        return;
    }
    ConfigItem *pSource = pLine->m_pSource;
    ConfigItem *pTarget = pLine->m_pTarget;
    // Each end forgets both the relation and the line. An end may be missing, so each is tested on
    // its own.
    if (pSource) {
        pSource->removeTarget(pTarget);
        pSource->removeLineOut(pLine);
    }
    if (pTarget) {
        pTarget->removeSource(pSource);
        pTarget->removeLineIn(pLine);
    }
    m_lConfigLines.removeAll(pLine);
    // Destroyed at once, unlike an item. The graphics item's destructor takes the line off its
    // scene, and the list has already let go of it. The write that follows stores the items
    // without the relation.
    delete pLine;
    writeSettings();
}

void ChildWindowConfigViewer::slotDeleteLine()
{
    deleteConfigLine(g_pLastClickedLine);
    // Both pointers are cleared, because createContextMenu consults the item and then the line and
    // would follow a pointer to the line just deleted.
    g_pLastClickedLine = nullptr;
    g_pLastClickedItem = nullptr;
}

// ------------------------------------------------- copy, clone and paste

void ChildWindowConfigViewer::copyConfigItem(ConfigItem *pItem)
{
    if (!pItem)
        return;
    Settings settings(pItem->getSettingsFile(), QSettings::IniFormat);
    m_strCopiedItemType = pItem->getItemTypeText();
    readGroup(settings, pItem->getSettingsKey(), m_lCopiedKeys, m_lCopiedValues);
    readGroup(settings, pItem->getItemName(), m_lCopiedObjectKeys, m_lCopiedObjectValues);
}

void ChildWindowConfigViewer::slotCopyObject()
{
    trace("slotCopyObject");
    // Two things are remembered: the item itself, for cloning while it exists, and its values, for
    // pasting once it is gone. slotPasteObject chooses between them.
    g_pCopiedConfigItem = g_pLastClickedItem;
    copyConfigItem(g_pLastClickedItem);
}

// Duplicates an existing item in steps: make a new one of the same type, copy the placement group,
// find a free name, copy the object group to that name, and let the new item read the result.
void ChildWindowConfigViewer::cloneConfigItem(ConfigItem *pSource)
{
    if (!pSource)
        return;
    ConfigItem *pItem = newConfigItem(pSource->getItemTypeText());
    if (!pItem)
        return;
    // Taken once, so that the stored position and the one on the scene agree even if the mouse
    // moves on.
    const QPointF pointMouse = m_pConfigScene->m_pointMouse;
    {
        // The enclosing block ends this object's life before the new item reads its settings back
        // from the file.
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        QStringList lKeys;
        QList<QVariant> lValues;
        readGroup(settings, pSource->getSettingsKey(), lKeys, lValues);
        writeGroup(settings, pItem->getSettingsKey(), lKeys, lValues, keysNotCloned());
        settings.setValue(pItem->getSettingsKey() + QLatin1Char('/') + ItemKeys::Position, pointMouse);
        pItem->QGraphicsPixmapItem::setPos(pointMouse);

        // A source named Plotter12 gives the base Plotter for the new name. A name of digits alone
        // leaves nothing, and then the name base of the kind steps in.
        QString strGroupBase = stripTrailingDigits(pSource->getItemName());
        if (strGroupBase.isEmpty()) {
            if (const ConfigItemKind *pKind = ConfigItemFactory::kind(pSource->getItemTypeText()))
                strGroupBase = pKind->strNameBase;
        }
        qCDebug(lcShell).noquote() << kTrace + QStringLiteral("cloneConfigItem: strGroupBase=") + strGroupBase;
        // The search for a free name opens the file by its name and not through this object, so
        // what was written here must be on disk first.
        settings.sync();
        const QString strNewName = getNextUnusedGroup(m_strSettingsFile, strGroupBase);
        settings.setValue(pItem->getSettingsKey() + QLatin1Char('/') + ItemKeys::ItemName, strNewName);

        readGroup(settings, pSource->getItemName(), lKeys, lValues);
        writeGroup(settings, strNewName, lKeys, lValues, {ItemKeys::Title});
    }
    // Up to here the item has only its defaults and its position; this brings in the copied values
    // and the new name. The position is set once more afterwards, in case the read has moved the
    // item.
    pItem->readSettings();
    pItem->QGraphicsPixmapItem::setPos(pointMouse);
}

// Writes the remembered copy under a new ConfigItem group and returns that group's key; the item
// itself is made by slotPasteObject. The key is empty if either of the two remembered groups was
// empty, and then nothing is written.
QString ChildWindowConfigViewer::pasteConfigItem()
{
    if (m_lCopiedKeys.isEmpty() || m_lCopiedObjectKeys.isEmpty())
        return QString();
    const QString strNewKey = getNextUnusedGroup(m_strSettingsFile, QStringLiteral("ConfigItem"));
    QString strNewName;
    // Ends with this method, before slotPasteObject opens the new group through the file.
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    for (int i = 0; i < m_lCopiedKeys.size(); ++i) {
        const QString &strKey = m_lCopiedKeys.at(i);
        if (keysNotPasted().contains(strKey))
            continue;
        // The copied name is replaced by a free one built from the item's type, so that the pasted
        // item does not share the object group of its original.
        if (strKey == ItemKeys::ItemName) {
            settings.sync();
            strNewName = getNextUnusedGroup(m_strSettingsFile, m_strCopiedItemType);
            settings.setValue(strNewKey + QLatin1Char('/') + ItemKeys::ItemName, strNewName);
        } else {
            settings.setValue(strNewKey + QLatin1Char('/') + strKey, m_lCopiedValues.value(i));
        }
    }
    // Without a name of its own the item has no object group to fill.
    writeGroup(settings, strNewName, m_lCopiedObjectKeys, m_lCopiedObjectValues, {ItemKeys::Title});
    return strNewKey;
}

void ChildWindowConfigViewer::slotPasteObject()
{
    trace("slotPasteObject");
    // An original that still exists is cloned from its current settings. The remembered values are
    // used only when it is gone.
    if (g_pCopiedConfigItem) {
        cloneConfigItem(g_pCopiedConfigItem);
        return;
    }
    const QString strKey = pasteConfigItem();
    if (strKey.isEmpty())
        return;
    if (ConfigItem *pItem = openConfigItem(strKey))
        pItem->readSettings();
}

// ----------------------------------------------------- rename and pictures

void ChildWindowConfigViewer::renameConfigItem(ConfigItem *pItem)
{
    trace("renameConfigItem");
    if (!pItem)
        return;
    DialogRename dialog(QStringLiteral("Rename %1").arg(pItem->getSettingsKey()), QString(), pItem->getTitle(),
                        QString(), QString(), nullptr);
    // The result of exec() is not used, so m_strValue1 must hold the title to keep also after a
    // cancel.
    dialog.exec();
    pItem->setTitle(dialog.m_strValue1);
    if (m_pProject)
        m_pProject->writeSettings();
}

void ChildWindowConfigViewer::slotRenameObject()
{
    renameConfigItem(g_pLastClickedItem);
}

void ChildWindowConfigViewer::setConfigItemPixmap(ConfigItem *pItem)
{
    trace("setConfigItemPixmap");
    if (!pItem)
        return;
    const QString strFile = FileChooser::getOpenFileName(m_pSubWindow, QStringLiteral("Open PNG file"),
                                                         m_dirProject.absolutePath(),
                                                         QStringLiteral("PNG files (*.png)"));
    // Cancelling the dialog yields an empty name and leaves the picture as it is.
    if (strFile.isEmpty())
        return;
    // Stored relative to the project directory, so the reference survives moving the project as a
    // whole. For a project in /p/demo, /p/demo/img/a.png becomes img/a.png and /p/b.png becomes
    // ../b.png.
    pItem->setPixmap(m_dirProject.relativeFilePath(strFile));
    pItem->writeSettings();
}

// Returns to the default picture. createItemMenu offers this only while the item's picture is set
// and differs from the default.
void ChildWindowConfigViewer::delConfigItemPixmap(ConfigItem *pItem)
{
    trace("delConfigItemPixmap");
    if (!pItem)
        return;
    pItem->setPixmap(pItem->m_strDefaultPicture);
    pItem->writeSettings();
}

void ChildWindowConfigViewer::slotSetObjectPixmap()
{
    setConfigItemPixmap(g_pLastClickedItem);
}

void ChildWindowConfigViewer::slotDelObjectPixmap()
{
    delConfigItemPixmap(g_pLastClickedItem);
}

// ------------------------------------------------------------ active flags

void ChildWindowConfigViewer::slotActivateObject()
{
    if (g_pLastClickedItem)
        g_pLastClickedItem->setActive(!g_pLastClickedItem->isActive());
}

void ChildWindowConfigViewer::slotActivateLine()
{
    trace("slotActivateLine");
    if (!g_pLastClickedLine)
        return;
    g_pLastClickedLine->setActive(!g_pLastClickedLine->isActive());
    writeSettings();
}

// -------------------------------------------------------------------- keys

void ChildWindowConfigViewer::slotKeyReleased(QString strText, QList<QGraphicsItem *> items)
{
    if (strText == QString(QChar(0x7F))) {
        if (items.size() == 1) {
            for (ConfigLine *pLine : std::as_const(m_lConfigLines)) {
                if (static_cast<QGraphicsItem *>(pLine) == items.first()) {
                    deleteConfigLine(pLine);
                    // The loop must end here, because deleteConfigLine has changed the list it
                    // runs over.
                    break;
                }
            }
        } else if (items.size() > 1) {
            for (const QGraphicsItem *pEntry : std::as_const(items)) {
                // Lines among the selected entries give null and are passed over; they go together
                // with their items. Each copy replaces the one before, so the last item deleted is
                // the one that can be pasted.
                ConfigItem *pItem = viewItem(pEntry);
                if (!pItem)
                    continue;
                copyConfigItem(pItem);
                deleteConfigItem(pItem);
            }
        }
    } else if (strText == QString(QChar(0x03))) {
        // There is room for one copied item only, so a larger selection is refused and the earlier
        // copy stays.
        if (items.size() > 1) {
            MsgBox::information(m_pSubWindow, QStringLiteral("Copy ConfigItem"),
                                QStringLiteral("You can't copy multiple items at once!"), QMessageBox::Ok);
        } else if (items.size() == 1) {
            if (ConfigItem *pItem = viewItem(items.first())) {
                copyConfigItem(pItem);
                g_pCopiedConfigItem = pItem;
            }
        }
    } else if (strText == QString(QChar(0x16))) {
        // Works from an original that still exists and does nothing without one; the remembered
        // values are pasted by slotPasteObject alone.
        cloneConfigItem(g_pCopiedConfigItem);
    }
}

// --------------------------------------------------------------- relations

void ChildWindowConfigViewer::relationCommand(const char *pszSlot, const char *pszOne, const char *pszMany,
                                              const std::function<void(ConfigItem *pClicked)> &one,
                                              const std::function<void(ConfigItem *pClicked, ConfigItem *pOther)> &each)
{
    const QString strSlot = kTrace + QLatin1String(pszSlot);
    qCDebug(lcShell).noquote() << strSlot;
    const QList<QGraphicsItem *> lSelected = m_pConfigScene->selectedItems();
    qCDebug(lcShell).noquote() << strSlot + QStringLiteral(": selected items: %1").arg(lSelected.size());
    ConfigItem *pClicked = g_pLastClickedItem;
    if (pClicked && lSelected.size() == 1) {
        qCDebug(lcShell).noquote() << strSlot + QStringLiteral(": ") + QLatin1String(pszOne);
        one(pClicked);
    } else if (pClicked && lSelected.size() > 1) {
        qCDebug(lcShell).noquote() << strSlot + QStringLiteral(": %1 %2").arg(QLatin1String(pszMany)).arg(lSelected.size() - 1);
        for (const QGraphicsItem *pEntry : lSelected) {
            ConfigItem *pItem = viewItem(pEntry);
            if (pItem && pItem != pClicked)
                each(pClicked, pItem);
        }
    }
    // The disconnect commands write like the connect commands, so that the
    // edit is not lost when the project is closed.
    writeSettings();
}

// The clicked item becomes the sender and the other selected items its receivers. Each relation is
// entered at both ends, because disconnecting and deleting clear the two ends separately.
void ChildWindowConfigViewer::slotConnectReceivers()
{
    relationCommand(
        "slotConnectReceivers", "only one item selected", "connect",
        [this](ConfigItem *pClicked) { singleConnectReceiver(pClicked); },
        [](ConfigItem *pClicked, ConfigItem *pItem) {
            pItem->addSource(pClicked);
            pClicked->addTarget(pItem);
            pClicked->createLineTo(pItem, true);
        });
}

// Mirror image of slotConnectReceivers: the other selected items send to the clicked one.
// createLine is called on the receiving item with the sender as argument, whereas createLineTo is
// called on the sender.
void ChildWindowConfigViewer::slotConnectSenders()
{
    relationCommand(
        "slotConnectSenders", "only one item selected", "connect",
        [this](ConfigItem *pClicked) { singleConnectSender(pClicked); },
        [](ConfigItem *pClicked, ConfigItem *pItem) {
            pItem->addTarget(pClicked);
            pClicked->addSource(pItem);
            pClicked->createLine(pItem);
        });
}

// With one item selected, all its outgoing relations and lines go; with more, just those leading
// to the selected items. deleteLineFrom is called on the receiver and names the sender.
void ChildWindowConfigViewer::slotDisconnectReceivers()
{
    relationCommand(
        "slotDisconnectReceivers", "remove all", "remove",
        [](ConfigItem *pClicked) {
            if (!pClicked->m_lTargets.isEmpty())
                pClicked->removeAllTargets();
            pClicked->deleteLinesOut();
        },
        [](ConfigItem *pClicked, ConfigItem *pItem) {
            pClicked->removeTarget(pItem);
            pItem->removeSource(pClicked);
            pItem->deleteLineFrom(pClicked);
        });
}

// Incoming counterpart of slotDisconnectReceivers: the clicked item is the receiver, so
// deleteLineFrom is called on it.
void ChildWindowConfigViewer::slotDisconnectSenders()
{
    relationCommand(
        "slotDisconnectSenders", "remove all", "remove",
        [](ConfigItem *pClicked) {
            pClicked->removeAllSources();
            pClicked->deleteLinesIn();
        },
        [](ConfigItem *pClicked, ConfigItem *pItem) {
            pItem->removeTarget(pClicked);
            pClicked->removeSource(pItem);
            pClicked->deleteLineFrom(pItem);
        });
}

// Connects by two separate commands. The first one only remembers its item, the second supplies
// the sender: A first and then B gives a connection from B to A. Choosing the same item twice
// cancels.
void ChildWindowConfigViewer::singleConnectSender(ConfigItem *SelectedItem)
{
    trace("singleConnectSender");
    ConfigItem *pPending = m_pSingleConnectSender;
    if (!pPending) {
        m_pSingleConnectSender = SelectedItem;
        return;
    }
    // Reset before the checks, so the second command ends the pending state whether or not a
    // connection results.
    m_pSingleConnectSender = nullptr;
    if (pPending == SelectedItem || !SelectedItem)
        return;
    qCDebug(lcShell).noquote() << kTrace + QStringLiteral("singleConnectSender: establish Connection from ")
            + pPending->getTitle() + QStringLiteral(" to ") + SelectedItem->getTitle();
    SelectedItem->addTarget(pPending);
    pPending->addSource(SelectedItem);
    pPending->createLine(SelectedItem);
}

// Works like singleConnectSender in the other direction: the remembered item sends and the second
// one receives, so A first and then B wires A to B.
void ChildWindowConfigViewer::singleConnectReceiver(ConfigItem *SelectedItem)
{
    trace("singleConnectReceiver");
    ConfigItem *pPending = m_pSingleConnectReceiver;
    if (!pPending) {
        m_pSingleConnectReceiver = SelectedItem;
        return;
    }
    m_pSingleConnectReceiver = nullptr;
    if (pPending == SelectedItem || !SelectedItem)
        return;
    qCDebug(lcShell).noquote() << kTrace + QStringLiteral("singleConnectReceiver: establish Connection from ")
            + SelectedItem->getTitle() + QStringLiteral(" to ") + pPending->getTitle();
    pPending->addTarget(SelectedItem);
    SelectedItem->addSource(pPending);
    SelectedItem->createLine(pPending);
}

// ----------------------------------------------------------- context menus

void ChildWindowConfigViewer::setMenuHook(MenuHook hook)
{
    s_menuHook = std::move(hook);
}

// A clicked item takes precedence over a clicked line, and the background menu is for neither. The
// menu passes to the caller, which has to delete it.
QMenu *ChildWindowConfigViewer::createContextMenu()
{
    if (g_pLastClickedItem)
        return createItemMenu(g_pLastClickedItem);
    if (g_pLastClickedLine) {
        g_pLastClickedLine->setSelected(true);
        return createLineMenu(g_pLastClickedLine);
    }
    return createBackgroundMenu();
}

void ChildWindowConfigViewer::openContextMenu(QPoint pos)
{
    qCDebug(lcShell).noquote() << kTrace + QStringLiteral("openContextMenu: g_pLastClickedItem =")
                       << static_cast<const void *>(g_pLastClickedItem);
    ++m_iContextMenus;
    QMenu *pMenu = createContextMenu();
    // A null point is (0, 0) and means that no position was given; the menu then stays where it
    // is.
    if (!pos.isNull())
        pMenu->move(pos);
    // A hook must be finished with the menu when it returns, as the menu is deleted right after.
    // exec() likewise returns only when the menu has been closed.
    if (s_menuHook)
        s_menuHook(pMenu);
    else
        pMenu->exec();
    delete pMenu;
}

QMenu *ChildWindowConfigViewer::createItemMenu(ConfigItem *pItem)
{
    auto *pMenu = new QMenu(nullptr);
    pMenu->setTitle(QStringLiteral("ConfigItem"));
    // A disabled entry serves as a heading and shows which item the menu is for.
    pMenu->addAction(shownName(pItem->getTitle()))->setEnabled(false);
    pMenu->addSeparator();
    if (pItem->isActive())
        addEntry(pMenu,
                 QIcon(ConfigItem::makeIconPixmap(pItem->m_strPicture, QStringLiteral("./images/inactive.png"))),
                 tr("Set Inactive"), this, &ChildWindowConfigViewer::slotActivateObject);
    else
        addEntry(pMenu, QIcon(pItem->pixmap()), tr("Set Active"), this, &ChildWindowConfigViewer::slotActivateObject);
    pMenu->addSeparator();
    // A window not built yet counts with its stored state.
    bool bDetached = false;
    if (ChildWindow *pWindow = pItem->getChildWindow())
        bDetached = pWindow->isDetached();
    // With a window present the second half is not evaluated and bDetached keeps the window's own
    // state. Otherwise the project fills bDetached from the deferred window. An item with neither
    // gets no Attach or Detach entry.
    if (pItem->getChildWindow() || (m_pProject && m_pProject->isChildWindowDeferred(pItem, &bDetached))) {
        if (bDetached)
            addEntry(pMenu, configureIcon(), tr("Attach"), this, &ChildWindowConfigViewer::slotAttachChildWindow);
        else
            addEntry(pMenu, configureIcon(), tr("Detach"), this, &ChildWindowConfigViewer::slotDetachChildWindow);
    }
    addEntry(pMenu, configureIcon(), tr("Rename"), this, &ChildWindowConfigViewer::slotRenameObject);
    addEntry(pMenu, configureIcon(), tr("Set Pixmap"), this, &ChildWindowConfigViewer::slotSetObjectPixmap);
    if (!pItem->m_strPicture.isEmpty() && pItem->m_strPicture != pItem->m_strDefaultPicture)
        addEntry(pMenu, configureIcon(), tr("Del Pixmap"), this, &ChildWindowConfigViewer::slotDelObjectPixmap);
    pMenu->addSeparator();
    addEntry(pMenu, configureIcon(), tr("Copy"), this, &ChildWindowConfigViewer::slotCopyObject);
    addEntry(pMenu, configureIcon(), tr("Delete"), this, &ChildWindowConfigViewer::slotDeleteObject);
    pMenu->addSeparator();
    addEntry(pMenu, configureIcon(), tr("Connect Receivers"), this, &ChildWindowConfigViewer::slotConnectReceivers);
    addEntry(pMenu, configureIcon(), tr("Disconnect Receivers"), this,
             &ChildWindowConfigViewer::slotDisconnectReceivers);
    addEntry(pMenu, configureIcon(), tr("Connect Senders"), this, &ChildWindowConfigViewer::slotConnectSenders);
    addEntry(pMenu, configureIcon(), tr("Disconnect Senders"), this, &ChildWindowConfigViewer::slotDisconnectSenders);
    // The item gets the menu last, so entries it appends come after the common ones.
    pItem->openContextMenu(pMenu);
    return pMenu;
}

QMenu *ChildWindowConfigViewer::createLineMenu(ConfigLine *pLine)
{
    auto *pMenu = new QMenu(nullptr);
    pMenu->setTitle(QStringLiteral("ConfigLine"));
    pMenu->addAction(QStringLiteral("ConfigLine"))->setEnabled(false);
    pMenu->addSeparator();
    if (pLine->isActive())
        addEntry(pMenu, QIcon(QStringLiteral("./images/inactive.png")), tr("Set Inactive"), this,
                 &ChildWindowConfigViewer::slotActivateLine);
    else
        addEntry(pMenu, QIcon(QStringLiteral("./images/active.png")), tr("Set Active"), this,
                 &ChildWindowConfigViewer::slotActivateLine);
    pMenu->addSeparator();
    addEntry(pMenu, configureIcon(), tr("Delete"), this, &ChildWindowConfigViewer::slotDeleteLine);
    return pMenu;
}

QMenu *ChildWindowConfigViewer::createBackgroundMenu()
{
    // Has the view as parent, unlike the item and line menus; openContextMenu still deletes it as
    // soon as it is closed.
    auto *pMenu = new QMenu(m_pConfigView);
    pMenu->setTitle(QStringLiteral("ConfigView"));
    pMenu->addAction(QStringLiteral("ConfigViewer: %1").arg(shownName(m_strTitle)))->setEnabled(false);
    pMenu->addSeparator();
    addEntry(pMenu, configureIcon(), tr("&Rename ConfigViewer"), this, &ChildWindowConfigViewer::slotRenameConfigViewer);
    pMenu->addSeparator();
    addEntry(pMenu, configureIcon(), tr("&Move ConfigViewer"), this, &ChildWindowConfigViewer::slotMoveConfigViewer);
    pMenu->addSeparator();
    addEntry(pMenu, configureIcon(), tr("Paste"), this, &ChildWindowConfigViewer::slotPasteObject);
    pMenu->addSeparator();
    // One entry per item kind of the menu; a kind no feature registered is shown
    // disabled. The kinds without an item class are enabled and add nothing.
    for (const ConfigItemKind &kind : ConfigItemFactory::menuKinds()) {
        // The text is known only at run time, so a translation is found just when the translation
        // files hold the same source text under this class.
        QAction *pAction = pMenu->addAction(QIcon(kind.strPicture), tr(kind.strMenuText.toLatin1().constData()));
        // Copied out of the loop's reference, because the handler below runs long after the loop
        // has ended.
        const ConfigItem::ItemType eItemType = kind.eItemType;
        if (kind.pNewSlot)
            connect(pAction, &QAction::triggered, this, kind.pNewSlot);
        else
            connect(pAction, &QAction::triggered, this, [this, eItemType] { newItemOfKind(eItemType); });
        pAction->setEnabled(bool(kind.creator) || !ConfigItemFactory::hasItemClass(eItemType));
    }
    return pMenu;
}
