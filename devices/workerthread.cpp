#include "devices/workerthread.h"

#include <QDeadlineTimer>

#include <atomic>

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
    switch (eRequest) {
    case Request::Open:
        Q_EMIT signalOpen(strKey);
        break;
    case Request::Close:
        Q_EMIT signalClose();
        break;
    case Request::StartDevice:
        Q_EMIT signalStartDevice();
        break;
    case Request::StopDevice:
        Q_EMIT signalStopDevice();
        break;
    case Request::StartSimulation:
        Q_EMIT signalStartSimulation();
        break;
    case Request::StopSimulation:
        Q_EMIT signalStopSimulation();
        break;
    case Request::StartRead:
        Q_EMIT signalStartRead();
        break;
    case Request::StopRead:
        Q_EMIT signalStopRead();
        break;
    case Request::Pause:
        Q_EMIT signalPause();
        break;
    }
}

quint64 WorkerThread::requestNumbered(Request eRequest, const QString &strKey)
{
    quint64 uTicket = 0;
    {
        const QMutexLocker locker(&m_mutexHandshake);
        uTicket = ++m_uRequested;
    }
    request(eRequest, strKey);
    return uTicket;
}

bool WorkerThread::isAnswered(quint64 uTicket) const
{
    const QMutexLocker locker(&m_mutexHandshake);
    return m_uAnswered >= uTicket;
}

bool WorkerThread::waitForAnswer(quint64 uTicket)
{
    QMutexLocker locker(&m_mutexHandshake);
    return Thread::waitBounded(
        handshakeTimeout(),
        [&](int iSliceMs) {
            if (m_uAnswered < uTicket)
                m_condHandshake.wait(&m_mutexHandshake, QDeadlineTimer(iSliceMs));
            return m_uAnswered >= uTicket;
        },
        Thread::kWaitSliceMs, m_pStop.get());
}

void WorkerThread::answer()
{
    const QMutexLocker locker(&m_mutexHandshake);
    ++m_uAnswered;
    m_condHandshake.wakeAll();
}

bool WorkerThread::waitForEnd(int iTimeoutMs)
{
    return Thread::waitBounded(
               iTimeoutMs, [this](int iSliceMs) { return wait(QDeadlineTimer(iSliceMs)); }, Thread::kWaitSliceMs,
               m_pStop.get())
        || isFinished();
}

void WorkerThread::startDevice()
{
    request(Request::StartDevice);
}

void WorkerThread::startSimulation()
{
    request(Request::StartSimulation);
}

void WorkerThread::stopSimulation()
{
    request(Request::StopSimulation);
}

void WorkerThread::startRead()
{
    request(Request::StartRead);
}

void WorkerThread::stopRead()
{
    request(Request::StopRead);
}

void WorkerThread::pause()
{
    request(Request::Pause);
}
