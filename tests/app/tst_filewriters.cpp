// Every file the program writes, against what another user can plant in a
// folder like /tmp: the project file and its backup copy, the intermediate
// file of a script, the files a script opens for writing, the trace log, a
// log viewer's file, a test report's copies, a plot snapshot, a recorded
// message file, highlighter rule files saved and exported, the pid file and
// the application's settings store, at start and written later. A planted
// link (in the last component, as a folder in the middle, dangling) or hard
// link is refused by name and what it leads to stays as it was; our own links
// are written through and a plain file is written as ever. A script's
// removal takes a link itself; only a planted folder link on its way is
// refused.

#include "../viewers/viewerproject.h"
#include "common/msgboxanswers.h"
#include "common/sharedfolder.h"
#include "common/tempappdir.h"
#include "common/testfiles.h"
#include "common/tracecapture.h"

#include "app/startup.h"
#include "configview/project.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/settingsstore.h"
#include "devices/comobject.h"
#include "regex/highlightrulestore.h"
#include "regex/regexkeys.h"
#include "script/script.h"
#include "script/scriptinclude.h"
#include "testobjects/testreport.h"
#include "viewers/configitemplotter.h"
#include "viewers/logfilewriter.h"
#include "viewers/registerviewers.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// One of the program's writers: it writes strLeaf into the folder it is
// given (for the folder shapes, the shared folder's entry strFolder).
struct Writer
{
    QString strName;
    QString strLeaf;
    QByteArray baKept; // what a file planted at the leaf holds
    QString strSharedName = QStringLiteral("shared");
    QString strFolder = QStringLiteral("sub");
    // Writes through our own link at the leaf, leaving the link.
    bool bKeepsLinks = true;
    // Inputs it reads, put into the folder before the write.
    std::function<bool(const QString &strFolder)> prepare;
    // The write; calls fnWritten once it is done (before anything is
    // cleaned up) and returns what it reported besides boxes and traces.
    std::function<QString(const QString &strFolder, const std::function<void()> &fnWritten)> run;
};

Writer writerOf(const QString &strName, const QString &strLeaf, const QByteArray &baKept)
{
    Writer writer;
    writer.strName = strName;
    writer.strLeaf = strLeaf;
    writer.baKept = baKept;
    return writer;
}

const QByteArray kProject = "[Project]\nProjectName=Current\n";

bool writeBytes(const QString &strPath, const QByteArray &baBytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(baBytes) == baBytes.size();
}

QList<Writer> makeWriters(const QString &strInputs)
{
    QList<Writer> l;

    Writer projectSave =
        writerOf(QStringLiteral("project save"), QStringLiteral("p.nvp"), "[Project]\nProjectName=Kept\n");
    projectSave.run = [](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        const QString strFile = strFolder + QStringLiteral("/p.nvp");
        QString strError;
        std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, true, &strError);
        if (!pStore)
            return strError;
        Settings(strFile, QSettings::IniFormat)
            .setValue(QStringLiteral("Project/ProjectName"), QStringLiteral("Saved"));
        pStore->save(&strError);
        fnWritten();
        return strError;
    };
    l.append(projectSave);

    // The window's backup copy: made at open, written again by a save.
    Writer backup =
        writerOf(QStringLiteral("project backup"), QStringLiteral("p.nvp~"), "[Project]\nProjectName=OldBackup\n");
    backup.prepare = [](const QString &strFolder) {
        return writeBytes(strFolder + QStringLiteral("/p.nvp"), kProject);
    };
    backup.run = [](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        g_bDaemon = false;
        Project project(strFolder + QStringLiteral("/p.nvp"), nullptr, nullptr);
        project.store();
        // Before the project removes its backup at close.
        fnWritten();
        return QString();
    };
    l.append(backup);

    Writer intermediate =
        writerOf(QStringLiteral("intermediate file"), QStringLiteral("Sim-resolvedIncludes.js"), "kept\n");
    intermediate.run = [strInputs](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        const QString strSettings = strInputs + QStringLiteral("/script.nvp");
        Script script(nullptr, nullptr);
        script.readSettings(strSettings, QStringLiteral("SimObject1"), strInputs);
        QSignalSpy commands(&script, &Script::command);
        QList<ScriptLine> lLines;
        scriptIncludeFiles(&script, strFolder, strInputs + QStringLiteral("/main.js"), lLines);
        fnWritten();
        QString strTraced;
        for (const QList<QVariant> &lArguments : std::as_const(commands))
            strTraced += lArguments.value(0).value<Message>().m_strPayload + QLatin1Char('\n');
        return strTraced;
    };
    l.append(intermediate);

    Writer traceLog = writerOf(QStringLiteral("trace log (-l)"), QStringLiteral("trace.log"), "kept\n");
    traceLog.run = [](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        const QString strFile = strFolder + QStringLiteral("/trace.log");
        QString strRefusal;
        if (FILE *pFile = openLogFile(strFile, &strRefusal)) {
            std::fputs("a line\n", pFile);
            std::fclose(pFile);
        }
        fnWritten();
        return strRefusal;
    };
    l.append(traceLog);

    Writer viewerLog = writerOf(QStringLiteral("log viewer file"), QStringLiteral("viewer.log"), "kept\n");
    viewerLog.run = [](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        LogFileWriter writer;
        LogFileWriter::Options options;
        options.strFileName = strFolder + QStringLiteral("/viewer.log");
        options.bWriteEnabled = true;
        writer.setOptions(options);
        if (writer.open(true)) {
            writer.writePlainLine(QStringLiteral("a line"));
            writer.flush();
        }
        writer.close();
        fnWritten();
        return QString();
    };
    l.append(viewerLog);

    // A project's copy of the report template (an outdated one is replaced).
    Writer report = writerOf(QStringLiteral("test report template"), QStringLiteral("Tests.html"), "kept\n");
    report.bKeepsLinks = false;
    report.run = [](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        TestReport::updateProjectTemplate(g_strProgramPath + QStringLiteral("/templates/TestReport.html"),
                                          g_strProgramPath + QStringLiteral("/images/Norvex.png"),
                                          strFolder + QStringLiteral("/Tests.html"),
                                          strFolder + QStringLiteral("/logo.png"));
        fnWritten();
        return QString();
    };
    l.append(report);

    Writer snapshot = writerOf(QStringLiteral("plot snapshot"), QStringLiteral("snap.png"), "kept\n");
    snapshot.run = [](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        ViewerProject fixture("[ConfigItem1]\nItemType=PlotterObject\nTitle=Plot1\nItemName=PlotterObject1\n"
                              "[PlotterObject1]\nTitle=Plot1\n");
        fixture.connect();
        auto *pItem = qobject_cast<ConfigItemPlotter *>(fixture.item(QStringLiteral("Plot1")));
        const QString strFile = strFolder + QStringLiteral("/snap.png");
        const QString strWritten = pItem ? pItem->takeSnapshot(strFile, 0, 40, 30) : QStringLiteral("no plotter");
        fixture.disconnect();
        fnWritten();
        return strWritten.isEmpty() || strWritten == strFile ? QString() : strWritten;
    };
    l.append(snapshot);

    Writer record = writerOf(QStringLiteral("recorded message file"), QStringLiteral("rec.nvl"), "kept\n");
    record.run = [strInputs](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        const QString strSettings = strInputs + QStringLiteral("/record.nvp");
        const QString strFile = strFolder + QStringLiteral("/rec.nvl");
        {
            Settings settings(strSettings, QSettings::IniFormat);
            settings.setValue(QStringLiteral("File1/DeviceType"), QStringLiteral("File"));
            settings.setValue(QStringLiteral("File1/DeviceName"), strFile);
            settings.setValue(QStringLiteral("File1/OpenMode"), QStringLiteral("WriteOnly"));
            settings.setValue(QStringLiteral("File1/IsNorvexFile"), true);
        }
        ComObject object(strSettings, QStringLiteral("File1"));
        QString strError;
        if (object.open(QStringLiteral("File1"))) {
            object.startSimulation();
            object.sendMessage(Message(QStringLiteral("S"), QString(), QDateTime::currentDateTime(),
                                       QStringLiteral("recorded"), QString()));
            object.close();
        } else {
            strError = object.errorString();
        }
        fnWritten();
        return strError;
    };
    l.append(record);

    // An existing file (ours) is a stale one, replaced.
    Writer pid = writerOf(QStringLiteral("pid file"), QStringLiteral("Norvex.pid"), "kept\n");
    pid.bKeepsLinks = false;
    pid.run = [](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        PidFile pidFile(strFolder);
        const bool bAcquired = pidFile.acquire(::getpid());
        fnWritten();
        pidFile.release();
        return pidFile.writeRefusal() + (bAcquired ? QString() : QStringLiteral("\nstart refused"));
    };
    l.append(pid);

    // "<folder>/Velmorik/Norvex.ini": the shared folder is named so, or has a link so named.
    Writer store =
        writerOf(QStringLiteral("settings store"), QStringLiteral("Norvex.ini"), "[MainWindow]\nEditor=kept\n");
    store.strSharedName = QStringLiteral("Velmorik");
    store.strFolder = QStringLiteral("Velmorik");
    store.run = [](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QFileInfo(strFolder).path());
        const QString strRefusal = guardSettingsStore();
        {
            QSettings settings;
            settings.setValue(QStringLiteral("MainWindow/Editor"), QStringLiteral("written"));
        }
        fnWritten();
        return strRefusal;
    };
    l.append(store);

    // Written after the start's check, planted or not then: judged again.
    Writer laterStore = store;
    laterStore.strName = QStringLiteral("settings store, a later write");
    laterStore.run = [](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QFileInfo(strFolder).path());
        {
            Settings settings(Settings::applicationFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("MainWindow/Editor"), QStringLiteral("written"));
        }
        fnWritten();
        return QString();
    };
    l.append(laterStore);

    // A script's files opened for writing, in both modes that write.
    for (const QString &strMode : {QStringLiteral("w"), QStringLiteral("rw")}) {
        Writer scriptFile = writerOf(QStringLiteral("script file, mode ") + strMode, QStringLiteral("out.txt"), "kept\n");
        scriptFile.run = [strMode](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
            Script script(nullptr, nullptr);
            QSignalSpy commands(&script, &Script::command);
            const QJSValue handle = script.fileOpen(strFolder + QStringLiteral("/out.txt"), strMode);
            if (!handle.isNull()) {
                script.fileWrite(handle.toInt(), QStringLiteral("written\n"));
                script.fileClose(handle.toInt());
            }
            fnWritten();
            QString strTraced;
            for (const QList<QVariant> &lArguments : std::as_const(commands))
                strTraced += lArguments.value(0).value<Message>().m_strPayload + QLatin1Char('\n');
            if (!handle.isNull())
                return strTraced;
            // Refused: the script is given the reason the trace shows (nothing
            // reported when it is not).
            const QString strReason = script.fileLastError();
            return !strReason.isEmpty() && strTraced.contains(strReason) ? strReason : QString();
        };
        l.append(scriptFile);
    }

    // A viewer's rules: saved into the Local level's rule file, and exported
    // (its stored rules copied into a file chosen for it).
    const QByteArray baRulesKept = "[Kept]\nKey=kept\n";
    const QString strRuleSettings = strInputs + QStringLiteral("/rules.nvp");
    Writer rulesSaved = writerOf(QStringLiteral("highlighter rules saved"), QStringLiteral("rules.nvh"), baRulesKept);
    rulesSaved.run = [strRuleSettings](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        HighlightRuleStore store(strRuleSettings, QStringLiteral("Viewer1"));
        store.resolve();
        store.setRuleFile(RegexKeys::Local, strFolder + QStringLiteral("/rules.nvh"));
        HighlightRule rule;
        rule.m_strExpression = QStringLiteral("saved");
        store.saveRules({rule});
        fnWritten();
        return QString();
    };
    l.append(rulesSaved);
    Writer rulesExported =
        writerOf(QStringLiteral("highlighter rules exported"), QStringLiteral("rules.nvh"), baRulesKept);
    rulesExported.run = [strRuleSettings](const QString &strFolder, const std::function<void()> &fnWritten) -> QString {
        HighlightRuleStore store(strRuleSettings, QStringLiteral("Viewer1"));
        store.resolve();
        store.copyLevel(RegexKeys::Local, strFolder + QStringLiteral("/rules.nvh"));
        fnWritten();
        return QString();
    };
    l.append(rulesExported);
    return l;
}

} // namespace

class TestFileWriters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void plantedEntries_data();
    void plantedEntries();
    void scriptRemovals_data();
    void scriptRemovals();

private:
    std::unique_ptr<TempAppDir> m_pAppDir;
    QTemporaryDir m_inputs;
    QList<Writer> m_lWriters;
};

void TestFileWriters::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    registerViewers();
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The script whose include is resolved into the intermediate file.
    QVERIFY(writeBytes(m_inputs.filePath(QStringLiteral("main.js")), "#include \"lib.js\"\nvar b = 2;\n"));
    QVERIFY(writeBytes(m_inputs.filePath(QStringLiteral("lib.js")), "var a = 1;\n"));
    QVERIFY(writeBytes(m_inputs.filePath(QStringLiteral("script.nvp")),
                       "[SimObject1]\nTitle=Sim\nFileName=main.js\nWriteIntermediateFiles=true\n"));
    // A viewer whose Local rules are kept in the project file; the other levels are not saved.
    QVERIFY(writeBytes(m_inputs.filePath(QStringLiteral("rules.nvp")),
                       "[Viewer1]\nItemName=Hl1\n[Hl1]\nExpression1=stored\nNoneFileProject=true\n"
                       "NoneFileGlobal=true\n"));
    m_lWriters = makeWriters(m_inputs.path());
}

void TestFileWriters::cleanup()
{
    g_bDaemon = false;
}

void TestFileWriters::plantedEntries_data()
{
    QTest::addColumn<int>("iWriter");
    QTest::addColumn<int>("iShape");
    const QList<Writer> lWriters = makeWriters(QString());
    for (int iWriter = 0; iWriter < lWriters.size(); ++iWriter) {
        for (int iShape = SharedFolder::Nothing; iShape <= SharedFolder::HardLink; ++iShape)
            QTest::addRow("%s: %s", qPrintable(lWriters.at(iWriter).strName),
                          qPrintable(SharedFolder::shapeName(SharedFolder::Shape(iShape))))
                << iWriter << iShape;
    }
}

void TestFileWriters::plantedEntries()
{
    QFETCH(int, iWriter);
    QFETCH(int, iShape);
    const Writer &writer = m_lWriters.at(iWriter);
    const auto eShape = SharedFolder::Shape(iShape);
    if (SharedFolder::needsRoot(eShape) && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    const bool bFolderShape = eShape == SharedFolder::OwnFolderLink || eShape == SharedFolder::OthersFolderLink;
    SharedFolder shared(bFolderShape ? QStringLiteral("shared") : writer.strSharedName);
    QVERIFY(shared.isValid());
    const QString strFolder = shared.plant(eShape, writer.strLeaf, writer.baKept, writer.strFolder);
    QVERIFY(!strFolder.isEmpty());
    if (writer.prepare)
        QVERIFY(writer.prepare(strFolder));
    const QMap<QString, QByteArray> before = shared.privateFiles();
    const QString strPath = strFolder + QLatin1Char('/') + writer.strLeaf;

    QString strReported;
    QByteArray baWritten; // what the path leads to, right after the write
    QByteArray baPrivate; // the file of the private folder with the leaf's name
    bool bLink = false;
    const auto written = [&] {
        baWritten = readFileBytes(strPath);
        baPrivate = readFileBytes(shared.privateFilePath(writer.strLeaf));
        bLink = QFileInfo(strPath).isSymLink();
    };
    {
        TraceCapture trace;
        MsgBoxAnswers answers(QMessageBox::No);
        strReported = writer.run(strFolder, written);
        for (const MsgBoxAnswers::Box &box : answers.boxes())
            strReported += QLatin1Char('\n') + box.strText;
        for (const QString &strLine : trace.linesContaining(QStringLiteral(" refused: ")))
            strReported += QLatin1Char('\n') + strLine;
    }

    if (SharedFolder::isPlanted(eShape)) {
        // Named: the planted link itself, or the file.
        const QString strNamed = (bFolderShape ? strFolder : strPath) + QLatin1Char(' ');
        QVERIFY2(strReported.contains(QStringLiteral(" refused: ")) && strReported.contains(strNamed),
                 qPrintable(strReported));
        QCOMPARE(shared.privateFiles(), before);
        return;
    }
    QVERIFY2(!strReported.contains(QStringLiteral(" refused: ")), qPrintable(strReported));
    QVERIFY2(!baWritten.isEmpty() && baWritten != writer.baKept, qPrintable(strReported));
    // Our links lead the write: a link at the name stays and its target is written.
    if ((eShape == SharedFolder::OwnLink && writer.bKeepsLinks) || eShape == SharedFolder::OwnFolderLink)
        QCOMPARE(baPrivate, baWritten);
    QCOMPARE(bLink, eShape == SharedFolder::OwnLink && writer.bKeepsLinks);
}

void TestFileWriters::scriptRemovals_data()
{
    QTest::addColumn<int>("iShape");
    for (int iShape = SharedFolder::Nothing; iShape <= SharedFolder::HardLink; ++iShape)
        QTest::addRow("%s", qPrintable(SharedFolder::shapeName(SharedFolder::Shape(iShape)))) << iShape;
}

// A script's removal takes the entry it names (a link itself), and no folder
// link another user planted leads it elsewhere: that is refused, false to the
// script and traced by name.
void TestFileWriters::scriptRemovals()
{
    QFETCH(int, iShape);
    const auto eShape = SharedFolder::Shape(iShape);
    if (SharedFolder::needsRoot(eShape) && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    SharedFolder shared;
    QVERIFY(shared.isValid());
    QMap<QString, QByteArray> after;
    const QString strPath = shared.plantForRemoval(eShape, QStringLiteral("old.txt"), "kept\n", &after);
    QVERIFY(!strPath.isEmpty());

    Script script(nullptr, nullptr);
    QSignalSpy commands(&script, &Script::command);
    const bool bRemoved = script.fileRemove(strPath);

    const bool bRefused = eShape == SharedFolder::OthersFolderLink;
    QCOMPARE(bRemoved, eShape != SharedFolder::Nothing && !bRefused);
    QCOMPARE(commands.size(), bRefused ? 1 : 0);
    if (bRefused)
        QVERIFY(commands.first().value(0).value<Message>().m_strPayload.startsWith(
            QStringLiteral("fileRemove: ") + strPath + QStringLiteral(" refused: ") + QFileInfo(strPath).path()
            + QLatin1Char(' ')));
    QCOMPARE(shared.privateFiles(), after);
}

QTEST_MAIN(TestFileWriters)
#include "tst_filewriters.moc"
