#pragma once

#include "core/message.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdio>

// Pieces of the program's start-up, kept apart from main() so they can be
// tested on their own.

struct CommandLine
{
    QString strLogFile = QStringLiteral("Norvex.log"); // empty: standard output
    bool bLogQuiet = true;
    bool bDaemon = false;
    QStringList lProjects; // project files, "--start:" + file, or only "--OpenLastProjects"
};

// Reads the options after the program name (lArguments[0]). Options are
// compared exactly; an option whose value is missing is ignored.
CommandLine parseCommandLine(const QStringList &lArguments);

// The project entries with each file name made absolute against strStartDir,
// the directory the program was started from ("--start:" in front kept,
// "--OpenLastProjects" as it is).
QStringList resolveProjectFiles(const QStringList &lProjects, const QString &strStartDir);

// The absolute directory of the program as called: strArgv0 resolved against
// strInitialDir, or looked up in PATH when it holds no directory part.
QString programDirectory(const QString &strArgv0, const QString &strInitialDir);

// Opens the log for appending; an empty name gives standard output, a file
// that cannot be opened gives null. In a folder anyone may write to whose
// entries only their owners remove (/tmp), a link or a file of another user
// than us or the folder's owner, or a file with further hard links, is refused
// (null) and *pstrRefusal names it: another user may have planted it there.
FILE *openLogFile(const QString &strLogFile, QString *pstrRefusal = nullptr);
// Closes g_pLogFile (unless it is standard output) and clears it.
void closeLogFile();

// The process-wide message handler (one line: local time with milliseconds, a
// blank, the text, a line feed, in Latin-1): critical, fatal and info lines go to
// standard output, debug and warning lines to g_pLogFile unless g_bLogQuiet;
// nothing at all while g_pLogFile is null.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &strMessage);
// The line messageHandler writes for an information message "<source>:  <text>",
// without joining the text first.
void logInfoLine(QStringView strSource, QStringView strText);
// The lines logInfoLine writes for each message's source and text payload, in
// one write per block of 64 KiB; the lines of a block take the time at which
// the block was begun.
void logInfoLines(const MessageBatch &vMessages);
// The time text in front of a line written at iMsecs milliseconds since the
// epoch: the local time "yyyy.MM.dd hh:mm:ss.zzz" and a blank.
QByteArray logTimeText(qint64 iMsecs);

// From here on, lines written by the calling thread (the GUI thread) are
// flushed once per pass of its event loop instead of once per line; lines of
// other threads and fatal ones are still flushed at once. Needs the event
// dispatcher (the application object) to exist. stopLogPassFlush() flushes and
// returns to flushing every line.
void startLogPassFlush();
void stopLogPassFlush();

// The pid file of the application directory and its single-instance check.
class PidFile
{
public:
    explicit PidFile(QString strProgramPath);
    ~PidFile();

    QString path() const { return m_strPath; }

    // Checks for another running instance and, when there is none, writes
    // iOwnPid into a new pid file. False: another instance runs, or a stale
    // file could not be read or removed; the start must be refused.
    // A pid file whose text is no process id, is our own id, or names a
    // process of another program is stale.
    bool acquire(qint64 iOwnPid);

    // Removes the pid file if this object wrote it.
    void release();

    // The text of the refusal box.
    QString refusalText() const;

private:
    QString m_strPath;
    bool m_bWritten = false;
};
