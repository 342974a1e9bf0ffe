/*
 * Drives a set of stream sockets from the calling thread and checks the lines a server received
 * from them. A client is an index into two parallel vectors: its descriptor, -1 for none, and its
 * connected flag. connectAll() fills both, first starting the connects and then polling or
 * retrying them. The sending methods work on the descriptors afterwards, and sendAndClose()
 * refuses a client whose flag is not set. crowdLine() and crowdLinesProblem() share one line
 * format, so a change to it must be made in both.
 */
#include "common/clientcrowd.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ClientCrowd::ClientCrowd(int nClients, quint16 uTcpPort)
    : m_bLocal(false)
    , m_uPort(uTcpPort)
    , m_vFds(size_t(nClients), -1)
    , m_vConnected(size_t(nClients), false)
{
}

ClientCrowd::ClientCrowd(int nClients, const QString &strLocalPath)
    : m_bLocal(true)
    , m_uPort(0)
    , m_strPath(strLocalPath)
    , m_vFds(size_t(nClients), -1)
    , m_vConnected(size_t(nClients), false)
{
}

ClientCrowd::~ClientCrowd()
{
    for (const int fd : m_vFds) {
        if (fd >= 0)
            ::close(fd);
    }
}

int ClientCrowd::kernelListenQueueCap()
{
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    // 0 stands for a file that cannot be opened or does not hold a number.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// True when the connect is done or under way; the descriptor is kept.
bool ClientCrowd::startConnect(int i)
{
    // A reference into the vector, so the new descriptor is stored at once. A retry comes back
    // here with the old one still open, which has to be closed first.
    int &fd = m_vFds[size_t(i)];
    if (fd >= 0)
        ::close(fd);
    // Without SOCK_NONBLOCK each connect would wait for its handshake and the crowd would connect
    // one by one. SOCK_CLOEXEC keeps the sockets out of programs the test starts, where a copy
    // would hold the connection open after close().
    fd = ::socket(m_bLocal ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int iResult = -1;
    if (m_bLocal) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        const QByteArray baPath = QFile::encodeName(m_strPath);
        // The structure is zeroed and at most size - 1 bytes are copied, so the path stays
        // zero-terminated.
        std::memcpy(sa.sun_path, baPath.constData(), size_t(qMin<qsizetype>(baPath.size(), sizeof sa.sun_path - 1)));
        iResult = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(m_uPort);
        iResult = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    }
    if (iResult == 0) {
        m_vConnected[size_t(i)] = true;
        return true;
    }
    // connectAll() reads errno after a false result, so no call that could change it may come
    // between the connect and this return.
    return errno == EINPROGRESS;
}

bool ClientCrowd::connectAll(int iTimeoutMs)
{
    const QDeadlineTimer deadline(iTimeoutMs);
    int nFailed = 0;
    QString strLastError;
    for (int i = 0; i < int(m_vFds.size()); ++i) {
        // EAGAIN is a local server whose queue is full. It is no failure here, because the loop
        // below tries that client again.
        if (!startConnect(i) && errno != EAGAIN) {
            ++nFailed;
            strLastError = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    for (;;) {
        std::vector<pollfd> vPoll;
        std::vector<int> vIndex;
        for (int i = 0; i < int(m_vFds.size()); ++i) {
            if (m_vConnected[size_t(i)] || m_vFds[size_t(i)] < 0)
                continue;
            // A local connect has no pending state to poll for: it succeeds, fails or reports a
            // full queue at once. Each pass therefore starts a new one.
            if (m_bLocal) {
                // The server's queue was full: another try.
                if (!startConnect(i) && errno != EAGAIN) {
                    ::close(m_vFds[size_t(i)]);
                    m_vFds[size_t(i)] = -1;
                    ++nFailed;
                    strLastError = QString::fromLocal8Bit(std::strerror(errno));
                }
                continue;
            }
            vPoll.push_back(pollfd{m_vFds[size_t(i)], POLLOUT, 0});
            vIndex.push_back(i);
        }
        if (connectedCount() + nFailed == int(m_vFds.size()) || deadline.hasExpired())
            break;
        // Local clients never enter vPoll, so poll() without descriptors serves as a pause of 10
        // ms between their retries.
        if (vPoll.empty()) {
            ::poll(nullptr, 0, 10);
            continue;
        }
        // The short wait brings the loop back to the deadline check at least about every 20 ms.
        if (::poll(vPoll.data(), nfds_t(vPoll.size()), 20) <= 0)
            continue;
        for (size_t k = 0; k < vPoll.size(); ++k) {
            if (vPoll[k].revents == 0)
                continue;
            // A refused connect wakes poll() just as a finished one does; only SO_ERROR tells them
            // apart, with 0 for success.
            int iError = 0;
            socklen_t len = sizeof iError;
            ::getsockopt(vPoll[k].fd, SOL_SOCKET, SO_ERROR, &iError, &len);
            // vPoll holds just the waiting clients, so its position k differs from the client
            // number.
            const int i = vIndex[k];
            if (iError == 0) {
                m_vConnected[size_t(i)] = true;
            } else {
                ::close(m_vFds[size_t(i)]);
                m_vFds[size_t(i)] = -1;
                ++nFailed;
                strLastError = QString::fromLocal8Bit(std::strerror(iError));
            }
        }
    }
    if (connectedCount() == int(m_vFds.size()))
        return true;
    m_strError = QStringLiteral("%1 of %2 clients connected (%3 failed%4)")
                     .arg(connectedCount())
                     .arg(m_vFds.size())
                     .arg(nFailed)
                     .arg(strLastError.isEmpty() ? QString() : QStringLiteral(": ") + strLastError);
    return false;
}

int ClientCrowd::connectedCount() const
{
    return int(std::count(m_vConnected.begin(), m_vConnected.end(), true));
}

// Clients are served in index order, each one whole before the next. The sends block, so once the
// socket buffers are full something else must be reading, or this thread waits. After a failure
// the remaining descriptors stay open until closeAll() or the destructor.
bool ClientCrowd::sendAndClose(const std::function<QByteArray(int)> &fnBytes)
{
    for (int i = 0; i < int(m_vFds.size()); ++i) {
        int &fd = m_vFds[size_t(i)];
        if (fd < 0 || !m_vConnected[size_t(i)]) {
            m_strError = QStringLiteral("client %1 is not connected").arg(i);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const QByteArray baBytes = fnBytes(i);
        qsizetype iDone = 0;
        while (iDone < baBytes.size()) {
            // send() may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a
            // connection closed by the server into an error result instead of a SIGPIPE that would
            // end the test program.
            const ssize_t n = ::send(fd, baBytes.constData() + iDone, size_t(baBytes.size() - iDone), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_strError = QStringLiteral("client %1: %2").arg(i).arg(QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            iDone += n;
        }
        ::close(fd);
        fd = -1;
    }
    return true;
}

qint64 ClientCrowd::sendWhileTaken(qint64 iMost, int iStallMs)
{
    const QByteArray baChunk(64 * 1024, 'x');
    std::vector<qint64> vSent(m_vFds.size(), 0);
    for (;;) {
        bool bAny = false;
        std::vector<pollfd> vPoll;
        for (size_t i = 0; i < m_vFds.size(); ++i) {
            if (m_vFds[i] < 0 || vSent[i] >= iMost)
                continue;
            // The last chunk is cut to what is left: with iMost = 100000 a client is offered 65536
            // bytes and, if all are taken, then 34464.
            const ssize_t n = ::send(m_vFds[i], baChunk.constData(), size_t(qMin<qint64>(baChunk.size(), iMost - vSent[i])),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                vSent[i] += n;
                bAny = true;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                vPoll.push_back(pollfd{m_vFds[i], POLLOUT, 0});
            }
        }
        // As long as one client got bytes out, all are offered more without waiting, so the stall
        // time only starts when a whole pass moved nothing.
        if (bAny)
            continue;
        // Nothing taken: wait for room, until the server has taken nothing for a while.
        if (vPoll.empty() || ::poll(vPoll.data(), nfds_t(vPoll.size()), iStallMs) <= 0)
            break;
    }
    qint64 iAll = 0;
    for (const qint64 iSent : vSent)
        iAll += iSent;
    return iAll;
}

bool ClientCrowd::closeAll()
{
    bool bOk = true;
    // close() stands before bOk in the condition so that it still runs after an earlier one
    // failed.
    for (int &fd : m_vFds) {
        if (fd >= 0)
            bOk = ::close(fd) == 0 && bOk;
        fd = -1;
    }
    return bOk;
}

QByteArray crowdLine(int iRound, int iClient, int iLine)
{
    return QByteArray("r%1 c%2 l%3\n")
        .replace("%1", QByteArray::number(iRound))
        .replace("%2", QByteArray::number(iClient).rightJustified(3, '0'))
        .replace("%3", QByteArray::number(iLine).rightJustified(3, '0'));
}

QByteArray crowdLines(int iRound, int iClient, int nLines)
{
    QByteArray ba;
    // A line takes 13 bytes with a one-digit round; 16 leaves room for rounds of up to four
    // digits.
    ba.reserve(qsizetype(nLines) * 16);
    for (int i = 0; i < nLines; ++i)
        ba += crowdLine(iRound, iClient, i);
    return ba;
}

QString crowdLinesProblem(const QList<QByteArray> &lLines, int iRound, int nClients, int nLines)
{
    return crowdLinesProblem(lLines, iRound, std::vector<int>(size_t(nClients), nLines));
}

QString crowdLinesProblem(const QList<QByteArray> &lLines, int iRound, const std::vector<int> &vLines)
{
    // The anchors make two lines glued together fail as a whole instead of matching at their
    // start.
    static const QRegularExpression re(QStringLiteral("^r(\\d+) c(\\d{3}) l(\\d{3})$"));
    const int nClients = int(vLines.size());
    std::vector<int> vNext(vLines.size(), 0);
    int iCurrent = -1;
    for (const QByteArray &baLine : lLines) {
        const QRegularExpressionMatch match = re.match(QString::fromLatin1(baLine));
        if (!match.hasMatch() || match.captured(1).toInt() != iRound || match.captured(2).toInt() >= nClients)
            return QStringLiteral("foreign or glued line \"%1\"").arg(QString::fromLatin1(baLine.left(80)));
        const int iClient = match.captured(2).toInt();
        const int iLine = match.captured(3).toInt();
        // vNext holds the line due from each client, so a doubled line comes out lower and a
        // skipped one higher. The second test catches a line beyond the number the client sent.
        if (iLine != vNext[size_t(iClient)] || iLine >= vLines[size_t(iClient)])
            return QStringLiteral("client %1: line %2 where %3 was due").arg(iClient).arg(iLine).arg(vNext[size_t(iClient)]);
        // Changing to another client is allowed only when the current one is complete. Missing
        // lines at the end of a client are thus reported here if another client follows.
        if (iCurrent != iClient && iCurrent >= 0 && vNext[size_t(iCurrent)] != vLines[size_t(iCurrent)])
            return QStringLiteral("client %1 cut in by client %2").arg(iCurrent).arg(iClient);
        iCurrent = iClient;
        ++vNext[size_t(iClient)];
    }
    // Only the last client seen and clients that never appeared can still lack lines here. With 3
    // clients of 2 lines, and the third line received being the last, the result is "3 of 6 lines
    // arrived, 1 of 3 clients whole".
    int nWhole = 0;
    qsizetype nMissing = 0;
    qsizetype nAll = 0;
    for (size_t i = 0; i < vLines.size(); ++i) {
        nWhole += vNext[i] == vLines[i] ? 1 : 0;
        nMissing += vLines[i] - vNext[i];
        nAll += vLines[i];
    }
    if (nMissing == 0)
        return QString();
    return QStringLiteral("%1 of %2 lines arrived, %3 of %4 clients whole")
        .arg(nAll - nMissing)
        .arg(nAll)
        .arg(nWhole)
        .arg(nClients);
}
