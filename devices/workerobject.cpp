#include "devices/workerobject.h"

#include "devices/workerthread.h"

void WorkerObjectBase::startDevice()
{
    if (WorkerThread *pThread = runThread())
        pThread->startDevice();
}

void WorkerObjectBase::stopDevice()
{
    if (WorkerThread *pThread = runThread())
        pThread->stopDevice();
}

void WorkerObjectBase::startSimulation()
{
    if (WorkerThread *pThread = runThread())
        pThread->startSimulation();
}

void WorkerObjectBase::stopSimulation()
{
    if (WorkerThread *pThread = runThread())
        pThread->stopSimulation();
}

void WorkerObjectBase::startRead()
{
    if (WorkerThread *pThread = runThread())
        pThread->startRead();
}

void WorkerObjectBase::stopRead()
{
    if (WorkerThread *pThread = runThread())
        pThread->stopRead();
}

void WorkerObjectBase::pause()
{
    if (WorkerThread *pThread = runThread())
        pThread->pause();
}
