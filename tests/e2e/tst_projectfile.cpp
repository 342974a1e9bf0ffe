// The project file in the hands of the built program, as a daemon and with its
// window: opening, running and closing a project leaves it byte for byte as it
// was, also one written by hand (comments, CRLF, Latin-1, keys the program
// fills in left out); a file that is no project is refused with one report and
// never written; a relative name is found from the directory the program was
// started in; bad values are reported at open; a read-only file is never
// replaced; a save is atomic even when it is killed in the middle, its
// leftovers going at the next open; and of the folders ended programs left in
// the temporary directory only those of the program's own user go.

#include "common/norvexprocess.h"
#include "core/settings.h"
#include "core/settingsstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProject = QStringLiteral("project/bench.nvp");

// A project with a child process device shown in a log viewer: the groups its
// items and windows write when they are missing.
QMap<QString, QVariantMap> benchProject()
{
    return {
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("bench")}}},
        {QStringLiteral("ComDevice1"),
         {{QStringLiteral("DeviceType"), QStringLiteral("Process")},
          {QStringLiteral("DeviceName"), QStringLiteral("/bin/cat")},
          {QStringLiteral("Title"), QStringLiteral("Cat")},
          {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")},
          {QStringLiteral("LineMode"), true},
          {QStringLiteral("Active"), true}}},
        {QStringLiteral("ConfigItem1"),
         {{QStringLiteral("ItemType"), QStringLiteral("ComObject")},
          {QStringLiteral("ItemName"), QStringLiteral("ComDevice1")},
          {QStringLiteral("Title"), QStringLiteral("Cat")},
          {QStringLiteral("TargetItem"), QStringLiteral("LogViewer1")}}},
        {QStringLiteral("ConfigItem2"),
         {{QStringLiteral("ItemType"), QStringLiteral("LogViewerObject")},
          {QStringLiteral("ItemName"), QStringLiteral("LogViewer1")},
          {QStringLiteral("Title"), QStringLiteral("Log")}}},
    };
}

// Daemon or window mode on one project, started and stopped with SIGTERM.
QStringList arguments(bool bDaemon, const QString &strProject)
{
    QStringList lArguments{QStringLiteral("-l"), QStringLiteral("norvex.log"), QStringLiteral("-s"), strProject};
    if (bDaemon)
        lArguments.prepend(QStringLiteral("-d"));
    return lArguments;
}

// The rows of a test run as a daemon and with the window.
void addModeRows()
{
    QTest::addColumn<bool>("daemon");
    QTest::newRow("daemon") << true;
    QTest::newRow("window") << false;
}

bool runOnce(NorvexProcess &norvex, bool bDaemon, const QString &strProject)
{
    if (!norvex.start(arguments(bDaemon, strProject)))
        return false;
    if (!norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")))
        return false;
    return norvex.stop();
}

// Written by hand: comments of both kinds, CRLF, Latin-1 text, no window
// groups, no title positions, a position in the form people write it.
const QByteArray kHandWritten = "; hand-written project\r\n"
                                "# second comment\r\n"
                                "[Project]\r\n"
                                "ProjectName=Gr\xfc\xdf"
                                "e caf\xe9\r\n"
                                "\r\n"
                                "[ConfigItem1]\r\n"
                                "ItemType=ComObject\r\n"
                                "ItemName=ComDevice1\r\n"
                                "Title=Cat\r\n"
                                "Position=@Point(100 100)\r\n"
                                "TargetItem=ConfigItem2\r\n"
                                "\r\n"
                                "[ComDevice1]\r\n"
                                "DeviceType=Process\r\n"
                                "DeviceName=/bin/cat\r\n"
                                "Title=Cat\r\n"
                                "OpenMode=ReadWrite\r\n"
                                "LineMode=true\r\n"
                                "Active=1 ; the only device\r\n"
                                "\r\n"
                                "[ConfigItem2]\r\n"
                                "ItemType=LogViewerObject\r\n"
                                "ItemName=LogViewer1\r\n"
                                "Title=Ger\xe4te-Log\r\n"
                                "Position=@Point(300 100)\r\n";

// A project of a device and a log viewer whose lines the rows of
// valuesNotUsedAsWrittenStay change one at a time.
const QByteArray kMutable = "; one line of it changed\n"
                            "[Project]\n"
                            "ProjectName=mutable\n"
                            "[ConfigItem1]\n"
                            "ItemType=ComObject\n"
                            "ItemName=ComDevice1\n"
                            "Title=Cat\n"
                            "Position=@Point(100 100)\n"
                            "Active=true\n"
                            "TargetItem=ConfigItem2\n"
                            "[ComDevice1]\n"
                            "DeviceType=Process\n"
                            "DeviceName=/bin/cat\n"
                            "Title=Cat\n"
                            "OpenMode=ReadWrite\n"
                            "LineMode=true\n"
                            "LineDelimiterReceive=\\\\n\n"
                            "Active=true\n"
                            "[ConfigItem2]\n"
                            "ItemType=LogViewerObject\n"
                            "ItemName=LogViewer1\n"
                            "Title=Log\n"
                            "Position=@Point(300 100)\n";

// The files of a directory, sorted.
QStringList filesIn(const QString &strDir)
{
    QStringList l = QDir(strDir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    l.sort();
    return l;
}

// The text of round n of the saving helper: the project with its title line set.
// The rounds of saves the helper makes before it waits to be killed.
constexpr int kHelperRounds = 3;

QByteArray savedRound(const QByteArray &baBase, int iRound)
{
    QByteArray ba = baBase;
    ba.replace("Title=Cat\n", QByteArray("Title=round " + QByteArray::number(iRound) + "\n"));
    return ba;
}

} // namespace

// Run as "<test> --save-helper <file>": opens the project in a store and saves
// a change in three rounds, telling each save on its output, then waits to be
// killed.
static int saveHelper(const QString &strFile)
{
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    if (!pStore) {
        std::fprintf(stderr, "%s\n", qPrintable(strError));
        return 1;
    }
    for (int iRound = 1; iRound <= kHelperRounds; ++iRound) {
        QElapsedTimer timer;
        timer.start();
        Settings(strFile, QSettings::IniFormat)
            .setValue(QStringLiteral("ConfigItem1/Title"), QStringLiteral("round %1").arg(iRound));
        if (!pStore->save(&strError)) {
            std::fprintf(stderr, "%s\n", qPrintable(strError));
            return 1;
        }
        std::printf("saved %d %lld\n", iRound, timer.elapsed());
        std::fflush(stdout);
    }
    for (;;)
        ::pause();
}

class TestProjectFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openAndCloseKeepEveryByte_data();
    void openAndCloseKeepEveryByte();
    void handWrittenProjectKeepsEveryByte_data();
    void handWrittenProjectKeepsEveryByte();
    void notAProjectIsRefused_data();
    void notAProjectIsRefused();
    void relativeNameFromTheStartDirectory_data();
    void relativeNameFromTheStartDirectory();
    void badValuesAreReportedAtOpen();
    void valuesNotUsedAsWrittenStay_data();
    void valuesNotUsedAsWrittenStay();
    void titlesNotUsedStayBesideATestItem_data();
    void titlesNotUsedStayBesideATestItem();
    void readOnlyFileStaysAsItWas_data();
    void readOnlyFileStaysAsItWas();
    void opensWithoutATemporaryDirectory();
    void onlyOwnStoreFoldersOfEndedProgramsGo();
    void killDuringSaveLeavesOneWholeFile();

private:
    // Opens the project in the daemon (connected and started with bStart) and
    // stops it: the file stays byte for byte, nothing is made beside it, and
    // strReport ("" for none; <project> stands for the file) is the one line
    // of the report that names it.
    void checkKeptAndNamed(const QByteArray &baProject, bool bStart, QString strReport);
};

void TestProjectFile::openAndCloseKeepEveryByte_data()
{
    addModeRows();
}

void TestProjectFile::openAndCloseKeepEveryByte()
{
    QFETCH(bool, daemon);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(kProject, benchProject()));
    // A first run completes the groups the items and windows keep.
    QVERIFY2(runOnce(norvex, true, kProject), qPrintable(norvex.errorString()));

    // Comments and a Latin-1 "Prüfstand" that is no UTF-8.
    QByteArray baProject = norvex.fileContent(kProject);
    QVERIFY(baProject.contains("Title=Log"));
    baProject.replace("Title=Log", "Title=Pr\xfc" "fstand");
    baProject.prepend("; bench set-up of the Pr\xfc" "fstand, do not edit\n# second comment\n\n");
    baProject.replace("[ConfigItem1]", "; the device item\n[ConfigItem1]");
    QVERIFY(norvex.writeFile(kProject, baProject));

    QVERIFY2(runOnce(norvex, daemon, kProject), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.fileContent(kProject), baProject);
    QVERIFY(!QFile::exists(norvex.filePath(kProject + QLatin1Char('~'))));
}

void TestProjectFile::handWrittenProjectKeepsEveryByte_data()
{
    addModeRows();
}

void TestProjectFile::handWrittenProjectKeepsEveryByte()
{
    QFETCH(bool, daemon);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(kProject, kHandWritten));
    const QString strDir = QFileInfo(norvex.filePath(kProject)).absolutePath();
    // Opened, connected, started, a line through the device, stopped.
    QVERIFY2(runOnce(norvex, daemon, kProject), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.fileContent(kProject), kHandWritten);
    // Nothing beside it: no backup, no lock, no temporary file.
    QCOMPARE(filesIn(strDir), QStringList{QStringLiteral("bench.nvp")});
    // The Latin-1 texts were read as such.
    QVERIFY(norvex.log().contains("m_strProjectName=Gr\xfc\xdf"
                                  "e caf\xe9"));
    QVERIFY(!norvex.output().contains("MessageBox::"));
}

void TestProjectFile::notAProjectIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("logFile"); // "" for standard output
    QTest::addColumn<QString>("reason");

    QByteArray baRandom(4096, '\0');
    QRandomGenerator random(4096);
    for (char &c : baRandom)
        c = char(random.bounded(256));
    // A project saved by the program, cut off before its [Project] group.
    QByteArray baSaved;
    for (int i = 1; i <= 20; ++i)
        baSaved += "[ConfigItem" + QByteArray::number(i) + "]\nItemType=FilterObject\nItemName=Filter"
            + QByteArray::number(i) + "\n\n";
    baSaved += "[Project]\nProjectName=cut\n";
    const QByteArray baCut = baSaved.left(baSaved.indexOf("[Project]") - 7);
    QTest::newRow("random bytes") << baRandom << "norvex.log"
                                  << "is not a project file: it holds binary data";
    QTest::newRow("random bytes, the log on the output") << baRandom << ""
                                                         << "is not a project file: it holds binary data";
    QTest::newRow("a truncated project") << baCut << "norvex.log"
                                         << "is not a project file: it has no [Project] group";
    QTest::newRow("a truncated project, the log on the output") << baCut << ""
                                                                << "is not a project file: it has no [Project] group";
}

void TestProjectFile::notAProjectIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, logFile);
    QFETCH(QString, reason);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(kProject, content));
    const QString strFile = norvex.filePath(kProject);
    const QStringList lBefore = filesIn(QFileInfo(strFile).absolutePath());
    // The program may be gone before its pid file is seen: start() fails then.
    norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), logFile.isEmpty() ? QStringLiteral("stdout") : logFile,
                  QStringLiteral("-s"), kProject},
                 logFile);
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 1);
    const QByteArray baOutput = norvex.output();
    const QByteArray baReport = "MessageBox::warning: Open Project " + strFile.toUtf8() + " " + reason.toUtf8();
    QVERIFY2(baOutput.count(baReport) == 1, baOutput.constData());
    QCOMPARE(baOutput.count("main: no project could be opened"), 1);
    QCOMPARE(norvex.fileContent(kProject), content);
    QCOMPARE(filesIn(QFileInfo(strFile).absolutePath()), lBefore);
    QVERIFY(!QFile::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
}

void TestProjectFile::relativeNameFromTheStartDirectory_data()
{
    addModeRows();
}

void TestProjectFile::relativeNameFromTheStartDirectory()
{
    QFETCH(bool, daemon);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // "cd work && norvex -d -s rel.nvp": the program runs in its own directory,
    // the project is the one in work/.
    QVERIFY(norvex.writeIni(QStringLiteral("work/rel.nvp"), benchProject()));
    const QByteArray baProject = norvex.fileContent(QStringLiteral("work/rel.nvp"));
    norvex.setStartDirectory(norvex.filePath(QStringLiteral("work")));
    QVERIFY2(norvex.start(arguments(daemon, QStringLiteral("rel.nvp"))), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::openProject: --start:")
                              + norvex.filePath(QStringLiteral("work/rel.nvp"))));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY(!norvex.output().contains("MessageBox::"));
    QCOMPARE(norvex.fileContent(QStringLiteral("work/rel.nvp")), baProject);
    // The log and pid files stay in the application directory.
    QVERIFY(QFile::exists(norvex.filePath(QStringLiteral("norvex.log"))));
    QVERIFY(!QFile::exists(norvex.filePath(QStringLiteral("work/norvex.log"))));

    if (!daemon)
        return;
    // A name that is not there is reported with where it was looked for.
    norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log"), QStringLiteral("-s"),
                  QStringLiteral("missing.nvp")});
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitCode(), 1);
    const QByteArray baReport = "MessageBox::warning: Open Project The project file "
        + norvex.filePath(QStringLiteral("work/missing.nvp")).toUtf8() + " does not exist.";
    QCOMPARE(norvex.output().count(baReport), 1);
}

void TestProjectFile::badValuesAreReportedAtOpen()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(kProject,
                             "[Project]\nProjectName=bad\n"
                             "[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\nTitle=F\n"
                             "[Filter1]\nModePassThrough=true\nExpression1=(\nExpression2=ok\n"
                             "ModePassThrough=false\n"));
    const QByteArray baProject = norvex.fileContent(kProject);
    QVERIFY2(runOnce(norvex, true, kProject), qPrintable(norvex.errorString()));
    const QByteArray baOutput = norvex.output();
    const QByteArray baHead = "MessageBox::warning: Open Project Values of " + norvex.filePath(kProject).toUtf8()
        + " that are not used as written:\n";
    QVERIFY2(baOutput.count(baHead) == 1, baOutput.constData());
    const QByteArray baReport = baHead
        + "Filter1/ModePassThrough: given 2 times (lines 8, 11: true, false), using false\n"
          "Filter1/Expression1: invalid expression ( (missing closing parenthesis at offset 1), it matches nothing\n";
    QVERIFY2(baOutput.contains(baReport), baOutput.constData());
    QCOMPARE(norvex.fileContent(kProject), baProject);
}

void TestProjectFile::valuesNotUsedAsWrittenStay_data()
{
    QTest::addColumn<bool>("start"); // opened with -s: connected and started too
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("report"); // "" for none; <project> stands for the file

    QTest::newRow("a truth value that is none")
        << false << QByteArray("Active=true\nTargetItem") << QByteArray("Active=Mrue\nTargetItem")
        << "ConfigItem1/Active: invalid value Mrue (allowed true or false), using true";
    QTest::newRow("a title the library reads nothing of")
        << false << QByteArray("Title=Cat\nPosition") << QByteArray("Title=@ByteArray(\\x)\nPosition")
        << "ConfigItem1/Title: invalid value @ByteArray(\\x) (allowed a text), using ComDevice2";
    QTest::newRow("an empty title") << false << QByteArray("Title=Cat\nPosition") << QByteArray("Title=\nPosition")
                                    << "ConfigItem1/Title: an empty title, using ComDevice2";
    QTest::newRow("a position in a malformed variant")
        << false << QByteArray("Position=@Point(100 100)") << QByteArray("Position=@Variant(\\0\\x1garbage)")
        << "ConfigItem1/Position: invalid value @Variant(\\0\\x1garbage) (allowed a point), using (0, 0)";
    QTest::newRow("a position of reals in the form of integers")
        << false << QByteArray("Position=@Point(100 100)") << QByteArray("Position=@Point(1.5 100)")
        << "ConfigItem1/Position: invalid value @Point(1.5 100) (allowed a point), using (0, 0)";
    QTest::newRow("a title position that is no point")
        << false << QByteArray("Position=@Point(100 100)")
        << QByteArray("Position=@Point(100 100)\nTitlePosition=right")
        << "ConfigItem1/TitlePosition: invalid value right (allowed a point), using (64, 1)";
    QTest::newRow("a repeated arrow") << false << QByteArray("TargetItem=ConfigItem2")
                                      << QByteArray("TargetItem=ConfigItem2,ConfigItem2")
                                      << "ConfigItem1/TargetItem: a target given twice or without a name in "
                                         "ConfigItem2,ConfigItem2, using ConfigItem2";
    QTest::newRow("an arrow active and inactive, started")
        << true << QByteArray("TargetItem=ConfigItem2") << QByteArray("TargetItem=ConfigItem2, ConfigItem2.inactive")
        << "ConfigItem1/TargetItem: a target given twice or without a name in ConfigItem2,ConfigItem2.inactive, "
           "using ConfigItem2";
    QTest::newRow("an empty target list")
        << false << QByteArray("Title=Log\n") << QByteArray("Title=Log\nTargetItem=\n") << "";
    QTest::newRow("an empty item name") << false << QByteArray("ItemName=LogViewer1") << QByteArray("ItemName=")
                                        << "ConfigItem2/ItemName: an empty item name, a new name is given with the "
                                           "next save";
    QTest::newRow("an item name the library reads nothing of, started")
        << true << QByteArray("ItemName=LogViewer1") << QByteArray("ItemName=@Variant(\\x)")
        << "ConfigItem2/ItemName: invalid value @Variant(\\x) (allowed a text), a new name is given with the next "
           "save";
    QTest::newRow("a project name that is no text")
        << false << QByteArray("ProjectName=mutable") << QByteArray("ProjectName=@Point(1 2)")
        << "Project/ProjectName: invalid value @Point(1 2) (allowed a text), using <project>";
    QTest::newRow("a project name with commas")
        << false << QByteArray("ProjectName=mutable") << QByteArray("ProjectName=mutable, mine") << "";
    QTest::newRow("a project tree flag that is none")
        << false << QByteArray("ProjectName=mutable") << QByteArray("ProjectName=mutable\nProjectTreeExpanded=Mrue")
        << "Project/ProjectTreeExpanded: invalid value Mrue (allowed true or false), using false";
    QTest::newRow("a position in a variant cut short")
        << false << QByteArray("Position=@Point(100 100)")
        << QByteArray("Position=@Variant(\\0\\0\\0\\x1a@P\\0\\0\\0\\0\\0\\0)")
        << "ConfigItem1/Position: invalid value @Variant(\\0\\0\\0\\x1a@P\\0\\0\\0\\0\\0\\0) (allowed a "
           "point), using (0, 0)";
    QTest::newRow("a window rectangle whose corner no integer holds")
        << false << QByteArray("Title=Log\n")
        << QByteArray("Title=Log\n[ConfigViewer]\nGeometry=@Rect(-2147483648 -2147483648 -1 -1)\n")
        << "ConfigViewer/Geometry: invalid value @Rect(-2147483648 -2147483648 -1 -1) (allowed a rectangle), using "
           "(0, 0, 100, 100)";
    QTest::newRow("an invalid line delimiter, started")
        << true << QByteArray("LineDelimiterReceive=\\\\n") << QByteArray("LineDelimiterReceive=(")
        << "ComDevice1/LineDelimiterReceive: invalid expression ( (missing closing parenthesis at offset 1), lines "
           "end at line breaks only";
    // Truth values the items read, in words that are none.
    QTest::newRow("a line mode of no, started") << true << QByteArray("LineMode=true") << QByteArray("LineMode=no")
                                                << "ComDevice1/LineMode: invalid value no (allowed true or false), "
                                                   "using false";
    QTest::newRow("a log file flag of off, started")
        << true << QByteArray("Title=Log\n")
        << QByteArray("Title=Log\n[LogViewer1]\nFileName=viewer.log\nWriteSynchronousToFile=off\n")
        << "LogViewer1/WriteSynchronousToFile: invalid value off (allowed true or false), using false";
    QTest::newRow("an append flag of no")
        << false << QByteArray("Title=Log\n") << QByteArray("Title=Log\n[LogViewer1]\nAppendToExistingFile=no\n")
        << "LogViewer1/AppendToExistingFile: invalid value no (allowed true or false), using false";
    QTest::newRow("a DLT flag of Mrue")
        << false << QByteArray("Title=Log\n")
        << QByteArray("Title=Log\n[ConfigItem3]\nItemType=DltObject\nItemName=Dlt1\nTitle=Dlt\n[Dlt1]\n"
                      "GetSwVersion=Mrue\n")
        << "Dlt1/GetSwVersion: invalid value Mrue (allowed true or false), using true";
    // Values whose stream claims more than its bytes hold: the library is not
    // let read them.
    QTest::newRow("a position claiming a list of 2^31 texts")
        << false << QByteArray("Position=@Point(100 100)")
        << QByteArray("Position=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)")
        << "ConfigItem1/Position: @Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff) claims 2147483647 items "
           "with 1 byte left, not read";
    QTest::newRow("a value claiming a list of variants, started")
        << true << QByteArray("Title=Log\n") << QByteArray("Title=Log\nX=@Variant(\\0\\0\\0\\t(-2143()\n")
        << "ConfigItem2/X: @Variant(\\0\\0\\0\\t(-2143() claims 674050609 items with 4 bytes left, not read";
    for (const bool bStart : {false, true}) {
        QTest::addRow("a device flag that is none%s", bStart ? ", started" : "")
            << bStart << QByteArray("Active=true\n[ConfigItem2]") << QByteArray("Active=yes\n[ConfigItem2]")
            << "ComDevice1/Active: invalid value yes (allowed true or false), using true";
        QTest::addRow("a delimiter the comment rule cuts%s", bStart ? ", started" : "")
            << bStart << QByteArray("LineDelimiterReceive=\\\\n") << QByteArray("LineDelimiterReceive=;")
            << "ComDevice1/LineDelimiterReceive: an unquoted ';' starts a comment in ;, using \"\"";
    }
}

// A value the program cannot use as written is named once in the report after
// the open, and stays in the file: open and SIGTERM write nothing.
void TestProjectFile::valuesNotUsedAsWrittenStay()
{
    QFETCH(bool, start);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, report);
    QCOMPARE(kMutable.count(from), 1);
    QByteArray baProject = kMutable;
    baProject.replace(from, to);
    checkKeptAndNamed(baProject, start, report);
}

void TestProjectFile::titlesNotUsedStayBesideATestItem_data()
{
    QTest::addColumn<QByteArray>("title"); // as written
    QTest::addColumn<QString>("report");
    QTest::newRow("a size") << QByteArray("@Size(-5 -5)")
                            << "ConfigItem1/Title: invalid value @Size(-5 -5) (allowed a text), using ComDevice2";
    QTest::newRow("an invalid value") << QByteArray("@Invalid()")
                                      << "ConfigItem1/Title: invalid value @Invalid() (allowed a text), using "
                                         "ComDevice2";
    QTest::newRow("a text in a variant cut short")
        << QByteArray("@Variant(\\0\\0\\0\\n\\0\\0\\0\\x6\\0C\\0a)")
        << "ConfigItem1/Title: invalid value @Variant(\\0\\0\\0\\n\\0\\0\\0\\x6\\0C\\0a) (allowed a text), "
           "using ComDevice2";
}

// A test item's window writes at the open, so every item reads its settings
// once more: an item keeps the title given in place of one it cannot use, and
// the file stays.
void TestProjectFile::titlesNotUsedStayBesideATestItem()
{
    QFETCH(QByteArray, title);
    QFETCH(QString, report);
    QByteArray baProject = kMutable + "[ConfigItem3]\nItemType=TestObject\nItemName=TestObject1\nTitle=Test\n";
    QVERIFY(baProject.contains("Title=Cat\nPosition"));
    baProject.replace("Title=Cat\nPosition", QByteArray("Title=" + title + "\nPosition"));
    checkKeptAndNamed(baProject, false, report);
}

void TestProjectFile::checkKeptAndNamed(const QByteArray &baProject, bool bStart, QString strReport)
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(kProject, baProject));
    const QString strDir = QFileInfo(norvex.filePath(kProject)).absolutePath();

    QStringList lArguments{QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log")};
    if (bStart)
        lArguments << QStringLiteral("-s");
    lArguments << kProject;
    QVERIFY2(norvex.start(lArguments), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(bStart ? QStringLiteral("ProjectExplorer::startScriptObjects")
                                     : QStringLiteral("ProjectExplorer::openProject: m_lProjects.size=1")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));

    QCOMPARE(norvex.fileContent(kProject), baProject);
    QCOMPARE(filesIn(strDir), QStringList{QStringLiteral("bench.nvp")});
    const QByteArray baOutput = norvex.output();
    if (strReport.isEmpty()) {
        QVERIFY2(!baOutput.contains("MessageBox::"), baOutput.constData());
        return;
    }
    strReport.replace(QStringLiteral("<project>"), norvex.filePath(kProject));
    const QByteArray baHead = "MessageBox::warning: Open Project Values of " + norvex.filePath(kProject).toUtf8()
        + " that are not used as written:\n";
    QVERIFY2(baOutput.count(baHead) == 1, baOutput.constData());
    QVERIFY2(baOutput.count(QByteArray(strReport.toUtf8() + '\n')) == 1, baOutput.constData());
}

void TestProjectFile::readOnlyFileStaysAsItWas_data()
{
    addModeRows();
}

void TestProjectFile::readOnlyFileStaysAsItWas()
{
    QFETCH(bool, daemon);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // Incomplete groups: the program fills in keys on its way out.
    QVERIFY(norvex.writeIni(kProject, benchProject()));
    const QString strFile = norvex.filePath(kProject);
    const QByteArray baProject = norvex.fileContent(kProject);
    QVERIFY(QFile::setPermissions(strFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    struct stat stBefore{};
    QCOMPARE(::stat(QFile::encodeName(strFile).constData(), &stBefore), 0);

    QVERIFY2(norvex.start(arguments(daemon, kProject)), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QVERIFY(norvex.waitForLog(QStringLiteral("is read-only, changes will not be saved")));
    // What the program fills in is no change: nothing to save, nothing refused.
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY(!norvex.output().contains("MessageBox::warning"));
    QVERIFY(!norvex.log().contains("could not be saved"));

    QCOMPARE(norvex.fileContent(kProject), baProject);
    struct stat st{};
    QCOMPARE(::stat(QFile::encodeName(strFile).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0444));
    QCOMPARE(st.st_ino, stBefore.st_ino); // the same file, not a replacement
}

// A temporary directory where nothing can be made (not even by root): the
// project opens, runs and ends as anywhere else, and stays as it was.
void TestProjectFile::opensWithoutATemporaryDirectory()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(kProject, kHandWritten));
    norvex.setEnvironment(QStringLiteral("TMPDIR"), QStringLiteral("/proc"));
    QVERIFY2(runOnce(norvex, true, kProject), qPrintable(norvex.errorString()));
    QVERIFY2(!norvex.output().contains("MessageBox::"), norvex.output().constData());
    QCOMPARE(norvex.fileContent(kProject), kHandWritten);
    QCOMPARE(filesIn(QFileInfo(norvex.filePath(kProject)).absolutePath()), QStringList{QStringLiteral("bench.nvp")});
}

// The folders ended programs left in the temporary directory: the program
// removes those of its own user and what they hold of it, and follows no link
// and removes nothing of another user there.
void TestProjectFile::onlyOwnStoreFoldersOfEndedProgramsGo()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(kProject, kHandWritten));
    const QString strTemp = norvex.filePath(QStringLiteral("tmp"));
    const QString strEnded = strTemp + QStringLiteral("/norvex-store-999999999-");
    const QStringList lFiles{QStringLiteral("a"), QStringLiteral("b/c")};
    const auto fill = [&](const QString &strDir) {
        for (const QString &strFile : lFiles)
            QVERIFY(norvex.writeFile(strDir + QLatin1Char('/') + strFile, "kept"));
    };
    const auto whole = [&](const QString &strDir) {
        return std::all_of(lFiles.cbegin(), lFiles.cend(), [&](const QString &strFile) {
            QFile file(strDir + QLatin1Char('/') + strFile);
            return file.open(QIODevice::ReadOnly) && file.readAll() == "kept";
        });
    };
    // Folders elsewhere that links lead to.
    fill(norvex.filePath(QStringLiteral("elsewhere1")));
    fill(norvex.filePath(QStringLiteral("elsewhere2")));
    // A link named as a folder of an ended program, and a link inside one.
    QVERIFY(QDir().mkpath(strTemp));
    QVERIFY(QFile::link(norvex.filePath(QStringLiteral("elsewhere1")), strEnded + QStringLiteral("link")));
    fill(strEnded + QStringLiteral("mine"));
    QVERIFY(QFile::link(norvex.filePath(QStringLiteral("elsewhere2")), strEnded + QStringLiteral("mine/s1")));
    // A folder of a program that runs: this test.
    const QString strRunning =
        strTemp + QStringLiteral("/norvex-store-%1-running").arg(QCoreApplication::applicationPid());
    fill(strRunning);
    // Another user's folder, and another user's folder in one of ours.
    fill(strEnded + QStringLiteral("stranger"));
    fill(strEnded + QStringLiteral("mixed/theirs"));
    QVERIFY(norvex.writeFile(strEnded + QStringLiteral("mixed/mine"), "x"));
    const bool bStranger = ::geteuid() == 0;
    if (bStranger) {
        constexpr uid_t kNobody = 65534;
        for (const QString &strDir :
             QStringList{strEnded + QStringLiteral("stranger"), strEnded + QStringLiteral("mixed/theirs")}) {
            for (const QString &strPath : QStringList{strDir, strDir + QStringLiteral("/a"),
                                                      strDir + QStringLiteral("/b"), strDir + QStringLiteral("/b/c")})
                QCOMPARE(::chown(QFile::encodeName(strPath).constData(), kNobody, kNobody), 0);
        }
    }

    norvex.setEnvironment(QStringLiteral("TMPDIR"), strTemp);
    QVERIFY2(runOnce(norvex, true, kProject), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.fileContent(kProject), kHandWritten);

    QVERIFY(whole(norvex.filePath(QStringLiteral("elsewhere1"))));
    QVERIFY(whole(norvex.filePath(QStringLiteral("elsewhere2"))));
    QVERIFY(QFileInfo(strEnded + QStringLiteral("link")).isSymLink());
    QVERIFY(!QFileInfo::exists(strEnded + QStringLiteral("mine")));
    QVERIFY(whole(strRunning));
    if (bStranger) {
        QVERIFY(whole(strEnded + QStringLiteral("stranger")));
        QVERIFY(whole(strEnded + QStringLiteral("mixed/theirs")));
        QVERIFY(!QFileInfo::exists(strEnded + QStringLiteral("mixed/mine")));
    } else {
        QVERIFY(!QFileInfo::exists(strEnded + QStringLiteral("stranger")));
    }
    // Its own folder went at its end.
    QStringList lLeft = QDir(strTemp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    lLeft.sort();
    QStringList lExpected{QStringLiteral("norvex-store-999999999-link"), QFileInfo(strRunning).fileName()};
    if (bStranger)
        lExpected << QStringLiteral("norvex-store-999999999-mixed")
                  << QStringLiteral("norvex-store-999999999-stranger");
    lExpected.sort();
    QCOMPARE(lLeft, lExpected);
}

void TestProjectFile::killDuringSaveLeavesOneWholeFile()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // A large project, saved over and over by a helper that is killed at
    // different moments: before, during and between its saves.
    QByteArray baBase = "; kept through every save\n[Project]\nProjectName=bench\n[ConfigItem1]\nItemType=ComObject\n"
                        "ItemName=ComDevice1\nTitle=Cat\n[ComDevice1]\nDeviceType=Process\nDeviceName=/bin/cat\n"
                        "Active=false\n[Filler]\n";
    for (int i = 0; i < 100000; ++i)
        baBase += "key" + QByteArray::number(i) + "=a value that makes the project large, number "
            + QByteArray::number(i) + "\n";
    QVERIFY(baBase.size() > 5 * 1024 * 1024);
    const QString strFile = norvex.filePath(kProject);
    const QString strDir = QFileInfo(strFile).absolutePath();
    QVERIFY(norvex.writeFile(kProject, baBase));

    // Killed after its second save, a part of the time one save takes later:
    // before, inside and after the write of the third.
    int iLeftovers = 0;
    qint64 iSaveMs = 0;
    for (const double dPart : {0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.5}) {
        QProcess helper;
        helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-helper"), strFile});
        QVERIFY(helper.waitForStarted(testDeadlineMs()));
        QByteArray baOut;
        NORVEX_TRY_VERIFY((baOut += helper.readAllStandardOutput()).count('\n') >= 2
                          || helper.state() == QProcess::NotRunning);
        QVERIFY2(helper.state() == QProcess::Running, helper.readAllStandardError().constData());
        if (iSaveMs == 0)
            iSaveMs = qMax<qint64>(1, baOut.split('\n').at(1).split(' ').value(2).toLongLong());
        QTest::qSleep(int(dPart * double(iSaveMs)));
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(testDeadlineMs()));
        const QByteArray baAfter = norvex.fileContent(kProject);
        bool bWhole = false;
        for (int iRound = 2; iRound <= kHelperRounds && !bWhole; ++iRound)
            bWhole = baAfter == savedRound(baBase, iRound);
        QVERIFY2(bWhole,
                 qPrintable(QStringLiteral("killed %1 ms after the second save: a file of %2 bytes that is neither")
                                .arg(int(dPart * double(iSaveMs)))
                                .arg(baAfter.size())));
        iLeftovers += int(filesIn(strDir).size()) - 1;
        // The next run starts from the file as it was.
        QVERIFY(norvex.writeFile(kProject, baBase));
    }
    qInfo("one save takes %lld ms; the file was whole after every kill; %d saves were cut off in their write", iSaveMs,
          iLeftovers);

    // The next open removes what the killed saves left; the daemon writes
    // nothing else.
    if (iLeftovers == 0) // none cut off this time: as a cut-off one leaves it
        QVERIFY(norvex.writeFile(QStringLiteral("project/bench.nvp.saving-999999999-1"), baBase.left(1000)));
    QVERIFY2(runOnce(norvex, true, kProject), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.fileContent(kProject), baBase);
    QCOMPARE(filesIn(strDir), QStringList{QFileInfo(strFile).fileName()});
}

static int runTests(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestProjectFile test;
    return QTest::qExec(&test, argc, argv);
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--save-helper") == 0) {
        QCoreApplication app(argc, argv);
        return saveHelper(QString::fromLocal8Bit(argv[2]));
    }
    return runTests(argc, argv);
}

#include "tst_projectfile.moc"
