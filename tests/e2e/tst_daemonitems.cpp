// Viewer and DLT items in the built program run as a daemon: a plotter's
// default snapshot stays inside the project folder whatever its title says,
// and a FIBEX file that cannot be read is reported once per open.

#include "common/e2eproject.h"
#include "common/norvexprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QtTest>

namespace {

// Every file below strRoot whose name contains strPart, as paths relative to strRoot.
QStringList filesNamed(const QString &strRoot, const QString &strPart)
{
    QStringList lFiles;
    QDirIterator it(strRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString strPath = it.next();
        if (it.fileName().contains(strPart))
            lFiles.append(QDir(strRoot).relativeFilePath(strPath));
    }
    return lFiles;
}

} // namespace

class TestDaemonItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void snapshotStaysInProjectFolder_data();
    void snapshotStaysInProjectFolder();
    void unreadableFibexReportedOnce();
};

void TestDaemonItems::snapshotStaysInProjectFolder_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("parent folders") << "../../escaped-by-title";
    QTest::newRow("a path of its own") << "/escaped-by-title";
    QTest::newRow("the parent itself") << "..";
}

// A script asks the plotter for its default snapshot; the project lies a few
// folders down in the program's own folder, so an escape stays inside it.
void TestDaemonItems::snapshotStaysInProjectFolder()
{
    QFETCH(QString, title);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const QString strProjectDir = QStringLiteral("a/b/c/project");
    QVERIFY(norvex.writeIni(
        strProjectDir + QStringLiteral("/plot.nvp"),
        {{"Project", {{"ProjectName", "plot"}}},
         {"ConfigItem1", projectItem("SimObject", "Sim", "SimObject1", {"ConfigItem2"})},
         {"SimObject1", {{"Active", true}, {"Title", "Sim"}, {"SimObjectType", "Script"}, {"FileName", "plot.js"}}},
         {"ConfigItem2", projectItem("PlotterObject", title, "PlotterObject1")},
         {"PlotterObject1", {{"Title", title}}}}));
    QVERIFY(norvex.writeFile(strProjectDir + QStringLiteral("/plot.js"),
                             // The plotter is the script's one target.
                             "function start() {\n"
                             "    var h = so.fileOpen(so.projectDir() + '/snapshot.txt', 'w');\n"
                             "    so.fileWrite(h, so.configItem('.').takeSnapshot());\n"
                             "    so.fileClose(h);\n"
                             "}\n"));
    QVERIFY2(norvex.startProject(strProjectDir + QStringLiteral("/plot.nvp")), qPrintable(norvex.errorString()));
    const QString strResult = strProjectDir + QStringLiteral("/snapshot.txt");
    NORVEX_TRY_VERIFY(!norvex.fileContent(strResult).isEmpty());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));

    // The snapshot is one file in one folder of the project's.
    const QString strSnapshot = QString::fromUtf8(norvex.fileContent(strResult));
    const QString strProject = QDir(norvex.filePath(strProjectDir)).canonicalPath();
    QVERIFY(QFileInfo::exists(strSnapshot));
    QCOMPARE(QFileInfo(strSnapshot).canonicalPath().section(u'/', 0, -2), strProject);
    QVERIFY2(!filesNamed(norvex.path(), QStringLiteral(".png")).isEmpty(), qPrintable(strSnapshot));
    for (const QString &strFile : filesNamed(norvex.path(), QStringLiteral(".png")))
        QVERIFY2(strFile.startsWith(strProjectDir + QLatin1Char('/')), qPrintable(strFile));
}

// The project reads its items' settings when it opens and again when it
// connects: a missing FIBEX file is still reported once.
void TestDaemonItems::unreadableFibexReportedOnce()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/dlt.nvp"),
                            {{"Project", {{"ProjectName", "dlt"}}},
                             {"ConfigItem1", projectItem("DltObject", "Dlt", "Dlt1", {"ConfigItem2"})},
                             {"Dlt1", {{"FibexFile", "missing.xml"}}},
                             {"ConfigItem2", projectItem("LogViewerObject", "Log", "LogViewer1")}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/dlt.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ConfigItemDltObject::startDevice")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // A daemon writes its message boxes to its standard output.
    const QByteArray baOutput = norvex.output();
    QCOMPARE(baOutput.count("MessageBox::warning: DltObject Error on reading Fibex File:\nmissing.xml"), 1);
}

QTEST_GUILESS_MAIN(TestDaemonItems)
#include "tst_daemonitems.moc"
