/*
 * Queues commands, messages and responses in a relay, which hands them to the receiver's function
 * in batches with their kind. Each post names a feeder, the gate to hold when the queue passes its
 * mark: the sending script's if there is one, else the delivering device's.
 */
#include "script/scriptinbox.h"

#include "devices/comthread.h"

#include <utility>

ScriptInbox::ScriptInbox(QObject *pReceiver, Deliver fnDeliver)
    : m_relay(pReceiver, MessageRelay::DeliverBatch([fnDeliver = std::move(fnDeliver)](
                                                        int iKind, const MessageBatch &vMessages) {
        fnDeliver(Kind(iKind), vMessages);
    }))
{
    m_relay.setMark(kMarkBytes, kMarkEntries);
    m_relay.setInbox(QString());
    setHold(nullptr);
}

void ScriptInbox::setHold(std::function<bool()> fnHolds)
{
    m_fnHolds = std::move(fnHolds);
    // Reads both members at each call, so a later setSenderHeld counts without installing this
    // again.
    m_relay.setHold([this]() { return (m_fnSenderHeld && m_fnSenderHeld()) || (m_fnHolds && m_fnHolds()); });
}

void ScriptInbox::setSenderHeld(std::function<bool()> fnHeld)
{
    m_fnSenderHeld = fnHeld;
    // Moved only after the copy above; the other order would store an emptied function.
    m_relay.setPause(std::move(fnHeld));
}

void ScriptInbox::post(Kind eKind, const MessageBatch &vMessages)
{
    m_relay.postCarried(int(eKind), vMessages, feeder());
}

void ScriptInbox::post(Kind eKind, const Message &mMsg)
{
    m_relay.postCarried(int(eKind), mMsg, feeder());
}

std::shared_ptr<InputGate> ScriptInbox::feeder()
{
    if (std::shared_ptr<InputGate> pSender = RoutingGuard::sender())
        return pSender;
    // A device's or a simulation's pass, or a window script's road gone on
    // after being put off.
    return ComThread::deliveringGate();
}
