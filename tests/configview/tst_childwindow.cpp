// The tool-window frame: sub-window in the main window's area or on its own,
// window group in the project file, titles, active window and tool bars; and
// where a window stored out of sight comes up, the main window's too.

#include "common/shellfixture.h"

#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/tracecapture.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/dialogrename.h"
#include "core/settings.h"

#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Whether a user sees the top left corner of a window, a grip of 24 pixels
// (the whole of a smaller window), within one of the areas.
bool cornerSeen(const QRect &rect, const QList<QRect> &lAreas)
{
    // The last pixel of the grip, hence the - 1: with the left edge at 100 the grip ends at 123,
    // and for a window 10 pixels wide at 109.
    const QPoint ptFar = rect.topLeft() + QPoint(qMin(rect.width(), 24) - 1, qMin(rect.height(), 24) - 1);
    // Both points have to lie in the same area, so a grip split between two screens does not
    // count.
    return std::any_of(lAreas.cbegin(), lAreas.cend(), [&](const QRect &rectArea) {
        return rectArea.contains(rect.topLeft()) && rectArea.contains(ptFar);
    });
}

QList<QRect> screens()
{
    QList<QRect> l;
    for (const QScreen *pScreen : QGuiApplication::screens())
        l.append(pScreen->geometry());
    return l;
}

// "(x, y, width, height)", as a report shows a rectangle.
QString shown(const QRect &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QByteArray fileText(const QString &strFile)
{
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tool-window tests write a project file, build a RecordingWindow, mostly on its group W, and
// compare the sub-window, the stored keys and the reports with what the file asked for. The main
// window's part of two tests uses the application's settings in the same way. A _data method makes
// the rows for the test it is named after.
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
    void minimizedWindowStoresItsNormalGeometry_data();
    void minimizedWindowStoresItsNormalGeometry();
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
    QTemporaryDir m_settingsDir; // the application's own settings
    // Reads one key, group and name joined as in W/Geometry, through a Settings object of its own
    // and not through the Project. It looks at project.nvp, so a test that gives its project file
    // another name cannot use it.
    QVariant stored(const ShellFixture &fixture, const QString &strKey) const
    {
        return Settings(fixture.dirPath() + QStringLiteral("/project.nvp"), QSettings::IniFormat).value(strKey);
    }
};

void TestChildWindow::initTestCase()
{
    // The main window reads and writes the application's settings: here, of the test's own.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    // QSettings() takes its format from here and its directory from setPath(), so both calls come
    // before the first QSettings object.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings().clear();
    WindowItem::registerAll();
    ChildWindowConfigViewer::setMenuHook([](QMenu *) {});
}

// Runs after each row, also after one that failed, so a hook that refers to locals of
// renameDialog() is not left for a later test.
void TestChildWindow::cleanup()
{
    DialogRename::setScriptHook(nullptr);
}

// A row holds the lines of group W and what the window makes of them. A group without Title takes
// the key as the title, so the hidden row expects "P: W".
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
    // The flag, the area and the window type have to agree: a detached window is outside the
    // fixture's area and is a top-level window.
    QCOMPARE(window.isDetached(), detached);
    QCOMPARE(pSub->mdiArea() == fixture.area(), !detached);
    QCOMPARE(pSub->isWindow(), detached);
    // The end of construction wrote the group back, geometry included.
    QCOMPARE(stored(fixture, QStringLiteral("W/Geometry")).toRect(), geometry);
    QCOMPARE(stored(fixture, QStringLiteral("W/Hidden")).toBool(), hidden);
    // No row gives Active, so the constructor has filled in the default, true.
    QCOMPARE(stored(fixture, QStringLiteral("W/Active")).toBool(), true);
}

// A row holds one bad line for group W, the geometry the window then takes, the report's last line
// and whether the window is detached.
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
    // Active falls back to true, while Hidden and Detached fall back to false.
    QTest::newRow("an active flag that is none") << QByteArray("Active=Mrue") << rectDefault
                                                 << "W/Active: invalid value Mrue (allowed true or false), using true" << false;
    // Here the text is no rectangle at all, for want of a fourth number; the rectangles further
    // down are complete and fail by their range. The report quotes the text as the file has it.
    QTest::newRow("a geometry of three numbers")
        << QByteArray("Geometry=@Rect(10 20 300)") << rectDefault
        << "W/Geometry: invalid value @Rect(10 20 300) (allowed a rectangle), using (0, 0, 100, 100)" << false;
    QTest::newRow("a geometry in a malformed variant")
        << QByteArray("Geometry=@Variant(broken)") << rectDefault
        << "W/Geometry: invalid value @Variant(broken) (allowed a rectangle), using (0, 0, 100, 100)" << false;
    // The range holds for both kinds of window. The three rectangles leave -32768 to 32767 in
    // different ways: place and size together, x alone with 40000, the size alone with 2147483647.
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
    // The Hidden row brings a Hidden line of its own, so the general one is cut out; otherwise the
    // group would hold the key twice.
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
        // An empty string keeps the window's own group W; a name would move the window to another
        // group, as writeSettingsToNewKey() shows.
        pWindow->writeSettings(QString());
    }
    QCOMPARE(pWindow->getSubWindow()->geometry(), geometry);
    QVERIFY(!pWindow->isWindowHidden());
    QCOMPARE(pWindow->isDetached(), detached);
    // Neither the keys filled in nor the default used for the bad value count as a change, so
    // store() below has to leave the file as it was.
    QVERIFY(!pProject->changed());
    QVERIFY(pProject->store());
    // The window goes before the file is read again, so the comparison also covers what its
    // destruction may write.
    pWindow.reset();
    QFile file(pProject->getFileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), baBefore);
    pProject->reportSettingsProblems();
    const QList<MsgBoxAnswers::Box> lBoxes = answers.boxes();
    // The count covers the whole test: the bad value gives a single box, though the window read
    // and wrote its group before.
    QCOMPARE(lBoxes.size(), 1);
    // The line break in front makes the report start a line, and endsWith() makes it the last one.
    QVERIFY2(lBoxes.first().strText.endsWith(QLatin1Char('\n') + report), qPrintable(lBoxes.first().strText));
}

// Four kinds of window times six stored rectangles give 24 rows. The rows after them are cases of
// one kind: a maximized main window, sizes the screen cannot hold, and values outside the allowed
// range.
void TestChildWindow::geometryOffEveryScreenStaysUntilMoved_data()
{
    QTest::addColumn<QString>("window"); // "main", "area" (a tool window in it) or "detached"
    QTest::addColumn<QRect>("rect"); // stored
    QTest::addColumn<QString>("text"); // as the file has it
    QTest::addColumn<QString>("allowed"); // what the report says is allowed

    struct Window
    {
        const char *pszWindow;
        const char *pszRow;
        QString strWhere;
    };
    const QString strArea = QStringLiteral("the main window's area");
    // The test goes by parts of the first string: a start of "main", an end of "maximized" or
    // "shown later", or the whole word "detached". A new kind has to keep to that.
    const QList<Window> lWindows{{"main", "the main window", QStringLiteral("a screen")},
                                 {"area", "a tool window in the main window", strArea},
                                 // As at the start: the project opens before the main window shows.
                                 {"area, shown later", "a tool window in the main window shown later", strArea},
                                 {"detached", "a detached tool window", QStringLiteral("a screen")}};
    // A monitor that is gone, sizes of nothing, places far out.
    const QList<QRect> lStored{QRect(3000, 2000, 1200, 800), QRect(0, 0, 0, 0),        QRect(100, 100, -50, -50),
                               QRect(30000, 30000, 200, 150), QRect(5000, 3000, 700, 400), QRect(-5000, -5000, 300, 200)};
    for (const Window &window : lWindows) {
        for (const QRect &rect : lStored) {
            const QString strText = QStringLiteral("@Rect(%1 %2 %3 %4)")
                                        .arg(rect.x())
                                        .arg(rect.y())
                                        .arg(rect.width())
                                        .arg(rect.height());
            // @Rect(0 0 0 0) lies at a place a screen shows but has no size, so the report for
            // such rows names the size as well.
            const bool bEmpty = rect.width() <= 0 || rect.height() <= 0;
            QTest::addRow("%s at %s", window.pszRow, qPrintable(strText))
                << window.pszWindow << rect << strText
                << (bEmpty ? QStringLiteral("allowed a size above 0 at a place %1 shows")
                           : QStringLiteral("allowed a place %1 shows"))
                       .arg(window.strWhere);
        }
    }
    // A maximized window keeps the text of the place it comes back to.
    QTest::newRow("the main window, maximized, at @Rect(3000 2000 1200 800)")
        << "main, maximized" << QRect(3000, 2000, 1200, 800) << "@Rect(3000 2000 1200 800)"
        << "allowed a place a screen shows";
    // Seen, but larger than the free part of its screen: fitted to it.
    const QRect rectFree = QGuiApplication::primaryScreen()->availableGeometry();
    const QString strFits =
        QStringLiteral("allowed a size the free part of its screen holds, %1x%2").arg(rectFree.width()).arg(rectFree.height());
    const QRect rectWide(rectFree.topLeft(), QSize(rectFree.width() * 2, rectFree.height()));
    QTest::addRow("the main window, twice as wide as its screen")
        << "main"
        << rectWide
        << QStringLiteral("@Rect(%1 %2 %3 %4)").arg(rectWide.x()).arg(rectWide.y()).arg(rectWide.width()).arg(rectWide.height())
        << strFits;
    // This size passes the range check, so the report names the screen's free part; the larger one
    // below fails the range check first.
    QTest::newRow("the main window at @Rect(0 0 32767 32767)")
        << "main" << QRect(0, 0, 32767, 32767) << "@Rect(0 0 32767 32767)" << strFits;
    // Beyond where a window system can place a window: the value itself is refused.
    QTest::newRow("the main window at @Rect(0 0 99999999 99999999)")
        << "main" << QRect(0, 0, 99999999, 99999999) << "@Rect(0 0 99999999 99999999)"
        << "allowed a rectangle within -32768 to 32767";
    // The edges add up without overflow: the right one is -2147483648 + 2147483647 - 1 = -2. The
    // place and the size are out of range all the same.
    const QRect rectHuge(std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
                         std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    for (const char *pszWindow : {"area", "detached"}) {
        QTest::addRow("%s, at -2^31", pszWindow)
            << pszWindow << rectHuge << "@Rect(-2147483648 -2147483648 2147483647 2147483647)"
            << "allowed a rectangle within -32768 to 32767";
    }
}

// A window stored where it is not seen (no screen, or the main window's area
// for a tool window in it, shows it; its size is nothing) comes up where it
// is seen, is named once with the value and the geometry used in its place,
// and the settings keep the text until the user moves the window.
void TestChildWindow::geometryOffEveryScreenStaysUntilMoved()
{
    QFETCH(QString, window);
    QFETCH(QRect, rect);
    QFETCH(QString, text);
    QFETCH(QString, allowed);
    // Group, stored text, what is allowed, geometry used. They go in with one arg() call, which
    // fills the four places in a single pass, so a % in the text is not taken for a place.
    const QString strReport = QStringLiteral("%1/Geometry: invalid value %2 (%3), using %4");

    // The main window has its own path: it reads the application's settings, not a project, and
    // reports in the trace and the status bar, not in a message box.
    if (window.startsWith(QLatin1String("main"))) {
        const bool bMaximized = window.endsWith(QLatin1String("maximized"));
        QSettings().setValue(QStringLiteral("MainWindow/Geometry"), rect);
        QSettings().setValue(QStringLiteral("MainWindow/Maximized"), bMaximized);
        const QString strSettingsFile = QSettings().fileName();
        const QByteArray baLine = "Geometry=" + text.toLatin1() + '\n';
        // The temporary QSettings objects have written their values on destruction, so the file is
        // up to date. The line also shows that the rectangle is stored as the row's text has it.
        QVERIFY(fileText(strSettingsFile).contains(baLine));
        TraceCapture trace;
        const TempAppDir appDir; // the window's pictures
        MainWindow mainWindow({});
        QCOMPARE(mainWindow.isMaximized(), bMaximized);
        // Taken before show(), while no window system has moved the window; for a maximized window
        // it is the place it comes back to.
        const QRect rectUsed = mainWindow.normalGeometry();
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        QVERIFY2(cornerSeen(mainWindow.geometry(), screens()), qPrintable(shown(mainWindow.geometry())));
        // Its status bar and right part within the free part of its screen.
        QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().contains(rectUsed), qPrintable(shown(rectUsed)));
        const QString strNamed = strReport.arg(QStringLiteral("MainWindow"), text, allowed, shown(rectUsed));
        QCOMPARE(trace.count(strNamed), 1);
        QCOMPARE(mainWindow.statusBar()->currentMessage(), strNamed);
        // A picture of the screen for people to look at (on an X server).
        if (rect == QRect(3000, 2000, 1200, 800) && QGuiApplication::platformName() == QLatin1String("xcb"))
            QVERIFY(mainWindow.screen()->grabWindow(0).save(screenshotFile(QStringLiteral("mainwindow-seen.png"))));

        // The first writing follows no move by the user, so the stored text has to stay although
        // the window uses another geometry.
        mainWindow.writeSettings();
        QVERIFY(fileText(strSettingsFile).contains(baLine));
        mainWindow.showNormal();
        mainWindow.setGeometry(rectUsed.translated(10, 20));
        mainWindow.writeSettings();
        QVERIFY(!fileText(strSettingsFile).contains(baLine));
        QCOMPARE(QSettings().value(QStringLiteral("MainWindow/Geometry")).toRect().topLeft(),
                 rectUsed.topLeft() + QPoint(10, 20));
        QSettings().clear();
        return;
    }

    const bool bDetached = window == QLatin1String("detached");
    const bool bShownLater = window.endsWith(QLatin1String("shown later"));
    MsgBoxAnswers answers;
    ShellFixture fixture;
    QWidget *pMainWindow = fixture.area()->window();
    pMainWindow->resize(640, 480);
    if (!bShownLater) {
        pMainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(pMainWindow));
    }
    // Every key of the window group: only the geometry could change.
    const QByteArray baLine = "Geometry=" + text.toLatin1() + '\n';
    Project *pProject = fixture.openProject("[Project]\nProjectName=P\n[W]\nTitle=T\nActive=true\nHidden=false\n"
                                            + QByteArray(bDetached ? "Detached=true\n" : "Detached=false\n") + baLine);
    QVERIFY(pProject);
    RecordingWindow toolWindow(pProject, nullptr, QStringLiteral("W"));
    SubWindow *pSub = toolWindow.getSubWindow();
    // The main window is still hidden in these rows: reading and writing the group must leave the
    // project unchanged, and the box is awaited after the main window has come up.
    if (bShownLater) {
        // Read and written again as the project goes on opening.
        toolWindow.readSettings();
        toolWindow.writeSettings(QString());
        QVERIFY(!pProject->changed());
        pMainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(pMainWindow));
        // Named once the window is up.
        NORVEX_TRY_VERIFY(!answers.boxes().isEmpty());
    } else {
        // Here the test asks for the report; in the rows above the box comes up without that call.
        pProject->reportSettingsProblems();
    }
    const QRect rectUsed = pSub->geometry();
    QVERIFY(pSub->isVisible());
    QCOMPARE(pSub->isWindow(), bDetached);
    // A detached window has screen coordinates, one in the main window those of the area's
    // viewport, so each is held against areas in its own coordinates.
    const QList<QRect> lSeen = bDetached ? screens() : QList<QRect>{fixture.area()->viewport()->rect()};
    QVERIFY2(cornerSeen(rectUsed, lSeen), qPrintable(shown(rectUsed)));
    const QList<MsgBoxAnswers::Box> lBoxes = answers.boxes();
    QCOMPARE(lBoxes.size(), 1);
    const QString strNamed = strReport.arg(QStringLiteral("W"), text, allowed, shown(rectUsed));
    QCOMPARE(lBoxes.first().strText.count(strNamed), 1);
    // A second line on the same key, worded differently, would pass the count above but not this
    // one.
    QCOMPARE(lBoxes.first().strText.count(QStringLiteral("W/Geometry")), 1);

    toolWindow.writeSettings(QString());
    QVERIFY(pProject->store());
    QVERIFY(fileText(pProject->getFileName()).contains(baLine));
    QVERIFY(!pProject->changed());

    // Stands for the move by the user: the window goes to (20, 35) with its size kept, and from
    // then on the new rectangle replaces the stored text.
    toolWindow.moveSubWindow();
    QCOMPARE(stored(fixture, QStringLiteral("W/Geometry")).toRect(), QRect(QPoint(20, 35), rectUsed.size()));
    QVERIFY(pProject->changed());
    QVERIFY(pProject->store());
    QVERIFY(!fileText(pProject->getFileName()).contains(baLine));
}

void TestChildWindow::minimizedWindowStoresItsNormalGeometry_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("the main window") << "main";
    QTest::newRow("a tool window in the main window") << "area";
    QTest::newRow("a detached tool window") << "detached";
}

// A window minimized when its place is stored stores the place it has when it
// is not minimized, and opens there.
void TestChildWindow::minimizedWindowStoresItsNormalGeometry()
{
    QFETCH(QString, window);
    const QRect rectNormal(40, 50, 300, 200);
    if (window == QLatin1String("main")) {
        QSettings().clear();
        {
            // The first window is gone at the end of the block, before the second one opens from
            // what it stored.
            MainWindow mainWindow({});
            mainWindow.setGeometry(rectNormal);
            mainWindow.show();
            QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
            mainWindow.showMinimized();
            // The window system minimizes in its own time, so the state is awaited before the
            // writing.
            NORVEX_TRY_VERIFY(mainWindow.isMinimized());
            mainWindow.writeSettings();
        }
        QCOMPARE(QSettings().value(QStringLiteral("MainWindow/Geometry")).toRect(), rectNormal);
        MainWindow mainWindow({});
        QCOMPARE(mainWindow.geometry(), rectNormal);
        QSettings().clear();
        return;
    }
    const bool bDetached = window == QLatin1String("detached");
    ShellFixture fixture;
    QWidget *pMainWindow = fixture.area()->window();
    pMainWindow->resize(640, 480);
    pMainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pMainWindow));
    // Every key of the window group: only the geometry could change.
    Project *pProject = fixture.openProject("[Project]\nProjectName=P\n[W]\nTitle=T\nActive=true\nHidden=false\n"
                                            + QByteArray(bDetached ? "Detached=true\n" : "Detached=false\n")
                                            + "Geometry=@Rect(40 50 300 200)\n");
    QVERIFY(pProject);
    {
        RecordingWindow toolWindow(pProject, nullptr, QStringLiteral("W"));
        SubWindow *pSub = toolWindow.getSubWindow();
        QCOMPARE(pSub->geometry(), rectNormal);
        pSub->showMinimized();
        NORVEX_TRY_VERIFY(pSub->isMinimized());
        // In the main window the minimized bar has a place and a size of its own.
        if (!bDetached)
            QVERIFY(pSub->geometry() != rectNormal);
        toolWindow.writeSettings(QString());
        QCOMPARE(stored(fixture, QStringLiteral("W/Geometry")).toRect(), rectNormal);
        // The rectangle written equals the one read. Storing the place of the minimized bar
        // instead would show up here as a change.
        QVERIFY(!pProject->changed());
    }
    RecordingWindow reopened(pProject, nullptr, QStringLiteral("W"));
    QCOMPARE(reopened.getSubWindow()->geometry(), rectNormal);
    // The place comes back, the minimized state does not.
    QVERIFY(!reopened.getSubWindow()->isMinimized());
}

// Without a key there is no group to keep the window's state in: the title is empty, and neither
// construction nor showWindow() alters the file.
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

// Geometry is applied at construction. A later readSettings() has to leave the window at (40, 50),
// where it was moved, and not take it back to the stored (10, 20).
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

// Writing under a new name moves the window there from then on: title and hidden flag set
// afterwards land in Other, while W keeps the values it had.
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

// The window goes to a fixed place, (20, 35), and keeps its size of 300x200. The new rectangle is
// stored at once, with no call of writeSettings() here.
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
    // The QPointer turns null if closing destroys the window, which the check after
    // processEvents() looks for. It does not own the window, so the test deletes it at the end.
    QPointer<RecordingWindow> pWindow = new RecordingWindow(pProject, nullptr, QStringLiteral("W"));
    QSignalSpy spyClose(pWindow.data(), &ChildWindow::signalCloseChildWindow);
    QVERIFY(pWindow->getSubWindow()->close());
    QVERIFY(pWindow->getSubWindow()->isHidden());
    QCoreApplication::processEvents();
    QVERIFY(pWindow);
    QCOMPARE(spyClose.count(), 0);
    // The flag is apart from what is on the screen: the sub-window is hidden now, yet flag and
    // file say false, so a window built from this file would show again.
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

    // The window starts hidden, so the checks also show that detach() brings it up and stores
    // Hidden as false.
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
    // With no main window there is no area, so the tool window comes up as a window of its own and
    // has no tool bar.
    Project project(strFile, nullptr, nullptr);
    RecordingWindow window(&project, nullptr, QStringLiteral("W"));
    QVERIFY(window.getSubWindow()->isWindow());
    QVERIFY(!window.getSubWindow()->isHidden());
    QCOMPARE(window.getToolBar(), nullptr);
    window.attach(); // nowhere to go: stays a window of its own
    QVERIFY(window.getSubWindow()->isWindow());
}

// insertWidget() puts a widget right above the status bar, so widgets stand in the order of the
// calls below the window's own label. The null widget adds nothing, and the count stays at 4.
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
    // Both tool bars start out shown, so the checks below prove that the activation hid them.
    pFirst->getConfigViewer()->showToolBar(true);
    pSecond->getConfigViewer()->showToolBar(true);

    // Called by hand, so the test does not wait for a window system to activate anything.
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
    // g_pActiveChildWindow still names window, so leaving the active state shows its tool bar
    // again, while that of other stays hidden.
    window.windowStateChanged(Qt::WindowActive, Qt::WindowNoState);
    QVERIFY(!window.getToolBar()->isHidden());
    other.windowStateChanged(Qt::WindowActive, Qt::WindowNoState);
    QVERIFY(other.getToolBar()->isHidden());
    // Still the one from the first activation: the combined state and the two leaving calls send
    // no signal.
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
    // The entry starts with the window's title as its text, so the check on it shows whether the
    // rename reached the tree.
    auto *pEntry = new TreeWidgetItem({QStringLiteral("Logger")}, pProject, window.getSubWindow(), QString());
    pProject->getProjectTreeItem()->addChild(pEntry);
    window.setProjectTreeItem(pEntry);
    QString strDialogTitle;
    DialogRename::setScriptHook([&](DialogRename *pDialog) {
        strDialogTitle = pDialog->windowTitle();
        // The new title is also given with cancel, so a title taken over in spite of it would
        // show.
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
    // With the project's entry selected first, the check shows that focus replaces the selection
    // and does not add to it.
    pProject->getProjectTreeItem()->setSelected(true);

    // Focus on the sub-window selects the window's entry alone.
    QFocusEvent focus(QEvent::FocusIn);
    // sendEvent() delivers at once and needs no real keyboard focus.
    QCoreApplication::sendEvent(pWindow->getSubWindow(), &focus);
    QCOMPARE(fixture.explorer().selectedItems(), QList<QTreeWidgetItem *>{pEntry});

    // The entry goes with its window.
    const int iChildren = pProject->getProjectTreeItem()->childCount();
    // The window takes its entry out of the tree as it is destroyed, so the test does not delete
    // pEntry itself.
    delete pWindow;
    QCOMPARE(pProject->getProjectTreeItem()->childCount(), iChildren - 1);
}

// Makes main() with an application object, which runs the private slots in order of declaration.
QTEST_MAIN(TestChildWindow)
#include "tst_childwindow.moc"
