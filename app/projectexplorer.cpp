/*
 * Keeps the list of open projects, shows each as a top-level tree entry and takes it from opening
 * through connecting and simulating to saving and closing. Connecting opens a project's objects,
 * wires its view, starts the workers and then marks it connected; disconnecting undoes this in
 * reverse, with the mark again last. Workers sit in the global registry g_lThreadObjectHandles,
 * where entries of several projects can share one thread, so stopping or closing for one project
 * has to look at the others' entries. The menu slots act on m_pCurrentProject, while
 * signalProjectClicked tells the main window which project was chosen.
 */
#include "app/projectexplorer.h"

#include "app/mainwindow.h"
#include "app/project.h"
#include "app/subwindow.h"
#include "app/treewidgetitem.h"
#include "configview/childwindow.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/helppage.h"
#include "core/filechooser.h"
#include "core/globals.h"
#include "core/msgbox.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QJSEngine>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

// Set by the constructor and cleared by the destructor, so it is null until an explorer has been
// made.
ProjectExplorer *g_pProjectExplorer = nullptr;

namespace {

const QString kGroup = QStringLiteral("MainWindow");
const QString kProjectFile = QStringLiteral("ProjectFile");
const char *const kIconConnect = "./images/connect.png";
const char *const kIconDisconnect = "./images/disconnect.png";

// The worker thread of a communication-object entry, null for other entries.
ComThread *workerThread(const ThreadObjectHandle &handle)
{
    // The cast gives null for a null object as well as for one of another kind, so callers need no
    // test of their own before it.
    auto *pComObject = dynamic_cast<ComObject *>(handle.m_pObject);
    return pComObject ? pComObject->comThread() : nullptr;
}

// Whether another registry entry than the given one runs on the same worker
// thread and belongs to another project than pExcept.
bool workerUsedByOtherProject(int iEntry, Project *pExcept)
{
    // Example: entry 0 of project A and entry 2 of project B run on one thread. Asked about entry
    // 0 with A excepted, the loop meets entry 2 and answers true, so stopComObjects leaves the
    // thread running for B. A second entry of A on that thread does not count.
    ComThread *pThread = workerThread(g_lThreadObjectHandles.at(iEntry));
    if (!pThread)
        return false;
    for (int i = 0; i < g_lThreadObjectHandles.size(); ++i) {
        const ThreadObjectHandle &other = g_lThreadObjectHandles.at(i);
        if (i != iEntry && other.m_pProject != pExcept && workerThread(other) == pThread)
            return true;
    }
    return false;
}

// Whether the entry opened its worker thread and another entry still runs on it.
bool ownsSharedWorker(int iEntry)
{
    // An entry that reports isSharedThread() runs on a thread it did not open, so it is no owner
    // and the answer is false even if others use the same thread.
    auto *pComObject = dynamic_cast<ComObject *>(g_lThreadObjectHandles.at(iEntry).m_pObject);
    if (!pComObject || pComObject->isSharedThread() || !pComObject->comThread())
        return false;
    for (int i = 0; i < g_lThreadObjectHandles.size(); ++i) {
        if (i != iEntry && workerThread(g_lThreadObjectHandles.at(i)) == pComObject->comThread())
            return true;
    }
    return false;
}

void closeEntry(int iEntry)
{
    // The entry leaves the registry before it is closed, so a search made during close() no longer
    // finds it. Later entries move down by one, which is why callers work from the end of the
    // list. The object goes last, as the handle still points to it while closing.
    ThreadObjectHandle handle = g_lThreadObjectHandles.takeAt(iEntry);
    handle.close();
    delete handle.m_pObject;
}

QString absoluteFile(const QString &strFile)
{
    return QFileInfo(strFile).absoluteFilePath();
}

} // namespace

// The pattern is anchored at the start of the string, so it fits the bare relative name newProject
// gives, such as "unnamed1.nvp", but not the same name behind a directory, such as
// "/tmp/unnamed1.nvp".
bool isUnnamedProjectFile(const QString &strFile)
{
    static const QRegularExpression re(QStringLiteral("^unnamed.*.nvp$"));
    return re.match(strFile).hasMatch();
}

ProjectExplorer::ProjectExplorer(MainWindow *pMainWindow)
    : QTreeWidget(nullptr)
    , m_pMainWindow(pMainWindow)
{
    g_pProjectExplorer = this;
    // The explorer has no parent at this point, and a QJSEngine that wraps a parentless object may
    // otherwise take it over and delete it in garbage collection.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Value")});

    // A null main window is allowed: the signal then gets no receiver here, createToolBar makes
    // nothing, and openProject and newProject name the project itself in the signal.
    if (m_pMainWindow)
        connect(this, &ProjectExplorer::signalProjectClicked, m_pMainWindow, &MainWindow::slotProjectClicked);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &ProjectExplorer::slotItemDoubleClicked);
    connect(this, &QTreeWidget::clicked, this, &ProjectExplorer::slotItemClicked);
    connect(this, &QTreeWidget::pressed, this, &ProjectExplorer::slotItemPressed);

    createToolBar();
    readGlobalSettings();
}

ProjectExplorer::~ProjectExplorer()
{
    // If another explorer has been made since, the pointer is that one's and stays.
    if (g_pProjectExplorer == this)
        g_pProjectExplorer = nullptr;
}

void ProjectExplorer::createToolBar()
{
    // A second call, or one without a main window, changes nothing.
    if (m_pToolBar || !m_pMainWindow)
        return;
    m_pToolBar = new QToolBar(this);
    // QMainWindow::saveState() and restoreState() recognize a tool bar by its object name, so a
    // changed name loses its stored position.
    m_pToolBar->setObjectName(QStringLiteral("ToolBarProjectExplorer"));
    QAction *pHelp = m_pToolBar->addAction(
        QIcon(ConfigItem::makeIconPixmap(QStringLiteral("./images/help.png"), QStringLiteral("./images/projectexplorer.png"))),
        QStringLiteral("ProjectExplorer Help"));
    connect(pHelp, &QAction::triggered, this, &ProjectExplorer::slotHelp);
    m_pMainWindow->addToolBar(m_pToolBar);
}

void ProjectExplorer::readGlobalSettings()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    for (int iColumn = 0; iColumn < 3; ++iColumn)
        setColumnWidth(iColumn, settings.value(QStringLiteral("ProjectExplorerColumn%1Width").arg(iColumn), 20).toInt());
    // The files are only remembered here, in stored order and without repeats; openLastProjects
    // opens them later.
    const QStringList lFiles = settings.value(kProjectFile).toStringList();
    for (const QString &strFile : lFiles) {
        if (!m_lRememberedProjectFiles.contains(strFile))
            m_lRememberedProjectFiles.append(strFile);
    }
    settings.endGroup();
}

// Has to run while the projects are still open, because the list of files is built from
// m_lProjects. closeProjects therefore calls it before it closes the first one.
void ProjectExplorer::writeGlobalSettings()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    for (int iColumn = 0; iColumn < 3; ++iColumn)
        settings.setValue(QStringLiteral("ProjectExplorerColumn%1Width").arg(iColumn), columnWidth(iColumn));
    qDebug().noquote() << QStringLiteral("ProjectExplorer::writeGlobalSettings: write the settings of %1 projects")
                              .arg(m_lProjects.size());
    QStringList lFiles;
    for (Project *pProject : std::as_const(m_lProjects)) {
        if (!isUnnamedProjectFile(pProject->getFileName()))
            lFiles.append(pProject->getFileName());
    }
    qDebug().noquote() << QStringLiteral("ProjectExplorer::writeGlobalSettings: write the settings of %1 projects")
                              .arg(lFiles.size());
    // With no named project open the key is not touched, so the list stored earlier stays and is
    // offered again at the next start.
    if (!lFiles.isEmpty())
        settings.setValue(kProjectFile, lFiles);
    settings.endGroup();
}

// Compares absolute paths, so a relative name and the full path of the same file find the same
// project: with "/work" as the current directory, "a.nvp" finds a project opened as "/work/a.nvp".
// Symbolic links are not resolved, so a link and its target count as two files.
Project *ProjectExplorer::findProject(const QString &strFile) const
{
    const QString strAbsolute = absoluteFile(strFile);
    for (Project *pProject : m_lProjects) {
        if (absoluteFile(pProject->getFileName()) == strAbsolute)
            return pProject;
    }
    return nullptr;
}

int ProjectExplorer::connectedProjectCount() const
{
    int iCount = 0;
    for (Project *pProject : m_lProjects)
        iCount += pProject->isConnected() ? 1 : 0;
    return iCount;
}

void ProjectExplorer::addProjectItem(Project *pProject)
{
    if (!pProject)
        return;
    auto *pItem = new TreeWidgetItem({pProject->getProjectName(), QStringLiteral("Project"), pProject->getFileName()},
                                     pProject, nullptr, QString::fromLatin1(kIconConnect));
    // The entry must be in the tree before readSettings below, since a QTreeWidgetItem can be
    // expanded only once it belongs to a tree.
    addTopLevelItem(pItem);
    m_pCurrentItem = pItem;
    m_pCurrentProject = pProject;
    pProject->openConfigViewer(pItem);
    // The constructor of Project has read the settings already, but without a tree entry or a
    // view. This second read applies the expanded state and lets the new view read its part.
    pProject->readSettings();
}

// Returns null, and emits nothing, when the file does not exist. The prefix "--start:" asks for a
// running project: "--start:a.nvp" opens "a.nvp", then connects it and starts its simulation. The
// prefix works for a file that is already open too.
Project *ProjectExplorer::openProject(QString strProject)
{
    qDebug().noquote() << "ProjectExplorer::openProject: " + strProject;
    static const QRegularExpression reStart(QStringLiteral("^--start:"));
    bool bStart = false;
    if (reStart.match(strProject).hasMatch()) {
        strProject.remove(reStart);
        bStart = true;
    }
    Project *pProject = nullptr;
    if (QFileInfo::exists(strProject)) {
        // A file already open is not opened a second time: two projects on one
        // file would overwrite each other's settings and backup.
        pProject = findProject(strProject);
        if (pProject) {
            qDebug().noquote() << "ProjectExplorer::openProject: already open: " + strProject;
            m_pCurrentProject = pProject;
        } else {
            pProject = new Project(strProject, m_pMainWindow, this);
            // The project joins the list before its view is made, so connectProject, startProject
            // and findProject know it from here on. The loop below then hides the tool bar of the
            // new project as well as those of the others.
            m_lProjects.append(pProject);
            if (!m_bClosing) {
                for (Project *pOpen : std::as_const(m_lProjects))
                    pOpen->hideToolBar();
            }
            addProjectItem(pProject);
        }
        if (bStart) {
            // Connecting comes first because it opens the objects that the simulation start then
            // goes through. Both calls skip what is already done, so a project that is connected
            // and running stays so.
            connectProject(pProject);
            startProject(pProject);
        }
        Q_EMIT signalProjectClicked(m_pMainWindow ? m_pMainWindow->getCurrentProject() : pProject);
    }
    qDebug().noquote() << QStringLiteral("ProjectExplorer::openProject: m_lProjects.size=%1").arg(m_lProjects.size());
    return pProject;
}

Project *ProjectExplorer::newProject()
{
    // The first number whose file no open project uses.
    QString strName;
    // Only open projects count, not files on disk. With unnamed1.nvp and unnamed3.nvp open, the
    // search stops at n = 2.
    for (int n = 1;; ++n) {
        strName = QStringLiteral("unnamed%1.nvp").arg(n);
        if (!findProject(strName))
            break;
    }
    // A file of this name left from an earlier run would otherwise be read by the Project
    // constructor, and the new project would start with its old contents.
    QFile::remove(strName);
    auto *pProject = new Project(strName, m_pMainWindow, this);
    m_lProjects.append(pProject);
    if (!m_bClosing) {
        for (Project *pOpen : std::as_const(m_lProjects))
            pOpen->hideToolBar();
    }
    addProjectItem(pProject);
    if (ChildWindowConfigViewer *pView = pProject->getConfigViewer())
        pView->showWindow();
    Q_EMIT signalProjectClicked(m_pMainWindow ? m_pMainWindow->getCurrentProject() : pProject);
    return pProject;
}

// Returns the number of all open projects, not only of those opened by this call. The remembered
// list is emptied at the end, so a second call opens nothing more.
int ProjectExplorer::openLastProjects()
{
    const QStringList lFiles = m_lRememberedProjectFiles;
    for (const QString &strFile : lFiles)
        openProject(strFile);
    m_lRememberedProjectFiles.clear();
    if (!m_bClosing) {
        for (Project *pProject : std::as_const(m_lProjects))
            pProject->hideToolBar();
    }
    return m_lProjects.size();
}

void ProjectExplorer::saveProject(Project *pProject)
{
    if (!pProject)
        return;
    pProject->writeSettings();
    pProject->store();
}

// slotSaveProjectAs works on m_pCurrentProject alone, so a project without a name of its own is
// made current for that call. The previous one is put back only if it is still in the list,
// because the pointer may no longer be valid otherwise.
void ProjectExplorer::saveOneProject(Project *pProject)
{
    if (pProject->getFileName().isEmpty() || isUnnamedProjectFile(pProject->getFileName())) {
        Project *pPrevious = m_pCurrentProject;
        m_pCurrentProject = pProject;
        slotSaveProjectAs();
        if (m_lProjects.contains(pPrevious))
            m_pCurrentProject = pPrevious;
    } else {
        pProject->writeSettings();
        pProject->store();
    }
    if (m_pMainWindow)
        m_pMainWindow->statusBar()->showMessage(QStringLiteral("Project %1 saved").arg(pProject->getProjectName()),
                                                4000);
}

void ProjectExplorer::slotSaveProject()
{
    qDebug() << "ProjectExplorer::slotSaveProject";
    if (m_pCurrentProject && m_lProjects.contains(m_pCurrentProject))
        saveOneProject(m_pCurrentProject);
}

// Moves the current project to another file. The old file is copied, the project is pointed at the
// copy, and only then are the settings written, so they land in the new file.
void ProjectExplorer::slotSaveProjectAs()
{
    Project *pProject = m_pCurrentProject;
    if (!pProject)
        return;
    qDebug().noquote() << "ProjectExplorer::slotSaveProjectAs: old name=" + pProject->getProjectName();
    const QString strOldFile = pProject->getFileName();
    QString strUnnamed;
    if (isUnnamedProjectFile(strOldFile)) {
        strUnnamed = strOldFile;
        qDebug().noquote() << "ProjectExplorer::slotSaveProjectAs: strUnnamed=" + strUnnamed;
    }
    QString strNewFile = FileChooser::getSaveFileName(this, QStringLiteral("Save Project as"), QString(),
                                                      QStringLiteral("Norvex Project Files (*.nvp)"));
    // An empty answer falls back to the old file. A named project is then saved where it is; for
    // "unnamed1.nvp" the test for unnamed files further down ends the call before anything is
    // written.
    if (strNewFile.isEmpty())
        strNewFile = strOldFile;
    // The suffix is added, not exchanged: "plant" becomes "plant.nvp" and "plant.txt" becomes
    // "plant.txt.nvp".
    if (!strNewFile.endsWith(QLatin1String(".nvp")))
        strNewFile += QStringLiteral(".nvp");
    qDebug().noquote() << "ProjectExplorer::slotSaveProjectAs: new name=" + strNewFile;
    if (isUnnamedProjectFile(strNewFile)) {
        qDebug().noquote() << "ProjectExplorer::slotSaveProjectAs: file name is invalid: " + strNewFile;
        return;
    }

    // For an unchanged path the copying must be left out, since the target is removed first and
    // that would delete the project's own file. Removing it is needed in the other case, because
    // QFile::copy does not overwrite an existing file.
    if (absoluteFile(strNewFile) != absoluteFile(strOldFile)) {
        if (Project *pOther = findProject(strNewFile)) {
            MsgBox::warning(this, QStringLiteral("Save Project as"),
                            QStringLiteral("The project %1 is open on this file.").arg(pOther->getProjectName()),
                            QMessageBox::Ok);
            return;
        }
        // The new file starts as a copy of the current one, so every group that
        // no item rewrites comes along.
        QFile::remove(strNewFile);
        if (!QFile::copy(strOldFile, strNewFile)) {
            MsgBox::warning(this, QStringLiteral("Save Project as"),
                            QStringLiteral("The project could not be written to %1.").arg(strNewFile),
                            QMessageBox::Ok);
            return;
        }
        // QFile::copy carries the permissions over, so the copy of a read-only file would be
        // read-only too and the settings could not be written to it.
        QFile::setPermissions(strNewFile, QFile::permissions(strNewFile) | QFile::WriteOwner);
    }
    pProject->setFileName(strNewFile);
    pProject->writeSettings();
    pProject->store();
    if (!strUnnamed.isEmpty()) {
        QFile::remove(strUnnamed);
        qDebug().noquote() << "ProjectExplorer::slotSaveProjectAs: removed " + strUnnamed;
    }
}

// The simulation ends before the objects under it are disconnected. Each step is skipped when its
// state is already off, which lets closeProject call this twice.
void ProjectExplorer::shutDownProject(Project *pProject)
{
    if (pProject->isSimulationStarted())
        stopProject(pProject);
    if (pProject->isConnected())
        disconnectProject(pProject);
}

// A null argument means the current project. A project that is not in the list counts as closed
// and gives true; false means that the user cancelled. In daemon mode no question is asked.
bool ProjectExplorer::closeProject(Project *pProject)
{
    if (!pProject)
        pProject = m_pCurrentProject;
    if (!pProject || !m_lProjects.contains(pProject))
        return true;

    bool bViewClosed = false;
    if (!g_bDaemon && pProject->changed()) {
        const QMessageBox::StandardButton eAnswer
            = MsgBox::question(this, QStringLiteral("Project %1 has changed!").arg(pProject->getProjectName()),
                               QStringLiteral("Do you want to save the project\nbefore closing it?"),
                               QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (eAnswer == QMessageBox::Save) {
            saveOneProject(pProject);
        } else if (eAnswer == QMessageBox::Discard) {
            // Workers and wiring go before the items that use them.
            shutDownProject(pProject);
            pProject->closeConfigViewer();
            bViewClosed = true;
            // By now the workers are stopped and the view with its items is deleted, so none of
            // them is left to work on the project's data after it has been restored.
            pProject->restore();
        } else {
            return false;
        }
    }

    // Nothing may reach the project through the registry once it is gone.
    shutDownProject(pProject);
    if (!bViewClosed)
        pProject->closeConfigViewer();
    if (QTreeWidgetItem *pEntry = pProject->getProjectTreeItem()) {
        // The windows' entries belong to their windows.
        pEntry->takeChildren();
        if (m_pCurrentItem == pEntry)
            m_pCurrentItem = nullptr;
        delete pEntry;
    }
    m_lProjects.removeAll(pProject);
    if (m_pCurrentProject == pProject)
        m_pCurrentProject = nullptr;
    // Has to be found out before the delete. When the main window's current project is the one
    // that goes, the signal carries null, so that the window is not handed a pointer to a deleted
    // object.
    const bool bMainCurrent = m_pMainWindow && m_pMainWindow->getCurrentProject() == pProject;
    delete pProject;
    Project *pCurrent = m_pMainWindow && !bMainCurrent ? m_pMainWindow->getCurrentProject() : nullptr;
    Q_EMIT signalProjectClicked(pCurrent);
    return true;
}

void ProjectExplorer::slotCloseProject()
{
    qDebug() << "ProjectExplorer::slotCloseProject";
    Project *pProject = m_pCurrentProject;
    if (!pProject)
        return;
    if (!pProject->getFileName().isEmpty() && !isUnnamedProjectFile(pProject->getFileName())) {
        closeProject(pProject);
        m_pCurrentProject = nullptr;
        return;
    }
    // An unnamed project is asked about even when it has no changes, whereas closeProject asks
    // only if changed() says so. Cancel leaves the project open.
    if (!g_bDaemon) {
        const QMessageBox::StandardButton eAnswer
            = MsgBox::question(this, QStringLiteral("Unnamed project"),
                               QStringLiteral("Do you want to save the project\nbefore closing it?"),
                               QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (eAnswer == QMessageBox::Save)
            slotSaveProjectAs();
        else if (eAnswer != QMessageBox::Discard)
            return;
    }
    closeProject(pProject);
    m_pCurrentProject = nullptr;
}

bool ProjectExplorer::closeProjects()
{
    qDebug() << "ProjectExplorer::closeProjects";
    if (m_lProjects.isEmpty())
        return true;
    writeGlobalSettings();
    m_bClosing = true;
    bool bAllClosed = true;
    // closeProject takes each project out of m_lProjects, so the loop runs over a copy.
    const QList<Project *> lProjects = m_lProjects;
    for (Project *pProject : lProjects)
        bAllClosed = closeProject(pProject) && bAllClosed;
    return bAllClosed;
}

bool ProjectExplorer::saveProjects()
{
    qDebug() << "ProjectExplorer::saveProjects";
    const QList<Project *> lProjects = m_lProjects;
    for (Project *pProject : lProjects) {
        // slotSaveProject below saves the current project, so the one being asked about has to be
        // the current one.
        m_pCurrentProject = pProject;
        // The settings are written before changed() is asked, so the answer takes in what this
        // call has just written. In daemon mode the loop ends here for each project, without a
        // question.
        pProject->writeSettings();
        if (g_bDaemon || !pProject->changed())
            continue;
        const QMessageBox::StandardButton eAnswer
            = MsgBox::question(this, QStringLiteral("Project %1 has changed!").arg(pProject->getProjectName()),
                               QStringLiteral("Do you want to save the project\nbefore closing it?"),
                               QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (eAnswer == QMessageBox::Save) {
            slotSaveProject();
        } else if (eAnswer == QMessageBox::Discard) {
            pProject->restore();
        } else {
            return false;
        }
    }
    return true;
}

void ProjectExplorer::removeProject(Project *pProject)
{
    if (pProject)
        pProject->removeFile();
}

void ProjectExplorer::hideToolBars()
{
    if (m_bClosing)
        return;
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->hideToolBar();
}

void ProjectExplorer::activateProject(Project *pProject)
{
    if (pProject)
        Q_EMIT signalProjectClicked(pProject);
}

void ProjectExplorer::slotRenameProject()
{
    qDebug() << "ProjectExplorer::slotRenameProject";
    if (!m_pCurrentProject)
        return;
    const QString strName = m_pCurrentProject->showRenameDialog(QStringLiteral("Rename Project"));
    m_pCurrentProject->setProjectName(strName);
    m_pCurrentProject->writeSettings();
}

void ProjectExplorer::slotHideProjectWindows()
{
    qDebug() << "ProjectExplorer::slotHideProjectWindows";
    if (m_pCurrentProject)
        m_pCurrentProject->hideChildWindows();
}

void ProjectExplorer::slotShowProjectWindows()
{
    qDebug() << "ProjectExplorer::slotShowProjectWindows";
    if (m_pCurrentProject)
        m_pCurrentProject->showChildWindows();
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

// A press on empty space, or on an item of another class, clears m_pCurrentItem. For the right
// button the kind of menu follows from the entry's object: a SubWindow leads to a window menu, no
// object at all to the project menu.
void ProjectExplorer::mousePressEvent(QMouseEvent *event)
{
    m_pointPressed = event->globalPosition().toPoint();
    QTreeWidgetItem *pItem = itemAt(event->position().toPoint());
    m_pCurrentItem = dynamic_cast<TreeWidgetItem *>(pItem);
    if (m_pCurrentItem && event->button() == Qt::RightButton) {
        QMenu *pMenu = nullptr;
        if (auto *pSubWindow = dynamic_cast<SubWindow *>(m_pCurrentItem->m_pObject)) {
            ChildWindow *pWindow = pSubWindow->m_pChildWindow;
            if (pWindow && qobject_cast<ChildWindowConfigViewer *>(pWindow))
                pMenu = createConfigViewerContextMenu(pWindow);
            else if (pWindow)
                pMenu = createChildWindowContextMenu(pWindow->getConfigItem());
        } else if (!m_pCurrentItem->m_pObject) {
            pMenu = createProjectContextMenu(m_pCurrentProject);
        }
        showMenu(pMenu);
    }
    QTreeWidget::mousePressEvent(event);
}

// Takes ownership of the menu and deletes it after exec() has returned, that is after the chosen
// action has run. exec() without an argument opens the menu at its own position, hence the move
// before it.
void ProjectExplorer::showMenu(QMenu *pMenu)
{
    if (!pMenu)
        return;
    if (!m_pointPressed.isNull())
        pMenu->move(m_pointPressed);
    pMenu->exec();
    delete pMenu;
}

// The actions call slots that take no project and work on m_pCurrentProject, so pProject must be
// that same project for the title and the actions to agree.
QMenu *ProjectExplorer::createProjectContextMenu(Project *pProject)
{
    if (!pProject)
        return nullptr;
    qDebug().noquote() << "ProjectExplorer::openProjectContextMenu: for project " + pProject->getProjectName();
    auto *pMenu = new QMenu(QStringLiteral("ProjectExplorer"), this);
    const QIcon icon(QStringLiteral("./images/configure.png"));
    pMenu->addAction(icon, QStringLiteral("Project: %1").arg(pProject->getProjectName()))->setEnabled(false);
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
    qDebug().noquote() << "ProjectExplorer::openConfigViewerContextMenu: for ChildWindow " + pChildWindow->getTitle();
    auto *pMenu = new QMenu(QStringLiteral("ProjectExplorer"), this);
    const QIcon icon(QStringLiteral("./images/configure.png"));
    pMenu->addAction(icon, QStringLiteral("ConfigItem: %1").arg(pChildWindow->getTitle()))->setEnabled(false);
    pMenu->addSeparator();
    pMenu->addAction(icon, tr("&Move ChildWindow"), pChildWindow, &ChildWindow::moveSubWindow);
    return pMenu;
}

QMenu *ProjectExplorer::createChildWindowContextMenu(ConfigItem *pConfigItem)
{
    if (!pConfigItem)
        return nullptr;
    qDebug().noquote() << "ProjectExplorer::openChildWindowContextMenu: for ConfigItem " + pConfigItem->getTitle();
    auto *pMenu = new QMenu(QStringLiteral("ProjectExplorer"), this);
    const QIcon icon(QStringLiteral("./images/configure.png"));
    pMenu->addAction(icon, QStringLiteral("ConfigItem: %1").arg(pConfigItem->getTitle()))->setEnabled(false);
    pMenu->addSeparator();
    pMenu->addAction(icon, tr("&Open ConfigureDialog"), pConfigItem, &ConfigItem::slotConfigure);
    pMenu->addSeparator();
    // Which of the two entries appears is decided when the menu is built, so a menu has to be made
    // afresh for each click. An item without a window gets neither.
    if (ChildWindow *pWindow = pConfigItem->getChildWindow()) {
        if (pWindow->isDetached())
            pMenu->addAction(icon, tr("&Attach ChildWindow"), pWindow, &ChildWindow::attach);
        else
            pMenu->addAction(icon, tr("&Detach ChildWindow"), pWindow, &ChildWindow::detach);
    }
    pMenu->addAction(icon, tr("&Move ChildWindow"), pConfigItem, &ConfigItem::slotMove);
    return pMenu;
}

void ProjectExplorer::slotItemClicked(QModelIndex iItemIndex)
{
    auto *pItem = dynamic_cast<TreeWidgetItem *>(itemFromIndex(iItemIndex));
    m_pCurrentItem = pItem;
    if (!pItem)
        return;
    m_pCurrentProject = pItem->m_pProject;
    // The cast gives null for an entry without an object, as project entries are made by
    // addProjectItem. A hidden window is left hidden; a double click shows it.
    if (auto *pSubWindow = qobject_cast<QWidget *>(pItem->m_pObject)) {
        if (!pSubWindow->isHidden()) {
            pSubWindow->raise();
            pSubWindow->activateWindow();
            pSubWindow->setFocus();
        }
    } else {
        qDebug() << "ProjectExplorer::slotItemClicked: Check if this item is a project item";
    }
    auto *pParent = dynamic_cast<TreeWidgetItem *>(pItem->parent());
    // For an entry below another one the parent's project is reported, for a top-level entry its
    // own.
    Q_EMIT signalProjectClicked(pParent ? pParent->m_pProject : pItem->m_pProject);
}

// Toggles the window of the entry; entries without a SubWindow or without a window inside it are
// ignored.
void ProjectExplorer::slotItemDoubleClicked(QTreeWidgetItem *pItem, int)
{
    auto *pEntry = dynamic_cast<TreeWidgetItem *>(pItem);
    auto *pSubWindow = pEntry ? dynamic_cast<SubWindow *>(pEntry->m_pObject) : nullptr;
    if (!pSubWindow || !pSubWindow->m_pChildWindow)
        return;
    if (pSubWindow->isHidden())
        pSubWindow->m_pChildWindow->showWindow();
    else
        pSubWindow->m_pChildWindow->hideWindow();
}

// --- Run control ---

void ProjectExplorer::setConnected(Project *pProject, bool bConnected)
{
    pProject->setConnected(bConnected);
    if (auto *pEntry = dynamic_cast<TreeWidgetItem *>(pProject->getProjectTreeItem()))
        pEntry->setIcon(QString::fromLatin1(bConnected ? kIconDisconnect : kIconConnect));
}

// Returns the number of connected projects, also when there was nothing to do. The order matters:
// the objects are opened before the view is wired and wired before the workers start, and the mark
// comes last because connectConfigViewer does nothing for a project already marked connected.
int ProjectExplorer::connectProject(Project *pProject)
{
    if (pProject && m_lProjects.contains(pProject) && !pProject->isConnected()) {
        pProject->readSettings();
        pProject->openComObjects();
        pProject->openSimObjects();
        pProject->connectConfigViewer();
        startComObjects(pProject);
        setConnected(pProject, true);
    }
    return connectedProjectCount();
}

int ProjectExplorer::disconnectProject(Project *pProject)
{
    if (pProject && m_lProjects.contains(pProject) && pProject->isConnected()) {
        // The workers stop before the wiring is taken down. The mark is cleared last, since
        // disconnectConfigViewer acts only while it is set.
        stopComObjects(pProject);
        pProject->disconnectConfigViewer();
        closeComObjects(pProject);
        setConnected(pProject, false);
    }
    return connectedProjectCount();
}

void ProjectExplorer::startComObjects(Project *pProject)
{
    qDebug() << "ProjectExplorer::startComObjects";
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles) {
        if (handle.getProject() == pProject)
            handle.startDevice();
    }
    if (pProject)
        pProject->startDevice();
}

void ProjectExplorer::stopComObjects(Project *pProject)
{
    qDebug() << "ProjectExplorer::stopComObjects";
    if (!pProject)
        return;
    pProject->stopDevice();
    // Only this project's workers, and none that another project shares.
    for (int i = 0; i < g_lThreadObjectHandles.size(); ++i) {
        if (g_lThreadObjectHandles.at(i).m_pProject == pProject && !workerUsedByOtherProject(i, pProject))
            g_lThreadObjectHandles[i].stopDevice();
    }
}

// pDisconnecting is still marked connected while this runs, so it is named separately; otherwise
// its own entries would count as in use and stay open. Entries of other connected projects are
// kept, and so are those with a usage count above zero.
void ProjectExplorer::closeComObjects(Project *pDisconnecting)
{
    qDebug() << "ProjectExplorer::closeComObjects";
    // From the last entry to the first: entries sharing a worker come after its owner,
    // which stays open while one of them is left.
    for (int i = g_lThreadObjectHandles.size() - 1; i >= 0; --i) {
        const ThreadObjectHandle &handle = g_lThreadObjectHandles.at(i);
        if (handle.m_iUsageCount > 0)
            continue;
        // The list is searched before the project is used, because an entry kept for a shared
        // worker can outlast its project and then holds a pointer that must not be followed.
        const bool bOwnerConnected = handle.m_pProject != pDisconnecting && m_lProjects.contains(handle.m_pProject)
            && handle.m_pProject->isConnected();
        // Example: entry 0 owns a thread that entry 1 shares. If both belong to the disconnecting
        // project, entry 1 closes first and entry 0 is then free to close. If entry 1 belongs to
        // another connected project, both stay, and entry 0 goes when that project disconnects.
        if (bOwnerConnected || ownsSharedWorker(i))
            continue;
        closeEntry(i);
    }
}

// Unlike closeComObjects, this pays no heed to usage counts or sharing. Closing from the end still
// puts sharing entries before the owner of their thread.
void ProjectExplorer::closeAllComObjects()
{
    qDebug() << "ProjectExplorer::closeAllComObjects";
    while (!g_lThreadObjectHandles.isEmpty())
        closeEntry(g_lThreadObjectHandles.size() - 1);
}

void ProjectExplorer::readProjectSettings()
{
    for (Project *pProject : std::as_const(m_lProjects)) {
        if (!pProject->isConnected())
            pProject->readSettings();
    }
}

void ProjectExplorer::openComObjects()
{
    if (m_lProjects.isEmpty()) {
        qDebug() << "ProjectExplorer::openComObjects: ERROR: the list of projects is empty";
        return;
    }
    for (Project *pProject : std::as_const(m_lProjects)) {
        if (!pProject->isConnected()) {
            pProject->openComObjects();
            pProject->openSimObjects();
        }
    }
}

void ProjectExplorer::connectAllProjects()
{
    readProjectSettings();
    // The projects not yet connected are noted before anything is opened, so that only their
    // registry entries are started below.
    QList<Project *> lNew;
    for (Project *pProject : std::as_const(m_lProjects)) {
        if (!pProject->isConnected())
            lNew.append(pProject);
    }
    openComObjects();
    // Called for all projects, but connectConfigViewer skips those already marked connected, so no
    // wiring is made twice.
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->connectConfigViewer();
    // Workers of projects connected before keep running as they are.
    qDebug() << "ProjectExplorer::startAllComObjects";
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles) {
        if (lNew.contains(handle.m_pProject))
            handle.startDevice();
    }
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->startDevice();
    // The marks are set after all the other steps, which still have to tell new projects from
    // those connected before.
    for (Project *pProject : std::as_const(m_lProjects))
        setConnected(pProject, true);
}

void ProjectExplorer::startAllComObjects()
{
    qDebug() << "ProjectExplorer::startAllComObjects";
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles)
        handle.startDevice();
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->startDevice();
}

void ProjectExplorer::stopAllComObjects()
{
    qDebug() << "ProjectExplorer::stopAllComObjects";
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->stopDevice();
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles)
        handle.stopDevice();
}

// The same order as for a single project, but step by step over all of them: no worker is closed
// until each view has been unwired, so a thread shared between projects needs no special care
// here.
void ProjectExplorer::disconnectAllProjects()
{
    stopAllComObjects();
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->disconnectConfigViewer();
    closeAllComObjects();
    for (Project *pProject : std::as_const(m_lProjects))
        setConnected(pProject, false);
}

void ProjectExplorer::startProject(Project *pProject)
{
    qDebug() << "ProjectExplorer::startScriptObjects";
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles)
        handle.startSimulation();
    // The registry entries have been started by now, and the project follows only if it is open
    // and not yet started. stopProject goes the other way round, project first.
    if (pProject && m_lProjects.contains(pProject) && !pProject->isSimulationStarted())
        pProject->startSimulation();
}

void ProjectExplorer::stopProject(Project *pProject)
{
    qDebug() << "ProjectExplorer::stopScriptObjects";
    if (pProject && m_lProjects.contains(pProject) && pProject->isSimulationStarted())
        pProject->stopSimulation();
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles)
        handle.stopSimulation();
}

void ProjectExplorer::startAllScriptObjects()
{
    qDebug() << "ProjectExplorer::startAllScriptObjects";
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles)
        handle.startSimulation();
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->startSimulation();
}

void ProjectExplorer::stopAllScriptObjects()
{
    qDebug() << "ProjectExplorer::stopAllScriptObjects";
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->stopSimulation();
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles)
        handle.stopSimulation();
}

// Matches projects by name, so two open projects of the same name both receive the message, and
// one for an unknown name is dropped without notice. A message addressed to its own source goes
// nowhere.
void ProjectExplorer::sendMessage(Message msg)
{
    const bool bBroadcast = msg.m_strTargetProject == QLatin1String("BROADCAST");
    if (msg.m_strTargetProject == msg.m_strSourceProject)
        return;
    const QList<Project *> lProjects = m_lProjects;
    for (Project *pProject : lProjects) {
        if (bBroadcast || pProject->getProjectName() == msg.m_strTargetProject)
            pProject->receiveMessage(msg);
    }
}
