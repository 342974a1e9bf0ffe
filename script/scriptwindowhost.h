#pragma once

#include "core/message.h"
#include "script/script.h"
#include "script/sendgate.h"

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ConfigItem;

// The script of a tool window (test, translator, user form) and the road of what a
// window sends: the script's command, message and response reach the window's item
// through the forwarders here, connected with the kind the window asks for (queued for
// the test and translator windows, auto for user forms), and the
// window's hooks, traffic and callbacks reach the script. A queued send keeps
// the road budget of the message its script was handling
// (RoutingGuard::carrying). A window without a script
// (the terminal) sends through send() alone.
//
// Threads: GUI thread, like the window that owns it; the script's signals may come
// from any thread (a queued connection brings them here).
class ScriptWindowHost : public QObject
{
    Q_OBJECT

public:
    // Which send function of the item carries what the window sends: the item's own
    // (an override may act on it first) or the plain one along the item's lines.
    enum class Route { ItemOwn, ItemLines };
    enum class Kind { Command, Message, Response };

    // pOwner: the window, the script's owner. eConnection: how the script's three
    // signals reach the forwarders.
    ScriptWindowHost(QObject *pOwner, ConfigItem *pConfigItem, Qt::ConnectionType eConnection, Route eRoute);

    Script &script() { return m_script; }
    const Script &script() const { return m_script; }

    void readSettings(const QString &strSettingsFile, const QString &strKey, const QString &strProjectDir);
    // Loads the script with pObject under strObjectName and runs its "connect".
    // A script file the settings name that cannot be read is reported by the
    // item's project (Project::reportLoadFailure), unless bNameMissing is false
    // and the file does not exist (its item named it already).
    void start(QObject *pObject, const QString &strObjectName, bool bNameMissing = true);
    void stopDevice();
    void startSimulation();
    void stopSimulation();
    void processCommand(const Message &mMsg);
    void processMessage(const Message &mMsg);
    // A response reaches the script as a command.
    void processResponse(const Message &mMsg);
    void callCallback(const QString &strCaller, const QString &strCallback, const QJSValueList &args,
                      const QStringList &argNames, bool bTrace);

    // mMsg leaves through pConfigItem as eRoute says; nothing without an item.
    static void send(ConfigItem *pConfigItem, Route eRoute, Kind eKind, const Message &mMsg);

public Q_SLOTS:
    void sendCommand(const Message &mMsg);
    void sendMessage(const Message &mMsg);
    void sendResponse(const Message &mMsg);

public:
    // The gate of the script's sends (queued windows): a slow receiver holds
    // it, and the script's next send waits (Script::setServingSendGate).
    const std::shared_ptr<SendGate> &sendGate() const { return m_pSendGate; }

private:
    // A send of the script, queued: it goes from the event loop, drawing on
    // the road budget of the message the script handled when it sent it.
    void queue(Kind eKind, const Message &mMsg);
    // A run the script sent while it handled a batch of its inbox
    // (Script::holdSends), moved into the call and queued as one: a run of messages goes on as one
    // batch, through the item's own sendMessages or the plain one as the
    // route says.
    // vFolded: budgets of the run's messages to fold into pBudget where it is sent (Script::HeldSink).
    void queueRun(Kind eKind, MessageBatch vMessages, std::shared_ptr<RoadBudget> pBudget,
                  std::vector<std::shared_ptr<RoadBudget>> vFolded);

    ConfigItem *m_pConfigItem;
    Route m_eRoute;
    Script m_script;
    std::shared_ptr<SendGate> m_pSendGate;
};
