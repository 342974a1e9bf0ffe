#pragma once

// Pieces the benchmarks share: a loopback TCP peer that serves a payload once,
// and an event loop that runs until a condition holds.

#include <QByteArray>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Serves baPayload once on a loopback port from a thread of its own, with plain
// blocking writes, then closes. The payload must outlive the sender.
class LoopbackSender
{
public:
    explicit LoopbackSender(const QByteArray &baPayload)
    {
        m_fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fdListen, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        ::listen(m_fdListen, 1);
        socklen_t len = sizeof sa;
        ::getsockname(m_fdListen, reinterpret_cast<sockaddr *>(&sa), &len);
        m_uPort = ntohs(sa.sin_port);
        m_thread = std::thread([this, &baPayload] {
            const int fd = ::accept(m_fdListen, nullptr, nullptr);
            qint64 iDone = 0;
            while (fd >= 0 && iDone < baPayload.size()) {
                const ssize_t n = ::write(fd, baPayload.constData() + iDone, size_t(baPayload.size() - iDone));
                if (n <= 0)
                    break;
                iDone += n;
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~LoopbackSender()
    {
        m_thread.join();
        ::close(m_fdListen);
    }
    LoopbackSender(const LoopbackSender &) = delete;
    LoopbackSender &operator=(const LoopbackSender &) = delete;

    quint16 port() const { return m_uPort; }

private:
    int m_fdListen = -1;
    quint16 m_uPort = 0;
    std::thread m_thread;
};

// Runs the event loop until fnDone() holds, or iTimeoutMs have passed.
template <class F>
void runEventsUntil(F fnDone, int iTimeoutMs = 120000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (fnDone())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(iTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}
