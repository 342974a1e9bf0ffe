#include "script/watchdoggate.h"
#include "script/scriptlog.h"

#include "core/thread.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJSEngine>
#include <QMutexLocker>

#include <utility>

namespace {

qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

// How long the watchdog waits for a script's thread to say where it runs.
constexpr int kWhereWaitMs = 250;

// The gate whose entry runs innermost in this thread.
thread_local WatchdogGate *t_pInnermost = nullptr;

} // namespace

WatchdogGate::~WatchdogGate()
{
    if (t_pInnermost == this)
        t_pInnermost = nullptr;
}

void WatchdogGate::setEngine(QJSEngine *pEngine)
{
    QMutexLocker locker(&m_mutex);
    m_pEngine = pEngine;
    m_uInterrupted = 0;
}

quint64 WatchdogGate::enter(bool *pbArm)
{
    WatchdogGate *pOuter = t_pInnermost;
    // Another script's code waits around this entry: its clock stands meanwhile.
    const quint64 uPaused = pOuter && pOuter != this ? pOuter->pause() : 0;
    t_pInnermost = this;
    void *pThread = EngineWhere::thisThread();
    QMutexLocker locker(&m_mutex);
    m_pThread = pThread;
    const quint64 uSerial = ++m_uLastSerial;
    m_lEntries.append(Entry{uSerial, nowMs(), 0, 0, 0, pOuter, uPaused});
    if (pbArm)
        *pbArm = !m_bArmed;
    m_bArmed = true;
    return uSerial;
}

quint64 WatchdogGate::pause()
{
    QMutexLocker locker(&m_mutex);
    if (m_lEntries.isEmpty())
        return 0;
    Entry &entry = m_lEntries.last();
    if (entry.m_iPauses++ == 0)
        entry.m_iPausedAtMs = nowMs();
    return entry.m_uSerial;
}

void WatchdogGate::resume(quint64 uSerial)
{
    QMutexLocker locker(&m_mutex);
    for (Entry &entry : m_lEntries) {
        if (entry.m_uSerial != uSerial)
            continue;
        if (--entry.m_iPauses == 0) {
            // The time it had used before the pause still counts.
            const qint64 iNow = nowMs();
            entry.m_iSinceMs = qMin(iNow, entry.m_iSinceMs + (iNow - entry.m_iPausedAtMs));
        }
        return;
    }
}

void WatchdogGate::setStopRequest(std::shared_ptr<const StopRequest> pStop, const QString &strName)
{
    QMutexLocker locker(&m_mutex);
    m_pStop = std::move(pStop);
    m_strName = strName;
}

int WatchdogGate::firstCheckInMs(int iIntervalMs) const
{
    QMutexLocker locker(&m_mutex);
    if (m_pStop && m_pStop->isRequested())
        return qMin(iIntervalMs, Thread::kStopGraceMs);
    return iIntervalMs;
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
    WatchdogGate *pOuter = nullptr;
    quint64 uPaused = 0;
    const bool bThis = leaveLocked(uSerial, &pOuter, &uPaused);
    // The code around this entry runs again.
    t_pInnermost = pOuter;
    if (uPaused != 0)
        pOuter->resume(uPaused);
    return bThis;
}

bool WatchdogGate::leaveLocked(quint64 uSerial, WatchdogGate **ppOuter, quint64 *puPaused)
{
    QMutexLocker locker(&m_mutex);
    if (!m_lEntries.isEmpty() && m_lEntries.last().m_uSerial == uSerial) {
        // The innermost entry, as nearly always.
        *ppOuter = m_lEntries.last().m_pOuter;
        *puPaused = m_lEntries.last().m_uPausedOuter;
        m_lEntries.removeLast();
    } else {
        for (const Entry &entry : std::as_const(m_lEntries)) {
            if (entry.m_uSerial == uSerial) {
                *ppOuter = entry.m_pOuter;
                *puPaused = entry.m_uPausedOuter;
                break;
            }
        }
        m_lEntries.removeIf([uSerial](const Entry &entry) { return entry.m_uSerial == uSerial; });
    }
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

QList<EngineWhere::Frame> WatchdogGate::takeWhere(quint64 uSerial)
{
    QMutexLocker locker(&m_mutex);
    if (m_uWhereSerial != uSerial)
        return {};
    m_uWhereSerial = 0;
    return std::exchange(m_lWhere, {});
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
        || m_lEntries.last().m_iHolds > 0 || m_lEntries.last().m_iPauses > 0)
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
    // Once a stop is asked for, the gate is looked at within the stop's grace.
    const bool bStopping = m_pStop && m_pStop->isRequested() && !m_bEnding;
    const int iNextMs = bStopping ? qMin(iIntervalMs, Thread::kStopGraceMs) : iIntervalMs;
    Entry &entry = m_lEntries.last();
    if (entry.m_iHolds > 0) {
        entry.m_iSinceMs = nowMs();
        return iNextMs;
    }
    // Another script's code runs inside it.
    if (entry.m_iPauses > 0)
        return iNextMs;
    const qint64 iNow = nowMs();
    qint64 iLeftMs = entry.m_iSinceMs + iIntervalMs - iNow;
    if (bStopping)
        iLeftMs = qMin(iLeftMs, qMax(entry.m_iSinceMs, m_pStop->requestedAtMs()) + Thread::kStopGraceMs - iNow);
    if (iLeftMs > 0)
        return int(iLeftMs);
    if (bStopping) {
        // Asked to stop, it runs on without a wait: the script ends, quietly.
        endLocked(QStringLiteral("still running %1 ms after a stop (%2)")
                      .arg(iNow - m_pStop->requestedAtMs())
                      .arg(m_pStop->reason()));
        return iIntervalMs;
    }
    // Interrupted once; watched afresh should it not end. Its thread says
    // first where its code runs; a stop meanwhile does not wait for that.
    if (m_pEngine && m_uInterrupted != entry.m_uSerial) {
        const std::shared_ptr<const StopRequest> pStop = m_pStop;
        m_lWhere = EngineWhere::ask(m_pThread, m_pEngine, kWhereWaitMs,
                                    [pStop]() { return pStop && pStop->isRequested(); });
        m_uWhereSerial = entry.m_uSerial;
        interruptLocked(entry.m_uSerial);
        *pbInterrupted = true;
    }
    entry.m_iSinceMs = nowMs();
    return iIntervalMs;
}

void WatchdogGate::end(const QString &strWhy)
{
    QMutexLocker locker(&m_mutex);
    endLocked(strWhy);
}

void WatchdogGate::endLocked(const QString &strWhy)
{
    const bool bFirst = !m_bEnding;
    m_bEnding = true;
    if (m_pEngine && !m_lEntries.isEmpty())
        interruptLocked(m_lEntries.last().m_uSerial);
    // One line names the script, whichever way its end came first.
    if (bFirst && !m_strName.isEmpty() && !strWhy.isEmpty())
        qCDebug(lcScript).noquote() << QStringLiteral("WatchdogGate: %1: script ended, %2").arg(m_strName, strWhy);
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
