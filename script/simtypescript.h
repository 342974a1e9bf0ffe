#pragma once

#include "configview/callbacktarget.h"
#include "script/script.h"
#include "script/simtype.h"

class ConfigItem;

// The simulation type that runs the simulation object's script: loads it on open,
// calls "connect", "start", "stop" and "disconnect" as the device and the simulation
// are started and stopped, hands incoming messages to it while the device is started,
// and forwards what the script sends (what it sends while it works through a batch
// of messages goes from the script to the thread's relay: Script::holdSends).
//
// Threads: lives in the worker thread with its script. From the GUI thread only
// slotClose (by the thread's close), setConfigItem, callCallback, isCallbackOpen and
// interrupt are called.
class SimTypeScript : public SimType, public CallbackTarget
{
    Q_OBJECT

public:
    SimTypeScript(SimThread *pThread, QString strSettingsFile, QString strKey);
    ~SimTypeScript() override;

    void readSettings() override;
    bool open(QString strKey) override;
    void close() override;
    bool isCallbackOpen() const override { return isOpened(); }
    void interrupt() override;
    void stopSoon() override;

    Script &script() { return m_script; }

Q_SIGNALS:
    void command(const Message &mMsg);
    void message(const Message &mMsg);
    void response(const Message &mMsg);

public Q_SLOTS:
    void slotOpen(QString strKey) override;
    void slotClose() override;
    void slotStartSimulation() override;
    void slotStopSimulation() override;
    void slotStartDevice() override;
    void slotStopDevice() override;
    void slotStartRead(int iReadTimer) override;
    void slotStartRead() override;
    void processCommand(const Message &mMsg) override;
    void processMessage(const Message &mMsg) override;
    void processResponse(const Message &mMsg) override;
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override;
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames);
    void setConfigItem(ConfigItem *pConfigItem) override;
    void releaseConfigItem(ConfigItem *pConfigItem) override;

private:
    Script m_script;
};
