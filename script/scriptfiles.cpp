// The script functions on files and programs.

#include "script/script.h"

#include "core/childprocess.h"
#include "core/messagecollector.h"
#include "core/programcheck.h"
#include "core/thread.h"
#include "core/writeguard.h"
#include "script/programoutput.h"
#include "script/scriptkeys.h"
#include "script/scriptlog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QPointer>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a program asked to end may take before it is killed.
constexpr int kTerminateGraceMs = 500;

// The most bytes one read gives a script, as a device's unended line is cut:
// a device, a pipe or a file without end cannot hold its thread.
constexpr qint64 kMostRead = MessageCollector::kMaxPendingChars;

// Puts back the bytes of a UTF-8 character cut at the end of baRead, so that
// the next read gives it whole.
void putBackCutCharacter(QFile *pFile, QByteArray *pbaRead)
{
    // Steps back over at most three continuation bytes (10xxxxxx) to the byte that leads the last
    // character. A read ending in E2 82 stops at E2, which announces three bytes where two are
    // there, so both go back to the file.
    const qsizetype iSize = pbaRead->size();
    qsizetype iLead = iSize - 1;
    while (iLead >= 0 && iLead > iSize - 4 && (uchar(pbaRead->at(iLead)) & 0xC0) == 0x80)
        --iLead;
    // A short read of continuation bytes alone has no lead byte to judge by and stays as it is.
    if (iLead < 0)
        return;
    const uchar uLead = uchar(pbaRead->at(iLead));
    // The high bits of the lead byte give the length. Anything below 0xC0 counts as one byte, so
    // ASCII and stray continuation bytes are not put back.
    const qsizetype iLength = uLead >= 0xF0 ? 4 : uLead >= 0xE0 ? 3 : uLead >= 0xC0 ? 2 : 1;
    if (iLead + iLength <= iSize)
        return;
    // Last byte first: ungetChar works as a stack, and the byte put back last is the first one
    // read again.
    for (qsizetype i = iSize - 1; i >= iLead; --i)
        pFile->ungetChar(pbaRead->at(i));
    pbaRead->truncate(iLead);
}

// Kills the program and everything left in its process group.
void killProcess(QProcess *pProcess)
{
    // Done whatever the state of the program itself, since a child it started can outlive it in
    // the group.
    if (auto *pChild = qobject_cast<ChildProcess *>(pProcess))
        pChild->signalGroups(SIGKILL);
    if (pProcess->state() != QProcess::NotRunning) {
        pProcess->kill();
        pProcess->waitForFinished(1000);
    }
    // The process object ends here, so callers take its entry out of m_listProcesses before they
    // call.
    delete pProcess;
}

} // namespace

// ---------------------------------------------------------------------- files

QFile *Script::findFile(int hFile) const
{
    // The list keeps ownership of the QFile; the pointer is good until fileClose or fileCloseAll.
    for (const ScriptFile &file : m_listFiles) {
        if (file.m_iHandle == hFile)
            return file.m_pFile;
    }
    return nullptr;
}

bool Script::fileExists(QString strFile)
{
    return QFileInfo::exists(strFile);
}

bool Script::fileRemove(QString strFile)
{
    QString strError;
    bool bRefused = false;
    // Cleared first, so that fileLastError gives an empty text after a removal that worked.
    m_strFileError.clear();
    if (WriteGuard::remove(strFile, &strError, &bRefused))
        return true;
    m_strFileError = strError.isEmpty() ? QStringLiteral("cannot remove ") + strFile : strError;
    // Only a refusal by WriteGuard is also traced; an ordinary failure is left to fileLastError.
    if (bRefused)
        emitTrace(QStringLiteral("fileRemove: ") + strError);
    return false;
}

// Set or cleared by fileRemove, fileOpen and the two read functions. fileWrite, fileSeek and
// fileClose leave the text of an earlier call in place.
QString Script::fileLastError()
{
    return m_strFileError;
}

QJSValue Script::fileOpen(QString strFile, QString strMode)
{
    QIODevice::OpenMode mode;
    if (strMode == QLatin1String("r"))
        mode = QIODevice::ReadOnly;
    else if (strMode == QLatin1String("rw"))
        mode = QIODevice::ReadWrite;
    else if (strMode == QLatin1String("w"))
        mode = QIODevice::WriteOnly;
    m_strFileError.clear();
    // A mode string that is none of the three leaves the flags at their default, which is NotOpen.
    if (mode == QIODevice::NotOpen) {
        m_strFileError = QStringLiteral("unknown mode \"%1\" (\"r\", \"rw\" or \"w\")").arg(strMode);
        return QJSValue(QJSValue::NullValue);
    }
    auto *pFile = new QFile(strFile);
    QString strError;
    bool bRefused = false;
    // Reached as every read and write of the program: no planted link is
    // followed, no file another user planted is read, nothing waits for a
    // pipe's peer.
    bool bOpened = false;
    if (mode == QIODevice::ReadOnly) {
        const int iFd = WriteGuard::openForReading(strFile, &strError, &bRefused);
        struct stat st = {};
        // Relies on errno as the failing call left it, so no other call may come in between. A
        // directory can be opened for reading, hence the check that turns it into EISDIR.
        int iError = iFd < 0 ? errno : ::fstat(iFd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
        // AutoCloseHandle passes the descriptor to pFile, which closes it from then on.
        bOpened = iError == 0 && pFile->open(iFd, mode, QFileDevice::AutoCloseHandle);
        // The descriptor was good but QFile did not take it; there is no errno for that, so EIO
        // stands in.
        if (iError == 0 && !bOpened)
            iError = EIO;
        // Until pFile has taken the descriptor over it belongs to this function, also when it
        // turned out to be a directory.
        if (iFd >= 0 && !bOpened)
            ::close(iFd);
        if (!bOpened && !bRefused)
            strError = QStringLiteral("cannot open %1: %2").arg(strFile, QString::fromLocal8Bit(std::strerror(iError)));
    } else {
        bOpened = WriteGuard::open(pFile, strFile, mode, &strError, &bRefused);
    }
    if (!bOpened) {
        // Reached with an empty text only from the writing modes, where QFile's own error then
        // gives the reason.
        if (strError.isEmpty())
            strError = QStringLiteral("cannot open %1: %2").arg(strFile, pFile->errorString());
        delete pFile;
        m_strFileError = strError;
        if (bRefused)
            emitTrace(QStringLiteral("fileOpen: ") + strError);
        return QJSValue(QJSValue::NullValue);
    }
    ScriptFile file;
    // The counter only goes up and fileClose does not give numbers back, so the handle of a closed
    // file does not come to mean a newer one.
    file.m_iHandle = ++m_iLastFileHandle;
    file.m_pFile = pFile;
    file.m_strFileName = strFile;
    file.m_strMode = strMode;
    m_listFiles.append(file);
    return QJSValue(file.m_iHandle);
}

QJSValue Script::fileOpen(QString strFile)
{
    return fileOpen(strFile, QStringLiteral("rw"));
}

// Writes at the end of the file wherever fileSeek had put the position, and leaves the position
// behind the new text. A script that wants to read after it has to seek first. An unknown handle
// answers 0, as an empty text does.
qulonglong Script::fileWrite(int hFile, QString strText)
{
    QFile *pFile = findFile(hFile);
    if (!pFile)
        return 0;
    // A failed write answers -1, all bits set as the unsigned result.
    const qint64 iWritten = pFile->seek(pFile->size()) ? pFile->write(strText.toUtf8()) : -1;
    // The flush empties QFile's buffer now, so that an error of the device, such as a full disk,
    // shows in this call's result.
    if (iWritten < 0 || !pFile->flush())
        return qulonglong(-1);
    return qulonglong(iWritten);
}

QString Script::fileRead(int hFile, qulonglong length)
{
    QFile *pFile = findFile(hFile);
    if (!pFile)
        return QString();
    // A regular file's rest bounds the read, and the read is whole; a device
    // or a pipe gives what it has, at most a device's unended line.
    const bool bEndless = pFile->isSequential() || pFile->size() <= 0;
    // The script's length is unsigned; without the limit a huge one would turn negative as a
    // qint64.
    const qint64 iAsked = qint64(qMin<qulonglong>(length, qulonglong(std::numeric_limits<qint64>::max())));
    // With 100 bytes in the file, the position at 90 and 50 asked, iWant is 10. A position beyond
    // the end gives 0 rather than a negative count.
    const qint64 iWant = bEndless ? qMin(iAsked, kMostRead) : qMin(iAsked, qMax<qint64>(pFile->size() - pFile->pos(), 0));
    QByteArray baRead = pFile->read(iWant);
    // A cut is told only when more was asked than the cap and the cap was filled; a pipe that
    // merely had less to give is no cut.
    if (bEndless && iAsked > kMostRead && baRead.size() == kMostRead)
        sayReadCut(hFile, QStringLiteral("fileRead"), &baRead);
    else
        m_strFileError.clear();
    return QString::fromUtf8(baRead);
}

// The line keeps its newline, so an empty line reads as a newline and only the end of the data, or
// an unknown handle, gives an empty string.
QString Script::fileReadLine(int hFile)
{
    QFile *pFile = findFile(hFile);
    if (!pFile)
        return QString();
    // In pieces, up to a line of the most bytes with its terminator.
    constexpr qint64 kPiece = 64 * 1024;
    QByteArray baLine;
    // Collects up to one byte more than kMostRead, so that a line of exactly kMostRead bytes still
    // gets its newline.
    while (baLine.size() <= kMostRead) {
        // Peeking leaves the bytes in the file until the newline is found. With "ab", newline,
        // "cd" ahead, iEnd is 2, three bytes are read and "cd" stays for the next call.
        const QByteArray baPiece = pFile->peek(qMin<qint64>(kPiece, kMostRead + 1 - baLine.size()));
        const qsizetype iEnd = baPiece.indexOf('\n');
        // Nothing more to be had: a last line without a newline is returned as collected.
        if (baPiece.isEmpty())
            break;
        baLine += pFile->read(iEnd < 0 ? baPiece.size() : iEnd + 1);
        if (iEnd >= 0)
            break;
    }
    // Here baLine holds kMostRead + 1 bytes without a newline; the extra byte goes back and starts
    // the next read.
    if (baLine.size() > kMostRead && !baLine.endsWith('\n')) {
        pFile->ungetChar(baLine.back());
        baLine.chop(1);
        // The result is decoded as Latin-1, one byte a character, so no UTF-8 character needs to
        // be kept whole.
        sayReadCut(hFile, QStringLiteral("fileReadLine"), &baLine, false);
    } else {
        m_strFileError.clear();
    }
    // A byte a character: a line of any bytes reads back as it was.
    return QString::fromLatin1(baLine);
}

void Script::sayReadCut(int hFile, const QString &strFunction, QByteArray *pbaRead, bool bUtf8)
{
    // Both callers have already found hFile, so findFile does not give null here.
    if (bUtf8)
        putBackCutCharacter(findFile(hFile), pbaRead);
    QString strName;
    for (const ScriptFile &file : std::as_const(m_listFiles)) {
        if (file.m_iHandle == hFile)
            strName = file.m_strFileName;
    }
    m_strFileError = QStringLiteral("%1: a read of %2 cut at %3 bytes; the rest follows in the next read")
                         .arg(strFunction, strName)
                         .arg(kMostRead);
    emitTrace(m_strFileError);
}

bool Script::fileSeek(int hFile, qulonglong pos)
{
    QFile *pFile = findFile(hFile);
    return pFile && pFile->seek(qint64(pos));
}

// An unknown handle answers false, the same as a file with more to read.
bool Script::fileAtEnd(int hFile)
{
    QFile *pFile = findFile(hFile);
    return pFile && pFile->atEnd();
}

qulonglong Script::fileSize(int hFile)
{
    QFile *pFile = findFile(hFile);
    return pFile ? qulonglong(pFile->size()) : 0;
}

void Script::fileClose(int hFile)
{
    for (qsizetype i = 0; i < m_listFiles.size(); ++i) {
        if (m_listFiles.at(i).m_iHandle == hFile) {
            // Taken out of the list before it is deleted, so that findFile cannot return a dead
            // pointer.
            QFile *pFile = m_listFiles.takeAt(i).m_pFile;
            pFile->close();
            delete pFile;
            return;
        }
    }
}

// The handle counter is not reset, so handles from before stay unknown to files opened later.
void Script::fileCloseAll()
{
    for (const ScriptFile &file : std::as_const(m_listFiles)) {
        file.m_pFile->close();
        delete file.m_pFile;
    }
    m_listFiles.clear();
}

// ------------------------------------------------------------------ programs

ScriptProcess *Script::findProcess(int hProcess, bool bThrow)
{
    // Process handles are positions, unlike file handles: after processClose(1) on handles 0, 1
    // and 2, the former 2 is reached as 1. The pointer returned leads into the list and holds only
    // until the list changes.
    if (hProcess >= 0 && hProcess < m_listProcesses.size())
        return &m_listProcesses[hProcess];
    const QString strError = QStringLiteral("Invalid process handle: %1").arg(hProcess);
    // With bThrow the error is raised in the JavaScript engine itself; otherwise, or without an
    // engine, it goes through the script's own throwError.
    if (bThrow && m_pEngine)
        m_pEngine->throwError(strError);
    else
        throwError(strError);
    return nullptr;
}

QString Script::commandLine(const ScriptProcess &process) const
{
    // For messages only: nothing is quoted, so a parameter with a space looks like two. The
    // programs are started from the parameter list.
    QString strLine = process.m_strExecutable;
    for (const QString &strParameter : process.m_lParameters)
        strLine += QLatin1Char(' ') + strParameter;
    return strLine;
}

bool Script::checkStart(const ScriptProcess &process, const QString &strFunction)
{
    const int iError = programStartError(process.m_strExecutable, process.m_strWorkingDir);
    if (iError == 0)
        return true;
    throwError(QStringLiteral("%1: Could not execute in: '%2': %3 (%4)")
                   .arg(strFunction, process.m_strWorkingDir, commandLine(process), qt_error_string(iError)));
    return false;
}

int Script::processOpen(QString strEcecutable, QString strWorkingDir)
{
    // Taken as a path, not looked up in PATH, so a bare program name is found only if such a file
    // is in the current directory.
    if (!QFileInfo::exists(strEcecutable)) {
        throwError(QStringLiteral("processOpen: strExecutable does not exist: %1").arg(strEcecutable));
        return -1;
    }
    if (!strWorkingDir.isEmpty() && !QDir(strWorkingDir).exists()) {
        throwError(QStringLiteral("processOpen: strWorkingDir does not exist: %1").arg(strWorkingDir));
        return -1;
    }
    ScriptProcess process;
    // Has no parent; the list entry owns it until killProcess deletes it.
    process.m_pProcess = new ChildProcess();
    process.m_strExecutable = strEcecutable;
    process.m_strWorkingDir = strWorkingDir.isEmpty() ? projectDir() : strWorkingDir;
    m_listProcesses.append(process);
    return int(m_listProcesses.size() - 1);
}

int Script::processOpen(QString strEcecutable)
{
    return processOpen(strEcecutable, QString());
}

void Script::processSetParameter(int hProcess, QString strParameter)
{
    // Parameters add up and no run clears them, so a second start on the same handle passes them
    // again.
    if (ScriptProcess *pEntry = findProcess(hProcess))
        pEntry->m_lParameters.append(strParameter);
}

bool Script::processExecute(int hProcess, QString strOutputPrefix)
{
    ScriptProcess *pEntry = findProcess(hProcess);
    if (!pEntry)
        return false;
    // A copy, because events that run during the wait may close this entry or add others, after
    // which pEntry would dangle.
    const ScriptProcess entry = *pEntry;
    if (!checkStart(entry, QStringLiteral("processExecute")))
        return false;
    // The wait for the program, the reading and the tracing of its output:
    // the watchdog does not fire however long they take.
    const WatchdogGate::Hold hold(m_gate);
    // Turns null when processClose or processCloseAll deletes the process during the wait.
    QPointer<QProcess> pProcess = entry.m_pProcess;
    // Undoes the null device that an earlier processStart may have set on this entry; with it
    // there would be no output to read.
    pProcess->setStandardOutputFile(QString());
    pProcess->setStandardErrorFile(QString());
    pProcess->setWorkingDirectory(entry.m_strWorkingDir);
    // What it writes is taken as it comes: the process object keeps nothing,
    // the output keeps its cap.
    ProgramOutput output;
    ProgramOutput error;
    // Context of both connections. Declared after output and error, it is destroyed before them,
    // which cuts the connections before their targets go.
    const QObject reader;
    QProcess *pReading = pProcess;
    connect(pReading, &QProcess::readyReadStandardOutput, &reader,
            [pReading, &output]() { output.append(pReading->readAllStandardOutput()); });
    connect(pReading, &QProcess::readyReadStandardError, &reader,
            [pReading, &error]() { error.append(pReading->readAllStandardError()); });
    pProcess->start(entry.m_strExecutable, entry.m_lParameters, QIODevice::ReadWrite);
    const QString strWhere =
        QStringLiteral("processExecute: Could not execute in: '%1': %2").arg(entry.m_strWorkingDir, commandLine(entry));
    if (!pProcess->waitForStarted(-1)) {
        throwError(strWhere + QStringLiteral(" (") + pProcess->errorString() + QLatin1Char(')'));
        return false;
    }
    // Events of this thread (the program's end notice among them, timers and
    // messages of the same script) run meanwhile and may close the entry.
    const QString strStopped = waitForProgram(pProcess);
    if (!pProcess) {
        throwError(strWhere + QStringLiteral(" (closed while running)"));
        return false;
    }
    if (!strStopped.isEmpty()) {
        endProgram(pProcess);
        if (!m_gate.isInterrupted())
            endForStop(QStringLiteral("processExecute: cut short"), strStopped + QStringLiteral(": ") + commandLine(entry));
        return false;
    }
    // Takes what arrived after the last ready signal, so that the end of the output is not lost.
    output.append(pProcess->readAllStandardOutput());
    error.append(pProcess->readAllStandardError());
    const QString strOutput = output.text();
    const QString strError = error.text();
    if (!strOutput.isEmpty())
        trace(strOutputPrefix + strOutput);
    if (!strError.isEmpty())
        trace(strOutputPrefix + strError);
    // A program that ran is done, whatever its exit code; only a crash fails.
    if (pProcess->exitStatus() != QProcess::NormalExit) {
        throwError(strWhere);
        return false;
    }
    return true;
}

QString Script::waitForProgram(const QPointer<QProcess> &pProcess)
{
    // As long as the program runs, unless the script or what runs it stops.
    bool bInterrupted = false;
    // The limit is so large that in practice only the condition or a stop ends the wait. The
    // condition also holds when the process was deleted, since there is no program left to wait
    // for.
    const QString strStopped = waitServing(
        std::numeric_limits<qint64>::max() / 2,
        [&pProcess]() { return !pProcess || pProcess->state() == QProcess::NotRunning; }, &bInterrupted);
    // The caller takes any non-empty answer as a stop; an interruption is reported as
    // RuntimeTimeout in place of what waitServing gave.
    return bInterrupted ? ScriptKeys::RuntimeTimeout : strStopped;
}

void Script::endProgram(QProcess *pProcess)
{
    // Asked first, then killed: nothing it started is left behind by the wait.
    if (auto *pChild = qobject_cast<ChildProcess *>(pProcess)) {
        if (pChild->endGroups(kTerminateGraceMs)) {
            const QString strKilled =
                QStringLiteral("killed what still ran %1 ms after SIGTERM").arg(kTerminateGraceMs);
            qCDebug(lcScript).noquote() << QStringLiteral("Script::endProgram: ") + strKilled;
        }
        if (pChild->state() == QProcess::NotRunning)
            return;
    }
    // Reached by a plain QProcess, or by a child still counted as running after its groups were
    // ended. It gets 500 ms after the request and up to 500 ms more after the kill.
    pProcess->terminate();
    if (!pProcess->waitForFinished(kTerminateGraceMs)) {
        pProcess->kill();
        pProcess->waitForFinished(kTerminateGraceMs);
    }
}

bool Script::processExecute(int hProcess)
{
    return processExecute(hProcess, QString());
}

bool Script::processStart(int hProcess, bool bStartDetached)
{
    ScriptProcess *pEntry = findProcess(hProcess);
    if (!pEntry || !checkStart(*pEntry, QStringLiteral("processStart")))
        return false;
    const QString strWhere =
        QStringLiteral("processStart: Could not execute in: '%1': %2").arg(pEntry->m_strWorkingDir, commandLine(*pEntry));
    // The entry only supplies program, parameters and directory here. Its own process object takes
    // no part, so processClose does not end a detached program.
    if (bStartDetached) {
        if (const int iError =
                startDetachedChild(pEntry->m_strExecutable, pEntry->m_lParameters, pEntry->m_strWorkingDir)) {
            throwError(strWhere + QStringLiteral(" (") + qt_error_string(iError) + QLatin1Char(')'));
            return false;
        }
        return true;
    }
    // Started this way the program belongs to the entry, and processClose or processCloseAll kills
    // it if it still runs.
    QProcess *pProcess = pEntry->m_pProcess;
    pProcess->setWorkingDirectory(pEntry->m_strWorkingDir);
    // Nobody reads what it writes.
    pProcess->setStandardOutputFile(QProcess::nullDevice());
    pProcess->setStandardErrorFile(QProcess::nullDevice());
    pProcess->start(pEntry->m_strExecutable, pEntry->m_lParameters, QIODevice::ReadWrite);
    // Waits for the start alone, not for the end, so a later crash does not show in the result.
    if (!pProcess->waitForStarted(-1)) {
        throwError(strWhere + QStringLiteral(" (") + pProcess->errorString() + QLatin1Char(')'));
        return false;
    }
    return true;
}

bool Script::processStart(int hProcess)
{
    // Detached is the default: the program outlives the closing of its handle.
    return processStart(hProcess, true);
}

void Script::processClose(int hProcess)
{
    if (!findProcess(hProcess, true))
        return;
    // The entry leaves the list before the kill, which may wait up to a second, and every later
    // handle moves down by one.
    killProcess(m_listProcesses.takeAt(hProcess).m_pProcess);
}

void Script::processCloseAll()
{
    // The list is emptied before the first kill, so that code run by a process's end finds no
    // entry whose object is being deleted. The copy shares the same pointers, and each is deleted
    // once.
    const QList<ScriptProcess> lProcesses = m_listProcesses;
    m_listProcesses.clear();
    for (const ScriptProcess &process : lProcesses)
        killProcess(process.m_pProcess);
}
