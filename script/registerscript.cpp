#include "script/registerscript.h"

#include "configview/configitemfactory.h"
#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "core/objectthreadcall.h"
#include "core/runningcode.h"
#include "script/configitemscriptobject.h"
#include "script/script.h"
#include "script/scriptkinds.h"
#include "script/scriptshellaccess.h"
#include "script/simobject.h"

#include <QCoreApplication>

void registerScript()
{
    Script::registerMetaTypes();
    ConfigItemFactory::addKind<ConfigItemScriptObject>(simObjectKind());
    Project::setSimObjectCreator([](Project *pProject, QString strSettingsFile, QString strKey) -> QObject * {
        return new SimObject(pProject, strSettingsFile, strKey);
    });
    // A script's own project that it closes goes from the GUI thread's event
    // loop, for a script of another thread once its code there has returned;
    // the manager then waits for the project's code on the GUI thread's stack.
    ProjectExplorer::setScriptDeferral([](std::function<void()> fn) {
        const auto post = [fn]() {
            if (QCoreApplication *pApplication = QCoreApplication::instance())
                QMetaObject::invokeMethod(pApplication, fn, Qt::QueuedConnection);
        };
        if (QThread *pFrom = threadOfRunningCall()) {
            Script::runAfterScriptsOf(pFrom, post);
            return;
        }
        post();
    });
    RunningCode::setScriptEnder(&Script::endRunningInThisThread);
}

void endWhenScriptsReturn(const std::function<void()> &fn)
{
    ScriptShellAccess::runWhenNoScriptRuns(fn, true);
}
