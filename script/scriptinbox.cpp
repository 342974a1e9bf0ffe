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
    m_relay.setHold([this]() { return (m_fnSenderHeld && m_fnSenderHeld()) || (m_fnHolds && m_fnHolds()); });
}

void ScriptInbox::setSenderHeld(std::function<bool()> fnHeld)
{
    m_fnSenderHeld = fnHeld;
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

namespace {

// The window script whose send the calling thread hands on now.
thread_local std::shared_ptr<InputGate> t_pSender;

} // namespace

ScriptInbox::Sender::Sender(std::shared_ptr<InputGate> pGate)
    : m_pOuter(std::exchange(t_pSender, std::move(pGate)))
{
}

ScriptInbox::Sender::~Sender()
{
    t_pSender = std::move(m_pOuter);
}

std::shared_ptr<InputGate> ScriptInbox::feeder()
{
    if (t_pSender)
        return t_pSender;
    return ComThread::deliveringGate();
}
