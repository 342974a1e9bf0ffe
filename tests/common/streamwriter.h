#pragma once

// A peer that writes to a stream connection from a thread of its own, as a
// real peer does: the test's thread may be busy (delivering what the device
// read) without the peer pausing with it.

#include <QByteArray>

#include <atomic>
#include <functional>
#include <thread>

// Sets the kernel's receive and send buffers of a socket.
void setSocketBufferSizes(int fd, int iBytes);

// A listening TCP socket on 127.0.0.1 with a port from the kernel; -1 on failure.
int listenLoopbackTcp(quint16 *puPort);

// The next connection to the listening socket fdListen, within iTimeoutMs
// (blocking I/O); -1 when none came.
int acceptStream(int fdListen, int iTimeoutMs);

// Writes iBytes (taken chunk by chunk from fnChunk) to the connection fd with
// blocking writes, then ends its side. Small socket buffers keep what the
// kernel holds on the way small. Takes the descriptor; the destructor wakes a
// write that still waits (a failed test) and closes it.
class StreamWriter
{
public:
    using Generator = std::function<QByteArray(qint64 iOffset)>;

    StreamWriter(int fd, qint64 iBytes, Generator fnChunk);
    ~StreamWriter();
    StreamWriter(const StreamWriter &) = delete;
    StreamWriter &operator=(const StreamWriter &) = delete;

    bool connected() const { return m_fd >= 0; }
    qint64 written() const { return m_iWritten; }

private:
    int m_fd;
    std::atomic<qint64> m_iWritten{0};
    std::atomic<bool> m_bQuit{false};
    std::thread m_thread;
};
