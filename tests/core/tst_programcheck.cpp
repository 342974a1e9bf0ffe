// The check of a program before it is started, against real files and the kernel:
// every row is also started with QProcess, which must succeed exactly where the
// check lets the program through.

#include "core/programcheck.h"

#include "common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// Formats registered with binfmt_misc may run a file of no format the kernel knows.
bool otherFormatsRegistered()
{
    // The file is absent when binfmt_misc is not mounted, and reads "disabled" when it is switched
    // off; both count as no other formats.
    QFile status(QStringLiteral("/proc/sys/fs/binfmt_misc/status"));
    if (!status.open(QIODevice::ReadOnly) || !status.readAll().startsWith("enabled"))
        return false;
    // The folder itself holds two files, register and status, and one more for each format. Three
    // entries therefore mean one registered format, whatever files that format matches.
    return QDir(QStringLiteral("/proc/sys/fs/binfmt_misc")).entryList(QDir::Files | QDir::System).size() > 2;
}

} // namespace

// QtTest runs initTestCase once, then startError once for each row of startError_data. The rows
// only read the files made at the start, so they do not depend on each other's order.
class TestProgramCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startError_data();
    void startError();

private:
    // Made with the test object and removed with all its files when that object goes.
    QTemporaryDir m_dir;
};

void TestProgramCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path() + QLatin1Char('/');
    // Must exist before wd/local is written into it. The folder above has no "local" and wd has no
    // "script", so relative paths tell the two apart.
    QVERIFY(QDir().mkpath(d + QStringLiteral("wd")));
    QVERIFY(writeProgramFile(d + QStringLiteral("script"), "#!/bin/sh\nexit 0\n", true));
    QVERIFY(writeProgramFile(d + QStringLiteral("wd/local"), "#!/bin/sh\nexit 0\n", true));
    QVERIFY(writeProgramFile(d + QStringLiteral("notexecutable"), "#!/bin/sh\nexit 0\n", false));
    QVERIFY(writeProgramFile(d + QStringLiteral("missinginterpreter"), "#!/no/such/interpreter\n", true));
    // The interpreter exists and is itself a sound script; only its missing execute bit makes the
    // start fail with EACCES.
    QVERIFY(writeProgramFile(d + QStringLiteral("interpreternotexecutable"), "#!" + QFile::encodeName(d) + "notexecutable\n",
                      true));
    QVERIFY(writeProgramFile(d + QStringLiteral("interpreterdirectory"), "#!/\n", true));
    // Names a file written only further down, which is fine as nothing is started before all files
    // are there.
    QVERIFY(writeProgramFile(d + QStringLiteral("interpretertext"), "#!" + QFile::encodeName(d) + "text\n", true));
    // The kernel ends the line at the line feed alone, so the interpreter looked for is
    // "/bin/sh\r", which does not exist.
    QVERIFY(writeProgramFile(d + QStringLiteral("crlf"), "#!/bin/sh\r\nexit 0\r\n", true));
    QVERIFY(writeProgramFile(d + QStringLiteral("argument"), "#! \t/bin/sh  -e \nexit 0\n", true));
    QVERIFY(writeProgramFile(d + QStringLiteral("nolineend"), "#!/bin/sh", true));
    QVERIFY(writeProgramFile(d + QStringLiteral("nointerpreter"), "#!  \nexit 0\n", true));
    QVERIFY(writeProgramFile(d + QStringLiteral("text"), "exit 0\n", true));
    QVERIFY(writeProgramFile(d + QStringLiteral("empty"), QByteArray(), true));
    // The kernel looks up "./local" from the working directory of the process, not from the
    // script's folder: found from wd, missing from the folder that holds the script.
    QVERIFY(writeProgramFile(d + QStringLiteral("relativeinterpreter"), "#!./local\n", true));
    // chain1 runs through one script, chainN through N.
    QVERIFY(writeProgramFile(d + QStringLiteral("chain1"), "#!/bin/sh\nexit 0\n", true));
    // Each script names the one before as its interpreter: chain3 runs chain2, which runs chain1,
    // which runs /bin/sh. The rows use chain5 as the deepest that starts and chain6 as the first
    // that gives ELOOP.
    for (int i = 2; i <= 6; ++i) {
        QVERIFY(writeProgramFile(d + QStringLiteral("chain%1").arg(i),
                          "#!" + QFile::encodeName(d + QStringLiteral("chain%1").arg(i - 1)) + '\n', true));
    }
    QVERIFY(QFile::link(QStringLiteral("/bin/true"), d + QStringLiteral("link")));
    // The target is never created, and a symbolic link can be made without it.
    QVERIFY(QFile::link(d + QStringLiteral("gone"), d + QStringLiteral("danglinglink")));
}

void TestProgramCheck::startError_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workingDir");
    // The errno value expected from the check, 0 where the program can start.
    QTest::addColumn<int>("error");

    // %d is the test's folder.
    QTest::newRow("a program by its path") << "/bin/true" << QString() << 0;
    QTest::newRow("a name found in PATH") << "true" << QString() << 0;
    QTest::newRow("a name not in PATH") << "norvex-no-such-program" << QString() << ENOENT;
    // A name without a slash is looked up in PATH only, so wd/local is not found although it is
    // there and executable. With "./local" the same file starts.
    QTest::newRow("a name in the working directory but not in PATH") << "local"
                                                                     << "%d/wd" << ENOENT;
    QTest::newRow("a missing file") << "%d/gone" << QString() << ENOENT;
    QTest::newRow("a directory") << "%d" << QString() << EACCES;
    QTest::newRow("a device") << "/dev/null" << QString() << EACCES;
    QTest::newRow("a file without the execute bit") << "%d/notexecutable" << QString() << EACCES;
    QTest::newRow("a script with its interpreter") << "%d/script" << QString() << 0;
    QTest::newRow("a script whose interpreter is missing") << "%d/missinginterpreter" << QString() << ENOENT;
    QTest::newRow("a script whose interpreter may not run") << "%d/interpreternotexecutable" << QString() << EACCES;
    QTest::newRow("a script whose interpreter is a directory") << "%d/interpreterdirectory" << QString() << EACCES;
    QTest::newRow("a script whose interpreter is of no format") << "%d/interpretertext" << QString() << ENOEXEC;
    QTest::newRow("a carriage return ends no interpreter name") << "%d/crlf" << QString() << ENOENT;
    QTest::newRow("blanks, tabs and an argument around the interpreter") << "%d/argument" << QString() << 0;
    QTest::newRow("a first line without line end") << "%d/nolineend" << QString() << 0;
    QTest::newRow("a #! line without interpreter") << "%d/nointerpreter" << QString() << ENOEXEC;
    QTest::newRow("text without #!") << "%d/text" << QString() << ENOEXEC;
    QTest::newRow("an empty file") << "%d/empty" << QString() << ENOEXEC;
    QTest::newRow("one script deep") << "%d/chain1" << QString() << 0;
    QTest::newRow("five scripts deep") << "%d/chain5" << QString() << 0;
    QTest::newRow("six scripts deep") << "%d/chain6" << QString() << ELOOP;
    QTest::newRow("a link to a program") << "%d/link" << QString() << 0;
    QTest::newRow("a dangling link") << "%d/danglinglink" << QString() << ENOENT;
    QTest::newRow("a relative path from the working directory") << "./local"
                                                                << "%d/wd" << 0;
    QTest::newRow("a relative path missing in the working directory") << "./script"
                                                                      << "%d/wd" << ENOENT;
    QTest::newRow("a relative interpreter from the working directory") << "%d/relativeinterpreter"
                                                                       << "%d/wd" << 0;
    QTest::newRow("a relative interpreter missing in the working directory") << "%d/relativeinterpreter"
                                                                             << "%d" << ENOENT;
    // The program itself is fine in this row and the next; the error comes from entering the
    // working directory.
    QTest::newRow("a missing working directory") << "/bin/true"
                                                 << "%d/gone" << ENOENT;
    QTest::newRow("a working directory that is a file") << "/bin/true"
                                                        << "%d/script" << ENOTDIR;
}

void TestProgramCheck::startError()
{
    QFETCH(QString, program);
    QFETCH(QString, workingDir);
    QFETCH(int, error);

    // Changes the fetched copies only. An empty working directory stays empty, and QProcess then
    // starts the program in the test's own.
    program.replace(QStringLiteral("%d"), m_dir.path());
    workingDir.replace(QStringLiteral("%d"), m_dir.path());
    // Only ENOEXEC depends on the registered formats: a handler could run such a file, and the row
    // would fail without anything being wrong. Skipping leaves out both the check and the start.
    if (error == ENOEXEC && otherFormatsRegistered())
        QSKIP("binfmt_misc may run files of other formats here");

    // The exact error is compared here, while the start below only tells whether the program ran.
    const int iError = programStartError(program, workingDir);
    QVERIFY2(iError == error,
             qPrintable(QStringLiteral("%1 (%2), expected %3 (%4)")
                            .arg(iError)
                            .arg(qt_error_string(iError))
                            .arg(error)
                            .arg(qt_error_string(error))));

    // The kernel agrees.
    QProcess process;
    process.setWorkingDirectory(workingDir);
    // A child reading its input meets the end of it at once, so the wait without time limit below
    // cannot hang on input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {});
    const bool bStarted = process.waitForStarted(-1);
    // Only a started process can be waited for. Waiting keeps the QProcess from being destroyed
    // while its child runs; the exit code plays no part.
    if (bStarted)
        QVERIFY(process.waitForFinished(-1));
    QVERIFY2(bStarted == (error == 0), qPrintable(process.errorString()));
}

QTEST_GUILESS_MAIN(TestProgramCheck)
#include "tst_programcheck.moc"
