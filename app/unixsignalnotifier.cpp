#include "app/unixsignalnotifier.h"

#include "core/thread.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_aiSignalPipe[2] = {-1, -1};
// Set from the moment the end is asked for (a signal, the end of the event loop) on.
// Read by a handler in another thread: an atomic, not a volatile.
std::atomic<int> s_iEnding{0};
static_assert(std::atomic<int>::is_always_lock_free, "written from a signal handler");

// The signals that ask for an orderly end.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Signals whose default ends the program: held off during an orderly end.
// Those that tell of the program's own faults (SIGSEGV and the like) keep
// their action.
constexpr int kHeldSignals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,   SIGVTALRM,
                                SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGSTKFLT, SIGXFSZ};

template <typename Fn>
void forEachHeldSignal(Fn fn)
{
    for (const int iSignal : kHeldSignals)
        fn(iSignal);
    for (int iSignal = SIGRTMIN; iSignal <= SIGRTMAX; ++iSignal)
        fn(iSignal);
}

// Whether a signal that asks for the end waits to be handled: one sent just
// before a held signal may be taken after it (the lower number goes first).
// Only a blocked signal shows as pending: the handlers here block the signals
// of both kinds, so neither runs on top of the other before it has looked.
bool endPending()
{
    sigset_t set;
    if (::sigpending(&set) != 0)
        return false;
    for (const int iSignal : kEndSignals) {
        if (::sigismember(&set, iSignal) == 1)
            return true;
    }
    return false;
}

// From now on the kernel drops every end signal and held signal at once: a
// storm of them costs the end nothing (none is handled, none wakes a thread).
// A program at its end asks for nothing more, so none of them is missed.
// Async-signal-safe.
void ignoreFromNowOn()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int iSignal : kEndSignals)
        ::sigaction(iSignal, &ignore, nullptr);
    forEachHeldSignal([&ignore](int iSignal) { ::sigaction(iSignal, &ignore, nullptr); });
}

void endSignalHandler(int iSignal)
{
    const int iErrno = errno;
    s_iEnding = 1;
    ignoreFromNowOn();
    // Waits on a hanging worker give up, so the signal is served soon.
    Thread::noteStopRequest();
    const unsigned char c = static_cast<unsigned char>(iSignal);
    [[maybe_unused]] ssize_t n = ::write(s_aiSignalPipe[0], &c, 1);
    errno = iErrno;
}

// How long a held signal waits for an end asked for at about the same time:
// another thread may have taken that signal and not yet run its handler.
constexpr qint64 kEndGraceNs = 1000 * 1000 * 1000;

qint64 monotonicNs()
{
    timespec t = {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 * 1000 * 1000 + t.tv_nsec;
}

// Whether an end is on its way, or comes within the grace.
bool endComes()
{
    const qint64 iStart = monotonicNs();
    while (!s_iEnding && !endPending()) {
        if (monotonicNs() - iStart >= kEndGraceNs)
            return false;
        const timespec tick = {0, 1000 * 1000};
        ::nanosleep(&tick, nullptr);
    }
    return true;
}

void heldSignalHandler(int iSignal)
{
    const int iErrno = errno;
    // During the end: ignored (a write to a reader gone gives an error).
    if (endComes()) {
        errno = iErrno;
        return;
    }
    // No end on its way: what the signal does by default (SIGQUIT: a core).
    ::signal(iSignal, SIG_DFL);
    ::raise(iSignal);
    errno = iErrno;
}

// A write to a reader that has gone (a pipe, a socket) is an error of that
// write, not an end of the program. Caught rather than ignored: a program we
// start gets the default back at its exec.
void readerGoneHandler(int) { }

bool isIgnored(int iSignal)
{
    struct sigaction old = {};
    return ::sigaction(iSignal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// Installs the handler; the signals of both kinds are blocked while it runs.
void handle(int iSignal, void (*pHandler)(int))
{
    struct sigaction action = {};
    action.sa_handler = pHandler;
    sigemptyset(&action.sa_mask);
    for (const int iEach : kEndSignals)
        sigaddset(&action.sa_mask, iEach);
    forEachHeldSignal([&action](int iEach) { sigaddset(&action.sa_mask, iEach); });
    action.sa_flags = SA_RESTART;
    ::sigaction(iSignal, &action, nullptr);
}

} // namespace

void UnixSignalNotifier::installHandlers()
{
    if (s_aiSignalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_aiSignalPipe) != 0)
        return;
    ::fcntl(s_aiSignalPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(s_aiSignalPipe[1], F_SETFL, O_NONBLOCK);

    handle(SIGTERM, endSignalHandler);
    handle(SIGINT, endSignalHandler);
    // Started with hang-ups ignored (nohup): the program outlives its terminal.
    if (!isIgnored(SIGHUP))
        handle(SIGHUP, endSignalHandler);
    forEachHeldSignal([](int iSignal) {
        if (!isIgnored(iSignal))
            handle(iSignal, iSignal == SIGPIPE ? readerGoneHandler : heldSignalHandler);
    });
}

UnixSignalNotifier::UnixSignalNotifier(QObject *parent)
    : QObject(parent)
{
    installHandlers();
    if (s_aiSignalPipe[1] < 0)
        return;
    // A signal taken before is in the pipe: the notifier reports it at once.
    m_pNotifier = new QSocketNotifier(s_aiSignalPipe[1], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &UnixSignalNotifier::slotReadSignal);
}

UnixSignalNotifier::~UnixSignalNotifier()
{
    if (s_aiSignalPipe[0] < 0)
        return;
    // The program is at its end: a signal that still comes changes nothing
    // (the default would end it as killed, though it ends in order).
    ignoreFromNowOn();
    delete m_pNotifier;
    ::close(s_aiSignalPipe[0]);
    ::close(s_aiSignalPipe[1]);
    s_aiSignalPipe[0] = s_aiSignalPipe[1] = -1;
}

void UnixSignalNotifier::noteEnding()
{
    s_iEnding = 1;
    ignoreFromNowOn();
}

void UnixSignalNotifier::slotReadSignal()
{
    // What is there now, each signal once (those that reached their handlers
    // in several threads at once, before the first ignored the rest). The
    // notifier comes again for what is left.
    unsigned char ac[256];
    const ssize_t iRead = ::read(s_aiSignalPipe[1], ac, sizeof ac);
    QList<int> lSignals;
    for (ssize_t i = 0; i < iRead; ++i) {
        if (!lSignals.contains(int(ac[i])))
            lSignals.append(int(ac[i]));
    }
    for (const int iSignal : std::as_const(lSignals))
        Q_EMIT signalReceived(iSignal);
}
