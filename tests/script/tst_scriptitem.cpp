// The script item and its dialog: keys written, file from the template, the editor,
// Cancel, and the item wired to a real simulation object.

#include "script/configitemscriptobject.h"
#include "script/configurescriptobject.h"
#include "script/registerscript.h"
#include "script/script.h"
#include "script/simobject.h"

#include "../regex/inifile.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/recordingitem.h"
#include "common/recordingprogram.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/testfiles.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"
#include "core/filechooser.h"
#include "core/globals.h"
#include "devices/threadobjecthandle.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QElapsedTimer>
#include <QGraphicsSceneMouseEvent>
#include <QTest>
#include <QToolBar>

namespace {

// Src -> Sim -> Sink, the script item with its simulation group.
QByteArray simProject(const QByteArray &baGroup)
{
    // TargetItem chains the three items, and ItemName names the group that holds an item's device
    // settings. The text ends inside [SimObject1], so baGroup supplies the keys of that group, and
    // a caller may open further groups in it, as dialogCancelDiscardsEdits does with [Project].
    // Keys need their own line ends.
    return "[ConfigItem1]\nItemType=TerminalObject\nTitle=Src\nItemName=Terminal1\nTargetItem=ConfigItem2\n"
           "[ConfigItem2]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\nTargetItem=ConfigItem3\n"
           "[ConfigItem3]\nItemType=LogViewerObject\nTitle=Sink\nItemName=LogViewer1\n"
           "[SimObject1]\n" + baGroup;
}

// Goes by the dynamic type and not by a name, and returns the first match or null. The projects
// from simProject() hold one SimObject item, so the answer is unambiguous there.
ConfigItemScriptObject *scriptItem(const ProjectFixture &fixture)
{
    for (ConfigItem *pItem : std::as_const(fixture.view()->m_lConfigItems)) {
        if (auto *pScript = dynamic_cast<ConfigItemScriptObject *>(pItem))
            return pScript;
    }
    return nullptr;
}

// The payload is what a script's processMessage(t, s, p, m) sees as p, so textMessage("m") comes
// back from the scripts here as "got m".
Message textMessage(const QString &strPayload)
{
    return Message(QStringLiteral("Src"), QString(), QDateTime::currentDateTime(), strPayload, QString());
}

// Opens the project's simulation objects, wires its items and starts their devices,
// as connecting does; the simulation object, or null.
SimObject *connectSimulation(const ProjectFixture &fixture)
{
    // Opening puts the simulation object's handle into g_lThreadObjectHandles. The items are wired
    // next and the device is started last, because startDevice runs the script's "connect" hook
    // and what the hook sends needs its way to Sink by then.
    fixture.project()->openSimObjects();
    // Exactly one handle is expected. An object left over from an earlier test, or none opened,
    // gives null before an item is wired.
    if (g_lThreadObjectHandles.size() != 1)
        return nullptr;
    // The cast gives null for an object of another type. The items are then wired but no device is
    // started, and the caller sees the null.
    auto *pSim = qobject_cast<SimObject *>(g_lThreadObjectHandles.first().m_pObject);
    fixture.view()->connectConfigItems();
    if (pSim)
        pSim->startDevice();
    return pSim;
}

// Undoes connectSimulation. With an empty handle list it does nothing, so it can follow a connect
// that opened no object.
void disconnectSimulation(const ProjectFixture &fixture)
{
    if (g_lThreadObjectHandles.isEmpty())
        return;
    // The device stops while the items are still wired, and the object is deleted last, when the
    // items have been disconnected from it.
    g_lThreadObjectHandles.first().stopDevice();
    fixture.view()->disconnectConfigItems();
    // Taking the handle out of the global list leaves the list empty for the next test, whose
    // connectSimulation counts on finding one entry after its own open. The object is deleted
    // through the copy of the handle.
    ThreadObjectHandle handle = g_lThreadObjectHandles.takeFirst();
    handle.close();
    delete handle.m_pObject;
}

// Has to run before connectSimulation, which loads the file. The name matches FileName=sim.js in
// the projects that use it. The file is closed when the QFile goes out of scope on return, so the
// text is on disk by the time the project opens. A short write counts as a failure.
bool writeScript(const ProjectFixture &fixture, const QByteArray &baText)
{
    QFile script(QDir(fixture.dirPath()).filePath(QStringLiteral("sim.js")));
    return script.open(QIODevice::WriteOnly) && script.write(baText) == baText.size();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase first,
// cleanup after every test function or data row, and cleanupTestCase last. The tests share global
// state: the chooser hook, g_strEditor and g_lThreadObjectHandles. A test that opens simulation
// objects has to take them out of that list again.
class TestScriptItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void newItemNamedAndShaped();
    void dialogWritesKeys();
    void dialogCancelDiscardsEdits();
    void scriptFileChoice_data();
    void scriptFileChoice();
    void editOpensEditorWithoutShell();
    void itemCarriesSimulationTraffic();
    void projectsRunTheirOwnHooks();
    void scriptWithLoadErrorRunsAndIsReported();
    void hookAsksItemsWhileTheProjectWaits();
    void hookRunControlFailsAtOnce();
    void hookRunControlWithoutResultRunsAfter();
    void fileFieldsAndButtonsCarryTheToolTip();
    void screenshot();

private:
    // A member, so the directory lasts as long as settings may be written to it; its destructor
    // removes it.
    QTemporaryDir m_settingsDir;
    // Built in initTestCase, after the settings path is set, and deleted in cleanupTestCase. The
    // help page is looked up below this directory.
    TempAppDir *m_pAppDir = nullptr;
    // Keeps the addresses the program asks to open, so that slotHelp can be checked by the last
    // entry.
    UrlRecorder m_urls;
};

void TestScriptItem::initTestCase()
{
    // The program's own settings go to a directory of the test.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    // setPath above applies to the INI format. Without this default, a QSettings built without a
    // format would use the platform's native storage and miss the test's directory.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Terminal and log viewer items come out as recording items, whose m_lReceived the tests read,
    // while SimObject items come out as the real ConfigItemScriptObject that scriptItem() looks
    // for.
    RecordingItem::registerAll();
    registerScript();
    m_pAppDir = new TempAppDir;
}

void TestScriptItem::cleanupTestCase()
{
    delete m_pAppDir;
}

// Runs after a failed test as well. The hook of scriptFileChoice captures local variables by
// reference, so it must be gone before another test opens a chooser. The editor path points into a
// fixture's directory, which does not outlast its test.
void TestScriptItem::cleanup()
{
    FileChooser::setHook(FileChooser::Hook());
    g_strEditor.clear();
}

void TestScriptItem::newItemNamedAndShaped()
{
    ProjectFixture fixture("[SimObject1]\nFileName=a.js\n");
    // This item is not one of the fixture's view but built by hand, so the test deletes it itself
    // at the end.
    auto *pItem = new ConfigItemScriptObject(nullptr, nullptr, fixture.file(), QStringLiteral("ConfigItem1"));
    // The key's title is taken from the next free simulation group.
    QCOMPARE(pItem->getTitle(), QStringLiteral("ConfigItem1"));
    QCOMPARE(pItem->m_eItemType, ConfigItem::IT_SIMOBJECT);
    QCOMPARE(pItem->itemToolBar()->actions().first()->text(), QStringLiteral("Configure ScriptObject"));
    // Two things are checked: that the item asks for this page, and that a page of that name
    // exists in the application directory.
    pItem->slotHelp();
    QCOMPARE(m_urls.urls().last().toLocalFile(), m_pAppDir->filePath(QStringLiteral("doc/html/pageScriptObject.html")));
    QVERIFY(QFile::exists(m_urls.urls().last().toLocalFile()));
    // The handler is called directly with a hand-made event, so no scene or real mouse takes part.
    // The dialog pointer is tested before isVisible() is called on it.
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    pItem->mouseDoubleClickEvent(&event);
    QVERIFY(pItem->configureDialog() && pItem->configureDialog()->isVisible());
    QCOMPARE(pItem->configureDialog()->windowTitle(), QStringLiteral("ConfigItem1"));
    // isVisibleTo asks whether the box itself is hidden inside the dialog, whatever the state of
    // the dialog's own window.
    QVERIFY(!pItem->configureDialog()->ui.checkBoxDebug->isVisibleTo(pItem->configureDialog()));
    // The field is disabled, so a name gets into it through the chooser and not by typing. With no
    // script file set there is nothing to edit, and the edit button is off as well.
    QVERIFY(!pItem->configureDialog()->ui.lineEditScriptFile->isEnabled());
    QVERIFY(!pItem->configureDialog()->ui.pushButtonEditScript->isEnabled());
    delete pItem;
}

// Starts from a group with another SimObjectType and with a key the dialog has no field for. Ok
// has to turn the type into Script, store the title in both groups, repeat FileName as DeviceName
// and leave the foreign key alone.
void TestScriptItem::dialogWritesKeys()
{
    ProjectFixture fixture(simProject("SimObjectType=Plugin\nFileName=old.js\nStartDebugger=true\n"));
    ConfigItemScriptObject *pItem = scriptItem(fixture);
    QVERIFY(pItem);
    pItem->slotConfigure();
    ConfigureScriptObject *pDialog = pItem->configureDialog();
    QCOMPARE(pDialog->ui.lineEditScriptFile->text(), QStringLiteral("old.js"));
    QVERIFY(pDialog->ui.pushButtonEditScript->isEnabled());
    pDialog->ui.lineEditAliasName->setText(QStringLiteral("Renamed"));
    pDialog->ui.checkBoxIntermediateFiles->setChecked(true);
    QTest::mouseClick(pDialog->ui.pushButtonOk, Qt::LeftButton);
    QCOMPARE(pDialog->result(), int(QDialog::Accepted));
    // The test itself calls neither writeSettings() nor store(), so the values read from here on
    // got into the file through Ok.
    const QString strFile = fixture.file();
    QCOMPARE(iniValue(strFile, "ConfigItem2/Title").toString(), QStringLiteral("Renamed"));
    // Renaming changes the title but not ItemName, which is the link from the item to its settings
    // group.
    QCOMPARE(iniValue(strFile, "ConfigItem2/ItemName").toString(), QStringLiteral("SimObject1"));
    QCOMPARE(iniValue(strFile, "SimObject1/Title").toString(), QStringLiteral("Renamed"));
    QCOMPARE(iniValue(strFile, "SimObject1/SimObjectType").toString(), QStringLiteral("Script"));
    QCOMPARE(iniValue(strFile, "SimObject1/FileName").toString(), QStringLiteral("old.js"));
    QCOMPARE(iniValue(strFile, "SimObject1/DeviceName").toString(), QStringLiteral("old.js"));
    QCOMPARE(iniValue(strFile, "SimObject1/WriteIntermediateFiles").toBool(), true);
    // Keys the dialog does not edit stay.
    QCOMPARE(iniValue(strFile, "SimObject1/StartDebugger").toBool(), true);
    // The group given above has no Active key, and a missing key would read as false. True
    // therefore shows that the key has been stored.
    QCOMPARE(iniValue(strFile, "SimObject1/Active").toBool(), true);
    QCOMPARE(pItem->getTitle(), QStringLiteral("Renamed"));
}

// Three edits are made, to the name, the check box and the script file. Cancel must undo them in
// the fields, in the item and in what a later save writes.
void TestScriptItem::dialogCancelDiscardsEdits()
{
    // The second literal closes the [SimObject1] group and adds a [Project] group, which
    // simProject() does not write itself.
    ProjectFixture fixture(simProject("SimObjectType=Script\nFileName=a.js\nWriteIntermediateFiles=false\n"
                                      "[Project]\nProjectName=P\n"));
    ConfigItemScriptObject *pItem = scriptItem(fixture);
    pItem->slotConfigure();
    ConfigureScriptObject *pDialog = pItem->configureDialog();
    // The project as a save writes it with the dialog open and untouched.
    fixture.project()->writeSettings();
    QVERIFY(fixture.project()->store());
    // The reference is taken after a save and not from the text above, since saving may order or
    // complete the keys differently from the hand-written project. From here on a difference can
    // only come from the edits.
    const QByteArray baBefore = readFileBytes(fixture.file());
    pDialog->ui.lineEditAliasName->setText(QStringLiteral("Typed"));
    pDialog->ui.checkBoxIntermediateFiles->setChecked(true);
    // The chooser is answered with b.js in the directory the dialog asked for. The field then
    // shows the name relative to the project, "b.js" and not the full path.
    FileChooser::setHook(
        [](const FileChooser::Request &r) { return QDir(r.strDirectory).filePath(QStringLiteral("b.js")); });
    QTest::mouseClick(pDialog->ui.pushButtonScriptFile, Qt::LeftButton);
    QCOMPARE(pDialog->ui.lineEditScriptFile->text(), QStringLiteral("b.js"));
    QTest::mouseClick(pDialog->ui.pushButtonCancel, Qt::LeftButton);
    QCOMPARE(pDialog->result(), int(QDialog::Rejected));
    QVERIFY(!pDialog->isVisible());
    QCOMPARE(pItem->getTitle(), QStringLiteral("Sim"));
    // The fields show the stored settings again.
    QCOMPARE(pDialog->ui.lineEditAliasName->text(), QStringLiteral("Sim"));
    QCOMPARE(pDialog->ui.lineEditScriptFile->text(), QStringLiteral("a.js"));
    QVERIFY(!pDialog->ui.checkBoxIntermediateFiles->isChecked());
    // Saving the project afterwards stores nothing of what was cancelled.
    fixture.project()->writeSettings();
    QVERIFY(fixture.project()->store());
    // Comparing the bytes also finds a key that was added or changed without being among those
    // read below.
    QCOMPARE(readFileBytes(fixture.file()), baBefore);
    QCOMPARE(iniValue(fixture.file(), "ConfigItem2/Title").toString(), QStringLiteral("Sim"));
    // The dialog's keys as stored: only its Ok writes them.
    QVERIFY(!iniValue(fixture.file(), "SimObject1/Title").isValid());
    QCOMPARE(iniValue(fixture.file(), "SimObject1/FileName").toString(), QStringLiteral("a.js"));
    QCOMPARE(iniValue(fixture.file(), "SimObject1/WriteIntermediateFiles").toBool(), false);
    // Shown again, it shows what is stored.
    pItem->slotConfigure();
    // The pointer from before Cancel is still used here: Cancel hides the dialog, and
    // slotConfigure shows the same object again, so stale field contents would be seen.
    QCOMPARE(pDialog->ui.lineEditAliasName->text(), QStringLiteral("Sim"));
    QCOMPARE(pDialog->ui.lineEditScriptFile->text(), QStringLiteral("a.js"));
    QVERIFY(!pDialog->ui.checkBoxIntermediateFiles->isChecked());
    QVERIFY(QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()));
    QVERIFY(pDialog->grab().save(screenshotFile(QStringLiteral("configurescriptobject-after-cancel.png"))));
}

// "existing" is a file created beforehand, "chosen" the chooser's answer with an empty text for a
// cancelled chooser, "field" the text expected in the line edit, and "fromTemplate" tells whether
// the file must have been created from the template.
void TestScriptItem::scriptFileChoice_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("fromTemplate");

    // The test creates the directory "sim" itself, so "sim/new" can be created; it becomes
    // "sim/new.js" both in the field and on disk.
    QTest::newRow("new name without suffix gets .js from the template") << QString() << "sim/new" << "sim/new.js"
                                                                         << true;
    QTest::newRow("existing .nvs file kept as it is") << "old.nvs" << "old.nvs" << "old.nvs" << false;
    // The field held a.js before and ends up empty: a name that cannot be created replaces the old
    // one with nothing, and a message box tells the user.
    QTest::newRow("missing directory gives an empty field") << QString() << "nodir/x/y.js" << "" << false;
    // With the chooser cancelled, a.js stays in the field even though no file of that name exists
    // in the fixture's directory.
    QTest::newRow("cancelled chooser changes nothing") << QString() << "" << "a.js" << false;
}

void TestScriptItem::scriptFileChoice()
{
    QFETCH(QString, existing);
    QFETCH(QString, chosen);
    QFETCH(QString, field);
    QFETCH(bool, fromTemplate);

    ProjectFixture fixture(simProject("SimObjectType=Script\nFileName=a.js\n"));
    QDir(fixture.dirPath()).mkpath(QStringLiteral("sim"));
    if (!existing.isEmpty()) {
        // The known text "mine" shows later whether the file was overwritten. Leaving this block
        // closes the file, so the content is on disk before the dialog looks at it.
        QFile file(QDir(fixture.dirPath()).filePath(existing));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    // The hook copies the request out, so the caption, mode and filter can be checked after the
    // click. It captures locals by reference, which holds because it is called during the click
    // and cleanup() removes it afterwards.
    FileChooser::Request request{};
    FileChooser::setHook([&](const FileChooser::Request &r) {
        request = r;
        // A null text is how a cancelled chooser answers. Otherwise the name is resolved against
        // the directory the dialog asked for, as a user would pick it there.
        return chosen.isEmpty() ? QString() : QDir(r.strDirectory).filePath(chosen);
    });
    // Must exist before the click: the warning about the missing directory appears during it, and
    // a real message box would wait for a user.
    MsgBoxAnswers boxes;
    ConfigItemScriptObject *pItem = scriptItem(fixture);
    pItem->slotConfigure();
    ConfigureScriptObject *pDialog = pItem->configureDialog();
    QTest::mouseClick(pDialog->ui.pushButtonScriptFile, Qt::LeftButton);
    // Only the missing directory warns.
    QCOMPARE(boxes.boxes().size(), chosen.contains(QLatin1String("nodir")) ? 1 : 0);
    QCOMPARE(request.strCaption, QStringLiteral("Open script file"));
    QCOMPARE(request.eMode, FileChooser::NewOrExistingFile);
    QCOMPARE(request.strFilter, QStringLiteral("Norvex script files (*.js)"));
    QCOMPARE(pDialog->ui.lineEditScriptFile->text(), field);
    // The edit button follows the field, so it is off in the "nodir" row and on in the others.
    QCOMPARE(pDialog->ui.pushButtonEditScript->isEnabled(), !field.isEmpty());
    // In the rows for the missing directory and the cancelled chooser neither branch below is
    // taken, so this file is not opened there.
    QFile file(QDir(fixture.dirPath()).filePath(field));
    if (fromTemplate) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("function processMessage("));
    } else if (!existing.isEmpty()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Choosing a file that exists must not write the template over it.
        QCOMPARE(file.readAll(), QByteArray("mine"));
    }
}

// The file name holds a space and a command substitution. A shell would split the name at the
// space and run "id"; without one it arrives unchanged.
void TestScriptItem::editOpensEditorWithoutShell()
{
    ProjectFixture fixture(simProject("SimObjectType=Script\nFileName=my script $(id).js\n"));
    RecordingProgram editor(fixture.dirPath());
    QVERIFY(editor.isValid());
    // The recording program stands in for the user's editor and keeps the arguments it is started
    // with. cleanup() clears the path again.
    g_strEditor = editor.program();
    ConfigItemScriptObject *pItem = scriptItem(fixture);
    pItem->slotConfigure();
    QTest::mouseClick(pItem->configureDialog()->ui.pushButtonEditScript, Qt::LeftButton);
    // The editor is a process of its own, so its arguments can be read only after it has run.
    QVERIFY(editor.waitForRun());
    // The name reaches the editor as one argument, shell characters and all.
    QCOMPARE(editor.lastArguments(), QStringList{QDir(fixture.dirPath()).path() + QStringLiteral("/my script $(id).js")});
}

// Takes the steps of connectSimulation one by one, so that the item's pointer to the simulation
// object can be checked after connecting and again after disconnecting.
void TestScriptItem::itemCarriesSimulationTraffic()
{
    ProjectFixture fixture(simProject("Active=true\nSimObjectType=Script\nFileName=sim.js\n"));
    {
        // The block closes the file before openSimObjects() reads the script.
        QFile script(QDir(fixture.dirPath()).filePath(QStringLiteral("sim.js")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("function processMessage(t, s, p, m) { so.sendMessage('got ' + p); }\n");
    }
    Project *pProject = fixture.project();
    pProject->openSimObjects();
    QCOMPARE(g_lThreadObjectHandles.size(), 1);
    auto *pSim = qobject_cast<SimObject *>(g_lThreadObjectHandles.first().m_pObject);
    QVERIFY(pSim);
    fixture.view()->connectConfigItems();
    pSim->startDevice();
    ConfigItemScriptObject *pItem = scriptItem(fixture);
    QVERIFY(pItem->m_pSimTypeScript);
    // A message and a response reach the script; a command goes nowhere.
    pItem->receiveMessage(textMessage(QStringLiteral("m")));
    pItem->receiveResponse(textMessage(QStringLiteral("r")));
    pItem->receiveCommand(textMessage(QStringLiteral("c")));
    // A last message marks the end: the script would have had the command before it.
    pItem->receiveMessage(textMessage(QStringLiteral("end")));
    // The script answers from its own thread, so the comparison is repeated until it holds or time
    // runs out. The whole list is compared: an entry "got c" would make it fail. The response also
    // arrives as a message, since the script sends its answer with sendMessage.
    NORVEX_TRY_COMPARE(fixture.item(QStringLiteral("Sink"))->m_lReceived,
                       (QStringList{"receiveMessage:got m", "receiveMessage:got r", "receiveMessage:got end"}));
    pSim->stopDevice();
    fixture.view()->disconnectConfigItems();
    // Checked while the simulation object still exists. The item has to let go of it on
    // disconnecting, because the object is deleted a few lines further down.
    QVERIFY(!pItem->m_pSimTypeScript);
    ThreadObjectHandle handle = g_lThreadObjectHandles.takeFirst();
    handle.close();
    delete handle.m_pObject;
}

// Both projects use the group name SimObject1 and share a directory, but have their own script and
// note file. A hook run in the wrong project would therefore show up in the other file.
void TestScriptItem::projectsRunTheirOwnHooks()
{
    QTemporaryDir dir;
    // Every hook appends its name and a semicolon, so the file holds the order of the calls. "h"
    // is the file handle that the line written before these hooks opens.
    const QByteArray baHooks = "function note(s) { so.fileWrite(h, s + ';'); }\n"
                               "function connect() { note('connect'); }\n"
                               "function disconnect() { note('disconnect'); }\n"
                               "function start() { note('start'); }\n"
                               "function stop() { note('stop'); }\n";
    // Writes a.nvp and a.js, then b.nvp and b.js. When loaded, the scripts create a.txt and b.txt.
    for (const char *pszName : {"a", "b"}) {
        const QString strName = QLatin1String(pszName);
        QFile project(dir.filePath(strName + QStringLiteral(".nvp")));
        QVERIFY(project.open(QIODevice::WriteOnly));
        project.write("[Project]\nProjectName=" + strName.toUtf8()
                      + "\n[ConfigItem1]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\n"
                        "[SimObject1]\nActive=true\nSimObjectType=Script\nFileName="
                      + strName.toUtf8() + ".js\n");
        QFile script(dir.filePath(strName + QStringLiteral(".js")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The "var h" line is top-level code and runs on loading, so the note file is open before
        // the first hook writes to it.
        script.write("var h = so.fileOpen(so.projectDir() + '/" + strName.toUtf8() + ".txt', 'w');\n" + baHooks);
    }
    // Reads the file afresh on each call, while the script still has it open. A missing file gives
    // an empty text, so a repeated comparison simply tries again.
    auto notes = [&dir](const char *pszName) {
        QFile file(dir.filePath(QLatin1String(pszName) + QStringLiteral(".txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Declared after the directory, so the manager and its projects are destroyed before the files
    // are removed.
    ProjectManager manager;
    Project *pA = manager.openProject(dir.filePath(QStringLiteral("a.nvp")));
    Project *pB = manager.openProject(dir.filePath(QStringLiteral("b.nvp")));
    QVERIFY(pA && pB);
    // connectProject returns after the "connect" hook has run, so a plain comparison is enough.
    // "start" and "stop" run later in the worker's thread, which is why those comparisons are
    // repeated.
    manager.connectProject(pA);
    QCOMPARE(notes("a"), QStringLiteral("connect;"));
    manager.startProject(pA);
    NORVEX_TRY_COMPARE(notes("a"), QStringLiteral("connect;start;"));
    // The second project's group of the same name runs its own script only.
    manager.connectProject(pB);
    QCOMPARE(notes("b"), QStringLiteral("connect;"));
    // The list of handles is global and holds the workers of both projects, one for each.
    QCOMPARE(g_lThreadObjectHandles.size(), 2);
    // Starting it starts every worker again, the running one too: its "start" runs again.
    manager.startProject(pB);
    NORVEX_TRY_COMPARE(notes("b"), QStringLiteral("connect;start;"));
    NORVEX_TRY_COMPARE(notes("a"), QStringLiteral("connect;start;start;"));
    // Project b is disconnected without being stopped first, so its notes have "disconnect" but no
    // "stop". The one handle left belongs to project a.
    manager.disconnectProject(pB);
    QCOMPARE(notes("b"), QStringLiteral("connect;start;disconnect;"));
    QCOMPARE(g_lThreadObjectHandles.size(), 1);
    manager.stopProject(pA);
    NORVEX_TRY_COMPARE(notes("a"), QStringLiteral("connect;start;start;stop;"));
    manager.disconnectProject(pA);
    QCOMPARE(notes("a"), QStringLiteral("connect;start;start;stop;disconnect;"));
    QVERIFY(g_lThreadObjectHandles.isEmpty());
    // Answers a question about unsaved changes with Discard, so that closing does not wait for a
    // user.
    MsgBoxAnswers discardAll(QMessageBox::Discard);
    QVERIFY(manager.closeProjects());
}

void TestScriptItem::scriptWithLoadErrorRunsAndIsReported()
{
    ProjectFixture fixture(simProject("Active=true\nTitle=Sim\nSimObjectType=Script\nFileName=sim.js\n"));
    QVERIFY(writeScript(fixture,
                        "function connect() { so.sendMessage('connected'); }\n"
                        "function processMessage(t, s, p, m) { so.sendMessage('got ' + p); }\n"
                        "notDefined();\n"
                        "function after() {}\n"));
    // In place before the simulation is opened, since the box comes up during loading.
    MsgBoxAnswers boxes;
    SimObject *pSim = connectSimulation(fixture);
    // Opened all the same, and the user told as of a device that failed.
    QVERIFY(pSim);
    QCOMPARE(boxes.boxes().size(), 1);
    // The box names the script by the Title key of its group, which is why this project sets
    // Title=Sim there.
    const QString strBox = boxes.boxes().first().strText;
    QCOMPARE(boxes.boxes().first().strTitle, QStringLiteral("Error on loading script"));
    QVERIFY2(strBox.startsWith(QLatin1String("Loading of script 'Sim' failed:\n")), qPrintable(strBox));
    QVERIFY(strBox.contains(QLatin1String("ReferenceError: notDefined is not defined")));
    ConfigItemScriptObject *pItem = scriptItem(fixture);
    // The item keeps the error too, with the place: notDefined() is the third line of the script,
    // hence "sim.js:3".
    QVERIFY(pItem->getDeviceError().contains(QLatin1String("ReferenceError: notDefined is not defined")));
    QVERIFY(pItem->getDeviceError().contains(QDir(fixture.dirPath()).filePath(QStringLiteral("sim.js:3"))));
    // What the script defined before its error runs.
    pItem->receiveMessage(textMessage(QStringLiteral("m")));
    // The filter leaves out what reaches Sink through calls other than receiveMessage, so the
    // comparison covers just the script's own messages. The list is built anew for every try.
    auto messages = [&fixture]() {
        return fixture.item(QStringLiteral("Sink"))->m_lReceived.filter(QStringLiteral("receiveMessage:"));
    };
    NORVEX_TRY_COMPARE(messages(), (QStringList{"receiveMessage:connected", "receiveMessage:got m"}));
    disconnectSimulation(fixture);
}

void TestScriptItem::hookAsksItemsWhileTheProjectWaits()
{
    ProjectFixture fixture(simProject("Active=true\nSimObjectType=Script\nFileName=sim.js\n"));
    // "connect" runs while the GUI thread waits for it.
    QVERIFY(writeScript(fixture,
                        "function connect() {\n"
                        "  var src = so.configItem('Src');\n"
                        "  so.sendMessage('sinks=' + so.countReceiver('Sink') + ',src=' + (src !== null)\n"
                        "                 + ',same=' + (src === so.findSender('Src')) + ',title=' + src.objectName);\n"
                        "}\n"));
    // Set before connecting, because the hook reads it as src.objectName. The name differs from
    // the title "Src", which shows that the property is read from the item itself.
    fixture.item(QStringLiteral("Src"))->setObjectName(QStringLiteral("the source"));
    QVERIFY(connectSimulation(fixture));
    // Each part of the text is one question put to an item of the GUI thread. That thread is
    // waiting for the hook at the time and has to serve these calls while it waits, or neither
    // side could go on.
    NORVEX_TRY_COMPARE(fixture.item(QStringLiteral("Sink"))->m_lReceived,
                       (QStringList{"receiveMessage:sinks=1,src=true,same=true,title=the source"}));
    disconnectSimulation(fixture);
}

void TestScriptItem::hookRunControlFailsAtOnce()
{
    // The explorer and the fixture share this manager, which lets so.projectExplorer() in the
    // script reach the explorer built here.
    ProjectManager manager;
    ProjectExplorer explorer(&manager, nullptr);
    ProjectFixture fixture(simProject("Active=true\nSimObjectType=Script\nFileName=sim.js\n"), &manager);
    // Connecting a project from "connect" would nest one connect in another.
    QVERIFY(writeScript(fixture,
                        "function connect() {\n"
                        "  so.sendMessage('count=' + so.projectExplorer().connectProject(null));\n"
                        "}\n"));
    // Has to be listening before the connect, as the reports checked below are written during it.
    TraceCapture trace;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(connectSimulation(fixture));
    // Waiting out the call timeout would end in an error as well. The elapsed time tells the two
    // apart: the refusal must come before the timeout could have run out.
    QVERIFY2(clock.elapsed() < Script::ObjectCallTimeoutMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(trace.contains(QStringLiteral("Script::startDevice: error on connect")));
    QVERIFY(!fixture.item(QStringLiteral("Sink"))->m_lReceived.contains(QStringLiteral("receiveMessage:count=0")));
    // The call throws while the argument of sendMessage is being built, so no "count=" text is
    // sent, not even with a made-up 0. The error report names the method and the reason.
    const QStringList lReports = trace.linesContaining(QStringLiteral("Script::reportError:"));
    QVERIFY2(lReports.join(u'\n').contains(
                 QLatin1String("ProjectExplorer.connectProject: not possible while the program waits for this thread")),
             qPrintable(lReports.join(u'\n')));
    disconnectSimulation(fixture);
}

// The counterpart of hookRunControlFailsAtOnce: startProject has no result the script must wait
// for, so the call is put off instead of refused.
void TestScriptItem::hookRunControlWithoutResultRunsAfter()
{
    ProjectManager manager;
    ProjectExplorer explorer(&manager, nullptr);
    ProjectFixture fixture(simProject("Active=true\nSimObjectType=Script\nFileName=sim.js\n"), &manager);
    // Starting the simulations from "connect" has no answer to wait for: it runs
    // once the connect is through.
    QVERIFY(writeScript(fixture, "function connect() {\n"
                                 "  so.projectExplorer().startProject(null);\n"
                                 "  so.sendMessage('asked');\n"
                                 "}\n"
                                 "function start() { so.sendMessage('started'); }\n"));
    TraceCapture trace;
    QVERIFY(connectSimulation(fixture));
    // "asked" comes before "started": the hook goes on after its request, and the start runs once
    // the hook has ended.
    NORVEX_TRY_COMPARE(fixture.item(QStringLiteral("Sink"))->m_lReceived,
                       (QStringList{"receiveMessage:asked", "receiveMessage:started"}));
    // A refused call would have been reported here, as it is for connectProject.
    QVERIFY(!trace.contains(QStringLiteral("Script::reportError:")));
    disconnectSimulation(fixture);
}

void TestScriptItem::fileFieldsAndButtonsCarryTheToolTip()
{
    ProjectFixture fixture(simProject("SimObjectType=Script\nFileName=a.js\n"));
    ConfigItemScriptObject *pItem = scriptItem(fixture);
    pItem->slotConfigure();
    const auto &ui = pItem->configureDialog()->ui;
    // The tip is rich text, so the quotes around the three dots are written as entities, and the
    // widget must carry the markup as it stands.
    const QString strTip = QStringLiteral("<html><head/><body><p>To create a new File, click on the 3 dots "
                                          "&quot;...&quot; and type a new file name.</p></body></html>");
    // On the fields and on the "..." buttons of the form.
    for (QWidget *pWidget : std::initializer_list<QWidget *>{ui.lineEditScriptFile, ui.lineEditUiFile,
                                                             ui.pushButtonScriptFile, ui.pushButtonUiFile})
        QCOMPARE(pWidget->toolTip(), strTip);
    // Shown over the field, which is disabled.
    QVERIFY(QTest::qWaitForWindowExposed(pItem->configureDialog()));
    QLineEdit *pField = ui.lineEditScriptFile;
    // The event is sent to the field directly, without moving a real pointer. It needs the same
    // point twice, in the field's coordinates and on the screen; (5, 5) lies just inside the
    // field.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), pField->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pField, &help);
    NORVEX_TRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), strTip);
    // Qt shows the tip in a private widget class, so it cannot be reached by type. It is found
    // among the top-level windows by its class name.
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        if (pWidget->isVisible() && pWidget->inherits("QTipLabel"))
            QVERIFY(pWidget->grab().save(screenshotFile(QStringLiteral("configurescriptobject-tooltip.png"))));
    }
    // The tip is a window shared by the whole application and would otherwise stay up into the
    // next test.
    QToolTip::hideText();
}

// Shows the dialog with its fields filled. The script file is not created, as the dialog just
// displays its name. The window must be exposed before it is grabbed, so that the picture has its
// final layout.
void TestScriptItem::screenshot()
{
    ProjectFixture fixture(simProject("SimObjectType=Script\nFileName=scripts/main.js\nWriteIntermediateFiles=true\n"));
    ConfigItemScriptObject *pItem = scriptItem(fixture);
    pItem->slotConfigure();
    ConfigureScriptObject *pDialog = pItem->configureDialog();
    QVERIFY(QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()));
    QVERIFY(pDialog->grab().save(screenshotFile(QStringLiteral("configurescriptobject.png"))));
}

QTEST_MAIN(TestScriptItem)
#include "tst_scriptitem.moc"
