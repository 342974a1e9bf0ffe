// The example project as a user first sees it, and pictures of the main
// window with it running. The pictures are skipped unless NORVEX_SHOTS names
// a directory for them (the running example listens on a fixed port).

#include "app/dialogregexptester.h"
#include "app/mainwindow.h"
#include "app/registerfeatures.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configscene.h"
#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"

#include "common/deadline.h"
#include "common/examplecopy.h"
#include "common/msgboxanswers.h"
#include "common/tempappdir.h"

#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void exampleOpensSideBySide();
    void mainWindowWithProject();
    void regExpTester();
};

void TestScreens::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    // Every kind, as the program registers them, so the pictures show its menus.
    registerFeatures();
}

// Opened (not connected), the example shows its graph and its log viewer
// side by side at a size to read, not stacked in a corner.
void TestScreens::exampleOpensSideBySide()
{
    QTemporaryDir settingsDir;
    useSettingsIn(settingsDir);
    TempAppDir appDir;
    const QString strProject = copyExample(appDir);
    QVERIFY(!strProject.isEmpty());
    MsgBoxAnswers answers(QMessageBox::Discard);
    MainWindow window({strProject});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testDeadlineMs()));
    ProjectManager *pManager = window.getProjectManager();
    QCOMPARE(pManager->m_lProjects.size(), 1);
    QVERIFY(!pManager->m_lProjects.first()->isConnected());

    QList<QRect> lShown;
    for (QMdiSubWindow *pSubWindow : window.getMdiArea()->subWindowList()) {
        if (pSubWindow->isVisible())
            lShown << pSubWindow->geometry();
    }
    QCOMPARE(lShown.size(), 2);
    for (const QRect &rect : std::as_const(lShown))
        QVERIFY2(rect.width() >= 300 && rect.height() >= 250,
                 qPrintable(QStringLiteral("%1x%2").arg(rect.width()).arg(rect.height())));
    QVERIFY(!lShown.first().intersects(lShown.last()));
    QCOMPARE(lShown.first().top(), lShown.last().top());
    QVERIFY(pManager->closeProjects());
    QVERIFY(answers.boxes().isEmpty() || answers.boxes().first().eKind == MsgBox::Question);
}

void TestScreens::mainWindowWithProject()
{
    const QString strShots = QString::fromLocal8Bit(qgetenv("NORVEX_SHOTS"));
    if (strShots.isEmpty())
        QSKIP("set NORVEX_SHOTS to a directory to keep screenshots");
    QTemporaryDir settingsDir;
    useSettingsIn(settingsDir);
    for (int iColumn = 0; iColumn < 3; ++iColumn)
        QSettings().setValue(QStringLiteral("MainWindow/ProjectExplorerColumn%1Width").arg(iColumn), 90);

    TempAppDir appDir;
    const QString strProject = copyExample(appDir);
    QVERIFY(!strProject.isEmpty());
    MsgBoxAnswers answers(QMessageBox::Discard);
    MainWindow window({QStringLiteral("--start:") + strProject});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testDeadlineMs()));
    ProjectExplorer *pExplorer = window.getProjectExplorer();
    QCOMPARE(window.getProjectManager()->m_lProjects.size(), 1);
    Project *pProject = window.getProjectManager()->m_lProjects.first();
    QVERIFY(pProject->isConnected());
    pExplorer->expandAll();
    window.getMdiArea()->tileSubWindows();
    // Lines travel ticker -> client -> server -> log viewer.
    auto shown = [&window] {
        for (QPlainTextEdit *pEdit : window.findChildren<QPlainTextEdit *>()) {
            if (pEdit->toPlainText().contains(QStringLiteral("tick 3")))
                return true;
        }
        return false;
    };
    NORVEX_TRY_VERIFY(shown());
    QVERIFY(window.grab().save(strShots + QStringLiteral("/mainwindow.png")));

    // The view's menu: the item kinds of this build, the others disabled.
    g_pLastClickedItem = nullptr;
    g_pLastClickedLine = nullptr;
    std::unique_ptr<QMenu> pMenu(pProject->getConfigViewer()->createContextMenu());
    pMenu->show();
    QVERIFY(QTest::qWaitForWindowExposed(pMenu.get(), testDeadlineMs()));
    QVERIFY(pMenu->grab().save(strShots + QStringLiteral("/newitemmenu.png")));
    pMenu.reset();
    QVERIFY(window.getProjectManager()->closeProjects());
}

void TestScreens::regExpTester()
{
    const QString strShots = QString::fromLocal8Bit(qgetenv("NORVEX_SHOTS"));
    if (strShots.isEmpty())
        QSKIP("set NORVEX_SHOTS to a directory to keep screenshots");
    DialogRegExpTester dialog(QStringLiteral("RegExp Tester"));
    dialog.textEdit()->setText(QStringLiteral("voltage=12.5V current=0.8A"));
    dialog.expressionEdit()->setText(QStringLiteral("voltage=(\\d+)\\.(\\d+)"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testDeadlineMs()));
    QCOMPARE(dialog.capturedEdit()->text(), QStringLiteral("125"));
    QVERIFY(dialog.grab().save(strShots + QStringLiteral("/regexptester.png")));
}

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
