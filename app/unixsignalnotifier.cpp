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
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    delete m_pNotifier;
    ::close(s_aiSignalPipe[0]);
    ::close(s_aiSignalPipe[1]);
    s_aiSignalPipe[0] = s_aiSignalPipe[1] = -1;
}

void UnixSignalNotifier::slotReadSignal()
{
    unsigned char c = 0;
    while (::read(s_aiSignalPipe[1], &c, 1) == 1)
        Q_EMIT signalReceived(int(c));
}
