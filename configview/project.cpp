/*
 * Runs one open project: its settings store, its backup copy, its windows and the devices and
 * simulation objects it starts. Construction opens the store, settles the backup and reads the
 * settings; openConfigViewer then builds the view whose items ask for their windows. Those windows
 * live in one slot list per kind, either built or waiting for their first showing, with
 * m_hashDeferred naming the waiting items. Settings changes gather in the store until store() or
 * saveAs() writes the file. Opened workers go into the global list g_lThreadObjectHandles.
 */
#include "configview/project.h"
#include "configview/configviewlog.h"

#include "configview/childwindow.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/dialogrename.h"
#include "configview/itemidentity.h"
#include "configview/itemkeys.h"
#include "configview/projectmanager.h"
#include "configview/subwindow.h"
#include "configview/treewidgetitem.h"
#include "core/globals.h"
#include "core/msgbox.h"
#include "core/runningcode.h"
#include "core/settings.h"
#include "core/settingsstore.h"
#include "core/stoplook.h"
#include "core/thread.h"
#include "core/writeguard.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"
#include "devices/workerobject.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QMainWindow>
#include <QStatusBar>
#include <QTextStream>
#include <QTreeWidgetItem>

#include <algorithm>

namespace {

// A static inside the function exists from the first call on, so the creator can be set while
// other globals are still being constructed.
SimObjectCreator &simObjectCreator()
{
    static SimObjectCreator creator;
    return creator;
}

using F = ChildWindowFactory;

// Whether the file holds exactly baText (false when it cannot be read).
bool fileHolds(const QString &strFile, const QByteArray &baText)
{
    // Sizes are compared first, so a file of another length is not read at all. The rest is read
    // in pieces of 1 MiB (1 << 20 bytes) and compared as it comes, without a second copy of a
    // large file in memory.
    QFile file(strFile);
    if (file.size() != baText.size() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArrayView text(baText);
    qsizetype iAt = 0;
    while (!file.atEnd()) {
        const QByteArray baPiece = file.read(1 << 20);
        // An empty piece before the end is a read error. The size test comes before sliced(),
        // which must not be asked for more than is left when the file has grown since the first
        // look.
        if (baPiece.isEmpty() || baPiece.size() > text.size() - iAt || baPiece != text.sliced(iAt, baPiece.size()))
            return false;
        iAt += baPiece.size();
    }
    return iAt == text.size() && file.error() == QFileDevice::NoError;
}

// The groups that start with one of the words, word after word, each in the
// order of the file: one walk through the groups of a file that may hold a
// great many keys, where one walk per word would read them all again.
QStringList groupsStartingWith(const QString &strFile, std::initializer_list<QLatin1String> lWords)
{
    // The words must not be prefixes of one another, or a group would be listed twice. For the
    // words A and B, a file with B1, A2, A1 gives A2, A1, B1.
    const QStringList lAll = Settings(strFile, QSettings::IniFormat).childGroups();
    QStringList lGroups;
    for (const QLatin1String &word : lWords) {
        for (const QString &strGroup : lAll) {
            if (strGroup.startsWith(word))
                lGroups.append(strGroup);
        }
    }
    return lGroups;
}

} // namespace

// Leaves early with m_strOpenError set when the file cannot be opened or a stop is asked for;
// m_pStore is then null, and methods such as store() and saveAs() return false.
Project::Project(QString strFile, QMainWindow *pMainWindow, ProjectManager *pManager)
    : QObject(nullptr)
    , m_strProjectName(strFile)
    , m_strSettingsFile(strFile)
    , m_pMainWindow(pMainWindow)
    , m_pProjectManager(pManager)
{
    // Keeps a script engine that gets hold of the object from deleting it in its garbage
    // collection.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);

    if (!openStore())
        return;
    if (Thread::stopRequested()) {
        // Asked to end while the file was read: no backup is made, nothing opens.
        m_pStore.reset();
        m_strOpenError = QStringLiteral("%1 was not opened: %2.").arg(m_strSettingsFile, Thread::stopReason());
        return;
    }
    // Before readSettings, since restoring the backup replaces the file and reopens the store.
    handleBackup();
    if (Settings::isReadOnlyFile(m_strSettingsFile))
        qCDebug(lcShell).noquote()
            << QStringLiteral("Project::Project: %1 is read-only, changes will not be saved").arg(m_strSettingsFile);
    readSettings();
}

bool Project::openStore()
{
    // The remembered answer of changed() belongs to the old store's revision; the new store counts
    // its own.
    m_bChangedKnown = false;
    m_pStore.reset();
    QString strError;
    // A file that does not exist yet is a new project.
    m_pStore = SettingsStore::open(m_strSettingsFile, true, &strError);
    m_strOpenError = strError;
    return m_pStore != nullptr;
}

// Decides m_bOwnsBackup, on which refreshing the backup after a save and removing it at close
// depend. A refused copy, and in the daemon a differing or missing one, leaves the flag untouched;
// an equal copy, one just made, or one the user was asked about sets it.
void Project::handleBackup()
{
    // A backup that equals the file is taken as this project's own. A
    // different one stays: the daemon has nobody to ask and keeps it, the
    // window asks whether it is to replace the file.
    const QString strBackup = getBackupFileName();
    // A backup another user may have planted is not this project's: it is
    // neither offered, written nor removed. Ours is read once, through the
    // descriptor it was judged on.
    QByteArray baBackup;
    bool bBackup = false;
    const QString strPlanted = readOwnCopy(strBackup, m_strSettingsFile, &baBackup, &bBackup);
    if (!strPlanted.isEmpty()) {
        warn(m_pMainWindow, QStringLiteral("Open Project"), strPlanted + QStringLiteral("\nNo backup copy is kept."));
        return;
    }
    if (!bBackup) {
        // The daemon keeps no backup: the file changes only when it is saved.
        if (!g_bDaemon && QFile::exists(m_strSettingsFile)) {
            qCDebug(lcShell) << "Project::Project: Make a new backup";
            // From the text the store read a moment ago: the file is not read again.
            const QByteArray baText = m_pStore->text();
            // Stoppable: when the program is asked to end during the copy, no backup is made and
            // none is owned.
            m_bOwnsBackup = replaceFile(m_strSettingsFile, strBackup, QStringLiteral("Open Project"), true, &baText);
        }
        return;
    }
    // The store holds the file's text as it was read a moment ago.
    if (QFileInfo::exists(m_strSettingsFile) && baBackup == m_pStore->text()) {
        qCDebug(lcShell) << "Project::Project: keep Backup";
        m_bOwnsBackup = true;
        return;
    }
    if (g_bDaemon) {
        qCDebug(lcShell).noquote() << QStringLiteral("Project::Project: the backup %1 differs from the project file; "
                                                     "both are kept as they are")
                                          .arg(strBackup);
        return;
    }
    // Both answers make the backup ours. After No it keeps its differing text until the next
    // successful save replaces it or the close removes it.
    const QMessageBox::StandardButton eAnswer = MsgBox::information(
        m_pMainWindow, QStringLiteral("Open Project"),
        QStringLiteral("A backup file exists:\n") + strBackup + QStringLiteral("\nDo you want to restore it?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    m_bOwnsBackup = true;
    if (eAnswer == QMessageBox::No) {
        qCDebug(lcShell) << "Project::Project: keep Backup";
        return;
    }
    qCDebug(lcShell) << "Project::Project: restore from Backup";
    // The backup must itself be a project: otherwise the file stays.
    const QString strError = SettingsStore::checkText(strBackup, baBackup);
    if (!strError.isEmpty()) {
        warn(m_pMainWindow, QStringLiteral("Open Project"),
             strError + QStringLiteral("\nThe project file was left as it was."));
        return;
    }
    // The store holds the text of the file about to be replaced, so it goes first; openStore then
    // reads whatever the file contains after the copy, restored or not.
    m_pStore.reset();
    replaceFile(strBackup, m_strSettingsFile, QStringLiteral("Open Project"), false, &baBackup);
    openStore();
}

Project::~Project()
{
    // The viewer goes first, while the store its items read and write through is still there.
    closeConfigViewer();
    // Nobody is asked here: the object is half gone.
    if (m_bOwnsBackup)
        removeBackup(QStringLiteral("Close Project"), true);
    m_pStore.reset();
    qCDebug(lcShell) << "Project::~Project: project closed";
}

// Takes the backup away ahead of the destructor, where a refusal can still be shown in a box.
// removeBackup clears m_bOwnsBackup, so the destructor does not try again.
void Project::closeBackup(bool bQuiet)
{
    if (m_bOwnsBackup)
        removeBackup(QStringLiteral("Close Project"), bQuiet);
}

void Project::warn(QWidget *pParent, const QString &strTitle, const QString &strText)
{
    // The daemon shows a box as a line on its output; the log file gets it too
    // when it is another stream.
    if (!g_bDaemon || (g_pLogFile && g_pLogFile != stdout))
        qCDebug(lcShell).noquote() << strTitle + QStringLiteral(": ") + strText;
    MsgBox::warning(pParent, strTitle, strText, QMessageBox::Ok);
}

// ------------------------------------------------------------------ windows

QList<ChildWindow *> Project::getChildWindows(ChildWindowFactory::WindowKind eKind) const
{
    return childWindows({eKind});
}

QList<ChildWindow *> Project::childWindows(std::initializer_list<ChildWindowFactory::WindowKind> lKinds) const
{
    QList<ChildWindow *> lWindows;
    for (const ChildWindowFactory::WindowKind eKind : lKinds) {
        if (eKind < 0 || eKind >= F::count())
            continue;
        // A slot that waits for its window, or whose window is gone, has a null pWindow and is
        // passed over.
        for (const WindowSlot &slot : m_lChildWindows[eKind]) {
            if (slot.pWindow)
                lWindows.append(slot.pWindow.data());
        }
    }
    return lWindows;
}

// pFlag picks a bool member of the kind's description, such as bSimulation; null takes the windows
// of every kind.
QList<ChildWindow *> Project::childWindows(bool ChildWindowKind::*pFlag) const
{
    QList<ChildWindow *> lWindows;
    for (int i = 0; i < F::count(); ++i) {
        if (!pFlag || F::kind(F::WindowKind(i))->*pFlag)
            lWindows += childWindows({F::WindowKind(i)});
    }
    return lWindows;
}

// The configuration viewer is not among them: it has no slot, so callers that mean it too handle
// m_pConfigViewer themselves.
QList<ChildWindow *> Project::allChildWindows() const
{
    return childWindows(nullptr);
}

// fn may close windows or even the project. The windows are therefore listed beforehand through
// guarded pointers, and each is looked up once more before its turn: if fn closes B while at A in
// A, B, C, then B is skipped and C still gets its call. A window opened meanwhile is not visited.
// pThis is tested before a member is touched again.
void Project::forEachWindow(bool ChildWindowKind::*pFlag, const std::function<void(ChildWindow *pWindow)> &fn) const
{
    const QPointer<const Project> pThis(this);
    const QList<ChildWindow *> lNow = childWindows(pFlag);
    const QList<QPointer<ChildWindow>> lWindows(lNow.cbegin(), lNow.cend());
    for (const QPointer<ChildWindow> &pWindow : lWindows) {
        if (!pThis)
            return;
        if (pWindow && childWindows(pFlag).contains(pWindow.data()))
            fn(pWindow);
    }
}

void Project::removeChildWindow(ChildWindow *pChildWindow)
{
    // Slots that wait have a null pWindow: a null argument would compare equal to them and drop
    // them all.
    if (!pChildWindow)
        return;
    for (QList<WindowSlot> &lSlots : m_lChildWindows)
        lSlots.removeIf([pChildWindow](const WindowSlot &slot) { return slot.pWindow == pChildWindow; });
}

// Builds the item's window of that kind; null without item, kind, registered creator or created
// window. For a waiting window the call goes out to the item and comes back: openChildWindow,
// itemWindow(), openChildWindow again. The inner call does the building, since m_pBuildingDeferred
// then names the item.
ChildWindow *Project::openChildWindow(ChildWindowFactory::WindowKind eKind, ConfigItem *pConfigItem)
{
    const ChildWindowKind *pKind = ChildWindowFactory::kind(eKind);
    if (!pConfigItem || !pKind)
        return nullptr;
    // The item's own window, waiting so far: the item builds it, as it builds
    // what goes with it (its tool bar's actions on the window).
    if (m_pBuildingDeferred != pConfigItem && deferredSlot(eKind, pConfigItem)) {
        const ConfigItem *pOuter = m_pBuildingDeferred;
        m_pBuildingDeferred = pConfigItem;
        ChildWindow *pBuilt = pConfigItem->itemWindow();
        // The outer value is put back rather than null, as building one item's window can lead to
        // building another's.
        m_pBuildingDeferred = pOuter;
        // The slot has been filled when it no longer waits; otherwise the item did not build the
        // window and this call goes on to do it.
        if (!deferredSlot(eKind, pConfigItem))
            return pBuilt;
    }
    // A window that waits keeps its group until its item writes under another name.
    const WindowSlot *pWaiting = deferredSlot(eKind, pConfigItem);
    const QString strKey = pWaiting ? pWaiting->strDeferredGroup : pConfigItem->getItemName();
    qCDebug(lcShell).noquote() << QStringLiteral("Project::%1: strKey=").arg(pKind->strOpenName) + strKey;
    if (!pKind->creator) {
        qCDebug(lcShell).noquote() << QStringLiteral("Project::%1: no window class registered").arg(pKind->strOpenName);
        return nullptr;
    }
    ChildWindow *pWindow = pKind->creator(this, pConfigItem, strKey);
    if (!pWindow)
        return nullptr;
    TreeWidgetItem *pEntry = nullptr;
    // Searched anew, not taken from pWaiting: the creator may have changed the slot lists, which
    // would leave that pointer dangling.
    if (WindowSlot *pSlot = deferredSlot(eKind, pConfigItem)) {
        // The window takes the place and the entry of the one that waited,
        // and the project's name as a window made at open would have it now.
        pWindow->setProjectName(m_strProjectName);
        // Read before the slot is overwritten below, which clears its deferred fields.
        pEntry = pSlot->pDeferredEntry;
        *pSlot = WindowSlot{pWindow};
        m_hashDeferred.remove(pConfigItem);
        // While waiting, the entry stood for the item; from now on it stands for the window.
        if (pEntry)
            pEntry->m_pObject = pWindow->getSubWindow();
    } else {
        m_lChildWindows[eKind].append(WindowSlot{pWindow});
        if (m_pProjectTreeItem) {
            pEntry = new TreeWidgetItem({strKey, pKind->strTreeType}, this, pWindow->getSubWindow(), pKind->strIcon);
            m_pProjectTreeItem->addChild(pEntry);
        }
    }
    if (pEntry)
        pWindow->setProjectTreeItem(pEntry);
    pWindow->setTitle(pConfigItem->getTitle());
    return pWindow;
}

// The hash settles the case of an item that does not wait without a walk through the list. The
// returned pointer holds until the list of that kind changes.
const Project::WindowSlot *Project::deferredSlot(ChildWindowFactory::WindowKind eKind,
                                                 const ConfigItem *pConfigItem) const
{
    const auto it = m_hashDeferred.constFind(pConfigItem);
    if (it == m_hashDeferred.cend() || *it != eKind)
        return nullptr;
    for (const WindowSlot &slot : m_lChildWindows[eKind]) {
        if (slot.pDeferredItem == pConfigItem)
            return &slot;
    }
    return nullptr;
}

Project::WindowSlot *Project::deferredSlot(ChildWindowFactory::WindowKind eKind, const ConfigItem *pConfigItem)
{
    return const_cast<WindowSlot *>(std::as_const(*this).deferredSlot(eKind, pConfigItem));
}

// Reserves the place of a window in list and tree without building it. An item can wait for one
// window at a time, since m_hashDeferred holds one kind per item; a second request is ignored.
void Project::deferChildWindow(ChildWindowFactory::WindowKind eKind, ConfigItem *pConfigItem, bool bDetached)
{
    const ChildWindowKind *pKind = ChildWindowFactory::kind(eKind);
    if (!pConfigItem || !pKind || m_hashDeferred.contains(pConfigItem))
        return;
    qCDebug(lcShell).noquote() << QStringLiteral("Project::%1: strKey=%2, built when first shown")
                                      .arg(pKind->strOpenName, pConfigItem->getItemName());
    WindowSlot slot;
    slot.pDeferredItem = pConfigItem;
    // The group is fixed now: the item may take another name later, while the window's keys stay
    // in this one until moveDeferredChildWindow moves them.
    slot.strDeferredGroup = pConfigItem->getItemName();
    slot.bDetached = bDetached;
    if (m_pProjectTreeItem) {
        // The entry refers to the item, as there is no sub-window yet; openChildWindow puts the
        // window in.
        slot.pDeferredEntry =
            new TreeWidgetItem({pConfigItem->getTitle(), pKind->strTreeType}, this, pConfigItem, pKind->strIcon);
        m_pProjectTreeItem->addChild(slot.pDeferredEntry);
    }
    m_lChildWindows[eKind].append(slot);
    m_hashDeferred.insert(pConfigItem, eKind);
    // An item that goes takes the entry with it (the address alone is compared).
    connect(pConfigItem, &QObject::destroyed, this, [this, pConfigItem]() { dropDeferredChildWindow(pConfigItem); });
}

bool Project::isChildWindowDeferred(const ConfigItem *pConfigItem, bool *pbDetached) const
{
    const auto it = m_hashDeferred.constFind(pConfigItem);
    if (it == m_hashDeferred.cend())
        return false;
    const WindowSlot *pSlot = deferredSlot(ChildWindowFactory::WindowKind(*it), pConfigItem);
    if (pSlot && pbDetached)
        *pbDetached = pSlot->bDetached;
    return pSlot != nullptr;
}

void Project::setDeferredTitle(const ConfigItem *pConfigItem, const QString &strTitle)
{
    const auto it = m_hashDeferred.constFind(pConfigItem);
    if (it == m_hashDeferred.cend())
        return;
    if (WindowSlot *pSlot = deferredSlot(ChildWindowFactory::WindowKind(*it), pConfigItem);
        pSlot && pSlot->pDeferredEntry)
        pSlot->pDeferredEntry->setData(0, Qt::DisplayRole, strTitle);
}

// Follows an item that gets another group name while its window waits. An empty or unchanged name
// moves nothing.
void Project::moveDeferredChildWindow(const ConfigItem *pConfigItem, const QString &strGroup)
{
    const auto it = m_hashDeferred.constFind(pConfigItem);
    if (it == m_hashDeferred.cend() || strGroup.isEmpty())
        return;
    WindowSlot *pSlot = deferredSlot(ChildWindowFactory::WindowKind(*it), pConfigItem);
    if (!pSlot || pSlot->strDeferredGroup == strGroup)
        return;
    qCDebug(lcShell).noquote()
        << QStringLiteral("Project::moveDeferredChildWindow: %1 -> %2").arg(pSlot->strDeferredGroup, strGroup);
    // The keys move while the slot still knows the old group; after that the slot takes the new
    // name.
    ChildWindow::moveWindowKeys(m_strSettingsFile, pSlot->strDeferredGroup, strGroup, pConfigItem->getTitle());
    pSlot->strDeferredGroup = strGroup;
    // The target group may hold a value of its own, so the flag is read again from there; without
    // the key it is false.
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    pSlot->bDetached = readBool(settings, QStringLiteral("Detached"), false);
}

// Called when an item is destroyed, also long after its window was built; the hash then has no
// entry and nothing happens.
void Project::dropDeferredChildWindow(const ConfigItem *pConfigItem)
{
    const auto it = m_hashDeferred.constFind(pConfigItem);
    if (it == m_hashDeferred.cend())
        return;
    // Taken before erase(), which invalidates the iterator.
    QList<WindowSlot> &lSlots = m_lChildWindows[*it];
    m_hashDeferred.erase(it);
    for (qsizetype i = 0; i < lSlots.size(); ++i) {
        if (lSlots.at(i).pDeferredItem != pConfigItem)
            continue;
        delete lSlots.at(i).pDeferredEntry;
        lSlots.removeAt(i);
        return;
    }
}

void Project::buildDeferredChildWindows()
{
    // The items are collected first, because itemWindow() can rewrite the slot lists being walked.
    QList<ConfigItem *> lItems;
    for (int i = 0; i < F::count(); ++i) {
        for (const WindowSlot &slot : std::as_const(m_lChildWindows[i])) {
            if (slot.pDeferredItem)
                lItems.append(slot.pDeferredItem);
        }
    }
    for (ConfigItem *pItem : std::as_const(lItems)) {
        // An item destroyed meanwhile has left the hash through its destroyed signal, so the
        // pointer is used as a mere key until it is found there.
        if (m_hashDeferred.contains(pItem))
            pItem->itemWindow();
    }
}

// The number is passed to the viewer's slot; the overload with an item goes to openChildWindow
// instead. The pairs after it follow the same pattern.
void Project::openLogViewer(int n)
{
    if (m_pConfigViewer)
        m_pConfigViewer->slotOpenLogViewer(n);
}

ChildWindow *Project::openLogViewer(ConfigItem *pConfigItem)
{
    return openChildWindow(F::WK_LOGVIEWER, pConfigItem);
}

void Project::openTraceViewer(int n)
{
    if (m_pConfigViewer)
        m_pConfigViewer->slotOpenTraceViewer(n);
}

ChildWindow *Project::openTraceViewer(ConfigItem *pConfigItem)
{
    return openChildWindow(F::WK_TRACEVIEWER, pConfigItem);
}

void Project::openUserInterface(int n)
{
    if (m_pConfigViewer)
        m_pConfigViewer->slotOpenUserInterface(n);
}

ChildWindow *Project::openUserInterface(ConfigItem *pConfigItem)
{
    return openChildWindow(F::WK_USERINTERFACE, pConfigItem);
}

void Project::openTerminalObject(int n)
{
    if (m_pConfigViewer)
        m_pConfigViewer->slotOpenTerminalObject(n);
}

ChildWindow *Project::openTerminalObject(ConfigItem *pConfigItem)
{
    return openChildWindow(F::WK_TERMINALOBJECT, pConfigItem);
}

void Project::openTestObject(int n)
{
    if (m_pConfigViewer)
        m_pConfigViewer->slotOpenTestObject(n);
}

ChildWindow *Project::openTestObject(ConfigItem *pConfigItem)
{
    return openChildWindow(F::WK_TESTOBJECT, pConfigItem);
}

void Project::openTranslatorObject(int n)
{
    if (m_pConfigViewer)
        m_pConfigViewer->slotOpenTranslatorObject(n);
}

ChildWindow *Project::openTranslatorObject(ConfigItem *pConfigItem)
{
    return openChildWindow(F::WK_TRANSLATOROBJECT, pConfigItem);
}

void Project::openPlotter(int n)
{
    if (m_pConfigViewer)
        m_pConfigViewer->slotOpenPlotter(n);
}

ChildWindow *Project::openPlotter(ConfigItem *pConfigItem)
{
    return openChildWindow(F::WK_PLOTTER, pConfigItem);
}

// Closes and deletes a window. The viewer takes its own way; a window of a kind without
// bClosedByProject, or one the project does not know, stays open.
void Project::slotCloseChildWindow(ChildWindow *pChildWindow)
{
    qCDebug(lcShell) << "Project::slotCloseChildWindow: pChildWindow=" << static_cast<void *>(pChildWindow);
    qCDebug(lcShell) << "Project::slotCloseChildWindow: ConfigViewer="
             << static_cast<void *>(pChildWindow && pChildWindow == static_cast<ChildWindow *>(m_pConfigViewer)
                                        ? pChildWindow
                                        : nullptr);
    // This order serves the trace alone; closing goes by the kind indexes further down.
    const F::WindowKind aCloseOrder[] = {F::WK_LOGVIEWER, F::WK_TRACEVIEWER, F::WK_USERINTERFACE,
                                         F::WK_TERMINALOBJECT, F::WK_TESTOBJECT, F::WK_PLOTTER};
    for (const F::WindowKind eKind : aCloseOrder) {
        const bool bInList = pChildWindow && childWindows({eKind}).contains(pChildWindow);
        qCDebug(lcShell).noquote() << QStringLiteral("Project::slotCloseChildWindow: %1=").arg(
            ChildWindowFactory::kind(eKind)->strTreeType)
                           << static_cast<void *>(bInList ? pChildWindow : nullptr);
    }
    if (!pChildWindow)
        return;
    if (pChildWindow == static_cast<ChildWindow *>(m_pConfigViewer)) {
        closeConfigViewer();
        return;
    }
    // A window is in the list of its kind only.
    for (int i = 0; i < F::count(); ++i) {
        const F::WindowKind eKind = F::WindowKind(i);
        if (!ChildWindowFactory::kind(eKind)->bClosedByProject || !childWindows({eKind}).contains(pChildWindow))
            continue;
        // The window hears of its end while it is still listed. It then leaves the lists and the
        // item before it is deleted, so neither is left with a dangling pointer.
        pChildWindow->aboutToClose();
        removeChildWindow(pChildWindow);
        // The item keeps no pointer to a window that is gone.
        if (ConfigItem *pItem = pChildWindow->getConfigItem(); pItem && pItem->m_pChildWindow == pChildWindow)
            pItem->m_pChildWindow = nullptr;
        delete pChildWindow;
        return;
    }
}

void Project::hideChildWindows()
{
    for (ChildWindow *pWindow : allChildWindows())
        pWindow->hideWindow();
}

void Project::showChildWindows()
{
    // Windows that wait are built to be shown.
    buildDeferredChildWindows();
    for (ChildWindow *pWindow : allChildWindows())
        pWindow->showWindow();
}

void Project::hideToolBar()
{
    if (m_pConfigViewer)
        m_pConfigViewer->showToolBar(false);
}

void Project::activate()
{
    if (m_pProjectManager)
        m_pProjectManager->activateProject(this);
}

// ----------------------------------------------------------------- settings

quint64 Project::settingsRevision() const
{
    return m_pStore ? m_pStore->revision() : 0;
}

void Project::readSettings()
{
    readSettings(false);
}

void Project::rereadSettings()
{
    readSettings(true);
}

// Reads in the order project keys, windows, viewer. With bChangedItemsOnly the viewer is asked for
// the view and the changed items; the windows are read in full either way.
void Project::readSettings(bool bChangedItemsOnly)
{
    {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Project"));
        // The present name is the default, so a file without ProjectName keeps the path the
        // constructor set.
        m_strProjectName = readText(settings, QStringLiteral("ProjectName"), m_strProjectName);
        const bool bExpanded = readBool(settings, QStringLiteral("ProjectTreeExpanded"), false);
        if (m_pProjectTreeItem)
            m_pProjectTreeItem->setExpanded(bExpanded);
        settings.endGroup();
    }
    for (ChildWindow *pWindow : childWindows(&ChildWindowKind::bReadSettings))
        pWindow->readSettings();
    if (!m_pConfigViewer)
        return;
    if (bChangedItemsOnly)
        m_pConfigViewer->readViewAndChangedItems();
    else
        m_pConfigViewer->readSettings();
}

// Writes into the store, not to the disk: store() or saveAs() does that, which is why saveAs()
// calls this first.
void Project::writeSettings()
{
    qCDebug(lcShell).noquote() << QStringLiteral("Project::writeSettings: to: ") + m_strSettingsFile;
    qCDebug(lcShell).noquote() << QStringLiteral("Project::writeSettings: m_strProjectName=") + m_strProjectName;
    {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Project"));
        settings.setValue(QStringLiteral("ProjectName"), m_strProjectName);
        settings.setValue(QStringLiteral("ProjectTreeExpanded"),
                          m_pProjectTreeItem && m_pProjectTreeItem->isExpanded());
        settings.endGroup();
    }
    if (m_pConfigViewer)
        m_pConfigViewer->writeSettings();
}

void Project::acceptAsUnchanged()
{
    // The answer of changed() can turn without a new revision here, so the remembered one is
    // dropped.
    m_bChangedKnown = false;
    if (m_pStore)
        m_pStore->acceptAsUnchanged();
}

// Brackets a stretch of writes with beginFillIn and endFillIn on the store for as long as the
// object lives, so that an early return cannot leave it open. Without project or store it does
// nothing.
Project::FillIn::FillIn(Project *pProject)
    : m_pProject(pProject)
    , m_pStore(pProject ? pProject->m_pStore.get() : nullptr)
{
    if (m_pStore)
        m_pStore->beginFillIn();
}

// The store must be the one that was begun: one opened anew in between has no fill-in to end.
Project::FillIn::~FillIn()
{
    // A project closed meanwhile took its store along.
    if (m_pStore && m_pProject && m_pProject->m_pStore.get() == m_pStore)
        m_pStore->endFillIn();
}

void Project::reportSettingsProblems()
{
    QList<ChildWindow *> lWindows = allChildWindows();
    if (m_pConfigViewer)
        lWindows.append(m_pConfigViewer);
    // While a window still waits for its place, nothing is taken from the store, so the problems
    // stay there for a later call.
    if (std::any_of(lWindows.cbegin(), lWindows.cend(), [](const ChildWindow *p) { return p->isPlacePending(); }))
        return;
    const QStringList lProblems = m_pStore ? m_pStore->takeProblems() : QStringList();
    if (lProblems.isEmpty())
        return;
    // Keeps the box readable: of 23 problems, 20 are listed and the last line says "... and 3
    // more".
    const int kShown = 20;
    QStringList lShown = lProblems.mid(0, kShown);
    if (lProblems.size() > kShown)
        lShown.append(QStringLiteral("... and %1 more").arg(lProblems.size() - kShown));
    warn(m_pMainWindow, QStringLiteral("Open Project"),
         QStringLiteral("Values of %1 that are not used as written:\n").arg(m_strSettingsFile)
             + lShown.join(QLatin1Char('\n')));
}

// Several calls in one round of the event loop give one report, made after the present work is
// done. As this is the context object, a project deleted before that drops the call.
void Project::reportSettingsProblemsSoon()
{
    if (m_bReportQueued)
        return;
    m_bReportQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Cleared before the report, whose box runs an event loop: a request made meanwhile
            // queues a new one.
            m_bReportQueued = false;
            reportSettingsProblems();
        },
        Qt::QueuedConnection);
}

void Project::setFileName(QString strFileName)
{
    m_strSettingsFile = strFileName;
    if (m_pProjectTreeItem)
        m_pProjectTreeItem->setText(2, strFileName);
    // Every window learns the new file, so none keeps writing into the old one.
    for (ChildWindow *pWindow : allChildWindows())
        pWindow->setFileName(strFileName);
    if (m_pConfigViewer)
        m_pConfigViewer->setFileName(strFileName);
}

void Project::setProjectName(QString strProjectName)
{
    m_strProjectName = strProjectName;
    if (m_pProjectTreeItem)
        m_pProjectTreeItem->setText(0, strProjectName);
    for (ChildWindow *pWindow : allChildWindows())
        pWindow->setProjectName(strProjectName);
    if (m_pConfigViewer)
        m_pConfigViewer->setProjectName(strProjectName);
}

QString Project::showRenameDialog(QString strTitle)
{
    qCDebug(lcShell) << "Project::showRenameDialog";
    DialogRename dialog(strTitle, QString(), m_strProjectName, QString(), QString(), nullptr);
    dialog.exec();
    // After Cancel m_strValue1 still holds the name passed in, so no test of the answer is needed.
    // The windows are not told here; setProjectName does that.
    m_strProjectName = dialog.m_strValue1;
    if (m_pProjectTreeItem)
        m_pProjectTreeItem->setText(0, m_strProjectName);
    return m_strProjectName;
}

// ------------------------------------------------------------ backup copy

bool Project::replaceFile(const QString &strFrom, const QString &strTo, const QString &strWhat, bool bStoppable,
                          const QByteArray *pbaFrom)
{
    // Copies a file whole: the target is either replaced at once or left as it was. The content
    // comes from pbaFrom when the caller has read it already, else from strFrom. strError gathers
    // the reason from whichever step failed, and an empty one at the end means success. An empty
    // fnStopped stands for a copy that is not to be stopped.
    const std::function<bool()> fnStopped = bStoppable ? std::function<bool()>(&Thread::stopRequested) : nullptr;
    QString strError;
    QFile source(strFrom);
    QByteArray baText;
    bool bWritten = false;
    // The backup is written only over our own copy, judged as it is replaced:
    // another user may have put theirs there since it was read.
    const bool bBackup = strTo == getBackupFileName();
    const auto write = [&](const QByteArray &baContent) {
        return bBackup ? writeOwnCopy(strTo, m_strSettingsFile, baContent, &strError, fnStopped)
                       : writeFileAtomically(strTo, baContent, &strError, fnStopped);
    };
    if (Settings::isReadOnlyFile(strTo)) {
        strError = QStringLiteral("The file is read-only.");
    } else if (pbaFrom) {
        if (!(bWritten = write(*pbaFrom)) && strError.isEmpty())
            strError = QStringLiteral("The file could not be written.");
    } else if (!source.open(QIODevice::ReadOnly)) {
        strError = source.errorString();
    } else {
        StopLook look(fnStopped);
        if (!bStoppable) {
            baText = source.readAll();
        } else {
            // In pieces of the look's room, into one buffer grown as the file is read.
            baText.reserve(qsizetype(qMax<qint64>(source.size(), 0)));
            for (;;) {
                const QByteArray baPiece = source.read(qint64(look.room()));
                baText += baPiece;
                // An empty piece means end or error, told apart by source.error() below;
                // look.after() ends the loop at a stop.
                if (baPiece.isEmpty() || look.after(baPiece.size()))
                    break;
            }
        }
        if (source.error() != QFileDevice::NoError)
            strError = source.errorString();
        // Whole or not at all, and never through a link another user planted.
        else if (!look.stopped() && !(bWritten = write(baText)) && strError.isEmpty())
            strError = QStringLiteral("The file could not be written.");
    }
    if (!bWritten && bStoppable && Thread::stopRequested()) {
        // Asked to end: strTo stays as it was, nobody is asked.
        qCDebug(lcShell).noquote() << QStringLiteral("Project::replaceFile: %1 not copied to %2: %3")
                                          .arg(strFrom, strTo, Thread::stopReason());
        return false;
    }
    if (strError.isEmpty())
        return true;
    const QString strText =
        QStringLiteral("%1 could not be copied to %2:\n%3\nThe file %2 was left as it was.").arg(strFrom, strTo, strError);
    qWarning().noquote() << QStringLiteral("Project::replaceFile: ") + strText;
    MsgBox::warning(m_pMainWindow, strWhat, strText, QMessageBox::Ok);
    return false;
}

// False can also mean that the file was saved but its backup could not be renewed, as the result
// of refreshBackup() is passed on.
bool Project::store()
{
    qCDebug(lcShell).noquote() << QStringLiteral("Project::store: save ") + m_strSettingsFile;
    if (!m_pStore)
        return false;
    QString strError;
    m_bChangedKnown = false;
    m_bSaveFailed = !m_pStore->save(&strError);
    if (m_bSaveFailed) {
        // Lets saveFailedSinceChange() tell an old failure from new content: after a failure at
        // revision 12 it is true while the store stays at 12 and false once an edit makes it 13.
        m_iFailedRevision = m_pStore->revision();
        warn(m_pMainWindow, QStringLiteral("Save Project"), strError);
        return false;
    }
    return refreshBackup();
}

bool Project::saveFailedSinceChange() const
{
    return m_bSaveFailed && m_pStore && m_pStore->revision() == m_iFailedRevision;
}

bool Project::refreshBackup()
{
    // A project without a backup of its own has nothing to renew, which counts as success.
    if (!m_bOwnsBackup)
        return true;
    // Judged as at open: what another user may have put there since is not
    // ours and is neither written nor removed. Ours is read once.
    const QString strBackup = getBackupFileName();
    QByteArray baBackup;
    bool bBackup = false;
    const QString strRefused = readOwnCopy(strBackup, m_strSettingsFile, &baBackup, &bBackup);
    if (!strRefused.isEmpty()) {
        // Given up, so that closing does not try to remove a copy that is not ours.
        m_bOwnsBackup = false;
        warn(m_pMainWindow, QStringLiteral("Save Project"),
             strRefused
                 + QStringLiteral("\nThe file %1 was left as it was.\nNo backup copy is kept.").arg(strBackup));
        return false;
    }
    if (bBackup && fileHolds(m_strSettingsFile, baBackup))
        return true;
    qCDebug(lcShell).noquote() << QStringLiteral("Project::store: copy the project to ") + strBackup;
    return replaceFile(m_strSettingsFile, strBackup, QStringLiteral("Save Project"));
}

void Project::removeBackup(const QString &strWhat, bool bQuiet)
{
    // Ours since the open, unless replaced since: what the save would not
    // take as ours is named and left as it is.
    const QString strBackup = getBackupFileName();
    const QString strRefused = removeOwnCopy(strBackup, m_strSettingsFile);
    // Cleared whether or not the removal worked, so it is tried once and a later save under this
    // name makes no new backup.
    m_bOwnsBackup = false;
    if (strRefused.isEmpty())
        return;
    const QString strText = strRefused + QStringLiteral("\nThe file %1 was left as it was.").arg(strBackup);
    if (!bQuiet) {
        warn(m_pMainWindow, strWhat, strText);
        return;
    }
    // The quiet form must not open a box, since the destructor uses it: the text goes to the log
    // and, with its line breaks turned into spaces, to the status bar.
    qWarning().noquote() << strWhat + QStringLiteral(": ") + strText;
    if (m_pMainWindow && m_pMainWindow->statusBar())
        m_pMainWindow->statusBar()->showMessage(strWhat + QStringLiteral(": ") + QString(strText).replace(u'\n', u' '));
}

bool Project::saveAs(const QString &strFileName)
{
    if (!m_pStore)
        return false;
    // Every item and window writes its state while the old name still leads to the project.
    writeSettings();
    QString strError;
    m_bChangedKnown = false;
    // A failure here leaves name, windows and old backup untouched, so the project goes on under
    // its old file.
    if (!m_pStore->save(&strError, strFileName)) {
        warn(m_pMainWindow, QStringLiteral("Save Project as"), strError);
        return false;
    }
    // Before setFileName(): removeBackup() judges the copy by the file name the project still has.
    if (m_bOwnsBackup)
        removeBackup(QStringLiteral("Save Project as"));
    setFileName(strFileName);
    // Claiming the backup of the new name makes refreshBackup() create it, unless a copy that is
    // not ours is in the way. The daemon claims none, and the call returns true.
    m_bOwnsBackup = !g_bDaemon;
    return refreshBackup();
}

// The store goes back to the saved state; windows and items keep what they show until their
// settings are read again.
bool Project::restore()
{
    qCDebug(lcShell) << "Project::restore";
    // The file holds the saved state: only what was changed since goes.
    if (m_pStore)
        m_pStore->revert();
    return m_pStore != nullptr;
}

bool Project::changed()
{
    if (!m_pStore)
        return false;
    // Asked again with nothing written since: the same answer (a close after
    // the save's look at a large project costs nothing more).
    const quint64 uRevision = m_pStore->revision();
    // With the answer known at revision 7, a second call at 7 returns at once, and a write that
    // makes it 8 compares again. openStore(), store(), saveAs() and acceptAsUnchanged() drop the
    // answer, since they change what is compared against.
    if (m_bChangedKnown && uRevision == m_uChangedRevision)
        return m_bChanged;
    const QStringList lChanges = m_pStore->changes(5);
    for (const QString &strChange : lChanges)
        qCDebug(lcShell).noquote() << QStringLiteral("Project::changed: ") + strChange;
    qCDebug(lcShell) << (lChanges.isEmpty() ? "Project::changed: false" : "Project::changed: true");
    m_bChangedKnown = true;
    m_uChangedRevision = uRevision;
    m_bChanged = !lChanges.isEmpty();
    return m_bChanged;
}

void Project::removeFile()
{
    WriteGuard::remove(m_strSettingsFile, nullptr);
}

// ------------------------------------------------------------------- view

bool Project::openConfigViewer(QTreeWidgetItem *pProjectItem)
{
    // Set before the viewer is created: windows opened or deferred while its items come up hang
    // their entries under this item. Null means a project without tree entries.
    m_pProjectTreeItem = pProjectItem;
    m_pConfigViewer = ChildWindowConfigViewer::create(this);
    if (m_pConfigViewer->getTitle().isEmpty())
        m_pConfigViewer->setTitle(QStringLiteral("ConfigViewer"));
    if (m_pProjectTreeItem) {
        auto *pEntry = new TreeWidgetItem({m_pConfigViewer->getTitle(), QStringLiteral("ConfigViewer")}, this,
                                          m_pConfigViewer->getSubWindow(), QStringLiteral("./images/configviewer.png"));
        m_pProjectTreeItem->addChild(pEntry);
        m_pConfigViewer->setProjectTreeItem(pEntry);
    }
    return true;
}

void Project::closeConfigViewer()
{
    if (!m_pConfigViewer)
        return;
    m_pConfigViewer->aboutToClose();
    // The member is cleared before the delete, so code run by the viewer's destructor finds no
    // half-destroyed viewer here. aboutToClose() above still has it.
    ChildWindowConfigViewer *pViewer = m_pConfigViewer;
    m_pConfigViewer = nullptr;
    delete pViewer;
}

void Project::connectConfigViewer()
{
    if (m_pConfigViewer && !m_bConnected)
        m_pConfigViewer->connectConfigItems();
}

void Project::disconnectConfigViewer()
{
    if (m_pConfigViewer && m_bConnected)
        m_pConfigViewer->disconnectConfigItems();
}

// ---------------------------------------------------------------- running

void Project::startDevice()
{
    if (m_pConfigViewer && !m_bConnected)
        m_pConfigViewer->startDevice();
}

void Project::stopDevice()
{
    if (m_pConfigViewer)
        m_pConfigViewer->stopDevice();
}

// The viewer starts before the windows. Either may end the project, so pThis is tested before each
// further use of a member.
void Project::startSimulation()
{
    const QPointer<Project> pThis(this);
    if (m_pConfigViewer)
        m_pConfigViewer->startSimulation();
    if (!pThis)
        return;
    forEachWindow(&ChildWindowKind::bSimulation, [](ChildWindow *pWindow) { pWindow->startSimulation(); });
    if (pThis)
        m_bSimulationStarted = true;
}

// Passes the request to the windows and to the project's workers. The handle list is global, so
// handles of other projects are skipped, as are objects that are not WorkerObjects.
void Project::requestStop(const QString &strReason)
{
    for (ChildWindow *pWindow : allChildWindows())
        pWindow->requestStop(strReason);
    for (const ThreadObjectHandle &handle : std::as_const(g_lThreadObjectHandles)) {
        if (handle.m_pProject != this)
            continue;
        if (auto *pWorker = dynamic_cast<WorkerObject *>(handle.m_pObject))
            pWorker->requestStop(strReason);
    }
}

void Project::withdrawStop()
{
    for (ChildWindow *pWindow : allChildWindows())
        pWindow->withdrawStop();
}

void Project::stopSimulation()
{
    const QPointer<Project> pThis(this);
    if (m_pConfigViewer)
        m_pConfigViewer->stopSimulation();
    if (!pThis)
        return;
    forEachWindow(&ChildWindowKind::bSimulation, [](ChildWindow *pWindow) { pWindow->stopSimulation(); });
    if (pThis)
        m_bSimulationStarted = false;
}

namespace {

// A registry entry for a worker group: keys, its item group and that item's targets.
ThreadObjectHandle makeHandle(Project *pProject, const QString &strFile, const QString &strGroup,
                              const QString &strDeviceName)
{
    // The group's name is looked up as ItemName of a ConfigItem group: for ComDevice2 this may
    // find ConfigItem5, whose TargetItem list becomes the handle's targets. Without such an item
    // no targets are set.
    ThreadObjectHandle handle;
    handle.m_pProject = pProject;
    const QString strConfigItem = getConfigItemByItemName(strFile, strGroup);
    handle.setKeys(strFile, strGroup, strDeviceName, strConfigItem);
    if (!strConfigItem.isEmpty()) {
        Settings settings(strFile, QSettings::IniFormat);
        handle.m_lTargetItems = settings.value(strConfigItem + QLatin1Char('/') + ItemKeys::TargetItem).toStringList();
    }
    handle.m_iUsageCount = 0;
    return handle;
}

// The first registered communication object on that device that may be shared
// (a child process is never shared).
ComObject *sharableComObject(const QString &strDeviceName)
{
    // The list is global and m_pProject is not compared, so projects naming the same device share
    // its thread.
    for (const ThreadObjectHandle &handle : std::as_const(g_lThreadObjectHandles)) {
        auto *pComObject = qobject_cast<ComObject *>(handle.m_pObject);
        if (!pComObject || handle.m_eDeviceType == ComObject::DT_PROCESS)
            continue;
        if (handle.m_strDeviceName == strDeviceName)
            return pComObject;
    }
    return nullptr;
}

} // namespace

// Tries the object's own title, then the item in the view, then the item's group in the file, and
// last the group name itself. For group ComDevice2 an own title "ComDevice2" says nothing new, and
// the search goes on.
QString Project::deviceTitle(const QString &strGroup, const QString &strOwnTitle) const
{
    // A group whose settings could not be read keeps its name as title.
    if (!strOwnTitle.isEmpty() && strOwnTitle != strGroup)
        return strOwnTitle;
    if (m_pConfigViewer) {
        for (const ConfigItem *pItem : std::as_const(m_pConfigViewer->m_lConfigItems)) {
            if (pItem->getItemName() == strGroup && !pItem->getTitle().isEmpty())
                return pItem->getTitle();
        }
    }
    const QString strItem = getConfigItemByItemName(m_strSettingsFile, strGroup);
    const QString strItemTitle =
        strItem.isEmpty() ? QString() : ItemIdentity::read(m_strSettingsFile, strItem).strTitle;
    return strItemTitle.isEmpty() ? strGroup : strItemTitle;
}

void Project::clearDeviceErrors()
{
    m_lDeviceErrors.clear();
    if (m_pConfigViewer) {
        for (ConfigItem *pItem : std::as_const(m_pConfigViewer->m_lConfigItems))
            pItem->setDeviceError(QString());
    }
    updateTreeItemMark();
}

// Adds to the list behind the project entry's tool tip and marks the group's item in the view. The
// list keeps one entry per failure, so several devices add up until clearDeviceErrors().
void Project::markDeviceError(const QString &strGroup, const QString &strTitle, const QString &strReason)
{
    m_lDeviceErrors.append(strTitle + QStringLiteral(": ") + strReason);
    if (m_pConfigViewer) {
        for (ConfigItem *pItem : std::as_const(m_pConfigViewer->m_lConfigItems)) {
            if (pItem->getItemName() == strGroup)
                pItem->setDeviceError(strReason);
        }
    }
    updateTreeItemMark();
}

void Project::updateTreeItemMark()
{
    if (!m_pProjectTreeItem)
        return;
    const bool bFailed = !m_lDeviceErrors.isEmpty();
    const QString strTip =
        bFailed ? QStringLiteral("Devices that failed to open:\n") + m_lDeviceErrors.join(QLatin1Char('\n')) : QString();
    for (int iColumn = 0; iColumn < m_pProjectTreeItem->columnCount(); ++iColumn) {
        // A default QBrush takes the colour back to the one of the view.
        m_pProjectTreeItem->setForeground(iColumn, bFailed ? QBrush(Qt::red) : QBrush());
        m_pProjectTreeItem->setToolTip(iColumn, strTip);
    }
}

// A clear truth value from the file decides at once. Otherwise a missing flag means inactive,
// while a flag that is there but unreadable takes the state of the item in the view, or false
// without one.
bool Project::objectActive(const QString &strGroup, const QVariant &value) const
{
    bool bActive = false;
    if (isTruthValue(value, &bActive))
        return bActive;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    // A group without the flag is not opened.
    if (!settings.contains(QStringLiteral("Active")))
        return false;
    bool bItemActive = false;
    if (m_pConfigViewer) {
        for (const ConfigItem *pItem : std::as_const(m_pConfigViewer->m_lConfigItems)) {
            if (pItem->getItemName() == strGroup) {
                bItemActive = pItem->isActive();
                break;
            }
        }
    }
    return readBool(settings, QStringLiteral("Active"), bItemActive);
}

void Project::openComObjects()
{
    clearDeviceErrors();
    const QStringList lGroups = groupsStartingWith(
        m_strSettingsFile,
        {QLatin1String("ComDevice"), QLatin1String("ZemaCanObject"), QLatin1String("OptolyzerObject")});
    // The three lists run parallel to lGroups: index i belongs to the same group in each, and
    // value(i) gives an empty QVariant where a list is shorter.
    const QList<QVariant> lDeviceNames = getValuesOfKey(m_strSettingsFile, lGroups, QStringLiteral("DeviceName"));
    const QList<QVariant> lActive = getValuesOfKey(m_strSettingsFile, lGroups, QStringLiteral("Active"));
    const QList<QVariant> lDeviceTypes = getValuesOfKey(m_strSettingsFile, lGroups, QStringLiteral("DeviceType"));

    for (int i = 0; i < lGroups.size(); ++i) {
        if (!objectActive(lGroups.at(i), lActive.value(i)))
            continue;
        const QString &strGroup = lGroups.at(i);
        const QString strGroupDeviceName = lDeviceNames.value(i).toString();
        const bool bProcess =
            ComObject::deviceTypeFromText(lDeviceTypes.value(i).toString()) == ComObject::DT_PROCESS;
        // Looked up in each round, so a group can also share the thread of one opened just before:
        // with ComDevice1 and ComDevice2 on the same device name, the second object is made on the
        // first one's thread.
        ComObject *pShared = bProcess ? nullptr : sharableComObject(strGroupDeviceName);

        ThreadObjectHandle handle = makeHandle(this, m_strSettingsFile, strGroup,
                                               strGroupDeviceName.isEmpty() ? strGroup : strGroupDeviceName);
        auto *pComObject = pShared ? new ComObject(m_strSettingsFile, strGroup, pShared->comThread())
                                   : new ComObject(m_strSettingsFile, strGroup);
        pComObject->setRunOwner(this);
        handle.m_pObject = pComObject;
        handle.m_eDeviceType = pComObject->deviceType();

        if (handle.open()) {
            g_lThreadObjectHandles.append(handle);
            // Started through the copy in the list, since that one lives on and the local handle
            // ends with this round.
            g_lThreadObjectHandles.last().startDevice();
            continue;
        }
        const QString strName = deviceTitle(strGroup, pComObject->title());
        markDeviceError(strGroup, strName, handle.errorString());
        MsgBox::warning(m_pMainWindow, QStringLiteral("Error on opening device"),
                        QStringLiteral("Opening of device '%1' failed:\n%2").arg(strName, handle.errorString()),
                        QMessageBox::Ok);
        // After the messages, which still need the error text and the object's title; the handle
        // is closed before its object is deleted.
        handle.close();
        delete pComObject;
    }
}

void Project::openSimObjects()
{
    const QStringList lGroups = getGroupsWithPrefix(m_strSettingsFile, QStringLiteral("SimObject"));
    const QList<QVariant> lFileNames = getValuesOfKey(m_strSettingsFile, lGroups, QStringLiteral("FileName"));
    const QList<QVariant> lActive = getValuesOfKey(m_strSettingsFile, lGroups, QStringLiteral("Active"));
    const QList<QVariant> lTitles = getValuesOfKey(m_strSettingsFile, lGroups, QStringLiteral("Title"));
    for (int i = 0; i < lGroups.size(); ++i) {
        if (!objectActive(lGroups.at(i), lActive.value(i)))
            continue;
        if (!simObjectCreator()) {
            qCDebug(lcShell).noquote() << QStringLiteral("Project::openSimObjects: no simulation objects, left out: ")
                    + lGroups.at(i);
            continue;
        }
        ThreadObjectHandle handle = makeHandle(this, m_strSettingsFile, lGroups.at(i), lFileNames.value(i).toString());
        handle.m_eDeviceType = 0;
        handle.m_pObject = simObjectCreator()(this, m_strSettingsFile, lGroups.at(i));
        // The object is not registered in this case, so it is deleted here; delete accepts the
        // null of a creator that made nothing.
        if (!handle.m_pObject || !handle.open()) {
            delete handle.m_pObject;
            continue;
        }
        g_lThreadObjectHandles.append(handle);
        // Opened with a script that stopped at an error: it runs what it defined, and
        // the user is told as of a device that failed.
        if (const QString strError = handle.errorString(); !strError.isEmpty()) {
            const QString strName = lTitles.value(i).toString().isEmpty() ? lGroups.at(i) : lTitles.value(i).toString();
            reportLoadFailure(lGroups.at(i), strName, QStringLiteral("script"), strError);
        }
    }
}

void Project::reportLoadFailure(const QString &strGroup, const QString &strName, const QString &strWhat,
                                const QString &strReason)
{
    // Marked before the box, which runs an event loop, so the tree shows the failure while the box
    // is open.
    markDeviceError(strGroup, strName, strReason);
    MsgBox::warning(m_pMainWindow, QStringLiteral("Error on loading ") + strWhat,
                    QStringLiteral("Loading of %1 '%2' failed:\n%3").arg(strWhat, strName, strReason), QMessageBox::Ok);
}

// Must be called before openSimObjects(), which leaves out simulation groups while no creator is
// set.
void Project::setSimObjectCreator(SimObjectCreator creator)
{
    simObjectCreator() = std::move(creator);
}

// ---------------------------------------------------------------- messages

void Project::sendMessage(const Message &msg)
{
    Message mStamped(msg);
    mStamped.m_strSourceProject = m_strProjectName;
    if (m_pProjectManager)
        m_pProjectManager->sendMessage(mStamped);
}

void Project::receiveMessage(const Message &msg)
{
    if (m_pConfigViewer)
        m_pConfigViewer->receiveMessage(msg);
}
