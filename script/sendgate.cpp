#include "script/sendgate.h"

#include "core/thread.h"

#include <QMutexLocker>

#include <limits>

void SendGate::hold()
{
    QMutexLocker locker(&m_mutex);
    ++m_iHolds;
}

void SendGate::release()
{
    QMutexLocker locker(&m_mutex);
    if (m_iHolds > 0)
        --m_iHolds;
    if (m_iHolds == 0)
        m_condFree.wakeAll();
}

bool SendGate::isClosed() const
{
    QMutexLocker locker(&m_mutex);
    return m_bClosed;
}

void SendGate::setPassing(bool bPassing)
{
    QMutexLocker locker(&m_mutex);
    m_bPassing = bPassing;
    m_condFree.wakeAll();
}

void SendGate::setStopping(bool bStopping)
{
    QMutexLocker locker(&m_mutex);
    m_bStopping = bStopping;
    m_condFree.wakeAll();
}

void SendGate::close()
{
    QMutexLocker locker(&m_mutex);
    m_bClosed = true;
    m_condFree.wakeAll();
}

bool SendGate::waitToSend(const std::function<bool()> &fnKeepWaiting)
{
    {
        // The usual case, a gate nobody holds, without a wait's set-up.
        QMutexLocker locker(&m_mutex);
        if (m_iHolds == 0 || m_bClosed)
            return true;
    }
    bool bGo = true;
    // As long as a slow receiver holds the gate: nothing is dropped for time.
    const bool bEnded = Thread::waitBounded(
        std::numeric_limits<qint64>::max() / 2,
        [&](int iSliceMs) {
            QMutexLocker locker(&m_mutex);
            if (m_iHolds == 0 || m_bClosed)
                return true;
            // Only a send that is held counts as waiting.
            m_bWaiting = true;
            if (m_bStopping) {
                bGo = false;
                return true;
            }
            if (m_bPassing)
                return true;
            if (fnKeepWaiting) {
                locker.unlock();
                const bool bKeep = fnKeepWaiting();
                locker.relock();
                if (!bKeep) {
                    bGo = false;
                    return true;
                }
                // Looked again after the unlock: the state may have changed meanwhile.
                if (m_iHolds == 0 || m_bClosed || m_bStopping || m_bPassing)
                    return false;
            }
            m_condFree.wait(&m_mutex, iSliceMs);
            return false;
        },
        SliceMs);
    QMutexLocker locker(&m_mutex);
    m_bWaiting = false;
    // Cut short by the program's end.
    return bEnded && bGo;
}

int SendGate::holds() const
{
    QMutexLocker locker(&m_mutex);
    return m_iHolds;
}

bool SendGate::isWaiting() const
{
    QMutexLocker locker(&m_mutex);
    return m_bWaiting;
}
