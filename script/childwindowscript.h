#pragma once

#include "configview/childwindow.h"
#include "script/scriptwindowhost.h"

// Base of the tool windows that hold a script (test, translator, user form): the
// project's stop and simulation steps and what arrives from the item reach the
// script, and what the window sends leaves, through the window's
// ScriptWindowHost. GUI thread only.
class ChildWindowScript : public ChildWindow
{
    Q_OBJECT

public:
    // eConnection and eRoute: see ScriptWindowHost.
    ChildWindowScript(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey,
                      Qt::ConnectionType eConnection, ScriptWindowHost::Route eRoute);

    Script &script() { return m_host.script(); }
    void requestStop(const QString &strReason) override { m_host.script().requestStop(strReason); }
    void withdrawStop() override { m_host.script().withdrawStop(); }

public Q_SLOTS:
    void stopDevice() override;
    void startSimulation() override;
    void stopSimulation() override;
    void processCommand(const Message &mMsg) override;
    void processMessage(const Message &mMsg) override;
    void processResponse(const Message &mMsg) override;
    virtual void sendCommand(const Message &mMsg);
    virtual void sendMessage(const Message &mMsg);
    virtual void sendResponse(const Message &mMsg);

protected:
    ScriptWindowHost m_host;
};
