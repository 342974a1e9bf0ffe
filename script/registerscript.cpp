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

void registerScript()
{
    Script::registerMetaTypes();
    ConfigItemFactory::addKind<ConfigItemScriptObject>(simObjectKind());
    Project::setSimObjectCreator([](Project *pProject, QString strSettingsFile, QString strKey) -> QObject * {
        return new SimObject(pProject, strSettingsFile, strKey);
    });
    // A project a script closes goes once no script code runs in the GUI thread,
    // nor, for a script of another thread, in that one.
    ProjectExplorer::setScriptDeferral([](std::function<void()> fn) {
        if (QThread *pFrom = threadOfRunningCall()) {
            Script::runAfterScriptsOf(pFrom, [fn]() { ScriptShellAccess::runWhenNoScriptRuns(fn, false); });
            return;
        }
        ScriptShellAccess::runWhenNoScriptRuns(fn, false);
    });
    RunningCode::setScriptEnder(&Script::endRunningInThisThread);
}

void endWhenScriptsReturn(const std::function<void()> &fn)
{
    ScriptShellAccess::runWhenNoScriptRuns(fn, true);
}
