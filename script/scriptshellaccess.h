#pragma once

#include <QString>
#include <QtGlobal>

class ConfigItem;
class ProjectExplorer;

// Where the script functions reach the shell: the items around a script's
// configuration item, the item's project and the project explorer. These objects live
// in the GUI thread. A script running in another thread (a simulation) reaches them
// through callInObjectThread and waits at most s_iTimeoutMs, less than the watchdog's
// interval: when the GUI thread is busy waiting for that very thread (a hand-shake),
// the call gives up with 0 or null instead of deadlocking.
struct ScriptShellAccess
{
    static constexpr int s_iTimeoutMs = 900;

    // Active items among the item's targets (sources) whose title matches the pattern.
    static quint32 countTargets(ConfigItem *pConfigItem, const QString &strPattern);
    static quint32 countSources(ConfigItem *pConfigItem, const QString &strPattern);
    // The first target (source) whose title matches, active or not; null for none.
    static ConfigItem *findTarget(ConfigItem *pConfigItem, const QString &strPattern);
    static ConfigItem *findSource(ConfigItem *pConfigItem, const QString &strPattern);
    // A matching target, else a matching source, else the first item of the item's
    // project whose title equals strTitle exactly; null for none.
    static ConfigItem *configItem(ConfigItem *pConfigItem, const QString &strTitle);
    // The application's project explorer, or null.
    static ProjectExplorer *projectExplorer();
    // Queued to the GUI thread, never waited for: stops the simulation of every
    // project and shared worker, disconnects every project (through the explorer of
    // the item's project, or the application's), then ends the event loop with
    // iExitCode. A simulation whose thread asks for it is closed by that disconnect.
    static void closeProgram(ConfigItem *pConfigItem, int iExitCode);
};
