// Runs the built norvex program in a temporary application directory.

#include "common/deadline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

namespace {

// One application directory with a link to the built program and its pictures.
class AppDir
{
public:
    // QFile::link makes symbolic links on Unix, so the built program runs under a path inside the
    // temporary directory. A failed link is only recorded in m_bValid; a test has to check
    // isValid() before it calls start().
    AppDir()
    {
        const QString strBuilt = QStringLiteral(NORVEX_APP_DIR);
        m_bValid = m_dir.isValid()
            && QFile::link(strBuilt + QStringLiteral("/norvex"), m_dir.filePath(QStringLiteral("norvex")))
            && QFile::link(strBuilt + QStringLiteral("/images"), m_dir.filePath(QStringLiteral("images")));
    }
    bool isValid() const { return m_bValid; }
    QString filePath(const QString &strName) const { return m_dir.filePath(strName); }
    QString pidFile() const { return filePath(QStringLiteral("Norvex.pid")); }

    // Starts the program from another working directory, so only the program
    // path tells it where its application directory is.
    void start(QProcess &process, const QStringList &lArguments) const
    {
        // setProcessEnvironment replaces what the child would inherit, so the system environment
        // is copied first and then altered. The two XDG paths lie inside the temporary directory,
        // which keeps a run apart from the user's own settings.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), filePath(QStringLiteral("runtime")));
        // Daemon mode must need no window system of its own: no display is
        // handed over; a windowed run gets the offscreen platform.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!lArguments.contains(QStringLiteral("-d")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QDir::rootPath());
        process.start(filePath(QStringLiteral("norvex")), withProject(lArguments));
    }

    // A daemon named no project ends at once: one that is to run until the
    // test ends it is given a project of no items.
    QStringList withProject(QStringList lArguments) const
    {
        // Only a list with "-d" and no argument ending in ".nvp" is extended: {"-d", "-l",
        // "stdout"} becomes those three followed by the path of idle.nvp.
        if (!lArguments.contains(QStringLiteral("-d"))
            || std::any_of(lArguments.cbegin(), lArguments.cend(),
                           [](const QString &strArg) { return strArg.endsWith(QLatin1String(".nvp")); }))
            return lArguments;
        const QString strProject = filePath(QStringLiteral("idle.nvp"));
        // A second start in the same directory finds the file and leaves it alone. The QFile is
        // destroyed on return, so the text is on disk before start() launches the program with it.
        QFile file(strProject);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("[Project]\nProjectName=idle\n");
        lArguments << strProject;
        return lArguments;
    }

    // A missing file and an empty one both give an empty array; where the difference matters, the
    // tests ask QFile::exists as well.
    QByteArray pidFileContent() const
    {
        QFile file(pidFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray fileContent(const QString &strName) const
    {
        QFile file(filePath(strName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    bool m_bValid = false;
};

// Polls until the file holds exactly the child's process id in decimal, without a line end. Stale
// content does not satisfy it, so the tests take it as the sign that this child is up and may be
// signalled.
bool waitForPidFile(const AppDir &appDir, const QProcess &process)
{
    const QByteArray baPid = QByteArray::number(process.processId());
    return QTest::qWaitFor([&] { return appDir.pidFileContent() == baPid; }, testDeadlineMs());
}

// Ends the program with a signal; true when it closed cleanly.
bool stopWith(QProcess &process, int iSignal = SIGTERM)
{
    ::kill(pid_t(process.processId()), iSignal);
    // The exit status means something only once the process has ended, hence the wait comes first.
    // A process killed by the signal itself reports CrashExit, so NormalExit with code 0 shows
    // that the program handled the signal.
    return process.waitForFinished(testDeadlineMs()) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The line must stand at the start of the output or right after a line end, carry a time stamp
// down to three digits of milliseconds, and be complete with its own line end. The expression is
// built on the first call and then shared.
const QRegularExpression &timestampedClosedLine()
{
    static const QRegularExpression re(
        QStringLiteral("(^|\\n)\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} main: Norvex closed\\n"));
    return re;
}

} // namespace

// QtTest runs a test slot once for each row of its _data slot, or once if it has none. Each run
// makes its own AppDir, so pid and log files do not carry over between runs.
class TestProgramRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closesOnSignal_data();
    void closesOnSignal();
    void logDestination_data();
    void logDestination();
    void secondInstanceRefused();
    void stalePidFile_data();
    void stalePidFile();
};

void TestProgramRun::closesOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("daemon");
    QTest::newRow("daemon, SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("daemon, SIGINT") << int(SIGINT) << true;
    QTest::newRow("window, SIGTERM") << int(SIGTERM) << false;
}

void TestProgramRun::closesOnSignal()
{
    QFETCH(int, signal);
    QFETCH(bool, daemon);
    AppDir appDir;
    QVERIFY(appDir.isValid());
    // Declared after appDir and so destroyed before it: if a check returns early, the child is
    // killed before its directory is removed.
    QProcess process;
    QStringList lArguments{QStringLiteral("-l"), QStringLiteral("stdout")};
    if (daemon)
        lArguments.prepend(QStringLiteral("-d"));
    appDir.start(process, lArguments);
    QVERIFY(process.waitForStarted(testDeadlineMs()));
    QVERIFY(waitForPidFile(appDir, process));

    QVERIFY(stopWith(process, signal));
    const QByteArray baOut = process.readAllStandardOutput();
    QVERIFY2(timestampedClosedLine().match(QString::fromLatin1(baOut)).hasMatch(), baOut.constData());
    // Holds for the daemon rows too: a signal ends the program through the main window's close
    // handler in both modes.
    QVERIFY(baOut.contains("MainWindow::closeEvent"));
    QVERIFY(!QFile::exists(appDir.pidFile()));
}

void TestProgramRun::logDestination_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("logFile");      // file that must hold the trace, "" for stdout
    QTest::addColumn<QStringList>("emptyFiles"); // files that must exist and be empty
    QTest::newRow("default log is created but stays empty")
        << QStringList{QStringLiteral("-d")} << QString() << QStringList{QStringLiteral("Norvex.log")};
    QTest::newRow("-l other.log appends in the application directory")
        << QStringList{QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("other.log")}
        << QStringLiteral("other.log") << QStringList{};
    QTest::newRow("-l stdout") << QStringList{QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("stdout")}
                               << QString() << QStringList{};
}

void TestProgramRun::logDestination()
{
    QFETCH(QStringList, args);
    QFETCH(QString, logFile);
    QFETCH(QStringList, emptyFiles);
    AppDir appDir;
    QVERIFY(appDir.isValid());
    // The text put in beforehand tells appending from truncating: a log opened with truncation
    // would no longer start with "kept".
    if (!logFile.isEmpty()) {
        QFile file(appDir.filePath(logFile));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    QProcess process;
    appDir.start(process, args);
    QVERIFY(process.waitForStarted(testDeadlineMs()));
    QVERIFY(waitForPidFile(appDir, process));
    QVERIFY(stopWith(process));

    const QByteArray baOut = process.readAllStandardOutput();
    // Without "-l" nothing may reach stdout; with "-l stdout" the closing line must be there. One
    // comparison against !bQuiet covers both rows that have no log file.
    const bool bQuiet = !args.contains(QStringLiteral("-l"));
    if (logFile.isEmpty()) {
        QCOMPARE(timestampedClosedLine().match(QString::fromLatin1(baOut)).hasMatch(), !bQuiet);
    } else {
        const QByteArray baLog = appDir.fileContent(logFile);
        QVERIFY2(baLog.startsWith("kept\n"), baLog.constData());
        QVERIFY2(timestampedClosedLine().match(QString::fromLatin1(baLog)).hasMatch(), baLog.constData());
        QVERIFY(!baOut.contains("main: Norvex closed"));
        QVERIFY(!QFile::exists(appDir.filePath(QStringLiteral("Norvex.log"))));
    }
    for (const QString &strEmpty : emptyFiles) {
        // Existence is checked on its own, since fileContent() would also return an empty array
        // for a log that was not created.
        QVERIFY(QFile::exists(appDir.filePath(strEmpty)));
        QCOMPARE(appDir.fileContent(strEmpty), QByteArray());
    }
}

void TestProgramRun::secondInstanceRefused()
{
    AppDir appDir;
    QVERIFY(appDir.isValid());
    QProcess first;
    appDir.start(first, {QStringLiteral("-d")});
    QVERIFY(first.waitForStarted(testDeadlineMs()));
    QVERIFY(waitForPidFile(appDir, first));

    // Both processes run in the same AppDir and so meet at the same pid file. The second must end
    // by itself with code 1, without a signal from the test.
    QProcess second;
    appDir.start(second, {QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("stdout")});
    QVERIFY(second.waitForFinished(testDeadlineMs()));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    const QString strOut = QString::fromLatin1(second.readAllStandardOutput());
    QVERIFY2(strOut.contains(QStringLiteral("MessageBox::warning: Norvex Another instance of Norvex seems to be "
                                            "running.\nCheck if that is the case.\nIf not, delete this file: \n")
                             + appDir.pidFile()),
             qPrintable(strOut));
    QVERIFY(!strOut.contains(QStringLiteral("main: Norvex closed")));
    // The refused instance must leave the first one's id in the pid file; the first still removes
    // the file at its own clean end.
    QCOMPARE(appDir.pidFileContent(), QByteArray::number(first.processId()));

    QVERIFY(stopWith(first));
    QVERIFY(!QFile::exists(appDir.pidFile()));
}

void TestProgramRun::stalePidFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a number") << QByteArray("garbage\n");
    QTest::newRow("another program's pid") << QByteArray("OTHER");
}

void TestProgramRun::stalePidFile()
{
    QFETCH(QByteArray, content);
    AppDir appDir;
    QVERIFY(appDir.isValid());
    // Supplies the id of a live process that is not norvex, so a check that merely asks whether
    // the process exists would wrongly refuse the start.
    QProcess sleeper;
    // Alive until the test ends it, however long the test takes.
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("infinity")});
    QVERIFY(sleeper.waitForStarted(testDeadlineMs()));
    // Acts only on the row holding the "OTHER" marker; the other contents pass through unchanged.
    content.replace("OTHER", QByteArray::number(sleeper.processId()));
    {
        // The inner scope closes the file, and so flushes it, before the program is started.
        QFile file(appDir.pidFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QProcess process;
    appDir.start(process, {QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("stdout")});
    QVERIFY(process.waitForStarted(testDeadlineMs()));
    QVERIFY(waitForPidFile(appDir, process));
    QVERIFY(stopWith(process));
    const QByteArray baOut = process.readAllStandardOutput();
    // The old content must appear in the trace byte for byte; for the empty row only the label
    // itself is looked for.
    QVERIFY2(baOut.contains(QByteArray("main: strOldPid:").append(content)), baOut.constData());
    sleeper.kill();
    sleeper.waitForFinished(testDeadlineMs());
}

// The test itself needs only a QCoreApplication, as the windows belong to the child processes.
QTEST_GUILESS_MAIN(TestProgramRun)
#include "tst_programrun.moc"
