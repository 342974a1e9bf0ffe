// The script functions on files and programs, driven from scripts with real files
// and real programs.

#include "common/childprocesses.h"
#include "common/deadline.h"
#include "common/peakrss.h"
#include "common/sanitized.h"
#include "common/testfiles.h"
#include "core/messagecollector.h"
#include "script/programoutput.h"

#include "scriptfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the script functions on files and programs through a ScriptFixture and checks what they
// leave behind: return values, file contents, traces, error reports and processes. A test loads a
// script text first, which often opens a handle into a script variable, and later calls to value()
// go on using that variable, so their order matters. The file tests compare with the file read
// back from outside the script. The process tests run real shell programs and watch them through
// /proc and their process groups, polling where a program works on after the call. The cap on
// program output is checked directly on ProgramOutput and again through processExecute.
QString readAll(const QString &strPath)
{
    QFile file(strPath);
    // A missing file gives a null text, which compares equal to the empty text of an empty file. A
    // test that has to tell them apart checks for existence as well.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The descriptors this process holds open.
// The error report texts without their positions.
bool reportsContain(const ScriptFixture &fixture, const QString &strText)
{
    // A match inside one report is enough, so callers give just the part of the text that matters
    // and leave out positions.
    for (const QString &strReport : fixture.errorReports()) {
        if (strReport.contains(strText))
            return true;
    }
    return false;
}

// The bytes a process has written so far; -1 when unknown.
qint64 writtenBy(qint64 iPid)
{
    for (const QByteArray &baLine : readFileBytes(QStringLiteral("/proc/%1/io").arg(iPid)).split('\n')) {
        // The kernel writes this line as "wchar: 4096", and mid(6) steps over the six characters
        // of the label. It counts bytes passed to write calls, so output into a pipe counts too.
        if (baLine.startsWith("wchar:"))
            return baLine.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// A child of this process that runs the program baName; 0 when there is none.
qint64 childRunning(const QByteArray &baName)
{
    for (const qint64 iPid : childProcesses(QCoreApplication::applicationPid())) {
        // The comm entry ends in a newline, hence the trim. The kernel keeps at most 15 characters
        // of a name there, so a longer baName would not match.
        if (readFileBytes(QStringLiteral("/proc/%1/comm").arg(iPid)).trimmed() == baName)
            return iPid;
    }
    return 0;
}

} // namespace

// Qt Test runs the private slots in the order declared, once for each row where a _data slot
// exists. Tests share no fixture, but the process is common to them: the pipe test sets SIGPIPE to
// ignored and leaves it so for those after it.
class TestScriptFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileFunctions_data();
    void fileFunctions();
    void handlesStayWhenOthersClose();
    void invalidFileHandles();
    void readsAreBoundedAsADevicesLine_data();
    void readsAreBoundedAsADevicesLine();
    void pipeWithoutALineEndIsReadInBoundedPieces();

    void processHandles();
    void processExecute_data();
    void processExecute();
    void programOutputCap_data();
    void programOutputCap();
    void processExecuteLargeOutput_data();
    void processExecuteLargeOutput();
    void processWorkingDirectory();
    void processStart_data();
    void processStart();
    void detachedChildSurvivesClose();
    void failedStartsLeaveNoDescriptor_data();
    void failedStartsLeaveNoDescriptor();
    void programsTakeSignalsAsUsual_data();
    void programsTakeSignalsAsUsual();
    void closingEndsWhatTheProgramStarted_data();
    void closingEndsWhatTheProgramStarted();
};

// In before and after, a null QString means that there is no file, while an empty but non-null
// one, written QStringLiteral(""), means a file of no bytes. Mixing them up changes what a row
// checks.
void TestScriptFiles::fileFunctions_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("after");

    // f is the file's path; the code's last expression is the result.
    // A failed open gives null, never a number a script could take for a handle.
    QTest::newRow("modes are case-sensitive")
        << "x"
        << "[so.fileOpen(f, 'R'), so.fileOpen(f, 'rW')].map(function (h) { return h === null; }).join()"
        << "true,true"
        << "x";
    // The texts must match exactly: "wr" shows that the order of letters counts, and " r" that
    // blanks are not trimmed.
    QTest::newRow("unknown mode texts give null")
        << "x"
        << "['', 'a', 'r+', 'wr', ' r'].map(function (m) { return so.fileOpen(f, m) === null; }).join()"
        << "true,true,true,true,true"
        << "x";
    QTest::newRow("read mode gives null on a missing file") << QString() << "so.fileOpen(f, 'r') === null"
                                                            << "true" << QString();
    // Uses the project directory in place of f, so data.txt is not created and stays absent.
    QTest::newRow("a directory gives null in every mode")
        << QString()
        << "var d = so.projectDir(); [so.fileOpen(d, 'r'), so.fileOpen(d, 'rw'), so.fileOpen(d, 'w'), so.fileOpen(d)]"
           ".map(function (h) { return h === null; }).join()"
        << "true,true,true,true" << QString();
    // Nothing exists at f here, so f + '/x' lies in a directory that is missing. The modes that
    // create a file do not create the directory for it.
    QTest::newRow("a missing directory gives null")
        << QString()
        << "[so.fileOpen(f + '/x', 'w'), so.fileOpen(f + '/x')].map(function (h) { return h === null; })"
           ".join()"
        << "true,true" << QString();
    // The null of a failed open can be passed on: a write and a size give 0 and a read gives an
    // empty text. The angle brackets make that empty text visible in the joined result.
    QTest::newRow("a failed open is no handle for the file functions")
        << "abc"
        << "var h = so.fileOpen(f, 'R'); [so.fileWrite(h, 'd'), so.fileSize(h), '<' + so.fileRead(h, 3) + '>']"
           ".join()"
        << "0,0,<>"
        << "abc";
    QTest::newRow("an opened file's handle is a number, not null")
        << "abc"
        << "var h = so.fileOpen(f, 'r'); [h !== null, typeof h, so.fileSize(h)].join()"
        << "true,number,3"
        << "abc";
    // After the write the position is at the end of the file, so the seek to 0 is needed to read
    // "ab" back. Asking for 10 characters where 2 are left gives the 2.
    QTest::newRow("one-argument open reads and writes, creating the file")
        << QString() << "var h = so.fileOpen(f); so.fileWrite(h, 'ab'); so.fileSeek(h, 0); so.fileRead(h, 10)"
        << "ab" << "ab";
    QTest::newRow("w empties the file") << "old" << "var h = so.fileOpen(f, 'w'); so.fileSize(h)" << "0" << QStringLiteral("");
    // The seek moves where reads start, not where writes go: "d" lands behind "abc" and gives
    // "abcd", not "dbc". The result 1 is the number of bytes written.
    QTest::newRow("writes append after a seek") << "abc"
                                                << "var h = so.fileOpen(f, 'rw'); so.fileSeek(h, 0); so.fileWrite(h, 'd')"
                                                << "1" << "abcd";
    // A failed write answers all bits set, 18446744073709551615.
    QTest::newRow("write on a read-only file fails") << "abc"
                                                     << "var h = so.fileOpen(f, 'r'); var n = so.fileWrite(h, 'd');"
                                                        "[n === 18446744073709551615, n > 0].join()"
                                                     << "true,true"
                                                     << "abc";
    // On Linux /dev/full opens normally and refuses writes for want of space. The write call
    // itself must answer the failure; data left in a buffer would look written and fail only
    // later.
    QTest::newRow("write on a full device fails")
        << QString() << "var h = so.fileOpen('/dev/full', 'w'); so.fileWrite(h, 'd') === 18446744073709551615"
        << "true" << QString();
    // A closed handle gives 0, unlike the all-bits-set answer of a write that failed on an open
    // file, so a script can tell the two apart.
    QTest::newRow("write on a closed handle gives 0")
        << "abc"
        << "var h = so.fileOpen(f, 'rw'); so.fileClose(h); so.fileWrite(h, 'd')"
        << "0"
        << "abc";
    // A read decodes UTF-8, a line read Latin-1: a byte a character.
    QTest::newRow("UTF-8 written, read back as UTF-8 and as a Latin-1 line")
        << QString() << "var h = so.fileOpen(f, 'rw'); var n = so.fileWrite(h, '\\u00e4\\n'); so.fileSeek(h, 0);"
                        "[n, so.fileRead(h, 2), so.fileSeek(h, 0), so.fileReadLine(h)].join('|')"
        << QString::fromUtf8("3|ä|true|\u00c3\u00a4\n") << QString::fromUtf8("ä\n");
    // The end is reached as soon as the second line is read, without a further read that comes
    // back empty. A line keeps its "\n", so even a blank line differs from the empty text at the
    // end.
    QTest::newRow("lines with their terminators, then the end")
        << "one\ntwo\n"
        << "var h = so.fileOpen(f, 'r'); var a = so.fileReadLine(h); var b = so.fileReadLine(h);"
           "[a, b, so.fileAtEnd(h), '<' + so.fileReadLine(h) + '>'].join('|')"
        << "one\n|two\n|true|<>" << "one\ntwo\n";
    // The array's entries are evaluated from left to right, so the second fileExists sees the file
    // already removed.
    QTest::newRow("exists and remove") << "x" << "[so.fileExists(f), so.fileRemove(f), so.fileExists(f)].join()"
                                       << "true,true,false" << QString();
    // The reason of the last failed open or removal, "" once one worked.
    QTest::newRow("last error: an unknown mode")
        << "x" << "so.fileOpen(f, 'R'); so.fileLastError()" << "unknown mode \"R\" (\"r\", \"rw\" or \"w\")" << "x";
    // Compared inside the script, because the path in the message depends on the fixture's
    // directory and cannot stand in the table.
    QTest::newRow("last error: read mode on a missing file")
        << QString() << "so.fileOpen(f, 'r'); so.fileLastError() == 'cannot open ' + f + ': No such file or directory'"
        << "true" << QString();
    // Only the path is required to appear; the rest of the wording is left open.
    QTest::newRow("last error: a write into a missing directory names it")
        << QString() << "so.fileOpen(f + '/x', 'w'); so.fileLastError().indexOf(f + '/x') >= 0" << "true" << QString();
    QTest::newRow("last error: a removal that failed")
        << QString() << "[so.fileRemove(f), so.fileLastError().indexOf(f) >= 0].join()" << "false,true" << QString();
    // The first open fails in order to leave a text behind. Without it, an empty text at the end
    // would not show that anything was cleared.
    QTest::newRow("last error: cleared by an open that worked")
        << "x" << "so.fileOpen(f, 'R'); var h = so.fileOpen(f, 'r'); '<' + so.fileLastError() + '>'" << "<>" << "x";
    QTest::newRow("last error: cleared by a removal that worked")
        << "x" << "so.fileOpen(f, 'R'); so.fileRemove(f); '<' + so.fileLastError() + '>'" << "<>" << QString();
}

void TestScriptFiles::fileFunctions()
{
    QFETCH(QString, before);
    QFETCH(QString, code);
    QFETCH(QString, result);
    QFETCH(QString, after);

    ScriptFixture fixture;
    // The line sets just the path. Each row's code opens the file itself, after before has been
    // written.
    QVERIFY(fixture.load(QStringLiteral("var f = so.projectDir() + '/data.txt';\n")));
    const QString strFile = fixture.path(QStringLiteral("data.txt"));
    // isNull and not isEmpty, so that a row could also ask for an existing file of no bytes.
    if (!before.isNull())
        QVERIFY(writeTextFile(strFile, before));
    QCOMPARE(fixture.value(code).toString(), result);
    // Read while the script may still hold its handle open, as most rows do not close it. What
    // fileWrite has written must therefore be visible to others without a close.
    QCOMPARE(readAll(strFile), after);
    // Needed beside the comparison above, which cannot tell a missing file from an empty one.
    QCOMPARE(QFile::exists(strFile), !after.isNull());
}

// File handles stay bound to their files when another is closed. This differs from process
// handles, which move down, as processHandles shows.
void TestScriptFiles::handlesStayWhenOthersClose()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var d = so.projectDir() + '/';\n"
                                        "var h = [so.fileOpen(d + 'a', 'w'), so.fileOpen(d + 'b', 'w'),"
                                        " so.fileOpen(d + 'c', 'w')];\n")));
    // Handles are numbers a script keeps; none is null.
    QCOMPARE(fixture.value(QStringLiteral("h.every(function (x) { return typeof x == 'number' && x != 0; })")).toBool(),
             true);
    // Were the handles positions in a list, closing the first would make h[1] mean the file c, and
    // "B" would end up there.
    fixture.value(QStringLiteral("so.fileClose(h[0]); so.fileWrite(h[1], 'B'); so.fileWrite(h[2], 'C')"));
    QCOMPARE(fixture.value(QStringLiteral("so.fileWrite(h[0], 'A')")).toInt(), 0);
    QCOMPARE(readAll(fixture.path(QStringLiteral("b"))), QStringLiteral("B"));
    QCOMPARE(readAll(fixture.path(QStringLiteral("c"))), QStringLiteral("C"));
    fixture.value(QStringLiteral("so.fileCloseAll()"));
    // The file b holds one byte by now, so a size of 0 can only mean that the handle is no longer
    // valid.
    QCOMPARE(fixture.value(QStringLiteral("so.fileSize(h[1])")).toInt(), 0);
}

void TestScriptFiles::invalidFileHandles()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var h = so.fileOpen(so.projectDir() + '/x', 'w'); so.fileWrite(h, 'abc');"
                                        "so.fileClose(h);\n")));
    // Four kinds of bad handle: one that was closed, zero, a number not handed out, and null.
    for (const char *pszHandle : {"h", "0", "12345", "null"}) {
        // The marker %1 stands in several places and a single arg() fills them all with the same
        // handle. The leading fileClose shows that closing a bad handle does not stop the script.
        const QString strCode =
            QStringLiteral("so.fileClose(%1); [so.fileWrite(%1, 'z'), '<' + so.fileRead(%1, 3) + '>',"
                           " '<' + so.fileReadLine(%1) + '>', so.fileSeek(%1, 1), so.fileAtEnd(%1), so.fileSize(%1)]"
                           ".join()")
                .arg(QLatin1String(pszHandle));
        // In order: nothing written, two empty reads, a seek that failed, not at the end, and size
        // 0. An invalid handle is thus not reported as being at the end of its file.
        QCOMPARE(fixture.value(strCode).toString(), QStringLiteral("0,<>,<>,false,false,0"));
    }
    // The text from before the close is unchanged, so none of the "z" writes reached the file
    // through its old handle.
    QCOMPARE(readAll(fixture.path(QStringLiteral("x"))), QStringLiteral("abc"));
}

void TestScriptFiles::readsAreBoundedAsADevicesLine_data()
{
    // The rows are built from this constant, so they follow the limit when it changes.
    constexpr qsizetype iMost = MessageCollector::kMaxPendingChars;
    QTest::addColumn<QString>("strPath"); // "" for f, the test's file of the text below
    QTest::addColumn<QByteArray>("baText");
    QTest::addColumn<QString>("strReads"); // script code giving the texts read, in order
    QTest::addColumn<QString>("strPieces"); // each text read: its length, "L" where it ends a line
    QTest::addColumn<int>("iCuts"); // the reads said to be cut
    QTest::addColumn<bool>("bLastCut"); // the last read was cut: fileLastError says so

    // Four reads are more than the rows need, so the trailing "0" pieces also show that reads past
    // the end give empty texts and no cut.
    const QString strLines =
        QStringLiteral("[so.fileReadLine(h), so.fileReadLine(h), so.fileReadLine(h), so.fileReadLine(h)]");
    const auto pieces = [](std::initializer_list<QString> l) { return QStringList(l).join(QLatin1Char(',')); };
    const QString strMost = QString::number(iMost);
    QTest::newRow("/dev/zero: each line read is cut at the limit")
        << "/dev/zero" << QByteArray() << "[so.fileReadLine(h), so.fileReadLine(h)]" << pieces({strMost, strMost}) << 2
        << true;
    // A number far beyond any buffer, and still one a script can hold exactly. The device has no
    // end, so without the limit the call would not return.
    QTest::newRow("/dev/zero: a read of 2^53 bytes is cut at the limit")
        << "/dev/zero" << QByteArray() << "[so.fileRead(h, 9007199254740992)]" << strMost << 1 << true;
    // Asking for exactly the limit leaves nothing out, so the row expects neither a trace nor a
    // last error.
    QTest::newRow("/dev/zero: a read of the limit is whole, and not said")
        << "/dev/zero" << QByteArray() << QStringLiteral("[so.fileRead(h, %1)]").arg(iMost) << strMost << 0 << false;
    // The first read takes the limit of x's. The second takes the other 10 and the line end, 11
    // characters, then "short" with its end makes 6. The last read was not cut, so bLastCut is
    // false although one cut was traced.
    QTest::newRow("a plain file's line longer than the limit: cut, its rest next")
        << QString() << QByteArray(iMost + 10, 'x') + "\nshort\n"
        << strLines << pieces({strMost, QStringLiteral("11L"), QStringLiteral("6L"), QStringLiteral("0")}) << 1
        << false;
    // The limit counts the text of a line without its terminator, so this read is one character
    // longer than the limit and still whole.
    QTest::newRow("a plain file's line of the limit keeps its terminator")
        << QString() << QByteArray(iMost, 'x') + "\nshort\n"
        << strLines
        << pieces({QString::number(iMost + 1) + QLatin1Char('L'), QStringLiteral("6L"), QStringLiteral("0"),
                   QStringLiteral("0")})
        << 0 << false;
    // One byte too many makes a cut, and that byte comes alone in the next read. It has no "L",
    // since no line end follows.
    QTest::newRow("a plain file's line without an end, one past the limit")
        << QString() << QByteArray(iMost + 1, 'x') << strLines
        << pieces({strMost, QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}) << 1 << false;
    // The two bytes of an a-umlaut across the limit: a line read is a byte a
    // character, so the cut falls between them and none is lost.
    QTest::newRow("a plain file's bytes across the limit split between line reads")
        << QString() << QByteArray(iMost - 1, 'x') + "\xc3\xa4\n"
        << strLines
        << pieces({strMost, QStringLiteral("2L"), QStringLiteral("0"), QStringLiteral("0")}) << 1 << false;
    // A regular file ends: its read gives what was asked, whole.
    QTest::newRow("a plain file read whole, larger than the limit: whole, and not said")
        << QString() << QByteArray(iMost + 10, 'x')
        << "[so.fileRead(h, so.fileSize(h)), so.fileRead(h, so.fileSize(h))]"
        << pieces({QString::number(iMost + 10), QStringLiteral("0")}) << 0 << false;
    // The first read takes 5 of the limit plus 10 bytes, the second asks for far more than is left
    // and gets the remaining limit plus 5, and the third finds nothing.
    QTest::newRow("a plain file read in parts of a length asked")
        << QString() << QByteArray(iMost + 10, 'x') << "[so.fileRead(h, 5), so.fileRead(h, 1e15), so.fileRead(h, 1)]"
        << pieces({QStringLiteral("5"), QString::number(iMost + 5), QStringLiteral("0")}) << 0 << false;
    QTest::newRow("a plain file of the limit read with more asked: whole, and not said")
        << QString() << QByteArray(iMost, 'x') << "[so.fileRead(h, 1e15), so.fileRead(h, 1e15)]"
        << pieces({strMost, QStringLiteral("0")}) << 0 << false;
    // The file is one byte longer than the limit, but the two bytes of the umlaut decode to one
    // character, so the length seen by the script equals the limit.
    QTest::newRow("a plain file's character across the limit: read whole")
        << QString() << QByteArray(iMost - 1, 'x') + "\xc3\xa4"
        << "[so.fileRead(h, 1e15), so.fileRead(h, 1e15)]" << pieces({strMost, QStringLiteral("0")}) << 0 << false;
}

// A line read, and a read of a device or a pipe, give at most as much as a
// device's unended line before it is cut, whatever is asked and however long
// the line: the call returns, the cut is said (traced and in fileLastError),
// and what is cut comes in the next read, a UTF-8 character whole. A regular
// file's read gives what was asked, whole.
void TestScriptFiles::readsAreBoundedAsADevicesLine()
{
    QFETCH(QString, strPath);
    QFETCH(QByteArray, baText);
    QFETCH(QString, strReads);
    QFETCH(QString, strPieces);
    QFETCH(int, iCuts);
    QFETCH(bool, bLastCut);

    ScriptFixture fixture;
    const QString strFile = fixture.path(QStringLiteral("long.txt"));
    if (strPath.isEmpty()) {
        QFile file(strFile);
        // Comparing the count catches a short write. The block closes the file, which flushes it,
        // before the script opens it.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(baText) == baText.size());
        // From here strPath names the file that was read in either case, which the trace check
        // below and the choice of the whole-text check rely on.
        strPath = strFile;
    }
    QVERIFY(fixture.load(QStringLiteral("var h = so.fileOpen('%1', 'r');\n").arg(strPath)));
    QVERIFY(fixture.value(QStringLiteral("h !== null")).toBool());
    // Each text becomes its length, with "L" if it ends a line, so "abc\n" reads as 4L. The
    // variable r stays in the script and is joined again further down.
    QCOMPARE(fixture
                 .value(QStringLiteral("var r = %1; r.map(function (s) {"
                                       " return s.length + (s.endsWith('\\n') ? 'L' : ''); }).join()")
                            .arg(strReads))
                 .toString(),
             strPieces);
    // Whole: the pieces are the file's text (a line read a byte a character).
    if (strPath == strFile)
        QCOMPARE(fixture.value(QStringLiteral("r.join('')")).toString(),
                 strReads.contains(QLatin1String("fileReadLine")) ? QString::fromLatin1(baText)
                                                                  : QString::fromUtf8(baText));
    const QString strSaid = QStringLiteral("cut at %1 bytes").arg(MessageCollector::kMaxPendingChars);
    QCOMPARE(fixture.traces().filter(strSaid).size(), iCuts);
    // Counts the path across all the cut messages, so each must name the file that was read and
    // not just say that something was cut.
    QVERIFY(fixture.traces().filter(strSaid).join(QLatin1Char('\n')).count(strPath) == iCuts);
    // Said to the script by its last read.
    const QString strLast = fixture.value(QStringLiteral("so.fileLastError()")).toString();
    // Compares two truth values, so the row also fails when an old cut message is still there
    // after a read that was whole.
    QVERIFY2(strLast.contains(strSaid) == bLastCut, qPrintable(strLast));
}

// A named pipe whose writer never ends a line and keeps its end open: each
// read (of a line, or of more than the limit) returns with what there is, at
// most the limit, and the pieces are what was written, in order.
void TestScriptFiles::pipeWithoutALineEndIsReadInBoundedPieces()
{
    constexpr qsizetype iMost = MessageCollector::kMaxPendingChars;
    // The writer learns of a reader gone by an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    ScriptFixture fixture;
    const QString strPipe = fixture.path(QStringLiteral("pipe"));
    QVERIFY(::mkfifo(QFile::encodeName(strPipe).constData(), 0600) == 0);
    // The script must open its end first: opening a pipe for writing blocks until there is a
    // reader, and the writer's open further down runs on this same thread.
    QVERIFY(fixture.load(QStringLiteral("var h = so.fileOpen('%1', 'r');\n").arg(strPipe)));
    QVERIFY(fixture.value(QStringLiteral("h !== null")).toBool());
    // Three times the limit and more, then the writer holds its end open.
    const QByteArray baWritten = QByteArray(3 * iMost + 5, 'a');
    // Written by the writer thread and read by the test's thread, hence atomic.
    std::atomic<bool> bDone{false};
    const int iWriter = ::open(QFile::encodeName(strPipe).constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(iWriter >= 0);
    // A pipe holds a limited amount and then makes the writer wait, so writing and reading cannot
    // share one thread here.
    std::thread writer([&] {
        const char *p = baWritten.constData();
        qsizetype iLeft = baWritten.size();
        while (iLeft > 0) {
            const ssize_t i = ::write(iWriter, p, size_t(qMin<qsizetype>(iLeft, 4096)));
            // Once the reader has closed, write gives an error and the loop ends. This is how the
            // thread gets free if the test stops early.
            if (i <= 0)
                break;
            // A write may take fewer bytes than offered, so the position moves by what was taken.
            p += i;
            iLeft -= i;
        }
        bDone = true;
    });
    // Runs on every way out, including a failed check. The script's handle is closed first, so
    // that a writer stuck in write gets its error; joining before that could wait without end.
    // Leaving a thread unjoined would terminate the program.
    const auto joinWriter = qScopeGuard([&] {
        fixture.value(QStringLiteral("so.fileClose(h)"));
        writer.join();
        ::close(iWriter);
    });
    // Lines read and reads of more than the limit, in turn, until all came.
    QByteArray baRead;
    qsizetype iLongest = 0;
    int iReadsGiving = 0;
    QElapsedTimer clock;
    clock.start();
    // Even turns read a line, odd turns ask for far more than the limit. The deadline ends the
    // loop if the rest does not come, and the size check below then fails.
    for (int i = 0; baRead.size() < baWritten.size() && clock.elapsed() < testDeadlineMs(); ++i) {
        const bool bLine = i % 2 == 0;
        const QString strPiece =
            fixture.value(bLine ? QStringLiteral("so.fileReadLine(h)") : QStringLiteral("so.fileRead(h, 1e15)"))
                .toString();
        iLongest = qMax(iLongest, strPiece.size());
        // Counts only the fileRead calls that gave something. Otherwise the line reads could have
        // fetched it all and the other kind would go unchecked.
        iReadsGiving += !bLine && !strPiece.isEmpty() ? 1 : 0;
        baRead += strPiece.toUtf8();
        // An empty piece here means that the writer has nothing in the pipe yet, not that the file
        // has ended, so the loop goes on.
        if (strPiece.isEmpty())
            QThread::yieldCurrentThread();
    }
    // The sizes are compared on their own because they say more in a failure than a very long text
    // would.
    QCOMPARE(baRead.size(), baWritten.size());
    QVERIFY(baRead == baWritten);
    QVERIFY2(iLongest <= iMost, qPrintable(QString::number(iLongest)));
    QVERIFY(iReadsGiving > 0);
    QVERIFY(bDone);
}

// Process handles are positions in a list: they start at 0 and move down when an earlier one is
// closed, so a script has to adjust the numbers it keeps.
void TestScriptFiles::processHandles()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var a = so.processOpen('/bin/sh'); var b = so.processOpen('/bin/sh');"
                                        "var c = so.processOpen('/bin/sh');\n")));
    QCOMPARE(fixture.value(QStringLiteral("[a, b, c].join()")).toString(), QStringLiteral("0,1,2"));
    // Closing the first moves the others down; closing 2 then throws.
    QCOMPARE(fixture.value(QStringLiteral("so.processClose(0); try { so.processClose(2); 'no' } catch (e) { '' + e }"))
                 .toString(),
             QStringLiteral("Error: Invalid process handle: 2"));
    fixture.clearSpies();
    // Two reports are expected below, one for each call, so a bad handle in the first does not
    // keep the script from reaching the second.
    QCOMPARE(fixture.value(QStringLiteral("so.processSetParameter(-1, 'x'); so.processExecute(-1)")).toBool(), false);
    QCOMPARE(fixture.errorReports().size(), 2);
    QVERIFY(reportsContain(fixture, QStringLiteral("Invalid process handle: -1")));
    fixture.clearSpies();
    // A failed processOpen gives -1, not the null of fileOpen. The check above shows that -1 is
    // itself refused as a handle, so passing it on is reported.
    QCOMPARE(fixture.value(QStringLiteral("[so.processOpen('/no/such/program'), so.processOpen('/bin/sh', '/no/dir')]"
                                          ".join()"))
                 .toString(),
             QStringLiteral("-1,-1"));
    QVERIFY(reportsContain(fixture, QStringLiteral("processOpen: strExecutable does not exist: /no/such/program")));
    QVERIFY(reportsContain(fixture, QStringLiteral("processOpen: strWorkingDir does not exist: /no/dir")));
}

void TestScriptFiles::processExecute_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("shellCode");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<QString>("report");

    QTest::newRow("one line") << "/bin/sh" << "echo hello" << true << QStringList{"out: hello"} << QString();
    // The output is traced once as a whole: the line end between a and b stays and the last one is
    // taken off.
    QTest::newRow("two lines in one trace") << "/bin/sh" << "echo a; echo b" << true << QStringList{"out: a\nb"}
                                            << QString();
    QTest::newRow("output without line end stays whole") << "/bin/sh" << "printf abc" << true
                                                         << QStringList{"out: abc"} << QString();
    // Of two line ends only the last goes, so "x\r\n\r\n" becomes "x\r\n". The doubled backslashes
    // leave the escapes for the shell's printf to turn into characters.
    QTest::newRow("one CR LF taken off") << "/bin/sh" << "printf 'x\\r\\n\\r\\n'" << true
                                         << QStringList{"out: x\r\n"} << QString();
    // Standard output and error output come as two traces, output first, each with the prefix.
    QTest::newRow("output then error output") << "/bin/sh" << "echo o; echo e >&2" << true
                                              << QStringList{"out: o", "out: e"} << QString();
    QTest::newRow("a non-zero exit code still succeeds")
        << "/bin/sh"
        << "echo out; exit 3" << true << QStringList{"out: out"} << QString();
    // The shell kills itself. Ending by a signal counts as a failure, where an exit code of 3 does
    // not.
    QTest::newRow("crash is a failure") << "/bin/sh" << "kill -9 $$" << false << QStringList() << "Could not execute in";
    // The path "/" exists, so processOpen accepts it and the failure comes only when it is
    // started. The null shell code means that no parameters are set.
    QTest::newRow("a directory cannot run")
        << "/" << QString() << false << QStringList() << "processExecute: Could not execute in:";
}

void TestScriptFiles::processExecute()
{
    QFETCH(QString, executable);
    QFETCH(QString, shellCode);
    QFETCH(bool, result);
    QFETCH(QStringList, traces);
    QFETCH(QString, report);

    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var h = so.processOpen('%1');\n").arg(executable)));
    // Set from C++ and not in script text, so the quotes and backslashes of the shell code need no
    // second round of escaping.
    if (!shellCode.isNull()) {
        fixture.script().processSetParameter(0, QStringLiteral("-c"));
        fixture.script().processSetParameter(0, shellCode);
    }
    QCOMPARE(fixture.value(QStringLiteral("so.processExecute(h, 'out: ')")).toBool(), result);
    // Compares the whole list, so an extra trace or another order fails as well.
    QCOMPARE(fixture.traces(), traces);
    if (report.isEmpty())
        QVERIFY(fixture.errorReports().isEmpty());
    else
        QVERIFY2(reportsContain(fixture, report), qPrintable(fixture.errorReports().join('\n')));
}

void TestScriptFiles::programOutputCap_data()
{
    // Pieces as the program's pipe gives them; the text and the bytes noted as
    // left out (-1: no note) after the cap's bytes of "x" minus the offset.
    QTest::addColumn<int>("capOffset");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<qint64>("leftOut");

    // The offset cancels the cap and the head is empty. The pieces make "a\r\nb\n", and only the
    // last line end is taken off.
    QTest::newRow("under the cap: one line end taken off")
        << -int(ProgramOutput::CapBytes) << QByteArrayList{"a\r\n", "b\n"} << "a\r\nb" << qint64(-1);
    // The head leaves room for two bytes, which the umlaut fills exactly, so the cap is reached
    // but not passed.
    QTest::newRow("under the cap: a multi-byte character at the end stays")
        << -2 << QByteArrayList{"\xc3\xa4"} << QString::fromUtf8("\xc3\xa4") << qint64(-1);
    // One byte of room is left: "y" fits, "z" and the four digits do not, which makes 5 left out.
    QTest::newRow("pieces across the cap: the rest counted") << -1 << QByteArrayList{"yz", "1234"} << "y" << qint64(5);
    // One byte of room for a character of two. Half of it would not be valid UTF-8, so both bytes
    // count as left out and the text ends one byte short of the cap.
    QTest::newRow("a character the cap cuts into is left out whole")
        << -1 << QByteArrayList{"\xc3\xa4"} << QString() << qint64(2);
    // Three bytes of room for a character of four, so all 4 are left out.
    QTest::newRow("a four-byte character cut after three")
        << -3 << QByteArrayList{"\xf0\x9f\x98\x80"} << QString() << qint64(4);
    // The character fills the last four bytes and only the newline is beyond, which also covers
    // the singular "byte" in the note.
    QTest::newRow("a four-byte character that ends at the cap stays, and a line end past it is left out")
        << -4 << QByteArrayList{"\xf0\x9f\x98\x80\n"} << QString::fromUtf8("\xf0\x9f\x98\x80") << qint64(1);
}

// The cap of a program's output: up to it the text is the output as ever, past
// it whole characters up to the cap and a note of the bytes left out.
void TestScriptFiles::programOutputCap()
{
    QFETCH(int, capOffset);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QString, tail);
    QFETCH(qint64, leftOut);

    ProgramOutput output;
    // The offsets are zero or below, so the head alone does not pass the cap and the pieces decide
    // what happens there.
    const QByteArray baHead(ProgramOutput::CapBytes + capOffset, 'x');
    output.append(baHead);
    qint64 iWritten = baHead.size();
    for (const QByteArray &baPiece : std::as_const(pieces)) {
        output.append(baPiece);
        iWritten += baPiece.size();
    }
    // The size counts what the program wrote, not what was kept: for the row with "yz" and "1234"
    // it is the cap plus 5.
    QCOMPARE(output.size(), iWritten);
    QString strExpected = QString::fromLatin1(baHead) + tail;
    if (leftOut >= 0)
        strExpected += QStringLiteral("\n[%1 more %2 of output left out]")
                           .arg(leftOut)
                           .arg(leftOut == 1 ? QLatin1String("byte") : QLatin1String("bytes"));
    const QString strText = output.text();
    // The length and the last 64 characters come first, as a failure prints them in readable form.
    // The whole text is then compared as a plain yes or no.
    QCOMPARE(strText.size(), strExpected.size());
    QCOMPARE(strText.right(64), strExpected.right(64));
    QVERIFY(strText == strExpected);
}

void TestScriptFiles::processExecuteLargeOutput_data()
{
    // What the program writes (a run of "a"), -1 for without end; how long the
    // receiver of the trace takes to handle it, as a viewer with a long line.
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("receiverMs");

    constexpr qint64 MB = 1000 * 1000;
    const qint64 iCap = ProgramOutput::CapBytes;
    // Reading is some times slower under the sanitizers: the big sizes shrink
    // there, all still well over the cap.
    const qint64 iShrink = Sanitized ? 5 : 1;
    QTest::newRow("1 MB, whole") << 1 * MB << 0;
    // These two rows sit on either side of the edge: the first has no note, the second notes one
    // byte.
    QTest::newRow("just the cap, whole") << iCap << 0;
    QTest::newRow("one byte over the cap") << iCap + 1 << 0;
    // With the sanitizers the sizes are 20, 12 and 40 million bytes instead of 20, 60 and 200.
    for (const qint64 iBytes : {20 * MB, 60 * MB / iShrink, 200 * MB / iShrink})
        QTest::addRow("%lld bytes", iBytes) << iBytes << 0;
    // The receiver's delay falls inside the call, so the row shows that a slow viewer does not
    // turn into a timeout either.
    QTest::addRow("%lld bytes to a receiver slow to take the trace", 20 * MB / iShrink)
        << 20 * MB / iShrink << scaledMs(1500);
    QTest::newRow("a program writing until it is stopped") << qint64(-1) << 0;
}

// Output of any size: the call returns true without "Runtime timeout" (reading
// and tracing the output count as the wait), one trace holds the output up to
// the cap and a note of what was left out, and the memory it costs is bounded,
// also for a program that never stops writing until its script is stopped.
void TestScriptFiles::processExecuteLargeOutput()
{
    QFETCH(qint64, bytes);
    QFETCH(int, receiverMs);
    const bool bForever = bytes < 0;
    const qint64 iCap = ProgramOutput::CapBytes;

    ScriptFixture fixture;
    // Starts as a text, so a call that was stopped before it returned shows as "not returned" in
    // the line printed below.
    QVERIFY(fixture.load(QStringLiteral("var ok = 'not returned';\n")));
    if (bForever) {
        QCOMPARE(fixture.value(QStringLiteral("so.processOpen('/usr/bin/yes')")).toInt(), 0);
    } else {
        QCOMPARE(fixture.value(QStringLiteral("so.processOpen('/bin/sh')")).toInt(), 0);
        fixture.script().processSetParameter(0, QStringLiteral("-c"));
        // Writes exactly the number of bytes asked for: head takes that many NUL bytes and tr
        // turns each into an "a". There is no line end that could be taken off.
        fixture.script().processSetParameter(0, QStringLiteral("head -c %1 /dev/zero | tr '\\0' a").arg(bytes));
    }
    QObject::connect(&fixture.script(), &Script::command, &fixture.script(), [receiverMs](const Message &mMsg) {
        if (receiverMs > 0 && mMsg.m_strMetadata == QLatin1String("trace"))
            QThread::msleep(static_cast<unsigned long>(receiverMs));
    });

    // The endless one is stopped, as its project closing does, after a few
    // seconds in which it has written far more than the cap (given up on after
    // a while, should the runner be that slow).
    const qint64 iToWrite = Sanitized ? 64 * 1000 * 1000 : 256 * 1000 * 1000;
    qint64 iChild = 0;
    qint64 iWritten = 0;
    QElapsedTimer clock;
    QTimer poll;
    // The timer fires only while an event loop runs, so this relies on processExecute handling
    // events while it waits for the program.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        // The program starts only within the call timed below, so the search is repeated at each
        // tick until it is found.
        if (iChild == 0)
            iChild = childRunning("yes");
        // writtenBy gives -1 once the process is gone, and qMax then keeps the last real count.
        if (iChild != 0)
            iWritten = qMax(iWritten, writtenBy(iChild));
        // Normally both the amount and the three seconds must be reached. Half the test's deadline
        // is the way out on a slow machine, which leaves time for the checks after it.
        if ((iWritten >= iToWrite && clock.elapsed() >= 3000) || clock.elapsed() > testDeadlineMs() / 2) {
            fixture.script().requestStop(QStringLiteral("the project is closing"));
            poll.stop();
        }
    });
    if (bForever)
        poll.start(20);

    // Reset just before the call, so that the peak of earlier rows does not hide or add to this
    // one. Under the sanitizers it is not measured.
    const bool bPeakKnown = !Sanitized && resetPeakRss();
    const qint64 iPeakBefore = bPeakKnown ? peakRss() : 0;
    clock.start();
    fixture.run(QStringLiteral("ok = so.processExecute(0, 'out: ');"));
    // Taken before the reports and the peak are looked at, so that the printed time is that of the
    // call alone.
    const qint64 iTookMs = clock.elapsed();
    const qint64 iGrowth = bPeakKnown ? peakRss() - iPeakBefore : 0;
    const QStringList lReports = fixture.errorReports();
    qInfo("%lld bytes: %s in %lld ms, %s, peak memory grew by %s", bForever ? iWritten : bytes,
          qPrintable(fixture.value(QStringLiteral("'' + ok")).toString()), iTookMs,
          lReports.join(u'\n').contains(QLatin1String("Runtime timeout")) ? "Runtime timeout" : "no timeout",
          bPeakKnown ? qPrintable(QStringLiteral("%1 MB").arg(iGrowth / (1024 * 1024))) : "(not measured)");

    if (bForever) {
        // Without a child found, the check that its /proc entry is gone would say nothing. An
        // ended child keeps that entry until its parent has waited for it.
        QVERIFY2(iChild != 0, "yes never ran");
        QVERIFY2(!lReports.join(u'\n').contains(QLatin1String("Runtime timeout")), qPrintable(lReports.join(u'\n')));
        // Ended and reaped by the call.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(iChild)));
    } else {
        QVERIFY2(lReports.isEmpty(), qPrintable(lReports.join(u'\n')));
        QCOMPARE(fixture.value(QStringLiteral("ok")).toBool(), true);
        const QStringList lTraces = fixture.traces();
        QCOMPARE(lTraces.size(), 1);
        // Up to the cap the trace is the prefix and all the output. Beyond it come the cap's worth
        // of "a" and the note, so one byte over gives "[1 more byte of output left out]".
        QString strExpected = QStringLiteral("out: ") + QString(qMin(bytes, iCap), QLatin1Char('a'));
        if (bytes > iCap)
            strExpected += QStringLiteral("\n[%1 more %2 of output left out]")
                               .arg(bytes - iCap)
                               .arg(bytes - iCap == 1 ? QLatin1String("byte") : QLatin1String("bytes"));
        const QString &strTrace = lTraces.constFirst();
        // Compared as yes or no with a message of our own, which gives just the lengths and the
        // last 48 characters of texts that may be very long.
        QVERIFY2(strTrace == strExpected,
                 qPrintable(QStringLiteral("%1 characters ending \"%2\", not %3 ending \"%4\"")
                                .arg(strTrace.size())
                                .arg(strTrace.right(48))
                                .arg(strExpected.size())
                                .arg(strExpected.right(48))));
    }
    // A QString takes two bytes a character, so the capped text alone needs twice the cap. The
    // rest is a fixed allowance, and the bound does not grow with what the program writes.
    if (bPeakKnown)
        QVERIFY2(iGrowth < 2 * iCap + 64LL * 1024 * 1024, qPrintable(QString::number(iGrowth)));
}

void TestScriptFiles::processWorkingDirectory()
{
    ScriptFixture fixture;
    QTemporaryDir other;
    const QString strCurrent = QDir::currentPath();
    // The first program is opened without a directory and the second with one, so both the default
    // and the given directory are checked.
    QVERIFY(fixture.load(QStringLiteral("var a = so.processOpen('/bin/sh'); so.processSetParameter(a, '-c');"
                                        "so.processSetParameter(a, 'pwd');"
                                        "var b = so.processOpen('/bin/sh', '%1'); so.processSetParameter(b, '-c');"
                                        "so.processSetParameter(b, 'pwd');\n")
                             .arg(other.path())));
    // The second program runs only if the first succeeded, which also fixes the order of the two
    // traces.
    QVERIFY(fixture.value(QStringLiteral("so.processExecute(a) && so.processExecute(b)")).toBool());
    // Without a directory given, the project's is used. Both expected paths have their symbolic
    // links resolved, as the temporary directory may be reached through one.
    QCOMPARE(fixture.traces(), (QStringList{QDir(fixture.dir()).canonicalPath(), QDir(other.path()).canonicalPath()}));
    // The program's own directory is not touched.
    QCOMPARE(QDir::currentPath(), strCurrent);
}

void TestScriptFiles::processStart_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("detached");
    QTest::addColumn<bool>("result");

    QTest::newRow("attached program runs") << "/bin/sh" << false << true;
    QTest::newRow("attached non-program fails") << "/" << false << false;
    QTest::newRow("detached program runs") << "/bin/sh" << true << true;
    QTest::newRow("detached non-program fails") << "/" << true << false;
}

void TestScriptFiles::processStart()
{
    QFETCH(QString, executable);
    QFETCH(bool, detached);
    QFETCH(bool, result);

    ScriptFixture fixture;
    // The relative name "started" also checks the working directory: the file turns up in the
    // project's directory only if the program was started there.
    QVERIFY(fixture.load(QStringLiteral("var h = so.processOpen('%1'); so.processSetParameter(h, '-c');"
                                        "so.processSetParameter(h, 'echo $PPID > started');\n")
                             .arg(executable)));
    QCOMPARE(fixture.value(QStringLiteral("so.processStart(h, %1)").arg(detached ? "true" : "false")).toBool(), result);
    // A report is there exactly when the start failed, so a failure without a report and a success
    // with one are both caught.
    QCOMPARE(fixture.errorReports().isEmpty(), result);
    // A start that worked returns before the program is done, so the file is waited for. A failed
    // start is known at once, also for a detached program.
    if (!result)
        QVERIFY(reportsContain(fixture, QStringLiteral("processStart: Could not execute in: '")));
    else
        NORVEX_TRY_VERIFY(!readAll(fixture.path(QStringLiteral("started"))).isEmpty());
}

void TestScriptFiles::detachedChildSurvivesClose()
{
    // Declared outside the block, so that the directory is still there when the child writes after
    // the fixture is gone.
    QTemporaryDir dir;
    const QString strMark = dir.filePath(QStringLiteral("mark"));
    {
        ScriptFixture fixture;
        // processStart without its second argument starts the program detached. The sleep keeps it
        // running past processClose and the end of the fixture, so the mark can only come from a
        // child that outlived both.
        QVERIFY(fixture.load(QStringLiteral("var h = so.processOpen('/bin/sh'); so.processSetParameter(h, '-c');"
                                            "so.processSetParameter(h, 'sleep 0.3; echo done > %1');"
                                            "so.processStart(h); so.processClose(h);\n")
                                 .arg(strMark)));
    }
    // The host is gone; the child still writes.
    NORVEX_TRY_COMPARE(readAll(strMark), QStringLiteral("done\n"));
}

void TestScriptFiles::failedStartsLeaveNoDescriptor_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("function");

    const QList<std::pair<const char *, const char *>> lCalls{{"processExecute(h, 'out: ')", "processExecute"},
                                                              {"processExecute(h)", "processExecute"},
                                                              {"processStart(h, false)", "processStart"},
                                                              {"processStart(h, true)", "processStart"},
                                                              {"processStart(h)", "processStart"}};
    for (const char *pszProgram :
         {"a directory", "a file without the execute bit", "a missing interpreter", "an interpreter that may not run",
          "text without #!", "a file removed after opening", "a working directory removed after opening"}) {
        // Seven programs by five calls make 35 rows. The third column is the function name alone,
        // as the error report begins with it.
        for (const auto &call : lCalls) {
            QTest::addRow("%s, %s", pszProgram, call.first)
                << QString::fromLatin1(pszProgram) << QString::fromLatin1(call.first)
                << QString::fromLatin1(call.second);
        }
    }
}

void TestScriptFiles::failedStartsLeaveNoDescriptor()
{
    QFETCH(QString, program);
    QFETCH(QString, call);
    QFETCH(QString, function);

    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var n = 0;\n")));
    const QString strWorkingDir = fixture.path(QStringLiteral("wd"));
    QVERIFY(QDir().mkpath(strWorkingDir));
    QString strProgram = fixture.path(QStringLiteral("program"));
    // The kernel refuses each of these in its own way. Text without "#!" must fail as well,
    // although some ways of starting a program would hand it to a shell. The fixture's main.js
    // serves as an interpreter that is there but is no program.
    if (program == QLatin1String("a directory"))
        strProgram = strWorkingDir;
    else if (program == QLatin1String("a file without the execute bit"))
        QVERIFY(writeProgramFile(strProgram, "#!/bin/sh\nexit 0\n", false));
    else if (program == QLatin1String("a missing interpreter"))
        QVERIFY(writeProgramFile(strProgram, "#!/no/such/interpreter\n", true));
    else if (program == QLatin1String("an interpreter that may not run"))
        QVERIFY(
            writeProgramFile(strProgram, "#!" + QFile::encodeName(fixture.path(QStringLiteral("main.js"))) + '\n', true));
    else if (program == QLatin1String("text without #!"))
        QVERIFY(writeProgramFile(strProgram, "exit 0\n", true));
    else
        QVERIFY(writeProgramFile(strProgram, "#!/bin/sh\nexit 0\n", true));
    // Opening must work in all rows, as the path and the directory still exist. This way the
    // failure falls to the start.
    QCOMPARE(
        fixture.value(QStringLiteral("var h = so.processOpen('%1', '%2'); h").arg(strProgram, strWorkingDir)).toInt(),
        0);
    // Removed only now, because processOpen refuses a path that does not exist and the start would
    // then not be tried.
    if (program == QLatin1String("a file removed after opening"))
        QVERIFY(QFile::remove(strProgram));
    if (program == QLatin1String("a working directory removed after opening"))
        QVERIFY(QDir(strWorkingDir).removeRecursively());

    // One attempt first, so that whatever a first start sets up is not counted.
    const QString strAttempt = QStringLiteral("if (so.%1) ++n; n").arg(call);
    // The count n goes up only when a start reports success, so it has to stay 0 through all
    // attempts.
    QCOMPARE(fixture.value(strAttempt).toInt(), 0);
    const int iBefore = openDescriptors();
    // With 20 attempts, a descriptor lost at each start would add 20, while fewer than 10 more are
    // tolerated.
    constexpr int Attempts = 20;
    for (int i = 0; i < Attempts; ++i)
        fixture.value(strAttempt);
    // A leak keeps one a start; the process's other threads may open one meanwhile.
    QVERIFY2(openDescriptors() < iBefore + Attempts / 2,
             qPrintable(QStringLiteral("%1 descriptors before, %2 after %3 attempts")
                            .arg(iBefore)
                            .arg(openDescriptors())
                            .arg(Attempts)));
    QCOMPARE(fixture.value(QStringLiteral("n")).toInt(), 0);
    QVERIFY(fixture.traces().isEmpty());
    const QStringList lReports = fixture.errorReports();
    // One report for each of the 20 counted attempts and one for the attempt before them, 21 in
    // all.
    QCOMPARE(lReports.size(), Attempts + 1);
    // The texts go in with one arg() call, so a percent sign in a path is not taken for another
    // marker.
    const QString strText =
        QStringLiteral("%1: Could not execute in: '%2': %3").arg(function, strWorkingDir, strProgram);
    QVERIFY2(lReports.constLast().contains(strText), qPrintable(lReports.constLast()));
    fixture.value(QStringLiteral("so.processCloseAll()"));
}

void TestScriptFiles::programsTakeSignalsAsUsual_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("processStart detached") << "so.processStart(h, true)";
    QTest::newRow("processStart attached") << "so.processStart(h, false)";
    QTest::newRow("processExecute") << "so.processExecute(h)";
}

// What the host ignores or blocks (the program's end ignores the end
// signals) is not handed to the programs a script starts.
void TestScriptFiles::programsTakeSignalsAsUsual()
{
    QFETCH(QString, call);
    // Declared before the fixture, so it is in force when the program starts and is destroyed
    // after the fixture.
    const SignalsHeldOff held;

    ScriptFixture fixture;
    const QString strOut = fixture.path(QStringLiteral("signals"));
    QFile script(fixture.path(QStringLiteral("signals.sh")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The output goes to a side file that is then renamed. A rename within a directory shows the
    // whole file or nothing, so the polling below does not see half a text.
    script.write(kSaySignalsHeld + " > \"$1.part\" && mv \"$1.part\" \"$1\"\n");
    script.close();
    // The shell gets the script file and the output path as its two parameters, and the second
    // arrives there as $1.
    QVERIFY(fixture.load(QStringLiteral("var h = so.processOpen('/bin/sh'); so.processSetParameter(h, '%1');"
                                        "so.processSetParameter(h, '%2');\n")
                             .arg(script.fileName(), strOut)));
    QVERIFY(fixture.value(call).toBool());
    NORVEX_TRY_COMPARE(readAll(strOut), QString::fromLatin1(kNoSignalsHeld));
    fixture.value(QStringLiteral("so.processCloseAll()"));
}

void TestScriptFiles::closingEndsWhatTheProgramStarted_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("close");
    // With wait the shell stays, so its group has two members. Without it the shell ends and
    // leaves the sleep alone in the group.
    const QString strJob = QStringLiteral("sleep 300 & wait");
    const QString strLeft = QStringLiteral("sleep 300 &");
    // An ignored signal stays ignored in the programs a shell starts, so TERM ends neither the
    // shell nor its sleep here. The double quotes matter, since this text is placed in a script
    // string with single quotes.
    const QString strTrapped = QStringLiteral("trap \"\" TERM; sleep 300 & wait");
    // Three ways to close by four programs make twelve rows.
    for (const char *pszClose : {"processClose", "processCloseAll", "host deleted"}) {
        QTest::addRow("background job, %s", pszClose) << "so.processStart(h, false)" << strJob << pszClose;
        QTest::addRow("end signals trapped, %s", pszClose) << "so.processStart(h, false)" << strTrapped << pszClose;
        QTest::addRow("job left by a program that ended, %s", pszClose)
            << "so.processStart(h, false)" << strLeft << pszClose;
        // The sleep keeps the shell's output open for 300 seconds. processExecute must still
        // return when the shell itself has ended, without waiting for that output to close.
        QTest::addRow("job left by an executed program, %s", pszClose) << "so.processExecute(h)" << strLeft << pszClose;
    }
}

// A program a script starts (not detached) runs in a process group of its
// own, which ends with its entry: what it started too.
void TestScriptFiles::closingEndsWhatTheProgramStarted()
{
    QFETCH(QString, start);
    QFETCH(QString, shell);
    QFETCH(QString, close);
    // Held by pointer, so that the row "host deleted" can destroy the fixture in the middle of the
    // test.
    auto pFixture = std::make_unique<ScriptFixture>();
    const QString strPid = pFixture->path(QStringLiteral("pid"));
    // The shell writes its own process id, which is also the id of the group it leads. Writing to
    // a side file and renaming it keeps a half-written number from being read.
    QVERIFY(pFixture->load(QStringLiteral("var h = so.processOpen('/bin/sh'); so.processSetParameter(h, '-c');"
                                          "so.processSetParameter(h, 'echo $$ > %1.part && mv %1.part %1; %2');\n")
                               .arg(strPid, shell)));
    QVERIFY(pFixture->value(start).toBool());
    NORVEX_TRY_VERIFY(!readAll(strPid).isEmpty());
    const qint64 iGroup = readAll(strPid).trimmed().toLongLong();
    NORVEX_TRY_VERIFY(!processGroupMembers(iGroup).isEmpty());
    // The mv belongs to the group too, so it must be gone before members are counted. After that
    // there are two, the shell and its sleep, or only the sleep where the shell has already ended.
    NORVEX_TRY_VERIFY(!processGroupRuns(iGroup, "mv"));
    // The sleep runs.
    NORVEX_TRY_VERIFY(processGroupMembers(iGroup).size() == (shell.endsWith(QLatin1String("wait")) ? 2 : 1));
    if (close == QLatin1String("processClose"))
        pFixture->value(QStringLiteral("so.processClose(h)"));
    else if (close == QLatin1String("processCloseAll"))
        pFixture->value(QStringLiteral("so.processCloseAll()"));
    else
        pFixture.reset();
    // Asks for the group and not the shell's process, because in some rows the shell ended long
    // before and only its sleep is left to find.
    NORVEX_TRY_VERIFY2(processGroupMembers(iGroup).isEmpty(), qPrintable(QStringLiteral("group %1").arg(iGroup)));
}

// Needs no display: the application object is a QCoreApplication, which is enough for the timer in
// the large-output test and for the process id childRunning asks for.
QTEST_GUILESS_MAIN(TestScriptFiles)
#include "tst_scriptfiles.moc"
