/*
 * Looks up processes through /proc and disturbs them with signals for tests. The lookups share
 * statFields, and group membership is found by asking processGroupOf about each numeric entry, so
 * a result is a snapshot that may be outdated on return. The two classes work by lifetime: the
 * constructor starts the disturbance and the destructor ends it.
 */
#include "common/childprocesses.h"

#include "common/deadline.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The fields of /proc/<pid>/stat after the command (state, parent, group, ...).
QList<QByteArray> statFields(qint64 iPid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(iPid));
    if (iPid <= 0 || !stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray baStat = stat.readAll();
    // Cuts after the last ')' because a command name may itself hold spaces and brackets: "12 (a)
    // b) S 1 12" gives "S", "1", "12".
    return baStat.mid(baStat.lastIndexOf(')') + 1).simplified().split(' ');
}

} // namespace

qint64 processGroupOf(qint64 iPid)
{
    const QList<QByteArray> lFields = statFields(iPid);
    // Index 0 is the state and 2 the group; the size test also covers the empty list of an
    // unreadable process.
    return lFields.size() > 2 && lFields.at(0) != "Z" ? lFields.at(2).toLongLong() : -1;
}

qint64 endedProcessId()
{
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), {});
    const qint64 iPid = ended.waitForStarted(testDeadlineMs()) ? ended.processId() : 0;
    // Waiting for the end also reaps the child, so no zombie keeps the id.
    return ended.waitForFinished(testDeadlineMs()) ? iPid : 0;
}

QList<qint64> processGroupMembers(qint64 iGroup)
{
    QList<qint64> lMembers;
    const QStringList lEntries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &strEntry : lEntries) {
        bool bNumber = false;
        const qint64 iPid = strEntry.toLongLong(&bNumber);
        // A process that ends after the listing yields -1 and so drops out of a real group.
        if (bNumber && processGroupOf(iPid) == iGroup)
            lMembers.append(iPid);
    }
    return lMembers;
}

bool processGroupRuns(qint64 iGroup, const QByteArray &baCommand)
{
    for (const qint64 iPid : processGroupMembers(iGroup)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(iPid));
        // The kernel cuts comm to 15 characters, so a longer baCommand never matches.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == baCommand)
            return true;
    }
    return false;
}

QByteArray processStatusField(qint64 iPid, const QByteArray &baField)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(iPid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &baLine : status.readAll().split('\n')) {
        if (baLine.startsWith(QByteArray(baField + ':')))
            return baLine.mid(baField.size() + 1).trimmed();
    }
    return {};
}

// Signal actions belong to the process but the mask to the thread, so create and destroy the
// object on the same thread.
SignalsHeldOff::SignalsHeldOff()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (size_t i = 0; i < std::size(kIgnored); ++i)
        ::sigaction(kIgnored[i], &ignore, &m_aOld[i]);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &m_oldMask);
}

SignalsHeldOff::~SignalsHeldOff()
{
    ::pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
    for (size_t i = 0; i < std::size(kIgnored); ++i)
        ::sigaction(kIgnored[i], &m_aOld[i], nullptr);
}

StarvedProcess::StarvedProcess(qint64 iPid, int iRunMs, int iStopMs)
{
    // Signalled through a descriptor of that very process: once it has ended
    // and its number went to another process, that one is left alone.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(iPid), 0));
    // Without a descriptor no thread starts, and the destructor has nothing to join.
    if (fd < 0)
        return;
    m_thread = std::thread([this, fd, iRunMs, iStopMs]() {
        const auto signal = [fd](int iSignal) {
            return ::syscall(SYS_pidfd_send_signal, fd, iSignal, nullptr, 0) == 0;
        };
        std::unique_lock<std::mutex> locker(m_mutex);
        while (!m_bEnding) {
            // Waiting releases the mutex, which lets the destructor set m_bEnding and cut the
            // pause short.
            if (m_ended.wait_for(locker, std::chrono::milliseconds(iRunMs), [this]() { return m_bEnding; }))
                break;
            if (!signal(SIGSTOP))
                break;
            m_ended.wait_for(locker, std::chrono::milliseconds(iStopMs), [this]() { return m_bEnding; });
            // Sent even when the wait was cut short, so the process is not left stopped.
            signal(SIGCONT);
        }
        ::close(fd);
    });
}

StarvedProcess::~StarvedProcess()
{
    {
        // Setting the flag under the mutex keeps the thread from missing the wake-up between its
        // check and its sleep.
        const std::lock_guard<std::mutex> locker(m_mutex);
        m_bEnding = true;
    }
    m_ended.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}
