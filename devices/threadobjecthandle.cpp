/*
 * Forwards calls to the worker a registry entry points at and searches the registry of open
 * entries. The forwarding methods first cast the stored QObject to WorkerObject and fall back to a
 * neutral result when that fails. The static lookups scan g_lThreadObjectHandles from the front.
 * forEach combines workersNow, indexOf and a copied entry, so that a callback may open or close
 * entries during the walk.
 */
#include "devices/threadobjecthandle.h"
#include "devices/deviceslog.h"

#include "devices/workerobject.h"

#include <QDebug>

QList<ThreadObjectHandle> g_lThreadObjectHandles;

namespace {

// Null for a null pointer and for an object of another type. The cast reads the object itself, so
// a non-null m_pObject must still be alive here.
WorkerObject *worker(QObject *pObject)
{
    return dynamic_cast<WorkerObject *>(pObject);
}

} // namespace

void ThreadObjectHandle::setKeys(QString strSettingsFile, QString strKey, QString strDeviceName,
                                 QString strConfigItem)
{
    m_strSettingsFile = strSettingsFile;
    m_strKey = strKey;
    m_strDeviceName = strDeviceName;
    m_strConfigItem = strConfigItem;
}

bool ThreadObjectHandle::open()
{
    WorkerObject *pWorker = worker(m_pObject);
    // Both texts must have been set, though only the key is passed on to the worker.
    if (!pWorker || m_strSettingsFile.isEmpty() || m_strKey.isEmpty())
        return false;
    return pWorker->open(m_strKey);
}

void ThreadObjectHandle::close()
{
    if (WorkerObject *pWorker = worker(m_pObject))
        pWorker->close();
}

void ThreadObjectHandle::startDevice()
{
    if (WorkerObject *pWorker = worker(m_pObject))
        pWorker->startDevice();
}

void ThreadObjectHandle::stopDevice()
{
    if (WorkerObject *pWorker = worker(m_pObject))
        pWorker->stopDevice();
}

void ThreadObjectHandle::askStopDevice()
{
    if (WorkerObject *pWorker = worker(m_pObject))
        pWorker->askStopDevice();
}

void ThreadObjectHandle::startSimulation()
{
    if (WorkerObject *pWorker = worker(m_pObject))
        pWorker->startSimulation();
}

void ThreadObjectHandle::stopSimulation()
{
    if (WorkerObject *pWorker = worker(m_pObject))
        pWorker->stopSimulation();
}

QString ThreadObjectHandle::errorString() const
{
    const WorkerObject *pWorker = worker(m_pObject);
    return pWorker ? pWorker->errorString() : QString();
}

Project *ThreadObjectHandle::getProject() const
{
    const WorkerObject *pWorker = worker(m_pObject);
    return pWorker ? pWorker->project() : nullptr;
}

QObject *ThreadObjectHandle::getObject(Project *pProject, QString strKey)
{
    if (!pProject || strKey.isEmpty())
        return nullptr;
    for (const ThreadObjectHandle &handle : std::as_const(g_lThreadObjectHandles)) {
        // Project and key must both match: the same key under another project is passed over.
        if (handle.m_pProject == pProject && handle.m_strKey == strKey)
            return handle.m_pObject;
    }
    return nullptr;
}

QObject *ThreadObjectHandle::getObjectByDeviceName(QString strDeviceName)
{
    // Entries start with an empty device name, so an empty search text would otherwise match one
    // that was never named.
    if (strDeviceName.isEmpty())
        return nullptr;
    for (const ThreadObjectHandle &handle : std::as_const(g_lThreadObjectHandles)) {
        if (handle.m_strDeviceName == strDeviceName)
            return handle.m_pObject;
    }
    return nullptr;
}

ThreadObjectHandle *ThreadObjectHandle::getDeviceHandle(QString strDeviceName)
{
    if (strDeviceName.isEmpty())
        return nullptr;
    // Iterates the list itself, not a const view, because the caller gets a pointer it may write
    // through.
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles) {
        if (handle.m_strDeviceName == strDeviceName)
            return &handle;
    }
    qCDebug(lcDevices).noquote() << "ThreadObjectHandle::getDeviceHandle: not found strDeviceName=" + strDeviceName;
    return nullptr;
}

QList<QPointer<QObject>> ThreadObjectHandle::workersNow()
{
    QList<QPointer<QObject>> lWorkers;
    lWorkers.reserve(g_lThreadObjectHandles.size());
    // Each raw pointer becomes a QPointer, which turns null by itself if the worker is destroyed
    // before the walk reaches it.
    for (const ThreadObjectHandle &handle : std::as_const(g_lThreadObjectHandles))
        lWorkers.append(handle.m_pObject);
    return lWorkers;
}

int ThreadObjectHandle::indexOf(const QObject *pWorker)
{
    // Without this check a worker destroyed meanwhile (null) would match an entry that has no
    // object.
    if (!pWorker)
        return -1;
    for (int i = 0; i < g_lThreadObjectHandles.size(); ++i) {
        if (g_lThreadObjectHandles.at(i).m_pObject == pWorker)
            return i;
    }
    return -1;
}

void ThreadObjectHandle::forEach(const std::function<void(ThreadObjectHandle &handle)> &fn)
{
    for (const QPointer<QObject> &pWorker : workersNow()) {
        // Looked up anew at each step since positions shift: with workers A, B, C, if fn closes B
        // during A's turn, B gives -1 and C is found at 1 instead of 2.
        const int i = indexOf(pWorker);
        if (i < 0)
            continue;
        // A copy: the list may change while fn runs.
        ThreadObjectHandle handle = g_lThreadObjectHandles.at(i);
        // What fn changes in the handle's fields stays in the copy; the registered entry is not
        // updated.
        fn(handle);
    }
}
