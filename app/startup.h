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
    // The value of the toolkit's "-geometry" or "-qwindowgeometry": the main window's size and place.
    QString strWindowGeometry;
};

// Reads the options after the program name (lArguments[0]). Options are
// compared exactly; an option whose value is missing is ignored, and so is a
// project option whose value is empty (it names no project).
CommandLine parseCommandLine(const QStringList &lArguments);

// The project entries with each file name made absolute against strStartDir,
// the directory the program was started from ("--start:" in front kept,
// "--OpenLastProjects" as it is).
QStringList resolveProjectFiles(const QStringList &lProjects, const QString &strStartDir);

// The absolute directory of the program as called: strArgv0 resolved against
// strInitialDir, or looked up in PATH when it holds no directory part.
QString programDirectory(const QString &strArgv0, const QString &strInitialDir);

// Standard output, where it is a pipe or a terminal, is written from now on
// through a description of our own that never waits: what a full pipe does
// not take is dropped a line at a time, counted and named on standard error
// (once when it begins, at most every few seconds while it goes on, and in
// all at the end). Before the log is opened; a file, or an output closed or
// not reopened, stays as it is.
void useNonBlockingOutput();

// Opens the log for appending; an empty name gives standard output, a file
// that cannot be opened gives null and *pstrFailure names it with the reason
// ("main: log file <absolute name>: <reason>"). A link or file another user
// may have planted, in any component of the name (WriteGuard), is refused
// ("main: log file <absolute name> refused: ..."). Nothing waits: a named
// pipe without a reader is named ("main: log file <name>: it is a named pipe
// without a reader"), and a pipe, terminal or socket is written as standard
// output is (useNonBlockingOutput).
FILE *openLogFile(const QString &strLogFile, QString *pstrFailure = nullptr);
// The log of a run whose log file could not be opened: the lines that go to
// standard output still go there, the others nowhere (g_pLogFile standard
// output, g_bLogQuiet set).
void logWithoutLogFile();
// Closes g_pLogFile (unless it is standard output) and clears it.
void closeLogFile();

// The process-wide message handler (one line: local time with milliseconds, a
// blank, the text, a line feed, in Latin-1): critical, fatal and info lines go to
// standard output, debug and warning lines to g_pLogFile unless g_bLogQuiet;
// nothing at all while g_pLogFile is null (before the log is opened, after it
// is closed).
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

// The application's settings store (the user scope of QSettings): its folder
// is made and its file judged as a write walks them (WriteGuard). When that is
// refused, this run keeps its settings in a private folder of its own, removed
// at the end, and the refusal is returned ("main: settings store <file>
// refused: ..."); otherwise "". Once the application's identity and the
// settings format are set. The program reads the store through QSettings and
// writes it only through Settings (Settings::applicationFile()), so every
// later write is judged again and one refused then is named in a warning.
QString guardSettingsStore();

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
    // When the pid file was a link or file another user may have planted
    // (WriteGuard): the refusal naming it, else "". Such a file is neither
    // read nor written: an existing one refuses the start, a new one is not
    // made.
    QString writeRefusal() const { return m_strRefusal; }

private:
    QString m_strPath;
    QString m_strRefusal;
    bool m_bWritten = false;
};
