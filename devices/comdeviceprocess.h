#pragma once

#include "core/childprocess.h"
#include "devices/comdevice.h"

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>

// Runs a program as a child process: its standard output and standard error arrive
// as messages tagged "stdout" and "stderr", sent bytes go to its standard input.
// The program leads a process group of its own: closing the device kills the
// whole group, so nothing the program started (a pipeline, a background job)
// outlives it. Lives in the worker thread like every back-end; the process
// object is made there.
class ComDeviceProcess : public ComDevice
{
    Q_OBJECT
public:
    ComDeviceProcess(ComThread *pThread, const QString &strSettingsFile, const QString &strKey);
    ~ComDeviceProcess() override;

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    bool announcesInput() const override { return m_pProcess != nullptr; }
    qint64 write(QByteArray baData, QString strMetadata) override;
    qint64 writeBacklog() const override { return m_pProcess ? m_pProcess->bytesToWrite() : 0; }
    bool hasUnreadInput() const override;
    // The program runs.
    bool hasPeer() const override { return m_pProcess && m_pProcess->state() == QProcess::Running; }

public Q_SLOTS:
    void slotClose() override;
    void slotStartDevice() override;
    void slotStopDevice() override;
    void slotStartSimulation() override;
    void slotStopSimulation() override;
    void slotStartRead(int iStartRetarding) override;
    void slotResumeInput() override;

private:
    // Hands up both channels' output while the queue to the GUI thread has
    // room (all of it with bEvenIfHeld); otherwise holds the child back.
    void readOutput(bool bEvenIfHeld);
    void emitOutput(QProcess::ProcessChannel eChannel, const QString &strMetadata, bool bEvenIfHeld);
    // While held, the process reads nothing more from its pipes: a child that
    // writes on blocks once they are full.
    void holdPipes(bool bHold);
    // The program ended or closed its standard input: what is sent to it
    // waits in the queue until it runs again.
    void programTakesNoInput();

    ChildProcess *m_pProcess = nullptr;
    QString m_strProgram;
    QString m_strParameters;
    QString m_strWorkingDir;
    QList<QPointer<QSocketNotifier>> m_lHeldNotifiers;
};
