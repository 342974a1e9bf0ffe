#pragma once

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <csignal>
#include <iterator>
#include <mutex>
#include <thread>

// The processes of a process group that still run (zombies left out), read
// from /proc.
QList<qint64> processGroupMembers(qint64 iGroup);

// Whether a process of the group runs the command baCommand (its name in
// /proc/<pid>/comm). A script that writes its process id with
// "echo $$ > f.part && mv f.part f" has its mv in its group a moment after
// f is there: once mv is gone, the group only grows to its steady count.
bool processGroupRuns(qint64 iGroup, const QByteArray &baCommand);

// The process group of a process, or -1 when it is gone.
qint64 processGroupOf(qint64 iPid);

// The id of a process that has ended: no program runs by it (0 when none
// could be started and ended within the test deadline).
qint64 endedProcessId();

// A line of /proc/<pid>/status such as "SigIgn" or "SigBlk", as the hex mask
// it holds (the text after the tab), or an empty text when it cannot be read.
QByteArray processStatusField(qint64 iPid, const QByteArray &baField);

// The "SigBlk" and "SigIgn" lines of /proc/<pid>/status of a program that
// blocks and ignores no signal.
inline const QByteArray kNoSignalsHeld = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";

// A shell line that prints the shell's own "SigBlk" and "SigIgn" lines with
// builtins only: a shell that waits for a child of its own (grep reading
// /proc/$$/status) blocks every signal meanwhile, which is the shell's
// doing, not what it was started with.
inline const QByteArray kSaySignalsHeld =
    "while IFS= read -r l; do case $l in SigBlk*|SigIgn*) printf '%s\\n' \"$l\";; esac; done < /proc/$$/status";

// While it lives, this process ignores the end signals and SIGPIPE, and the
// calling thread (with the threads it makes meanwhile) blocks SIGUSR1: what
// the program holds off while it ends, and what its children must not get.
class SignalsHeldOff
{
public:
    SignalsHeldOff();
    ~SignalsHeldOff();
    SignalsHeldOff(const SignalsHeldOff &) = delete;
    SignalsHeldOff &operator=(const SignalsHeldOff &) = delete;

private:
    static constexpr int kIgnored[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE};
    struct sigaction m_aOld[std::size(kIgnored)] = {};
    sigset_t m_oldMask = {};
};

// While it lives, the process iPid runs iRunMs, then stands stopped for
// iStopMs (SIGSTOP, SIGCONT), again and again: a program on a starved
// machine, losing the processor in the middle of its work. It runs on once
// this ends. The process leads a process group of its own (setpgid(0, 0)
// before exec): the kernel ends a group with a stopped member by SIGHUP
// when the group is orphaned (a process of the test's group ends whose
// parent was outside it), which a real starved machine never does.
class StarvedProcess
{
public:
    StarvedProcess(qint64 iPid, int iRunMs, int iStopMs);
    ~StarvedProcess();
    StarvedProcess(const StarvedProcess &) = delete;
    StarvedProcess &operator=(const StarvedProcess &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_bEnding = false;
    std::thread m_thread;
};
