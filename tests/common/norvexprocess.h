#pragma once

#include "common/deadline.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>

class StarvedProcess;

// Runs the built norvex program in a temporary application directory of its
// own: a link to the program (so that directory is its application directory
// and holds its pid and log files), links to images/ and doc/, a copy of
// templates/, and private XDG directories for the per-user settings. Tests
// running in parallel never share a file. A program still running when the
// object goes is killed. With NORVEX_TEST_STARVE="run,stop" (milliseconds)
// the program runs that long, then stands stopped that long, again and again
// until it is told to end: a starved machine, for looking for faults that
// show only at such a pace (bounds of time then measure the machine); it
// then leads a process group of its own (see StarvedProcess).
//
//     NorvexProcess norvex;
//     QVERIFY(norvex.writeIni("demo.nvp", {{"Project", {{"ProjectName", "demo"}}}, ...}));
//     QVERIFY(norvex.startProject("demo.nvp"));          // norvex -d -l norvex.log -s demo.nvp
//     QVERIFY(norvex.waitForLog("ProjectExplorer::startComObjects"));
//     ... talk to it over loopback ...
//     QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));  // SIGTERM, clean exit
class NorvexProcess
{
public:
    NorvexProcess();
    ~NorvexProcess();
    NorvexProcess(const NorvexProcess &) = delete;
    NorvexProcess &operator=(const NorvexProcess &) = delete;

    bool isValid() const { return m_bValid; }
    // The application directory (absolute).
    QString path() const;
    QString filePath(const QString &strName) const;
    // The per-user settings file the program reads and writes.
    QString settingsFile() const;

    bool writeFile(const QString &strName, const QByteArray &baContent) const;
    QByteArray fileContent(const QString &strName) const;
    // Writes an INI file (a project or the settings) through QSettings: group -> key -> value.
    bool writeIni(const QString &strName, const QMap<QString, QVariantMap> &groups) const;

    // The directory the program is started from (default: the application
    // directory), against which it resolves relative project file names.
    void setStartDirectory(const QString &strDirectory) { m_strStartDirectory = strDirectory; }

    // The next starts run the program under "ulimit -s iKiB" (through sh, which
    // execs it: the process is the program's); 0: the test's own limit.
    void setStackLimitKiB(int iKiB) { m_iStackLimitKiB = iKiB; }

    // What the next starts do in the child between fork and exec (signals,
    // limits), after the child is told to end when the test does.
    void setChildSetup(std::function<void()> fnSetup) { m_fnChildSetup = std::move(fnSetup); }

    // An environment variable of the next starts (on top of the test's own).
    void setEnvironment(const QString &strName, const QString &strValue) { m_mapEnvironment[strName] = strValue; }

    // Starts "norvex -d -l <strLogFile> -s <strProject>" followed by lExtra and
    // waits until the program has written its pid file.
    bool startProject(const QString &strProject, const QStringList &lExtra = {},
                      const QString &strLogFile = QStringLiteral("norvex.log"));
    // Starts the program with exactly these arguments and waits for its pid file.
    bool start(const QStringList &lArguments, const QString &strLogFile = QStringLiteral("norvex.log"));
    // The same without waiting for the pid file: once the process runs.
    bool launch(const QStringList &lArguments, const QString &strLogFile = QStringLiteral("norvex.log"));

    // The log file given to the program ("" for standard output).
    QString logFile() const { return m_strLogFile; }
    QByteArray log() const;
    // Waits until the log holds the text (or the program ended).
    bool waitForLog(const QString &strText, int iTimeoutMs = testDeadlineMs()) const;
    // How many lines of the log hold the text.
    int countInLog(const QString &strText) const;
    // The local time at the start of the first line of the log holding the
    // text (invalid for none).
    QDateTime loggedAt(const QString &strText) const;

    // Sends SIGTERM and waits for the end. True when the program exited
    // normally with code 0, logged "main: Norvex closed" (with a log file) and
    // removed its pid file; otherwise errorString() says what went wrong.
    bool stop(int iTimeoutMs = testDeadlineMs());
    // Sends a signal without waiting.
    void signal(int iSignal);
    bool waitForFinished(int iTimeoutMs = testDeadlineMs());

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_iPid; }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Standard output and standard error so far.
    QByteArray output();
    // Each of them alone, so far.
    QByteArray standardOutput()
    {
        output();
        return m_baStdout;
    }
    QByteArray standardError()
    {
        output();
        return m_baStderr;
    }
    QString errorString() const { return m_strError; }
    QProcess &process() { return m_process; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_baOutput;
    QByteArray m_baStdout;
    QByteArray m_baStderr;
    QString m_strLogFile;
    QString m_strStartDirectory;
    QMap<QString, QString> m_mapEnvironment;
    QString m_strError;
    qint64 m_iPid = 0;
    int m_iStackLimitKiB = 0;
    std::function<void()> m_fnChildSetup;
    std::unique_ptr<StarvedProcess> m_pStarved;
    bool m_bValid = false;
};

// SIGTERM, a clean end (exit code 0) within iWithinMs, how long it took told.
bool stopWithin(NorvexProcess &norvex, int iWithinMs);
