#include "script/watchdoggate.h"

#include <QDeadlineTimer>
#include <QJSEngine>
#include <QMutexLocker>

namespace {

qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

void WatchdogGate::setEngine(QJSEngine *pEngine)
{
    QMutexLocker locker(&m_mutex);
    m_pEngine = pEngine;
    m_uInterrupted = 0;
}

quint64 WatchdogGate::enter(bool *pbArm)
{
    QMutexLocker locker(&m_mutex);
    const quint64 uSerial = ++m_uLastSerial;
    m_lEntries.append({uSerial, nowMs(), 0});
    if (pbArm)
        *pbArm = !m_bArmed;
    m_bArmed = true;
    return uSerial;
}

void WatchdogGate::restart()
{
    QMutexLocker locker(&m_mutex);
    if (!m_lEntries.isEmpty())
        m_lEntries.last().m_iSinceMs = nowMs();
}

quint64 WatchdogGate::hold()
{
    QMutexLocker locker(&m_mutex);
    if (m_lEntries.isEmpty())
        return 0;
    ++m_lEntries.last().m_iHolds;
    return m_lEntries.last().m_uSerial;
}

void WatchdogGate::release(quint64 uSerial)
{
    QMutexLocker locker(&m_mutex);
    for (Entry &entry : m_lEntries) {
        if (entry.m_uSerial == uSerial) {
            --entry.m_iHolds;
            entry.m_iSinceMs = nowMs();
            return;
        }
    }
}

bool WatchdogGate::isRunning(quint64 uSerial) const
{
    for (const Entry &entry : m_lEntries) {
        if (entry.m_uSerial == uSerial)
            return true;
    }
    return false;
}

bool WatchdogGate::leave(quint64 uSerial)
{
    QMutexLocker locker(&m_mutex);
    m_lEntries.removeIf([uSerial](const Entry &entry) { return entry.m_uSerial == uSerial; });
    // An outer entry still running is watched afresh.
    if (!m_lEntries.isEmpty())
        m_lEntries.last().m_iSinceMs = nowMs();
    if (m_uInterrupted == 0)
        return false;
    const bool bThis = m_uInterrupted == uSerial;
    // An interruption of an entry that is no longer running must not outlive it;
    // when the script is ending, the entries around it end as well.
    if (bThis || !isRunning(m_uInterrupted)) {
        if (m_bEnding && !m_lEntries.isEmpty()) {
            m_uInterrupted = m_lEntries.last().m_uSerial;
            return bThis;
        }
        if (m_pEngine && !m_bEnding)
            m_pEngine->setInterrupted(false);
        m_uInterrupted = 0;
    }
    return bThis;
}

int WatchdogGate::depth() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_lEntries.size());
}

quint64 WatchdogGate::innermost() const
{
    QMutexLocker locker(&m_mutex);
    return m_lEntries.isEmpty() ? 0 : m_lEntries.last().m_uSerial;
}

void WatchdogGate::interruptLocked(quint64 uSerial)
{
    m_pEngine->setInterrupted(true);
    m_uInterrupted = uSerial;
}

bool WatchdogGate::interruptInnermost()
{
    QMutexLocker locker(&m_mutex);
    if (!m_pEngine || m_lEntries.isEmpty())
        return false;
    interruptLocked(m_lEntries.last().m_uSerial);
    return true;
}

bool WatchdogGate::interrupt(quint64 uSerial)
{
    QMutexLocker locker(&m_mutex);
    if (uSerial == 0 || !m_pEngine || m_lEntries.isEmpty() || m_lEntries.last().m_uSerial != uSerial
        || m_lEntries.last().m_iHolds > 0)
        return false;
    interruptLocked(uSerial);
    return true;
}

int WatchdogGate::check(int iIntervalMs, bool *pbInterrupted)
{
    QMutexLocker locker(&m_mutex);
    *pbInterrupted = false;
    if (m_lEntries.isEmpty()) {
        m_bArmed = false;
        return -1;
    }
    Entry &entry = m_lEntries.last();
    if (entry.m_iHolds > 0) {
        entry.m_iSinceMs = nowMs();
        return iIntervalMs;
    }
    const qint64 iLeftMs = entry.m_iSinceMs + iIntervalMs - nowMs();
    if (iLeftMs > 0)
        return int(iLeftMs);
    // Interrupted once; watched afresh should it not end.
    if (m_pEngine && m_uInterrupted != entry.m_uSerial) {
        interruptLocked(entry.m_uSerial);
        *pbInterrupted = true;
    }
    entry.m_iSinceMs = nowMs();
    return iIntervalMs;
}

void WatchdogGate::end()
{
    QMutexLocker locker(&m_mutex);
    m_bEnding = true;
    if (m_pEngine && !m_lEntries.isEmpty())
        interruptLocked(m_lEntries.last().m_uSerial);
}

bool WatchdogGate::isEnding() const
{
    QMutexLocker locker(&m_mutex);
    return m_bEnding;
}

bool WatchdogGate::isInterrupted() const
{
    QMutexLocker locker(&m_mutex);
    return m_bEnding || m_uInterrupted != 0;
}
