/*
 * Sends run-control requests as signals and matches answers to them by counting. requestNumbered
 * raises m_uRequested and hands it out as the ticket, answer raises m_uAnswered, and a ticket is
 * answered once m_uAnswered reaches it. The worker must therefore answer each numbered request
 * once and in order, even after its wait gave up.
 */
#include "devices/workerthread.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <atomic>
#include <iterator>

namespace {

// Longer than any back-end's own wait (a child process gets 30 s to start).
std::atomic<int> s_iHandshakeTimeoutMs{45000};

} // namespace

void WorkerThread::setHandshakeTimeout(int iMs)
{
    s_iHandshakeTimeoutMs = iMs;
}

int WorkerThread::handshakeTimeout()
{
    return s_iHandshakeTimeoutMs;
}

void WorkerThread::request(Request eRequest, const QString &strKey)
{
    beforeRequest(eRequest);
    if (eRequest == Request::Open) {
        Q_EMIT signalOpen(strKey);
        return;
    }
    // The signals of the other requests, in the order of Request.
    static constexpr void (WorkerThread::*kSignals[])() = {
        nullptr, &WorkerThread::signalClose, &WorkerThread::signalStartDevice, &WorkerThread::signalStopDevice,
        &WorkerThread::signalStartSimulation, &WorkerThread::signalStopSimulation, &WorkerThread::signalStartRead,
        &WorkerThread::signalStopRead, &WorkerThread::signalPause};
    // Catches a missing entry, but not two signals in swapped places.
    static_assert(std::size(kSignals) == size_t(Request::Pause) + 1);
    Q_EMIT(this->*kSignals[int(eRequest)])();
}

quint64 WorkerThread::requestNumbered(Request eRequest, const QString &strKey)
{
    quint64 uTicket = 0;
    {
        const QMutexLocker locker(&m_mutexHandshake);
        uTicket = ++m_uRequested;
    }
    // Sent with the mutex released, since a slot that answers during the emit would otherwise
    // deadlock in answer.
    request(eRequest, strKey);
    return uTicket;
}

bool WorkerThread::isAnswered(quint64 uTicket) const
{
    const QMutexLocker locker(&m_mutexHandshake);
    // If ticket 1 timed out and ticket 2 is pending, the late first answer gives 1, still below 2.
    return m_uAnswered >= uTicket;
}

bool WorkerThread::waitForAnswer(quint64 uTicket, QString *pstrWait)
{
    QElapsedTimer timer;
    timer.start();
    QMutexLocker locker(&m_mutexHandshake);
    const bool bAnswered = Thread::waitBounded(
        handshakeTimeout(),
        [&](int iSliceMs) {
            // Tested before sleeping, because an answer that came earlier has already sent its
            // wake-up.
            if (m_uAnswered < uTicket)
                m_condHandshake.wait(&m_mutexHandshake, QDeadlineTimer(iSliceMs));
            return m_uAnswered >= uTicket;
        },
        Thread::kWaitSliceMs, m_pStop.get());
    locker.unlock();
    if (!bAnswered && pstrWait) {
        // A stop cuts the wait short: the trace tells the wait that ran.
        *pstrWait = QStringLiteral("within %1 ms").arg(timer.elapsed());
        if (m_pStop->isRequested())
            *pstrWait += QStringLiteral(", once ") + m_pStop->reason();
        else if (Thread::stopRequested())
            *pstrWait += QStringLiteral(", once ") + Thread::stopReason();
    }
    return bAnswered;
}

void WorkerThread::answer()
{
    const QMutexLocker locker(&m_mutexHandshake);
    ++m_uAnswered;
    m_condHandshake.wakeAll();
}

bool WorkerThread::waitForEnd(int iTimeoutMs)
{
    // The closing isFinished still reports success when the thread ended just as the bounded wait
    // gave up.
    return Thread::waitBounded(
               iTimeoutMs, [this](int iSliceMs) { return wait(QDeadlineTimer(iSliceMs)); }, Thread::kWaitSliceMs,
               m_pStop.get())
        || isFinished();
}
