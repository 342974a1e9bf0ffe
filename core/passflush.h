#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Runs a flush once per pass of its thread's event loop (just before the loop
// waits) and, while a pass takes long, at the latest after a short interval.
// Nothing runs unless markDirty() was called since the last flush, so an idle
// loop costs no wake-up. Lives in the thread that creates it; destroying it
// flushes nothing, the owner flushes what it still holds.
class PassFlush : public QObject
{
public:
    explicit PassFlush(std::function<void()> fnFlush, int iMaxDelayMs = 200, QObject *parent = nullptr);
    ~PassFlush() override;

    void markDirty()
    {
        if (m_bDirty)
            return;
        m_bDirty = true;
        m_timer.start();
    }
    bool isDirty() const { return m_bDirty; }
    // Runs the flush now when something is pending.
    void flushNow();

private:
    std::function<void()> m_fnFlush;
    QTimer m_timer;
    bool m_bDirty = false;
};
