#include "script/childwindowscript.h"

ChildWindowScript::ChildWindowScript(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey,
                                     Qt::ConnectionType eConnection, ScriptWindowHost::Route eRoute)
    : ChildWindow(pProject, pConfigItem, strSettingsKey)
    , m_host(this, pConfigItem, eConnection, eRoute)
{
}

void ChildWindowScript::stopDevice()
{
    m_host.stopDevice();
}

void ChildWindowScript::startSimulation()
{
    m_host.startSimulation();
}

void ChildWindowScript::stopSimulation()
{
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
