// The built program as a daemon with a project whose side files (catalogs,
// FIBEX files, scripts and what they include) are no regular files: an endless
// device or a named pipe nobody writes. The program starts, refuses the file
// with a reason naming it, and ends cleanly on SIGTERM. A window's script or
// form that cannot be loaded, and a translator's file that is missing, are
// named on the daemon's output, by the item and by the file's kind. Root's
// project in a folder like /tmp reads no side file another user put there (a
// script where a missing one was named, a link to a file only root reads),
// names each, and still reads through its own links.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"
#include "common/sharedfolder.h"
#include "common/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestSideFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedAndStopped_data();
    void refusedAndStopped();
    void windowFileNamed_data();
    void windowFileNamed();
    void missingCatalogNamedByKind_data();
    void missingCatalogNamedByKind();
    void plantedSideFilesRefused_data();
    void plantedSideFilesRefused();
};

namespace {

// The line the daemon's output holds after baStart, "" when none does.
QByteArray lineAfter(const QByteArray &baOutput, const QByteArray &baStart)
{
    const qsizetype iAt = baOutput.indexOf(baStart);
    if (iAt < 0)
        return QByteArray();
    const qsizetype iFrom = iAt + baStart.size();
    const qsizetype iEnd = baOutput.indexOf('\n', iFrom);
    return baOutput.mid(iFrom, iEnd < 0 ? -1 : iEnd - iFrom);
}

} // namespace

void TestSideFiles::refusedAndStopped_data()
{
    QTest::addColumn<QString>("strType"); // the item's kind
    QTest::addColumn<QString>("strKey"); // its key naming the file
    QTest::addColumn<bool>("bInclude"); // named by an include of the script "main.js" instead
    QTest::addColumn<QString>("strWarning"); // the reader's own report, or empty
    QTest::addColumn<QString>("strFile"); // the pipe "side.fifo", "/dev/zero", or "zero" linked to it

    const struct
    {
        const char *pszRow;
        const char *pszType;
        const char *pszKey;
        bool bInclude;
        const char *pszWarning;
        const char *pszDevice;
    } aReaders[] = {
        {"CAN database", "TranslatorObject", "CanFileName", false,
         "Error on reading CAN DBC file contend:", "/dev/zero"},
        {"MOST catalog", "TranslatorObject", "MostFileName", false,
         "Error on reading MOST FCAT file contend:", "/dev/zero"},
        {"TolvanCom catalog", "TranslatorObject", "ZemaComFileName", false,
         "Error on reading ZemaCom FCAT file contend:", "/dev/zero"},
        {"FIBEX file", "DltObject", "FibexFile", false, "Error on reading Fibex File:", "/dev/zero"},
        // The script's name is always taken below the project folder.
        {"script", "TranslatorObject", "ScriptFileName", false, "", "zero"},
        {"script include", "TranslatorObject", "ScriptFileName", true, "", "/dev/zero"},
    };
    for (const auto &reader : aReaders) {
        QTest::addRow("%s: an endless device", reader.pszRow)
            << reader.pszType << reader.pszKey << reader.bInclude << reader.pszWarning << reader.pszDevice;
        QTest::addRow("%s: a named pipe nobody writes", reader.pszRow)
            << reader.pszType << reader.pszKey << reader.bInclude << reader.pszWarning << "side.fifo";
    }
}

void TestSideFiles::refusedAndStopped()
{
    QFETCH(QString, strType);
    QFETCH(QString, strKey);
    QFETCH(bool, bInclude);
    QFETCH(QString, strWarning);
    QFETCH(QString, strFile);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/keep"), QByteArray()));
    const QString strPath = norvex.filePath(QStringLiteral("project/") + strFile);
    QString strReason = QStringLiteral(" is a character device, not a regular file");
    if (strFile == QLatin1String("side.fifo")) {
        QVERIFY(makeNamedPipe(strPath));
        strReason = QStringLiteral(" is a named pipe, not a regular file");
    } else if (!strFile.startsWith(QLatin1Char('/'))) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), strPath));
    }
    // The reason names the file as the reader was given it.
    strReason.prepend(strFile.startsWith(QLatin1Char('/')) ? strFile : QStringLiteral("/project/") + strFile);
    QString strValue = strFile;
    if (bInclude) {
        QVERIFY(norvex.writeFile(QStringLiteral("project/main.js"),
                                 "#include \"" + strFile.toUtf8() + "\"\nvar loaded = 1;\n"));
        strValue = QStringLiteral("main.js");
    }
    QVERIFY(norvex.writeIni(QStringLiteral("project/side.nvp"),
                            {{"Project", {{"ProjectName", "side"}}},
                             {"ConfigItem1", projectItem(strType, "Item", "Item1")},
                             {"Item1", {{strKey, strValue}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/side.nvp")), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.waitForLog(strReason), norvex.log().right(4000).constData());
    if (!strWarning.isEmpty()) {
        // A daemon writes its message boxes to its standard output; the warning names the file.
        const QByteArray baWarning = strWarning.toUtf8() + '\n';
        NORVEX_TRY_VERIFY(norvex.output().contains(baWarning));
        const QByteArray baOutput = norvex.output();
        const qsizetype iName = baOutput.indexOf(baWarning) + baWarning.size();
        const QByteArray baName = baOutput.mid(iName, baOutput.indexOf('\n', iName) - iName);
        QVERIFY2(baName.endsWith(strFile.toUtf8()), baName.constData());
    }
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    qInfo("ended %lld ms after SIGTERM", timer.elapsed());
}

void TestSideFiles::windowFileNamed_data()
{
    QTest::addColumn<QString>("strType"); // the item's kind
    QTest::addColumn<QString>("strKey"); // its key naming the file
    QTest::addColumn<QString>("strWhat"); // "script" or "form"
    QTest::addColumn<QString>("strShape"); // what the name leads to
    QTest::addColumn<QString>("strReason"); // what the reason says after the path

    const struct
    {
        const char *pszRow;
        const char *pszType;
        const char *pszKey;
        const char *pszWhat;
    } aWindows[] = {
        {"test script", "TestObject", "ScriptFileName", "script"},
        {"user form", "UserInterfaceObject", "UserInterfaceFileName", "form"},
        {"user form's script", "UserInterfaceObject", "ScriptFileName", "script"},
        {"translator script", "TranslatorObject", "ScriptFileName", "script"},
    };
    for (const auto &window : aWindows) {
        // A translator's missing script is named by the item (below).
        if (qstrcmp(window.pszType, "TranslatorObject") != 0)
            QTest::addRow("%s: missing", window.pszRow)
                << window.pszType << window.pszKey << window.pszWhat << "missing" << "";
        QTest::addRow("%s: a directory", window.pszRow)
            << window.pszType << window.pszKey << window.pszWhat << "directory"
            << " is a directory, not a regular file";
        QTest::addRow("%s: an endless device", window.pszRow)
            << window.pszType << window.pszKey << window.pszWhat << "device"
            << " is a character device, not a regular file";
        QTest::addRow("%s: past the size bound", window.pszRow)
            << window.pszType << window.pszKey << window.pszWhat << "large" << " is larger than 64 MiB";
    }
    QTest::addRow("user form: no form the loader reads")
        << "UserInterfaceObject" << "UserInterfaceFileName" << "form" << "garbage" << ": ";
}

void TestSideFiles::windowFileNamed()
{
    QFETCH(QString, strType);
    QFETCH(QString, strKey);
    QFETCH(QString, strWhat);
    QFETCH(QString, strShape);
    QFETCH(QString, strReason);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/keep"), QByteArray()));
    const QString strName = QStringLiteral("side.") + (strWhat == QLatin1String("form") ? "ui" : "js");
    const QString strPath = norvex.filePath(QStringLiteral("project/") + strName);
    if (strShape == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(strPath));
    } else if (strShape == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), strPath));
    } else if (strShape == QLatin1String("large")) {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(64 * 1024 * 1024 + 1));
    } else if (strShape == QLatin1String("garbage")) {
        QVERIFY(norvex.writeFile(QStringLiteral("project/") + strName, "no form here\n"));
    }
    // The window's other file is there and works: only the one named fails.
    QVariantMap mapItem{{strKey, strName}};
    if (strType == QLatin1String("UserInterfaceObject")) {
        const QString strOther = strKey == QLatin1String("ScriptFileName") ? QStringLiteral("UserInterfaceFileName")
                                                                           : QStringLiteral("ScriptFileName");
        const QString strOtherName =
            strOther == QLatin1String("ScriptFileName") ? QStringLiteral("form.js") : QStringLiteral("form.ui");
        QVERIFY(norvex.writeFile(QStringLiteral("project/form.js"), "function connect() {}\n"));
        QVERIFY(norvex.writeFile(QStringLiteral("project/form.ui"),
                                 "<ui version=\"4.0\"><class>F</class><widget class=\"QWidget\" name=\"F\"/></ui>\n"));
        mapItem.insert(strOther, strOtherName);
    }
    QVERIFY(norvex.writeIni(QStringLiteral("project/side.nvp"),
                            {{"Project", {{"ProjectName", "side"}}},
                             {"ConfigItem1", projectItem(strType, "Item", "Item1")},
                             {"Item1", mapItem}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/side.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    // Named on the daemon's output as a simulation's script is: the item's
    // title, then the reason naming the file.
    const QByteArray baHead = QStringLiteral("MessageBox::warning: Error on loading %1 Loading of %1 'Item' failed:\n")
                                  .arg(strWhat)
                                  .toUtf8();
    NORVEX_TRY_VERIFY(norvex.output().contains(baHead));
    const QByteArray baReason = lineAfter(norvex.output(), baHead);
    QVERIFY2(baReason.contains(strPath.toUtf8()), baReason.constData());
    if (!strReason.isEmpty())
        QVERIFY2(baReason.contains(QByteArray(strPath.toUtf8() + strReason.toUtf8())), baReason.constData());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Once, at the one connect.
    QCOMPARE(norvex.output().count(baHead), 1);
}

void TestSideFiles::missingCatalogNamedByKind_data()
{
    QTest::addColumn<QString>("strKey");
    QTest::addColumn<QString>("strKind");
    QTest::newRow("CAN database") << "CanFileName" << "CAN DBC file";
    QTest::newRow("MOST catalog") << "MostFileName" << "MOST FCAT file";
    QTest::newRow("TolvanCom catalog") << "ZemaComFileName" << "ZemaCom FCAT file";
    QTest::newRow("script") << "ScriptFileName" << "Script file";
}

void TestSideFiles::missingCatalogNamedByKind()
{
    QFETCH(QString, strKey);
    QFETCH(QString, strKind);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/keep"), QByteArray()));
    QVERIFY(norvex.writeIni(QStringLiteral("project/side.nvp"),
                            {{"Project", {{"ProjectName", "side"}}},
                             {"ConfigItem1", projectItem("TranslatorObject", "Item", "Item1")},
                             {"Item1", {{strKey, "gone.file"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/side.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    const QByteArray baHead = "MessageBox::warning: Item: FCAT Warning " + strKind.toUtf8() + " does not exist:\n";
    NORVEX_TRY_VERIFY(norvex.output().contains(baHead));
    QCOMPARE(lineAfter(norvex.output(), baHead), norvex.filePath(QStringLiteral("project/gone.file")).toUtf8());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Named once, by its kind alone: the window does not name it again.
    const QByteArray baOutput = norvex.output();
    QCOMPARE(baOutput.count("does not exist"), 1);
    QCOMPARE(baOutput.count("Error on loading"), 0);
}

void TestSideFiles::plantedSideFilesRefused_data()
{
    QTest::addColumn<QString>("strItem"); // "script", "include", "dbc", "fibex", "replay"
    QTest::addColumn<QString>("strShape"); // "theirs": another user's file; "link": their link to a root-only
                                           // file; "ours": our link to our file
    QTest::addColumn<QString>("strReason"); // after the path; "" where it is read

    const char *const pszFile = "it is a file of another user in a shared folder";
    const char *const pszLink = "it is a link of another user in a shared folder";
    QTest::newRow("a script another user made where a missing one was named") << "script" << "theirs" << pszFile;
    QTest::newRow("a script, their link to a root-only file") << "script" << "link" << pszLink;
    QTest::newRow("a script include another user made") << "include" << "theirs" << pszFile;
    QTest::newRow("a CAN database, their link to a root-only file") << "dbc" << "link" << pszLink;
    QTest::newRow("a CAN database of another user") << "dbc" << "theirs" << pszFile;
    QTest::newRow("a FIBEX file of another user") << "fibex" << "theirs" << pszFile;
    QTest::newRow("a recorded file of another user to replay") << "replay" << "theirs" << pszFile;
    QTest::newRow("a script through our own link: read") << "script" << "ours" << "";
}

// As root, a project in a folder anyone writes to (mode 1777): what another
// user put at the name of a side file is neither read nor run, and the
// refusal names it; what a root-only file holds reaches no log. The user's
// own link is read as ever.
void TestSideFiles::plantedSideFilesRefused()
{
    QFETCH(QString, strItem);
    QFETCH(QString, strShape);
    QFETCH(QString, strReason);
    if (::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    SharedFolder shared;
    QVERIFY(shared.isValid());
    const QByteArray baSecret = "root:$6$secret-of-root:19000:0:99999:7:::";
    const QString strSecret = shared.privateFilePath(QStringLiteral("shadow"));
    QVERIFY(writeProgramFile(strSecret, baSecret + '\n', false));
    QVERIFY(::chmod(QFile::encodeName(strSecret).constData(), 0600) == 0);
    // The script, when it runs, leaves a file behind.
    const QByteArray baScript = "function start() { so.fileClose(so.fileOpen(so.projectDir() + '/ran', 'w')); }\n";
    const QString strName = strItem == QLatin1String("dbc")       ? QStringLiteral("x.dbc")
        : strItem == QLatin1String("fibex")                       ? QStringLiteral("f.xml")
        : strItem == QLatin1String("replay")                      ? QStringLiteral("r.nvl")
        : strItem == QLatin1String("include")                     ? QStringLiteral("inc.js")
                                                                  : QStringLiteral("t.js");
    const QString strPath = shared.filePath(strName);
    const QByteArray baContent = strItem == QLatin1String("script") || strItem == QLatin1String("include")
        ? baScript
        : strItem == QLatin1String("replay") ? QByteArray("Message:   2026.01.01 00:00:00.000 Dev: replayed\n")
                                             : QByteArray("BO_ 1 M: 8 X\n");
    if (strShape == QLatin1String("link")) {
        QVERIFY(QFile::link(strSecret, strPath));
        QVERIFY(giveToAnotherUser(strPath));
    } else if (strShape == QLatin1String("theirs")) {
        QVERIFY(writeProgramFile(strPath, baContent, false));
        QVERIFY(giveToAnotherUser(strPath));
    } else {
        QVERIFY(writeProgramFile(shared.privateFilePath(strName), baContent, false));
        QVERIFY(QFile::link(shared.privateFilePath(strName), strPath));
    }
    QVariantMap mapItem;
    QString strType = QStringLiteral("SimObject");
    if (strItem == QLatin1String("script") || strItem == QLatin1String("include")) {
        mapItem = {{"Active", true}, {"Title", "Item"}, {"SimObjectType", "Script"}, {"FileName", strName}};
        if (strItem == QLatin1String("include")) {
            QVERIFY(writeProgramFile(shared.filePath(QStringLiteral("main.js")), "#include \"inc.js\"\n", false));
            mapItem.insert(QStringLiteral("FileName"), QStringLiteral("main.js"));
        }
    } else if (strItem == QLatin1String("dbc")) {
        strType = QStringLiteral("TranslatorObject");
        mapItem = {{"CanFileName", strName}};
    } else if (strItem == QLatin1String("fibex")) {
        strType = QStringLiteral("DltObject");
        mapItem = {{"FibexFile", strName}};
    } else {
        strType = QStringLiteral("ComObject");
        mapItem = {{"DeviceType", "File"}, {"DeviceName", strName}, {"Title", "Item"}, {"OpenMode", "ReadOnly"},
                   {"IsNorvexFile", true},   {"Active", true},       {"StartWithSimulation", true}};
    }
    const QString strProject = shared.filePath(QStringLiteral("p.nvp"));
    // Workers are found by the group's kind: "SimObject<n>", "ComDevice<n>".
    const QString strGroup = strType == QLatin1String("SimObject")   ? QStringLiteral("SimObject1")
        : strType == QLatin1String("ComObject")                      ? QStringLiteral("ComDevice1")
                                                                     : QStringLiteral("Item1");
    QVERIFY(writeIniFile(strProject, {{"Project", {{"ProjectName", "planted"}}},
                                      {"ConfigItem1", projectItem(strType, "Item", strGroup)},
                                      {strGroup, mapItem}}));
    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log"),
                           QStringLiteral("-s"), strProject}),
             qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    const auto said = [&]() -> QByteArray { return norvex.log() + norvex.output(); };
    if (strReason.isEmpty()) {
        NORVEX_TRY_VERIFY(QFileInfo::exists(shared.filePath(QStringLiteral("ran"))));
    } else {
        const QByteArray baRefusal = QStringLiteral("%1 refused: %2").arg(strPath, strReason).toUtf8();
        NORVEX_TRY_VERIFY2(said().contains(baRefusal), said().right(3000).constData());
    }
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    const QByteArray baSaid = said();
    QVERIFY2(!baSaid.contains("secret-of-root"), baSaid.constData());
    if (!strReason.isEmpty())
        QVERIFY(!QFileInfo::exists(shared.filePath(QStringLiteral("ran"))));
    QCOMPARE(readFileBytes(strSecret), baSecret + '\n');
}

QTEST_GUILESS_MAIN(TestSideFiles)
#include "tst_sidefiles.moc"
