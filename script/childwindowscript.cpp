#include "script/childwindowscript.h"

#include "configview/configitem.h"

ChildWindowScript::ChildWindowScript(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey,
                                     Qt::ConnectionType eConnection, ScriptWindowHost::Route eRoute)
    : ChildWindow(pProject, pConfigItem, strSettingsKey)
    , m_host(this, pConfigItem, eConnection, eRoute)
    , m_inbox(this, [this](ScriptInbox::Kind eKind, const MessageBatch &vMessages) { handleInbox(eKind, vMessages); })
{
    m_inbox.setName(pConfigItem ? pConfigItem->getTitle() : strSettingsKey);
    // Past a receiver's mark the script's sends are held: its next send
    // waits, and its inbox and timers are held meanwhile; in a cycle (the
    // receivers wait on this script in turn) the inbox runs inside the wait.
    if (eConnection == Qt::QueuedConnection) {
        m_host.sendGate()->setInbox(m_inbox.relay());
        m_inbox.setSenderHeld([this]() { return m_host.script().sendsPaused(); });
        m_host.script().setServingSendGate(m_host.sendGate());
    }
}

ChildWindowScript::~ChildWindowScript()
{
    // Walks of cycles from other threads see the inbox no more.
    m_host.sendGate()->setInbox(nullptr);
}

void ChildWindowScript::requestStop(const QString &strReason)
{
    m_host.script().requestStop(strReason);
    m_inbox.dropFromNow(strReason);
}

void ChildWindowScript::withdrawStop()
{
    m_host.script().withdrawStop();
    m_inbox.keepFromNow();
}

void ChildWindowScript::handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages)
{
    for (const Message &mMsg : vMessages) {
        if (eKind == ScriptInbox::KindCommand)
            processCommand(mMsg);
        else
            processMessage(mMsg);
    }
}

void ChildWindowScript::stopDevice()
{
    m_inbox.deliverPending();
    m_host.stopDevice();
}

void ChildWindowScript::startSimulation()
{
    m_host.startSimulation();
}

void ChildWindowScript::stopSimulation()
{
    m_inbox.deliverPending();
    m_host.stopSimulation();
}

void ChildWindowScript::processCommand(const Message &mMsg)
{
    m_host.processCommand(mMsg);
}

void ChildWindowScript::processMessage(const Message &mMsg)
{
    m_host.processMessage(mMsg);
}

void ChildWindowScript::processResponse(const Message &mMsg)
{
    m_host.processResponse(mMsg);
}

void ChildWindowScript::sendCommand(const Message &mMsg)
{
    m_host.sendCommand(mMsg);
}

void ChildWindowScript::sendMessage(const Message &mMsg)
{
    m_host.sendMessage(mMsg);
}

void ChildWindowScript::sendResponse(const Message &mMsg)
{
    m_host.sendResponse(mMsg);
}
