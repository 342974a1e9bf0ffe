// The tool bar of every item window kind in the main window: shown while its
// window is the active one, hidden once another window is.

#include "app/registerfeatures.h"
#include "common/shellfixture.h"

#include "configview/childwindowconfigviewer.h"
#include "configview/windowtitle.h"

#include "common/deadline.h"
#include "common/examplecopy.h"
#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/toolbaractions.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QTest>

namespace {

// One item of each kind whose window has a tool bar.
const QByteArray g_baProject =
    "[Project]\nProjectName=Bars\n"
    "[ConfigItem1]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n[LogViewer1]\nTitle=Log\n"
    "[ConfigItem2]\nItemType=TraceViewerObject\nTitle=Trace\nItemName=TraceViewer1\n[TraceViewer1]\nTitle=Trace\n"
    "[ConfigItem3]\nItemType=PlotterObject\nTitle=Plot\nItemName=PlotterObject1\n[PlotterObject1]\nTitle=Plot\n"
    "[ConfigItem4]\nItemType=TerminalObject\nTitle=Term\nItemName=TerminalObject1\n[TerminalObject1]\nTitle=Term\n"
    "[ConfigItem5]\nItemType=UserInterfaceObject\nTitle=Form\nItemName=UserInterface1\n[UserInterface1]\nTitle=Form\n"
    "[ConfigItem6]\nItemType=TestObject\nTitle=Tests\nItemName=TestObject1\n[TestObject1]\nTitle=Tests\n"
    "[ConfigItem7]\nItemType=TranslatorObject\nTitle=Translator\nItemName=TranslatorObject1\n"
    "[TranslatorObject1]\nTitle=Translator\n";

// The tool bars of the main window that a person sees, but its own (lOwn),
// each by its first action.
QStringList shownToolBars(QMainWindow *pMainWindow, const QList<QToolBar *> &lOwn)
{
    QStringList l;
    for (QToolBar *pToolBar : pMainWindow->findChildren<QToolBar *>()) {
        if (pToolBar->isVisible() && pToolBar->parentWidget() == pMainWindow && !lOwn.contains(pToolBar)
            && !pToolBar->actions().isEmpty())
            l.append(pToolBar->actions().first()->text());
    }
    l.sort();
    return l;
}

} // namespace

class TestWindowToolBars : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void activeWindowShowsItsToolBar_data();
    void activeWindowShowsItsToolBar();
    void longTitlesReachToolBarsBounded();

private:
    QTemporaryDir m_settingsDir;
};

void TestWindowToolBars::initTestCase()
{
    useSettingsIn(m_settingsDir);
    registerFeatures();
}

void TestWindowToolBars::activeWindowShowsItsToolBar_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("runActions");

    const QStringList lRun = {": continue", ": pause", ": stop", ": clear"};
    QTest::newRow("log viewer") << "Log"
                                << "LogViewer" << lRun;
    QTest::newRow("trace viewer") << "Trace"
                                  << "TraceViewer" << lRun;
    QTest::newRow("plotter") << "Plot"
                             << "Plotter" << lRun + QStringList{": snapshot"};
    QTest::newRow("terminal") << "Term"
                              << "TerminalObject" << QStringList{": clear"};
    QTest::newRow("user form") << "Form"
                               << "UserInterface" << QStringList();
    QTest::newRow("test") << "Tests"
                          << "TestObject" << QStringList{": continue", ": pause", ": stop", ": generate HTML report"};
    QTest::newRow("translator") << "Translator"
                                << "TranslatorObject" << QStringList();
}

void TestWindowToolBars::activeWindowShowsItsToolBar()
{
    QFETCH(QString, item);
    QFETCH(QString, kind);
    QFETCH(QStringList, runActions);

    MsgBoxAnswers answers(QMessageBox::Ok);
    ShellFixture shell;
    QMainWindow *pMainWindow = &shell.m_mainWindow;
    pMainWindow->resize(1100, 500);
    pMainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pMainWindow, testDeadlineMs()));
    const QList<QToolBar *> lOwn = pMainWindow->findChildren<QToolBar *>();
    Project *pProject = shell.openProject(g_baProject);
    QVERIFY(pProject);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    ConfigItem *pItem = itemTitled(pView, item);
    QVERIFY(pItem);
    ChildWindow *pWindow = pItem->getChildWindow();
    QVERIFY(pWindow);
    // Side by side, for the pictures.
    shell.area()->tileSubWindows();

    // The view first, then the item's window, as a user clicks them.
    shell.area()->setActiveSubWindow(pView->getSubWindow());
    NORVEX_TRY_VERIFY(g_pActiveChildWindow == pView);
    shell.area()->setActiveSubWindow(pWindow->getSubWindow());
    NORVEX_TRY_VERIFY(g_pActiveChildWindow == pWindow);

    QToolBar *pToolBar = pWindow->getToolBar();
    QVERIFY(pToolBar);
    QStringList lExpected = {"Configure " + kind, kind + " Help"};
    for (const QString &strSuffix : std::as_const(runActions))
        lExpected.append(item + strSuffix);
    QCOMPARE(actionTexts(pToolBar), lExpected);
    QCOMPARE(pToolBar->parentWidget(), pMainWindow);
    QVERIFY(pMainWindow->toolBarArea(pToolBar) != Qt::NoToolBarArea);
    QVERIFY(pToolBar->isVisible());
    QVERIFY(pToolBar->geometry().intersects(pMainWindow->rect()));
    // Its bar alone: the view's and the other windows' are hidden.
    QCOMPARE(shownToolBars(pMainWindow, lOwn), QStringList{"Configure " + kind});
    QCoreApplication::sendPostedEvents();
    QVERIFY(pMainWindow->grab().save(screenshotFile(QStringLiteral("toolbar-%1.png").arg(kind))));

    // The view active again: its bar replaces the window's.
    shell.area()->setActiveSubWindow(pView->getSubWindow());
    NORVEX_TRY_VERIFY(g_pActiveChildWindow == pView);
    QVERIFY(!pToolBar->isVisible());
    QCOMPARE(shownToolBars(pMainWindow, lOwn), QStringList{"ConfigViewer Help"});

    // Back to the window: its bar comes back.
    shell.area()->setActiveSubWindow(pWindow->getSubWindow());
    NORVEX_TRY_VERIFY(pToolBar->isVisible());
    QCOMPARE(shownToolBars(pMainWindow, lOwn), QStringList{"Configure " + kind});
}

namespace {

// The texts of the tool bars of each item of g_baProject and of its window,
// every item titled strTitle, that title shown as "<title>".
QStringList toolBarTextsTitled(const QString &strTitle, const QString &strShown)
{
    QByteArray baProject = g_baProject;
    for (const char *pszTitle : {"Log", "Trace", "Plot", "Term", "Form", "Tests", "Translator"})
        baProject.replace(QByteArray("Title=" + QByteArray(pszTitle) + '\n'),
                          QByteArray("Title=" + strTitle.toUtf8() + '\n'));
    QStringList lTexts;
    MsgBoxAnswers answers(QMessageBox::Ok);
    ShellFixture shell;
    QMainWindow *pMainWindow = &shell.m_mainWindow;
    pMainWindow->resize(1100, 500);
    pMainWindow->show();
    if (!QTest::qWaitForWindowExposed(pMainWindow, testDeadlineMs()))
        return {QStringLiteral("the main window was not shown")};
    Project *pProject = shell.openProject(baProject);
    if (!pProject)
        return {QStringLiteral("the project did not open")};
    for (ConfigItem *pItem : std::as_const(pProject->getConfigViewer()->m_lConfigItems)) {
        ChildWindow *pWindow = pItem->getChildWindow();
        if (pItem->getTitle() != strTitle || !pWindow)
            return {QStringLiteral("an item without its title or window")};
        // Its window active: the window's bar is made.
        shell.area()->setActiveSubWindow(pWindow->getSubWindow());
        if (!QTest::qWaitFor([&] { return g_pActiveChildWindow == pWindow; }, testDeadlineMs()))
            return {QStringLiteral("a window that was not activated")};
        for (QToolBar *pToolBar : {pItem->toolBar(), pWindow->getToolBar()}) {
            for (QString strText : actionTexts(pToolBar)) {
                if (strText.startsWith(strShown + u':'))
                    strText.replace(0, strShown.size(), QStringLiteral("<title>"));
                lTexts.append(strText);
            }
            lTexts.append(QStringLiteral("|"));
        }
    }
    return lTexts;
}

} // namespace

// An item's title of any length reaches the buttons of its tool bars and of
// its window's bounded, as it reaches a title bar (a button's tip and a
// bar's overflow menu lay out all they are given); the item keeps it whole.
void TestWindowToolBars::longTitlesReachToolBarsBounded()
{
    const QString strLong(400000, QLatin1Char('n'));
    const QStringList lShort = toolBarTextsTitled(QStringLiteral("T"), QStringLiteral("T"));
    QVERIFY(lShort.count(QStringLiteral("<title>: clear")) >= 2);
    const QStringList lLong = toolBarTextsTitled(strLong, shownName(strLong));
    for (const QString &strText : lLong)
        QVERIFY2(strText.size() < kShownNameMax, qPrintable(strText.left(300)));
    QCOMPARE(lLong, lShort);
}

QTEST_MAIN(TestWindowToolBars)
#include "tst_windowtoolbars.moc"
