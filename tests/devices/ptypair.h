#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair for tests: the slave path is handed to the code under
// test, the test plays the peer on the master side.
class PtyPair
{
public:
    PtyPair()
    {
        char name[128] = {};
        int iSlave = -1;
        if (::openpty(&m_iMaster, &iSlave, name, nullptr, nullptr) != 0)
            return;
        m_strSlavePath = QString::fromLocal8Bit(name);
        // Raw on the peer's side as well, so bytes pass unchanged both ways.
        struct termios t;
        if (::tcgetattr(iSlave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(iSlave, TCSANOW, &t);
        }
        // The slave stays open until the code under test has opened it, so
        // the line does not hang up in between; closeSlave() drops it.
        m_iSlave = iSlave;
        ::fcntl(m_iMaster, F_SETFL, ::fcntl(m_iMaster, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair()
    {
        closeSlave();
        closeMaster();
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return m_iMaster >= 0; }
    QString slavePath() const { return m_strSlavePath; }
    int master() const { return m_iMaster; }

    void closeSlave()
    {
        if (m_iSlave >= 0)
            ::close(m_iSlave);
        m_iSlave = -1;
    }
    void closeMaster()
    {
        if (m_iMaster >= 0)
            ::close(m_iMaster);
        m_iMaster = -1;
    }

    // The line settings of the slave as the master sees them.
    struct termios attributes() const
    {
        struct termios t = {};
        ::tcgetattr(m_iMaster, &t);
        return t;
    }

    // Writes everything, waiting for room up to iTimeoutMs.
    bool writeAll(const QByteArray& baData, int iTimeoutMs = 5000)
    {
        QDeadlineTimer deadline(iTimeoutMs);
        qint64 iDone = 0;
        while (iDone < baData.size()) {
            const ssize_t iWritten = ::write(m_iMaster, baData.constData() + iDone, size_t(baData.size() - iDone));
            if (iWritten > 0) {
                iDone += iWritten;
                continue;
            }
            if (iWritten < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (!waitFor(POLLOUT, deadline))
                return false;
        }
        return true;
    }

    // Reads until iSize bytes arrived or the time-out passed.
    QByteArray readExactly(qint64 iSize, int iTimeoutMs = 5000)
    {
        QByteArray baResult;
        QDeadlineTimer deadline(iTimeoutMs);
        char buffer[4096];
        while (baResult.size() < iSize) {
            const ssize_t iRead = ::read(m_iMaster, buffer, size_t(qMin<qint64>(sizeof buffer, iSize - baResult.size())));
            if (iRead > 0) {
                baResult.append(buffer, int(iRead));
                continue;
            }
            if (iRead < 0 && errno != EAGAIN && errno != EINTR)
                break;
            if (!waitFor(POLLIN, deadline))
                break;
        }
        return baResult;
    }

    // Everything the master can read now.
    QByteArray readAvailable()
    {
        QByteArray baResult;
        char buffer[4096];
        for (;;) {
            const ssize_t iRead = ::read(m_iMaster, buffer, sizeof buffer);
            if (iRead <= 0)
                return baResult;
            baResult.append(buffer, int(iRead));
        }
    }

private:
    bool waitFor(short iEvents, const QDeadlineTimer& deadline)
    {
        if (deadline.hasExpired())
            return false;
        struct pollfd fd = {m_iMaster, iEvents, 0};
        return ::poll(&fd, 1, int(deadline.remainingTime())) > 0;
    }

    int m_iMaster = -1;
    int m_iSlave = -1;
    QString m_strSlavePath;
};
