/*
 * Shows the open projects as a tree with their windows' entries beneath them, and passes the run
 * control of projects on to the manager. The manager's signals add, remove and re-icon the project
 * entries. An entry's object decides what a mouse action does: null for a project, a ConfigItem
 * for a window that waits to be built, a SubWindow for a built one. Calls may come from script
 * threads: open and connect wait for the explorer's thread, start and stop are queued, and a close
 * or disconnect asked by the project's own running code waits until that code has returned.
 */
#include "configview/projectexplorer.h"
#include "configview/configviewlog.h"

#include "configview/childwindow.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/columnfit.h"
#include "configview/configitem.h"
#include "configview/helppage.h"
#include "configview/project.h"
#include "configview/projectmanager.h"
#include "configview/subwindow.h"
#include "configview/treewidgetitem.h"
#include "configview/windowtitle.h"
#include "core/objectthreadcall.h"
#include "core/runningcode.h"
#include "core/settings.h"

#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QJSEngine>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QToolBar>

// The explorer constructed last; null before the first one and after that one is destroyed.
ProjectExplorer *g_pProjectExplorer = nullptr;

namespace {

const QString kGroup = QStringLiteral("MainWindow");
// The icons name the action open to the project, not its state: a connected project shows
// kIconDisconnect, one that is not connected kIconConnect.
const char *const kIconConnect = "./images/connect.png";
const char *const kIconDisconnect = "./images/disconnect.png";

} // namespace

// pManager must not be null, since its signals are connected and its methods called without a
// test. pMainWindow may be null; there is no tool bar then.
ProjectExplorer::ProjectExplorer(ProjectManager *pManager, QMainWindow *pMainWindow)
    : QTreeWidget(nullptr)
    , m_pManager(pManager)
    , m_pMainWindow(pMainWindow)
{
    g_pProjectExplorer = this;
    // The explorer is built without a parent, and a script engine may garbage-collect a parentless
    // QObject it was handed. C++ ownership rules that out.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    // The three labels also set the column count, so they must come before readGlobalSettings,
    // which sizes columns 0 to 2.
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Value")});

    connect(m_pManager, &ProjectManager::signalProjectClicked, this, &ProjectExplorer::signalProjectClicked);
    connect(m_pManager, &ProjectManager::signalProjectAdded, this, &ProjectExplorer::addProjectItem);
    connect(m_pManager, &ProjectManager::signalProjectClosing, this, &ProjectExplorer::removeProjectItem);
    connect(m_pManager, &ProjectManager::signalConnectedChanged, this, &ProjectExplorer::setConnectedIcon);
    connect(m_pManager, &ProjectManager::signalWriteGlobalSettings, this, &ProjectExplorer::writeGlobalSettings);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &ProjectExplorer::slotItemDoubleClicked);
    connect(this, &QTreeWidget::clicked, this, &ProjectExplorer::slotItemClicked);
    connect(this, &QTreeWidget::pressed, this, &ProjectExplorer::slotItemPressed);

    createToolBar();
    readGlobalSettings();
}

ProjectExplorer::~ProjectExplorer()
{
    // An explorer made later may have taken over the pointer; it must survive the end of this one.
    if (g_pProjectExplorer == this)
        g_pProjectExplorer = nullptr;
}

// Does nothing on a second call or without a main window, so m_pToolBar may stay null.
void ProjectExplorer::createToolBar()
{
    if (m_pToolBar || !m_pMainWindow)
        return;
    m_pToolBar = new QToolBar(this);
    // QMainWindow::saveState and restoreState recognise a tool bar by its object name; changing it
    // would lose a stored position.
    m_pToolBar->setObjectName(QStringLiteral("ToolBarProjectExplorer"));
    QAction *pHelp = m_pToolBar->addAction(
        QIcon(ConfigItem::makeIconPixmap(QStringLiteral("./images/help.png"), QStringLiteral("./images/projectexplorer.png"))),
        QStringLiteral("ProjectExplorer Help"));
    connect(pHelp, &QAction::triggered, this, &ProjectExplorer::slotHelp);
    // The main window becomes the tool bar's parent here and owns it from now on, in place of the
    // explorer.
    m_pMainWindow->addToolBar(m_pToolBar);
}

void ProjectExplorer::readGlobalSettings()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    for (int iColumn = 0; iColumn < 3; ++iColumn) {
        // Gives ProjectExplorerColumn0Width to ProjectExplorerColumn2Width. writeGlobalSettings
        // builds the same keys, so a change must be made in both.
        const QString strKey = QStringLiteral("ProjectExplorerColumn%1Width").arg(iColumn);
        // Without a stored width (the first start) the names and types show whole;
        // the last column takes the rest of the tree.
        if (settings.contains(strKey))
            ColumnFit::setWidth(this, iColumn, int(readInteger(settings, strKey, 20, 0, 10000)));
        else if (iColumn < 2)
            ColumnFit::fit(this, iColumn);
    }
    settings.endGroup();
}

// Runs when the manager emits signalWriteGlobalSettings. It stores the current width of each of
// the three columns, so widths that were fitted at the first start are stored as fixed numbers
// too.
void ProjectExplorer::writeGlobalSettings()
{
    Settings settings(Settings::applicationFile(), QSettings::IniFormat);
    settings.beginGroup(kGroup);
    for (int iColumn = 0; iColumn < 3; ++iColumn)
        settings.setValue(QStringLiteral("ProjectExplorerColumn%1Width").arg(iColumn), columnWidth(iColumn));
    settings.endGroup();
}

// The selection lives in the manager, not in the tree. It can be null, which the callers here test
// for.
Project *ProjectExplorer::selectedProject() const
{
    return m_pManager->getSelectedProject();
}

// Answers signalProjectAdded. The entry carries the project but a null object, by which
// mousePressEvent knows it as a project's entry. The project keeps the pointer, through which
// removeProjectItem and setConnectedIcon find the entry again.
void ProjectExplorer::addProjectItem(Project *pProject)
{
    auto *pItem = new TreeWidgetItem({pProject->getProjectName(), QStringLiteral("Project"), pProject->getFileName()},
                                     pProject, nullptr, QString::fromLatin1(kIconConnect));
    addTopLevelItem(pItem);
    m_pCurrentItem = pItem;
    pProject->setProjectTreeItem(pItem);
}

// Answers signalProjectClosing. Deleting a tree item deletes its children as well, so the children
// are taken out first. A project without an entry is passed over, which also makes a second call
// harmless.
void ProjectExplorer::removeProjectItem(Project *pProject)
{
    QTreeWidgetItem *pEntry = pProject->getProjectTreeItem();
    if (!pEntry)
        return;
    // The windows' entries belong to their windows.
    pEntry->takeChildren();
    if (m_pCurrentItem == pEntry)
        m_pCurrentItem = nullptr;
    // Both pointers to the entry are cleared before it is deleted, so neither is left pointing at
    // freed memory.
    pProject->setProjectTreeItem(nullptr);
    delete pEntry;
}

// The cast yields null for a project without an entry, which is then skipped.
void ProjectExplorer::setConnectedIcon(Project *pProject, bool bConnected)
{
    if (auto *pEntry = dynamic_cast<TreeWidgetItem *>(pProject->getProjectTreeItem()))
        pEntry->setIcon(QString::fromLatin1(bConnected ? kIconDisconnect : kIconConnect));
}

void ProjectExplorer::slotSaveProject()
{
    m_pManager->saveSelectedProject();
}

void ProjectExplorer::slotSaveProjectAs()
{
    m_pManager->saveSelectedProjectAs();
}

void ProjectExplorer::slotCloseProject()
{
    m_pManager->closeSelectedProject();
}

// Asks for the name in a dialog, which returns once it is closed, and acts on the project that was
// selected before it opened.
void ProjectExplorer::slotRenameProject()
{
    qCDebug(lcShell) << "ProjectExplorer::slotRenameProject";
    Project *pProject = selectedProject();
    if (!pProject)
        return;
    const QString strName = pProject->showRenameDialog(QStringLiteral("Rename Project"));
    pProject->setProjectName(strName);
    // Writes the new name into the project's settings in memory. The project file keeps the old
    // one until the project is saved.
    pProject->writeSettings();
}

void ProjectExplorer::slotHideProjectWindows()
{
    qCDebug(lcShell) << "ProjectExplorer::slotHideProjectWindows";
    if (Project *pProject = selectedProject())
        pProject->hideChildWindows();
}

void ProjectExplorer::slotShowProjectWindows()
{
    qCDebug(lcShell) << "ProjectExplorer::slotShowProjectWindows";
    if (Project *pProject = selectedProject())
        pProject->showChildWindows();
}

void ProjectExplorer::slotHelp()
{
    openHelpPage(QStringLiteral("ProjectExplorer::slotHelp:"), QStringLiteral("pageProjectExplorer.html"));
}

// --- Tree, mouse and menus ---

void ProjectExplorer::slotItemPressed(QModelIndex)
{
    m_pressedButtons = QGuiApplication::mouseButtons();
}

// Remembers the entry under the mouse and, on a right press, picks the menu by the entry's object.
// The global position serves the menu, the local one the lookup with itemAt.
void ProjectExplorer::mousePressEvent(QMouseEvent *event)
{
    m_pointPressed = event->globalPosition().toPoint();
    QTreeWidgetItem *pItem = itemAt(event->position().toPoint());
    // Null when the press hits empty space; no menu opens then.
    m_pCurrentItem = dynamic_cast<TreeWidgetItem *>(pItem);
    if (m_pCurrentItem && event->button() == Qt::RightButton) {
        QMenu *pMenu = nullptr;
        // A built window. The configuration view has no ConfigItem menu and gets a shorter one; an
        // entry whose window is gone gets none.
        if (auto *pSubWindow = dynamic_cast<SubWindow *>(m_pCurrentItem->m_pObject)) {
            ChildWindow *pWindow = pSubWindow->m_pChildWindow;
            if (pWindow && qobject_cast<ChildWindowConfigViewer *>(pWindow))
                pMenu = createConfigViewerContextMenu(pWindow);
            else if (pWindow)
                pMenu = createChildWindowContextMenu(pWindow->getConfigItem());
        } else if (auto *pConfigItem = qobject_cast<ConfigItem *>(m_pCurrentItem->m_pObject)) {
            // The entry of a window not built yet.
            pMenu = createChildWindowContextMenu(pConfigItem);
        } else if (!m_pCurrentItem->m_pObject) {
            // No object means the project's own entry. The menu is for the manager's selected
            // project, which its slots look up as well.
            pMenu = createProjectContextMenu(selectedProject());
        }
        showMenu(pMenu);
    }
    // The base class handles the press last, so with a right press the tree's own selection and
    // its pressed signal follow after the menu has closed.
    QTreeWidget::mousePressEvent(event);
}

// Takes ownership of the menu: exec blocks until it is closed, then the menu is deleted. Null is
// accepted because the create methods return it when they have nothing to act on.
void ProjectExplorer::showMenu(QMenu *pMenu)
{
    if (!pMenu)
        return;
    // exec without a position opens the menu where it stands, so it must be moved first.
    if (!m_pointPressed.isNull())
        pMenu->move(m_pointPressed);
    pMenu->exec();
    delete pMenu;
}

// The caller of the returned menu must delete it, as showMenu does. The first action is disabled
// and serves as a heading. The others reach slots that ask for the selected project again when
// triggered, so pProject only names the heading and decides whether there is a menu.
QMenu *ProjectExplorer::createProjectContextMenu(Project *pProject)
{
    if (!pProject)
        return nullptr;
    qCDebug(lcShell).noquote() << "ProjectExplorer::openProjectContextMenu: for project " + pProject->getProjectName();
    auto *pMenu = new QMenu(QStringLiteral("ProjectExplorer"), this);
    const QIcon icon(QStringLiteral("./images/configure.png"));
    pMenu->addAction(icon, QStringLiteral("Project: %1").arg(shownName(pProject->getProjectName())))->setEnabled(false);
    pMenu->addSeparator();
    pMenu->addAction(icon, tr("&Rename Project"), this, &ProjectExplorer::slotRenameProject);
    pMenu->addSeparator();
    pMenu->addAction(icon, tr("&Save"), this, &ProjectExplorer::slotSaveProject);
    pMenu->addAction(icon, tr("Save &as ..."), this, &ProjectExplorer::slotSaveProjectAs);
    pMenu->addAction(icon, tr("&Close"), this, &ProjectExplorer::slotCloseProject);
    pMenu->addSeparator();
    pMenu->addAction(icon, tr("&Hide SubWindows"), this, &ProjectExplorer::slotHideProjectWindows);
    pMenu->addAction(icon, tr("&Show SubWindows"), this, &ProjectExplorer::slotShowProjectWindows);
    return pMenu;
}

QMenu *ProjectExplorer::createConfigViewerContextMenu(ChildWindow *pChildWindow)
{
    if (!pChildWindow)
        return nullptr;
    qCDebug(lcShell).noquote() << "ProjectExplorer::openConfigViewerContextMenu: for ChildWindow " + pChildWindow->getTitle();
    auto *pMenu = new QMenu(QStringLiteral("ProjectExplorer"), this);
    const QIcon icon(QStringLiteral("./images/configure.png"));
    pMenu->addAction(icon, QStringLiteral("ConfigItem: %1").arg(shownName(pChildWindow->getTitle())))
        ->setEnabled(false);
    pMenu->addSeparator();
    pMenu->addAction(icon, tr("&Move ChildWindow"), pChildWindow, &ChildWindow::moveSubWindow);
    return pMenu;
}

// Serves built windows and those still waiting to be built. Attach or Detach is offered by the
// present state: a detached window gets Attach, an attached one Detach. An item with neither kind
// of window gets just the configure and move actions.
QMenu *ProjectExplorer::createChildWindowContextMenu(ConfigItem *pConfigItem)
{
    if (!pConfigItem)
        return nullptr;
    qCDebug(lcShell).noquote() << "ProjectExplorer::openChildWindowContextMenu: for ConfigItem " + pConfigItem->getTitle();
    auto *pMenu = new QMenu(QStringLiteral("ProjectExplorer"), this);
    const QIcon icon(QStringLiteral("./images/configure.png"));
    pMenu->addAction(icon, QStringLiteral("ConfigItem: %1").arg(shownName(pConfigItem->getTitle())))->setEnabled(false);
    pMenu->addSeparator();
    pMenu->addAction(icon, tr("&Open ConfigureDialog"), pConfigItem, &ConfigItem::slotConfigure);
    pMenu->addSeparator();
    ChildWindow *pWindow = pConfigItem->getChildWindow();
    Project *pProject = pConfigItem->getProject();
    // Filled by isChildWindowDeferred with the stored state, so the right action can be offered
    // without building the window. The window is built by itemWindow() when the action is
    // triggered, not when the menu opens.
    bool bDetached = false;
    if (pWindow) {
        if (pWindow->isDetached())
            pMenu->addAction(icon, tr("&Attach ChildWindow"), pWindow, &ChildWindow::attach);
        else
            pMenu->addAction(icon, tr("&Detach ChildWindow"), pWindow, &ChildWindow::detach);
    } else if (pProject && pProject->isChildWindowDeferred(pConfigItem, &bDetached)) {
        // A window not built yet is built for it.
        if (bDetached)
            pMenu->addAction(icon, tr("&Attach ChildWindow"), pConfigItem,
                             [pConfigItem]() { ChildWindow::attachChildWindow(pConfigItem->itemWindow()); });
        else
            pMenu->addAction(icon, tr("&Detach ChildWindow"), pConfigItem,
                             [pConfigItem]() { ChildWindow::detachChildWindow(pConfigItem->itemWindow()); });
    }
    pMenu->addAction(icon, tr("&Move ChildWindow"), pConfigItem, &ConfigItem::slotMove);
    return pMenu;
}

// Selects the entry's project, then brings its window to the front if that is showing. A hidden
// window stays hidden; showing it takes a double-click.
void ProjectExplorer::slotItemClicked(QModelIndex iItemIndex)
{
    auto *pItem = dynamic_cast<TreeWidgetItem *>(itemFromIndex(iItemIndex));
    m_pCurrentItem = pItem;
    if (!pItem)
        return;
    m_pManager->setSelectedProject(pItem->m_pProject);
    if (qobject_cast<ConfigItem *>(pItem->m_pObject)) {
        // A window not built yet is hidden.
    } else if (auto *pSubWindow = qobject_cast<QWidget *>(pItem->m_pObject)) {
        if (!pSubWindow->isHidden()) {
            pSubWindow->raise();
            pSubWindow->activateWindow();
            pSubWindow->setFocus();
        }
    } else {
        qCDebug(lcShell) << "ProjectExplorer::slotItemClicked: Check if this item is a project item";
    }
    auto *pParent = dynamic_cast<TreeWidgetItem *>(pItem->parent());
    // For a window's entry the project is taken from the parent entry; a top-level entry has no
    // parent and gives its own.
    Q_EMIT signalProjectClicked(pParent ? pParent->m_pProject : pItem->m_pProject);
}

// Toggles a built window: a hidden one is shown, a shown one hidden. A project's entry has no
// SubWindow and is left to the tree's own handling.
void ProjectExplorer::slotItemDoubleClicked(QTreeWidgetItem *pItem, int)
{
    auto *pEntry = dynamic_cast<TreeWidgetItem *>(pItem);
    // A window not built yet is built to be shown.
    if (auto *pConfigItem = pEntry ? qobject_cast<ConfigItem *>(pEntry->m_pObject) : nullptr) {
        if (ChildWindow *pWindow = pConfigItem->itemWindow())
            pWindow->showWindow();
        // The new window takes over this entry, so going on could find it shown and hide it again.
        return;
    }
    auto *pSubWindow = pEntry ? dynamic_cast<SubWindow *>(pEntry->m_pObject) : nullptr;
    if (!pSubWindow || !pSubWindow->m_pChildWindow)
        return;
    if (pSubWindow->isHidden())
        pSubWindow->m_pChildWindow->showWindow();
    else
        pSubWindow->m_pChildWindow->hideWindow();
}

void ProjectExplorer::sendMessage(const Message &msg)
{
    m_pManager->sendMessage(msg);
}

Project *ProjectExplorer::openProject(QString strProject)
{
    // Scripts call the run control from their own threads: projects and their
    // workers are made and started on the explorer's thread only.
    if (QThread::currentThread() != thread())
        return callInObjectThread<Project *>(
                   this, [this, strProject] { return m_pManager->openProject(strProject); }, s_iRunControlTimeoutMs)
            .value_or(nullptr);
    return m_pManager->openProject(strProject);
}

// Null means the selected project. True does not always mean closed: it is also returned when
// there is nothing to close and when the close is put off until the running script has returned.
bool ProjectExplorer::closeProject(Project *pProject)
{
    Project *pClosing = pProject ? pProject : m_pManager->getSelectedProject();
    // Compares the pointer with the manager's list before it is used, so a project that was
    // already closed is not touched.
    if (!pClosing || !m_pManager->m_lProjects.contains(pClosing))
        return true;
    // Asked by a script: what the close has to tell goes to the log and the status bar.
    pClosing->setCloseAskedByScript();
    if (!RunningCode::runs(pClosing)) {
        qCDebug(lcShell).noquote() << "ProjectExplorer::closeProject: closing " + pClosing->getFileName();
        return m_pManager->closeProject(pClosing);
    }
    // The script's own project: deleted under the script and the delivery that
    // called it, were it closed now. Its scripts' waits end now, so that the
    // code that waits returns; it closes once that code has returned.
    qCDebug(lcShell) << "ProjectExplorer::closeProject: once the script has returned";
    pClosing->requestStop(ProjectManager::closingReason());
    // The close may run much later, when the project or the manager may be gone; guarded pointers
    // turn null then.
    const QPointer<Project> pGoing(pClosing);
    const QPointer<ProjectManager> pManager(m_pManager);
    RunningCode::whenIdle(pClosing, [pGoing, pManager]() {
        // The project may also have been closed by another way meanwhile, so its place in the list
        // is checked again.
        if (!pGoing || !pManager || !pManager->m_lProjects.contains(pGoing.data()))
            return;
        qCDebug(lcShell).noquote() << "ProjectExplorer::closeProject: closing " + pGoing->getFileName();
        pManager->closeProject(pGoing);
    });
    return true;
}

void ProjectExplorer::removeProject(Project *pProject)
{
    // Only the file goes: no object is deleted, so nothing waits for running code.
    if (!pProject)
        return;
    qCDebug(lcShell).noquote() << "ProjectExplorer::removeProject: removing " + pProject->getFileName();
    m_pManager->removeProject(pProject);
}

// On the explorer's thread the project is started before this returns; from another thread it
// returns at once, with the start still to come.
void ProjectExplorer::startProject(Project *pProject)
{
    // From a script's thread without waiting: the script's own "start" may follow.
    if (QThread::currentThread() != thread()) {
        // Taken here because inside the queued call the current thread is the explorer's. The
        // scope tells the start which thread asked, for as long as it runs.
        QThread *pFrom = QThread::currentThread();
        QMetaObject::invokeMethod(
            this,
            [this, pProject, pFrom] {
                const CallFromScope scope(pFrom);
                m_pManager->startProject(pProject);
            },
            Qt::QueuedConnection);
        return;
    }
    m_pManager->startProject(pProject);
}

// Queued like startProject, and Qt delivers queued calls from one thread to one object in order: a
// start followed by a stop from the same script runs in that order.
void ProjectExplorer::stopProject(Project *pProject)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, pProject] { m_pManager->stopProject(pProject); }, Qt::QueuedConnection);
        return;
    }
    m_pManager->stopProject(pProject);
}

// From another thread the caller blocks for the answer, at most s_iRunControlTimeoutMs; without
// one it gets 0.
int ProjectExplorer::connectProject(Project *pProject)
{
    if (QThread::currentThread() != thread())
        return callInObjectThread<int>(
                   this, [this, pProject] { return m_pManager->connectProject(pProject); }, s_iRunControlTimeoutMs)
            .value_or(0);
    return m_pManager->connectProject(pProject);
}

// Puts the disconnect off just when all the conditions below hold; otherwise, also for a null
// project, the manager handles it directly.
int ProjectExplorer::disconnectProject(Project *pProject)
{
    // Asked by a script of another thread (a simulation) of this project: its
    // waits end now and the disconnect follows once its code there has
    // returned, as a close does. The project counts as connected until then.
    if (pProject && threadOfRunningCall() && RunningCode::runsOnBehalf(pProject)
        && m_pManager->m_lProjects.contains(pProject) && pProject->isConnected()) {
        qCDebug(lcShell) << "ProjectExplorer::disconnectProject: once the script has returned";
        // Counted before the disconnect, so this project is included: with two connected, the
        // script gets 2, although one will remain.
        const int iConnected = m_pManager->connectedProjectCount();
        // The manager is handed the way to wait: it passes its next step to the function, and
        // whenIdle runs that step once the project's code has returned.
        m_pManager->disconnectAfter(
            pProject, [pProject](std::function<void()> fnStep) { RunningCode::whenIdle(pProject, std::move(fnStep)); });
        return iConnected;
    }
    return m_pManager->disconnectProject(pProject);
}
