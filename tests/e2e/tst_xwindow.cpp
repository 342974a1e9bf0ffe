// The example project driven on a real X server under a real window manager
// (Xvfb with openbox, xcb platform) with mouse and keys: a double-click opens
// a configure dialog, "Connect Receivers" joins two items, the Delete key and
// Ctrl+C / Ctrl+V work on the focused view, an item deleted from its menu
// brings no second menu, and the connected project shows a line in its log
// viewer. The plotter's dialog refuses a row without an Expression, and the
// test item's dialog keeps a finished series' duration after the project is
// stopped. The test starts its own X server on a free display; without Xvfb
// or openbox it is skipped.

#include "app/mainwindow.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/configscene.h"
#include "configview/configuredialog.h"
#include "configview/configview.h"
#include "configview/project.h"
#include "configview/projectmanager.h"
#include "deviceitems/registerdeviceitems.h"
#include "regex/registerregex.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/configuretestobject.h"
#include "testobjects/registertestobjects.h"
#include "viewers/configureplotter.h"
#include "viewers/registerviewers.h"

#include "common/deadline.h"
#include "common/streamconnect.h"
#include "common/examplecopy.h"
#include "common/msgboxanswers.h"
#include "common/tempappdir.h"
#include "common/xserver.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

namespace {

// Why the X tests cannot run here; empty when the server is up.
QString g_strSkipReason;

// Mouse input as the window system gives it: to the top-level window under
// the point, where the application finds the widget (grabs and popups count).
void mouse(QTest::MouseAction eAction, QWidget *pWidget, QPoint pos, Qt::MouseButton eButton = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = {})
{
    QWindow *pWindow = pWidget->window()->windowHandle();
    QTest::mouseEvent(eAction, pWindow, eButton, modifiers, pWindow->mapFromGlobal(pWidget->mapToGlobal(pos)));
}

// Answers the popup menus that open while it lives: the first one gets its
// entry clicked with the mouse, any further one is closed. Records the title
// of every menu shown.
class MenuPicker : public QObject
{
public:
    explicit MenuPicker(const QString &strEntry)
        : m_strEntry(strEntry)
    {
        connect(&m_timer, &QTimer::timeout, this, &MenuPicker::poll);
        m_timer.start(10);
    }

    QStringList m_lMenus;

private:
    void poll()
    {
        auto *pMenu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!pMenu || m_lSeen.contains(pMenu) || !pMenu->windowHandle() || !pMenu->windowHandle()->isExposed())
            return;
        m_lSeen.append(pMenu);
        m_lMenus.append(pMenu->title());
        QAction *pEntry = nullptr;
        for (QAction *pAction : pMenu->actions()) {
            if (pAction->text() == m_strEntry)
                pEntry = pAction;
        }
        if (m_lMenus.size() == 1 && pEntry)
            mouse(QTest::MouseClick, pMenu, pMenu->actionGeometry(pEntry).center());
        else
            pMenu->close();
    }

    QString m_strEntry;
    QTimer m_timer;
    QList<QPointer<QMenu>> m_lSeen;
};

} // namespace

class TestXWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void editAndRunTheExample();
    void dialogsRefuseAndKeepByXInput();

private:
    // Shows the main window on the X server and takes its one project's
    // view, whose clicks follow the test's clock. Null on failure.
    Project *showProject(MainWindow &window);
    // The toolbar button of an action (given, or by its text), or null.
    static QWidget *button(const MainWindow &window, const QAction *pAction);
    static QWidget *button(const MainWindow &window, const QString &strText);
    // Selects a table cell with the mouse and types the text into it.
    static void typeIntoCell(QTableWidget *pTable, int iRow, int iColumn, const QString &strText);
    ConfigItem *item(const QString &strTitle) const;
    // Clicks the middle of an item's picture; each click counts as a click of
    // its own, never as the second half of a double click.
    void click(const QString &strTitle, Qt::MouseButton eButton = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {});
    QPoint at(const QString &strTitle) const;
    QStringList titles() const;
    // Titles of the selected items, in the view's order.
    QStringList selectedTitles() const;

    ChildWindowConfigViewer *m_pViewer = nullptr;
    qint64 m_iClock = 0;
};

void TestXWindow::initTestCase()
{
    if (!g_strSkipReason.isEmpty())
        QSKIP(qPrintable(g_strSkipReason));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    registerDeviceItems();
    registerRegex();
    registerTestObjects();
    registerViewers();
}

ConfigItem *TestXWindow::item(const QString &strTitle) const
{
    for (ConfigItem *pItem : std::as_const(m_pViewer->m_lConfigItems)) {
        if (pItem->getTitle() == strTitle)
            return pItem;
    }
    return nullptr;
}

QStringList TestXWindow::titles() const
{
    QStringList l;
    for (ConfigItem *pItem : std::as_const(m_pViewer->m_lConfigItems))
        l.append(pItem->getTitle());
    return l;
}

QStringList TestXWindow::selectedTitles() const
{
    QStringList l;
    for (ConfigItem *pItem : std::as_const(m_pViewer->m_lConfigItems)) {
        if (pItem->QGraphicsPixmapItem::isSelected())
            l.append(pItem->getTitle());
    }
    return l;
}

QPoint TestXWindow::at(const QString &strTitle) const
{
    ConfigItem *pItem = item(strTitle);
    return pItem ? m_pViewer->getConfigView()->mapFromScene(pItem->QGraphicsPixmapItem::sceneBoundingRect().center())
                 : QPoint();
}

void TestXWindow::click(const QString &strTitle, Qt::MouseButton eButton, Qt::KeyboardModifiers modifiers)
{
    m_iClock += 1000;
    mouse(QTest::MouseClick, m_pViewer->getConfigView()->viewport(), at(strTitle), eButton, modifiers);
}

void TestXWindow::editAndRunTheExample()
{
    QTemporaryDir settingsDir;
    useSettingsIn(settingsDir);
    TempAppDir appDir;
    const QString strProject = copyExample(appDir);
    QVERIFY(!strProject.isEmpty());
    // The copy's server and client meet on a port free now.
    const quint16 iPort = freeLoopbackTcpPort();
    QVERIFY(iPort);
    {
        QSettings project(strProject, QSettings::IniFormat);
        project.setValue(QStringLiteral("ComDevice2/LocalPort"), iPort);
        project.setValue(QStringLiteral("ComDevice3/RemotePort"), iPort);
    }

    MsgBoxAnswers answers(QMessageBox::Discard);
    MainWindow window({strProject});
    Project *pProject = showProject(window);
    QVERIFY(pProject);
    ProjectManager *pManager = window.getProjectManager();
    ConfigView *pView = m_pViewer->getConfigView();
    QVERIFY(pView->isVisible());
    QCOMPARE(titles(), QStringList({"Ticker", "Server", "Client", "Received"}));

    // A double-click opens the item's configure dialog.
    m_iClock += 1000;
    mouse(QTest::MouseDClick, pView->viewport(), at(QStringLiteral("Received")));
    QPointer<ConfigureDialog> pDialog = item(QStringLiteral("Received"))->m_pConfigureDialog;
    QVERIFY(pDialog);
    NORVEX_TRY_VERIFY(pDialog->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()));
    pDialog->reject();
    NORVEX_TRY_VERIFY(!pDialog->isVisible());
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, testDeadlineMs()));

    // "Connect Receivers" on Ticker with Received also selected: Ticker sends to Received.
    click(QStringLiteral("Ticker"));
    QCOMPARE(selectedTitles(), QStringList{QStringLiteral("Ticker")});
    click(QStringLiteral("Received"), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(selectedTitles(), QStringList({"Ticker", "Received"}));
    {
        MenuPicker picker(QStringLiteral("Connect Receivers"));
        click(QStringLiteral("Ticker"), Qt::RightButton);
        QCOMPARE(picker.m_lMenus, QStringList{QStringLiteral("ConfigItem")});
    }
    QVERIFY(item(QStringLiteral("Ticker"))->m_lTargets.contains(item(QStringLiteral("Received"))));
    // The project holds its changes until it is stored.
    QVERIFY(pProject->store());
    QVERIFY(QSettings(strProject, QSettings::IniFormat)
                .value(QStringLiteral("ConfigItem1/TargetItem"))
                .toStringList()
                .contains(QStringLiteral("ConfigItem4")));

    // The Delete key on the focused view deletes the two selected items.
    click(QStringLiteral("Server"));
    click(QStringLiteral("Client"), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), pView);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QCOMPARE(titles(), QStringList({"Ticker", "Received"}));
    QVERIFY(pProject->store());
    QVERIFY(!QSettings(strProject, QSettings::IniFormat).contains(QStringLiteral("ConfigItem2/ItemType")));

    // Ctrl+C on the selected item, Ctrl+V clones it where the mouse is.
    click(QStringLiteral("Ticker"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(g_pCopiedConfigItem, item(QStringLiteral("Ticker")));
    // A free spot low in the view.
    const QPoint posFree(20, pView->viewport()->height() - 30);
    QVERIFY(!pView->itemAt(posFree));
    mouse(QTest::MouseMove, pView->viewport(), posFree, Qt::NoButton);
    NORVEX_TRY_COMPARE(m_pViewer->getConfigScene()->m_pointMouse, pView->mapToScene(posFree));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_pViewer->m_lConfigItems.size(), 3);
    const QString strClone = m_pViewer->m_lConfigItems.last()->getTitle();
    QCOMPARE(m_pViewer->m_lConfigItems.last()->QGraphicsPixmapItem::pos(), pView->mapToScene(posFree));

    // "Delete" from the clone's menu: no background menu comes after it.
    {
        MenuPicker picker(QStringLiteral("Delete"));
        click(strClone, Qt::RightButton);
        QCOMPARE(picker.m_lMenus, QStringList{QStringLiteral("ConfigItem")});
    }
    QCOMPARE(titles(), QStringList({"Ticker", "Received"}));

    // Connected, the ticker's lines reach the log viewer over the new line.
    QAction *pConnect = window.getActionConnect();
    QVERIFY(pConnect->isEnabled());
    QWidget *pButton = nullptr;
    for (QToolBar *pToolBar : window.findChildren<QToolBar *>()) {
        if (QWidget *pWidget = pToolBar->widgetForAction(pConnect))
            pButton = pWidget;
    }
    QVERIFY(pButton && pButton->isVisible());
    mouse(QTest::MouseClick, pButton, pButton->rect().center());
    QVERIFY(pProject->isConnected());
    auto shown = [&window] {
        for (QPlainTextEdit *pEdit : window.findChildren<QPlainTextEdit *>()) {
            if (pEdit->isVisible() && pEdit->toPlainText().contains(QStringLiteral("tick ")))
                return true;
        }
        return false;
    };
    NORVEX_TRY_VERIFY(shown());
    QVERIFY(pProject->getDeviceErrors().isEmpty());

    const QString strShots = QString::fromLocal8Bit(qgetenv("NORVEX_SHOTS"));
    if (!strShots.isEmpty())
        QVERIFY(window.grab().save(strShots + QStringLiteral("/xwindow.png")));
    QVERIFY(pManager->closeProjects());
    m_pViewer = nullptr;
}

Project *TestXWindow::showProject(MainWindow &window)
{
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, testDeadlineMs()))
        return nullptr;
    ProjectManager *pManager = window.getProjectManager();
    if (pManager->m_lProjects.size() != 1)
        return nullptr;
    Project *pProject = pManager->m_lProjects.first();
    m_pViewer = pProject->getConfigViewer();
    m_pViewer->getConfigView()->m_timerClick.setClock([this] { return m_iClock; });
    return pProject;
}

QWidget *TestXWindow::button(const MainWindow &window, const QAction *pAction)
{
    for (QToolBar *pToolBar : window.findChildren<QToolBar *>()) {
        if (QWidget *pWidget = pToolBar->widgetForAction(const_cast<QAction *>(pAction)))
            return pWidget;
    }
    return nullptr;
}

QWidget *TestXWindow::button(const MainWindow &window, const QString &strText)
{
    for (QToolBar *pToolBar : window.findChildren<QToolBar *>()) {
        for (QAction *pAction : pToolBar->actions()) {
            if (pAction->text() == strText)
                return pToolBar->widgetForAction(pAction);
        }
    }
    return nullptr;
}

void TestXWindow::typeIntoCell(QTableWidget *pTable, int iRow, int iColumn, const QString &strText)
{
    QTableWidgetItem *pCell = pTable->item(iRow, iColumn);
    mouse(QTest::MouseClick, pTable->viewport(), pTable->visualItemRect(pCell).center());
    // F2 opens the cell's editor, which takes the keys.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTest::keyClicks(QApplication::focusWidget(), strText);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

void TestXWindow::dialogsRefuseAndKeepByXInput()
{
    QTemporaryDir settingsDir;
    useSettingsIn(settingsDir);
    TempAppDir appDir;
    QTemporaryDir projectDir;
    const QString strProject = projectDir.filePath(QStringLiteral("dialogs.nvp"));
    {
        QFile script(projectDir.filePath(QStringLiteral("tests.js")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("function connect() { to.setRepeatCount(3); to.createTest('Quick', 'quick'); }\n"
                     "function quick(i) { to.getTest(i).passed('done'); }\n");
    }
    {
        QSettings project(strProject, QSettings::IniFormat);
        project.setValue(QStringLiteral("Project/ProjectName"), QStringLiteral("dialogs"));
        const struct
        {
            const char *pszGroup, *pszType, *pszTitle, *pszName;
            qreal x;
        } aItems[] = {{"ConfigItem1", "PlotterObject", "Plot", "PlotterObject1", 0},
                      {"ConfigItem2", "TestObject", "Tests", "TestObject1", 160}};
        for (const auto &item : aItems) {
            project.beginGroup(QLatin1String(item.pszGroup));
            project.setValue(QStringLiteral("ItemType"), QLatin1String(item.pszType));
            project.setValue(QStringLiteral("Title"), QLatin1String(item.pszTitle));
            project.setValue(QStringLiteral("ItemName"), QLatin1String(item.pszName));
            project.setValue(QStringLiteral("Position"), QPointF(item.x, 0));
            project.endGroup();
        }
        project.setValue(QStringLiteral("PlotterObject1/VariableName0"), QStringLiteral("T"));
        project.setValue(QStringLiteral("PlotterObject1/VariableDelimiter0"), QStringLiteral(";"));
        project.setValue(QStringLiteral("PlotterObject1/VariableExpression0"), QStringLiteral("T=(\\d+)"));
        project.setValue(QStringLiteral("TestObject1/ScriptFileName"), QStringLiteral("tests.js"));
        project.setValue(QStringLiteral("ConfigViewer/Geometry"), QRect(0, 0, 360, 300));
    }

    MsgBoxAnswers answers(QMessageBox::Discard);
    MainWindow window({strProject});
    Project *pProject = showProject(window);
    QVERIFY(pProject);
    ProjectManager *pManager = window.getProjectManager();
    ConfigView *pView = m_pViewer->getConfigView();
    QVERIFY(pView->isVisible());
    QCOMPARE(titles(), QStringList({"Plot", "Tests"}));

    // The plotter's dialog: a row added and typed into with a label and a
    // delimiter but no Expression is refused by row at Ok, nothing is saved.
    m_iClock += 1000;
    mouse(QTest::MouseDClick, pView->viewport(), at(QStringLiteral("Plot")));
    QPointer<ConfigurePlotter> pPlotter =
        qobject_cast<ConfigurePlotter *>(item(QStringLiteral("Plot"))->m_pConfigureDialog);
    QVERIFY(pPlotter);
    QVERIFY(QTest::qWaitForWindowExposed(pPlotter, testDeadlineMs()));
    QTableWidget *pTable = pPlotter->ui.tableWidgetVariables;
    QCOMPARE(pTable->rowCount(), 1);
    mouse(QTest::MouseClick, pPlotter->ui.pushButtonAddVariable, pPlotter->ui.pushButtonAddVariable->rect().center());
    QCOMPARE(pTable->rowCount(), 2);
    typeIntoCell(pTable, 1, ConfigurePlotter::COL_LABEL, QStringLiteral("speed"));
    typeIntoCell(pTable, 1, ConfigurePlotter::COL_DELIMITER, QStringLiteral(";"));
    QCOMPARE(pTable->item(1, ConfigurePlotter::COL_LABEL)->text(), QStringLiteral("speed"));
    mouse(QTest::MouseClick, pPlotter->ui.pushButtonOk, pPlotter->ui.pushButtonOk->rect().center());
    QCOMPARE(answers.boxes().size(), 1);
    QVERIFY2(answers.boxes()
                 .at(0)
                 .strText.split(QLatin1Char('\n'))
                 .contains(QStringLiteral("row 2 \"speed\": no expression")),
             qPrintable(answers.boxes().at(0).strText));
    QVERIFY(pPlotter->isVisible());
    QCOMPARE(pTable->currentRow(), 1);
    QCOMPARE(pTable->currentColumn(), int(ConfigurePlotter::COL_EXPRESSION));
    QVERIFY(pProject->store());
    QVERIFY(!QSettings(strProject, QSettings::IniFormat).contains(QStringLiteral("PlotterObject1/VariableName1")));
    // Given one, the same Ok keeps the row.
    typeIntoCell(pTable, 1, ConfigurePlotter::COL_EXPRESSION, QStringLiteral("s=(\\d+)"));
    mouse(QTest::MouseClick, pPlotter->ui.pushButtonOk, pPlotter->ui.pushButtonOk->rect().center());
    QCOMPARE(answers.boxes().size(), 1);
    NORVEX_TRY_VERIFY(!pPlotter->isVisible());
    QVERIFY(pProject->store());
    QCOMPARE(QSettings(strProject, QSettings::IniFormat).value(QStringLiteral("PlotterObject1/VariableExpression1")),
             QVariant(QStringLiteral("s=(\\d+)")));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, testDeadlineMs()));

    // The test item: connected and started, its series of three runs ends; the
    // project stopped well after shows the series' own duration.
    QWidget *pConnect = button(window, window.getActionConnect());
    QVERIFY(pConnect);
    mouse(QTest::MouseClick, pConnect, pConnect->rect().center());
    QVERIFY(pProject->isConnected());
    QWidget *pStart = button(window, window.getActionStart());
    QVERIFY(pStart);
    mouse(QTest::MouseClick, pStart, pStart->rect().center());
    NORVEX_TRY_VERIFY(pProject->isSimulationStarted());
    auto *pTests = qobject_cast<ConfigItemTestObject *>(item(QStringLiteral("Tests")));
    QVERIFY(pTests);
    // Its tool bar shows while it is selected.
    click(QStringLiteral("Tests"));
    QWidget *pContinue = button(window, QStringLiteral("Tests: continue"));
    QVERIFY(pContinue);
    NORVEX_TRY_VERIFY(pContinue->isVisible());
    mouse(QTest::MouseClick, pContinue, pContinue->rect().center());
    NORVEX_TRY_COMPARE(pTests->m_uRunCount, 3u);
    NORVEX_TRY_VERIFY(pTests->m_tEnd.isValid());
    const QString strDuration = pTests->durationText();
    const qint64 iEnded = pTests->m_elapsedTimer.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return pTests->m_elapsedTimer.elapsed() > iEnded + 300; }, testDeadlineMs()));
    // The start button stops a started project.
    QVERIFY2(window.getActionStart()->text().startsWith(QStringLiteral("Stop")),
             qPrintable(window.getActionStart()->text()));
    mouse(QTest::MouseClick, pStart, pStart->rect().center());
    NORVEX_TRY_VERIFY(!pProject->isSimulationStarted());
    m_iClock += 1000;
    mouse(QTest::MouseDClick, pView->viewport(), at(QStringLiteral("Tests")));
    ConfigureTestObject *pTestDialog = pTests->configureDialog();
    QVERIFY(pTestDialog);
    QVERIFY(QTest::qWaitForWindowExposed(pTestDialog, testDeadlineMs()));
    auto *pDuration = pTestDialog->findChild<QLineEdit *>(QStringLiteral("lineEditTestDuration"));
    QVERIFY(pDuration);
    QCOMPARE(pDuration->text(), strDuration);
    QTest::keyClick(pTestDialog, Qt::Key_Escape);
    NORVEX_TRY_VERIFY(!pTestDialog->isVisible());

    QVERIFY(pManager->closeProjects());
    m_pViewer = nullptr;
}

int main(int argc, char *argv[])
{
    // Under a real window manager, as on a desktop.
    XServer server;
    qputenv("QT_QPA_PLATFORM", server.start() && server.startWindowManager() ? "xcb" : "offscreen");
    g_strSkipReason = server.skipReason();
    QApplication app(argc, argv);
    TestXWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xwindow.moc"
