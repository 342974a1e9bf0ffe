/*
 * Hooks the script code into the item factory, the project and the running-code record, and passes
 * the program's end on to wait for scripts.
 */
#include "script/registerscript.h"

#include "configview/configitemfactory.h"
#include "configview/project.h"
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
    // Ends just the scripts of the calling thread that have an entry running.
    RunningCode::setScriptEnder(&Script::endRunningInThisThread);
}

void endWhenScriptsReturn(const std::function<void()> &fn)
{
    ScriptShellAccess::runWhenNoScriptRuns(fn, true);
}
