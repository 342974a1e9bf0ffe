#pragma once

#include <QJSValue>
#include <QString>
#include <QStringList>

class ConfigItem;

// What an item calls to run a script callback of one of its targets: the
// script of a simulation, or the script of a user-form or test window.
// Implemented by the script features; the shell never casts to them.
class CallbackTarget
{
public:
    virtual ~CallbackTarget() = default;

    // True while callbacks are taken: the script is loaded, or the window is
    // wired to its item.
    virtual bool isCallbackOpen() const = 0;

    // Calls the script function strCallback with args (named by argNames);
    // strCaller is the title of the calling item.
    virtual void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                              bool bTrace) = 0;

    // The item that fronts a simulation; its scripts count and find the item's
    // targets and sources through it. Windows ignore it.
    // GUI thread, as releaseConfigItem.
    virtual void setConfigItem(ConfigItem *pConfigItem) { Q_UNUSED(pConfigItem) }
    // The item is unwired: forgotten when it is the one set.
    virtual void releaseConfigItem(ConfigItem *pConfigItem) { Q_UNUSED(pConfigItem) }
};

// A worker whose simulation runs a script (a simulation object). The items it
// feeds get that script, to call its callbacks and to hand it themselves.
class ScriptedWorker
{
public:
    virtual ~ScriptedWorker() = default;

    // The script of the simulation; null without one.
    virtual CallbackTarget *simulationScript() const = 0;
};
