#include "script/scriptshellaccess.h"

#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"
#include "core/runningcode.h"
#include "script/script.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

std::atomic<bool> g_bCloseRequested{false};

} // namespace

ConfigItem *ScriptShellAccess::configItem(ConfigItem *pConfigItem, const QString &strTitle)
{
    if (ConfigItem *pTarget = pConfigItem->findTarget(strTitle))
        return pTarget;
    if (ConfigItem *pSource = pConfigItem->findSource(strTitle))
        return pSource;
    Project *pProject = pConfigItem->getProject();
    ChildWindowConfigViewer *pView = pProject ? pProject->getConfigViewer() : nullptr;
    if (!pView)
        return nullptr;
    for (ConfigItem *pItem : std::as_const(pView->m_lConfigItems)) {
        if (pItem->getTitle() == strTitle)
            return pItem;
    }
    return nullptr;
}

ProjectExplorer *ScriptShellAccess::projectExplorer()
{
    return g_pProjectExplorer;
}

bool ScriptShellAccess::requestClose()
{
    return !g_bCloseRequested.exchange(true);
}

void ScriptShellAccess::runWhenNoScriptRuns(const std::function<void()> &fn, bool bEndScripts)
{
    QCoreApplication *pApplication = QCoreApplication::instance();
    if (!pApplication)
        return;
    // From the event loop first: the caller's own code goes on after the call.
    // Then it waits for the script code and deliveries on the GUI thread's
    // stack to return. A timer, not a posted call: what the end deletes
    // (every item, every settings object of the saves) would each scan the
    // posted events of the thread, which no pass of them running meanwhile
    // lets shrink.
    auto *pTimer = new QTimer(pApplication);
    pTimer->setSingleShot(true);
    QObject::connect(pTimer, &QTimer::timeout, pApplication, [pTimer, fn, bEndScripts]() {
        pTimer->deleteLater();
        if (bEndScripts && RunningCode::scriptRuns())
            Script::endRunningInThisThread();
        RunningCode::whenIdle(fn);
    });
    pTimer->start(0);
}

void ScriptShellAccess::closeProgram(ConfigItem *pConfigItem, int iExitCode)
{
    g_bCloseRequested = true;
    const QPointer<ConfigItem> pItem(pConfigItem);
    // The closing deletes the scripts of the windows: not under their running code
    // (the caller's own wait, or another script's), which may go on after the call.
    runWhenNoScriptRuns(
        [pItem, iExitCode]() {
            ProjectManager *pManager = nullptr;
            if (pItem && pItem->getProject())
                pManager = pItem->getProject()->getProjectManager();
            if (!pManager)
                pManager = g_pProjectManager;
            if (pManager) {
                pManager->stopAllScriptObjects();
                pManager->disconnectAllProjects();
                // Closed like at any other end of the program, so nothing is left to
                // tear down after the event loop.
                pManager->closeProjects();
            }
            QCoreApplication::exit(iExitCode);
        },
        false);
}
