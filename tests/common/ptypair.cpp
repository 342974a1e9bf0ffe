/*
 * Plays the peer end of a pseudo-terminal for code under test and moves bytes with deadlines. The
 * constructor opens both ends and makes the master non-blocking, which the read and write loops
 * rely on: they try the system call first and sleep in waitFor only when it moved nothing. When
 * openpty fails, both descriptors stay at -1 and isValid() is false.
 */
#include "common/ptypair.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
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
    m_iSlave = iSlave;
    ::fcntl(m_iMaster, F_SETFL, ::fcntl(m_iMaster, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    closeSlave();
    closeMaster();
}

void PtyPair::closeSlave()
{
    if (m_iSlave >= 0)
        ::close(m_iSlave);
    // Back to -1, so a second call, such as the destructor's, closes nothing twice.
    m_iSlave = -1;
}

void PtyPair::closeMaster()
{
    if (m_iMaster >= 0)
        ::close(m_iMaster);
    m_iMaster = -1;
}

bool PtyPair::attributes(struct termios* pTermios) const
{
    return ::tcgetattr(m_iMaster, pTermios) == 0;
}

unsigned int PtyPair::speed() const
{
    struct termios t;
    return attributes(&t) ? ::cfgetospeed(&t) : 0;
}

qint64 PtyPair::writeSome(const char* pData, qint64 iSize)
{
    for (;;) {
        const ssize_t iWritten = ::write(m_iMaster, pData, size_t(iSize));
        if (iWritten >= 0)
            return iWritten;
        // A full line is no failure: 0 tells writeAll to wait for room.
        if (errno == EAGAIN)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool PtyPair::writeAll(const QByteArray& baData, int iTimeoutMs)
{
    QDeadlineTimer deadline(iTimeoutMs);
    qint64 iDone = 0;
    while (iDone < baData.size()) {
        const qint64 iWritten = writeSome(baData.constData() + iDone, baData.size() - iDone);
        if (iWritten < 0)
            return false;
        iDone += iWritten;
        if (iWritten == 0 && !waitFor(POLLOUT, deadline))
            return false;
    }
    return true;
}

QByteArray PtyPair::readExactly(qint64 iSize, int iTimeoutMs)
{
    QByteArray baResult;
    QDeadlineTimer deadline(iTimeoutMs);
    char buffer[4096];
    while (baResult.size() < iSize) {
        // Asks only for what is missing, so later bytes stay queued: for 5000 it asks for 4096 at
        // most, then for the rest.
        const ssize_t iRead = ::read(m_iMaster, buffer, size_t(qMin<qint64>(sizeof buffer, iSize - baResult.size())));
        if (iRead > 0) {
            baResult.append(buffer, int(iRead));
            continue;
        }
        // Other errors end the read, as EIO does on Linux once no slave is open; the caller gets
        // the bytes so far.
        if (iRead < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (!waitFor(POLLIN, deadline))
            break;
    }
    return baResult;
}

QByteArray PtyPair::readAvailable()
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

bool PtyPair::waitFor(short iEvents, const QDeadlineTimer& deadline)
{
    if (deadline.hasExpired())
        return false;
    struct pollfd fd = {m_iMaster, iEvents, 0};
    // A hang-up or error also counts as ready, so true means "try the call again", not that bytes
    // are there.
    return ::poll(&fd, 1, int(deadline.remainingTime())) > 0;
}
