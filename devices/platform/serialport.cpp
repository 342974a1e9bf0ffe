/*
 * Drives a serial line through a non-blocking descriptor and termios, with time-outs and
 * cancellation built on poll. open() locks the device and makes it raw; settings then pass through
 * a termios record that is read, changed and written back. read() and write() try the transfer
 * first and call waitFor() only when the driver has nothing to give or no room. cancel() reaches a
 * waiting thread through a generation counter and an eventfd. Failures are recorded by fail() or
 * failErrno(), whose results lastError() and lastErrorText() report.
 */
#include "devices/platform/serialport.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <climits>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct BaudRateEntry
{
    quint32 uRate;
    speed_t speed;
};

// The termios speed constants are codes and not rates, so both directions of the conversion search
// this table. A rate missing here is refused by applyToTermios() and reads back as 0.
const BaudRateEntry kBaudRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600},
};

bool speedForRate(quint32 uRate, speed_t* pSpeed)
{
    for (const BaudRateEntry& entry : kBaudRates) {
        if (entry.uRate == uRate) {
            *pSpeed = entry.speed;
            return true;
        }
    }
    return false;
}

quint32 rateForSpeed(speed_t speed)
{
    for (const BaudRateEntry& entry : kBaudRates) {
        if (entry.speed == speed)
            return entry.uRate;
    }
    return 0;
}

// multiplier x bytes + constant in ms; 0 means no waiting.
qint64 totalTimeout(quint32 uMultiplier, quint32 uConstant, qint64 iBytes)
{
    // Both factors are widened to 64 bits before the multiplication. A multiplier of 2, a constant
    // of 50 and 10 bytes give 70 ms.
    const qint64 iTotal = qint64(uMultiplier) * iBytes + qint64(uConstant);
    return iTotal < 0 ? std::numeric_limits<qint64>::max() : iTotal;
}

// ioctl failures of lines a device does not have (pseudo-terminals).
bool isMissingModemLine(int iErrno)
{
    return iErrno == ENOTTY || iErrno == EINVAL || iErrno == ENOSYS || iErrno == EOPNOTSUPP;
}

}  // namespace

SerialPort::SerialPort()
{
    // Non-blocking, so that draining it in waitFor() cannot hang when the count is already 0. If
    // it cannot be created the port still works, but cancel() has no means to interrupt a poll.
    m_iWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SerialPort::~SerialPort()
{
    close();
    if (m_iWakeFd >= 0)
        ::close(m_iWakeFd);
}

// A name containing a slash is taken as a path as it stands; "ttyS0" becomes "/dev/ttyS0". An
// empty name stays empty, which open() then rejects.
QString SerialPort::pathForName(const QString& strName)
{
    if (strName.isEmpty() || strName.contains(QLatin1Char('/')))
        return strName;
    return QStringLiteral("/dev/") + strName;
}

bool SerialPort::isSupportedBaudRate(quint32 uBaudRate)
{
    speed_t speed;
    return speedForRate(uBaudRate, &speed);
}

// Folds the many errno values into the few codes of enum Error. Whatever is not listed becomes
// ERROR_GEN_FAILURE, so callers that need the exact cause use lastErrorText().
int SerialPort::errorFromErrno(int iErrno)
{
    switch (iErrno) {
    case 0:
        return ERROR_NONE;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EAGAIN:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return ERROR_FILE_NOT_FOUND;
    case ENAMETOOLONG:
    case ENOTDIR:
    case ELOOP:
    case EILSEQ:
        return ERROR_INVALID_NAME;
    case ENOTTY:
        return ERROR_INVALID_FUNCTION;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ECANCELED:
        return ERROR_OPERATION_ABORTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

QString SerialPort::errorText(int iError)
{
    switch (iError) {
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("Access is denied.");
    case ERROR_INVALID_NAME:
        return QStringLiteral("The filename, directory name, or volume label syntax is incorrect.");
    default:
        return QStringLiteral("unknown Error");
    }
}

// Returns false so that callers can record the error and leave in one statement. Clearing the
// errno makes lastErrorText() use the text of the code and not that of an earlier system call.
bool SerialPort::fail(int iError)
{
    m_iLastError = iError;
    m_iLastErrno = 0;
    return false;
}

bool SerialPort::failErrno(int iErrno)
{
    // fail() clears m_iLastErrno, so the errno has to be stored after it.
    fail(errorFromErrno(iErrno));
    m_iLastErrno = iErrno;
    return false;
}

QString SerialPort::lastErrorText() const
{
    return m_iLastErrno != 0 ? qt_error_string(m_iLastErrno) : errorText(m_iLastError);
}

bool SerialPort::open(const QString& strName, int eAccess)
{
    close();
    m_iLastError = ERROR_NONE;
    // O_NOCTTY keeps the terminal from becoming the controlling one of this process. O_NONBLOCK
    // keeps the open from waiting for a carrier, and read() and write() depend on it to get EAGAIN
    // where they would otherwise block.
    int iFlags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    switch (eAccess) {
    case ACCESS_READ:
        iFlags |= O_RDONLY;
        break;
    case ACCESS_WRITE:
        iFlags |= O_WRONLY;
        break;
    case ACCESS_READWRITE:
        iFlags |= O_RDWR;
        break;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }
    const QString strPath = pathForName(strName);
    const QByteArray baPath = QFile::encodeName(strPath);
    // The system call stops at the first NUL byte, so a name with one inside would open a
    // different path.
    if (strPath.isEmpty() || baPath.contains('\0'))
        return fail(ERROR_INVALID_NAME);

    int iFd;
    do {
        iFd = ::open(baPath.constData(), iFlags);
    } while (iFd < 0 && errno == EINTR);
    if (iFd < 0)
        return failErrno(errno);

    // Exclusive: the lock keeps out every holder through this class (the
    // privileged included), TIOCEXCL every other opener of a terminal.
    if (::flock(iFd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        ::close(iFd);
        // Held by another opener: the system's word for it is "busy".
        return failErrno(EBUSY);
    }
    if (::isatty(iFd)) {
        struct termios t;
        if (::ioctl(iFd, TIOCEXCL) != 0 || ::tcgetattr(iFd, &t) != 0) {
            // Saved before the descriptor is closed, because close() may overwrite errno.
            const int iErrno = errno;
            ::close(iFd);
            return failErrno(iErrno);
        }
        ::cfmakeraw(&t);
        // CLOCAL ignores the carrier line, so a device that does not drive it can still be used;
        // CREAD turns the receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        // With VMIN 1 a non-blocking read tells "nothing yet" (EAGAIN) from
        // a hung-up line (0).
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (::tcsetattr(iFd, TCSANOW, &t) != 0) {
            const int iErrno = errno;
            ::ioctl(iFd, TIOCNXCL);
            ::close(iFd);
            return failErrno(iErrno);
        }
    }
    // A path that is no terminal opens; asking for its line settings fails,
    // as for any device without a serial line.
    m_iFd = iFd;
    // The members are set only once every step has succeeded, so a failed open leaves the port
    // closed. Time-outs and line controls start from their defaults at each open and do not carry
    // over from the previous port.
    m_strPath = strPath;
    m_sTimeouts = SerialTimeouts();
    m_eDtrControl = SerialLineSettings::LINE_ENABLE;
    m_eRtsControl = SerialLineSettings::LINE_ENABLE;
    return true;
}

void SerialPort::close()
{
    if (m_iFd < 0)
        return;
    // Exclusive mode belongs to the terminal and not to the descriptor, so it is lifted while the
    // descriptor is still valid. Closing the descriptor then releases the lock taken in open().
    if (::isatty(m_iFd))
        ::ioctl(m_iFd, TIOCNXCL);
    ::close(m_iFd);
    m_iFd = -1;
}

// Builds the control flags in a local copy and writes to *pTermios only after every check has
// passed, so a refused record leaves it unchanged. Flags outside the settings record are kept,
// apart from CLOCAL and CREAD, which are forced on, and IXANY, which is cleared.
bool SerialPort::applyToTermios(const SerialLineSettings& settings, struct termios* pTermios)
{
    speed_t speed;
    if (!speedForRate(settings.uBaudRate, &speed))
        return false;
    // termios has no flag for DSR flow control, so asking for it is refused rather than ignored.
    if (settings.bOutxDsrFlow || settings.bDsrSensitivity)
        return false;
    tcflag_t cflag = pTermios->c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (settings.iDataBits) {
    case 5:
        cflag |= CS5;
        break;
    case 6:
        cflag |= CS6;
        break;
    case 7:
        cflag |= CS7;
        break;
    case 8:
        cflag |= CS8;
        break;
    default:
        return false;
    }
    switch (settings.eParity) {
    case SerialLineSettings::PARITY_NONE:
        break;
    case SerialLineSettings::PARITY_ODD:
        cflag |= PARENB | PARODD;
        break;
    case SerialLineSettings::PARITY_EVEN:
        cflag |= PARENB;
        break;
    case SerialLineSettings::PARITY_MARK:
        // With CMSPAR the parity bit is constant, and PARODD selects its value: set for mark,
        // clear for space.
        cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SerialLineSettings::PARITY_SPACE:
        cflag |= PARENB | CMSPAR;
        break;
    default:
        return false;
    }
    switch (settings.eStopBits) {
    case SerialLineSettings::STOPBITS_ONE:
        break;
    case SerialLineSettings::STOPBITS_TWO:
        cflag |= CSTOPB;
        break;
    // One and a half stop bits end up here, as termios knows only one or two.
    default:
        return false;
    }
    // CRTSCTS covers both directions at once, so asking for either CTS or RTS flow control turns
    // on both, and readFromTermios() reports both.
    if (settings.bOutxCtsFlow || settings.eRtsControl == SerialLineSettings::LINE_HANDSHAKE)
        cflag |= CRTSCTS;
    pTermios->c_cflag = cflag | CLOCAL | CREAD;
    pTermios->c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings.bOutX)
        pTermios->c_iflag |= IXON;
    if (settings.bInX)
        pTermios->c_iflag |= IXOFF;
    ::cfsetispeed(pTermios, speed);
    ::cfsetospeed(pTermios, speed);
    return true;
}

// The reverse of applyToTermios(). It leaves eDtrControl alone and touches eRtsControl only when
// hardware flow control is on, so the caller fills in those two beforehand.
void SerialPort::readFromTermios(const struct termios& t, SerialLineSettings* pSettings)
{
    pSettings->uBaudRate = rateForSpeed(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        pSettings->iDataBits = 5;
        break;
    case CS6:
        pSettings->iDataBits = 6;
        break;
    case CS7:
        pSettings->iDataBits = 7;
        break;
    default:
        pSettings->iDataBits = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        pSettings->eParity = SerialLineSettings::PARITY_NONE;
    else if (t.c_cflag & CMSPAR)
        pSettings->eParity = (t.c_cflag & PARODD) ? SerialLineSettings::PARITY_MARK : SerialLineSettings::PARITY_SPACE;
    else
        pSettings->eParity = (t.c_cflag & PARODD) ? SerialLineSettings::PARITY_ODD : SerialLineSettings::PARITY_EVEN;
    pSettings->eStopBits = (t.c_cflag & CSTOPB) ? SerialLineSettings::STOPBITS_TWO : SerialLineSettings::STOPBITS_ONE;
    pSettings->bOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    if (pSettings->bOutxCtsFlow)
        pSettings->eRtsControl = SerialLineSettings::LINE_HANDSHAKE;
    pSettings->bOutxDsrFlow = false;
    pSettings->bDsrSensitivity = false;
    pSettings->bOutX = (t.c_iflag & IXON) != 0;
    pSettings->bInX = (t.c_iflag & IXOFF) != 0;
}

bool SerialPort::getLineSettings(SerialLineSettings* pSettings)
{
    if (!isOpen())
        return fail(ERROR_INVALID_HANDLE);
    struct termios t;
    if (::tcgetattr(m_iFd, &t) != 0)
        return failErrno(errno);
    // The remembered values stand in when the device cannot report its modem lines. Where it can,
    // the actual level wins, except for a handshake setting, which a level alone cannot show.
    pSettings->eDtrControl = m_eDtrControl;
    pSettings->eRtsControl = m_eRtsControl;
    int iLines = 0;
    if (::ioctl(m_iFd, TIOCMGET, &iLines) == 0) {
        if (m_eDtrControl != SerialLineSettings::LINE_HANDSHAKE)
            pSettings->eDtrControl = (iLines & TIOCM_DTR) ? SerialLineSettings::LINE_ENABLE : SerialLineSettings::LINE_DISABLE;
        if (m_eRtsControl != SerialLineSettings::LINE_HANDSHAKE)
            pSettings->eRtsControl = (iLines & TIOCM_RTS) ? SerialLineSettings::LINE_ENABLE : SerialLineSettings::LINE_DISABLE;
    }
    // Has to follow the modem line query, because active CRTSCTS overrides the RTS level with
    // LINE_HANDSHAKE.
    readFromTermios(t, pSettings);
    m_iLastError = ERROR_NONE;
    return true;
}

// A handshake setting raises the line just as LINE_ENABLE does. A device without the line counts
// as success, so pseudo-terminals accept the same settings as real ports.
bool SerialPort::applyLineControl(const SerialLineSettings& settings)
{
    const auto setLine = [this](int iLine, bool bOn) {
        if (::ioctl(m_iFd, bOn ? TIOCMBIS : TIOCMBIC, &iLine) == 0 || isMissingModemLine(errno))
            return true;
        return failErrno(errno);
    };
    return setLine(TIOCM_DTR, settings.eDtrControl != SerialLineSettings::LINE_DISABLE)
        && setLine(TIOCM_RTS, settings.eRtsControl != SerialLineSettings::LINE_DISABLE);
}

bool SerialPort::setLineSettings(const SerialLineSettings& settings)
{
    if (!isOpen())
        return fail(ERROR_INVALID_HANDLE);
    // Starting from the current record keeps the raw mode that open() set up, since
    // applyToTermios() changes only part of it.
    struct termios t;
    if (::tcgetattr(m_iFd, &t) != 0)
        return failErrno(errno);
    if (!applyToTermios(settings, &t))
        return fail(ERROR_INVALID_PARAMETER);
    if (::tcsetattr(m_iFd, TCSANOW, &t) != 0)
        return failErrno(errno);
    if (!applyLineControl(settings))
        return false;
    // Remembered only after the device took the settings, because getLineSettings() falls back on
    // these values.
    m_eDtrControl = settings.eDtrControl;
    m_eRtsControl = settings.eRtsControl;
    m_iLastError = ERROR_NONE;
    return true;
}

bool SerialPort::setTimeouts(const SerialTimeouts& timeouts)
{
    if (!isOpen())
        return fail(ERROR_INVALID_HANDLE);
    m_sTimeouts = timeouts;
    m_iLastError = ERROR_NONE;
    return true;
}

void SerialPort::cancel()
{
    // The generation is raised before the waiting count is read, while waitFor() reads the
    // generation before raising the count. A cancel that slips in between is therefore still seen
    // by the waiter's first check, even though no wake-up is written.
    m_uCancelGeneration.fetch_add(1);
    if (m_iWaiting.load() > 0 && m_iWakeFd >= 0) {
        const quint64 uOne = 1;
        const ssize_t iIgnored = ::write(m_iWakeFd, &uOne, sizeof uOne);
        Q_UNUSED(iIgnored);
    }
}

// False has two meanings: with *pbTimedOut set the time ran out and no error is recorded;
// otherwise the wait was cancelled or failed and lastError() holds the reason.
bool SerialPort::waitFor(bool bRead, qint64 iMs, bool* pbTimedOut)
{
    *pbTimedOut = false;
    const quint32 uGeneration = m_uCancelGeneration.load();
    m_iWaiting.fetch_add(1);
    QDeadlineTimer deadline = iMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(iMs);
    bool bResult = false;
    for (;;) {
        if (m_uCancelGeneration.load() != uGeneration) {
            fail(ERROR_OPERATION_ABORTED);
            break;
        }
        struct pollfd fds[2] = {{m_iFd, short(bRead ? POLLIN : POLLOUT), 0}, {m_iWakeFd, POLLIN, 0}};
        const qint64 iRemaining = deadline.remainingTime();
        // poll takes an int, so a longer wait is cut to INT_MAX and the loop polls again until the
        // deadline has really passed. A negative remainder means no limit.
        const int iTimeout = iRemaining < 0 ? -1 : int(qMin<qint64>(iRemaining, INT_MAX));
        const int iReady = ::poll(fds, m_iWakeFd >= 0 ? 2 : 1, iTimeout);
        if (iReady < 0) {
            if (errno == EINTR)
                continue;
            failErrno(errno);
            break;
        }
        // Looked at before the port. A wake-up may be left over from a cancel whose wait had
        // already ended, so it is only drained here, and a port that is ready is found by the next
        // poll.
        if (iReady > 0 && fds[1].revents) {
            quint64 uCount;
            const ssize_t iIgnored = ::read(m_iWakeFd, &uCount, sizeof uCount);
            Q_UNUSED(iIgnored);
            continue;  // the generation check above decides
        }
        if (iReady > 0 && fds[0].revents) {
            bResult = true;  // ready, or an error the next read or write reports
            break;
        }
        // Reached when poll returned without an event; the deadline decides, since poll may have
        // been given only part of the wait.
        if (deadline.hasExpired()) {
            *pbTimedOut = true;
            break;
        }
    }
    m_iWaiting.fetch_sub(1);
    return bResult;
}

// Returns as soon as some bytes have arrived and does not try to fill the buffer. A result of 0
// means that nothing came in time, as a hang-up is reported as -1.
qint64 SerialPort::read(char* pData, qint64 iMaxSize)
{
    if (!isOpen()) {
        fail(ERROR_INVALID_HANDLE);
        return -1;
    }
    m_iLastError = ERROR_NONE;
    if (iMaxSize <= 0)
        return 0;
    const qint64 iWait = totalTimeout(m_sTimeouts.uReadTotalMultiplier, m_sTimeouts.uReadTotalConstant, iMaxSize);
    // One deadline spans all rounds of the loop, so interruptions and wake-ups without data do not
    // lengthen the total.
    QDeadlineTimer deadline(iWait);
    for (;;) {
        const ssize_t iRead = ::read(m_iFd, pData, size_t(iMaxSize));
        if (iRead > 0)
            return iRead;
        if (iRead == 0) {
            fail(ERROR_GEN_FAILURE);  // end of file: the line hung up
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            failErrno(errno);
            return -1;
        }
        if (iWait == 0 || deadline.hasExpired())
            return 0;
        bool bTimedOut;
        if (!waitFor(true, deadline.remainingTime(), &bTimedOut))
            return bTimedOut ? 0 : -1;
    }
}

// Keeps going until everything is accepted or the time is up, so the result may be less than iSize
// and the caller has to send the rest.
qint64 SerialPort::write(const char* pData, qint64 iSize)
{
    if (!isOpen()) {
        fail(ERROR_INVALID_HANDLE);
        return -1;
    }
    m_iLastError = ERROR_NONE;
    const qint64 iWait = totalTimeout(m_sTimeouts.uWriteTotalMultiplier, m_sTimeouts.uWriteTotalConstant, iSize);
    QDeadlineTimer deadline(iWait);
    qint64 iDone = 0;
    while (iDone < iSize) {
        const ssize_t iWritten = ::write(m_iFd, pData + iDone, size_t(iSize - iDone));
        if (iWritten > 0) {
            iDone += iWritten;
            continue;
        }
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten < 0 && errno != EAGAIN) {
            failErrno(errno);
            // Bytes already accepted are reported even though the write failed; the error stays
            // readable in lastError().
            return iDone > 0 ? iDone : -1;
        }
        if (iWait == 0 || deadline.hasExpired())
            break;
        bool bTimedOut;
        if (!waitFor(false, deadline.remainingTime(), &bTimedOut)) {
            // A cancel or failure gives -1 only if nothing was written. With 30 of 100 bytes
            // accepted the result is 30, and lastError() tells the cancel from a plain time-out.
            if (!bTimedOut && iDone == 0)
                return -1;
            break;
        }
    }
    return iDone;
}
