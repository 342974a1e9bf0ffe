/*
 * Joins a window's script to the configuration item that sends for it. In the queued mode the
 * script's signals are caught directly in the emitting thread, packed with the current road budget
 * and posted to this object's event loop, where send() or the item's batch call passes them on. In
 * the other modes the signals go to the public slots, which call send() with no budget or gate of
 * their own. In the opposite direction, the hooks and incoming traffic are handed straight to the
 * script.
 */
#include "script/scriptwindowhost.h"

#include "configview/configitem.h"
#include "configview/project.h"
#include "core/routingroad.h"
#include "script/scriptinbox.h"

#include <QFileInfo>
#include <QThread>

ScriptWindowHost::ScriptWindowHost(QObject *pOwner, ConfigItem *pConfigItem, Qt::ConnectionType eConnection,
                                   Route eRoute)
    : m_pConfigItem(pConfigItem)
    , m_eRoute(eRoute)
    , m_script(pOwner, pConfigItem)
    , m_pSendGate(std::make_shared<SendGate>())
{
    // The title is read once, here; without an item the gate stays unnamed.
    if (pConfigItem)
        m_pSendGate->setName(pConfigItem->getTitle());
    if (eConnection == Qt::QueuedConnection) {
        // The connection is direct although the window asked for a queued one: queue() has to run
        // while the script is still handling its message, since the budget it looks up belongs to
        // that moment. The queueing itself happens inside queue().
        connect(&m_script, &Script::command, this, [this](const Message &mMsg) { queue(Kind::Command, mMsg); },
                Qt::DirectConnection);
        connect(&m_script, &Script::message, this, [this](const Message &mMsg) { queue(Kind::Message, mMsg); },
                Qt::DirectConnection);
        connect(&m_script, &Script::response, this, [this](const Message &mMsg) { queue(Kind::Response, mMsg); },
                Qt::DirectConnection);
        // What it sends while it handles a batch of its inbox goes on in one
        // hand-over, as a simulation's does: a run of messages is one road.
        m_script.holdSends([this](Script::Kind eKind, MessageBatch &vMessages,
                                  const std::shared_ptr<RoadBudget> &pBudget,
                                  std::vector<std::shared_ptr<RoadBudget>> &vFolded) {
            // Any kind other than Message and Response maps to Command. The batch and the folded
            // budgets are moved out of the script's variables, so nothing is copied on the way
            // into the queued call.
            queueRun(eKind == Script::Kind::Message        ? Kind::Message
                         : eKind == Script::Kind::Response ? Kind::Response
                                                           : Kind::Command,
                     std::move(vMessages), pBudget, std::move(vFolded));
        });
        // Without this return the forwarders below would be connected too, and each signal would
        // be sent twice.
        return;
    }
    // With an auto connection Qt decides at each emit: a signal from this object's thread is sent
    // before the emit returns, one from another thread is queued.
    connect(&m_script, &Script::command, this, &ScriptWindowHost::sendCommand, eConnection);
    connect(&m_script, &Script::message, this, &ScriptWindowHost::sendMessage, eConnection);
    connect(&m_script, &Script::response, this, &ScriptWindowHost::sendResponse, eConnection);
}

void ScriptWindowHost::queue(Kind eKind, const Message &mMsg)
{
    // Sent while the script handles a message: the roads it begins draw on
    // the budget that message carried.
    std::shared_ptr<RoadBudget> pBudget = QThread::currentThread() == thread() ? RoutingGuard::carrying() : nullptr;
    // With this object as the context, Qt runs the call in its thread and drops it if the object
    // is destroyed first. The budget is captured by value because the handling that carried it is
    // over by the time the call runs; it is null for a send from another thread.
    QMetaObject::invokeMethod(
        this,
        [this, eKind, mMsg, pBudget = std::move(pBudget)]() {
            // Both locals have to live until the send returns, as whatever the item does during
            // that call is what draws on the budget and counts as sent by this script.
            const RoutingGuard::Carry carry(pBudget);
            // What reaches a script's inbox or a simulation comes from this
            // script: past their marks they hold it.
            const ScriptInbox::Sender sender(m_pSendGate);
            send(m_pConfigItem, m_eRoute, eKind, mMsg);
        },
        Qt::QueuedConnection);
}

void ScriptWindowHost::queueRun(Kind eKind, MessageBatch vMessages, std::shared_ptr<RoadBudget> pBudget,
                                std::vector<std::shared_ptr<RoadBudget>> vFolded)
{
    // The run takes one place in the event queue, so its messages stay together and in order,
    // whatever else is posted meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, eKind, vMessages = std::move(vMessages), pBudget = std::move(pBudget), vFolded = std::move(vFolded)]() {
            // Where the roads that count them run.
            for (const std::shared_ptr<RoadBudget> &pFolded : vFolded)
                RoutingGuard::foldInto(pBudget.get(), pFolded.get());
            const RoutingGuard::Carry carry(pBudget);
            const ScriptInbox::Sender sender(m_pSendGate);
            // Only messages have a batch call on the item; commands and responses leave one at a
            // time, in the order the script sent them.
            if (eKind != Kind::Message) {
                for (const Message &mMsg : vMessages)
                    send(m_pConfigItem, m_eRoute, eKind, mMsg);
                return;
            }
            // The batch calls below bypass send() and its check for a missing item, so the check
            // is repeated here.
            if (!m_pConfigItem)
                return;
            if (m_eRoute == Route::ItemOwn)
                m_pConfigItem->sendMessages(vMessages);
            else
                m_pConfigItem->ConfigItem::sendMessages(vMessages);
        },
        Qt::QueuedConnection);
}

void ScriptWindowHost::readSettings(const QString &strSettingsFile, const QString &strKey, const QString &strProjectDir)
{
    m_script.readSettings(strSettingsFile, strKey, strProjectDir);
}

void ScriptWindowHost::start(QObject *pObject, const QString &strObjectName, bool bNameMissing)
{
    // The load comes first, as the later conditions ask about its outcome. With bNameMissing
    // false, a file that is absent gives no report, while one that exists but could not be read
    // still does. A failure for which fileUnread() is false is not reported here either.
    if (!m_script.load(pObject, strObjectName) && m_script.fileUnread() && m_script.namesFile()
        && (bNameMissing || QFileInfo::exists(m_script.scriptFileName())) && m_pConfigItem
        && m_pConfigItem->getProject()) {
        m_pConfigItem->getProject()->reportLoadFailure(m_pConfigItem->getItemName(), m_pConfigItem->getTitle(),
                                                       QStringLiteral("script"), m_script.loadError());
    }
    // Runs whether or not the load succeeded.
    m_script.startDevice();
}

void ScriptWindowHost::stopDevice()
{
    m_script.stopDevice();
}

void ScriptWindowHost::startSimulation()
{
    m_script.startSimulation();
}

void ScriptWindowHost::stopSimulation()
{
    m_script.stopSimulation();
}

void ScriptWindowHost::processCommand(const Message &mMsg)
{
    m_script.processCommand(mMsg);
}

void ScriptWindowHost::processMessage(const Message &mMsg)
{
    m_script.processMessage(mMsg);
}

void ScriptWindowHost::processResponse(const Message &mMsg)
{
    m_script.processCommand(mMsg);
}

void ScriptWindowHost::callCallback(const QString &strCaller, const QString &strCallback, const QJSValueList &args,
                                    const QStringList &argNames, bool bTrace)
{
    m_script.emitSignalCallCallback(strCaller, strCallback, args, argNames, bTrace);
}

// Static and free of script state, so a caller needs only an item. The direct slots and the queued
// calls both end here, except for runs of messages.
void ScriptWindowHost::send(ConfigItem *pConfigItem, Route eRoute, Kind eKind, const Message &mMsg)
{
    if (!pConfigItem)
        return;
    const bool bOwn = eRoute == Route::ItemOwn;
    switch (eKind) {
    case Kind::Command:
        // The qualified name ConfigItem:: switches off virtual dispatch, so the ItemLines route
        // reaches the base function even where the item's class overrides it. The same holds for
        // the other two kinds.
        bOwn ? pConfigItem->sendCommand(mMsg) : pConfigItem->ConfigItem::sendCommand(mMsg);
        break;
    case Kind::Message:
        bOwn ? pConfigItem->sendMessage(mMsg) : pConfigItem->ConfigItem::sendMessage(mMsg);
        break;
    case Kind::Response:
        bOwn ? pConfigItem->sendResponse(mMsg) : pConfigItem->ConfigItem::sendResponse(mMsg);
        break;
    }
}

void ScriptWindowHost::sendCommand(const Message &mMsg)
{
    send(m_pConfigItem, m_eRoute, Kind::Command, mMsg);
}

void ScriptWindowHost::sendMessage(const Message &mMsg)
{
    send(m_pConfigItem, m_eRoute, Kind::Message, mMsg);
}

void ScriptWindowHost::sendResponse(const Message &mMsg)
{
    send(m_pConfigItem, m_eRoute, Kind::Response, mMsg);
}
