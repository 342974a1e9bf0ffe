#include "app/unixsignalnotifier.h"

#include "core/thread.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

static int s_aiSignalPipe[2] = {-1, -1};

static void signalHandler(int iSignal)
{
    // Waits on a hanging worker give up, so the signal is served soon.
    Thread::noteStopRequest();
    const unsigned char c = static_cast<unsigned char>(iSignal);
    [[maybe_unused]] ssize_t n = ::write(s_aiSignalPipe[0], &c, 1);
}

UnixSignalNotifier::UnixSignalNotifier(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_aiSignalPipe) != 0)
        return;
    ::fcntl(s_aiSignalPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(s_aiSignalPipe[1], F_SETFL, O_NONBLOCK);
    m_pNotifier = new QSocketNotifier(s_aiSignalPipe[1], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &UnixSignalNotifier::slotReadSignal);

    struct sigaction action = {};
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

UnixSignalNotifier::~UnixSignalNotifier()
{
    if (s_aiSignalPipe[0] < 0)
        return;
    // The program is at its end: a signal that still comes changes nothing
    // (the default would end it as killed, though it ends in order).
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    delete m_pNotifier;
    ::close(s_aiSignalPipe[0]);
    ::close(s_aiSignalPipe[1]);
    s_aiSignalPipe[0] = s_aiSignalPipe[1] = -1;
}

void UnixSignalNotifier::slotReadSignal()
{
    // What is there now, each signal once: signals that keep coming would
    // otherwise keep this loop, and the end they ask for, from ever ending.
    // The notifier comes again for what is left.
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
