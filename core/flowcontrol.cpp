/*
 * Turns queue sizes into holds: the own source is a flag, while feeders are gates listed in
 * m_vHeld until a take call empties it. Taking and releasing are separate steps, so the queue's
 * lock can be dropped in between.
 */
#include "core/flowcontrol.h"

#include <algorithm>

QString InputGate::name() const
{
    const QMutexLocker lock(&m_mutexName);
    return m_strName;
}

void InputGate::setName(const QString &strName)
{
    const QMutexLocker lock(&m_mutexName);
    m_strName = strName;
}

bool FlowControl::holdSource(qsizetype iBytes, qsizetype iEntries)
{
    // Sets the flag but never clears it: with a mark of 100 entries, a source held at 100 stays
    // held at 60, until releaseSource finds at most 25 entries and a quarter of the bytes.
    if (full(iBytes, iEntries))
        m_bSourceHeld = true;
    return m_bSourceHeld;
}

bool FlowControl::releaseSource(qsizetype iBytes, qsizetype iEntries)
{
    if (!m_bSourceHeld || !low(iBytes, iEntries))
        return false;
    m_bSourceHeld = false;
    return true;
}

bool FlowControl::holdFeeder(const std::shared_ptr<InputGate> &pFeeder, qsizetype iBytes, qsizetype iEntries)
{
    if (!pFeeder || !m_bHolding || !full(iBytes, iEntries))
        return false;
    // Held under the queue's lock: a drain that takes the queue low meanwhile
    // finds the feeder and lets it go.
    if (std::find(m_vHeld.begin(), m_vHeld.end(), pFeeder) == m_vHeld.end()) {
        // Listed once however often it delivers, so each hold is matched by one release.
        m_vHeld.push_back(pFeeder);
        pFeeder->hold();
    }
    return true;
}

FlowControl::Feeders FlowControl::takeFeedersIfLow(qsizetype iBytes, qsizetype iEntries)
{
    if (m_vHeld.empty() || !low(iBytes, iEntries))
        return {};
    return takeFeeders();
}

FlowControl::Feeders FlowControl::takeFeeders()
{
    Feeders vFeeders;
    vFeeders.swap(m_vHeld);
    return vFeeders;
}

FlowControl::Feeders FlowControl::setHolding(bool bHolding)
{
    m_bHolding = bHolding;
    return bHolding ? Feeders() : takeFeeders();
}

void FlowControl::release(const Feeders &vFeeders)
{
    for (const std::shared_ptr<InputGate> &pFeeder : vFeeders)
        pFeeder->release();
}
