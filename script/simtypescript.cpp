/*
 * Runs a script behind the slots of a simulation type: open, start, stop and close each drive the
 * script and then release the caller that waits for the step. What the script sends leaves through
 * signals forwarded from it, while incoming messages and callbacks reach it only between start and
 * stop. m_bStopped is that gate, and what arrives while it is set is dropped, not kept for later.
 */
#include "script/simtypescript.h"
#include "script/scriptlog.h"

#include "script/simthread.h"
#include "script/watchdog.h"

#include <QDebug>

SimTypeScript::SimTypeScript(SimThread *pThread, QString strSettingsFile, QString strKey)
    : SimType(pThread, strSettingsFile, strKey)
    , m_script(this, nullptr)
{
    connect(&m_script, &Script::command, this, &SimTypeScript::command);
    connect(&m_script, &Script::message, this, &SimTypeScript::message);
    connect(&m_script, &Script::response, this, &SimTypeScript::response);
    readSettings();
}

SimTypeScript::~SimTypeScript() = default;

void SimTypeScript::readSettings()
{
    m_script.readSettings(m_strSettingsFile, m_strKey, m_dirProjectPath.path());
}

bool SimTypeScript::open(QString strKey)
{
    Q_UNUSED(strKey)
    qCDebug(lcScript) << "SimTypeScript::open";
    // A failed load leaves m_bOpened false, which is how the opener learns of it: slotOpen
    // releases the thread either way and discards the result.
    const bool bLoaded = m_script.load(nullptr, QString());
    m_bOpened = bLoaded;
    qCDebug(lcScript) << "SimTypeScript::open: finished";
    return bLoaded;
}

void SimTypeScript::close()
{
    m_script.reset();
    m_bOpened = false;
}

void SimTypeScript::interrupt()
{
    // Ends the script through its watchdog gate with this text as the reason, whereas stopSoon
    // only brings the gate's next check forward.
    m_script.watchdogGate().end(QStringLiteral("the program gave up waiting for it"));
}

void SimTypeScript::stopSoon()
{
    Watchdog::hurry(&m_script.watchdogGate());
}

void SimTypeScript::slotOpen(QString strKey)
{
    open(strKey);
    releaseThread();
}

void SimTypeScript::slotClose()
{
    qCDebug(lcScript) << "SimTypeScript::slotClose";
    close();
    qCDebug(lcScript) << "SimTypeScript::slotClose: finished";
    releaseThread();
}

void SimTypeScript::slotStartDevice()
{
    qCDebug(lcScript) << "SimTypeScript::slotStartDevice";
    // Cleared before the start hook runs, so messages served during a wait inside the hook already
    // reach the script.
    m_bStopped = false;
    // The result is kept because it decides which of the two places below releases the thread;
    // exactly one of them must, as one step is answered once. With a debugger the release comes
    // before the hook, so the caller does not stay blocked for as long as the hook is being
    // debugged.
    const bool bDebugger = m_script.startDebugger();
    if (bDebugger) {
        qCDebug(lcScript) << "SimTypeScript::slotStartDevice: finished";
        releaseThread();
    }
    m_script.startDevice();
    if (!bDebugger) {
        qCDebug(lcScript) << "SimTypeScript::slotStartDevice: finished";
        releaseThread();
    }
}

void SimTypeScript::slotStopDevice()
{
    qCDebug(lcScript) << "SimTypeScript::slotStopDevice";
    // Set before the stop hook: messages that arrive while the hook waits are no longer handed to
    // the script.
    m_bStopped = true;
    m_script.stopDevice();
    qCDebug(lcScript) << "SimTypeScript::slotStopDevice: finished";
    releaseThread();
}

void SimTypeScript::slotStartSimulation()
{
    qCDebug(lcScript) << "SimTypeScript::slotStartSimulation";
    m_script.startSimulation();
    qCDebug(lcScript) << "SimTypeScript::slotStartSimulation: finished";
}

void SimTypeScript::slotStopSimulation()
{
    qCDebug(lcScript) << "SimTypeScript::slotStopSimulation";
    m_script.stopSimulation();
    qCDebug(lcScript) << "SimTypeScript::slotStopSimulation: finished";
}

void SimTypeScript::slotStartRead(int iReadTimer)
{
    Q_UNUSED(iReadTimer)
}

void SimTypeScript::slotStartRead()
{
}

void SimTypeScript::processCommand(const Message &mMsg)
{
    if (!m_bStopped)
        m_script.processCommand(mMsg);
}

void SimTypeScript::processMessage(const Message &mMsg)
{
    if (!m_bStopped)
        m_script.processMessage(mMsg);
}

void SimTypeScript::processResponse(const Message &mMsg)
{
    if (!m_bStopped)
        m_script.processResponse(mMsg);
}

void SimTypeScript::callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                                 bool bTrace)
{
    if (m_bStopped)
        return;
    // After the messages sent to the script before it.
    m_pSimThread->sealToType();
    m_script.emitSignalCallCallback(strCaller, strCallback, args, argNames, bTrace);
}

void SimTypeScript::callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames)
{
    callCallback(strCaller, strCallback, args, argNames, true);
}

void SimTypeScript::setConfigItem(ConfigItem *pConfigItem)
{
    m_script.setConfigItem(pConfigItem);
}

void SimTypeScript::releaseConfigItem(ConfigItem *pConfigItem)
{
    m_script.releaseConfigItem(pConfigItem);
}
