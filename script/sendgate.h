#pragma once

#include "core/flowcontrol.h"

#include <QMutex>
#include <QWaitCondition>

#include <functional>

// The source handle of a simulation's script: a device (or the relay from the
// script) that cannot take more holds it, and the script's next send waits in
// the script's thread until every holder let it go. A send that would wait
// gives up while a stop of the script is on its way to it (or the script is
// ended), and goes on while the GUI thread waits for the script (a hand-shake);
// once closed (the script's thread ended) nothing waits any more.
//
// Threads: hold and release from any thread, waitToSend in the script's
// thread, the rest from the thread that runs the simulation (GUI thread).
class SendGate : public InputGate
{
public:
    void hold() override;
    void release() override;

    // While set, sends pass (the GUI thread waits for the script).
    void setPassing(bool bPassing);
    // While set, a send that would wait gives up instead (before passing).
    void setStopping(bool bStopping);
    // Nothing waits from now on.
    void close();

    // Script's thread: waits while the gate is held, asking fnKeepWaiting at
    // least every SliceMs (false gives up). True when the send may go, false
    // when it is given up (stopping, or fnKeepWaiting said so).
    bool waitToSend(const std::function<bool()> &fnKeepWaiting);

    // Holders now (any thread).
    int holds() const;
    bool isClosed() const;
    // Whether a send is waiting now (any thread).
    bool isWaiting() const;

    static constexpr int SliceMs = 50;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_condFree;
    int m_iHolds = 0;
    bool m_bPassing = false;
    bool m_bStopping = false;
    bool m_bClosed = false;
    bool m_bWaiting = false;
};
