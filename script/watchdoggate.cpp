#include "script/watchdoggate.h"

#include <QJSEngine>
#include <QMutexLocker>

void WatchdogGate::setEngine(QJSEngine *pEngine)
{
    QMutexLocker locker(&m_mutex);
    m_pEngine = pEngine;
    m_uInterrupted = 0;
}

quint64 WatchdogGate::enter()
{
    QMutexLocker locker(&m_mutex);
    const quint64 uSerial = ++m_uLastSerial;
    m_lEntries.append(uSerial);
    return uSerial;
}

bool WatchdogGate::leave(quint64 uSerial)
{
    QMutexLocker locker(&m_mutex);
    m_lEntries.removeOne(uSerial);
    if (m_uInterrupted == 0)
        return false;
    const bool bThis = m_uInterrupted == uSerial;
    // An interruption of an entry that is no longer running must not outlive it;
    // when the script is ending, the entries around it end as well.
    if (bThis || !m_lEntries.contains(m_uInterrupted)) {
        if (m_bEnding && !m_lEntries.isEmpty()) {
            m_uInterrupted = m_lEntries.last();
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
    return m_lEntries.isEmpty() ? 0 : m_lEntries.last();
}

bool WatchdogGate::interrupt(quint64 uSerial)
{
    QMutexLocker locker(&m_mutex);
    if (uSerial == 0 || !m_pEngine || m_lEntries.isEmpty() || m_lEntries.last() != uSerial)
        return false;
    m_pEngine->setInterrupted(true);
    m_uInterrupted = uSerial;
    return true;
}

void WatchdogGate::end()
{
    QMutexLocker locker(&m_mutex);
    m_bEnding = true;
    if (m_pEngine && !m_lEntries.isEmpty()) {
        m_pEngine->setInterrupted(true);
        m_uInterrupted = m_lEntries.last();
    }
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
