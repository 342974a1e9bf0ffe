#include "devices/threadobjecthandle.h"
#include "devices/deviceslog.h"

#include "devices/workerobject.h"

#include <QDebug>

QList<ThreadObjectHandle> g_lThreadObjectHandles;

namespace {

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
        if (handle.m_pProject == pProject && handle.m_strKey == strKey)
            return handle.m_pObject;
    }
    return nullptr;
}

QObject *ThreadObjectHandle::getObjectByDeviceName(QString strDeviceName)
{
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
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles) {
        if (handle.m_strDeviceName == strDeviceName)
            return &handle;
    }
    qCDebug(lcDevices).noquote() << "ThreadObjectHandle::getDeviceHandle: not found strDeviceName=" + strDeviceName;
    return nullptr;
}
