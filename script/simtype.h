#pragma once

#include "core/message.h"

#include <QDir>
#include <QObject>
#include <QString>

#include <atomic>

class SimThread;

// The work of a simulation object inside its worker thread: made by the thread's run
// function, wired to the thread's signals, and released the thread's completion
// semaphore from every slot the thread waits for. Also holds a small read loop, which
// a simulation type may run on single-shot timers.
//
// Threads: lives in the worker thread; the flags are also read from the GUI thread.
class SimType : public QObject
{
    Q_OBJECT

public:
    SimType(SimThread *pThread, QString strSettingsFile, QString strKey);
    ~SimType() override = 0;

    virtual void readSettings() = 0;
    virtual bool open(QString strKey) = 0;
    virtual void close() = 0;

    bool isOpened() const { return m_bOpened; }
    bool isStopped() const { return m_bStopped; }
    // Ends what runs in the worker thread as soon as possible; callable from any thread.
    virtual void interrupt() {}
    // Any thread: the simulation was asked to stop; code that runs on without a
    // wait ends the script soon (within Thread::kStopGraceMs).
    virtual void stopSoon() {}

public Q_SLOTS:
    virtual void slotOpen(QString strKey);
    virtual void slotClose();
    virtual void slotReadSettings(QString strKey);
    virtual void slotStartDevice() = 0;
    virtual void slotStopDevice() = 0;
    virtual void slotStartSimulation();
    virtual void slotStopSimulation();
    virtual void slotStartRead(int iReadTimer);
    virtual void slotStartRead() = 0;
    virtual void slotStopRead();
    virtual void slotPause();
    virtual void slotTimerRead();
    void cancelRead();
    virtual void processCommand(const Message &mMsg) = 0;
    virtual void processMessage(const Message &mMsg) = 0;
    virtual void processResponse(const Message &mMsg) = 0;
    void slotSendMessage(const Message &mMsg);

protected:
    // One permit for the thread waiting on the step just done.
    void releaseThread();

    SimThread *m_pSimThread;
    QString m_strSettingsFile;
    QDir m_dirProjectPath;
    QString m_strKey;
    int m_eOpenMode = 0;
    std::atomic<bool> m_bOpened{false};
    bool m_bStopRead = false;
    std::atomic<bool> m_bStopped{true};
    int m_iReadTimer = 1;
};
