/*
 * Sets up a private application directory, runs the program in it and watches it through its pid
 * file, its log and its output pipes. The constructor prepares the directory and records in
 * m_bValid whether that worked; launch() refuses to run without it. startProject() goes through
 * start(), which goes through launch() and then waits for the pid file. Output is gathered only
 * when output() is called, which the waiting methods do, and stop() judges the end by exit status,
 * log and pid file together.
 */
#include "common/norvexprocess.h"

#include "common/childprocesses.h"
#include "common/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Copies a directory with everything below it except hidden entries, which the iterator's filter
// leaves out. It stops at the first failure and leaves what was copied so far; an existing target
// file counts as a failure, since QFile::copy does not overwrite.
bool copyTree(const QString &strFrom, const QString &strTo)
{
    if (!QDir().mkpath(strTo))
        return false;
    const QDir from(strFrom);
    QDirIterator it(strFrom, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString strTarget = strTo + QLatin1Char('/') + from.relativeFilePath(info.filePath());
        if (info.isDir() ? !QDir().mkpath(strTarget) : !QFile::copy(info.filePath(), strTarget))
            return false;
    }
    return true;
}

} // namespace

NorvexProcess::NorvexProcess()
{
    if (!m_dir.isValid())
        return;
    const QString strBuilt = QStringLiteral(NORVEX_APP_DIR);
    const QDir dir(m_dir.path());
    m_bValid = QFile::link(strBuilt + QStringLiteral("/norvex"), dir.filePath(QStringLiteral("norvex")));
    for (const char *pszLinked : {"images", "doc"}) {
        const QString strSource = strBuilt + QLatin1Char('/') + QLatin1String(pszLinked);
        // A build without images or doc is still valid. Here and below the step stands before "&&
        // m_bValid", so it runs even after an earlier failure, while that failure is kept.
        if (QFileInfo(strSource).isDir())
            m_bValid = QFile::link(strSource, dir.filePath(QLatin1String(pszLinked))) && m_bValid;
    }
    // Templates are copied: the program may be asked to write beside them.
    m_bValid = copyTree(strBuilt + QStringLiteral("/templates"), dir.filePath(QStringLiteral("templates")))
        && m_bValid;
    m_bValid = dir.mkpath(QStringLiteral("config")) && dir.mkpath(QStringLiteral("runtime")) && m_bValid;
    // The XDG runtime directory is meant to be accessible to its owner alone.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

NorvexProcess::~NorvexProcess()
{
    // The starver goes before the process does, so that it does not outlive the pid it was given.
    m_pStarved.reset();
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(testDeadlineMs());
    }
}

QString NorvexProcess::path() const
{
    return QFileInfo(m_dir.path()).absoluteFilePath();
}

QString NorvexProcess::filePath(const QString &strName) const
{
    return QDir(path()).absoluteFilePath(strName);
}

QString NorvexProcess::settingsFile() const
{
    return filePath(QStringLiteral("config/Velmorik/Norvex.ini"));
}

bool NorvexProcess::writeFile(const QString &strName, const QByteArray &baContent) const
{
    const QString strFile = filePath(strName);
    QDir().mkpath(QFileInfo(strFile).absolutePath());
    QFile file(strFile);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(baContent) == baContent.size();
}

QByteArray NorvexProcess::fileContent(const QString &strName) const
{
    QFile file(filePath(strName));
    // A file that cannot be opened reads as empty, which lets start() poll for the pid file before
    // it exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool NorvexProcess::writeIni(const QString &strName, const QMap<QString, QVariantMap> &groups) const
{
    return writeIniFile(filePath(strName), groups);
}

bool NorvexProcess::startProject(const QString &strProject, const QStringList &lExtra, const QString &strLogFile)
{
    // Without a log file the program logs to standard output, and log() then returns the captured
    // output instead of a file.
    QStringList lArguments{QStringLiteral("-d"), QStringLiteral("-l"),
                           strLogFile.isEmpty() ? QStringLiteral("stdout") : strLogFile, QStringLiteral("-s"),
                           strProject};
    lArguments += lExtra;
    return start(lArguments, strLogFile);
}

bool NorvexProcess::start(const QStringList &lArguments, const QString &strLogFile)
{
    if (!launch(lArguments, strLogFile))
        return false;
    const QByteArray baPid = QByteArray::number(m_iPid);
    // Comparing the content with this process's pid keeps a file left by an earlier run, or one
    // not yet filled, from passing. The wait also ends when the program does, hence the second
    // check of isRunning() below.
    const bool bPidFile = QTest::qWaitFor(
        [&] { return fileContent(QStringLiteral("Norvex.pid")) == baPid || !isRunning(); }, testDeadlineMs());
    if (!bPidFile || !isRunning()) {
        m_strError = QStringLiteral("no pid file; output:\n") + QString::fromLocal8Bit(output());
        return false;
    }
    return true;
}

bool NorvexProcess::launch(const QStringList &lArguments, const QString &strLogFile)
{
    m_strError.clear();
    if (!m_bValid) {
        m_strError = QStringLiteral("no application directory");
        return false;
    }
    m_strLogFile = strLogFile;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Inserted last, so a test can override the XDG directories and the platform set above.
    for (auto it = m_mapEnvironment.cbegin(); it != m_mapEnvironment.cend(); ++it)
        env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    // Project files named relative to it are found there; the program finds its
    // application directory by its own path.
    m_process.setWorkingDirectory(m_strStartDirectory.isEmpty() ? path() : m_strStartDirectory);
    // A test that aborts (a failed check, QtTest's timeout) leaves no program
    // behind: it is told to end as the test's thread goes, and ends its own
    // children as it does.
    const bool bStarved = qgetenv("NORVEX_TEST_STARVE").contains(',');
    // This runs in the child between fork and exec, and the death signal set here survives the
    // exec. The test's own setup comes last and can change what was set before it.
    m_process.setChildProcessModifier([fnSetup = m_fnChildSetup, bStarved] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (bStarved)
            ::setpgid(0, 0);
        if (fnSetup)
            fnSetup();
    });
    if (m_iStackLimitKiB > 0) {
        // The shell takes the first argument after its script as $0, here the program's path, and
        // the rest as $@. exec keeps the pid, so processId() below is the program's; if ulimit
        // fails, the program is not run at all.
        m_process.start(QStringLiteral("/bin/sh"),
                        QStringList{QStringLiteral("-c"),
                                    QStringLiteral("ulimit -s %1 && exec \"$0\" \"$@\"").arg(m_iStackLimitKiB),
                                    filePath(QStringLiteral("norvex"))}
                            + lArguments);
    } else {
        m_process.start(filePath(QStringLiteral("norvex")), lArguments);
    }
    if (!m_process.waitForStarted(testDeadlineMs())) {
        m_strError = QStringLiteral("the program did not start: ") + m_process.errorString();
        return false;
    }
    m_iPid = m_process.processId();
    // "200,50" lets the program run for 200 ms and stand for 50 ms in turn. An unset variable, a
    // part that is not a number, or a count of parts other than two yields 0 and no starving.
    const QList<QByteArray> lStarve = qgetenv("NORVEX_TEST_STARVE").split(',');
    const int iRunMs = lStarve.value(0).toInt();
    const int iStopMs = lStarve.size() == 2 ? lStarve.value(1).toInt() : 0;
    if (iRunMs > 0 && iStopMs > 0)
        m_pStarved = std::make_unique<StarvedProcess>(m_iPid, iRunMs, iStopMs);
    return true;
}

QByteArray NorvexProcess::log() const
{
    return m_strLogFile.isEmpty() ? m_baOutput : fileContent(m_strLogFile);
}

bool NorvexProcess::waitForLog(const QString &strText, int iTimeoutMs) const
{
    const QByteArray baText = strText.toLatin1();
    // output() changes the buffers, so this const method has to cast. Calling it on each poll
    // empties the pipes and keeps log() current when the program logs to standard output.
    auto *pSelf = const_cast<NorvexProcess *>(this);
    return QTest::qWaitFor(
        [&] {
            pSelf->output();
            return log().contains(baText) || !isRunning();
        },
        iTimeoutMs)
        && log().contains(baText);
}

int NorvexProcess::countInLog(const QString &strText) const
{
    const QByteArray baText = strText.toLatin1();
    int iCount = 0;
    // A line holding the text twice counts once.
    for (const QByteArray &baLine : log().split('\n'))
        iCount += baLine.contains(baText) ? 1 : 0;
    return iCount;
}

QDateTime NorvexProcess::loggedAt(const QString &strText) const
{
    const QByteArray baText = strText.toLatin1();
    for (const QByteArray &baLine : log().split('\n')) {
        // The first 23 characters are the time stamp, as in "2024.01.31 12:34:56.789"; a line that
        // starts otherwise gives an invalid time.
        if (baLine.contains(baText))
            return QDateTime::fromString(QString::fromLatin1(baLine.left(23)),
                                         QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
    }
    return QDateTime();
}

void NorvexProcess::signal(int iSignal)
{
    // Zero or a negative pid would make kill() address a whole process group, and the pid of an
    // ended process may already belong to another.
    if (m_iPid > 0 && isRunning())
        ::kill(pid_t(m_iPid), iSignal);
}

bool NorvexProcess::waitForFinished(int iTimeoutMs)
{
    // QProcess::waitForFinished() returns false for a process that has already ended, so that case
    // is tested first. The output() call then fetches what was written up to the end.
    const bool bFinished = !isRunning() || m_process.waitForFinished(iTimeoutMs);
    output();
    return bFinished;
}

bool NorvexProcess::stop(int iTimeoutMs)
{
    m_strError.clear();
    // A program that ended on its own counts as a failure, so an earlier crash does not pass as a
    // clean stop.
    if (!isRunning()) {
        m_strError = QStringLiteral("the program was not running");
        return false;
    }
    m_pStarved.reset();
    signal(SIGTERM);
    if (!waitForFinished(iTimeoutMs)) {
        m_strError = QStringLiteral("the program did not end after SIGTERM");
        m_process.kill();
        m_process.waitForFinished(testDeadlineMs());
        return false;
    }
    QStringList lProblems;
    if (m_process.exitStatus() != QProcess::NormalExit)
        lProblems << QStringLiteral("crashed");
    else if (m_process.exitCode() != 0)
        lProblems << QStringLiteral("exit code %1").arg(m_process.exitCode());
    if (!log().contains("main: Norvex closed"))
        lProblems << QStringLiteral("no \"main: Norvex closed\" in the log");
    if (QFileInfo::exists(filePath(QStringLiteral("Norvex.pid"))))
        lProblems << QStringLiteral("pid file left behind");
    if (lProblems.isEmpty())
        return true;
    m_strError = lProblems.join(QStringLiteral(", ")) + QStringLiteral("\noutput:\n")
        + QString::fromLocal8Bit(m_baOutput) + QStringLiteral("\nlog tail:\n")
        + QString::fromLatin1(log().right(4000));
    return false;
}

QByteArray NorvexProcess::output()
{
    // Reading takes the data out of the pipes, so it is added to buffers that also span restarts.
    // Within one call standard output goes before standard error, whatever order they were written
    // in.
    const QByteArray baOut = m_process.readAllStandardOutput();
    const QByteArray baError = m_process.readAllStandardError();
    m_baStdout += baOut;
    m_baStderr += baError;
    m_baOutput += baOut + baError;
    return m_baOutput;
}

bool stopWithin(NorvexProcess &norvex, int iWithinMs)
{
    QElapsedTimer clock;
    clock.start();
    // stop() waits for its own default deadline, not iWithinMs, so a program that is merely too
    // slow still has its real time reported.
    const bool bStopped = norvex.stop();
    const qint64 iMs = clock.elapsed();
    qInfo().noquote() << QStringLiteral("SIGTERM to exit: %1 ms").arg(iMs);
    return bStopped && norvex.exitCode() == 0 && iMs < iWithinMs;
}
