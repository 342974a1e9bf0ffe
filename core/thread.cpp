#include "core/thread.h"

#include <QMetaMethod>

#include <atomic>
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

} // namespace

void Thread::busyWait(unsigned int ms)
{
    sleep(ms, nullptr);
}

void Thread::sleep(unsigned int ms, QObject *pScript)
{
    QMetaMethod trigger;
    if (pScript) {
        const QMetaObject *pMeta = pScript->metaObject();
        const int iIndex = pMeta->indexOfMethod("triggerWatchdog()");
        if (iIndex >= 0)
            trigger = pMeta->method(iIndex);
    }
    // A sleep is no wait for another thread: a stop does not shorten it.
    const qint64 iEndMs = monotonicMs() + qint64(ms);
    for (;;) {
        const qint64 iLeft = iEndMs - monotonicMs();
        if (iLeft <= 0)
            return;
        if (trigger.isValid())
            trigger.invoke(pScript, Qt::DirectConnection);
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(iLeft, kWaitSliceMs)));
    }
}

bool Thread::waitBounded(qint64 iMs, const std::function<bool(int iSliceMs)> &fnStep, int iSliceMs)
{
    const BoundedWait bounded(iMs);
    for (;;) {
        const int iLeft = bounded.remainingMs();
        if (iLeft <= 0)
            return false;
        if (fnStep(qMax(1, qMin(iLeft, iSliceMs))))
            return true;
    }
}

void Thread::msleep(unsigned int ms)
{
    QThread::msleep(ms);
}

void Thread::noteStopRequest()
{
    qint64 iNone = 0;
    s_iStopRequestedAt.compare_exchange_strong(iNone, qMax<qint64>(1, monotonicMs()));
}

bool Thread::stopRequested()
{
    return s_iStopRequestedAt.load() != 0;
}

BoundedWait::BoundedWait(qint64 iMs)
    : m_iStartMs(monotonicMs())
    , m_iMs(iMs)
{
}

int BoundedWait::remainingMs() const
{
    const qint64 iNow = monotonicMs();
    qint64 iLeft = m_iStartMs + m_iMs - iNow;
    const qint64 iStop = s_iStopRequestedAt.load();
    if (iStop != 0)
        iLeft = qMin(iLeft, qMax(iStop, m_iStartMs) + Thread::kStopGraceMs - iNow);
    return int(qBound<qint64>(0, iLeft, qint64(std::numeric_limits<int>::max())));
}
