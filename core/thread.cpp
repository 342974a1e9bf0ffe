/*
 * Bounds the time one thread spends waiting for another. waitBounded() blocks in short slices
 * through the caller's step and asks a BoundedWait before each slice how much is left, so a stop
 * that comes midway is seen at the next slice. What is left is the smallest of the caller's limit,
 * the grace after the program-wide stop and the grace after the StopRequest passed in. Times are
 * monotonic milliseconds with 0 kept for "no request", so both writers store at least 1.
 */
#include "core/thread.h"

#include <QMutexLocker>

#include <ctime>
#include <limits>

namespace {

// Monotonic milliseconds of the first stop request, 0 while there was none.
std::atomic<qint64> s_iStopRequestedAt{0};
static_assert(std::atomic<qint64>::is_always_lock_free, "written from a signal handler");

qint64 monotonicMs()
{
    timespec ts = {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds left of a wait that began at iStartMs, once a stop came at iStopMs (0: none).
qint64 leftAfterStop(qint64 iStopMs, qint64 iStartMs, qint64 iNowMs)
{
    if (iStopMs == 0)
        return std::numeric_limits<qint64>::max();
    // A wait begun after the stop still gets the whole grace: stop at 1000, start at 5000 and now
    // 5100 leave 5000 + 300 - 5100 = 200.
    return qMax(iStopMs, iStartMs) + Thread::kStopGraceMs - iNowMs;
}

} // namespace

void StopRequest::request(const QString &strReason)
{
    QMutexLocker locker(&m_mutex);
    if (m_iAtMs.load() != 0)
        return;
    m_strReason = strReason;
    m_iAtMs = qMax<qint64>(1, monotonicMs());
}

void StopRequest::withdraw()
{
    QMutexLocker locker(&m_mutex);
    m_strReason.clear();
    m_iAtMs = 0;
}

QString StopRequest::reason() const
{
    QMutexLocker locker(&m_mutex);
    return m_strReason;
}

bool Thread::waitBounded(qint64 iMs, const std::function<bool(int iSliceMs)> &fnStep, int iSliceMs,
                         const StopRequest *pStop)
{
    const BoundedWait bounded(iMs, pStop);
    for (;;) {
        const int iLeft = bounded.remainingMs();
        if (iLeft <= 0)
            return false;
        if (fnStep(qMax(1, qMin(iLeft, iSliceMs))))
            return true;
    }
}

void Thread::noteStopRequest()
{
    qint64 iNone = 0;
    // Swapped only from 0, so a repeated signal keeps the first time, and no lock is taken that a
    // signal handler could deadlock on.
    s_iStopRequestedAt.compare_exchange_strong(iNone, qMax<qint64>(1, monotonicMs()));
}

bool Thread::stopRequested()
{
    return s_iStopRequestedAt.load() != 0;
}

QString Thread::stopReason()
{
    return QStringLiteral("the program is stopping");
}

BoundedWait::BoundedWait(qint64 iMs, const StopRequest *pStop)
    : m_iStartMs(monotonicMs())
    , m_iMs(iMs)
    , m_pStop(pStop)
{
}

int BoundedWait::remainingMs() const
{
    const qint64 iNow = monotonicMs();
    qint64 iLeft = m_iStartMs + m_iMs - iNow;
    iLeft = qMin(iLeft, leftAfterStop(s_iStopRequestedAt.load(), m_iStartMs, iNow));
    if (m_pStop)
        iLeft = qMin(iLeft, leftAfterStop(m_pStop->requestedAtMs(), m_iStartMs, iNow));
    return int(qBound<qint64>(0, iLeft, qint64(std::numeric_limits<int>::max())));
}
