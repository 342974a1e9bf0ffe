#include "core/childprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

void resetChildSignals()
{
    // Only async-signal-safe calls: this runs between fork and exec.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
        if (iSignal != SIGKILL && iSignal != SIGSTOP)
            ::sigaction(iSignal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

ChildProcess::ChildProcess(QObject *pParent)
    : QProcess(pParent)
{
    setChildProcessModifier([] {
        resetChildSignals();
        ::setpgid(0, 0);
    });
    connect(this, &QProcess::started, this, &ChildProcess::noteStarted);
}

ChildProcess::~ChildProcess()
{
    // The base reaps the program; what it left in its groups goes with it.
    signalGroups(SIGKILL);
}

void ChildProcess::noteStarted()
{
    // Groups of earlier runs that have emptied are no longer watched.
    m_lGroups.removeIf([this](qint64 iGroup) { return !groupAlive(iGroup) || !mayBeOurs(iGroup); });
    const qint64 iPid = processId();
    if (iPid > 0)
        m_lGroups.append(iPid);
}

bool ChildProcess::groupAlive(qint64 iGroup) const
{
    return ::kill(-pid_t(iGroup), 0) == 0 || errno == EPERM;
}

bool ChildProcess::mayBeOurs(qint64 iGroup) const
{
    if (state() != QProcess::NotRunning && processId() == iGroup)
        return true;
    // The leader is reaped. While a process of its group lives, the kernel
    // gives its number to no other process; a process with that number is
    // therefore not ours, and neither is a group it leads.
    return !(::kill(pid_t(iGroup), 0) == 0 || errno == EPERM);
}

bool ChildProcess::signalGroups(int iSignal)
{
    bool bReached = false;
    for (const qint64 iGroup : std::as_const(m_lGroups)) {
        if (mayBeOurs(iGroup) && ::kill(-pid_t(iGroup), iSignal) == 0)
            bReached = true;
    }
    return bReached;
}

void ChildProcess::killGroups(int iWaitMs)
{
    signalGroups(SIGKILL);
    if (state() != QProcess::NotRunning)
        waitForFinished(iWaitMs);
}

bool ChildProcess::endGroups(int iGraceMs)
{
    if (!signalGroups(SIGTERM))
        return false;
    constexpr int kLookMs = 5;
    const QDeadlineTimer deadline(iGraceMs);
    for (;;) {
        if (state() != QProcess::NotRunning) {
            waitForFinished(int(qBound(qint64(1), deadline.remainingTime(), qint64(kLookMs))));
        } else {
            bool bLeft = false;
            for (const qint64 iGroup : std::as_const(m_lGroups))
                bLeft = bLeft || (mayBeOurs(iGroup) && groupAlive(iGroup));
            if (!bLeft)
                return false;
            QThread::msleep(kLookMs);
        }
        if (deadline.hasExpired())
            break;
    }
    killGroups(iGraceMs);
    return true;
}

namespace {

// Reads until the end of the pipe; the bytes read.
size_t readAll(int iFd, char *pBuffer, size_t iSize)
{
    size_t iRead = 0;
    while (iRead < iSize) {
        const ssize_t n = ::read(iFd, pBuffer + iRead, iSize - iRead);
        if (n > 0)
            iRead += size_t(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return iRead;
}

void writeAll(int iFd, const void *pData, size_t iSize)
{
    const char *p = static_cast<const char *>(pData);
    while (iSize > 0) {
        const ssize_t n = ::write(iFd, p, iSize);
        if (n > 0) {
            p += n;
            iSize -= size_t(n);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

} // namespace

int startDetachedChild(const QString &strProgram, const QStringList &lArguments, const QString &strWorkingDir,
                       qint64 *piPid)
{
    // Everything the children need is made here: between fork and exec only
    // async-signal-safe calls run.
    QString strPath = strProgram;
    if (!strPath.contains(QLatin1Char('/'))) {
        strPath = QStandardPaths::findExecutable(strProgram);
        if (strPath.isEmpty())
            return ENOENT;
    }
    const QByteArray baPath = QFile::encodeName(strPath);
    const QByteArray baDir = QFile::encodeName(strWorkingDir);
    std::vector<QByteArray> vArguments{baPath};
    for (const QString &strArgument : lArguments)
        vArguments.push_back(strArgument.toLocal8Bit());
    std::vector<char *> vArgv;
    for (QByteArray &baArgument : vArguments)
        vArgv.push_back(baArgument.data());
    vArgv.push_back(nullptr);

    int aiPipe[2];
    if (::pipe2(aiPipe, O_CLOEXEC) != 0)
        return errno;
    const pid_t iMiddle = ::fork();
    if (iMiddle < 0) {
        const int iError = errno;
        ::close(aiPipe[0]);
        ::close(aiPipe[1]);
        return iError;
    }
    if (iMiddle == 0) {
        // Between us and the program: it makes the program's session and
        // leaves at once, so the program is nobody's child here.
        ::close(aiPipe[0]);
        ::setsid();
        const pid_t iProgram = ::fork();
        if (iProgram == 0) {
            resetChildSignals();
            int iError = 0;
            if (!baDir.isEmpty() && ::chdir(baDir.constData()) != 0)
                iError = errno;
            else {
                ::execv(baPath.constData(), vArgv.data());
                iError = errno;
            }
            writeAll(aiPipe[1], &iError, sizeof iError);
            ::_exit(127);
        }
        const pid_t iAnswer = iProgram < 0 ? -errno : iProgram;
        writeAll(aiPipe[1], &iAnswer, sizeof iAnswer);
        ::_exit(0);
    }
    ::close(aiPipe[1]);
    while (::waitpid(iMiddle, nullptr, 0) < 0 && errno == EINTR) { }
    // The program's id, then, when its start failed, the error number; the
    // pipe ends with the program's exec.
    char acAnswer[sizeof(pid_t) + sizeof(int)] = {};
    const size_t iRead = readAll(aiPipe[0], acAnswer, sizeof acAnswer);
    ::close(aiPipe[0]);
    pid_t iProgram = 0;
    if (iRead < sizeof iProgram)
        return ECHILD;
    std::memcpy(&iProgram, acAnswer, sizeof iProgram);
    if (iProgram < 0)
        return -iProgram;
    if (iRead == sizeof acAnswer) {
        int iError = 0;
        std::memcpy(&iError, acAnswer + sizeof iProgram, sizeof iError);
        return iError ? iError : ECHILD;
    }
    if (piPid)
        *piPid = iProgram;
    return 0;
}
