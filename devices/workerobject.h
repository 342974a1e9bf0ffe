#pragma once

#include "devices/workerthread.h"

#include <QObject>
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

protected:
    // The thread the run control goes to; null while the object runs none
    // (not open, or it shares another object's worker).
    virtual WorkerThread *runThread() const = 0;

private:
    // The request goes to the thread the object runs, if any.
    void toThread(void (WorkerThread::*pfnRequest)());
};
