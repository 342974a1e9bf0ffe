#include "configview/projectmanager.h"

#include "core/deliverypass.h"
#include "configview/configviewlog.h"

#include "configview/childwindowconfigviewer.h"
#include "configview/project.h"
#include "configview/windowtitle.h"
#include "core/deliverypass.h"
#include "core/filechooser.h"
#include "core/msgbox.h"
#include "core/runningcode.h"
#include "core/settings.h"
#include "core/thread.h"
#include "core/writeguard.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

ProjectManager *g_pProjectManager = nullptr;

namespace {

const QString kGroup = QStringLiteral("MainWindow");
const QString kProjectFile = QStringLiteral("ProjectFile");

// The worker thread of a communication-object entry, null for other entries.
ComThread *workerThread(const ThreadObjectHandle &handle)
{
    auto *pComObject = dynamic_cast<ComObject *>(handle.m_pObject);
    return pComObject ? pComObject->comThread() : nullptr;
}

// Whether another registry entry than the given one runs on the same worker
// thread and belongs to another project than pExcept.
bool workerUsedByOtherProject(const ThreadObjectHandle &entry, Project *pExcept)
{
    ComThread *pThread = workerThread(entry);
    if (!pThread)
        return false;
    for (const ThreadObjectHandle &other : std::as_const(g_lThreadObjectHandles)) {
        if (other.m_pObject != entry.m_pObject && other.m_pProject != pExcept && workerThread(other) == pThread)
            return true;
    }
    return false;
}

// Whether the entry opened its worker thread and another entry still runs on it.
bool ownsSharedWorker(int iEntry)
{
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
    ThreadObjectHandle handle = g_lThreadObjectHandles.takeAt(iEntry);
    handle.close();
    delete handle.m_pObject;
}

QString absoluteFile(const QString &strFile)
{
    return QFileInfo(strFile).absoluteFilePath();
}

} // namespace

bool isUnnamedProjectFile(const QString &strFile)
{
    static const QRegularExpression re(QStringLiteral("^unnamed.*.nvp$"));
    return re.match(strFile).hasMatch();
}

ProjectManager::ProjectManager(QMainWindow *pMainWindow, QObject *parent)
    : QObject(parent)
    , m_pMainWindow(pMainWindow)
    , m_crossing(this, [this](int, const Message &msg) { deliverToProjects(msg); })
{
    m_crossing.setMark(kCrossingMarkBytes, kCrossingMarkEntries);
    g_pProjectManager = this;
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    readGlobalSettings();
}

ProjectManager::~ProjectManager()
{
    if (g_pProjectManager == this)
        g_pProjectManager = nullptr;
}

// The trace lines keep the explorer's name: logs and their readers know them.

void ProjectManager::readGlobalSettings()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    const QStringList lFiles = settings.value(kProjectFile).toStringList();
    for (const QString &strFile : lFiles) {
        if (!m_lRememberedProjectFiles.contains(strFile))
            m_lRememberedProjectFiles.append(strFile);
    }
    settings.endGroup();
}

void ProjectManager::writeGlobalSettings()
{
    Q_EMIT signalWriteGlobalSettings();
    Settings settings(Settings::applicationFile(), QSettings::IniFormat);
    settings.beginGroup(kGroup);
    qCDebug(lcShell).noquote() << QStringLiteral("ProjectExplorer::writeGlobalSettings: write the settings of %1 projects")
                              .arg(m_lProjects.size());
    QStringList lFiles;
    for (Project *pProject : std::as_const(m_lProjects)) {
        if (!isUnnamedProjectFile(pProject->getFileName()))
            lFiles.append(pProject->getFileName());
    }
    qCDebug(lcShell).noquote() << QStringLiteral("ProjectExplorer::writeGlobalSettings: write the settings of %1 projects")
                              .arg(lFiles.size());
    if (!lFiles.isEmpty())
        settings.setValue(kProjectFile, lFiles);
    settings.endGroup();
}

Project *ProjectManager::findProject(const QString &strFile) const
{
    const QString strAbsolute = absoluteFile(strFile);
    for (Project *pProject : m_lProjects) {
        if (absoluteFile(pProject->getFileName()) == strAbsolute)
            return pProject;
    }
    return nullptr;
}

int ProjectManager::connectedProjectCount() const
{
    int iCount = 0;
    for (Project *pProject : m_lProjects)
        iCount += pProject->isConnected() ? 1 : 0;
    return iCount;
}

Project *ProjectManager::addProject(const QString &strFile)
{
    auto *pProject = new Project(strFile, m_pMainWindow, this);
    if (!pProject->isOpen()) {
        // Nothing of it was written: a file that is no project stays as it is.
        // Asked to end while it was read: nobody is asked or told.
        if (Thread::stopRequested())
            qCDebug(lcShell).noquote() << "ProjectExplorer::openProject: asked to end while opening, not opened: "
                    + strFile;
        else
            Project::warn(m_pMainWindow, QStringLiteral("Open Project"), pProject->openError());
        delete pProject;
        return nullptr;
    }
    m_lProjects.append(pProject);
    hideToolBars();
    // The view makes the project's tree entry first: the items' windows hang below it.
    Q_EMIT signalProjectAdded(pProject);
    m_pSelectedProject = pProject;
    pProject->openConfigViewer(pProject->getProjectTreeItem());
    if (Thread::stopRequested()) {
        // Asked to end while opening: the part opened goes, nothing is written.
        qCDebug(lcShell).noquote() << "ProjectExplorer::openProject: asked to end while opening, closed unsaved: "
                + strFile;
        dropProject(pProject, false);
        return nullptr;
    }
    // The items read their settings as they were made.
    pProject->rereadSettings();
    // What the program filled in while opening is no change of the user's.
    pProject->acceptAsUnchanged();
    pProject->reportSettingsProblems();
    return pProject;
}

Project *ProjectManager::openProject(QString strProject)
{
    qCDebug(lcShell).noquote() << "ProjectExplorer::openProject: " + strProject;
    static const QRegularExpression reStart(QStringLiteral("^--start:"));
    bool bStart = false;
    if (reStart.match(strProject).hasMatch()) {
        strProject.remove(reStart);
        bStart = true;
    }
    Project *pProject = nullptr;
    bool bAdded = false;
    struct stat st = {};
    const int iStatError = ::stat(QFile::encodeName(strProject).constData(), &st) == 0 ? 0 : errno;
    if (Thread::stopRequested()) {
        qCDebug(lcShell).noquote() << "ProjectExplorer::openProject: asked to end, not opened: " + strProject;
    } else if (iStatError != 0 || !S_ISREG(st.st_mode)) {
        // The real reason: nothing there, a link loop, no right to look, or
        // something that is no file (a named pipe would hold the read).
        QString strText;
        if (iStatError == ENOENT)
            strText = QStringLiteral("The project file %1 does not exist.").arg(strProject);
        else if (iStatError != 0)
            strText = QStringLiteral("The project file %1 cannot be opened: %2.")
                          .arg(strProject, QString::fromLocal8Bit(std::strerror(iStatError)));
        else
            strText = QStringLiteral("%1 is %2, not a project file.").arg(strProject, WriteGuard::kindOf(st.st_mode));
        Project::warn(m_pMainWindow, QStringLiteral("Open Project"), strText);
    } else {
        // A file already open is not opened a second time: two projects on one
        // file would overwrite each other's settings and backup.
        pProject = findProject(strProject);
        if (pProject) {
            qCDebug(lcShell).noquote() << "ProjectExplorer::openProject: already open: " + strProject;
            m_pSelectedProject = pProject;
        } else {
            pProject = addProject(strProject);
            bAdded = pProject != nullptr;
        }
        if (pProject && bStart) {
            // Connected as it opens: the items read their settings a moment ago.
            m_pOpening = bAdded ? pProject : nullptr;
            connectProject(pProject);
            m_pOpening = nullptr;
            startProject(pProject);
            // Started at once: what that filled in is still part of opening.
            if (bAdded)
                pProject->acceptAsUnchanged();
        }
        Q_EMIT signalProjectClicked(m_pMainWindow ? getCurrentProject() : pProject);
    }
    qCDebug(lcShell).noquote() << QStringLiteral("ProjectExplorer::openProject: m_lProjects.size=%1").arg(m_lProjects.size());
    return pProject;
}

Project *ProjectManager::newProject()
{
    // The first number whose file no open project uses.
    QString strName;
    for (int n = 1;; ++n) {
        strName = QStringLiteral("unnamed%1.nvp").arg(n);
        if (!findProject(strName))
            break;
    }
    WriteGuard::remove(strName, nullptr);
    Project *pProject = addProject(strName);
    if (ChildWindowConfigViewer *pView = pProject->getConfigViewer())
        pView->showWindow();
    Q_EMIT signalProjectClicked(m_pMainWindow ? getCurrentProject() : pProject);
    return pProject;
}

int ProjectManager::openLastProjects()
{
    const QStringList lFiles = m_lRememberedProjectFiles;
    for (const QString &strFile : lFiles)
        openProject(strFile);
    m_lRememberedProjectFiles.clear();
    hideToolBars();
    return m_lProjects.size();
}

bool ProjectManager::saveProject(Project *pProject)
{
    if (!pProject)
        return false;
    pProject->writeSettings();
    return pProject->store();
}

bool ProjectManager::saveOneProject(Project *pProject)
{
    bool bSaved = false;
    if (pProject->getFileName().isEmpty() || isUnnamedProjectFile(pProject->getFileName())) {
        bSaved = saveProjectAs(pProject);
    } else {
        pProject->writeSettings();
        bSaved = pProject->store();
    }
    if (bSaved && m_pMainWindow)
        m_pMainWindow->statusBar()->showMessage(
            QStringLiteral("Project %1 saved").arg(shownName(pProject->getProjectName())), 4000);
    return bSaved;
}

bool ProjectManager::saveSelectedProject()
{
    qCDebug(lcShell) << "ProjectExplorer::slotSaveProject";
    if (m_pSelectedProject && m_lProjects.contains(m_pSelectedProject))
        return saveOneProject(m_pSelectedProject);
    return false;
}

void ProjectManager::saveSelectedProjectAs()
{
    saveProjectAs(m_pSelectedProject);
}

bool ProjectManager::saveProjectAs(Project *pProject)
{
    if (!pProject)
        return false;
    qCDebug(lcShell).noquote() << "ProjectExplorer::slotSaveProjectAs: old name=" + pProject->getProjectName();
    const QString strOldFile = pProject->getFileName();
    QString strUnnamed;
    if (isUnnamedProjectFile(strOldFile)) {
        strUnnamed = strOldFile;
        qCDebug(lcShell).noquote() << "ProjectExplorer::slotSaveProjectAs: strUnnamed=" + strUnnamed;
    }
    QString strNewFile = FileChooser::getSaveFileName(m_pMainWindow, QStringLiteral("Save Project as"), QString(),
                                                      QStringLiteral("Norvex Project Files (*.nvp)"));
    if (strNewFile.isEmpty())
        strNewFile = strOldFile;
    if (!strNewFile.endsWith(QLatin1String(".nvp")))
        strNewFile += QStringLiteral(".nvp");
    qCDebug(lcShell).noquote() << "ProjectExplorer::slotSaveProjectAs: new name=" + strNewFile;
    if (isUnnamedProjectFile(strNewFile)) {
        qCDebug(lcShell).noquote() << "ProjectExplorer::slotSaveProjectAs: file name is invalid: " + strNewFile;
        return false;
    }

    if (absoluteFile(strNewFile) != absoluteFile(strOldFile)) {
        if (Project *pOther = findProject(strNewFile)) {
            MsgBox::warning(
                m_pMainWindow, QStringLiteral("Save Project as"),
                QStringLiteral("The project %1 is open on this file.").arg(shownName(pOther->getProjectName())),
                QMessageBox::Ok);
            return false;
        }
        // Every group the old file holds comes along, its comments too.
        if (!pProject->saveAs(strNewFile))
            return false;
    } else {
        pProject->writeSettings();
        if (!pProject->store())
            return false;
    }
    if (!strUnnamed.isEmpty()) {
        WriteGuard::remove(strUnnamed, nullptr);
        qCDebug(lcShell).noquote() << "ProjectExplorer::slotSaveProjectAs: removed " + strUnnamed;
    }
    return true;
}

void ProjectManager::shutDownProject(Project *pProject)
{
    if (pProject->isSimulationStarted())
        stopProject(pProject);
    if (pProject->isConnected())
        disconnectProject(pProject);
}

int ProjectManager::askToSave(Project *pProject)
{
    return MsgBox::question(m_pMainWindow,
                            QStringLiteral("Project %1 has changed!").arg(shownName(pProject->getProjectName())),
                            QStringLiteral("Do you want to save the project\nbefore closing it?"),
                            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
}

bool ProjectManager::closeProject(Project *pProject)
{
    if (!pProject)
        pProject = m_pSelectedProject;
    if (!pProject || !m_lProjects.contains(pProject))
        return true;

    bool bRestore = false;
    if (MsgBox::nobodyAnswers()) {
        // Nobody to ask: what a script changed is kept. A save that failed
        // with nothing changed since is not tried (and reported) again.
        if (pProject->saveFailedSinceChange())
            m_bSaveFailed = true;
        else if (pProject->changed() && !pProject->store())
            m_bSaveFailed = true;
    } else if (pProject->changed()) {
        const int iAnswer = askToSave(pProject);
        if (iAnswer == QMessageBox::Save) {
            // Not written: the project stays open with its change.
            if (!saveOneProject(pProject))
                return false;
        } else if (iAnswer == QMessageBox::Discard) {
            bRestore = true;
        } else {
            return false;
        }
    }

    // Closed: what its scripts wait for ends now, so that their code returns.
    pProject->requestStop(closingReason());
    const QPointer<Project> pClosing(pProject);
    if (putOffWhileCodeRuns("closeProject", pProject, [this, pClosing, bRestore]() {
            if (pClosing && m_lProjects.contains(pClosing.data()))
                finishClose(pClosing, bRestore);
        }))
        return true;
    finishClose(pProject, bRestore);
    return true;
}

void ProjectManager::finishClose(Project *pProject, bool bRestore)
{
    bool bViewClosed = false;
    if (bRestore) {
        // Workers and wiring go before the items that use them.
        shutDownProject(pProject);
        pProject->closeConfigViewer();
        bViewClosed = true;
        pProject->restore();
    }
    dropProject(pProject, bViewClosed);
}

bool ProjectManager::putOffWhileCodeRuns(const char *pszStep, Project *pProject, std::function<void()> fnStep)
{
    if (pProject ? !RunningCode::runs(pProject) : !RunningCode::isRunning())
        return false;
    qCDebug(lcShell).noquote()
        << QStringLiteral("ProjectExplorer::%1: once the running script has returned").arg(QLatin1String(pszStep));
    RunningCode::whenIdle(pProject, std::move(fnStep));
    return true;
}

void ProjectManager::dropProject(Project *pProject, bool bViewClosed)
{
    // Nothing may reach the project through the registry once it is gone.
    shutDownProject(pProject);
    if (!bViewClosed)
        pProject->closeConfigViewer();
    Q_EMIT signalProjectClosing(pProject);
    m_lProjects.removeAll(pProject);
    m_hPutOff.remove(pProject);
    if (m_pSelectedProject == pProject)
        m_pSelectedProject = nullptr;
    const bool bWasCurrent = m_pMainWindow && m_pCurrentProject == pProject;
    // Said while the project is whole; a close a script asked for is held by no box.
    pProject->closeBackup(pProject->closeAskedByScript());
    delete pProject;
    Project *pCurrent = m_pMainWindow && !bWasCurrent ? getCurrentProject() : nullptr;
    Q_EMIT signalProjectClicked(pCurrent);
}

void ProjectManager::closeSelectedProject()
{
    qCDebug(lcShell) << "ProjectExplorer::slotCloseProject";
    Project *pProject = m_pSelectedProject;
    if (!pProject)
        return;
    if (!pProject->getFileName().isEmpty() && !isUnnamedProjectFile(pProject->getFileName())) {
        closeProject(pProject);
        m_pSelectedProject = nullptr;
        return;
    }
    if (!MsgBox::nobodyAnswers()) {
        const QMessageBox::StandardButton eAnswer
            = MsgBox::question(m_pMainWindow, QStringLiteral("Unnamed project"),
                               QStringLiteral("Do you want to save the project\nbefore closing it?"),
                               QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (eAnswer == QMessageBox::Save)
            saveProjectAs(pProject);
        else if (eAnswer != QMessageBox::Discard)
            return;
    }
    closeProject(pProject);
    m_pSelectedProject = nullptr;
}

bool ProjectManager::closeProjects()
{
    qCDebug(lcShell) << "ProjectExplorer::closeProjects";
    if (m_lProjects.isEmpty())
        return true;
    writeGlobalSettings();
    m_bClosing = true;
    bool bAllClosed = true;
    for (const QPointer<Project> &pProject : projectsNow()) {
        if (isStillOpen(pProject))
            bAllClosed = closeProject(pProject) && bAllClosed;
    }
    return bAllClosed;
}

bool ProjectManager::saveProjects()
{
    qCDebug(lcShell) << "ProjectExplorer::saveProjects";
    for (const QPointer<Project> &pProject : projectsNow()) {
        // The question below waits for the user: a project may go meanwhile.
        if (!isStillOpen(pProject))
            continue;
        m_pSelectedProject = pProject;
        {
            // The state the program writes out on its way is no change by
            // itself. A look first, at the keys the file holds: a project
            // with nothing changed (the common end) is not filled in whole.
            const Project::FillIn fillIn(pProject);
            const SettingsPresentOnly look(pProject->getFileName());
            pProject->writeSettings();
        }
        if (!pProject->changed())
            continue;
        {
            // Changed: the whole state, as a save writes it.
            const Project::FillIn fillIn(pProject);
            pProject->writeSettings();
        }
        if (!pProject->changed())
            continue;
        if (MsgBox::nobodyAnswers()) {
            // Nobody to ask: what a script changed is kept.
            m_bSaveFailed = !pProject->store() || m_bSaveFailed;
            continue;
        }
        const int iAnswer = askToSave(pProject);
        if (iAnswer == QMessageBox::Save) {
            // Not written: nothing closes, the change stays.
            if (!saveSelectedProject())
                return false;
        } else if (iAnswer == QMessageBox::Discard) {
            if (isStillOpen(pProject))
                pProject->restore();
        } else {
            return false;
        }
    }
    return true;
}

void ProjectManager::removeProject(Project *pProject)
{
    if (pProject)
        pProject->removeFile();
}

void ProjectManager::hideToolBars()
{
    if (m_bClosing)
        return;
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->hideToolBar();
}

void ProjectManager::activateProject(Project *pProject)
{
    if (pProject)
        Q_EMIT signalProjectClicked(pProject);
}

// --- Run control ---

void ProjectManager::setConnected(Project *pProject, bool bConnected)
{
    pProject->setConnected(bConnected);
    if (!bConnected)
        pProject->clearDeviceErrors();
    Q_EMIT signalConnectedChanged(pProject, bConnected);
}

int ProjectManager::connectProject(Project *pProject)
{
    const auto itPutOff = m_hPutOff.find(pProject);
    if (itPutOff != m_hPutOff.end() && m_lProjects.contains(pProject)) {
        // A disconnect put off until the project's code returns comes first:
        // the project connects again right after it (disconnectAfter).
        itPutOff->bReconnect = true;
        qCDebug(lcShell) << "ProjectExplorer::connectProject: once the disconnect put off has run";
        return connectedProjectCount();
    }
    if (pProject && m_lProjects.contains(pProject) && !pProject->isConnected()) {
        const Project::FillIn fillIn(pProject);
        const QPointer<Project> pConnecting(pProject);
        if (pProject == m_pOpening)
            pProject->rereadSettings();
        else
            pProject->readSettings();
        pProject->openComObjects();
        pProject->openSimObjects();
        pProject->connectConfigViewer();
        startComObjects(pProject);
        // Its hooks ran: closed meanwhile, it is no more to mark.
        if (isStillOpen(pConnecting)) {
            setConnected(pProject, true);
            pProject->reportSettingsProblems();
        }
    }
    return connectedProjectCount();
}

int ProjectManager::disconnectProject(Project *pProject)
{
    // Asked for now: a connect asked for before it is outdated.
    if (const auto it = m_hPutOff.find(pProject); it != m_hPutOff.end())
        it->bReconnect = false;
    return disconnectNowOrLater(pProject);
}

int ProjectManager::disconnectNowOrLater(Project *pProject)
{
    if (!pProject || !m_lProjects.contains(pProject) || !pProject->isConnected())
        return connectedProjectCount();
    if (RunningCode::runs(pProject)) {
        putOffDisconnect(pProject, [this, pProject](std::function<void()> fnStep) {
            putOffWhileCodeRuns("disconnectProject", pProject, std::move(fnStep));
        });
        return connectedProjectCount();
    }
    stopComObjects(pProject);
    pProject->disconnectConfigViewer();
    closeComObjects(pProject);
    setConnected(pProject, false);
    return connectedProjectCount();
}

void ProjectManager::disconnectAfter(Project *pProject, const std::function<void(std::function<void()>)> &fnDefer)
{
    if (const auto it = m_hPutOff.find(pProject); it != m_hPutOff.end())
        it->bReconnect = false;
    putOffDisconnect(pProject, fnDefer);
}

void ProjectManager::putOffDisconnect(Project *pProject, const std::function<void(std::function<void()>)> &fnDefer)
{
    pProject->requestStop(disconnectingReason());
    ++m_hPutOff[pProject].iDisconnects;
    const QPointer<Project> pGoing(pProject);
    const QPointer<ProjectManager> pThis(this);
    fnDefer([pThis, pGoing]() {
        if (!pThis || !pGoing)
            return;
        // The last disconnect put off takes along the connect asked for after it.
        bool bReconnect = false;
        if (const auto it = pThis->m_hPutOff.find(pGoing.data());
            it != pThis->m_hPutOff.end() && --it->iDisconnects <= 0) {
            bReconnect = it->bReconnect;
            pThis->m_hPutOff.erase(it);
        }
        pThis->disconnectNowOrLater(pGoing);
        if (!pGoing)
            return;
        // Put off once more (code of the project runs again): that step withdraws it.
        if (!pGoing->isConnected())
            pGoing->withdrawStop();
        // Put off once more, the connect waits for that step in turn.
        if (bReconnect && pThis->m_lProjects.contains(pGoing.data())) {
            qCDebug(lcShell) << "ProjectExplorer::connectProject: after the disconnect put off";
            pThis->connectProject(pGoing);
        }
    });
}

void ProjectManager::startComObjects(Project *pProject)
{
    qCDebug(lcShell) << "ProjectExplorer::startComObjects";
    const QPointer<Project> pStarting(pProject);
    ThreadObjectHandle::forEach([pProject](ThreadObjectHandle &handle) {
        if (handle.getProject() == pProject)
            handle.startDevice();
    });
    if (pProject && pStarting)
        pProject->startDevice();
}

void ProjectManager::stopComObjects(Project *pProject)
{
    qCDebug(lcShell) << "ProjectExplorer::stopComObjects";
    if (!pProject)
        return;
    pProject->stopDevice();
    // Only this project's workers, and none that another project shares.
    stopWorkers([pProject](const ThreadObjectHandle &handle) {
        return handle.m_pProject == pProject && !workerUsedByOtherProject(handle, pProject);
    });
}

void ProjectManager::stopWorkers(const std::function<bool(const ThreadObjectHandle &)> &fnStops)
{
    // Each is asked first, so their scripts' "disconnect" hooks run at the same
    // time; then each stop waits for its own. A hook that does not return costs
    // the stop's grace once, not once per simulation.
    ThreadObjectHandle::forEach([&fnStops](ThreadObjectHandle &handle) {
        if (fnStops(handle))
            handle.askStopDevice();
    });
    ThreadObjectHandle::forEach([&fnStops](ThreadObjectHandle &handle) {
        if (fnStops(handle))
            handle.stopDevice();
    });
}

void ProjectManager::closeComObjects(Project *pDisconnecting)
{
    qCDebug(lcShell) << "ProjectExplorer::closeComObjects";
    // From the last entry to the first: entries sharing a worker come after its owner,
    // which stays open while one of them is left. A close may serve events: each
    // entry is looked for again.
    const QList<QPointer<QObject>> lWorkers = ThreadObjectHandle::workersNow();
    for (auto it = lWorkers.crbegin(); it != lWorkers.crend(); ++it) {
        const int i = ThreadObjectHandle::indexOf(*it);
        if (i < 0)
            continue;
        const ThreadObjectHandle &handle = g_lThreadObjectHandles.at(i);
        if (handle.m_iUsageCount > 0)
            continue;
        const bool bOwnerConnected = handle.m_pProject != pDisconnecting && m_lProjects.contains(handle.m_pProject)
            && handle.m_pProject->isConnected();
        if (bOwnerConnected || ownsSharedWorker(i))
            continue;
        closeEntry(i);
    }
}

void ProjectManager::closeAllComObjects()
{
    qCDebug(lcShell) << "ProjectExplorer::closeAllComObjects";
    while (!g_lThreadObjectHandles.isEmpty())
        closeEntry(g_lThreadObjectHandles.size() - 1);
}

QList<QPointer<Project>> ProjectManager::projectsNow() const
{
    return QList<QPointer<Project>>(m_lProjects.cbegin(), m_lProjects.cend());
}

void ProjectManager::readProjectSettings()
{
    for (const QPointer<Project> &pProject : projectsNow()) {
        if (isStillOpen(pProject) && !pProject->isConnected())
            pProject->readSettings();
    }
}

void ProjectManager::openComObjects()
{
    if (m_lProjects.isEmpty()) {
        qCDebug(lcShell) << "ProjectExplorer::openComObjects: ERROR: the list of projects is empty";
        return;
    }
    for (const QPointer<Project> &pProject : projectsNow()) {
        if (isStillOpen(pProject) && !pProject->isConnected()) {
            pProject->openComObjects();
            if (isStillOpen(pProject))
                pProject->openSimObjects();
        }
    }
}

void ProjectManager::connectAllProjects()
{
    // The steps that reach the items walk the projects open now: their hooks
    // may open or close projects meanwhile.
    const QList<QPointer<Project>> lProjects = projectsNow();
    const auto forEachOpen = [this, &lProjects](const std::function<void(Project *)> &fn) {
        for (const QPointer<Project> &pProject : lProjects) {
            if (isStillOpen(pProject))
                fn(pProject);
        }
    };
    QList<Project *> lNew;
    std::vector<std::unique_ptr<Project::FillIn>> vFillIns;
    forEachOpen([&lNew, &vFillIns](Project *pProject) {
        if (!pProject->isConnected()) {
            lNew.append(pProject);
            vFillIns.push_back(std::make_unique<Project::FillIn>(pProject));
        }
    });
    readProjectSettings();
    openComObjects();
    forEachOpen([](Project *pProject) { pProject->connectConfigViewer(); });
    // Workers of projects connected before keep running as they are.
    qCDebug(lcShell) << "ProjectExplorer::startAllComObjects";
    ThreadObjectHandle::forEach([&lNew](ThreadObjectHandle &handle) {
        if (lNew.contains(handle.m_pProject))
            handle.startDevice();
    });
    forEachOpen([](Project *pProject) { pProject->startDevice(); });
    forEachOpen([this](Project *pProject) { setConnected(pProject, true); });
    vFillIns.clear();
    forEachOpen([&lNew](Project *pProject) {
        if (lNew.contains(pProject))
            pProject->reportSettingsProblems();
    });
    const qsizetype iOpened = m_lProjects.size()
        - std::count_if(lProjects.cbegin(), lProjects.cend(),
                        [this](const QPointer<Project> &pProject) { return isStillOpen(pProject); });
    if (iOpened > 0)
        qCDebug(lcShell).noquote()
            << QStringLiteral("ProjectExplorer::connectAllProjects: %1 projects opened meanwhile are not connected")
                   .arg(iOpened);
}

void ProjectManager::startAllComObjects()
{
    qCDebug(lcShell) << "ProjectExplorer::startAllComObjects";
    ThreadObjectHandle::forEach([](ThreadObjectHandle &handle) { handle.startDevice(); });
    for (const QPointer<Project> &pProject : projectsNow()) {
        if (isStillOpen(pProject))
            pProject->startDevice();
    }
}

void ProjectManager::stopAllComObjects()
{
    stopAllComObjects(projectsNow());
}

void ProjectManager::stopAllComObjects(const QList<QPointer<Project>> &lProjects)
{
    qCDebug(lcShell) << "ProjectExplorer::stopAllComObjects";
    for (const QPointer<Project> &pProject : lProjects) {
        if (isStillOpen(pProject))
            pProject->stopDevice();
    }
    stopWorkers([](const ThreadObjectHandle &) { return true; });
}

void ProjectManager::disconnectAllProjects()
{
    if (putOffWhileCodeRuns("disconnectAllProjects", nullptr, [this]() { disconnectAllProjects(); }))
        return;
    const QList<QPointer<Project>> lProjects = projectsNow();
    stopAllComObjects(lProjects);
    for (const QPointer<Project> &pProject : lProjects) {
        if (isStillOpen(pProject))
            pProject->disconnectConfigViewer();
    }
    closeAllComObjects();
    for (const QPointer<Project> &pProject : lProjects) {
        if (isStillOpen(pProject))
            setConnected(pProject, false);
    }
    // A project a hook connected meanwhile is disconnected as well.
    for (const QPointer<Project> &pProject : projectsNow()) {
        if (isStillOpen(pProject) && pProject->isConnected())
            disconnectProject(pProject);
    }
}

void ProjectManager::startProject(Project *pProject)
{
    qCDebug(lcShell) << "ProjectExplorer::startScriptObjects";
    const QPointer<Project> pStarting(pProject);
    ThreadObjectHandle::forEach([](ThreadObjectHandle &handle) { handle.startSimulation(); });
    if (isStillOpen(pStarting) && !pProject->isSimulationStarted())
        pProject->startSimulation();
}

void ProjectManager::stopProject(Project *pProject)
{
    qCDebug(lcShell) << "ProjectExplorer::stopScriptObjects";
    if (pProject && m_lProjects.contains(pProject) && pProject->isSimulationStarted())
        pProject->stopSimulation();
    ThreadObjectHandle::forEach([](ThreadObjectHandle &handle) { handle.stopSimulation(); });
}

void ProjectManager::startAllScriptObjects()
{
    qCDebug(lcShell) << "ProjectExplorer::startAllScriptObjects";
    ThreadObjectHandle::forEach([](ThreadObjectHandle &handle) { handle.startSimulation(); });
    for (const QPointer<Project> &pProject : projectsNow()) {
        if (isStillOpen(pProject))
            pProject->startSimulation();
    }
}

void ProjectManager::stopAllScriptObjects()
{
    qCDebug(lcShell) << "ProjectExplorer::stopAllScriptObjects";
    for (const QPointer<Project> &pProject : projectsNow()) {
        if (isStillOpen(pProject))
            pProject->stopSimulation();
    }
    ThreadObjectHandle::forEach([](ThreadObjectHandle &handle) { handle.stopSimulation(); });
}

void ProjectManager::sendMessage(const Message &msg)
{
    if (msg.m_strTargetProject == msg.m_strSourceProject)
        return;
    m_crossing.post(0, msg, DeliveryPass::feeder());
}

void ProjectManager::deliverToProjects(const Message &msg)
{
    const bool bBroadcast = msg.m_strTargetProject == QLatin1String("BROADCAST");
    // A receiver's script may wait and serve events: a project closed meanwhile is passed over.
    QList<QPointer<Project>> lProjects;
    lProjects.reserve(m_lProjects.size());
    for (Project *pProject : std::as_const(m_lProjects))
        lProjects.append(pProject);
    for (const QPointer<Project> &pProject : std::as_const(lProjects)) {
        if (pProject && (bBroadcast || pProject->getProjectName() == msg.m_strTargetProject))
            pProject->receiveMessage(msg);
    }
}
