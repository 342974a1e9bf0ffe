/*
 * Moves one wait between a single-shot timer and a saved remainder, never both at once; release()
 * restarts through start().
 */
#include "testobjects/testwait.h"

#include <climits>

TestWait::TestWait(std::function<void()> fnAction)
    : m_fnAction(std::move(fnAction))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { m_fnAction(); });
}

void TestWait::start(quint32 uMs)
{
    m_bHeld = false;
    // A timer takes at most INT_MAX ms.
    m_timer.start(int(qMin<quint32>(uMs, INT_MAX)));
}

void TestWait::hold()
{
    if (!m_timer.isActive())
        return;
    // Read before stop(): a stopped timer reports -1, clamped here to 0. 500 ms held after 200
    // keeps about 300.
    m_uLeftMs = quint32(qMax(0, m_timer.remainingTime()));
    m_timer.stop();
    m_bHeld = true;
}

void TestWait::release()
{
    if (m_bHeld)
        start(m_uLeftMs);
}

void TestWait::stop()
{
    m_timer.stop();
    m_bHeld = false;
}
