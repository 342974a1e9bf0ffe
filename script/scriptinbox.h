#pragma once

#include "core/messagerelay.h"
#include "core/routingroad.h"
#include "script/simthread.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class InputGate;

// What reaches an item of the GUI thread whose script may wait (a test or form
// item): the item's receive posts it here and returns, so the road that
// brought it goes on to the other items at once. It is handed on from the
// event loop, or inside the script's own waits (nested, as a script's
// incoming messages run there), in the order it came, commands, messages and
// responses alike. Bounded as the queue into a simulation is: above its mark
// the device whose delivery brought a message is held. Each message carries
// a budget of its own from the road that brought it (RoutingGuard::carried):
// what the script answers to it draws on that.
//
// Threads: GUI thread (the receiver's).
class ScriptInbox
{
public:
    enum Kind { KindCommand, KindMessage, KindResponse };
    using Deliver = std::function<void(Kind eKind, const MessageBatch &vMessages)>;

    ScriptInbox(QObject *pReceiver, Deliver fnDeliver);

    // Its mark: a simulation's input's.
    static constexpr qsizetype kMarkBytes = SimThread::kInputMarkBytes;
    static constexpr int kMarkEntries = SimThread::kInputMarkEntries;

    // Names the receiver in the traces.
    void setName(const QString &strName) { m_relay.setInbox(strName); }
    // While fnHolds() is true, no delivery nests inside one of this inbox:
    // what comes waits (and above the mark holds its device).
    void setHold(std::function<bool()> fnHolds);
    // While fnHeld() is true (a slow receiver holds the script's own sends),
    // nothing of the inbox is handled, so that past its mark it holds its
    // own source in turn.
    void setSenderHeld(std::function<bool()> fnHeld);
    // The relay itself (SendGate::setInbox).
    MessageRelay *relay() { return &m_relay; }
    void post(Kind eKind, const MessageBatch &vMessages);
    void post(Kind eKind, const Message &mMsg);
    // What waits now and what comes later is dropped with a count (the
    // project is closing).
    void dropFromNow(const QString &strReason) { m_relay.dropFromNow(strReason); }
    // Delivers again from now on; what was dropped is told.
    void keepFromNow() { m_relay.keepFromNow(); }
    // What waits is handed on now, in this call (before a stop or a disconnect).
    void deliverPending() { m_relay.deliverPending(); }
    int queuedEntries() const { return m_relay.queuedEntries(); }

    // The feeder a message to a script's inbox holds: the device whose
    // delivery sent it, or the script that sent it (a window script's
    // Sender, a simulation's relay delivering). Scripts feeding each other
    // hold each other, and a cycle of them serves itself (SendGate::inCycle).
    static std::shared_ptr<InputGate> feeder();

    // While it lives, what the calling code sends comes from a window
    // script whose sends the gate holds (its next send waits), also where
    // the road it begins goes on after being put off.
    using Sender = RoutingGuard::From;

private:
    MessageRelay m_relay;
    std::function<bool()> m_fnHolds;
    std::function<bool()> m_fnSenderHeld;
};
