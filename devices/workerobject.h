#pragma once

#include "core/message.h"
#include "devices/workerthread.h"

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QString>

class Project;

// What the registry, the projects and the explorer need of a worker: a communication
// object (ComObject) or a simulation object (SimObject). Implemented by QObjects that
// live in the GUI thread; every call is made there. open and close block until the
// worker has answered (or report failure after a time-out).
class WorkerObject
{
public:
    virtual ~WorkerObject() = default;

    virtual bool open(QString strKey) = 0;
    virtual void close() = 0;
    virtual void startDevice() = 0;
    virtual void stopDevice() = 0;
    virtual void startSimulation() = 0;
    virtual void stopSimulation() = 0;
    // Asks for the stop of the device at once, without waiting: the stopDevice
    // that follows waits for this request instead of asking again. So the stops
    // of several workers (their scripts' "disconnect" hooks) run at the same
    // time, each caller still waiting for its own. Nothing for a worker whose
    // stop is quick (a communication object).
    virtual void askStopDevice() {}
    // What the worker runs is to end soon (its project goes, or it closes): a
    // simulation's script ends its waits with an error that names strReason.
    virtual void requestStop(const QString &strReason) { (void)strReason; }
    // Why the last open failed; "" when there is nothing to tell.
    virtual QString errorString() const = 0;
    // The project of a simulation object; null for a communication object.
    virtual Project *project() const = 0;
};

// The run control that ComObject and SimObject share, as slots reached by
// name too: each start, stop, read and pause request goes to the worker's
// thread (a WorkerThread) while the object runs one (runThread); open and
// close are each object's own.
//
// Threads: lives in the GUI thread and is called there.
class WorkerObjectBase : public QObject, public WorkerObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    bool open(QString strKey) override = 0;
    void close() override = 0;
    void startDevice() override { toThread(&WorkerThread::startDevice); }
    void stopDevice() override { toThread(&WorkerThread::stopDevice); }
    void startSimulation() override { toThread(&WorkerThread::startSimulation); }
    void stopSimulation() override { toThread(&WorkerThread::stopSimulation); }
    void startRead() { toThread(&WorkerThread::startRead); }
    void stopRead() { toThread(&WorkerThread::stopRead); }
    void pause() { toThread(&WorkerThread::pause); }

public:
    // The project whose items what this object hands up reaches: its code runs
    // while they take it (RunningCode); null for none.
    void setRunOwner(const void *pOwner) { m_pRunOwner = pOwner; }

protected:
    const void *runOwner() const { return m_pRunOwner; }

    // The thread the run control goes to; null while the object runs none
    // (not open, or it shares another object's worker).
    virtual WorkerThread *runThread() const = 0;

    // After a batch went up whole: each of its messages on pfnSignal of this
    // object too, where anyone listens, until a receiver deletes the object
    // or fnStillOwn says the rest is no longer its own.
    template <typename T, typename StillOwn>
    void emitEach(void (T::*pfnSignal)(const Message &), const MessageBatch &vMessages, StillOwn fnStillOwn)
    {
        static const QMetaMethod s_signal = QMetaMethod::fromSignal(pfnSignal);
        if (!isSignalConnected(s_signal))
            return;
        T *pObject = static_cast<T *>(this);
        const QPointer<T> pThis(pObject);
        for (const Message &mMsg : vMessages) {
            if (pThis.isNull() || !fnStillOwn())
                return;
            Q_EMIT(pObject->*pfnSignal)(mMsg);
        }
    }

private:
    // The request goes to the thread the object runs, if any.
    void toThread(void (WorkerThread::*pfnRequest)());

    const void *m_pRunOwner = nullptr;
};
