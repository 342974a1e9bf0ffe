#include "configview/childwindow.h"
#include "configview/configviewlog.h"

#include "configview/dialogrename.h"
#include "configview/itemkeys.h"
#include "configview/project.h"
#include "configview/projectmanager.h"
#include "configview/subwindow.h"
#include "configview/treewidgetitem.h"
#include "configview/windowplace.h"
#include "configview/windowtitle.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/settingsstore.h"

#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

// Set in windowStateChanged when a window becomes active, and cleared by that window's destructor
// so that it does not dangle.
ChildWindow *g_pActiveChildWindow = nullptr;

namespace {

// The sub-window's geometry when the group stores none, or one no screen shows.
const QRect kDefaultGeometry(0, 0, 100, 100);

} // namespace

// Without a project the file name is empty and there is no main window, so the sub-window becomes
// a window of its own.
ChildWindow::ChildWindow(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey)
    : QWidget(nullptr)
    , m_strSettingsKey(strSettingsKey)
    , m_pConfigItem(pConfigItem)
    , m_pProject(pProject)
{
    if (pProject) {
        m_strSettingsFile = pProject->getFileName();
        m_strProjectName = pProject->getFileName();
        m_pMainWindow = pProject->getMainWindow();
    }
    m_dirProject = QDir(QFileInfo(m_strSettingsFile).absolutePath());
    // Must come before the sub-window is made: m_bDetached, read here, decides whether it goes
    // into the area.
    readSettings(false);

    QMdiArea *pArea = m_bDetached ? nullptr : mdiArea();
    m_pSubWindow = new SubWindow(subWindowTitle(), this);
    if (pArea)
        pArea->addSubWindow(m_pSubWindow);
    // Installed before the first show, so that m_rectNormal follows the geometry from the start.
    m_pSubWindow->installEventFilter(this);
    // Queued, so the project's slot runs from the event loop and not inside the call that emits
    // the signal.
    if (pProject)
        connect(this, &ChildWindow::signalCloseChildWindow, pProject, &Project::slotCloseChildWindow,
                Qt::QueuedConnection);

    m_pStatusBar = new QStatusBar(nullptr);
    m_pCentralWidget = new QWidget(nullptr);
    m_pCurrentWidget = m_pCentralWidget;
    m_pSubWindow->setWidget(m_pCentralWidget);
    showSubWindow();
    m_bHidden = false;

    m_pLayout = new QVBoxLayout(m_pCentralWidget);
    m_pLayout->setSpacing(0);
    // Just high enough for one text line: a font of 13 pixels gives a bar of 17.
    m_pStatusBar->setFixedHeight(QFontInfo(m_pStatusBar->font()).pixelSize() + 4);
    m_pLayout->addWidget(m_pStatusBar);

    // The first show came before the layout existed; this one starts with the layout and status
    // bar in place.
    m_pSubWindow->hide();
    showSubWindow();
    // Applies what the first pass only read, and sets m_bHidden again from the file. It ends in
    // writeSettings, and during construction that virtual call runs this class's version, not a
    // subclass's.
    readSettings(true);
}

// The sub-window loses its pointer back to this window before it is deleted, so it cannot reach an
// object that is half gone. The tool bar pointer is a QPointer: if the main window has already
// deleted the bar, it is null and the delete does nothing.
ChildWindow::~ChildWindow()
{
    if (g_pActiveChildWindow == this)
        g_pActiveChildWindow = nullptr;
    deleteProjectTreeItem();
    if (m_pSubWindow) {
        m_pSubWindow->m_pChildWindow = nullptr;
        delete m_pSubWindow;
    }
    delete m_pToolBar;
}

// Also null when the central widget is not a QMdiArea; callers then treat the sub-window as a
// window of its own.
QMdiArea *ChildWindow::mdiArea() const
{
    return m_pMainWindow ? qobject_cast<QMdiArea *>(m_pMainWindow->centralWidget()) : nullptr;
}

void ChildWindow::aboutToClose()
{
}

// Only redirects later reads and writes and derives the project directory: /a/b/p.nvp gives /a/b.
// Nothing is read or written here.
void ChildWindow::setFileName(QString strFileName)
{
    m_strSettingsFile = strFileName;
    m_dirProject = QDir(QFileInfo(strFileName).absolutePath());
}

// Refreshes names and flags and leaves a stored geometry unapplied. When the group stores no
// geometry, an existing sub-window is still set to the default one.
void ChildWindow::readSettings()
{
    readSettings(false);
}

void ChildWindow::readSettings(bool bApply)
{
    bool bHasGeometry = false;
    QRect rectGeometry;
    {
        // Lives in its own block so that it is gone before showWindow or hideWindow below opens
        // the same file to write.
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Project"));
        m_strProjectName = readText(settings, QStringLiteral("ProjectName"), m_strProjectName);
        settings.endGroup();
        // A window without a group yet (a new item's) still gets the default
        // size when it is made.
        if (m_strSettingsKey.isEmpty() && !bApply)
            return;
        if (!m_strSettingsKey.isEmpty()) {
            settings.beginGroup(m_strSettingsKey);
            m_bHidden = readBool(settings, QStringLiteral("Hidden"), false);
            m_bDetached = readBool(settings, QStringLiteral("Detached"), false);
            // Not used, but written back: a value that is none stays.
            readBool(settings, QStringLiteral("Active"), m_bActive);
            const QString strTitle = readText(settings, ItemKeys::Title, m_strSettingsKey);
            bHasGeometry = settings.contains(ItemKeys::Geometry);
            rectGeometry = readRect(settings, ItemKeys::Geometry, kDefaultGeometry, kGeometryLimit);
            const QVariant stored = settings.value(ItemKeys::Geometry);
            if (bApply) {
                // Each applying read judges the place anew, so a wait left from an earlier one is
                // dropped.
                m_bPlacePending = false;
                QMdiArea *pArea = m_pSubWindow ? m_pSubWindow->mdiArea() : nullptr;
                if (!bHasGeometry || !m_pSubWindow || g_bDaemon) {
                    // A daemon shows nothing.
                } else if (!pArea || pArea->isVisible()) {
                    rectGeometry = placeSeen(settings, rectGeometry);
                } else {
                    // In an area not shown yet (its size not its last) the place
                    // is judged when the window is first shown there; its size now.
                    m_bPlacePending = true;
                    m_rectPlacePending = rectGeometry;
                    rectGeometry = withSize(rectGeometry, kDefaultGeometry);
                }
                // Filled only when the geometry to be shown differs from the stored value; an
                // invalid QVariant means that nothing was replaced and writeSettings may write
                // freely.
                m_varGeometryReplaced = bHasGeometry && !sameSettingValue(stored, rectGeometry) ? stored : QVariant();
                m_rectStandIn = rectGeometry;
            }
            settings.endGroup();
            setTitle(strTitle);
        }
    }
    // The constructor's first pass ends here, as there is no sub-window yet.
    if (!m_pSubWindow)
        return;
    setShownTitle(m_pSubWindow, subWindowTitle());
    if (!bHasGeometry)
        m_pSubWindow->setGeometry(kDefaultGeometry);
    else if (bApply)
        m_pSubWindow->setGeometry(rectGeometry);
    // A hidden widget gets its move and resize events only when it is shown, so eventFilter may
    // not have seen this geometry yet.
    if (bApply || !bHasGeometry)
        m_rectNormal = m_pSubWindow->geometry();
    // Both calls write the window group, so an applying read also writes the file.
    if (bApply) {
        if (m_bHidden)
            hideWindow();
        else
            showWindow();
    }
}

// Needs an existing sub-window, and settings must already be in the window's group, because the
// geometry key is used relative to it. Moves nothing itself: callers apply the returned rectangle
// and remember the stored value.
QRect ChildWindow::placeSeen(const QSettings &settings, const QRect &rectStored) const
{
    // A window of its own is seen on a screen, one in the main window in its area.
    QMdiArea *pArea = m_pSubWindow->mdiArea();
    QRect rectInto;
    QString strWhere;
    QRect rectSeen;
    if (pArea) {
        // Seen at some size of the main window: kept. One no size shows
        // comes into the area as it is now, where it covers no window in view.
        rectInto = areaSeen(pArea);
        strWhere = QStringLiteral("the main window's area");
        rectSeen = withSize(rectStored, kDefaultGeometry);
        if (!isSeenIn(rectSeen, {rectInto})) {
            const QRect rectNow = pArea->viewport()->rect();
            QList<QRect> lInView;
            // Windows that are hidden or minimized, and this one itself, do not block a place.
            for (const QMdiSubWindow *pOther : pArea->subWindowList()) {
                if (pOther != m_pSubWindow && pOther->isVisible() && !pOther->isMinimized())
                    lInView.append(pOther->geometry());
            }
            // A null rectangle means that no free place was found; the window is then brought into
            // the current area even if it covers others.
            const QRect rectFree = placeCoveringNone(rectSeen.size(), rectNow, lInView);
            rectSeen = rectFree.isNull() ? seenPlace(rectStored, {rectNow}, rectNow, kDefaultGeometry, false) : rectFree;
        }
    } else {
        rectInto = screenInto(m_pMainWindow);
        strWhere = QStringLiteral("a screen");
        rectSeen = seenPlace(rectStored, screenAreas(), rectInto, kDefaultGeometry, true);
    }
    qCDebug(lcShell).noquote() << QStringLiteral("ChildWindow::placeSeen: %1 in %2 (%3, %4, %5, %6): %7")
                                      .arg(m_strSettingsKey, strWhere)
                                      .arg(rectInto.x())
                                      .arg(rectInto.y())
                                      .arg(rectInto.width())
                                      .arg(rectInto.height())
                                      .arg(rectSeen == rectStored ? QStringLiteral("as stored")
                                                                  : QStringLiteral("replaced"));
    // Reported only when the place changed, so a geometry used as stored leaves no message.
    if (rectSeen != rectStored)
        keepNotUsedAsWritten(settings, ItemKeys::Geometry, QStringLiteral("invalid value"), rectSeen,
                             seenPlaceAllowed(rectStored, strWhere));
    return rectSeen;
}

// Tests isHidden and not isVisible: a sub-window shown inside an area that is not on screen yet is
// neither hidden nor visible, and it still waits.
bool ChildWindow::isPlacePending() const
{
    return m_bPlacePending && m_pSubWindow && !m_pSubWindow->isHidden();
}

// Can be queued more than once, by repeated Show events; clearing the flag first makes the later
// calls return at once. While the sub-window is hidden the flag stays set, so the next Show event
// queues a new call.
void ChildWindow::placeWhenShown()
{
    // Closed meanwhile: judged when it is shown again.
    if (!m_bPlacePending || m_pSubWindow->isHidden())
        return;
    m_bPlacePending = false;
    placePending();
    // The values of the open are named together once the last window of it
    // that waited for its place has it.
    if (m_pProject)
        m_pProject->reportSettingsProblemsSoon();
}

void ChildWindow::placePending()
{
    // Moved meanwhile: where it was put stays.
    if (m_pSubWindow->geometry().topLeft() != m_rectStandIn.topLeft())
        return;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    const QVariant stored = settings.value(ItemKeys::Geometry);
    const QRect rectSeen = placeSeen(settings, m_rectPlacePending);
    if (rectSeen == m_rectPlacePending)
        return;
    m_varGeometryReplaced = stored;
    m_rectStandIn = rectSeen;
    m_pSubWindow->setGeometry(rectSeen);
}

// Only observes: the event is passed on to the base class in each case. While the sub-window is
// minimized its moves and resizes are skipped, so m_rectNormal keeps the last full geometry.
bool ChildWindow::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    if (pWatched == m_pSubWindow) {
        // The geometry of the window before it was minimized is the one it keeps.
        if ((pEvent->type() == QEvent::Move || pEvent->type() == QEvent::Resize) && !m_pSubWindow->isMinimized())
            m_rectNormal = m_pSubWindow->geometry();
        else if (pEvent->type() == QEvent::Show && m_bPlacePending)
            // Once the main window that shows the area has been laid out.
            QMetaObject::invokeMethod(this, &ChildWindow::placeWhenShown, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

// An empty rectangle without a sub-window. A minimized one whose normal geometry was never
// recorded reports its current geometry.
QRect ChildWindow::normalGeometry() const
{
    if (!m_pSubWindow)
        return QRect();
    return m_pSubWindow->isMinimized() && m_rectNormal.isValid() ? m_rectNormal : m_pSubWindow->geometry();
}

// A key that is not empty becomes the window's group from now on; the group under the former key
// is not removed here. An empty argument means the current key, and a window without any key
// writes nothing.
void ChildWindow::writeSettings(QString strSettingsKey)
{
    if (!strSettingsKey.isEmpty())
        m_strSettingsKey = strSettingsKey;
    if (m_strSettingsKey.isEmpty())
        return;
    const QRect rectGeometry = normalGeometry();
    if (m_varGeometryReplaced.isValid()) {
        // Where the stand-in put it (its size as the window's contents need):
        // the stored text stays until the window is moved. A window manager
        // may have put a window of its own there by its frame.
        const bool bInPlace = m_pSubWindow
            && (rectGeometry.topLeft() == m_rectStandIn.topLeft()
                || (m_pSubWindow->isWindow() && m_pSubWindow->frameGeometry().topLeft() == m_rectStandIn.topLeft()));
        // Has to come before writeWindowKeys, which sets this same rectangle: the store must know
        // by then that it stands for the stored value.
        if (bInPlace)
            // The store is found by the path a settings object on the file opens.
            SettingsStore::keepAsWritten(Settings(m_strSettingsFile, QSettings::IniFormat).fileName(),
                                         m_strSettingsKey + QStringLiteral("/") + ItemKeys::Geometry,
                                         m_varGeometryReplaced, rectGeometry);
        else
            m_varGeometryReplaced = QVariant();
    }
    // Without a sub-window the null pointer leaves the geometry in the file as it is.
    writeWindowKeys(m_strSettingsFile, m_strSettingsKey, m_strTitle, m_bActive, m_bHidden, m_bDetached,
                    m_pSubWindow ? &rectGeometry : nullptr);
}

// Static, so that moveWindowKeys can write a group without having a window.
void ChildWindow::writeWindowKeys(const QString &strFile, const QString &strGroup, const QString &strTitle,
                                  bool bActive, bool bHidden, bool bDetached, const QRect *pGeometry)
{
    Settings settings(strFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    settings.setValue(ItemKeys::Title, strTitle);
    settings.setValue(QStringLiteral("Active"), bActive);
    settings.setValue(QStringLiteral("Hidden"), bHidden);
    settings.setValue(QStringLiteral("Detached"), bDetached);
    if (pGeometry)
        settings.setValue(ItemKeys::Geometry, *pGeometry);
    settings.endGroup();
}

// Copies without building a window: the geometry is taken as read, with no check that it can be
// seen. The group strFrom is left in place. Empty or equal names do nothing.
void ChildWindow::moveWindowKeys(const QString &strFile, const QString &strFrom, const QString &strTo,
                                 const QString &strTitle)
{
    if (strFrom.isEmpty() || strTo.isEmpty() || strFrom == strTo)
        return;
    bool bHidden = false;
    bool bDetached = false;
    QRect rectGeometry = kDefaultGeometry;
    {
        // What readSettings(true) takes from the group; the window stays hidden.
        Settings settings(strFile, QSettings::IniFormat);
        settings.beginGroup(strFrom);
        bHidden = readBool(settings, QStringLiteral("Hidden"), false);
        bDetached = readBool(settings, QStringLiteral("Detached"), false);
        rectGeometry = readRect(settings, ItemKeys::Geometry, kDefaultGeometry, kGeometryLimit);
        settings.endGroup();
    }
    // Active is written as true because that is what m_bActive starts with, and readSettings does
    // not take over the stored value.
    writeWindowKeys(strFile, strTo, strTitle, true, bHidden, bDetached, &rectGeometry);
}

// This hook and those that follow, up to stopSimulation, do nothing here, so a subclass overrides
// only the ones it needs.
void ChildWindow::connectSignalToDevice()
{
}

void ChildWindow::disconnectSignalToDevice()
{
}

void ChildWindow::connectSignalFromDevice()
{
}

void ChildWindow::disconnectSignalFromDevice()
{
}

void ChildWindow::startDevice()
{
}

void ChildWindow::stopDevice()
{
}

void ChildWindow::startSimulation()
{
}

void ChildWindow::stopSimulation()
{
}

QToolBar *ChildWindow::getToolBar()
{
    return m_pToolBar;
}

void ChildWindow::createToolBar()
{
    if (m_pToolBar || !m_pMainWindow)
        return;
    m_pToolBar = new QToolBar(nullptr);
    // Hidden explicitly before it is added: Qt keeps such a child hidden when its parent is shown,
    // so the bar waits for showToolBarBuilt.
    m_pToolBar->hide();
    m_pMainWindow->addToolBar(m_pToolBar);
}

// Hiding never builds a bar. createToolBar is virtual, so a subclass's own bar is the one built
// here.
void ChildWindow::showToolBarBuilt(bool bShow)
{
    if (bShow && !g_bDaemon)
        createToolBar();
    if (!m_pToolBar)
        return;
    // An item window's tool bar is made as the item's child; the main window
    // takes it when it is first shown.
    if (bShow && m_pMainWindow && m_pToolBar->parentWidget() != m_pMainWindow)
        m_pMainWindow->addToolBar(m_pToolBar);
    m_pToolBar->setVisible(bShow);
}

void ChildWindow::insertWidget(QWidget *pWidget)
{
    if (!m_pSubWindow || !pWidget || !m_pLayout)
        return;
    m_pCurrentWidget = pWidget;
    // The status bar was added first and the position starts at 0, so it is pushed down each time:
    // the first widget goes to index 0 with the status bar at 1, the second to index 1 with the
    // status bar at 2.
    m_pLayout->insertWidget(m_iInsertPosition++, pWidget);
}

// Updates the caption and the tree entry only; the file gets the title with the next
// writeSettings.
void ChildWindow::setTitle(QString strTitle)
{
    m_strTitle = strTitle;
    if (m_pSubWindow)
        setShownTitle(m_pSubWindow, subWindowTitle());
    if (m_pProjectTreeItem)
        m_pProjectTreeItem->setData(0, Qt::DisplayRole, m_strTitle);
}

QString ChildWindow::subWindowTitle() const
{
    // Each part bounded: a long project name leaves the window's own title seen.
    return QStringLiteral("%1: %2").arg(shownName(m_strProjectName), shownName(m_strTitle));
}

void ChildWindow::setProjectName(QString strProjectName)
{
    m_strProjectName = strProjectName;
    if (m_pSubWindow)
        setShownTitle(m_pSubWindow, subWindowTitle());
}

// The flag is set before writeSettings because that call stores it. A daemon shows nothing but
// still records the window as not hidden.
void ChildWindow::showWindow()
{
    showSubWindow();
    m_bHidden = false;
    writeSettings(QString());
}

void ChildWindow::showSubWindow()
{
    // A daemon shows nothing: its windows are never made visible, so their
    // widgets are neither laid out nor given native windows.
    if (m_pSubWindow && !g_bDaemon)
        m_pSubWindow->show();
}

void ChildWindow::hideWindow()
{
    if (m_pSubWindow)
        m_pSubWindow->hide();
    m_bHidden = true;
    writeSettings(QString());
}

void ChildWindow::setProjectTreeItem(TreeWidgetItem *pItem)
{
    m_pProjectTreeItem = pItem;
}

// The pointer is reset so that the destructor's call after an earlier one deletes nothing twice.
void ChildWindow::deleteProjectTreeItem()
{
    delete m_pProjectTreeItem;
    m_pProjectTreeItem = nullptr;
}

void ChildWindow::selectProjectTreeItem(QFocusEvent *event)
{
    if (m_pProjectTreeItem) {
        if (QTreeWidget *pTree = m_pProjectTreeItem->treeWidget()) {
            // A copy of the selection, so it can be walked while the items are being deselected.
            const QList<QTreeWidgetItem *> lSelected = pTree->selectedItems();
            for (QTreeWidgetItem *pSelected : lSelected)
                pSelected->setSelected(false);
        }
        m_pProjectTreeItem->setSelected(true);
    }
    // Names the base class explicitly: a subclass can call this from its own focusInEvent without
    // being entered again.
    if (event)
        QWidget::focusInEvent(event);
}

QString ChildWindow::showRenameDialog(QString strTitle)
{
    qCDebug(lcShell) << "ChildWindow::showRenameDialog";
    DialogRename dialog(strTitle, QString(), m_strTitle, QString(), QString(), nullptr);
    dialog.exec();
    setTitle(dialog.m_strValue1);
    if (m_pProjectTreeItem)
        m_pProjectTreeItem->setText(0, m_strTitle);
    return m_strTitle;
}

void ChildWindow::attachChildWindow(ChildWindow *pChildWindow)
{
    if (pChildWindow)
        pChildWindow->attach();
}

void ChildWindow::detachChildWindow(ChildWindow *pChildWindow)
{
    if (pChildWindow)
        pChildWindow->detach();
}

void ChildWindow::showToolBar(bool)
{
}

// Does nothing while the manager is closing, so windows going away do not activate projects or
// switch tool bars.
void ChildWindow::windowStateChanged(Qt::WindowStates, Qt::WindowStates newState)
{
    if (!m_pProject)
        return;
    ProjectManager *pManager = m_pProject->getProjectManager();
    if (pManager && pManager->isClosing())
        return;
    // An exact comparison: a window that is active and maximized at once takes the second branch,
    // and gets its bar there only if it is already the active one.
    if (newState == Qt::WindowStates(Qt::WindowActive)) {
        g_pActiveChildWindow = this;
        m_pProject->activate();
        // The bars are hidden first and this window's is shown after, since the other order would
        // hide it again.
        if (pManager)
            pManager->hideToolBars();
        showToolBar(true);
    } else if (g_pActiveChildWindow == this) {
        showToolBar(true);
    }
}

void ChildWindow::attach()
{
    m_bDetached = false;
    // A place in the area and a place on the screen use different coordinates, so the stored value
    // no longer applies and the current geometry is written.
    m_varGeometryReplaced = QVariant();
    if (m_pSubWindow) {
        QMdiArea *pArea = mdiArea();
        if (pArea && !pArea->subWindowList().contains(m_pSubWindow))
            pArea->addSubWindow(m_pSubWindow);
        else if (!pArea)
            m_pSubWindow->setParent(nullptr);
        // Needed after the change of parent, because setParent hides a widget.
        showSubWindow();
    }
    m_bHidden = false;
    writeSettings(QString());
}

void ChildWindow::detach()
{
    m_bDetached = true;
    m_varGeometryReplaced = QVariant();
    if (m_pSubWindow) {
        QMdiArea *pArea = mdiArea();
        // Taken out of the area first, so that the area no longer manages the sub-window when it
        // becomes a top-level window.
        if (pArea && pArea->subWindowList().contains(m_pSubWindow))
            pArea->removeSubWindow(m_pSubWindow);
        m_pSubWindow->setParent(nullptr);
        showSubWindow();
    }
    m_bHidden = false;
    writeSettings(QString());
}

void ChildWindow::moveSubWindow()
{
    if (m_pSubWindow)
        m_pSubWindow->setGeometry(20, 35, m_pSubWindow->width(), m_pSubWindow->height());
    writeSettings(QString());
}
