#pragma once

#include "core/flowcontrol.h"

#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <vector>

class MessageRelay;

// The source handle of a script's sends (a simulation's, or a test or
// translator window's): an inbox past its mark (or a device, or the relay
// from the script) that cannot take more holds it, and the script's next send
// waits until every holder let it go. A send that would wait gives up while a
// stop of the script is on its way to it (or the script is ended), and goes on
// while the GUI thread waits for the script (a hand-shake); once closed (the
// script's thread ended) nothing waits any more.
//
// Scripts feeding each other hold each other: the gate knows the inbox of its
// own script, so that a waiting send can tell a cycle (inCycle: the scripts
// this one's inbox holds wait on it in turn, directly or through others). In a
// cycle a script serves its own inbox while its send waits, and what it sends
// while handling a message of that inbox goes on; what it sends of its own
// accord (a timer, a hook) still waits, so a script flooding a cycle is held.
//
// Threads: hold and release from any thread, waitToSend and serveInbox in the
// script's thread, the rest from the thread that runs the script.
class SendGate : public InputGate, public std::enable_shared_from_this<SendGate>
{
public:
    SendGate();

    void hold() override;
    void release() override;

    // While set, sends pass (the GUI thread waits for the script).
    void setPassing(bool bPassing);
    // While set, a send that would wait gives up instead (before passing).
    void setStopping(bool bStopping);
    // Nothing waits from now on.
    void close();

    // What a waiting send does at a look (waitToSend's fnLook): wait on, wait
    // on serving the script's own inbox (looked at again soon), or go.
    enum class Look { Wait, Serve, Go };

    // Script's thread: waits while the gate is held, asking fnKeepWaiting at
    // least every SliceMs (false gives up) and fnLook (null: wait) at the same
    // times. True when the send may go, false when it is given up (stopping,
    // or fnKeepWaiting said so).
    bool waitToSend(const std::function<bool()> &fnKeepWaiting, const std::function<Look()> &fnLook = nullptr);

    // The inbox of the script whose sends this gate carries (null: none). Set
    // before the script runs; cleared before that inbox goes.
    void setInbox(MessageRelay *pInbox);
    // Any thread: whether this gate is held and the scripts its own inbox
    // holds wait, each through the inboxes holding them, on this gate's script.
    bool inCycle() const;
    // Any thread: whether the gate's own inbox holds a script now (its script
    // is behind on what scripts sent it).
    bool inboxHoldsScripts() const;
    // The script's thread, while its inbox lives: what waits in the inbox is
    // handed on now, nested in the calling send (as far as its nesting bounds
    // let it); true when that took some of it.
    bool serveInbox();

    // Holders now (any thread).
    int holds() const;
    bool isClosed() const;
    // Whether a send is waiting now (any thread).
    bool isWaiting() const;

    static constexpr int SliceMs = 50;
    // How soon a send that serves its inbox in a cycle looks again.
    static constexpr int CycleSliceMs = 5;
    // The most scripts a cycle's walk looks at.
    static constexpr int CycleWalk = 64;

private:
    // The gates the gate's own inbox holds now (the scripts waiting on it).
    std::vector<std::shared_ptr<const SendGate>> waitingOnThis() const;

    mutable QMutex m_mutex;
    QWaitCondition m_condFree;
    int m_iHolds = 0;
    bool m_bPassing = false;
    bool m_bStopping = false;
    bool m_bClosed = false;
    bool m_bWaiting = false;
    // The inbox, shared with walks of other threads: cleared under its lock.
    struct InboxLink
    {
        QMutex mutex;
        MessageRelay *pRelay = nullptr;
    };
    const std::shared_ptr<InboxLink> m_pInbox;
};
