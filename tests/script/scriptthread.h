#pragma once

// A script host made and run in a thread of its own, the way a simulation runs it.

#include "script/script.h"

#include <QMetaObject>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <functional>

class ScriptThread : public QThread
{
public:
    // uStackBytes: the thread's stack (0: the system's default).
    explicit ScriptThread(uint uStackBytes = 0)
    {
        if (uStackBytes != 0)
            setStackSize(uStackBytes);
        start();
        m_semReady.acquire();
    }
    ~ScriptThread() override
    {
        quit();
        wait();
    }

    Script *script() const { return m_pScript; }
    QObject *context() const { return m_pContext; }

    // Runs fn in the script's thread and waits for it.
    void call(const std::function<void()> &fn) { QMetaObject::invokeMethod(m_pContext, fn, Qt::BlockingQueuedConnection); }
    // readSettings and load in the script's thread, as a simulation does.
    bool loadScript(const QString &strProjectFile, const QString &strGroup, const QString &strDir)
    {
        bool bLoaded = false;
        call([&]() {
            m_pScript->readSettings(strProjectFile, strGroup, strDir);
            bLoaded = m_pScript->load(nullptr, QString());
        });
        return bLoaded;
    }
    // Queues fn to the script's thread.
    void post(const std::function<void()> &fn) { QMetaObject::invokeMethod(m_pContext, fn, Qt::QueuedConnection); }

protected:
    void run() override
    {
        QObject context;
        Script script(nullptr, nullptr);
        m_pContext = &context;
        m_pScript = &script;
        m_semReady.release();
        exec();
        m_pScript = nullptr;
        m_pContext = nullptr;
    }

private:
    QSemaphore m_semReady;
    QObject *m_pContext = nullptr;
    Script *m_pScript = nullptr;
};
