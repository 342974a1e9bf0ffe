// Command line, log lines and the pid-file rule of the start-up.

#include "app/startup.h"
#include "common/deadline.h"
#include "common/testfiles.h"
#include "core/globals.h"
#include "devices/platform/processimage.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A log file in a folder of its own taking debug lines while the object lives.
struct OpenedLog
{
    // Must stay declared before strFile, whose initializer asks it for the path. The folder is
    // removed when the object dies, after the destructor body has closed the log inside it.
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("Norvex.log"));

    OpenedLog()
    {
        // The members are initialised by now, so strFile is valid. Both globals are needed for
        // debug lines: an open stream to write to, and quiet switched off.
        g_pLogFile = openLogFile(strFile);
        g_bLogQuiet = false;
    }
    ~OpenedLog()
    {
        // Tests that read the log at their end may have closed it already, so this can be the
        // second call in a row. Quiet is switched on again so that later tests do not try to log.
        closeLogFile();
        g_bLogQuiet = true;
    }
};

// What the program makes of its arguments args, started as the installed program.
CommandLine parsedArgs(QStringList args)
{
    // The parser expects the program's own name as the first entry, as in argv. With it added
    // here, the rows list just what a user would type.
    args.prepend(QStringLiteral("/opt/norvex/norvex"));
    return parseCommandLine(args);
}

} // namespace

// Calls the start-up functions directly, without starting the program: arguments and paths go in
// as plain lists, log output is read back from files, and running instances are played by sleeping
// child processes. The log stream and the quiet flag are globals, so a test that changes them has
// to put them back before the next one runs.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void windowGeometryOption_data();
    void windowGeometryOption();
    void programDirectory_data();
    void programDirectory();
    void projectFilesFromTheStartDirectory_data();
    void projectFilesFromTheStartDirectory();
    void logLines_data();
    void logLines();
    void logFileUnopenable_data();
    void logFileUnopenable();
    void logFileInASharedFolder_data();
    void logFileInASharedFolder();
    void logLineTimeIsLocalTime();
    void logTimeTextAcrossTicks_data();
    void logTimeTextAcrossTicks();
    void logLinesFlushedPerPass();
    void infoLineFromParts_data();
    void infoLineFromParts();
    void infoLinesOfABatch();
    void processImage();
    void pidFile_data();
    void pidFile();
    void pidFileOfRunningInstance();
    void pidFileReleaseOnlyOwn();

private:
    // A child that sleeps until killed; its pid names a running program that is not ours.
    qint64 startSleeper(QProcess &process);
};

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("projects");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("daemon");

    const QString strDefaultLog = QStringLiteral("Norvex.log");
    QTest::newRow("no arguments") << QStringList{} << QStringList{} << strDefaultLog << true << false;
    QTest::newRow("-p and --project") << QStringList{"-p", "a.nvp", "--project", "b.txt"}
                                      << QStringList{"a.nvp", "b.txt"} << strDefaultLog << true << false;
    QTest::newRow("-l stdout logs to standard output") << QStringList{"-l", "stdout"} << QStringList{} << QString()
                                                        << false << false;
    QTest::newRow("--log other.log") << QStringList{"--log", "other.log"} << QStringList{} << "other.log" << false
                                     << false;
    // The names before and after -o both vanish, and so does the start asked for with -s. The
    // marker "--OpenLastProjects" is the whole list.
    QTest::newRow("-o replaces every other project")
        << QStringList{"-p", "a.nvp", "-o", "b.nvp", "-s", "c.nvp"} << QStringList{"--OpenLastProjects"}
        << strDefaultLog << true << false;
    // The second -s still adds its project, but without the "--start:" prefix, so at most one
    // project is started.
    QTest::newRow("only the first -s starts") << QStringList{"-s", "a.nvp", "-s", "b.nvp"}
                                              << QStringList{"--start:a.nvp", "b.nvp"} << strDefaultLog << true << false;
    QTest::newRow("--start") << QStringList{"--start", "a.nvp"} << QStringList{"--start:a.nvp"} << strDefaultLog << true
                             << false;
    QTest::newRow("-d and --daemon") << QStringList{"-d"} << QStringList{} << strDefaultLog << true << true;
    QTest::newRow("--daemon") << QStringList{"--daemon"} << QStringList{} << strDefaultLog << true << true;
    // -P and -D are unknown and skipped. The name after -P is still taken, because it ends in .nvp
    // and so counts as a project by itself.
    QTest::newRow("options are case-sensitive: -P is ignored")
        << QStringList{"-P", "a.nvp", "-D"} << QStringList{"a.nvp"} << strDefaultLog << true << false;
    // Bare arguments need the suffix at their very end, which drops x.nvp.bak and readme.txt. A
    // name given with -p needs none, as b.txt shows further up.
    QTest::newRow("project suffix in any case, nothing after it")
        << QStringList{"X.NVP", "x.nvp.bak", "y.Nvp", "readme.txt"} << QStringList{"X.NVP", "y.Nvp"} << strDefaultLog
        << true << false;
    // "-d" becomes the project and "-s" the log file, so the daemon flag stays off and no start is
    // asked for. Naming a log also switches quiet off.
    QTest::newRow("a value option always takes the next argument")
        << QStringList{"-p", "-d", "-l", "-s"} << QStringList{"-d"} << "-s" << false << false;
    QTest::newRow("no name=value forms") << QStringList{"--log=x.log", "--daemon=1"} << QStringList{} << strDefaultLog
                                         << true << false;
    QTest::newRow("value option without value is ignored") << QStringList{"a.nvp", "-p"} << QStringList{"a.nvp"}
                                                          << strDefaultLog << true << false;
    QTest::newRow("-l without value leaves the log alone") << QStringList{"-l"} << QStringList{} << strDefaultLog
                                                           << true << false;
    QTest::newRow("-s without value does not use up the start")
        << QStringList{"-s"} << QStringList{} << strDefaultLog << true << false;
    // An empty $PROJECT in a script: the daemon is told it was named no project.
    QTest::newRow("an empty name names no project")
        << QStringList{"-d", "-s", "", "-p", "", "--project", "", ""} << QStringList{} << strDefaultLog << true << true;
    // The empty name is skipped without counting as the first -s, so b.nvp still gets the start
    // prefix.
    QTest::newRow("an empty -s does not use up the start")
        << QStringList{"-s", "", "-s", "b.nvp"} << QStringList{"--start:b.nvp"} << strDefaultLog << true << false;
    // Neither "-platform" nor "offscreen" is an option of the program or ends in .nvp, so both are
    // passed over and -d after them is still seen.
    QTest::newRow("toolkit options pass through") << QStringList{"-platform", "offscreen", "-d"} << QStringList{}
                                                  << strDefaultLog << true << true;
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, args);
    const CommandLine cl = parsedArgs(args);
    QTEST(cl.lProjects, "projects");
    QTEST(cl.strLogFile, "logFile");
    QTEST(cl.bLogQuiet, "quiet");
    QTEST(cl.bDaemon, "daemon");
}

void TestStartup::windowGeometryOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QStringList>("projects");
    QTest::newRow("-geometry, as tools/run.sh starts the example")
        << QStringList{"-geometry", "1100x620+40+40", "-s", "a.nvp"} << "1100x620+40+40" << QStringList{"--start:a.nvp"};
    QTest::newRow("-qwindowgeometry") << QStringList{"a.nvp", "-qwindowgeometry", "800x600"} << "800x600"
                                      << QStringList{"a.nvp"};
    // The option takes the next argument whatever it looks like, so the .nvp suffix does not turn
    // it into a project.
    QTest::newRow("its value is no project") << QStringList{"-geometry", "b.nvp"} << "b.nvp" << QStringList{};
    QTest::newRow("none") << QStringList{"a.nvp"} << QString() << QStringList{"a.nvp"};
}

// The toolkit's window size option is read for the main window.
void TestStartup::windowGeometryOption()
{
    QFETCH(QStringList, args);
    const CommandLine cl = parsedArgs(args);
    QTEST(cl.strWindowGeometry, "geometry");
    QTEST(cl.lProjects, "projects");
}

void TestStartup::programDirectory_data()
{
    QTest::addColumn<QString>("argv0");
    QTest::addColumn<QString>("initialDir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute") << "/opt/norvex/bin/norvex" << "/home/u" << "/opt/norvex/bin";
    QTest::newRow("relative to the starting directory") << "bin/norvex" << "/opt/norvex" << "/opt/norvex/bin";
    // Joined to the start directory this is /opt/x/./../norvex/bin/./norvex. The ".." removes x
    // and the single dots go, which leaves /opt/norvex/bin.
    QTest::newRow("dot segments") << "./../norvex/bin/./norvex" << "/opt/x" << "/opt/norvex/bin";
    // A name without a slash is looked up in PATH and not in the start directory. The expected
    // value is found by the same kind of lookup, because the place of sh differs between systems.
    QTest::newRow("found in PATH") << "sh" << "/nowhere"
                                   << QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sh"))).absolutePath();
}

void TestStartup::programDirectory()
{
    QFETCH(QString, argv0);
    QFETCH(QString, initialDir);
    // The leading :: is needed: inside the class the plain name means the test slot, which hides
    // the global function.
    QTEST(::programDirectory(argv0, initialDir), "expected");
}

void TestStartup::projectFilesFromTheStartDirectory_data()
{
    QTest::addColumn<QStringList>("projects");
    QTest::addColumn<QStringList>("resolved");
    QTest::newRow("a name in the start directory") << QStringList{"rel.nvp"} << QStringList{"/home/u/work/rel.nvp"};
    // The result is cleaned as well as joined: /home/u/work/../b.nvp becomes /home/u/b.nvp.
    QTest::newRow("below and above it") << QStringList{"sub/a.nvp", "../b.nvp"}
                                        << QStringList{"/home/u/work/sub/a.nvp", "/home/u/b.nvp"};
    // The path behind "--start:" is resolved and the prefix put back in front, so the mark for
    // starting survives.
    QTest::newRow("started: the prefix stays")
        << QStringList{"--start:p.nvp", "q.nvp"} << QStringList{"--start:/home/u/work/p.nvp", "/home/u/work/q.nvp"};
    QTest::newRow("absolute names as they are")
        << QStringList{"/data/p.nvp", "--start:/data/q.nvp"} << QStringList{"/data/p.nvp", "--start:/data/q.nvp"};
    // The marker is not a file name and must not get the directory in front of it.
    QTest::newRow("the last projects") << QStringList{"--OpenLastProjects"} << QStringList{"--OpenLastProjects"};
}

void TestStartup::projectFilesFromTheStartDirectory()
{
    QFETCH(QStringList, projects);
    QFETCH(QStringList, resolved);
    QCOMPARE(resolveProjectFiles(projects, QStringLiteral("/home/u/work")), resolved);
}

void TestStartup::logLines_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("toLog");
    QTest::addColumn<bool>("toStdout");
    // Debug and warning lines belong in the log file and are dropped when quiet. Info and critical
    // lines go to standard output instead, and quiet does not hold back an info line.
    QTest::newRow("debug, logging") << int(QtDebugMsg) << false << true << false;
    QTest::newRow("warning, logging") << int(QtWarningMsg) << false << true << false;
    QTest::newRow("debug, quiet") << int(QtDebugMsg) << true << false << false;
    QTest::newRow("warning, quiet") << int(QtWarningMsg) << true << false << false;
    QTest::newRow("info, quiet") << int(QtInfoMsg) << true << false << true;
    QTest::newRow("critical, logging") << int(QtCriticalMsg) << false << false << true;
}

// Runs the handler with standard output redirected into a file.
static QByteArray captureStdout(const std::function<void()> &fn, const QString &strFile)
{
    // Text still buffered from before must go out first, or it would end up in the captured file.
    std::fflush(stdout);
    // Keeps a second descriptor of the real standard output, the means of getting it back after
    // the redirection.
    const int iSaved = ::dup(fileno(stdout));
    FILE *pFile = std::fopen(QFile::encodeName(strFile).constData(), "w");
    ::dup2(fileno(pFile), fileno(stdout));
    fn();
    // What fn() printed may still sit in the stdio buffer. It has to be flushed while the
    // descriptor points at the file, or it would appear on the real output and be missing from the
    // result.
    std::fflush(stdout);
    ::dup2(iSaved, fileno(stdout));
    ::close(iSaved);
    std::fclose(pFile);
    QFile file(strFile);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void TestStartup::logLines()
{
    QFETCH(int, type);
    QFETCH(bool, quiet);
    QFETCH(bool, toLog);
    QFETCH(bool, toStdout);

    QTemporaryDir dir;
    const QString strLog = dir.filePath(QStringLiteral("Norvex.log"));
    g_pLogFile = openLogFile(strLog);
    QVERIFY(g_pLogFile);
    g_bLogQuiet = quiet;
    const QString strText = QStringLiteral("ConfigItem::test: caf\u00e9 \u20ac \U0001F600");
    const QByteArray baOut = captureStdout(
        [&] { messageHandler(QtMsgType(type), QMessageLogContext(), strText); }, dir.filePath(QStringLiteral("out")));
    // Closed before the file is read, so that no line is left in the stream's buffer.
    closeLogFile();
    QVERIFY(!g_pLogFile);
    g_bLogQuiet = true;

    QFile log(strLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray baLog = log.readAll();
    const QRegularExpression reLine(QStringLiteral(
        "^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ConfigItem::test: caf\\x{e9} \\? \\?\\?\\n$"));
    QCOMPARE(!baLog.isEmpty(), toLog);
    QCOMPARE(!baOut.isEmpty(), toStdout);
    // No row expects output in both places, so the line is in one of them. In the quiet debug and
    // warning rows both are empty and the pattern is not tried.
    const QByteArray baLine = toLog ? baLog : baOut;
    if (!baLine.isEmpty())
        QVERIFY2(reLine.match(QString::fromLatin1(baLine)).hasMatch(), baLine.constData());
}

// The time in front of a line is the local time it was written at, to the
// millisecond: read the clock before and after and the text lies between.
void TestStartup::logLineTimeIsLocalTime()
{
    QList<QByteArray> lLines;
    QList<QDateTime> lBefore, lAfter;
    {
        const OpenedLog log;
        QVERIFY(g_pLogFile);
        // Lines across a change of second, so that a second's text made anew is checked too.
        const QDateTime tStart = QDateTime::currentDateTime();
        // However often the macro evaluates the lambda, each pass writes one line and adds one
        // entry to both lists, so an index names the same line in all three. It goes on until a
        // second line exists and the clock has passed into a later second.
        NORVEX_TRY_VERIFY([&] {
            lBefore.append(QDateTime::currentDateTime());
            messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("Test::time: line"));
            lAfter.append(QDateTime::currentDateTime());
            return lBefore.size() > 1 && lAfter.constLast().toSecsSinceEpoch() > tStart.toSecsSinceEpoch();
        }());
        closeLogFile();
        QFile file(log.strFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        lLines = file.readAll().split('\n');
    }
    // Splitting after the final line break gives one empty piece more than there are lines.
    QCOMPARE(lLines.size(), lBefore.size() + 1);
    for (int i = 0; i < lBefore.size(); ++i) {
        // The first 23 characters are the date and time without the space that follows them.
        const QDateTime tWritten = QDateTime::fromString(QString::fromLatin1(lLines.at(i).left(23)),
                                                         QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
        QVERIFY2(tWritten.isValid(), lLines.at(i).constData());
        // Both bounds are inclusive, because the clock may show the same millisecond before,
        // during and after the write.
        QVERIFY2(lBefore.at(i) <= tWritten && tWritten <= lAfter.at(i), lLines.at(i).constData());
    }
}

void TestStartup::logTimeTextAcrossTicks_data()
{
    QTest::addColumn<QList<qint64>>("msecs");
    // Built from local date and time, so the date in the text changes exactly here in whatever
    // time zone the test runs.
    const qint64 iMidnight = QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
    const qint64 iNewYear = QDateTime(QDate(2025, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    const qint64 iSecond = iMidnight + 5 * 3600 * 1000 + 7000;
    QTest::newRow("one millisecond after another, and the same again")
        << QList<qint64>{iSecond + 1, iSecond + 1, iSecond + 2, iSecond + 3, iSecond + 3};
    // The step back from +1001 to +999 returns to the earlier second, so text kept for the later
    // one must not be reused.
    QTest::newRow("into the next second and back")
        << QList<qint64>{iSecond + 998, iSecond + 999, iSecond + 1000, iSecond + 1001, iSecond + 999, iSecond + 1000};
    // Both times end in .005 and differ in the second alone; comparing just the millisecond part
    // would repeat the old text.
    QTest::newRow("a second later at the same millisecond") << QList<qint64>{iSecond + 5, iSecond + 1005};
    // 2024 is a leap year, so the first two times lie on 29 February, at 23:59:58.999 and
    // 23:59:59.999, and the next is 1 March.
    QTest::newRow("into the next day") << QList<qint64>{iMidnight - 1001, iMidnight - 1, iMidnight, iMidnight + 1};
    QTest::newRow("into the next month and year")
        << QList<qint64>{iMidnight - 1, iMidnight, iNewYear - 1, iNewYear, iNewYear - 1};
    // Zero is a valid time here and must give a text even when nothing was made before it.
    QTest::newRow("the first moments of the epoch") << QList<qint64>{0, 1, 999, 1000};
}

// The time text of a line is made once per millisecond: whatever came before,
// it is the local time of its own millisecond.
void TestStartup::logTimeTextAcrossTicks()
{
    QFETCH(QList<qint64>, msecs);
    for (const qint64 iMsecs : std::as_const(msecs)) {
        // Qt's own formatting serves as the reference. The trailing space belongs to the text,
        // which makes it 24 bytes long.
        const QByteArray baExpected =
            QDateTime::fromMSecsSinceEpoch(iMsecs).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz ")).toLatin1();
        QCOMPARE(logTimeText(iMsecs), baExpected);
    }
    // Another thread keeps its own text.
    QByteArray baOther;
    // A new thread starts without a text from earlier calls. join() ends it before baOther is
    // read, so the variable needs no lock.
    std::thread([&] { baOther = logTimeText(msecs.constFirst()); }).join();
    QCOMPARE(baOther, logTimeText(msecs.constFirst()));
}

void TestStartup::logFileUnopenable_data()
{
    QTest::addColumn<QString>("strName"); // the -l value, in a temporary folder
    QTest::addColumn<int>("iErrno"); // the reason named
    QTest::newRow("a folder") << "folder" << EISDIR;
    QTest::newRow("in a missing folder") << "missing/run.log" << ENOENT;
    QTest::newRow("in a file taken for a folder") << "file/run.log" << ENOTDIR;
    // The empty name stands for the relative case; logFileUnopenable() makes up the real name
    // itself.
    QTest::newRow("a relative name") << "" << ENOENT;
}

// A log file that cannot be opened is named with the reason, its absolute
// name (a relative one is one of the application directory); the handler
// writes nothing while there is no log stream, and once the program logs
// without its file the lines of standard output still go there, the others
// nowhere.
void TestStartup::logFileUnopenable()
{
    QFETCH(QString, strName);
    QFETCH(int, iErrno);
    QTemporaryDir dir;
    // The folder and the plain file are what the rows run into: opening the first as a log gives
    // EISDIR, and using the second as a parent folder gives ENOTDIR.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(writeProgramFile(dir.filePath(QStringLiteral("file")), "a file\n", false));
    QString strLog = dir.filePath(strName);
    QString strNamed = strLog;
    if (strName.isEmpty()) {
        // The temporary folder's unique name is built into the relative one, so that such a folder
        // is not already there in the current directory.
        strLog = QStringLiteral("missing-%1/run.log").arg(QFileInfo(dir.path()).fileName());
        strNamed = QDir::current().absoluteFilePath(strLog);
    }
    QString strFailure;
    QCOMPARE(openLogFile(strLog, &strFailure), nullptr);
    QCOMPARE(strFailure,
             QStringLiteral("main: log file %1: %2").arg(strNamed, QString::fromLocal8Bit(std::strerror(iErrno))));
    // The failed attempt must not leave a file behind: the name either does not exist or is the
    // folder made above.
    QVERIFY(!QFileInfo::exists(strNamed) || QFileInfo(strNamed).isDir());

    // With no stream even a critical line is dropped, although logLines() shows such a line on
    // standard output while a log is open.
    g_pLogFile = nullptr;
    const QByteArray baNone =
        captureStdout([] { messageHandler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("lost")); },
                      dir.filePath(QStringLiteral("out")));
    QVERIFY(baNone.isEmpty());

    logWithoutLogFile();
    // A failing check returns from the test at once, so the globals are put back by a guard and
    // not by statements at the end.
    const auto restore = qScopeGuard([] {
        g_pLogFile = nullptr;
        g_bLogQuiet = true;
    });
    const QByteArray baOut = captureStdout(
        [] {
            messageHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("main: info"));
            messageHandler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("main: critical"));
            messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("main: debug"));
            messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("main: warning"));
            logInfoLine(u"Source", u"an info line");
        },
        dir.filePath(QStringLiteral("out")));
    const QList<QByteArray> lLines = baOut.split('\n');
    // Of the five lines sent, the debug and the warning line are dropped. The other three and the
    // empty piece after the last line break make four.
    QCOMPARE(lLines.size(), 4);
    QVERIFY2(lLines.at(0).endsWith(" main: info"), baOut.constData());
    QVERIFY2(lLines.at(1).endsWith(" main: critical"), baOut.constData());
    QVERIFY2(lLines.at(2).endsWith(" Source:  an info line"), baOut.constData());
    // An empty name selects standard output, which is also what the command line makes of "-l
    // stdout".
    QCOMPARE(openLogFile(QString()), stdout);
}

void TestStartup::logFileInASharedFolder_data()
{
    QTest::addColumn<bool>("bShared"); // a folder like /tmp (sticky, anyone writes)
    QTest::addColumn<QString>("strEntry"); // what the log's name is: file, link, hardlink or none
    QTest::addColumn<bool>("bOthers"); // the entry belongs to another user
    QTest::addColumn<QString>("strRefusal");
    const QString strLink = QStringLiteral("it is a link of another user in a shared folder");
    QTest::newRow("new file, shared folder") << true << "none" << false << QString();
    QTest::newRow("own file, shared folder") << true << "file" << false << QString();
    QTest::newRow("own link, shared folder") << true << "link" << false << QString();
    QTest::newRow("another user's link, shared folder") << true << "link" << true << strLink;
    QTest::newRow("another user's file, shared folder")
        << true << "file" << true << "it is a file of another user in a shared folder";
    QTest::newRow("own file with a second hard link, shared folder")
        << true << "hardlink" << false << "it is a file with further hard links in a shared folder";
    // The same two kinds of entry that are refused in a shared folder are accepted here, so the
    // refusal depends on the folder as well as on the entry.
    QTest::newRow("another user's link, private folder") << false << "link" << true << QString();
    QTest::newRow("own file with a second hard link, private folder") << false << "hardlink" << false << QString();
}

// A log named with -l in a folder like /tmp is not opened through a link or
// file another user planted there; what the user owns is appended to as ever.
void TestStartup::logFileInASharedFolder()
{
    QFETCH(bool, bShared);
    QFETCH(QString, strEntry);
    QFETCH(bool, bOthers);
    QFETCH(QString, strRefusal);
    if (bOthers && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    // 01777 is the mode of /tmp: anyone may create entries, and the sticky bit keeps users from
    // removing those of others. 0700 admits the owner alone.
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), bShared ? 01777 : 0700) == 0);
    const QString strLog = folder.filePath(QStringLiteral("trace.log"));
    const QString strTarget = elsewhere.filePath(QStringLiteral("target"));
    {
        QFile target(strTarget);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("kept\n");
    }
    // "none" matches no branch, so the log does not exist yet and openLogFile() has to create it.
    if (strEntry == QLatin1String("file"))
        QVERIFY(QFile::copy(strTarget, strLog));
    else if (strEntry == QLatin1String("link"))
        QVERIFY(QFile::link(strTarget, strLog));
    else if (strEntry == QLatin1String("hardlink"))
        QVERIFY(::link(QFile::encodeName(strTarget).constData(), QFile::encodeName(strLog).constData()) == 0);
    if (bOthers)
        QVERIFY(::lchown(QFile::encodeName(strLog).constData(), 65534, 65534) == 0);
    // Writing through a symbolic link changes its target, so that is the file to compare. A hard
    // link is the same file under both names, and strLog serves for it.
    const QString strWritten = strEntry == QLatin1String("link") ? strTarget : strLog;
    const QByteArray baBefore = readFileBytes(strWritten);

    QString strGot;
    FILE *pFile = openLogFile(strLog, &strGot);
    if (!strRefusal.isEmpty()) {
        QCOMPARE(pFile, nullptr);
        // A refusal must leave everything as it was: the content is unchanged, and a link is still
        // a link and has not been replaced by a file.
        QCOMPARE(strGot, QStringLiteral("main: log file %1 refused: %2").arg(strLog, strRefusal));
        QCOMPARE(readFileBytes(strWritten), baBefore);
        QCOMPARE(QFileInfo(strLog).isSymLink(), strEntry == QLatin1String("link"));
        return;
    }
    QVERIFY(pFile);
    QVERIFY(strGot.isEmpty());
    std::fputs("appended\n", pFile);
    std::fclose(pFile);
    // The log is opened for appending: an entry that held "kept" has that line first and
    // "appended" after it.
    QCOMPARE(readFileBytes(strWritten), baBefore + "appended\n");
}

// With flushing per pass, lines of this thread reach the file at the end of the
// event loop pass, lines of other threads at once, and stopping flushes the rest.
void TestStartup::logLinesFlushedPerPass()
{
    const OpenedLog log;
    const QString &strLog = log.strFile;
    QVERIFY(g_pLogFile);
    // Opens the file anew for each look, so it sees what has reached the file and not what still
    // waits in the log stream's buffer.
    const auto readLog = [&] {
        QFile log(strLog);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    startLogPassFlush();
    messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("Test::gui: one"));
    // The wait has to let the event loop run, because this thread's line is written out at the end
    // of a pass.
    NORVEX_TRY_VERIFY(readLog().contains("Test::gui: one\n"));

    std::thread worker([] { messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("Test::worker: two")); });
    worker.join();
    // No event loop pass lies between the write and this check, so the worker's line must have
    // been flushed by the call that wrote it.
    QVERIFY(readLog().contains("Test::worker: two\n"));

    messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("Test::gui: three"));
    // Again no pass comes between, so it is the stop itself that has to bring the last line to the
    // file.
    stopLogPassFlush();
    QVERIFY(readLog().endsWith("Test::gui: three\n"));
    // Lines in the order they were written, each with its time.
    const QList<QByteArray> lLines = readLog().split('\n');
    QCOMPARE(lLines.size(), 4);
    const QRegularExpression reTime(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Test::"));
    for (int i = 0; i < 3; ++i)
        QVERIFY2(reTime.match(QString::fromLatin1(lLines.at(i))).hasMatch(), lLines.at(i).constData());
    closeLogFile();
    g_bLogQuiet = true;
}

void TestStartup::infoLineFromParts_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << "Dev"
                           << "0000042 road line";
    QTest::newRow("empty text") << "Dev"
                                << "";
    QTest::newRow("Latin-1 stays, beyond it '?' per code unit")
        << QStringLiteral("Ger\u00e4t") << QStringLiteral("caf\u00e9 \u20ac \U0001F600 \u00ff\u0100");
    QTest::newRow("lone surrogates") << QString(QChar(0xD83D)) << QString(QChar(0xDE00) + QStringLiteral("x"));
    // The NUL and the line breaks are copied like other characters, so the length has to come from
    // the string and not from a terminator.
    QTest::newRow("NUL and line breaks inside") << "Dev" << QString(QStringLiteral("a\r\nb") + QChar(0) + u'c');
    // Short lines are built on the stack, longer ones elsewhere: both sides of the edge.
    for (int i : {440, 441, 442, 443, 448, 449, 5000})
        QTest::newRow(qPrintable(QStringLiteral("%1 characters").arg(i)))
            << "Dev" << QString(QStringLiteral("0123456789\u00e4\u4e16").repeated(i / 12 + 1).left(i));
}

// The information line written from its parts holds the bytes the handler
// writes for the joined text, as the handler wrote them with the joined text
// in QString::toLatin1 form.
void TestStartup::infoLineFromParts()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QTemporaryDir dir;
    // The empty name makes standard output the log stream, so captureStdout() catches the lines of
    // both calls.
    g_pLogFile = openLogFile(QString());
    const QString strJoined = source + QStringLiteral(":  ") + text;
    const QByteArray baOut = captureStdout(
        [&] {
            logInfoLine(source, text);
            messageHandler(QtInfoMsg, QMessageLogContext(), strJoined);
        },
        dir.filePath(QStringLiteral("out")));
    g_pLogFile = nullptr;
    const QByteArray baExpected = strJoined.toLatin1() + '\n';
    const QRegularExpression reTime(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} $"));
    constexpr int iTime = 24;
    // Both lines must have the same length, which lets the output be cut in the middle. Splitting
    // at line breaks would fail for the row whose text contains some.
    QCOMPARE(baOut.size(), 2 * (iTime + baExpected.size()));
    for (const QByteArray &baLine : {baOut.left(baOut.size() / 2), baOut.mid(baOut.size() / 2)}) {
        QVERIFY2(reTime.match(QString::fromLatin1(baLine.left(iTime))).hasMatch(), baLine.left(iTime).constData());
        QCOMPARE(baLine.mid(iTime), baExpected);
    }
}

// The lines of a batch, written a block at a time, are the lines written one
// by one: across the edge of a block, and one longer than a block; sources in
// runs, one text in two copies of their own, and beyond Latin-1; texts with
// other characters than ASCII at any place of a block of sixteen.
void TestStartup::infoLinesOfABatch()
{
    QTemporaryDir dir;
    g_pLogFile = openLogFile(QString());
    // The two "Dev" entries are made separately, so they are equal in text but do not share a
    // buffer. Whatever is kept from one source to the next must give the right name for both.
    const QStringList lSources{QString::fromUtf8("Dev"), QString::fromUtf8("Ger\u00e4t"), QString::fromUtf8("Dev"),
                               QString::fromUtf8("\u4e16 Dev")};
    MessageBatch vBatch;
    for (int i = 0; i < 2000; ++i) {
        // Takes the last 0 to 40 characters, so that the lengths fall on both sides of multiples
        // of sixteen.
        const QString strAscii = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz%1").arg(i).right(i % 41);
        // The texts take turns: plain ASCII, a short mixed piece repeated one to seven times, and
        // one other character between two ASCII halves. That character is U+00E4 or U+01E4, the
        // second of which does not fit Latin-1, and its place moves with the length of the first
        // half.
        const QString strText = i % 3 == 0 ? strAscii
            : i % 3 == 1                   ? QStringLiteral("%1 \u00e4\u4e16 ").arg(i).repeated(1 + i % 7)
                                           : strAscii + QChar(0xE4 + (i % 2) * 0x100) + strAscii;
        vBatch.emplace_back(lSources.at(i / 7 % lSources.size()), QString(), QDateTime(), strText, QString());
    }
    // 71680 characters in one line, more than a block holds; the short message after it shows that
    // writing goes on properly.
    vBatch.emplace_back(QStringLiteral("Long"), QString(), QDateTime(), QString(70 * 1024, QLatin1Char('x')),
                        QString());
    vBatch.emplace_back(QStringLiteral("After"), QString(), QDateTime(), QStringLiteral("the end"), QString());
    const QByteArray baOne = captureStdout(
        [&] {
            std::for_each(vBatch.cbegin(), vBatch.cend(),
                          [](const Message &m) { logInfoLine(m.m_strSource, m.m_strPayload); });
        },
        dir.filePath(QStringLiteral("one")));
    const QByteArray baBatch = captureStdout([&] { logInfoLines(vBatch); }, dir.filePath(QStringLiteral("batch")));
    g_pLogFile = nullptr;
    // Each line: a time text of 24 bytes, then the same bytes.
    const auto withoutTimes = [](const QByteArray &baOut) {
        // None of the texts contains a line break, so each piece is a whole line. The times are
        // cut off because the two runs happen at different moments.
        QList<QByteArray> lLines = baOut.split('\n');
        for (QByteArray &baLine : lLines)
            baLine = baLine.mid(24);
        return lLines;
    };
    QCOMPARE(baBatch.count('\n'), qsizetype(vBatch.size()));
    QCOMPARE(withoutTimes(baBatch), withoutTimes(baOne));
}

qint64 TestStartup::startSleeper(QProcess &process)
{
    // Without waitForStarted() the pid might not be valid yet. The -1 for a failed start is caught
    // by callers that require a pid above zero.
    process.start(QStringLiteral("sleep"), {QStringLiteral("infinity")});
    if (!process.waitForStarted(testDeadlineMs()))
        return -1;
    return process.processId();
}

void TestStartup::processImage()
{
    QProcess sleeper1, sleeper2;
    const qint64 iSleeper1 = startSleeper(sleeper1);
    const qint64 iSleeper2 = startSleeper(sleeper2);
    QVERIFY(iSleeper1 > 0 && iSleeper2 > 0);
    // Polled, because a child just started may still carry the name of the test program until
    // sleep has taken its place.
    NORVEX_TRY_COMPARE(processCommandName(iSleeper1), QStringLiteral("sleep"));
    NORVEX_TRY_COMPARE(processCommandName(iSleeper2), QStringLiteral("sleep"));

    QVERIFY(isProcessOfSameImage(iSleeper1, iSleeper2));
    QVERIFY(!isProcessOfSameImage(iSleeper1, ::getpid()));
    QVERIFY(isProcessOfSameImage(::getpid(), ::getpid()));
    QCOMPARE(processImagePath(::getpid()), QCoreApplication::applicationFilePath());

    sleeper1.kill();
    // Waiting also reaps the child. Until then a killed process keeps its entry in the process
    // table and its pid would still name something.
    QVERIFY(sleeper1.waitForFinished(testDeadlineMs()));
    // A pid without a process matches nothing, even though the other one still runs the same
    // program.
    QVERIFY(!isProcessOfSameImage(iSleeper1, iSleeper2));
    QVERIFY(!isProcessOfSameImage(0, iSleeper2));
    QVERIFY(processImagePath(iSleeper1).isEmpty());
    sleeper2.kill();
    sleeper2.waitForFinished(testDeadlineMs());
}

void TestStartup::pidFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not a number") << QByteArray("norvex\n");
    // OWN, OTHER and DEAD stand for pids that are known only at run time; pidFile() puts the
    // numbers in. No row names another running instance, so acquiring must succeed in each.
    QTest::newRow("our own pid") << QByteArray("OWN");
    QTest::newRow("our own pid with line end") << QByteArray("OWN\r\n");
    QTest::newRow("pid of another program") << QByteArray("OTHER");
    QTest::newRow("pid of no process") << QByteArray("DEAD");
}

void TestStartup::pidFile()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QProcess sleeper;
    const qint64 iOther = startSleeper(sleeper);
    QVERIFY(iOther > 0);
    QProcess dead;
    const qint64 iDead = startSleeper(dead);
    // Killed and waited for, this child leaves a pid that belonged to a real process but no longer
    // names one.
    dead.kill();
    QVERIFY(dead.waitForFinished(testDeadlineMs()));

    content.replace("OWN", QByteArray::number(::getpid()));
    content.replace("OTHER", QByteArray::number(iOther));
    content.replace("DEAD", QByteArray::number(iDead));
    PidFile pidFile(dir.path());
    QCOMPARE(pidFile.path(), dir.filePath(QStringLiteral("Norvex.pid")));
    {
        QFile file(pidFile.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QVERIFY(pidFile.acquire(::getpid()));
    QFile file(pidFile.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The old content is replaced as a whole, and the new one is the bare number without a line
    // end.
    QCOMPARE(file.readAll(), QByteArray::number(::getpid()));
    file.close();
    // The file holds this process's pid at this point, so the release removes it.
    pidFile.release();
    QVERIFY(!QFile::exists(pidFile.path()));
    sleeper.kill();
    sleeper.waitForFinished(testDeadlineMs());
}

void TestStartup::pidFileOfRunningInstance()
{
    // Two sleepers stand in for two instances of one program.
    QTemporaryDir dir;
    QProcess first, second;
    const qint64 iFirst = startSleeper(first);
    const qint64 iSecond = startSleeper(second);
    QVERIFY(iFirst > 0 && iSecond > 0);
    NORVEX_TRY_COMPARE(processCommandName(iSecond), QStringLiteral("sleep"));

    PidFile pidFile(dir.path());
    {
        QFile file(pidFile.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(iFirst));
    }
    // Both pids run the same image, sleep, so the first counts as a running instance and the
    // second must give way.
    QVERIFY(!pidFile.acquire(iSecond));
    QFile file(pidFile.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The refused start must leave the file with the first instance's pid, which that instance
    // still relies on.
    QCOMPARE(file.readAll(), QByteArray::number(iFirst));
    QCOMPARE(pidFile.refusalText(),
             QStringLiteral("Another instance of Norvex seems to be running.\nCheck if that is the case.\n"
                            "If not, delete this file: \n")
                 + pidFile.path());

    // A pid file that cannot be opened refuses too.
    QTemporaryDir dir2;
    // A folder bearing the pid file's name makes opening it as a file fail, whatever rights the
    // test runs with.
    QVERIFY(QDir(dir2.path()).mkdir(QStringLiteral("Norvex.pid")));
    QVERIFY(!PidFile(dir2.path()).acquire(iSecond));

    first.kill();
    second.kill();
    first.waitForFinished(testDeadlineMs());
    second.waitForFinished(testDeadlineMs());
}

void TestStartup::pidFileReleaseOnlyOwn()
{
    // A start that could not write its pid file must not remove another's at the end.
    QTemporaryDir dir;
    PidFile pidFile(dir.path());
    QFile file(pidFile.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    // This object has not acquired the file, and the pid in it was written by someone else, so the
    // release must leave it in place.
    pidFile.release();
    QVERIFY(QFile::exists(pidFile.path()));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
