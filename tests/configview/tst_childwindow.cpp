// The tool-window frame: sub-window in the main window's area or on its own,
// window group in the project file, titles, active window and tool bars.

#include "common/shellfixture.h"

#include "common/msgboxanswers.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/dialogrename.h"
#include "core/settings.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QtTest>

class TestChildWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void settingsAtConstruction_data();
    void settingsAtConstruction();
    void valuesThatAreNoneStay_data();
    void valuesThatAreNoneStay();
    void geometryOffEveryScreenStaysUntilMoved_data();
    void geometryOffEveryScreenStaysUntilMoved();
    void emptyKey();
    void readSettingsKeepsGeometry();
    void writeSettingsToNewKey();
    void moveSubWindow();
    void closingOnlyHides();
    void attachAndDetach();
    void withoutMainWindow();
    void widgetsStackAboveStatusBar();
    void activeWindowAndToolBars();
    void renameDialog_data();
    void renameDialog();
    void treeEntry();

private:
    QVariant stored(const ShellFixture &fixture, const QString &strKey) const
    {
        return Settings(fixture.dirPath() + QStringLiteral("/project.nvp"), QSettings::IniFormat).value(strKey);
    }
};

void TestChildWindow::initTestCase()
{
    WindowItem::registerAll();
    ChildWindowConfigViewer::setMenuHook([](QMenu *) {});
}

void TestChildWindow::cleanup()
{
    DialogRename::setScriptHook(nullptr);
}

void TestChildWindow::settingsAtConstruction_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("detached");
    QTest::addColumn<QString>("subWindowTitle");

    QTest::newRow("no geometry: 0,0 100x100") << QByteArray("Title=Logger\n") << QRect(0, 0, 100, 100) << false
                                              << false << "P: Logger";
    QTest::newRow("stored geometry is applied") << QByteArray("Title=Logger\nGeometry=@Rect(10 20 300 200)\n")
                                                << QRect(10, 20, 300, 200) << false << false << "P: Logger";
    QTest::newRow("hidden stays hidden") << QByteArray("Hidden=true\nGeometry=@Rect(5 6 150 120)\n")
                                         << QRect(5, 6, 150, 120) << true << false << "P: W";
    QTest::newRow("detached is a window of its own") << QByteArray("Title=Float\nDetached=true\n")
                                                     << QRect(0, 0, 100, 100) << false << true << "P: Float";
}

void TestChildWindow::settingsAtConstruction()
{
    QFETCH(QByteArray, group);
    QFETCH(QRect, geometry);
    QFETCH(bool, hidden);
    QFETCH(bool, detached);
    QFETCH(QString, subWindowTitle);

    ShellFixture fixture;
    Project *pProject = fixture.openProject("[Project]\nProjectName=P\n[W]\n" + group);
    RecordingWindow window(pProject, nullptr, QStringLiteral("W"));
    SubWindow *pSub = window.getSubWindow();

    QCOMPARE(pSub->geometry(), geometry);
    QCOMPARE(pSub->isHidden(), hidden);
    QCOMPARE(window.isWindowHidden(), hidden);
    QCOMPARE(pSub->windowTitle(), subWindowTitle);
    QCOMPARE(window.isDetached(), detached);
    QCOMPARE(pSub->mdiArea() == fixture.area(), !detached);
    QCOMPARE(pSub->isWindow(), detached);
    // The end of construction wrote the group back, geometry included.
    QCOMPARE(stored(fixture, QStringLiteral("W/Geometry")).toRect(), geometry);
    QCOMPARE(stored(fixture, QStringLiteral("W/Hidden")).toBool(), hidden);
    QCOMPARE(stored(fixture, QStringLiteral("W/Active")).toBool(), true);
}

void TestChildWindow::valuesThatAreNoneStay_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("detached");

    const QRect rectDefault(0, 0, 100, 100);
    QTest::newRow("a hidden flag that is none") << QByteArray("Hidden=Mrue") << rectDefault
                                                << "W/Hidden: invalid value Mrue (allowed true or false), using false" << false;
    QTest::newRow("a detached flag that is none")
        << QByteArray("Detached=yes") << rectDefault
        << "W/Detached: invalid value yes (allowed true or false), using false" << false;
    QTest::newRow("an active flag that is none") << QByteArray("Active=Mrue") << rectDefault
                                                 << "W/Active: invalid value Mrue (allowed true or false), using true" << false;
    QTest::newRow("a geometry of three numbers")
        << QByteArray("Geometry=@Rect(10 20 300)") << rectDefault
        << "W/Geometry: invalid value @Rect(10 20 300) (allowed a rectangle), using (0, 0, 100, 100)" << false;
    QTest::newRow("a geometry in a malformed variant")
        << QByteArray("Geometry=@Variant(broken)") << rectDefault
        << "W/Geometry: invalid value @Variant(broken) (allowed a rectangle), using (0, 0, 100, 100)" << false;
    for (const bool bDetached : {false, true}) {
        const QByteArray baDetached = bDetached ? "Detached=true\n" : "";
        const char *pszWhere = bDetached ? ", detached" : ", in the main window";
        QTest::addRow("a geometry at -2^31%s", pszWhere)
            << baDetached + "Geometry=@Rect(-2147483648 -2147483648 2147483647 2147483647)" << rectDefault
            << "W/Geometry: invalid value @Rect(-2147483648 -2147483648 2147483647 2147483647) (allowed a "
               "rectangle within -32768 to 32767), using (0, 0, 100, 100)" << bDetached;
        QTest::addRow("a geometry beyond what a screen shows%s", pszWhere)
            << baDetached + "Geometry=@Rect(40000 20 300 200)" << rectDefault
            << "W/Geometry: invalid value @Rect(40000 20 300 200) (allowed a rectangle within -32768 to 32767), "
               "using (0, 0, 100, 100)" << bDetached;
        QTest::addRow("a geometry larger than a screen shows%s", pszWhere)
            << baDetached + "Geometry=@Rect(0 0 2147483647 2147483647)" << rectDefault
            << "W/Geometry: invalid value @Rect(0 0 2147483647 2147483647) (allowed a rectangle within -32768 to "
               "32767), using (0, 0, 100, 100)" << bDetached;
    }
}

// A window value the program cannot use is reported, the window takes the
// default, and the text stays: the window writing its state back is no change.
void TestChildWindow::valuesThatAreNoneStay()
{
    QFETCH(QByteArray, line);
    QFETCH(QRect, geometry);
    QFETCH(QString, report);
    QFETCH(bool, detached);
    MsgBoxAnswers answers;
    ShellFixture fixture;
    const QByteArray baProject = "[Project]\nProjectName=P\n[W]\nTitle=T\n" + line + "\nHidden=false\n";
    Project *pProject = fixture.openProject(
        line.startsWith("Hidden") ? QByteArray(baProject).replace("\nHidden=false\n", "\n") : baProject);
    QVERIFY(pProject);
    const QByteArray baBefore = [&] {
        QFile file(pProject->getFileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    std::unique_ptr<RecordingWindow> pWindow;
    {
        // Keys the file does not hold are filled in, as at the program's end.
        const Project::FillIn fillIn(pProject);
        pWindow = std::make_unique<RecordingWindow>(pProject, nullptr, QStringLiteral("W"));
        pWindow->writeSettings(QString());
    }
    QCOMPARE(pWindow->getSubWindow()->geometry(), geometry);
    QVERIFY(!pWindow->isWindowHidden());
    QCOMPARE(pWindow->isDetached(), detached);
    QVERIFY(!pProject->changed());
    QVERIFY(pProject->store());
    pWindow.reset();
    QFile file(pProject->getFileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), baBefore);
    pProject->reportSettingsProblems();
    const QList<MsgBoxAnswers::Box> lBoxes = answers.boxes();
    QCOMPARE(lBoxes.size(), 1);
    QVERIFY2(lBoxes.first().strText.endsWith(QLatin1Char('\n') + report), qPrintable(lBoxes.first().strText));
}

void TestChildWindow::geometryOffEveryScreenStaysUntilMoved_data()
{
    QTest::addColumn<bool>("detached");
    QTest::newRow("in the main window") << false;
    QTest::newRow("detached") << true;
}

// A window stored where no screen shows it comes up where it is seen; the
// file keeps the text until the user moves the window.
void TestChildWindow::geometryOffEveryScreenStaysUntilMoved()
{
    QFETCH(bool, detached);
    MsgBoxAnswers answers;
    ShellFixture fixture;
    QWidget *pMainWindow = fixture.area()->window();
    pMainWindow->resize(640, 480);
    pMainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pMainWindow));
    const QByteArray baLine = "Geometry=@Rect(-2147483648 -2147483648 2147483647 2147483647)\n";
    Project *pProject = fixture.openProject("[Project]\nProjectName=P\n[W]\nTitle=T\n"
                                            + QByteArray(detached ? "Detached=true\n" : "") + baLine);
    QVERIFY(pProject);
    const auto fileText = [pProject] {
        QFile file(pProject->getFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    RecordingWindow window(pProject, nullptr, QStringLiteral("W"));
    SubWindow *pSub = window.getSubWindow();
    QVERIFY(pSub->isVisible());
    QCOMPARE(pSub->isWindow(), detached);
    // Seen: its top left corner inside the main window's area, or on the screen.
    const QRect rectSeen = detached ? pSub->screen()->geometry() : fixture.area()->viewport()->rect();
    QVERIFY2(rectSeen.contains(pSub->geometry().topLeft()), qPrintable(QStringLiteral("at %1,%2")
                                                                           .arg(pSub->geometry().x())
                                                                           .arg(pSub->geometry().y())));
    window.writeSettings(QString());
    QVERIFY(pProject->store());
    QVERIFY(fileText().contains(baLine));
    QVERIFY(!pProject->changed());

    window.moveSubWindow();
    QCOMPARE(stored(fixture, QStringLiteral("W/Geometry")).toRect(), QRect(20, 35, 100, 100));
    QVERIFY(pProject->changed());
    QVERIFY(pProject->store());
    QVERIFY(!fileText().contains(baLine));
}

void TestChildWindow::emptyKey()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[Project]\nProjectName=P\n");
    const QByteArray baBefore = [&] {
        QFile file(pProject->getFileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    RecordingWindow window(pProject, nullptr, QString());
    window.showWindow();
    QCOMPARE(window.getTitle(), QString());
    QCOMPARE(window.getSubWindow()->windowTitle(), QStringLiteral("P: "));
    QFile file(pProject->getFileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), baBefore);
}

void TestChildWindow::readSettingsKeepsGeometry()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[W]\nGeometry=@Rect(10 20 300 200)\n");
    RecordingWindow window(pProject, nullptr, QStringLiteral("W"));
    window.getSubWindow()->setGeometry(40, 50, 200, 150);
    window.readSettings();
    QCOMPARE(window.getSubWindow()->geometry(), QRect(40, 50, 200, 150));
    // Without a project name the file path is shown in front of the title.
    QCOMPARE(window.getSubWindow()->windowTitle(), pProject->getFileName() + QStringLiteral(": W"));
}

void TestChildWindow::writeSettingsToNewKey()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[W]\nTitle=Old\n");
    RecordingWindow window(pProject, nullptr, QStringLiteral("W"));
    window.writeSettings(QStringLiteral("Other"));
    window.setTitle(QStringLiteral("Moved"));
    window.hideWindow();
    QCOMPARE(stored(fixture, QStringLiteral("Other/Title")).toString(), QStringLiteral("Moved"));
    QCOMPARE(stored(fixture, QStringLiteral("Other/Hidden")).toBool(), true);
    QCOMPARE(stored(fixture, QStringLiteral("W/Title")).toString(), QStringLiteral("Old"));
    QCOMPARE(stored(fixture, QStringLiteral("W/Hidden")).toBool(), false);
}

void TestChildWindow::moveSubWindow()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[W]\nGeometry=@Rect(500 400 300 200)\n");
    RecordingWindow window(pProject, nullptr, QStringLiteral("W"));
    window.moveSubWindow();
    QCOMPARE(window.getSubWindow()->geometry(), QRect(20, 35, 300, 200));
    QCOMPARE(stored(fixture, QStringLiteral("W/Geometry")).toRect(), QRect(20, 35, 300, 200));
}

void TestChildWindow::closingOnlyHides()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[W]\nTitle=T\n");
    QPointer<RecordingWindow> pWindow = new RecordingWindow(pProject, nullptr, QStringLiteral("W"));
    QSignalSpy spyClose(pWindow.data(), &ChildWindow::signalCloseChildWindow);
    QVERIFY(pWindow->getSubWindow()->close());
    QVERIFY(pWindow->getSubWindow()->isHidden());
    QCoreApplication::processEvents();
    QVERIFY(pWindow);
    QCOMPARE(spyClose.count(), 0);
    QCOMPARE(pWindow->isWindowHidden(), false);
    QCOMPARE(stored(fixture, QStringLiteral("W/Hidden")).toBool(), false);
    // The project's command shows it again.
    delete pWindow;
}

void TestChildWindow::attachAndDetach()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[W]\nHidden=true\n");
    RecordingWindow window(pProject, nullptr, QStringLiteral("W"));
    SubWindow *pSub = window.getSubWindow();

    window.detach();
    QVERIFY(pSub->isWindow());
    QVERIFY(!fixture.area()->subWindowList().contains(pSub));
    QVERIFY(!pSub->isHidden());
    QCOMPARE(stored(fixture, QStringLiteral("W/Detached")).toBool(), true);
    QCOMPARE(stored(fixture, QStringLiteral("W/Hidden")).toBool(), false);

    window.attach();
    QVERIFY(!pSub->isWindow());
    QVERIFY(fixture.area()->subWindowList().contains(pSub));
    QVERIFY(!pSub->isHidden());
    QCOMPARE(stored(fixture, QStringLiteral("W/Detached")).toBool(), false);

    // The static helpers take a null window.
    ChildWindow::attachChildWindow(nullptr);
    ChildWindow::detachChildWindow(nullptr);
}

void TestChildWindow::withoutMainWindow()
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    MsgBoxAnswers answers(QMessageBox::No);
    Project project(strFile, nullptr, nullptr);
    RecordingWindow window(&project, nullptr, QStringLiteral("W"));
    QVERIFY(window.getSubWindow()->isWindow());
    QVERIFY(!window.getSubWindow()->isHidden());
    QCOMPARE(window.getToolBar(), nullptr);
    window.attach(); // nowhere to go: stays a window of its own
    QVERIFY(window.getSubWindow()->isWindow());
}

void TestChildWindow::widgetsStackAboveStatusBar()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[W]\nTitle=T\n");
    RecordingWindow window(pProject, nullptr, QStringLiteral("W"));
    auto *pFirst = new QLabel(QStringLiteral("first"));
    auto *pSecond = new QLabel(QStringLiteral("second"));
    window.insertWidget(pFirst);
    window.insertWidget(pSecond);
    window.insertWidget(nullptr);
    QLayout *pLayout = window.getSubWindow()->widget()->layout();
    QCOMPARE(pLayout->count(), 4);
    QCOMPARE(pLayout->itemAt(0)->widget(), window.m_pLabel);
    QCOMPARE(pLayout->itemAt(1)->widget(), pFirst);
    QCOMPARE(pLayout->itemAt(2)->widget(), pSecond);
    QCOMPARE(pLayout->itemAt(3)->widget(), window.getStatusBar());
}

void TestChildWindow::activeWindowAndToolBars()
{
    ShellFixture fixture;
    Project *pFirst = fixture.openProject("[Project]\nProjectName=First\n", QStringLiteral("first.nvp"));
    Project *pSecond = fixture.openProject("[Project]\nProjectName=Second\n", QStringLiteral("second.nvp"));
    RecordingWindow window(pFirst, nullptr, QStringLiteral("W"));
    RecordingWindow other(pSecond, nullptr, QStringLiteral("V"));
    QSignalSpy spyClicked(&fixture.explorer(), &ProjectExplorer::signalProjectClicked);
    pFirst->getConfigViewer()->showToolBar(true);
    pSecond->getConfigViewer()->showToolBar(true);

    window.windowStateChanged(Qt::WindowNoState, Qt::WindowActive);
    QCOMPARE(g_pActiveChildWindow, &window);
    QCOMPARE(spyClicked.count(), 1);
    QCOMPARE(spyClicked.at(0).at(0).value<Project *>(), pFirst);
    QVERIFY(pFirst->getConfigViewer()->getToolBar()->isHidden());
    QVERIFY(pSecond->getConfigViewer()->getToolBar()->isHidden());
    QVERIFY(!window.getToolBar()->isHidden());

    // Active together with maximized does not count as becoming active.
    other.windowStateChanged(Qt::WindowNoState, Qt::WindowActive | Qt::WindowMaximized);
    QCOMPARE(g_pActiveChildWindow, &window);
    QVERIFY(other.getToolBar()->isHidden());

    // Leaving the active state keeps the tool bar of the active window only.
    window.getToolBar()->hide();
    window.windowStateChanged(Qt::WindowActive, Qt::WindowNoState);
    QVERIFY(!window.getToolBar()->isHidden());
    other.windowStateChanged(Qt::WindowActive, Qt::WindowNoState);
    QVERIFY(other.getToolBar()->isHidden());
    QCOMPARE(spyClicked.count(), 1);
}

void TestChildWindow::renameDialog_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("title");
    QTest::newRow("ok takes the new title") << true << "Renamed";
    QTest::newRow("cancel keeps the old title") << false << "Logger";
}

void TestChildWindow::renameDialog()
{
    QFETCH(bool, ok);
    QFETCH(QString, title);
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[Project]\nProjectName=P\n[W]\nTitle=Logger\n");
    RecordingWindow window(pProject, nullptr, QStringLiteral("W"));
    auto *pEntry = new TreeWidgetItem({QStringLiteral("Logger")}, pProject, window.getSubWindow(), QString());
    pProject->getProjectTreeItem()->addChild(pEntry);
    window.setProjectTreeItem(pEntry);
    QString strDialogTitle;
    DialogRename::setScriptHook([&](DialogRename *pDialog) {
        strDialogTitle = pDialog->windowTitle();
        pDialog->answer(QStringLiteral("Renamed"), QString(), ok);
    });
    QCOMPARE(window.showRenameDialog(QStringLiteral("Rename Window")), title);
    QCOMPARE(strDialogTitle, QStringLiteral("Rename Window"));
    QCOMPARE(window.getTitle(), title);
    QCOMPARE(pEntry->text(0), title);
    QCOMPARE(window.getSubWindow()->windowTitle(), QStringLiteral("P: ") + title);
}

void TestChildWindow::treeEntry()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[W]\nTitle=T\n");
    auto *pWindow = new RecordingWindow(pProject, nullptr, QStringLiteral("W"));
    auto *pEntry = new TreeWidgetItem({QStringLiteral("T")}, pProject, pWindow->getSubWindow(), QString());
    pProject->getProjectTreeItem()->addChild(pEntry);
    pWindow->setProjectTreeItem(pEntry);
    pProject->getProjectTreeItem()->setSelected(true);

    // Focus on the sub-window selects the window's entry alone.
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(pWindow->getSubWindow(), &focus);
    QCOMPARE(fixture.explorer().selectedItems(), QList<QTreeWidgetItem *>{pEntry});

    // The entry goes with its window.
    const int iChildren = pProject->getProjectTreeItem()->childCount();
    delete pWindow;
    QCOMPARE(pProject->getProjectTreeItem()->childCount(), iChildren - 1);
}

QTEST_MAIN(TestChildWindow)
#include "tst_childwindow.moc"
