#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread
// (self-pipe), so the program ends through its normal closing path. The first
// of them asks for the end; from that moment (or noteEnding) the kernel drops
// them, and the other signals whose default would end the program (SIGQUIT,
// SIGUSR1, SIGPIPE, ...), for the rest of the run (SIG_IGN): nothing but
// SIGKILL cuts the orderly end short, and a storm of signals costs it nothing.
// SIGPIPE never ends the program: a write to a reader gone fails instead.
// Before, the others do what they always did once a second has passed without
// an end asked for (another thread may be taking that signal just then). A
// signal ignored when the program started (nohup) stays ignored. The pipe is
// read in bounded reads, each signal once per read. A child gets default
// dispositions and an empty mask back before its exec (core/childprocess.h).
// The handlers are installed first thing at the start (installHandlers), so
// that no signal in the start's first moments ends the program as killed: a
// signal taken before the notifier exists waits in the pipe, and the stop it
// asks for is noted at once (Thread::noteStopRequest). One instance per
// process; lives in the GUI thread.
class UnixSignalNotifier : public QObject
{
    Q_OBJECT

public:
    // Makes the pipe and installs the handlers; once per process, before the
    // application object (no Qt needed). The constructor does it if not yet.
    static void installHandlers();

    explicit UnixSignalNotifier(QObject *parent = nullptr);
    ~UnixSignalNotifier() override;

    // The program is on its way to its end (a signal that asks for it notes
    // that itself): the signals above are ignored from now on.
    static void noteEnding();

Q_SIGNALS:
    void signalReceived(int iSignal);

private:
    void slotReadSignal();

    QSocketNotifier *m_pNotifier = nullptr;
};
