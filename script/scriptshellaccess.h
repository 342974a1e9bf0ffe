#pragma once

#include <QString>

#include <functional>

class ConfigItem;
class ProjectExplorer;

// Where the script functions reach the shell: the items around a script's
// configuration item, the item's project and the project explorer. These objects live
// in the GUI thread and the functions here are called there (a script of another
// thread reaches them through Script::callObject).
struct ScriptShellAccess
{
    // A target whose title matches, else a matching source, else the first item of
    // the item's project whose title equals strTitle exactly; null for none.
    static ConfigItem *configItem(ConfigItem *pConfigItem, const QString &strTitle);
    // The application's project explorer, or null.
    static ProjectExplorer *projectExplorer();
    // Any thread: true for the first request to end the program, false after it.
    static bool requestClose();
    // GUI thread: runs fn from the event loop once no script code and no delivery
    // pass runs in this thread (ending that script code first when bEndScripts is
    // set), so that what fn closes is never under its own running code.
    static void runWhenNoScriptRuns(const std::function<void()> &fn, bool bEndScripts);
    // Any thread, never waited for: in the GUI thread, once no script code runs there
    // any more (a script's code may be waiting in it), stops the simulation of every
    // project and shared worker, disconnects every project (through the explorer of the
    // item's project, or the application's), then ends the event loop with iExitCode.
    // A simulation whose thread asks for it is closed by that disconnect.
    static void closeProgram(ConfigItem *pConfigItem, int iExitCode);
};
