/*
 * Listens and accepts on loopback TCP and feeds a connection from a worker thread. That thread
 * pulls chunks from the generator and sends them until the byte count is reached, a send fails or
 * the destructor asks it to quit. The written count and the quit flag are atomic because the owner
 * and the worker share them.
 */
#include "common/streamwriter.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

void setSocketBufferSizes(int fd, int iBytes)
{
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &iBytes, sizeof iBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &iBytes, sizeof iBytes);
}

int listenLoopbackTcp(quint16 *puPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // sin_port is still 0, so the kernel picks a free port and getsockname writes it back into sa.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 1) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *puPort = ntohs(sa.sin_port);
    return fd;
}

int acceptStream(int fdListen, int iTimeoutMs)
{
    const QDeadlineTimer deadline(iTimeoutMs);
    pollfd pfd{fdListen, POLLIN, 0};
    while (!deadline.hasExpired()) {
        const int n = ::poll(&pfd, 1, int(qMin<qint64>(deadline.remainingTime(), 100)));
        if (n > 0)
            return ::accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

StreamWriter::StreamWriter(int fd, qint64 iBytes, Generator fnChunk)
    : m_fd(fd)
{
    setSocketBufferSizes(m_fd, 16 * 1024);
    m_thread = std::thread([this, iBytes, fnChunk] {
        qint64 iDone = 0;
        while (m_fd >= 0 && iDone < iBytes && !m_bQuit) {
            // With iBytes 10 and 4-byte chunks, the third call gets offset 8 and its chunk is cut
            // to 2 bytes. An empty chunk makes no progress, so the generator must return data for
            // every offset below iBytes.
            const QByteArray baChunk = fnChunk(iDone).left(iBytes - iDone);
            qint64 iChunkDone = 0;
            while (iChunkDone < baChunk.size() && !m_bQuit) {
                // MSG_NOSIGNAL turns a connection closed by the peer into an error here instead of
                // a SIGPIPE.
                const ssize_t n = ::send(m_fd, baChunk.constData() + iChunkDone,
                                         size_t(baChunk.size() - iChunkDone), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                iChunkDone += n;
                m_iWritten = iDone + iChunkDone;
            }
            iDone += baChunk.size();
        }
        ::shutdown(m_fd, SHUT_WR);
    });
}

StreamWriter::~StreamWriter()
{
    // The flag ends the loops, the shutdown wakes a blocked send, and the descriptor is closed
    // only after the join, when the thread can no longer use it.
    m_bQuit = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}
