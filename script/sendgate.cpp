#include "script/sendgate.h"

#include <QMutexLocker>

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
    QMutexLocker locker(&m_mutex);
    bool bGo = true;
    while (m_iHolds > 0 && !m_bClosed) {
        // Only a send that is held counts as waiting.
        m_bWaiting = true;
        if (m_bStopping) {
            bGo = false;
            break;
        }
        if (m_bPassing)
            break;
        if (fnKeepWaiting) {
            locker.unlock();
            const bool bKeep = fnKeepWaiting();
            locker.relock();
            if (!bKeep) {
                bGo = false;
                break;
            }
            // Looked again after the unlock: the state may have changed meanwhile.
            if (m_iHolds == 0 || m_bClosed || m_bStopping || m_bPassing)
                continue;
        }
        m_condFree.wait(&m_mutex, SliceMs);
    }
    m_bWaiting = false;
    return bGo;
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
