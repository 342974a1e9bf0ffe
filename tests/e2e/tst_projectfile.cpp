// The project file in the hands of the built program, as a daemon and with its
// window: opening and closing leaves it byte for byte as it was, a read-only
// file is never replaced, and a save is atomic even when the program is killed
// in the middle of it.

#include "common/norvexprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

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

} // namespace

class TestProjectFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openAndCloseKeepEveryByte_data();
    void openAndCloseKeepEveryByte();
    void readOnlyFileStaysAsItWas_data();
    void readOnlyFileStaysAsItWas();
    void killDuringSaveLeavesOneWholeFile();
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

void TestProjectFile::readOnlyFileStaysAsItWas_data()
{
    addModeRows();
}

void TestProjectFile::readOnlyFileStaysAsItWas()
{
    QFETCH(bool, daemon);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // Incomplete groups: the program would add keys on its way out.
    QVERIFY(norvex.writeIni(kProject, benchProject()));
    const QString strFile = norvex.filePath(kProject);
    const QByteArray baProject = norvex.fileContent(kProject);
    QVERIFY(QFile::setPermissions(strFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    struct stat stBefore{};
    QCOMPARE(::stat(QFile::encodeName(strFile).constData(), &stBefore), 0);

    QVERIFY2(norvex.start(arguments(daemon, kProject)), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QVERIFY(norvex.waitForLog(QStringLiteral("is read-only, changes will not be saved")));
    if (daemon) {
        QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
        // The refused save is reported on the way out.
        QVERIFY(norvex.output().contains("MessageBox::warning: Save Project The project file"));
        QVERIFY(norvex.log().contains("the changes could not be saved"));
    } else {
        // The window shows its report in a box nobody answers here: the
        // program is ended once the report is in the log.
        norvex.signal(SIGTERM);
        QVERIFY(norvex.waitForLog(QStringLiteral("the changes could not be saved")));
        norvex.signal(SIGKILL);
        QVERIFY(norvex.waitForFinished());
    }

    QCOMPARE(norvex.fileContent(kProject), baProject);
    struct stat st{};
    QCOMPARE(::stat(QFile::encodeName(strFile).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0444));
    QCOMPARE(st.st_ino, stBefore.st_ino); // the same file, not a replacement
}

void TestProjectFile::killDuringSaveLeavesOneWholeFile()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // A large project, complete but for a key its close writes.
    QVERIFY(norvex.writeIni(kProject, benchProject()));
    QVERIFY2(runOnce(norvex, true, kProject), qPrintable(norvex.errorString()));
    QByteArray baComplete = norvex.fileContent(kProject);
    QVERIFY(baComplete.contains("ProjectTreeExpanded=false\n"));
    baComplete.replace("ProjectTreeExpanded=false\n", "");
    QByteArray baFiller = "[Filler]\n";
    for (int i = 0; i < 100000; ++i)
        baFiller += "key" + QByteArray::number(i) + "=a value that makes the project large, number "
                    + QByteArray::number(i) + "\n";
    const QByteArray baOld = baComplete + baFiller;
    QVERIFY(baOld.size() > 5 * 1024 * 1024);

    // The state a complete run leaves, and how long its way out takes.
    QVERIFY(norvex.writeFile(kProject, baOld));
    QVERIFY2(norvex.start(arguments(true, kProject)), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QElapsedTimer stopTimer;
    stopTimer.start();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    const qint64 iStopMs = stopTimer.elapsed();
    const QByteArray baNew = norvex.fileContent(kProject);
    QVERIFY(baNew != baOld);
    QVERIFY(baNew.contains("key99999="));

    // Killed at different moments of its way out: before, during and after
    // the save. The file is always one of the two, whole.
    int iOld = 0;
    int iNew = 0;
    for (const double dPart : {0.0, 0.6, 0.9, 0.95, 0.98, 1.0, 1.03, 1.2}) {
        const int iDelayMs = int(dPart * double(iStopMs));
        QVERIFY(norvex.writeFile(kProject, baOld));
        QFile::remove(norvex.filePath(kProject + QLatin1Char('~')));
        QVERIFY2(norvex.start(arguments(true, kProject)), qPrintable(norvex.errorString()));
        QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
        norvex.signal(SIGTERM);
        QTest::qWait(iDelayMs);
        norvex.signal(SIGKILL);
        QVERIFY(norvex.waitForFinished());
        const QByteArray baAfter = norvex.fileContent(kProject);
        QVERIFY2(baAfter == baOld || baAfter == baNew,
                 qPrintable(QStringLiteral("killed after %1 ms: a file of %2 bytes that is neither")
                                .arg(iDelayMs)
                                .arg(baAfter.size())));
        ++(baAfter == baOld ? iOld : iNew);
        QFile::remove(norvex.filePath(QStringLiteral("Norvex.pid")));
        // Left-over temporary files of an interrupted save.
        QDir dir(norvex.filePath(QStringLiteral("project")));
        for (const QString &strName : dir.entryList({QStringLiteral("bench.nvp.*")}, QDir::Files))
            dir.remove(strName);
    }
    qInfo("way out %lld ms; killed with the old file %d times, with the new file %d times", iStopMs, iOld, iNew);
}

QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
