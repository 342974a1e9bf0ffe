#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class Project;

// Registry entry of one open worker (a ComObject or SimObject). Refers to the worker
// but does not own it. Copied by value; the registry and its entries are used from
// the GUI thread only.
class ThreadObjectHandle
{
public:
    ThreadObjectHandle() = default;
    virtual ~ThreadObjectHandle() = default;
    ThreadObjectHandle(const ThreadObjectHandle &) = default;
    ThreadObjectHandle &operator=(const ThreadObjectHandle &) = default;

    void setKeys(QString strSettingsFile, QString strKey, QString strDeviceName, QString strConfigItem);

    // Forwarded to the worker; nothing happens (false, "" or null) without one.
    bool open();
    void close();
    void startDevice();
    void stopDevice();
    // The stop is asked for at once; the stopDevice that follows waits for it
    // (WorkerObject::askStopDevice).
    void askStopDevice();
    void startSimulation();
    void stopSimulation();
    QString errorString() const;
    // The project of a simulation object; null for a communication object.
    Project *getProject() const;

    // Lookups over g_lThreadObjectHandles; the first match wins.
    static QObject *getObject(Project *pProject, QString strKey);
    static QObject *getObjectByDeviceName(QString strDeviceName);
    // The entry inside the list; valid until the list changes.
    static ThreadObjectHandle *getDeviceHandle(QString strDeviceName);

    // A walk over the registry that calls into the workers: what a worker's
    // call runs may wait and serve events (a simulation's hand-shake serves
    // its script's calls), which can open and close entries. It goes over the
    // workers registered when it began (workersNow), each found again by
    // indexOf: -1 once its entry was closed, which the walk passes over; an
    // entry opened meanwhile is not walked.
    static QList<QPointer<QObject>> workersNow();
    static int indexOf(const QObject *pWorker);
    // Such a walk in order, fn given a copy of each entry still registered.
    static void forEach(const std::function<void(ThreadObjectHandle &handle)> &fn);

    Project *m_pProject = nullptr;
    QString m_strSettingsFile;
    QString m_strKey;
    QString m_strDeviceName;
    int m_eDeviceType = 0;
    QString m_strConfigItem;
    QStringList m_lTargetItems;
    QObject *m_pObject = nullptr;
    int m_iUsageCount = 0;
};

// Every open worker of every project.
extern QList<ThreadObjectHandle> g_lThreadObjectHandles;
