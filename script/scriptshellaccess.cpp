#include "script/scriptshellaccess.h"

#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "core/objectthreadcall.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Runs fn in the thread of pItem with the short time-out; fallback when it did not run.
template <class R>
R inItemThread(ConfigItem *pItem, std::function<R()> fn, R fallback)
{
    if (!pItem)
        return fallback;
    return callInObjectThread<R>(pItem, fn, ScriptShellAccess::s_iTimeoutMs).value_or(fallback);
}

} // namespace

quint32 ScriptShellAccess::countTargets(ConfigItem *pConfigItem, const QString &strPattern)
{
    return inItemThread<quint32>(pConfigItem, [=]() { return pConfigItem->countTargets(strPattern); }, 0);
}

quint32 ScriptShellAccess::countSources(ConfigItem *pConfigItem, const QString &strPattern)
{
    return inItemThread<quint32>(pConfigItem, [=]() { return pConfigItem->countSources(strPattern); }, 0);
}

ConfigItem *ScriptShellAccess::findTarget(ConfigItem *pConfigItem, const QString &strPattern)
{
    return inItemThread<ConfigItem *>(pConfigItem, [=]() { return pConfigItem->findTarget(strPattern); }, nullptr);
}

ConfigItem *ScriptShellAccess::findSource(ConfigItem *pConfigItem, const QString &strPattern)
{
    return inItemThread<ConfigItem *>(pConfigItem, [=]() { return pConfigItem->findSource(strPattern); }, nullptr);
}

ConfigItem *ScriptShellAccess::configItem(ConfigItem *pConfigItem, const QString &strTitle)
{
    return inItemThread<ConfigItem *>(
        pConfigItem,
        [=]() -> ConfigItem * {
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
        },
        nullptr);
}

ProjectExplorer *ScriptShellAccess::projectExplorer()
{
    return callInObjectThread<ProjectExplorer *>(
               QCoreApplication::instance(), []() { return g_pProjectExplorer; }, s_iTimeoutMs)
        .value_or(nullptr);
}

void ScriptShellAccess::closeProgram(ConfigItem *pConfigItem, int iExitCode)
{
    QCoreApplication *pApplication = QCoreApplication::instance();
    if (!pApplication)
        return;
    const QPointer<ConfigItem> pItem(pConfigItem);
    auto close = [pItem, iExitCode]() {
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
    };
    // Always from the event loop: the closing deletes the script that is calling.
    QMetaObject::invokeMethod(pApplication, close, Qt::QueuedConnection);
}
