/*
 * Passes a run-control request to the current thread, or drops it when there is none.
 */
#include "devices/workerobject.h"

void WorkerObjectBase::toThread(void (WorkerThread::*pfnRequest)())
{
    if (WorkerThread *pThread = runThread())
        (pThread->*pfnRequest)();
}
