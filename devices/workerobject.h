#pragma once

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
