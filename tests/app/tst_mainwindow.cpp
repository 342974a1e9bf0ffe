// The main window: menus, control tool bar and its states, settings, project
// creation, the close sequence and the clock.

#include "app/dialogregexptester.h"
#include "app/mainwindow.h"
#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"
#include "core/filechooser.h"
#include "core/globals.h"
#include "core/settings.h"
#include "devices/pcap.h"
#include "devices/threadobjecthandle.h"

#include "common/chooseranswers.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/recordingitem.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/urlrecorder.h"

#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

namespace {

// Flattens a menu or tool bar into one list, so that a single compare checks texts, order and
// grouping. A separator becomes "-": New, separator, Connect gives {"New", "-", "Connect"}.
// Mnemonics stay in the text, so expected menu entries are spelled with their "&".
QStringList actionTexts(const QList<QAction *> &lActions)
{
    QStringList l;
    for (QAction *pAction : lActions)
        l << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
    return l;
}

// Builds a project file with plain QSettings, so a test does not depend on the program's own
// saving to get its input. With bDevice the project also gets one active Process device running
// /bin/cat. Returns false if the file could not be written.
bool writeProject(const QString &strFile, const QString &strName, bool bDevice)
{
    QSettings settings(strFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("Project/ProjectName"), strName);
    if (bDevice) {
        settings.setValue(QStringLiteral("ComDevice1/DeviceType"), QStringLiteral("Process"));
        settings.setValue(QStringLiteral("ComDevice1/DeviceName"), QStringLiteral("/bin/cat"));
        settings.setValue(QStringLiteral("ComDevice1/OpenMode"), QStringLiteral("ReadWrite"));
        settings.setValue(QStringLiteral("ComDevice1/Active"), true);
        // The item carries the name of the ComDevice1 section written above, so the two strings
        // have to change together.
        settings.setValue(QStringLiteral("ConfigItem1/ItemType"), QStringLiteral("ComObject"));
        settings.setValue(QStringLiteral("ConfigItem1/ItemName"), QStringLiteral("ComDevice1"));
    }
    // QSettings writes lazily. Without sync() here, status() would be read before the write was
    // tried, and a failure would go unnoticed.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Opens strFile, a project named P, in the window and changes it.
Project *openChangedProject(MainWindow &window, const QString &strFile)
{
    // Callers pass the result to QVERIFY, so a null stops the test for a failed write as well as
    // for a failed open.
    if (!writeProject(strFile, QStringLiteral("P"), false))
        return nullptr;
    Project *pProject = window.slotOpenProject(strFile);
    // The change is made after opening and under the same path, which is what leaves the project
    // changed. The tests then use Later/Value as a marker: missing from the file after Discard, 1
    // after a successful save.
    if (pProject)
        Settings(strFile, QSettings::IniFormat).setValue(QStringLiteral("Later/Value"), 1);
    return pProject;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of a _data
// table. The tests share process-wide state: the user settings, g_strEditor and the libpcap file
// name. The first two are reset in init(); a test that changes the libpcap name has to put "wpcap"
// back itself.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void menusAndToolBar();
    void defaultsWithoutSettingsFile();
    void settingsWrittenAtClose();
    void toolBarStates_data();
    void toolBarStates();
    void connectAndStartButtons();
    void closeCancelledKeepsWindow();
    void failedSaveAtExitKeepsTheChange_data();
    void failedSaveAtExitKeepsTheChange();
    void failedCloseKeepsTheProjectCurrent();
    void actionsWithoutAProjectSayWhy_data();
    void actionsWithoutAProjectSayWhy();
    void createProject_data();
    void createProject();
    void clockRuns();
    void toolsAndHelp();
    void settingsChoosersPreselect_data();
    void settingsChoosersPreselect();

private:
    // Holds the user settings of the whole run. As a member it outlives every test function, and
    // the directory is removed with the test object.
    QTemporaryDir m_settingsDir;
    // Owned here: created in init(), deleted and nulled in cleanup(), so project files of one test
    // or row cannot be seen by the next.
    TempAppDir *m_pAppDir = nullptr;
};

void TestMainWindow::initTestCase()
{
    // Both names go into the path of a default-constructed QSettings, so they must be set before
    // the first one is made. The application name is also the window title that menusAndToolBar()
    // expects.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    // Default-constructed QSettings objects now use INI files, and the next line moves those files
    // into the temporary directory. Without the pair, init() would clear the real settings of
    // whoever runs the tests.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    RecordingItem::registerAll();
}

void TestMainWindow::init()
{
    // Starts each test and row without stored settings, so a window takes its defaults and a key
    // found later must have been written by that test.
    QSettings().clear();
    g_strEditor.clear();
    m_pAppDir = new TempAppDir;
}

// Runs after a failed test too. The test's local window is gone by then, so the directory is not
// deleted under an open project.
void TestMainWindow::cleanup()
{
    delete m_pAppDir;
    m_pAppDir = nullptr;
}

void TestMainWindow::menusAndToolBar()
{
    MainWindow window({});
    QCOMPARE(window.windowTitle(), QStringLiteral("Norvex"));
    QCOMPARE(window.centralWidget(), window.getMdiArea());
    QCOMPARE(actionTexts(window.menuBar()->actions()),
             (QStringList{"&File", "&Project", "&View", "Tools", "Settings", "&Help"}));
    const Ui_MainWindowClass &ui = window.form();
    QCOMPARE(actionTexts(ui.menuFile->actions()),
             (QStringList{"&New Project ...", "&Open Project ...", "Save Project", "-", "&Close Project",
                          "Close &All Projects", "-", "Open last Projects", "-", "E&xit"}));
    // No project is open, so the Project menu has nothing to offer yet.
    QVERIFY(ui.menuProject->actions().isEmpty());
    QCOMPARE(actionTexts(ui.menuToolbars->actions()), (QStringList{"&Control Toolbar", "&Project Explorer"}));
    QCOMPARE(actionTexts(ui.menuSettings->actions()), (QStringList{"External TextEditor ...", "-", "Optional Libraries"}));
    QCOMPARE(actionTexts(ui.menuHelp->actions()), (QStringList{"Norvex Help", "-", "About Norvex", "About Qt"}));

    QCOMPARE(window.getControlToolBar()->windowTitle(), QStringLiteral("Control"));
    QCOMPARE(actionTexts(window.getControlToolBar()->actions()),
             (QStringList{"New", "Open", "Save", "-", "Connect", "Start", "-", "ConnectAll", "StartAll"}));
    // Gathers the states of the seven real buttons in tool bar order. New, Open and Save are
    // enabled without a project; Connect, Start, ConnectAll and StartAll are not. Separators are
    // left out so that the positions match the buttons.
    QList<bool> lEnabled;
    for (QAction *pAction : window.getControlToolBar()->actions()) {
        if (!pAction->isSeparator())
            lEnabled << pAction->isEnabled();
    }
    QCOMPARE(lEnabled, (QList<bool>{true, true, true, false, false, false, false}));
    QCOMPARE(window.getProjectExplorerDock()->windowTitle(), QStringLiteral("Project Explorer"));
    QCOMPARE(window.dockWidgetArea(window.getProjectExplorerDock()), Qt::LeftDockWidgetArea);
    QCOMPARE(window.getProjectExplorer()->headerItem()->text(2), QStringLiteral("Value"));
}

void TestMainWindow::defaultsWithoutSettingsFile()
{
    // init() has just cleared the editor, so a leftover is planted here. The later compare with an
    // empty string then shows that the constructor overwrites the value even when none is stored.
    g_strEditor = QStringLiteral("stale");
    MainWindow window({});
    QCOMPARE(window.geometry(), QRect(50, 50, 500, 350));
    QVERIFY(!window.isMaximized());
    QVERIFY(!window.getControlToolBar()->isHidden());
    QVERIFY(!window.getProjectExplorerDock()->isHidden());
    QCOMPARE(g_strEditor, QString());
    QCOMPARE(getLibPcapFileName(), QStringLiteral("wpcap"));
}

void TestMainWindow::settingsWrittenAtClose()
{
    {
        // The inner scope destroys this window before the second one is built, so what the second
        // shows must come from the stored settings.
        MainWindow window({});
        window.show();
        // Waits until the window is on screen, so that its first placement does not compete with
        // the geometry set next.
        QVERIFY(QTest::qWaitForWindowExposed(&window, testDeadlineMs()));
        window.setGeometry(60, 70, 640, 480);
        // Tool bar and explorer are visible by default, so one call to each slot hides them. That
        // gives the two stored flags a value, false, that differs from the default.
        window.slotShowControlToolbar();
        window.slotShowProjectExplorer();
        g_strEditor = QStringLiteral("/usr/bin/editor");
        setLibPcapFileName(QStringLiteral("libpcap.so.1"));
        // The event is sent directly so that its accepted flag can be read. A QCloseEvent starts
        // out accepted; it is false afterwards only if a handler ignored it.
        QCloseEvent event;
        QCoreApplication::sendEvent(&window, &event);
        QVERIFY(event.isAccepted());
    }
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("MainWindow/Editor")).toString(), QStringLiteral("/usr/bin/editor"));
    QCOMPARE(settings.value(QStringLiteral("MainWindow/ShowToolbarControl")).toBool(), false);
    QCOMPARE(settings.value(QStringLiteral("MainWindow/ShowProjectExplorer")).toBool(), false);
    QCOMPARE(settings.value(QStringLiteral("MainWindow/LibPcap")).toString(), QStringLiteral("libpcap.so.1"));

    // Emptied so that the editor path found below can only have been loaded by the new window.
    g_strEditor.clear();
    MainWindow window({});
    // Only the size is compared; the position set above, 60 and 70, is not checked.
    QCOMPARE(window.geometry().size(), QSize(640, 480));
    QVERIFY(window.getControlToolBar()->isHidden());
    QVERIFY(window.getProjectExplorerDock()->isHidden());
    QCOMPARE(g_strEditor, QStringLiteral("/usr/bin/editor"));
    // init() does not reset this name, and defaultsWithoutSettingsFile() expects "wpcap", so it
    // must not leak into other tests.
    setLibPcapFileName(QStringLiteral("wpcap"));
}

void TestMainWindow::toolBarStates_data()
{
    QTest::addColumn<int>("projects");   // open projects
    QTest::addColumn<bool>("current");   // a project is clicked (else null)
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("startEnabled");
    QTest::addColumn<QString>("connect");
    QTest::addColumn<bool>("connectEnabled");
    // With two projects open, a null click leaves no current project and the labels lose the
    // project name. With one open, as in the next row, null falls back to that project, so the
    // labels read "Start P0" and "Connect P0".
    QTest::newRow("none of two") << 2 << false << false << false << "Start" << false << "Connect" << false;
    QTest::newRow("null with one open takes it") << 1 << false << false << false << "Start P0" << false
                                                 << "Connect P0" << true;
    QTest::newRow("not connected") << 1 << true << false << false << "Start P0" << false << "Connect P0" << true;
    QTest::newRow("connected") << 1 << true << true << false << "Start P0" << true << "Disconnect P0" << true;
    // A started project has to be stopped before it can be disconnected, so the button keeps its
    // "Disconnect P0" label but is disabled.
    QTest::newRow("connected and started") << 1 << true << true << true << "Stop P0" << true << "Disconnect P0"
                                           << false;
}

void TestMainWindow::toolBarStates()
{
    QFETCH(int, projects);
    QFETCH(bool, current);
    QFETCH(bool, connected);
    QFETCH(bool, started);
    QFETCH(QString, start);
    QFETCH(bool, startEnabled);
    QFETCH(QString, connect);
    QFETCH(bool, connectEnabled);
    MainWindow window({});
    ProjectManager *pManager = window.getProjectManager();
    for (int i = 0; i < projects; ++i) {
        const QString strFile = m_pAppDir->filePath(QStringLiteral("p%1.nvp").arg(i));
        QVERIFY(writeProject(strFile, QStringLiteral("P%1").arg(i), false));
        QVERIFY(pManager->openProject(strFile));
    }
    // Projects are listed in the order they were opened, so this is P0. Each row opens at least
    // one, which first() needs.
    Project *pProject = pManager->m_lProjects.first();
    if (connected)
        pManager->connectProject(pProject);
    if (started)
        pManager->startProject(pProject);
    // Connecting and starting went through the manager, not through the buttons. The click has to
    // set labels and enabled states from the condition the project is already in.
    window.slotProjectClicked(current ? pProject : nullptr);
    // The conditional operator binds weaker than ||, so this reads (current || projects == 1) ?
    // pProject : nullptr.
    QCOMPARE(window.getCurrentProject(), current || projects == 1 ? pProject : nullptr);
    QCOMPARE(window.getActionStart()->text(), start);
    QCOMPARE(window.getActionStart()->isEnabled(), startEnabled);
    QCOMPARE(window.getActionConnect()->text(), connect);
    QCOMPARE(window.getActionConnect()->isEnabled(), connectEnabled);
    // Answers any question about unsaved changes with Discard, so that closing cannot wait for a
    // user.
    MsgBoxAnswers answers(QMessageBox::Discard);
    QVERIFY(window.closeProjects());
}

// Takes one project through connect, start, stop and disconnect, first with its own buttons and
// then with the "all" buttons. After each step it checks the project and also the label and state
// of the buttons, since each pair locks the other: no start before connecting, no disconnect while
// started.
void TestMainWindow::connectAndStartButtons()
{
    MainWindow window({});
    const QString strFile = m_pAppDir->filePath(QStringLiteral("p.nvp"));
    // The project gets its /bin/cat device here, so connecting has something to open and
    // disconnecting something to take down.
    QVERIFY(writeProject(strFile, QStringLiteral("P"), true));
    Project *pProject = window.slotOpenProject(strFile);
    QVERIFY(pProject);
    window.slotProjectClicked(pProject);

    window.getActionConnect()->trigger();
    QVERIFY(pProject->isConnected());
    QCOMPARE(window.getActionConnect()->text(), QStringLiteral("Disconnect P"));
    QVERIFY(window.getActionStart()->isEnabled());
    window.getActionStart()->trigger();
    QVERIFY(pProject->isSimulationStarted());
    // After a press the label is plain "Stop" or "Start"; the project name, as in "Stop P0", is
    // what slotProjectClicked() puts there.
    QCOMPARE(window.getActionStart()->text(), QStringLiteral("Stop"));
    QVERIFY(!window.getActionConnect()->isEnabled());
    window.getActionStart()->trigger();
    QVERIFY(!pProject->isSimulationStarted());
    QCOMPARE(window.getActionStart()->text(), QStringLiteral("Start"));
    QVERIFY(window.getActionConnect()->isEnabled());

    // Disconnecting the last connected project resets the "all" buttons too.
    window.getActionConnect()->trigger();
    QVERIFY(!pProject->isConnected());
    QCOMPARE(window.getActionConnect()->text(), QStringLiteral("Connect P"));
    QVERIFY(!window.getActionStart()->isEnabled());
    QCOMPARE(window.getActionConnectAll()->text(), QStringLiteral("ConnectAll"));
    QVERIFY(!window.getActionStartAll()->isEnabled());

    // trigger() does nothing on a disabled action, so the button is enabled by hand before it is
    // used.
    window.getActionConnectAll()->setEnabled(true);
    window.getActionConnectAll()->trigger();
    QVERIFY(pProject->isConnected());
    QCOMPARE(window.getActionConnectAll()->text(), QStringLiteral("DisconnectAll"));
    QVERIFY(window.getActionStartAll()->isEnabled());
    window.getActionStartAll()->trigger();
    QCOMPARE(window.getActionStartAll()->text(), QStringLiteral("StopAll"));
    QVERIFY(!window.getActionConnectAll()->isEnabled());
    QVERIFY(pProject->isSimulationStarted());
    // Stopping comes first because ConnectAll is disabled while the simulation runs, and its
    // trigger() would have no effect.
    window.getActionStartAll()->trigger();
    QCOMPARE(window.getActionStartAll()->text(), QStringLiteral("StartAll"));
    QVERIFY(window.getActionConnectAll()->isEnabled());
    window.getActionConnectAll()->trigger();
    QVERIFY(!pProject->isConnected());
    QCOMPARE(window.getActionConnectAll()->text(), QStringLiteral("ConnectAll"));
    // The list is global, so an entry left after disconnecting would outlive this project and show
    // up here.
    QCOMPARE(g_lThreadObjectHandles.size(), 0);
    MsgBoxAnswers answers(QMessageBox::Discard);
    QVERIFY(window.closeProjects());
}

void TestMainWindow::closeCancelledKeepsWindow()
{
    MainWindow window({});
    const QString strFile = m_pAppDir->filePath(QStringLiteral("p.nvp"));
    QVERIFY(openChangedProject(window, strFile));

    MsgBoxAnswers answers(QMessageBox::Cancel);
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    QVERIFY(!event.isAccepted());
    QCOMPARE(window.getProjectManager()->m_lProjects.size(), 1);
    // A cancelled close must not store the window settings either. init() cleared them, so a
    // Geometry key could only come from this close.
    QVERIFY(!QSettings().contains(QStringLiteral("MainWindow/Geometry")));
    QCOMPARE(answers.boxes().size(), 1);

    // The first recorder is still alive; the newer one gives the answers from here on, which is
    // why the second close goes through.
    MsgBoxAnswers discard(QMessageBox::Discard);
    // A fresh event is needed, since the first one is already marked as ignored.
    QCloseEvent second;
    QCoreApplication::sendEvent(&window, &second);
    QVERIFY(second.isAccepted());
    QCOMPARE(window.getProjectManager()->m_lProjects.size(), 0);
    QVERIFY(QSettings().contains(QStringLiteral("MainWindow/Geometry")));
    // A new QSettings on the project file shows what is stored there: the discarded change was not
    // written.
    QVERIFY(!QSettings(strFile, QSettings::IniFormat).contains(QStringLiteral("Later/Value")));
}

void TestMainWindow::failedSaveAtExitKeepsTheChange_data()
{
    // Two ways to make the save fail: the immutable flag stops root as well, while missing write
    // permission is enough only for an ordinary user.
    QTest::addColumn<bool>("immutable");
    QTest::newRow("an immutable file") << true;
    QTest::newRow("a read-only file") << false;
}

void TestMainWindow::failedSaveAtExitKeepsTheChange()
{
    QFETCH(bool, immutable);
    MainWindow window({});
    const QString strFile = m_pAppDir->filePath(QStringLiteral("p.nvp"));
    Project *pProject = openChangedProject(window, strFile);
    QVERIFY(pProject);
    // Taken after the change but before any save, so the compare further down proves that the
    // failed saves left every byte alone. An unreadable file yields an empty array.
    const QByteArray baBefore = [&] {
        QFile file(strFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // The file cannot be written: made immutable (root on a file system that
    // has the flag), or without write permission.
    const auto setImmutable = [&](bool bOn) {
        // execute() returns the exit code, or a negative number if the program cannot be started
        // or crashes. Comparing with 0 therefore covers a missing chattr as well as a refused
        // flag.
        return QProcess::execute(QStringLiteral("chattr"), {bOn ? QStringLiteral("+i") : QStringLiteral("-i"), strFile})
            == 0;
    };
    const QFile::Permissions permissions = QFile::permissions(strFile);
    // QVERIFY and QSKIP leave the function with a return, and the guard still runs then. The flag
    // is cleared first, because an immutable file refuses a change of permissions and could not be
    // deleted with the temporary directory. Running it after a normal end merely repeats what is
    // already restored.
    const auto writable = qScopeGuard([&] {
        if (immutable)
            setImmutable(false);
        QFile::setPermissions(strFile, permissions);
    });
    if (immutable) {
        // Setting the flag needs root and a file system that supports it; elsewhere this row is
        // skipped and the read-only row still runs.
        if (!setImmutable(true))
            QSKIP("chattr +i cannot be used here");
    } else {
        QVERIFY(QFile::setPermissions(strFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }

    // Saved from the tool bar and the menu: a warning, and no word of a save.
    {
        // Each of the two save paths must raise one warning, hence two boxes. The scope ends the
        // recorder, so the exit below counts from zero.
        MsgBoxAnswers answers(QMessageBox::Ok);
        window.slotSaveProject();
        window.slotSave();
        QCOMPARE(answers.boxes().size(), 2);
        QCOMPARE(answers.boxes().at(0).strTitle, QStringLiteral("Save Project"));
        QVERIFY(!window.statusBar()->currentMessage().contains(QLatin1String("saved")));
    }

    // File, Exit, Save: the save fails, nothing closes and the change stays.
    MsgBoxAnswers answers(QMessageBox::Save);
    window.slotExit();
    QCOMPARE(window.getProjectManager()->m_lProjects.size(), 1);
    QCOMPARE(answers.boxes().size(), 2);
    QCOMPARE(answers.boxes().at(0).eKind, MsgBox::Question);
    QCOMPARE(answers.boxes().at(1).strTitle, QStringLiteral("Save Project"));
    // The project must stay marked as changed, or the next exit would close it without asking and
    // lose the change.
    QVERIFY(pProject->changed());
    QVERIFY(!window.statusBar()->currentMessage().contains(QLatin1String("saved")));
    QVERIFY(!QSettings().contains(QStringLiteral("MainWindow/Geometry")));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), baBefore);
    file.close();

    // Writable again, the next exit saves it.
    if (immutable)
        QVERIFY(setImmutable(false));
    QVERIFY(QFile::setPermissions(strFile, permissions));
    // The recorder answering Save is still in scope, so this close saves without a user. The value
    // 1 in the file then shows that the change survived the failed attempts.
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(window.getProjectManager()->m_lProjects.size(), 0);
    QCOMPARE(QSettings(strFile, QSettings::IniFormat).value(QStringLiteral("Later/Value")).toInt(), 1);
    // The failure of the earlier exit must not linger once a save has worked.
    QVERIFY(!window.getProjectManager()->saveFailed());
}

// File › Close Project › Save on a file that cannot be written: the project
// stays open and current, so File › Save Project and File › Close Project act
// on it at once when the file can be written again.
void TestMainWindow::failedCloseKeepsTheProjectCurrent()
{
    MainWindow window({});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testDeadlineMs()));
    const QString strFile = m_pAppDir->filePath(QStringLiteral("p.nvp"));
    Project *pProject = openChangedProject(window, strFile);
    QVERIFY(pProject);
    // Opening through the window's slot makes the project current, with no click in the explorer
    // needed.
    QCOMPARE(window.getCurrentProject(), pProject);
    const QFile::Permissions permissions = QFile::permissions(strFile);
    const auto writable = qScopeGuard([&] { QFile::setPermissions(strFile, permissions); });
    QVERIFY(QFile::setPermissions(strFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    {
        MsgBoxAnswers answers(QMessageBox::Save);
        window.form().actionCloseProject->trigger();
        QCOMPARE(answers.boxes().size(), 2);
        QCOMPARE(answers.boxes().at(0).eKind, MsgBox::Question);
        QCOMPARE(answers.boxes().at(1).strTitle, QStringLiteral("Save Project"));
    }
    QCOMPARE(window.getProjectManager()->m_lProjects, QList<Project *>{pProject});
    QCOMPARE(window.getCurrentProject(), pProject);
    QVERIFY(pProject->changed());
    // The tool bar must still belong to the open project; with no current project the Connect
    // button would be disabled.
    QVERIFY(window.getActionConnect()->isEnabled());
    QVERIFY(window.grab().save(screenshotFile(QStringLiteral("mainwindow-after-failed-close.png"))));

    // Writable again: Save Project writes it, Close Project closes it, no question left.
    QVERIFY(QFile::setPermissions(strFile, permissions));
    // No box is expected from here on. Should one appear, it is recorded and answered with Cancel,
    // and the final check on boxes() fails.
    MsgBoxAnswers answers(QMessageBox::Cancel);
    // Saving first clears the changed mark, and that is why Close Project afterwards has nothing
    // to ask.
    window.form().actionSaveProject->trigger();
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Project P saved"));
    QCOMPARE(QSettings(strFile, QSettings::IniFormat).value(QStringLiteral("Later/Value")).toInt(), 1);
    QVERIFY(!pProject->changed());
    window.form().actionCloseProject->trigger();
    QVERIFY(window.getProjectManager()->m_lProjects.isEmpty());
    QVERIFY(!window.getCurrentProject());
    QVERIFY(answers.boxes().isEmpty());
}

void TestMainWindow::actionsWithoutAProjectSayWhy_data()
{
    QTest::addColumn<int>("projects"); // open, none of them current
    QTest::addColumn<QString>("action"); // "save", "close", "tool bar save"
    QTest::addColumn<QString>("said");
    // Shared tail of the messages for open but unchosen projects. The rows use 0 or 2 projects and
    // never 1, because a null click with a single project open would select that one.
    const QString strChoose = QStringLiteral(": no project is chosen; click one in the Project Explorer");
    QTest::newRow("Save Project, none open") << 0 << "save" << "Save Project: no project is open";
    QTest::newRow("Close Project, none open") << 0 << "close" << "Close Project: no project is open";
    QTest::newRow("tool bar Save, none open") << 0 << "tool bar save" << "Save: no project is open";
    QTest::newRow("Save Project, none of two chosen") << 2 << "save" << "Save Project" + strChoose;
    QTest::newRow("Close Project, none of two chosen") << 2 << "close" << "Close Project" + strChoose;
    QTest::newRow("tool bar Save, none of two chosen") << 2 << "tool bar save" << "Save" + strChoose;
}

// A project command with no project to act on says why in the status bar
// and changes nothing.
void TestMainWindow::actionsWithoutAProjectSayWhy()
{
    QFETCH(int, projects);
    QFETCH(QString, action);
    QFETCH(QString, said);
    MainWindow window({});
    ProjectManager *pManager = window.getProjectManager();
    for (int i = 0; i < projects; ++i) {
        const QString strFile = m_pAppDir->filePath(QStringLiteral("p%1.nvp").arg(i));
        QVERIFY(writeProject(strFile, QStringLiteral("P%1").arg(i), false));
        QVERIFY(pManager->openProject(strFile));
    }
    // Drops any current project, so that the action has nothing to act on.
    window.slotProjectClicked(nullptr);
    QVERIFY(!window.getCurrentProject());
    MsgBoxAnswers answers(QMessageBox::Cancel);
    if (action == QLatin1String("save"))
        window.form().actionSaveProject->trigger();
    else if (action == QLatin1String("close"))
        window.form().actionCloseProject->trigger();
    else
        window.getActionSave()->trigger();
    QCOMPARE(window.statusBar()->currentMessage(), said);
    QCOMPARE(pManager->m_lProjects.size(), projects);
    QVERIFY(answers.boxes().isEmpty());
    // The recorder answering Cancel is still active, so success here also means that none of the
    // untouched projects raised a question.
    QVERIFY(window.closeProjects());
}

void TestMainWindow::createProject_data()
{
    // A path inside the temporary directory; empty stands for a cancelled chooser.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("file");    // expected project file, "" for none
    QTest::addColumn<QString>("warning"); // expected warning text, "" for none
    QTest::newRow("project file chosen") << "dir/demo.nvp" << "dir/demo.nvp" << QString();
    // The suffix is recognised in any letter case but written in lower case, while the base name
    // keeps its own: Demo.NVP becomes Demo.nvp.
    QTest::newRow("suffix in other letter case") << "dir/Demo.NVP" << "dir/Demo.nvp" << QString();
    // A path without the suffix is taken as a directory, and the project file inside is named
    // after it: dir/demo gives dir/demo/demo.nvp.
    QTest::newRow("directory chosen") << "dir/demo" << "dir/demo/demo.nvp" << QString();
    QTest::newRow("existing project") << "old.nvp" << QString() << "Project exists already";
    QTest::newRow("cancelled") << QString() << QString() << QString();
}

void TestMainWindow::createProject()
{
    QFETCH(QString, chosen);
    QFETCH(QString, file);
    QFETCH(QString, warning);
    MainWindow window({});
    // Written for every row, though only "existing project" picks it.
    QVERIFY(writeProject(m_pAppDir->filePath(QStringLiteral("old.nvp")), QStringLiteral("old"), false));
    // An empty choice must stay empty. Joined with the directory it would become a real path, and
    // the "cancelled" row would no longer cancel.
    ChooserAnswers files(chosen.isEmpty() ? QString() : m_pAppDir->filePath(chosen));
    MsgBoxAnswers answers;
    window.getActionNew()->trigger();
    ProjectManager *pManager = window.getProjectManager();
    if (file.isEmpty()) {
        QCOMPARE(pManager->m_lProjects.size(), 0);
    } else {
        QCOMPARE(pManager->m_lProjects.size(), 1);
        const QString strFile = m_pAppDir->filePath(file);
        QCOMPARE(QFileInfo(pManager->m_lProjects.first()->getFileName()).absoluteFilePath(), strFile);
        // The project name is the chosen name without directory and suffix: both dir/demo.nvp and
        // dir/demo give "demo", and dir/Demo.NVP gives "Demo".
        QCOMPARE(pManager->m_lProjects.first()->getProjectName(), QFileInfo(chosen).baseName());
    }
    QCOMPARE(answers.boxes().size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("New Project"));
        QCOMPARE(answers.boxes().first().strText, warning);
    }
    MsgBoxAnswers discard(QMessageBox::Discard);
    QVERIFY(window.closeProjects());
}

void TestMainWindow::clockRuns()
{
    MainWindow window({});
    static const QRegularExpression reTime(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    // Checked before any event is processed: the label starts empty and is filled only later,
    // while the event loop runs.
    QCOMPARE(window.getClockLabel()->text(), QString());
    NORVEX_TRY_VERIFY(reTime.match(window.getClockLabel()->text()).hasMatch());
    // A second, different text proves that the clock keeps running and was not set just once. As
    // the label shows seconds, this takes about a second.
    const QString strFirst = window.getClockLabel()->text();
    NORVEX_TRY_VERIFY(window.getClockLabel()->text() != strFirst);
}

void TestMainWindow::toolsAndHelp()
{
    MainWindow window({});
    // Triggered twice on purpose: each call returns at once and opens a dialog of its own, so two
    // testers exist side by side as children of the window.
    window.form().actionRegExp_Tester->trigger();
    window.form().actionRegExp_Tester->trigger();
    const QList<DialogRegExpTester *> lTesters = window.findChildren<DialogRegExpTester *>();
    QCOMPARE(lTesters.size(), 2);
    QCOMPARE(lTesters.first()->windowTitle(), QStringLiteral("RegExp Tester"));
    QVERIFY(lTesters.first()->isVisible());

    UrlRecorder urls;
    window.form().actionOpenHelp->trigger();
    QCOMPARE(urls.urls().size(), 1);
    QCOMPARE(urls.urls().first().toLocalFile(), m_pAppDir->path() + QStringLiteral("/doc/html/index.html"));
    // Every page the index links to is shipped beside it.
    QFile index(urls.urls().first().toLocalFile());
    QVERIFY(index.open(QIODevice::ReadOnly));
    // Captures what stands between the quotes, so href="a.html" gives a.html. The link is appended
    // to doc/html/ unchanged, so an index link with a web address or a "#part" ending would be
    // looked up as a file name and fail the test.
    static const QRegularExpression reLink(QStringLiteral("href=\"([^\"]+)\""));
    int iLinks = 0;
    for (const QRegularExpressionMatch &match : reLink.globalMatch(QString::fromUtf8(index.readAll()))) {
        ++iLinks;
        QVERIFY2(QFile::exists(m_pAppDir->filePath(QStringLiteral("doc/html/") + match.captured(1))),
                 qPrintable(match.captured(1)));
    }
    // Without this, an index in which the pattern finds nothing would pass, as the loop body would
    // never run.
    QVERIFY(iLinks > 0);

    {
        ChooserAnswers files(QStringLiteral("/opt/editor"));
        window.form().actionExternalTextEditor->trigger();
    }
    QCOMPARE(g_strEditor, QStringLiteral("/opt/editor"));
    {
        // An empty answer means cancelled, and the editor chosen before must stay. The braces
        // matter: with parentheses the line would declare a function instead of an object.
        ChooserAnswers files{QString()};
        window.form().actionExternalTextEditor->trigger();
    }
    QCOMPARE(g_strEditor, QStringLiteral("/opt/editor"));
}

void TestMainWindow::settingsChoosersPreselect_data()
{
    // Selects the chooser under test: true for the external editor, false for the libpcap library.
    QTest::addColumn<bool>("editor");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("editor: current one selected, another chosen") << true << "/usr/bin/vi" << "/opt/editor"
                                                                  << "/opt/editor";
    QTest::newRow("editor: cancelled keeps the current one") << true << "/usr/bin/vi" << "" << "/usr/bin/vi";
    QTest::newRow("editor: none yet, nothing selected") << true << "" << "/opt/editor" << "/opt/editor";
    QTest::newRow("libpcap: current one selected, another chosen")
        << false << "/usr/lib/libpcap.so.1" << "/opt/libpcap.so" << "/opt/libpcap.so";
    QTest::newRow("libpcap: the default name selected, cancelled") << false << "wpcap" << "" << "wpcap";
}

void TestMainWindow::settingsChoosersPreselect()
{
    QFETCH(bool, editor);
    QFETCH(QString, current);
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    MainWindow window({});
    // Set after the window is built, because its constructor loads the editor from the settings
    // and would overwrite an earlier value.
    if (editor)
        g_strEditor = current;
    else
        setLibPcapFileName(current);
    {
        ChooserAnswers answers(answer);
        (editor ? window.form().actionExternalTextEditor : window.form().actionLibpcap)->trigger();
        QCOMPARE(answers.fileRequests().size(), 1);
        const FileChooser::Request request = answers.fileRequests().at(0);
        QCOMPARE(request.eMode, FileChooser::OpenFile);
        QCOMPARE(request.strCaption, editor ? QStringLiteral("External TextEditor to use")
                                            : QStringLiteral("Optional Library to use"));
        // The chooser must open with the present value selected, whether that is a full path, the
        // bare default "wpcap" or, with no editor set, nothing.
        QCOMPARE(request.strSelected, current);
    }
    QCOMPARE(editor ? g_strEditor : getLibPcapFileName(), expected);
    // Both globals are reset whichever chooser the row used; the libpcap name matters most, since
    // init() does not restore it.
    g_strEditor.clear();
    setLibPcapFileName(QStringLiteral("wpcap"));
}

// Supplies main() with a QApplication, which widgets need. The include after it brings in the moc
// output, required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
