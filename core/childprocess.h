#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The one set-up of every program we start, done in the child before exec:
// every signal takes its default action and none is blocked, whatever this
// program does with them (its end ignores the end signals). A program that
// ignores or blocks a signal hands that on across exec; a child must not get
// it.
void resetChildSignals();

// A program we start, run in a process group of its own (it leads it), so
// that everything it starts (a pipeline, a background job) can be ended with
// it, and with the signal set-up above. The group is remembered past the
// program's own end: what it left running is still reached. A group is only
// signalled while it can be ours: its leader not yet reaped, or, once reaped,
// no other process carries its number. Deleting the object kills what is
// left of every group it started. Lives in the thread that made it.
class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject *pParent = nullptr);
    ~ChildProcess() override;

    // Sends iSignal to every process left in the groups of this object's
    // programs; false when none was reached.
    bool signalGroups(int iSignal);
    // Kills every process of the groups at once (SIGKILL) and waits up to
    // iWaitMs for the program to be reaped.
    void killGroups(int iWaitMs);
    // Asks first (SIGTERM to the groups); what has not ended after iGraceMs,
    // a program that traps the signal among them, is killed. True when
    // something had to be killed.
    bool endGroups(int iGraceMs);

private:
    void noteStarted();
    // Whether the group still has a process (zombies count).
    bool groupAlive(qint64 iGroup) const;
    bool mayBeOurs(qint64 iGroup) const;

    QList<qint64> m_lGroups;
};

// Starts strProgram with lArguments in strWorkingDir as an independent
// program: in a session of its own, not our child, its standard streams those
// of this program, with the signal set-up above. A program name without a
// slash is looked up in PATH. Returns the error number of the failed start
// (0 when it started); *piPid gets the program's process id.
int startDetachedChild(const QString &strProgram, const QStringList &lArguments, const QString &strWorkingDir,
                       qint64 *piPid = nullptr);
