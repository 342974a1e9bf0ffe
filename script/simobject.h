#pragma once

#include "configview/callbacktarget.h"
#include "core/message.h"
#include "devices/workerobject.h"

#include <QObject>
#include <QString>

class Project;
class SimThread;

// The worker behind a script item: runs one simulation (its type read from the
// group's "SimObjectType") on a SimThread of its own and exchanges messages with the
// item. The registry and the project explorer drive it like a communication object.
// It has no command input: commands that reach its item stay there.
//
// Threads: lives in the GUI thread and is called there. open, close, startDevice and
// stopDevice block until the worker has done the step; a script that does not return
// is ended by its watchdog.
class SimObject : public WorkerObjectBase, public ScriptedWorker
{
    Q_OBJECT

public:
    enum simType_e {
        SIM_NONE = 0,
        SIM_SCRIPT = 1,
        SIM_PLUGIN = 3,
    };

    SimObject(Project *pProject, QString strSettingsFile, QString strKey);
    ~SimObject() override;

    bool readSettings();
    void emitFormatedMessage(QString strPayload, QString strMetadata);
    void emitSignalVCommand(const Message &mMsg);
    void emitSignalVMessage(const Message &mMsg);
    void emitSignalVResponse(const Message &mMsg);
    void sendToThread(const Message &mMsg);

    // Why the last open failed; after an open whose script stopped at an error while
    // loading (the object runs all the same), that error.
    QString errorString() const override { return m_strError; }
    Project *project() const override { return m_pProject; }
    void requestStop(const QString &strReason) override;
    void askStopDevice() override;
    CallbackTarget *simulationScript() const override;
    SimThread *simThread() const { return m_pThread; }
    bool isOpened() const { return m_bOpened; }
    int simType() const { return m_eSimType; }
    QString title() const { return m_strTitle; }

    bool open(QString strKey) override;
    void close() override;

    // How long the destructor waits for the worker thread to end.
    static constexpr int EndWaitMs = 5000;

Q_SIGNALS:
    void signalVCommand(const Message &mMsg);
    // Each message of a batch, after it, for listeners besides the item.
    void signalVMessage(const Message &mMsg);
    void signalVResponse(const Message &mMsg);
    // What the script sent, up to the item.
    void signalVMessages(const MessageBatch &vMessages);

public Q_SLOTS:
    void sendMessage(const Message &mMsg);
    void sendMessages(const MessageBatch &vMessages);
    void slotCommandReceived(const Message &mMsg);
    // A batch of one into deliverMessages.
    void receiveMessage(const Message &mMsg);
    // Up to the item on signalVMessages, then each on signalVMessage.
    void deliverMessages(const MessageBatch &vMessages);
    void slotResponseReceived(const Message &mMsg);

private:
    WorkerThread *runThread() const override;
    bool isRunning() const { return m_pThread && m_bOpened; }

    Project *m_pProject;
    QString m_strSettingsFile;
    QString m_strKey;
    int m_eSimType = SIM_NONE;
    QString m_strTitle;
    QString m_strFileName;
    SimThread *m_pThread = nullptr;
    bool m_bOpened = false;
    QString m_strError;
};
