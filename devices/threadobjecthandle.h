#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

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
