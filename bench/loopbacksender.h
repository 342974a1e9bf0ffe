#pragma once

// Pieces the benchmarks of the loopback road share: numbered lines, a TCP peer
// that serves a payload once, the keys of a socket device that reads it, and
// an event loop that runs until a condition holds.

#include "filefollower.h"

#include <QByteArray>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <QVariantMap>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>

// A listening loopback socket and its port, from the kernel.
inline std::pair<int, quint16> listenLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    ::listen(fd, 1);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return {fd, ntohs(sa.sin_port)};
}

// Waits on a listening socket until a peer connects (or bQuit is set) and
// accepts it; -1 when none came.
inline int acceptUnlessQuit(int fdListen, const std::atomic<bool> &bQuit)
{
    pollfd pfdListen{fdListen, POLLIN, 0};
    while (!bQuit && ::poll(&pfdListen, 1, 50) <= 0) { }
    return bQuit ? -1 : ::accept(fdListen, nullptr, nullptr);
}

// The keys of a TCP client device in line mode, "\n" ending a line it reads and
// (with bSendDelimiter) each message it writes.
inline QVariantMap loopbackLineClient(const QString &strTitle, quint16 uPort, bool bSendDelimiter)
{
    QVariantMap device{{"DeviceType", "Socket"},
                       {"DeviceName", strTitle},
                       {"Title", strTitle},
                       {"Protocol", "Tcp"},
                       {"Mode", "Client"},
                       {"RemoteAddress", "127.0.0.1"},
                       {"RemotePort", int(uPort)},
                       {"OpenMode", "ReadWrite"},
                       {"Active", true},
                       {"LineMode", true},
                       {"LineDelimiterReceive", "\\n"}};
    if (bSendDelimiter)
        device.insert("LineDelimiterSend", "\n");
    return device;
}

// iLines lines "0000042<tag>xxx...\n" of iLength bytes each (line feed included).
inline QByteArray numberedLines(qint64 iLines, int iLength, const QByteArray &baTag)
{
    QByteArray baAll;
    baAll.reserve(iLines * iLength);
    QByteArray baLine(iLength, 'x');
    std::memcpy(baLine.data() + 7, baTag.constData(), size_t(baTag.size()));
    baLine[iLength - 1] = '\n';
    for (qint64 i = 0; i < iLines; ++i) {
        std::memcpy(baLine.data(), QByteArray::number(i).rightJustified(7, '0').constData(), 7);
        baAll += baLine;
    }
    return baAll;
}

// Serves baPayload once on a loopback port from a thread of its own, with plain
// blocking writes, then ends its side and waits for the reader to close. The payload must outlive the sender.
// firstSentNs() is when the first byte went out (steadyNs(), e2eclock.h): end-to-end
// figures start there, so the time to the first output counts.
class LoopbackSender
{
public:
    // With fnReady, sending waits (up to a minute) until it is true and the
    // road had a moment to settle: the far end of the road must be there
    // before the first byte, or a road that drops what has no peer loses it.
    explicit LoopbackSender(const QByteArray &baPayload, std::function<bool()> fnReady = {})
    {
        std::tie(m_fdListen, m_uPort) = listenLoopback();
        m_thread = std::thread([this, &baPayload, fnReady = std::move(fnReady)] {
            const int fd = ::accept(m_fdListen, nullptr, nullptr);
            if (fd >= 0 && fnReady) {
                const qint64 iGiveUpNs = steadyNs() + 60'000'000'000LL;
                while (!fnReady() && steadyNs() < iGiveUpNs)
                    ::usleep(1000);
                ::usleep(50 * 1000);
            }
            if (fd >= 0)
                m_iFirstSentNs = steadyNs();
            qint64 iDone = 0;
            while (fd >= 0 && iDone < baPayload.size()) {
                const ssize_t n = ::write(fd, baPayload.constData() + iDone, size_t(baPayload.size() - iDone));
                if (n <= 0)
                    break;
                iDone += n;
            }
            if (fd >= 0 && iDone == baPayload.size())
                m_iLastSentNs = steadyNs();
            if (fd >= 0) {
                // Closing with unread input would reset the connection and the
                // reader could lose the tail of the stream: the end of the stream
                // goes as a plain end, and what the reader sent is read until it
                // closes too (or stays silent for a long while).
                ::shutdown(fd, SHUT_WR);
                const timeval tvQuiet{30, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tvQuiet, sizeof tvQuiet);
                char szDiscard[4096];
                while (::read(fd, szDiscard, sizeof szDiscard) > 0) {
                }
                ::close(fd);
            }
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
    // 0 while nobody connected.
    qint64 firstSentNs() const { return m_iFirstSentNs; }
    // When the reader's side had taken the last byte; 0 until then.
    qint64 lastSentNs() const { return m_iLastSentNs; }

private:
    int m_fdListen = -1;
    quint16 m_uPort = 0;
    std::atomic<qint64> m_iFirstSentNs{0};
    std::atomic<qint64> m_iLastSentNs{0};
    std::thread m_thread;
};

// The keys of a socket device group that reads the lines of a LoopbackSender on
// uPort: a TCP client in line mode, "\n" ending a line.
inline void writeLoopbackClient(QSettings &settings, const QString &strGroup, const QString &strTitle,
                                quint16 uPort)
{
    const QString strPrefix = strGroup + QLatin1Char('/');
    settings.setValue(strPrefix + "DeviceType", "Socket");
    settings.setValue(strPrefix + "DeviceName", "bench");
    settings.setValue(strPrefix + "Title", strTitle);
    settings.setValue(strPrefix + "OpenMode", "ReadWrite");
    settings.setValue(strPrefix + "Protocol", "Tcp");
    settings.setValue(strPrefix + "Mode", "Client");
    settings.setValue(strPrefix + "RemoteAddress", "127.0.0.1");
    settings.setValue(strPrefix + "RemotePort", uPort);
    settings.setValue(strPrefix + "LineMode", true);
    settings.setValue(strPrefix + "LineDelimiterReceive", "\\n");
}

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
