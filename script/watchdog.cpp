/*
 * Runs one thread that sleeps until the earliest armed gate is due, checks it, and queues it again
 * if the gate names a next time. Arming, hurrying and detaching change the same queue under one
 * mutex and wake the thread only when its sleep would otherwise last too long. A gate's m_iDueMs
 * mirrors its place in the queue and is -1 while it has none, so both must change together.
 */
#include "script/watchdog.h"
#include "script/scriptlog.h"

#include "script/scriptkeys.h"
#include "script/watchdoggate.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

namespace {

// The same precise monotonic clock as the deadline in run, so due times can be compared with it
// directly.
qint64 nowMs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

// Ends the watchdog's thread when the program's static objects go.
struct WatchdogCloser
{
    ~WatchdogCloser() { m_pClose(); }
    void (*m_pClose)();
};

} // namespace

Watchdog::Watchdog()
    : Thread(nullptr)
{
    setObjectName(QStringLiteral("Watchdog"));
}

Watchdog &Watchdog::instance()
{
    // The object is left undeleted on purpose; the closer's destructor only stops its thread.
    static Watchdog *s_pWatchdog = new Watchdog;
    static WatchdogCloser s_closer{[]() { s_pWatchdog->close(); }};
    Q_UNUSED(s_closer)
    return *s_pWatchdog;
}

void Watchdog::attach()
{
    Watchdog &watchdog = instance();
    QMutexLocker locker(&watchdog.m_mutex);
    ++watchdog.m_iHosts;
}

void Watchdog::detach(WatchdogGate *pGate)
{
    Watchdog &watchdog = instance();
    QMutexLocker locker(&watchdog.m_mutex);
    watchdog.unqueueLocked(pGate);
    // Without the wake-up the thread could sleep on in its wait and not notice that the last host
    // is gone.
    if (--watchdog.m_iHosts == 0)
        watchdog.m_wake.wakeAll();
}

void Watchdog::arm(WatchdogGate *pGate)
{
    Watchdog &watchdog = instance();
    QMutexLocker locker(&watchdog.m_mutex);
    // Already queued: the earlier due time stands.
    if (pGate->m_iDueMs >= 0)
        return;
    const bool bFirst
        = watchdog.queueLocked(pGate, nowMs() + pGate->firstCheckInMs(ScriptKeys::WatchdogIntervalMs));
    if (watchdog.m_bClosed)
        return;
    // Set under the lock before the start, so a second arm does not start the thread again.
    if (!watchdog.m_bRunning) {
        watchdog.m_bRunning = true;
        // A thread that left its loop no longer takes the lock: it ends at once.
        watchdog.wait();
        watchdog.start();
    } else if (bFirst) {
        watchdog.m_wake.wakeAll();
    }
}

void Watchdog::hurry(WatchdogGate *pGate)
{
    Watchdog &watchdog = instance();
    QMutexLocker locker(&watchdog.m_mutex);
    // Not queued: nothing runs, and the next entry is due by its stop.
    const qint64 iDueMs = nowMs() + Thread::kStopGraceMs;
    // Also covers a gate that is not queued, as -1 lies below any due time; a gate due sooner is
    // never put off.
    if (pGate->m_iDueMs <= iDueMs)
        return;
    watchdog.unqueueLocked(pGate);
    if (watchdog.queueLocked(pGate, iDueMs))
        watchdog.m_wake.wakeAll();
}

void Watchdog::close()
{
    {
        // The lock ends with this block: run needs it to leave its loop, so waiting while holding
        // it would use up the whole grace time.
        QMutexLocker locker(&m_mutex);
        m_bClosed = true;
        m_wake.wakeAll();
    }
    wait(QDeadlineTimer(Thread::kStopGraceMs));
}

bool Watchdog::queueLocked(WatchdogGate *pGate, qint64 iDueMs)
{
    pGate->m_iDueMs = iDueMs;
    // Equal keys go behind those present, so only a strictly earlier time is first: with 100 and
    // 200 queued, another 100 gives false and 50 gives true.
    const auto it = m_mapDue.emplace(iDueMs, pGate);
    return it == m_mapDue.begin();
}

void Watchdog::unqueueLocked(WatchdogGate *pGate)
{
    if (pGate->m_iDueMs < 0)
        return;
    // Several gates may be due in the same millisecond, so the pointer picks the right one.
    const auto range = m_mapDue.equal_range(pGate->m_iDueMs);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == pGate) {
            m_mapDue.erase(it);
            break;
        }
    }
    pGate->m_iDueMs = -1;
}

void Watchdog::run()
{
    qCDebug(lcScript) << "Watchdog::run";
    QMutexLocker locker(&m_mutex);
    while (m_iHosts > 0 && !m_bClosed) {
        if (m_mapDue.empty()) {
            m_wake.wait(&m_mutex);
            continue;
        }
        const auto itFirst = m_mapDue.begin();
        if (itFirst->first > nowMs()) {
            QDeadlineTimer deadline(Qt::PreciseTimer);
            deadline.setDeadline(itFirst->first, Qt::PreciseTimer);
            m_wake.wait(&m_mutex, deadline);
            continue;
        }
        WatchdogGate *pGate = itFirst->second;
        // Taken out before the check, so that the gate can be queued anew afterwards without
        // standing in the map twice.
        m_mapDue.erase(itFirst);
        pGate->m_iDueMs = -1;
        bool bInterrupted = false;
        const int iNextMs = pGate->check(ScriptKeys::WatchdogIntervalMs, &bInterrupted);
        if (iNextMs >= 0)
            queueLocked(pGate, nowMs() + iNextMs);
        if (bInterrupted) {
            // The gate is not looked at again before it is due.
            locker.unlock();
            qCDebug(lcScript) << "Watchdog::watchdogTimeout: throwError";
            locker.relock();
        }
    }
    // Still under the lock: an arm that follows sees false and starts the thread again.
    m_bRunning = false;
    // Closed as the program's static objects go: its message handler and log
    // may be gone already, so nothing is said.
    const bool bClosed = m_bClosed;
    locker.unlock();
    if (!bClosed)
        qCDebug(lcScript) << "Watchdog::run: finished";
}
