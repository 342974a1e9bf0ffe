#include "script/scriptinbox.h"

#include "devices/comthread.h"
#include "script/sendgate.h"
#include "script/simthread.h"

ScriptInbox::ScriptInbox(QObject *pReceiver, Deliver fnDeliver)
    : m_relay(pReceiver, MessageRelay::DeliverBatch([fnDeliver = std::move(fnDeliver)](
                                                        int iKind, const MessageBatch &vMessages) {
        fnDeliver(Kind(iKind), vMessages);
    }))
{
    static_assert(kMarkBytes == SimThread::kInputMarkBytes && kMarkEntries == SimThread::kInputMarkEntries);
    m_relay.setMark(kMarkBytes, kMarkEntries);
    m_relay.setInbox(QString());
}

void ScriptInbox::post(Kind eKind, const MessageBatch &vMessages)
{
    m_relay.postCarried(int(eKind), vMessages, deviceFeeder());
}

void ScriptInbox::post(Kind eKind, const Message &mMsg)
{
    m_relay.postCarried(int(eKind), mMsg, deviceFeeder());
}

std::shared_ptr<InputGate> ScriptInbox::deviceFeeder()
{
    std::shared_ptr<InputGate> pFeeder = ComThread::deliveringGate();
    if (dynamic_cast<SendGate *>(pFeeder.get()))
        pFeeder.reset();
    return pFeeder;
}
