#include "app/startup.h"
#include "app/applog.h"

#include "core/asciitext.h"
#include "core/globals.h"
#include "core/passflush.h"
#include "core/pipewrite.h"
#include "core/timetext.h"
#include "core/writeguard.h"
#include "devices/platform/processimage.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// What became of the writes to one of the log's streams (standard output, the
// log file). A failed write is said once; a reader that has gone takes
// nothing more.
struct LogStreamState
{
    std::atomic<bool> bFailed{false};
    std::atomic<bool> bGone{false};
};
LogStreamState g_stdoutState;
LogStreamState g_logFileState;

// Standard error as a note about the log can be written to it without
// waiting: our own description of it where it is a pipe or a terminal.
int noteDescriptor()
{
    static const int s_iFd = [] {
        struct stat st = {};
        if (::fstat(STDERR_FILENO, &st) != 0 || S_ISREG(st.st_mode))
            return STDERR_FILENO;
        const int iFd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        return iFd >= 0 ? iFd : STDERR_FILENO;
    }();
    return s_iFd;
}

// A line on standard error, in one write that never waits for its reader
// (what it does not take is lost: it is a note about lost lines itself).
void tellOnStandardError(const QString &strText);

// A stream of the log that is no regular file (a named pipe, the pipe of
// standard output, a terminal): written through a description of our own
// that never waits. Lines go out whole (PipeWrite): what a full pipe has no
// room for is dropped a line at a time, counted, and named on standard error
// when it begins, at most every kTellMs while it goes on, and in all when the
// stream closes.
class NonBlockingLog
{
public:
    NonBlockingLog(int iFd, QString strName)
        : m_iFd(iFd)
        , m_strName(std::move(strName))
    {
    }
    ~NonBlockingLog()
    {
        if (m_iDropped > 0)
            tellOnStandardError(QStringLiteral("main: %1 did not take %2 bytes of the log in all (a full pipe)")
                                    .arg(m_strName)
                                    .arg(m_iDropped));
        ::close(m_iFd);
    }
    NonBlockingLog(const NonBlockingLog &) = delete;
    NonBlockingLog &operator=(const NonBlockingLog &) = delete;

    // Takes all n bytes (what the reader has no room for is dropped), or -1
    // with errno on another failure (its reader has gone).
    ssize_t write(const char *p, size_t n)
    {
        // The stream may hand a line over in two writes: its start waits here.
        m_baPending.append(p, qsizetype(n));
        return writePending() ? ssize_t(n) : -1;
    }

    static ssize_t cookieWrite(void *pCookie, const char *p, size_t n)
    {
        return static_cast<NonBlockingLog *>(pCookie)->write(p, n);
    }
    static int cookieClose(void *pCookie)
    {
        delete static_cast<NonBlockingLog *>(pCookie);
        return 0;
    }

private:
    // A line without its end is written in parts past this.
    static constexpr qsizetype kMaxWaiting = 64 * 1024;
    static constexpr qint64 kTellMs = 5000;

    bool writePending()
    {
        // The rest of a long line begun goes first.
        if (m_iBegunLeft > 0) {
            const qsizetype iDone = PipeWrite::some(m_iFd, m_baPending.constData(), m_iBegunLeft);
            if (iDone < 0)
                return false;
            m_baPending.remove(0, iDone);
            m_iBegunLeft -= iDone;
        }
        std::vector<qsizetype> &vEnds = m_vEnds;
        vEnds.clear();
        const char *const pData = m_baPending.constData();
        for (qsizetype iFrom = m_iBegunLeft; iFrom < m_baPending.size();) {
            const void *pEnd = std::memchr(pData + iFrom, '\n', size_t(m_baPending.size() - iFrom));
            if (!pEnd) {
                if (m_baPending.size() - iFrom > kMaxWaiting)
                    vEnds.push_back(m_baPending.size());
                break;
            }
            iFrom = qsizetype(static_cast<const char *>(pEnd) - pData) + 1;
            vEnds.push_back(iFrom);
        }
        if (m_iBegunLeft > 0) {
            // No room even for the rest begun: the whole lines behind it go.
            const qsizetype iLines = vEnds.empty() ? m_iBegunLeft : vEnds.back();
            dropped(iLines - m_iBegunLeft);
            m_baPending.remove(m_iBegunLeft, iLines - m_iBegunLeft);
            return true;
        }
        if (vEnds.empty())
            return true;
        const PipeWrite::Written written = PipeWrite::pieces(m_iFd, pData, vEnds);
        if (written.iErrno != 0) {
            errno = written.iErrno;
            return false;
        }
        const qsizetype iLines = vEnds.back();
        if (written.iWritten == iLines) {
            m_baPending.remove(0, iLines);
            burstEnded();
            return true;
        }
        // Kept: the rest of a line begun; dropped: the whole lines after it.
        const qsizetype iKeptEnd = written.iBegunEnd >= 0 ? written.iBegunEnd : written.iWritten;
        dropped(iLines - iKeptEnd);
        m_baPending.remove(iKeptEnd, iLines - iKeptEnd);
        m_baPending.remove(0, written.iWritten);
        m_iBegunLeft = iKeptEnd - written.iWritten;
        return true;
    }

    void dropped(qsizetype n)
    {
        if (n <= 0)
            return;
        const qint64 iNowMs = QDateTime::currentMSecsSinceEpoch();
        if (m_iBurst == 0 && m_iLastToldMs == 0) {
            tellOnStandardError(QStringLiteral("main: %1 is full (its reader is behind): the log lines it has no "
                                               "room for are dropped and counted")
                                    .arg(m_strName));
            m_iLastToldMs = iNowMs;
        }
        m_iBurst += n;
        m_iDropped += n;
        if (iNowMs - m_iLastToldMs >= kTellMs)
            tellBurst(iNowMs);
    }

    void burstEnded()
    {
        if (m_iBurst > 0)
            tellBurst(QDateTime::currentMSecsSinceEpoch());
        m_iLastToldMs = 0;
    }

    void tellBurst(qint64 iNowMs)
    {
        tellOnStandardError(QStringLiteral("main: %1 did not take %2 bytes of the log (%3 in all)")
                                .arg(m_strName)
                                .arg(m_iBurst)
                                .arg(m_iDropped));
        m_iBurst = 0;
        m_iLastToldMs = iNowMs;
    }

    const int m_iFd;
    const QString m_strName;
    // What is not written yet: the rest of a line begun (its first
    // m_iBegunLeft bytes), whole lines, and a line waiting for its end.
    QByteArray m_baPending;
    qsizetype m_iBegunLeft = 0;
    std::vector<qsizetype> m_vEnds;
    qint64 m_iDropped = 0;
    qint64 m_iBurst = 0;
    qint64 m_iLastToldMs = 0;
};

// The standard output's, which lives to the end: the C library flushes it
// after every destructor has run.
NonBlockingLog *volatile g_pStandardOutputLog = nullptr;

// A stream on iFd (ours) that never waits for its reader.
FILE *nonBlockingStream(int iFd, const QString &strName, NonBlockingLog **ppLog = nullptr)
{
    auto *pLog = new NonBlockingLog(iFd, strName);
    if (ppLog)
        *ppLog = pLog;
    cookie_io_functions_t functions = {};
    functions.write = &NonBlockingLog::cookieWrite;
    functions.close = &NonBlockingLog::cookieClose;
    FILE *pFile = ::fopencookie(pLog, "w", functions);
    if (!pFile) {
        delete pLog;
        if (ppLog)
            *ppLog = nullptr;
    }
    return pFile;
}

} // namespace

CommandLine parseCommandLine(const QStringList &lArguments)
{
    CommandLine cl;
    bool bOpenLast = false;
    bool bStartGiven = false;
    const QRegularExpression reProject(QStringLiteral("\\.nvp$"), QRegularExpression::CaseInsensitiveOption);

    for (int i = 1; i < lArguments.size();) {
        const QString &strArg = lArguments.at(i);
        const bool bHasValue = i + 1 < lArguments.size();
        // An empty name names no project.
        const bool bHasName = bHasValue && !lArguments.at(i + 1).isEmpty();
        if (strArg == QLatin1String("-p") || strArg == QLatin1String("--project")) {
            if (bHasName)
                cl.lProjects.append(lArguments.at(i + 1));
            i += 2;
        } else if (strArg == QLatin1String("-l") || strArg == QLatin1String("--log")) {
            if (bHasValue) {
                const QString &strValue = lArguments.at(i + 1);
                cl.strLogFile = strValue == QLatin1String("stdout") ? QString() : strValue;
                cl.bLogQuiet = false;
            }
            i += 2;
        } else if (strArg == QLatin1String("-o") || strArg == QLatin1String("--OpenLastProjects")) {
            bOpenLast = true;
            i += 1;
        } else if (!bStartGiven && (strArg == QLatin1String("-s") || strArg == QLatin1String("--start"))) {
            if (bHasName) {
                cl.lProjects.append(QStringLiteral("--start:") + lArguments.at(i + 1));
                bStartGiven = true;
            }
            i += 2;
        } else if (strArg == QLatin1String("-geometry") || strArg == QLatin1String("-qwindowgeometry")) {
            // The toolkit's own, read for the main window: its value is no project.
            if (bHasValue)
                cl.strWindowGeometry = lArguments.at(i + 1);
            i += 2;
        } else if (strArg == QLatin1String("-d") || strArg == QLatin1String("--daemon")) {
            cl.bDaemon = true;
            i += 1;
        } else {
            if (reProject.match(strArg).hasMatch())
                cl.lProjects.append(strArg);
            i += 1;
        }
    }
    if (bOpenLast)
        cl.lProjects = QStringList{QStringLiteral("--OpenLastProjects")};
    return cl;
}

QStringList resolveProjectFiles(const QStringList &lProjects, const QString &strStartDir)
{
    const QString strStart = QStringLiteral("--start:");
    const QDir dirStart(strStartDir);
    QStringList lResolved;
    for (const QString &strEntry : lProjects) {
        if (strEntry == QLatin1String("--OpenLastProjects")) {
            lResolved.append(strEntry);
            continue;
        }
        const bool bStart = strEntry.startsWith(strStart);
        const QString strFile = bStart ? strEntry.mid(strStart.size()) : strEntry;
        const QString strAbsolute = strFile.isEmpty() ? strFile : QDir::cleanPath(dirStart.absoluteFilePath(strFile));
        lResolved.append(bStart ? strStart + strAbsolute : strAbsolute);
    }
    return lResolved;
}

QString programDirectory(const QString &strArgv0, const QString &strInitialDir)
{
    QString strProgram = strArgv0;
    if (!strProgram.contains(QLatin1Char('/'))) {
        const QString strFound = QStandardPaths::findExecutable(strProgram);
        if (!strFound.isEmpty())
            strProgram = strFound;
    }
    // No symlink resolution: a link to the program makes its own directory the
    // application directory.
    return QDir::cleanPath(QDir(strInitialDir).absoluteFilePath(QFileInfo(strProgram).path()));
}

void useNonBlockingOutput()
{
    struct stat st = {};
    // A file never waits; a closed output stays as it is.
    if (::fstat(STDOUT_FILENO, &st) != 0 || S_ISREG(st.st_mode))
        return;
    // Our own description of the pipe or terminal: never waiting on it
    // changes nothing for the others who write to it.
    const int iFd = ::open("/proc/self/fd/1", O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (iFd < 0)
        return;
    // A pipe as large as it may be for us: a reader slow for a moment loses
    // nothing of a burst of lines (a failure leaves it as it is).
    if (S_ISFIFO(st.st_mode))
        ::fcntl(iFd, F_SETPIPE_SZ, 1 << 20);
    NonBlockingLog *pLog = nullptr;
    FILE *pOut = nonBlockingStream(iFd, QStringLiteral("standard output"), &pLog);
    if (!pOut)
        return;
    g_pStandardOutputLog = pLog;
    std::fflush(stdout);
    stdout = pOut;
}

FILE *openLogFile(const QString &strLogFile, QString *pstrFailure)
{
    if (strLogFile.isEmpty())
        return stdout;
    // Named as the file it is: a relative name is one of the application directory.
    const QString strPath = QFileInfo(strLogFile).absoluteFilePath();
    QString strError;
    // Opened without waiting: a named pipe without a reader is named.
    const int iFd = WriteGuard::open(strPath, O_WRONLY | O_APPEND | O_CREAT, 0666, &strError);
    struct stat st = {};
    FILE *pFile = nullptr;
    if (iFd >= 0 && ::fstat(iFd, &st) == 0)
        pFile = S_ISREG(st.st_mode) ? ::fdopen(iFd, "a") : nonBlockingStream(iFd, strPath);
    if (!pFile) {
        if (iFd >= 0) {
            strError = QStringLiteral("%1: %2").arg(strPath, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(iFd);
        }
        if (pstrFailure)
            *pstrFailure = QStringLiteral("main: log file ") + strError;
        return nullptr;
    }
    g_logFileState.bFailed = false;
    g_logFileState.bGone = false;
    return pFile;
}

void logWithoutLogFile()
{
    g_pLogFile = stdout;
    g_bLogQuiet = true;
}

void closeLogFile()
{
    FILE *pFile = g_pLogFile;
    g_pLogFile = nullptr;
    if (pFile && pFile != stdout)
        std::fclose(pFile);
}

namespace {

// The time text of a millisecond ("yyyy.MM.dd hh:mm:ss.zzz "), made once per
// millisecond and thread rather than once a line (the local time of a second
// converted once), without a lock between the threads that log.
class LogClock
{
public:
    // Room for the time text of any second, milliseconds and blank included.
    static constexpr qsizetype LineStartMax = 64;

    // Writes the time text of now, milliseconds and a blank included, to
    // pOut (LineStartMax bytes); returns the end.
    static char *putLineStart(char *pOut) { return putLineStart(pOut, QDateTime::currentMSecsSinceEpoch()); }
    // The same for the millisecond iMsecs since the epoch.
    static char *putLineStart(char *pOut, qint64 iMsecs)
    {
        thread_local Tick t_tick;
        if (iMsecs != t_tick.iMsecs)
            t_tick.make(iMsecs);
        std::memcpy(pOut, t_tick.szText, size_t(t_tick.iSize));
        return pOut + t_tick.iSize;
    }

private:
    struct Tick
    {
        qint64 iMsecs = -1;
        qint64 iSecond = -1;
        qsizetype iSecondSize = 0;
        qsizetype iSize = 0;
        char szText[LineStartMax];

        void make(qint64 iNewMsecs)
        {
            const qint64 iNewSecond = iNewMsecs / 1000;
            const int iMillis = int(iNewMsecs % 1000);
            if (iNewSecond != iSecond || iSecondSize == 0) {
                const QDateTime tSecond = QDateTime::fromMSecsSinceEpoch(iNewSecond * 1000);
                const QByteArray baSecond =
                    secondText(tSecond.date(), tSecond.time()).toLatin1().left(LineStartMax - 4);
                std::memcpy(szText, baSecond.constData(), size_t(baSecond.size()));
                iSecondSize = baSecond.size();
                iSecond = iNewSecond;
            }
            char *p = szText + iSecondSize;
            *p++ = char('0' + iMillis / 100);
            *p++ = char('0' + iMillis / 10 % 10);
            *p++ = char('0' + iMillis % 10);
            *p++ = ' ';
            iSize = p - szText;
            iMsecs = iNewMsecs;
        }
    };
};

// UTF-16 to Latin-1 as QString::toLatin1 does it ('?' for every code unit above
// 0xFF): its ASCII beginning sixteen code units at a time, then eight at a
// time while they all fit.
void toLatin1(const QChar *pIn, qsizetype n, char *pOut)
{
    const auto *p = reinterpret_cast<const char16_t *>(pIn);
    qsizetype i = copyAsciiPrefix(p, n, pOut);
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi16(v, 8), zero)) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(pOut + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i < n; ++i)
        pOut[i] = p[i] < 0x100 ? char(p[i]) : '?';
}
PassFlush *g_pLogPassFlush = nullptr;
Qt::HANDLE g_hLogPassThread = nullptr;

LogStreamState &stateOf(FILE *pFile)
{
    return pFile == stdout ? g_stdoutState : g_logFileState;
}

bool streamGone(FILE *pFile)
{
    return stateOf(pFile).bGone.load(std::memory_order_relaxed);
}

// The line that tells of a failed write of pFile, once, where it can still be
// read: in the log file when standard output failed, otherwise on standard error.
void noteWriteError(FILE *pFile, int iError)
{
    LogStreamState &state = stateOf(pFile);
    std::clearerr(pFile);
    if (iError == EPIPE)
        state.bGone = true;
    if (state.bFailed.exchange(true))
        return;
    const QString strStream = pFile == stdout ? QStringLiteral("standard output") : QStringLiteral("the log file");
    QString strText = QStringLiteral("main: the log could not be written to %1: %2")
                          .arg(strStream, QString::fromLocal8Bit(std::strerror(iError)));
    if (iError == EPIPE)
        strText += QStringLiteral("; its reader has gone, nothing more is written there");
    FILE *pLogFile = g_pLogFile;
    if (pFile == stdout && pLogFile && pLogFile != stdout && !streamGone(pLogFile)) {
        QByteArray baLine(LogClock::LineStartMax, '\0');
        baLine.truncate(LogClock::putLineStart(baLine.data()) - baLine.constData());
        baLine += strText.toLatin1() + '\n';
        std::fwrite(baLine.constData(), 1, size_t(baLine.size()), pLogFile);
        std::fflush(pLogFile);
        return;
    }
    tellOnStandardError(strText);
}

} // namespace

namespace {

void tellOnStandardError(const QString &strText)
{
    QByteArray baLine(LogClock::LineStartMax, '\0');
    baLine.truncate(LogClock::putLineStart(baLine.data()) - baLine.constData());
    baLine += strText.toLatin1() + '\n';
    const int iFd = noteDescriptor();
    ssize_t i = 0;
    do {
        i = ::write(iFd, baLine.constData(), size_t(baLine.size()));
    } while (i < 0 && errno == EINTR);
}

void flushStream(FILE *pFile)
{
    if (!streamGone(pFile) && std::fflush(pFile) != 0)
        noteWriteError(pFile, errno);
}

void flushLogStreams()
{
    flushStream(stdout);
    if (FILE *pFile = g_pLogFile; pFile && pFile != stdout)
        flushStream(pFile);
}

// One fwrite per line: the C library locks the stream per call, so lines from
// different threads never mix. Lines of the thread that flushes once per pass
// stay buffered until the end of the pass; all others are flushed at once.
void writeLine(FILE *pFile, const char *pLine, qsizetype iSize, bool bFlushNow)
{
    if (streamGone(pFile))
        return;
    if (std::fwrite(pLine, 1, size_t(iSize), pFile) != size_t(iSize)) {
        noteWriteError(pFile, errno);
        return;
    }
    if (!bFlushNow && g_pLogPassFlush && QThread::currentThreadId() == g_hLogPassThread)
        g_pLogPassFlush->markDirty();
    else
        flushStream(pFile);
}

// The most bytes the line of these parts takes.
qsizetype lineRoom(std::initializer_list<QStringView> parts)
{
    qsizetype iText = 0;
    for (const QStringView part : parts)
        iText += part.size();
    return LogClock::LineStartMax + iText + 1;
}

// One line at pLine: the time text of iMsecs, the parts one after the other in
// Latin-1 ('?' for what it cannot hold, as QString::toLatin1 gives) and the
// line feed. Returns its end.
char *putLine(char *pLine, std::initializer_list<QStringView> parts, qint64 iMsecs)
{
    char *p = LogClock::putLineStart(pLine, iMsecs);
    for (const QStringView part : parts) {
        toLatin1(part.data(), part.size(), p);
        p += part.size();
    }
    *p++ = '\n';
    return p;
}

// One line of the parts. Short lines are built on the stack, longer ones in
// one allocation.
void logLine(QtMsgType type, std::initializer_list<QStringView> parts)
{
    FILE *pLogFile = g_pLogFile;
    if (!pLogFile)
        return;
    const bool bToStdout = type == QtCriticalMsg || type == QtFatalMsg || type == QtInfoMsg;
    if ((!bToStdout && g_bLogQuiet) || streamGone(bToStdout ? stdout : pLogFile))
        return;
    char szLine[512];
    QByteArray baLine;
    char *pLine = szLine;
    const qsizetype iRoom = lineRoom(parts);
    if (iRoom > qsizetype(sizeof szLine)) {
        baLine.resize(iRoom);
        pLine = baLine.data();
    }
    const char *pEnd = putLine(pLine, parts, QDateTime::currentMSecsSinceEpoch());
    writeLine(bToStdout ? stdout : pLogFile, pLine, pEnd - pLine, type == QtFatalMsg);
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &strMessage)
{
    logLine(type, {strMessage});
}

void logInfoLine(QStringView strSource, QStringView strText)
{
    logLine(QtInfoMsg, {strSource, u":  ", strText});
}

QByteArray logTimeText(qint64 iMsecs)
{
    char szText[LogClock::LineStartMax];
    return QByteArray(szText, LogClock::putLineStart(szText, iMsecs) - szText);
}

void logInfoLines(const MessageBatch &vMessages)
{
    if (!g_pLogFile || streamGone(stdout))
        return;
    // The lines go out in blocks of this size; a longer line on its own.
    constexpr qsizetype kBlock = 64 * 1024;
    thread_local const std::unique_ptr<char[]> t_pBlock(new char[kBlock]);
    // The start of a line, "<time> <source>:  ", made once for the lines of
    // a block that have the same source, and the source it was made of.
    thread_local QByteArray t_baStart;
    QString strStartSource;
    char *const pBlock = t_pBlock.get();
    char *p = pBlock;
    // The lines of a block go out together: they take the time at which the
    // block was begun, read once.
    qint64 iNow = 0;
    bool bStartMade = false;
    for (const Message &mMsg : vMessages) {
        const std::initializer_list<QStringView> parts{mMsg.m_strSource, u":  ", mMsg.m_strPayload};
        const qsizetype iRoom = lineRoom(parts);
        if (iRoom > kBlock - (p - pBlock) && p != pBlock) {
            writeLine(stdout, pBlock, p - pBlock, false);
            p = pBlock;
        }
        if (iRoom > kBlock) {
            logLine(QtInfoMsg, parts);
            continue;
        }
        if (p == pBlock) {
            const qint64 iBlockNow = QDateTime::currentMSecsSinceEpoch();
            bStartMade = bStartMade && iBlockNow == iNow;
            iNow = iBlockNow;
        }
        if (!bStartMade || !sharesText(mMsg.m_strSource, strStartSource)) {
            if (!bStartMade || mMsg.m_strSource != strStartSource) {
                const std::initializer_list<QStringView> start{mMsg.m_strSource, u":  "};
                t_baStart.resize(lineRoom(start));
                // Its line feed is left out.
                t_baStart.truncate(putLine(t_baStart.data(), start, iNow) - 1 - t_baStart.constData());
            }
            strStartSource = mMsg.m_strSource;
            bStartMade = true;
        }
        std::memcpy(p, t_baStart.constData(), size_t(t_baStart.size()));
        p += t_baStart.size();
        toLatin1(mMsg.m_strPayload.constData(), mMsg.m_strPayload.size(), p);
        p += mMsg.m_strPayload.size();
        *p++ = '\n';
    }
    if (p != pBlock)
        writeLine(stdout, pBlock, p - pBlock, false);
}

void startLogPassFlush()
{
    stopLogPassFlush();
    // Lines are flushed per pass now: a larger buffer saves system calls.
    static char s_szStdoutBuffer[64 * 1024];
    std::fflush(stdout);
    std::setvbuf(stdout, s_szStdoutBuffer, _IOFBF, sizeof s_szStdoutBuffer);
    g_hLogPassThread = QThread::currentThreadId();
    g_pLogPassFlush = new PassFlush(flushLogStreams);
}

void stopLogPassFlush()
{
    PassFlush *pFlush = g_pLogPassFlush;
    g_pLogPassFlush = nullptr;
    delete pFlush;
    flushLogStreams();
}

QString guardSettingsStore()
{
    const QString strFile = QSettings().fileName();
    QString strRefusal;
    bool bRefused = false;
    if (WriteGuard::makePath(QFileInfo(strFile).path(), &strRefusal, &bRefused) || !bRefused)
        strRefusal = WriteGuard::refusal(strFile);
    // The store is read by its name: a pipe or device there would hold the read.
    struct stat st = {};
    if (strRefusal.isEmpty() && ::stat(QFile::encodeName(strFile).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        strRefusal = QStringLiteral("%1 refused: it is %2, not a regular file").arg(strFile, WriteGuard::kindOf(st.st_mode));
    if (strRefusal.isEmpty())
        return QString();
    static QTemporaryDir s_dirPrivate(QDir::tempPath() + QStringLiteral("/norvex-settings-XXXXXX"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, s_dirPrivate.path());
    return QStringLiteral("main: settings store ") + strRefusal;
}

PidFile::PidFile(QString strProgramPath)
    : m_strPath(strProgramPath + QStringLiteral("/Norvex.pid"))
{
}

PidFile::~PidFile() = default;

bool PidFile::acquire(qint64 iOwnPid)
{
    QFile file(m_strPath);
    QString strError;
    bool bRefused = false;
    if (file.exists()) {
        QFile existing;
        if (!WriteGuard::open(&existing, m_strPath, QIODevice::ReadWrite | QIODevice::ExistingOnly, &strError,
                              &bRefused)) {
            if (bRefused)
                m_strRefusal = strError;
            return false;
        }
        const QByteArray baOldPid = existing.readLine();
        qCDebug(lcApp).noquote() << QStringLiteral("main: strOldPid:") + QString::fromLatin1(baOldPid);
        bool bOk = false;
        const qint64 iOldPid = baOldPid.trimmed().toLongLong(&bOk);
        const bool bRunning = bOk && iOldPid != iOwnPid && isProcessOfSameImage(iOldPid, iOwnPid);
        existing.close();
        if (bRunning || !WriteGuard::remove(m_strPath, nullptr))
            return false;
    }
    QFile created;
    if (WriteGuard::open(&created, m_strPath, QIODevice::WriteOnly | QIODevice::NewOnly, &strError, &bRefused)) {
        created.write(QByteArray::number(iOwnPid));
        created.close();
        m_bWritten = true;
    } else if (bRefused) {
        m_strRefusal = strError;
    }
    return true;
}

void PidFile::release()
{
    if (m_bWritten)
        WriteGuard::remove(m_strPath, nullptr);
    m_bWritten = false;
}

QString PidFile::refusalText() const
{
    return QStringLiteral("Another instance of Norvex seems to be running.\nCheck if that is the case.\n"
                          "If not, delete this file: \n%1")
        .arg(m_strPath);
}
