/*
 * Drives a serial port as a message device: settings text becomes codes, open() checks the codes
 * and applies them to the line in one step, read() sends received bytes up as messages, and
 * write() passes bytes to the port. While the port is open, m_ePortMode holds its direction bits
 * and gates both reading and writing; close() sets it to 0. When read() finds the line hung up,
 * m_bHungUp turns later read() calls into attempts to reopen the port by name, at growing
 * intervals. close() leaves m_bOpened alone, and open() refuses to run while it is set, so a
 * caller that reopens must clear it between the two.
 */
#include "devices/comdevicers232.h"
#include "devices/deviceslog.h"

#include "core/settings.h"
#include "devices/devicekeys.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Ties the code kept in m_eBaudRate to its settings text and to the number the line is given.
struct BaudRateText
{
    int eCode;
    const char* pszText;
    quint32 uRate;
};

// Searched by text in baudRateCode() and by code in baudRateOfCode(), so a rate added here is
// known to the settings, open() and slotCommand() alike, once it has a code of its own.
const BaudRateText kBaudRates[] = {
    {ComDeviceRs232::BR_300, "300", 300},          {ComDeviceRs232::BR_600, "600", 600},
    {ComDeviceRs232::BR_1200, "1200", 1200},       {ComDeviceRs232::BR_2400, "2400", 2400},
    {ComDeviceRs232::BR_4800, "4800", 4800},       {ComDeviceRs232::BR_9600, "9600", 9600},
    {ComDeviceRs232::BR_19200, "19200", 19200},    {ComDeviceRs232::BR_38400, "38400", 38400},
    {ComDeviceRs232::BR_57600, "57600", 57600},    {ComDeviceRs232::BR_115200, "115200", 115200},
    {ComDeviceRs232::BR_230400, "230400", 230400}, {ComDeviceRs232::BR_460800, "460800", 460800},
    {ComDeviceRs232::BR_921600, "921600", 921600},
};

// One read poll hands at most this much up; the port read below asks for at most kMaxPortRead.
constexpr qint64 kMaxMessageBytes = 256;
constexpr qint64 kMaxPortRead = 4096;
// The poll interval climbs to this while the line is quiet.
constexpr int kMaxIdlePollMs = 5;
// A hung-up line is looked for again after this, and then after twice as
// long each time, up to kMaxRetryMs.
constexpr int kFirstRetryMs = 10;
constexpr int kMaxRetryMs = 1000;

} // namespace

ComDeviceRs232::ComDeviceRs232(ComThread* pThread, const QString& strSettingsFile, const QString& strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
{
    // In a constructor this call reaches this class's own readSettings(), not an override further
    // down.
    readSettings();
    m_iReadTimer = 10;
    m_iWriteTimer = 1;
}

ComDeviceRs232::~ComDeviceRs232() = default;

// The text must match a table entry exactly: "9600" gives BR_9600, while "14400" or "9600 " gives
// BR_NONE.
int ComDeviceRs232::baudRateCode(const QString& strBaudRate)
{
    for (const BaudRateText& entry : kBaudRates) {
        if (strBaudRate == QLatin1String(entry.pszText))
            return entry.eCode;
    }
    return BR_NONE;
}

// The way back from code to number. 0 stands for a code without a table entry, and open() takes it
// as the sign to refuse.
quint32 ComDeviceRs232::baudRateOfCode(int eBaudRate)
{
    for (const BaudRateText& entry : kBaudRates) {
        if (entry.eCode == eBaudRate)
            return entry.uRate;
    }
    return 0;
}

// Nothing is refused here: an unknown text becomes a "none" code, and open() reports it. The texts
// are kept beside the codes so that the report can quote what was set.
void ComDeviceRs232::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    m_strOpenMode = readString(settings, SET_CD_OPENMODE);
    m_strBaudRate = readString(settings, SET_CD_BAUDRATE);
    m_eBaudRate = baudRateCode(m_strBaudRate);

    m_strDataBits = readString(settings, SET_CD_DATABITS);
    m_eDataBits = m_strDataBits == QLatin1String("7") ? DB_7 : m_strDataBits == QLatin1String("8") ? DB_8 : DB_NONE;

    m_strParity = readString(settings, SET_CD_PARITY);
    // PAR_NONE is the valid choice "None"; PAR_NONE_SET marks a missing or unknown text, which
    // open() refuses.
    m_eParity = m_strParity == QLatin1String("None") ? PAR_NONE
        : m_strParity == QLatin1String("Even")       ? PAR_EVEN
        : m_strParity == QLatin1String("Odd")        ? PAR_ODD
                                                     : PAR_NONE_SET;

    m_strStopBits = readString(settings, SET_CD_STOPBITS);
    m_eStopBits = m_strStopBits == QLatin1String("1") ? SB_ONE : m_strStopBits == QLatin1String("2") ? SB_TWO : SB_NONE;

    m_strHandshake = readString(settings, SET_CD_HANDSHAKE);
    // Unlike parity, HS_NONE covers both "None" and an unknown text, so open() has to look at
    // m_strHandshake again to tell them apart.
    m_eHandshake = m_strHandshake == QLatin1String("Hardware") ? HS_HARDWARE
        : m_strHandshake == QLatin1String("Software")          ? HS_SOFTWARE
                                                               : HS_NONE;
    settings.endGroup();
}

// Silent during a retry, which may come round once a second; retryHungUpLine() traces the outcome
// itself when it changes.
void ComDeviceRs232::traceOpen(const QString &strText) const
{
    if (!m_bRetrying)
        qCDebug(lcDevices).noquote() << strText;
}

// Closes the port, so a setting refused halfway through open() leaves no descriptor behind. The
// result is false throughout, which lets open() return the call directly.
bool ComDeviceRs232::failOpen(const QString &strReason)
{
    traceOpen(QStringLiteral("ComDeviceRs232::open: ") + strReason);
    setErrorString(QStringLiteral("%1: %2").arg(m_strDevice, strReason));
    m_fdDevice.close();
    return false;
}

// Names the settings key when the value is empty, since there is no text to quote; otherwise a
// parity of "Mark" reads "not supported parity Mark".
QString ComDeviceRs232::refusedValue(const char *pszWhat, const QString &strKey, const QString &strText)
{
    if (strText.isEmpty())
        return QStringLiteral("%1 (%2 is empty)").arg(QLatin1String(pszWhat), strKey);
    return QStringLiteral("%1 %2").arg(QLatin1String(pszWhat), strText);
}

// Success is told by the result only: m_bOpened is left for the caller to set.
bool ComDeviceRs232::open(QIODevice::OpenMode eOpenMode)
{
    if (m_bOpened) {
        qCDebug(lcDevices).noquote() << QStringLiteral("ComDeviceRs232::open: device %1 is all ready opened").arg(m_strDevice);
        return false;
    }
    if (m_strDevice.isEmpty()) {
        qCDebug(lcDevices).noquote() << "ComDeviceRs232::open: m_strDevice is empty";
        setErrorString(QStringLiteral("No serial port is set (%1 is empty).").arg(SET_CD_DEVICENAME));
        return false;
    }
    traceOpen(QStringLiteral("ComDeviceRs232::open: eOpenMode = %1").arg(int(eOpenMode)));
    const int iMode = int(eOpenMode);
    // The whole value is compared, so a mode with an extra flag, such as ReadWrite with
    // Unbuffered, is refused too.
    if (iMode != QIODevice::ReadOnly && iMode != QIODevice::WriteOnly && iMode != QIODevice::ReadWrite) {
        return failOpen(refusedValue("not supported open mode", SET_CD_OPENMODE, m_strOpenMode));
    }

    const int eAccess = iMode == QIODevice::ReadOnly    ? SerialPort::ACCESS_READ
                        : iMode == QIODevice::WriteOnly ? SerialPort::ACCESS_WRITE
                                                        : SerialPort::ACCESS_READWRITE;
    if (!m_fdDevice.open(m_strDevice, eAccess)) {
        const int iError = m_fdDevice.lastError();
        traceOpen("ComDeviceRs232::open: unable to open comport ErrorNumber: " + QString::number(iError) + " ("
                  + SerialPort::errorText(iError) + ")");
        setErrorString(QStringLiteral("%1: %2").arg(m_strDevice, m_fdDevice.lastErrorText()));
        return false;
    }
    // Remembered for retryHungUpLine(), which must tell whether the name still stands for the same
    // terminal.
    m_nameOpened = lineName(m_strDevice);

    SerialLineSettings line;
    // Starts from the port's present settings and changes only the copy; the line itself is
    // touched by setLineSettings() below, after the last check has passed.
    if (!m_fdDevice.getLineSettings(&line))
        return failOpen(QStringLiteral("unable to get comport cfg settings"));

    line.uBaudRate = baudRateOfCode(m_eBaudRate);
    if (line.uBaudRate == 0)
        return failOpen(refusedValue("not supported baud rate", SET_CD_BAUDRATE, m_strBaudRate));
    switch (m_eParity) {
    case PAR_EVEN:
        line.eParity = SerialLineSettings::PARITY_EVEN;
        break;
    case PAR_ODD:
        line.eParity = SerialLineSettings::PARITY_ODD;
        break;
    case PAR_NONE:
        line.eParity = SerialLineSettings::PARITY_NONE;
        break;
    default:
        return failOpen(refusedValue("not supported parity", SET_CD_PARITY, m_strParity));
    }
    switch (m_eStopBits) {
    case SB_ONE:
        line.eStopBits = SerialLineSettings::STOPBITS_ONE;
        break;
    case SB_TWO:
        line.eStopBits = SerialLineSettings::STOPBITS_TWO;
        break;
    default:
        return failOpen(refusedValue("not supported stop bits", SET_CD_STOPBITS, m_strStopBits));
    }
    switch (m_eDataBits) {
    case DB_7:
        line.iDataBits = 7;
        break;
    case DB_8:
        line.iDataBits = 8;
        break;
    default:
        return failOpen(refusedValue("not supported data bits", SET_CD_DATABITS, m_strDataBits));
    }
    if (m_eHandshake == HS_SOFTWARE)
        return failOpen(QStringLiteral("not supported RTS (request-to-send) flow control"));
    // No key, or "None", is no handshake; any other text is no handshake the
    // user asked for.
    if (m_eHandshake == HS_NONE && !m_strHandshake.isEmpty() && m_strHandshake != QLatin1String("None"))
        return failOpen(refusedValue("not supported handshake", SET_CD_HANDSHAKE, m_strHandshake));

    // Hardware handshake: RTS and DTR follow the receiver; none: both held low.
    line.bOutxCtsFlow = false;
    line.bOutxDsrFlow = false;
    line.bDsrSensitivity = false;
    line.bOutX = false;
    line.bInX = false;
    line.eDtrControl = line.eRtsControl =
        m_eHandshake == HS_HARDWARE ? SerialLineSettings::LINE_HANDSHAKE : SerialLineSettings::LINE_DISABLE;
    if (!m_fdDevice.setLineSettings(line))
        return failOpen(QStringLiteral("unable to set comport cfg settings"));

    // Reads return at once with what has arrived; writes take what fits now.
    SerialTimeouts timeouts;
    timeouts.uReadInterval = SerialTimeouts::MAX;
    if (!m_fdDevice.setTimeouts(timeouts))
        return failOpen(QStringLiteral("unable to set comport time-out settings"));

    traceOpen("ComDeviceRs232::open: m_fdDevice=0x" + QString::number(m_fdDevice.handle(), 16));
    // A new port starts with no remembered error, so its first failure is traced even if the
    // previous port failed with the same code.
    m_iLastReadError = m_iLastWriteError = SerialPort::ERROR_NONE;
    // Set only now that the line has taken its settings. ReadWrite contains both the ReadOnly and
    // the WriteOnly bit, so it passes both tests below.
    m_ePortMode = iMode;
    // Read when the line has data, not at every poll.
    if (m_ePortMode & QIODevice::ReadOnly)
        watchReadable(m_fdDevice.handle());
    // A line held off (its far end reads nothing, or flow control stops it)
    // is written again once it takes data.
    if (m_ePortMode & QIODevice::WriteOnly)
        watchWritable(m_fdDevice.handle());
    return true;
}

void ComDeviceRs232::close()
{
    // The watches end before the descriptor is closed: the system may give the same number to the
    // next file opened, and a watch left on would then follow that one.
    watchReadable(-1);
    watchWritable(-1);
    m_hReadHandle = -1;
    m_fdDevice.close();
    m_ePortMode = 0;
}

// One call ends in one of three ways: a message goes up, a hang-up is noted, or the poll interval
// grows. With 600 bytes waiting, three calls can send up 256, 256 and 88.
void ComDeviceRs232::read()
{
    if (m_bHungUp) {
        retryHungUpLine();
        return;
    }
    char buffer[kMaxMessageBytes];
    const qint64 iRead = (m_ePortMode & QIODevice::ReadOnly) ? readData(buffer, kMaxMessageBytes) : 0;
    if (iRead > 0) {
        Q_EMIT signalMessageReceived(Message(QString(), QString(), QDateTime::currentDateTime(),
                                             QByteArray(buffer, int(iRead)), QString()));
        // More may be waiting than one buffer holds, so the next poll follows without delay.
        m_iReadTimer = 0;
        // The line works again: its notices are followed once more.
        if (!announcesInput() && m_fdDevice.handle() >= 0)
            watchReadable(m_fdDevice.handle());
        return;
    }
    // Asked only after a read that brought nothing, so bytes that arrived before the hang-up go up
    // first. A write-only port reads nothing and gets here on each poll.
    if (lineHungUp()) {
        hangUp();
        return;
    }
    // Climbs by one per quiet poll, from 0 after data up to 5; a larger value is left as it is.
    if (m_iReadTimer < kMaxIdlePollMs)
        ++m_iReadTimer;
    // Readable but nothing to read: polled until it works.
    if (readingOnNotice())
        watchReadable(-1);
}

// Looks without waiting, as the timeout is 0. poll() reports the three error flags whether or not
// they were asked for, and waiting data alone does not count as a hang-up. A closed port or a
// failed poll() gives false.
bool ComDeviceRs232::lineHungUp() const
{
    const int fd = m_fdDevice.handle();
    if (fd < 0)
        return false;
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ComDeviceRs232::hangUp()
{
    m_bHungUp = true;
    // Forgetting the last retry's error makes the first failed attempt of this hang-up show in the
    // trace.
    m_strRetryError.clear();
    // Its descriptor would notify for ever: looked at by a poll that slows down.
    watchReadable(-1);
    m_iReadTimer = kFirstRetryMs;
    // What is sent meanwhile waits for the line to come back, holding no source.
    setNoPeer(true);
    // Told once it is so.
    qCDebug(lcDevices).noquote() << "ComDeviceRs232::read:" << m_strDevice
                                 << "hung up; it is opened again once it is back";
}

// lstat() describes the link itself and stat() what it leads to. The link's inode and change time
// show whether it was made anew, even under the same name. For a path that does not exist the name
// stays at its defaults.
ComDeviceRs232::LineName ComDeviceRs232::lineName(const QString &strDevice)
{
    LineName name;
    const QByteArray baPath = QFile::encodeName(strDevice);
    struct stat st;
    if (::lstat(baPath.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        name.bLink = true;
        name.uLinkInode = quint64(st.st_ino);
        name.iLinkChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    // The slaves of the system's pseudo-terminals (/dev/pts).
    if (::stat(baPath.constData(), &st) == 0 && S_ISCHR(st.st_mode))
        name.bPseudoTerminal = major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
    return name;
}

// Called from read() while m_bHungUp is set. A failed attempt leaves that flag set and m_bOpened
// cleared, so the next read() tries again.
void ComDeviceRs232::retryHungUpLine()
{
    // A hung-up descriptor never works again: the port is opened anew by its name.
    close();
    m_bOpened = false;
    QString strError;
    const LineName nameNow = lineName(m_strDevice);
    // Pseudo-terminal numbers are reused, so a plain /dev/pts path that exists again proves
    // nothing and is refused. A link that was made anew compares as different, and its target is
    // opened.
    if (m_nameOpened.bPseudoTerminal && nameNow.bPseudoTerminal && nameNow == m_nameOpened) {
        // Its number went to another terminal: that one is not ours to read.
        strError = QStringLiteral("%1: the pseudo-terminal that hung up is gone; the one now at its name is another's")
                       .arg(m_strDevice);
    } else {
        m_bRetrying = true;
        const bool bOpened = open(QIODevice::OpenMode(m_eOpenMode));
        m_bRetrying = false;
        // Opening can succeed although the far end is still missing, so the fresh descriptor is
        // asked before the line counts as back.
        if (bOpened && lineHungUp()) {
            close();
            strError = QStringLiteral("%1: the line is still hung up").arg(m_strDevice);
        } else if (!bOpened) {
            strError = errorString();
        }
    }
    if (!strError.isEmpty()) {
        setErrorString(strError);
        // The same reason is traced once, however many attempts fail with it.
        if (strError != m_strRetryError)
            qCDebug(lcDevices).noquote() << "ComDeviceRs232::read: not back yet:" << strError;
        m_strRetryError = strError;
        // Starting at 10, failed attempts give 20, 40, 80, 160, 320, 640 and then 1000, where it
        // stays.
        m_iReadTimer = qMin(kMaxRetryMs, 2 * qMax(kFirstRetryMs, m_iReadTimer));
        return;
    }
    qCDebug(lcDevices).noquote() << "ComDeviceRs232::read:" << m_strDevice << "is back";
    m_bOpened = true;
    // Cleared before followPeer(), because hasPeer() answers false as long as it is set.
    m_bHungUp = false;
    m_iReadTimer = 10;
    // What waited goes out on the line that is back.
    followPeer();
}

// Goes by the mode asked for, not by m_ePortMode, which is 0 while the port is closed: during a
// hang-up sends are still accepted and wait.
bool ComDeviceRs232::refusesSends() const
{
    return !(m_eOpenMode & QIODevice::WriteOnly);
}

// Goes by the port as it is now, so it is false while hung up, closed or opened for reading only.
bool ComDeviceRs232::hasPeer() const
{
    return !m_bHungUp && (m_ePortMode & QIODevice::WriteOnly) && m_fdDevice.handle() >= 0;
}

// Returns the count the port took, which may be less than was given, or -1 if the port is not open
// for writing or the write failed.
qint64 ComDeviceRs232::write(QByteArray baData, QString strMetadata)
{
    Q_UNUSED(strMetadata);
    if (!(m_ePortMode & QIODevice::WriteOnly))
        return -1;
    return writeData(baData.constData(), baData.size());
}

// A failed read is traced and returned as 0, so read() treats it like a quiet line and goes on to
// check for a hang-up. pData must have room for iMaxSize bytes, as the whole of it is zeroed
// first.
qint64 ComDeviceRs232::readData(char* pData, qint64 iMaxSize)
{
    std::memset(pData, 0, size_t(iMaxSize));
    m_hReadHandle = m_fdDevice.handle();
    const qint64 iRead = m_fdDevice.read(pData, qMin(iMaxSize, kMaxPortRead));
    if (iRead < 0) {
        traceIoError("ComDeviceRs232::readData: error on reading from", &m_iLastReadError);
        return 0;
    }
    // After a good read the same error counts as new and is traced again.
    m_iLastReadError = SerialPort::ERROR_NONE;
    return iRead;
}

qint64 ComDeviceRs232::writeData(const char* pData, qint64 iSize)
{
    // The count that really went out, so that the base keeps the rest.
    const qint64 iWritten = m_fdDevice.write(pData, iSize);
    if (iWritten < 0) {
        traceIoError("ComDeviceRs232::writeData: error on writing to", &m_iLastWriteError);
        return -1;
    }
    m_iLastWriteError = SerialPort::ERROR_NONE;
    return iWritten;
}

// Reading and writing each pass their own remembered code, so a failure in one does not hide the
// other's. Ten failures in a row with the same code give one line.
void ComDeviceRs232::traceIoError(const char* pszWhat, int* piLastError)
{
    const int iError = m_fdDevice.lastError();
    if (iError == *piLastError)
        return;
    *piLastError = iError;
    qCDebug(lcDevices).noquote() << pszWhat << m_strDevice + ", GetLastError =" << iError;
}

void ComDeviceRs232::slotClose()
{
    close();
    m_bOpened = false;
    // Without this the next read() would open the port again although it was closed on request.
    m_bHungUp = false;
    answerHandshake();
}

void ComDeviceRs232::slotStartDevice()
{
    // Calls the base directly; the override below would replace the 1 with 0.
    ComDevice::slotStartRead(1);
}

void ComDeviceRs232::slotStartRead(int iReadTimer)
{
    Q_UNUSED(iReadTimer);
    ComDevice::slotStartRead(0);
}

void ComDeviceRs232::slotStartRead()
{
    ComDevice::slotStartRead(0);
}

// Changes the baud rate on request, for example "RS232_setBaudRate=19200". The new rate lives in
// the members only, so the next readSettings() replaces it with the stored one.
void ComDeviceRs232::slotCommand(Message mMsg)
{
    const QString strValue =
        extractValue(mMsg, QStringLiteral(","), QStringLiteral("RS232_setBaudRate=.*"), QStringLiteral("RS232_setBaudRate="));
    if (strValue.isEmpty())
        return;
    // A rate outside the table is refused before anything is touched.
    const int eBaudRate = baudRateCode(strValue);
    if (eBaudRate == BR_NONE) {
        qCDebug(lcDevices).noquote() << "ComDeviceRs232::slotCommand: not supported baud rate" << strValue
                           << "refused, port stays at" << baudRateOfCode(m_eBaudRate);
        return;
    }
    m_eBaudRate = eBaudRate;
    m_strBaudRate = strValue;
    // The rate reaches the line only through open(), so an open port is closed and opened again,
    // and m_bOpened ends up false if that fails. Otherwise the rate waits for the next open(),
    // including one made by a retry.
    if (m_bOpened) {
        close();
        m_bOpened = false;
        m_bOpened = open(QIODevice::OpenMode(m_eOpenMode));
    }
}
