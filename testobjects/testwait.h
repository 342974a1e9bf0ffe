#pragma once

#include <QTimer>

#include <functional>

// A wait of a series of runs, before its next run or before its report: it ends
// on the event loop (a wait of 0 ms on the next turn) and then runs its action.
// Pause holds it with what is left of it, resume goes on from there, stop drops
// it. GUI thread only.
class TestWait
{
public:
    explicit TestWait(std::function<void()> fnAction);

    void start(quint32 uMs);
    // A running wait stops and keeps what is left; nothing else changes.
    void hold();
    // A held wait goes on with what was left.
    void release();
    void stop();
    // Running or held.
    bool isActive() const { return m_timer.isActive() || m_bHeld; }

private:
    QTimer m_timer;
    std::function<void()> m_fnAction;
    bool m_bHeld = false;
    quint32 m_uLeftMs = 0;
};
