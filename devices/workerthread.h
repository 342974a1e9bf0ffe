#pragma once

#include "core/thread.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>

// The thread of a worker, a device's ComThread or a simulation's SimThread:
// the run control their objects ask of it, written once. Each request is a
// signal that reaches the worker's slot of the same name in this thread
// (slotOpen, slotStartDevice, ...: connectRunControl), sent after what was sent
// to the worker before it (beforeRequest). A request the caller waits for is a
// numbered hand-shake: the worker answers each once (answer), and a late answer
// to a request whose wait gave up never counts for a later one. Every wait for
// the worker is bounded: handshakeTimeout() at most, and less once the program
// is asked to end or the worker's StopRequest is made.
//
// Threads: the object lives in the thread that made it (the GUI thread); its
// slots and requests are called there. answer and the stop request are for any
// thread.
class WorkerThread : public Thread
{
    Q_OBJECT
public:
    using Thread::Thread;

    // How long a hand-shake waits for the worker (ms); tests shorten it.
    static void setHandshakeTimeout(int iMs);
    static int handshakeTimeout();

    // The request that the worker stop soon; its waits give way to it.
    const StopRequest &stopRequest() const { return *m_pStop; }

    // Waits at most iTimeoutMs for the thread to end (less once the program is
    // asked to end or the stop request is made); true when it has.
    bool waitForEnd(int iTimeoutMs);

public Q_SLOTS:
    virtual void startDevice() { request(Request::StartDevice); }
    virtual void stopDevice() = 0;
    virtual void startSimulation() { request(Request::StartSimulation); }
    void stopSimulation() { request(Request::StopSimulation); }
    void startRead() { request(Request::StartRead); }
    void stopRead() { request(Request::StopRead); }
    void pause() { request(Request::Pause); }

Q_SIGNALS:
    void signalOpen(QString strKey);
    void signalClose();
    void signalStartDevice();
    void signalStopDevice();
    void signalStartSimulation();
    void signalStopSimulation();
    void signalStartRead();
    void signalStopRead();
    void signalPause();

protected:
    enum class Request {
        Open,
        Close,
        StartDevice,
        StopDevice,
        StartSimulation,
        StopSimulation,
        StartRead,
        StopRead,
        Pause
    };
    // Before each request: what was sent to the worker before goes first, and
    // a request that stops what the worker runs may interrupt it.
    virtual void beforeRequest(Request eRequest) = 0;
    // Sends the request (strKey: the key of an open).
    void request(Request eRequest, const QString &strKey = QString());
    // Sends the request as a hand-shake; returns its number.
    quint64 requestNumbered(Request eRequest, const QString &strKey = QString());
    // Whether the worker answered the hand-shake of that number (any thread).
    bool isAnswered(quint64 uTicket) const;
    // Waits for that answer (the bounds above); false when the wait ran out,
    // and then *pstrWait tells the wait that ran, as a trace ends ("within
    // 301 ms, once the program is stopping").
    bool waitForAnswer(quint64 uTicket, QString *pstrWait = nullptr);
    // Worker thread: the oldest hand-shake without an answer is answered.
    void answer();
    // Shared with what the worker runs, whose waits give way to it too.
    const std::shared_ptr<StopRequest> &sharedStopRequest() const { return m_pStop; }

    // In run(): the requests reach pWorker's slots of the same names in this thread.
    template <typename Worker>
    void connectRunControl(Worker *pWorker);

private:
    mutable QMutex m_mutexHandshake;
    QWaitCondition m_condHandshake;
    quint64 m_uRequested = 0;
    quint64 m_uAnswered = 0;
    const std::shared_ptr<StopRequest> m_pStop = std::make_shared<StopRequest>();
};

template <typename Worker>
void WorkerThread::connectRunControl(Worker *pWorker)
{
    connect(this, &WorkerThread::signalOpen, pWorker, &Worker::slotOpen);
    connect(this, &WorkerThread::signalClose, pWorker, &Worker::slotClose);
    connect(this, &WorkerThread::signalStartDevice, pWorker, &Worker::slotStartDevice);
    connect(this, &WorkerThread::signalStopDevice, pWorker, &Worker::slotStopDevice);
    connect(this, &WorkerThread::signalStartSimulation, pWorker, &Worker::slotStartSimulation);
    connect(this, &WorkerThread::signalStopSimulation, pWorker, &Worker::slotStopSimulation);
    connect(this, &WorkerThread::signalStartRead, pWorker, qOverload<>(&Worker::slotStartRead));
    connect(this, &WorkerThread::signalStopRead, pWorker, &Worker::slotStopRead);
    connect(this, &WorkerThread::signalPause, pWorker, &Worker::slotPause);
}
