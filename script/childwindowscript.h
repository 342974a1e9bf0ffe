#pragma once

#include "configview/childwindow.h"
#include "script/scriptinbox.h"
#include "script/scriptwindowhost.h"

// Base of the tool windows that hold a script (test, translator, user form): the
// project's stop and simulation steps and what arrives from the item reach the
// script, and what the window sends leaves, through the window's
// ScriptWindowHost. What an item posts (post) waits in the window's inbox
// (ScriptInbox) and is handled from the event loop or inside the script's own
// waits, so that a script that waits holds no road; a stop hands on what
// waits first, a close drops it with a count. GUI thread only.
class ChildWindowScript : public ChildWindow
{
    Q_OBJECT

public:
    // eConnection and eRoute: see ScriptWindowHost.
    ChildWindowScript(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey,
                      Qt::ConnectionType eConnection, ScriptWindowHost::Route eRoute);
    ~ChildWindowScript() override;

    Script &script() { return m_host.script(); }
    void requestStop(const QString &strReason) override;
    void withdrawStop() override;

    // Into the inbox: handled by handleInbox.
    void post(ScriptInbox::Kind eKind, const MessageBatch &vMessages) { m_inbox.post(eKind, vMessages); }
    void post(ScriptInbox::Kind eKind, const Message &mMsg) { m_inbox.post(eKind, mMsg); }
    const ScriptInbox &inbox() const { return m_inbox; }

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
    // What the inbox hands on: commands to processCommand, messages and
    // responses (which the items hand the script as messages) to processMessage.
    virtual void handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages);

    ScriptWindowHost m_host;
    ScriptInbox m_inbox;
};
