#include "script/scriptshellaccess.h"

#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"
#include "script/script.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

std::atomic<bool> g_bCloseRequested{false};

// How long the end waits for the script code running in the GUI thread to return.
constexpr int kCloseRetryMs = 20;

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

void ScriptShellAccess::closeProgram(ConfigItem *pConfigItem, int iExitCode)
{
    g_bCloseRequested = true;
    QCoreApplication *pApplication = QCoreApplication::instance();
    if (!pApplication)
        return;
    const QPointer<ConfigItem> pItem(pConfigItem);
    auto pClose = std::make_shared<std::function<void()>>();
    *pClose = [pItem, iExitCode, pClose]() {
        // The closing deletes the scripts of the windows: not under their running code
        // (the caller's own wait, or another script's).
        if (Script::isRunningInThisThread()) {
            QTimer::singleShot(kCloseRetryMs, QCoreApplication::instance(), *pClose);
            return;
        }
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
        // Nothing keeps the function any longer.
        *pClose = nullptr;
    };
    QMetaObject::invokeMethod(pApplication, *pClose, Qt::QueuedConnection);
}
