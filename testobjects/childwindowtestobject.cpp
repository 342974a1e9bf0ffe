/*
 * Shows a test object's tests and conditions as rows of a three-column tree, opens a result dialog
 * for the row the user double-clicks, and passes pause, resume and stop on to the item behind the
 * window. A start drops the dialogs of the run before, builds a new tree, applies the stored
 * column widths and then starts the script. The tree does not own its rows, while the window keeps
 * guarded pointers to the dialogs it opened and deletes those still alive. Report pages are filled
 * by TestReport objects made for the single call.
 */
#include "testobjects/childwindowtestobject.h"
#include "testobjects/testobjectslog.h"

#include "configview/columnfit.h"
#include "configview/configitem.h"
#include "configview/itemsupport.h"
#include "configview/subwindow.h"
#include "configview/treewidgetitem.h"
#include "configview/windowtitle.h"
#include "core/settings.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/dialogtest.h"
#include "testobjects/dialogtestcondition.h"
#include "testobjects/testreport.h"

#include <QAction>
#include <QDebug>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QStatusBar>

namespace {

// Shared by the windows of the process. While it is empty, createResultDialog falls back to
// DialogTest and DialogTestCondition.
ChildWindowTestObject::ResultDialogCreator g_resultDialogCreator;

QString flagText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Where a dialog of the given size goes to stand at the wanted point: moved
// left and up as far as needed to lie inside the screen's available area, and
// with its top left corner inside it when it is larger than that area.
QPoint placeOnScreen(const QPoint &ptWanted, const QSize &size, const QScreen *pScreen)
{
    // Without a screen there is no area to fit into, so the wanted point stands.
    if (!pScreen)
        return ptWanted;
    const QRect rectAvailable = pScreen->availableGeometry();
    // QRect::right() is the last column inside the area, hence the + 1. With columns 0 to 1919, a
    // dialog 800 wide wanted at x = 1500 goes to min(1500, 1920 - 800) = 1120.
    const int iX = qMin(ptWanted.x(), rectAvailable.right() + 1 - size.width());
    const int iY = qMin(ptWanted.y(), rectAvailable.bottom() + 1 - size.height());
    // The left and top limits come last so that they win: a dialog 2000 wide on columns 0 to 1919
    // gives 1920 - 2000 = -80 above, and 0 here.
    return {qMax(iX, rectAvailable.left()), qMax(iY, rectAvailable.top())};
}

QDialog *createResultDialog(ChildWindowTestObject *pWindow, Test *pTest, TestCondition *pCondition)
{
    // An installed creator decides for both kinds of row: pCondition is null when the row is a
    // test. It may return null, in which case the double-click opens nothing.
    if (g_resultDialogCreator)
        return g_resultDialogCreator(pWindow, pTest, pCondition);
    if (pCondition)
        return new DialogTestCondition(pWindow->getTitle(), pWindow, pCondition);
    return new DialogTest(pWindow->getTitle(), pWindow, pTest);
}

} // namespace

// ------------------------------------------------------- TreeWidgetTestObject

TreeWidgetTestObject::TreeWidgetTestObject(QWidget *pParent)
    : QTreeWidget(pParent)
{
}

TreeWidgetTestObject::~TreeWidgetTestObject()
{
    // Rows still in the tree would be deleted by QTreeWidget's destructor; takeTopLevelItem
    // detaches a row, with its children, without deleting it. Index 0 is taken each time because
    // the remaining rows move up.
    while (topLevelItemCount() > 0)
        takeTopLevelItem(0);
}

void TreeWidgetTestObject::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The event is not passed to QTreeWidget, so its own double-click handling, such as expanding
    // the row, does not happen. The signal carries no row; the receiver asks for the current one.
    Q_UNUSED(event)
    qCDebug(lcTestObjects) << "TreeWidgetTestObject::mouseDoubleClickEvent";
    Q_EMIT treeWidgetDoubleClicked();
}

void TreeWidgetTestObject::keyReleaseEvent(QKeyEvent *event)
{
    // Here too the base class does not see the event. The item sent is null when the tree has no
    // current row.
    Q_UNUSED(event)
    Q_EMIT itemReleased(currentItem());
}

// ------------------------------------------------------ ChildWindowTestObject

ChildWindowTestObject *ChildWindowTestObject::create(Project *pProject, ConfigItem *pConfigItem, QString strKey)
{
    return new ChildWindowTestObject(pProject, pConfigItem, strKey);
}

void ChildWindowTestObject::setResultDialogCreator(ResultDialogCreator creator)
{
    // Applies to dialogs made from now on; a dialog a test or condition already keeps is shown
    // again as it is.
    g_resultDialogCreator = std::move(creator);
}

// m_pTo is null when the item is not a ConfigItemTestObject, so the inbox and the pause, resume
// and stop slots test it before use.
ChildWindowTestObject::ChildWindowTestObject(Project *pProject, ConfigItem *pConfigItem, QString strKey)
    : ChildWindowScript(pProject, pConfigItem, strKey, Qt::QueuedConnection, ScriptWindowHost::Route::ItemOwn)
    , m_pTo(qobject_cast<ConfigItemTestObject *>(pConfigItem))
{
    createToolBar();
    // No tree exists yet, so this reads the window's and the host's settings without column
    // widths; createUi reads again once the tree is there.
    readSettings();
    if (m_pSubWindow)
        connect(m_pSubWindow, &QMdiSubWindow::windowStateChanged, this, &ChildWindow::windowStateChanged);
    // Builds the empty tree without starting the script; startDevice does that later.
    createUi(false, false);
    windowStateChanged(Qt::WindowStates(), Qt::WindowActive);
}

void ChildWindowTestObject::handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages)
{
    // The item's own handler takes the messages in place of the base class, so a batch is handled
    // once, by one of the two.
    if (m_pTo)
        m_pTo->handleInbox(eKind, vMessages);
    else
        ChildWindowScript::handleInbox(eKind, vMessages);
}

ChildWindowTestObject::~ChildWindowTestObject()
{
    deleteTree();
    deleteDialogs();
}

void ChildWindowTestObject::deleteTree()
{
    if (!m_pTreeWidget)
        return;
    // The tree leaves its rows to the tests (see ~TreeWidgetTestObject).
    delete m_pTreeWidget;
    // Other methods take a null pointer to mean that there is no tree, and a second call returns
    // at once.
    m_pTreeWidget = nullptr;
}

void ChildWindowTestObject::deleteDialogs()
{
    // The list is copied and emptied first, so code that runs while a dialog is destroyed finds no
    // dialogs listed and cannot change the list being walked. A dialog that has gone meanwhile
    // reads as null, and deleting null does nothing.
    const QList<QPointer<QDialog>> lDialogs = m_lDialogs;
    m_lDialogs.clear();
    for (const QPointer<QDialog> &pDialog : lDialogs)
        delete pDialog.data();
}

QList<QDialog *> ChildWindowTestObject::dialogs() const
{
    QList<QDialog *> l;
    for (const QPointer<QDialog> &pDialog : m_lDialogs) {
        // Entries of dialogs deleted elsewhere stay in the list as null until deleteDialogs, so
        // they are skipped here.
        if (pDialog)
            l.append(pDialog.data());
    }
    return l;
}

void ChildWindowTestObject::createUi(bool bStartDebugger, bool bStartScript)
{
    qCDebug(lcTestObjects).noquote() << QStringLiteral("ChildWindowTestObject::createUi: bStartDebugger=") + flagText(bStartDebugger)
            + QStringLiteral(", bStartScript=") + flagText(bStartScript);
    if (m_pTreeWidget) {
        deleteTree();
        m_iInsertPosition = 0;
    }
    m_pTreeWidget = new TreeWidgetTestObject(m_pSubWindow);
    insertWidget(m_pTreeWidget);
    m_pTreeWidget->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Function"), QStringLiteral("Result")});
    connect(m_pTreeWidget, &QTreeWidget::itemActivated, this, &ChildWindowTestObject::itemClicked);
    connect(m_pTreeWidget, &QTreeWidget::itemClicked, this, &ChildWindowTestObject::itemClicked);
    connect(m_pTreeWidget, &TreeWidgetTestObject::treeWidgetDoubleClicked, this,
            &ChildWindowTestObject::treeWidgetDoubleClicked);
    connect(m_pTreeWidget, &TreeWidgetTestObject::itemReleased, this, &ChildWindowTestObject::itemReleased);
    // A check box the user sets selects its test.
    connect(m_pTreeWidget, &QTreeWidget::itemChanged, this, [](QTreeWidgetItem *pRow, int iColumn) {
        // itemChanged also comes for changes made by code, in whichever column and row, so other
        // columns and rows without a test are filtered out. A partly checked box counts as not
        // selected.
        auto *pTestRow = dynamic_cast<TreeWidgetItemTest *>(pRow);
        if (iColumn == 0 && pTestRow && pTestRow->getTest())
            pTestRow->getTest()->select(pRow->checkState(0) == Qt::Checked);
    });
    // Has to follow the creation of the tree, since the widths are set on its columns.
    readSettings();
    if (bStartScript)
        m_host.start(m_pTo, QStringLiteral("to"));
    qCDebug(lcTestObjects) << "ChildWindowTestObject::createUi: finished successful";
}

void ChildWindowTestObject::readSettings()
{
    qCDebug(lcTestObjects).noquote() << QStringLiteral("ChildWindowTestObject::readSettings: m_strSettingsFile=") + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ChildWindow::readSettings();
    if (m_pTreeWidget) {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strSettingsKey);
        for (int i = 0; i < 3; ++i) {
            // The key must match the one in writeSettings, or stored widths are no longer found.
            const QString strKey = QStringLiteral("Column%1Width").arg(i);
            // Without a stored width the names and functions show whole; the
            // last column takes the rest of the tree.
            if (settings.contains(strKey))
                ColumnFit::setWidth(m_pTreeWidget, i, settings.value(strKey).toInt());
            else if (i < 2)
                ColumnFit::fit(m_pTreeWidget, i);
        }
        settings.endGroup();
    }
    m_host.readSettings(m_strSettingsFile, m_strSettingsKey, m_dirProject.path());
}

void ChildWindowTestObject::writeSettings()
{
    ChildWindow::writeSettings(QString());
    if (!m_pTreeWidget)
        return;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    // Stores the width of each of the three columns, so after one save readSettings finds them and
    // no longer fits columns to their contents.
    for (int i = 0; i < 3; ++i)
        settings.setValue(QStringLiteral("Column%1Width").arg(i), m_pTreeWidget->columnWidth(i));
    settings.endGroup();
}

void ChildWindowTestObject::createToolBar()
{
    // Built at most once, and not without a main window or an item.
    if (m_pToolBar || !m_pMainWindow || !m_pConfigItem)
        return;
    m_pToolBar = createItemToolBar(m_pConfigItem, QStringLiteral("TestObject"));
    m_pToolBar->addSeparator();
    // The slot's type is left open because the slots differ: generateHtmlReport returns a QString,
    // which the connection ignores. The icon paths are relative to the working directory.
    auto add = [this](const char *pszSuffix, const char *pszIcon, auto slot) {
        QAction *pAction = m_pToolBar->addAction(QIcon(QString::fromLatin1(pszIcon)),
                                                 shownName(m_strTitle) + QString::fromLatin1(pszSuffix));
        connect(pAction, &QAction::triggered, this, slot);
    };
    add(": continue", "./images/start.png", &ChildWindowTestObject::slotPlay);
    add(": pause", "./images/pause.png", &ChildWindowTestObject::slotPause);
    add(": stop", "./images/stop.png", &ChildWindowTestObject::slotStop);
    add(": generate HTML report", "./images/testobject.png", &ChildWindowTestObject::generateHtmlReport);
}

void ChildWindowTestObject::showToolBar(bool bShow)
{
    showToolBarBuilt(bShow);
}

void ChildWindowTestObject::showStatus(QString strText)
{
    if (m_pStatusBar)
        m_pStatusBar->showMessage(strText);
    // The state is 2 for exactly these two texts and 1 for others, so "Tests finished" gives 2 but
    // "Tests finished." gives 1. Rewording a text where it is sent changes the state here.
    m_iRunState = strText == QLatin1String("Tests finished") || strText == QLatin1String("Tests stopped") ? 2 : 1;
}

void ChildWindowTestObject::connectSignalToDevice()
{
}

void ChildWindowTestObject::disconnectSignalToDevice()
{
}

void ChildWindowTestObject::connectSignalFromDevice()
{
    m_bConnected = true;
}

void ChildWindowTestObject::disconnectSignalFromDevice()
{
    m_bConnected = false;
}

void ChildWindowTestObject::startDevice()
{
    if (m_pStatusBar)
        m_pStatusBar->showMessage(QString());
    m_iRunState = 1;
    // These dialogs were opened for tests of the previous run, so they go before createUi replaces
    // the tree and starts the script.
    deleteDialogs();
    createUi(true, true);
}

void ChildWindowTestObject::slotPause()
{
    if (m_pTo)
        m_pTo->pause();
}

void ChildWindowTestObject::slotPlay()
{
    if (m_pTo)
        m_pTo->resume();
}

void ChildWindowTestObject::slotStop()
{
    if (m_pTo)
        m_pTo->stop();
}

void ChildWindowTestObject::itemClicked(QTreeWidgetItem *pItem, int iColumn)
{
    Q_UNUSED(pItem)
    Q_UNUSED(iColumn)
}

void ChildWindowTestObject::itemReleased(QTreeWidgetItem *pItem)
{
    Q_UNUSED(pItem)
}

void ChildWindowTestObject::treeWidgetDoubleClicked()
{
    qCDebug(lcTestObjects) << "ChildWindowTestObject::treeWidgetDoubleClicked";
    if (!m_pTreeWidget)
        return;
    // With no current row both casts below give null and nothing opens.
    QTreeWidgetItem *pRow = m_pTreeWidget->currentItem();
    QDialog *pDialog = nullptr;
    if (auto *pTestRow = dynamic_cast<TreeWidgetItemTest *>(pRow); pTestRow && pTestRow->getTest()) {
        Test *pTest = pTestRow->getTest();
        qCDebug(lcTestObjects).noquote() << "ChildWindowTestObject::treeWidgetDoubleClicked: item is test: active ="
                           << flagText(pTest->m_iState != TS_INACTIVE);
        pDialog = pTest->m_pDialog;
        // The test keeps its dialog, so a second double-click brings up the same one instead of
        // making another.
        if (!pDialog)
            pDialog = pTest->m_pDialog = createResultDialog(this, pTest, nullptr);
        if (pDialog && m_pSubWindow) {
            // At the sub-window's top left corner on the screen, all of it on the
            // screen. Before its first showing the dialog's frame is not known
            // yet; it will have one like the frame of the window it opens from.
            const QPoint ptCorner = m_pSubWindow->mapToGlobal(QPoint(0, 0));
            const QWidget *pTop = m_pSubWindow->window();
            // For a dialog of 600x400 and a top window of 1000x700 with a 1016x739 frame, this
            // gives 616x439. expandedTo keeps the dialog's real frame size wherever that is
            // larger.
            const QSize sizeFrame = pDialog->frameGeometry().size().expandedTo(
                pDialog->size() + pTop->frameGeometry().size() - pTop->size());
            // screenAt gives null when the corner lies on no screen, as with a window dragged
            // partly off the desktop; the sub-window's own screen then serves.
            const QScreen *pScreen = QGuiApplication::screenAt(ptCorner);
            pDialog->move(placeOnScreen(ptCorner, sizeFrame, pScreen ? pScreen : m_pSubWindow->screen()));
        }
    } else if (auto *pConditionRow = dynamic_cast<TreeWidgetItemCondition *>(pRow);
               pConditionRow && pConditionRow->getCondition()) {
        TestCondition *pCondition = pConditionRow->getCondition();
        qCDebug(lcTestObjects) << "ChildWindowTestObject::treeWidgetDoubleClicked: item is condition";
        pDialog = pCondition->m_pDialog;
        // The built-in condition dialog does not use the test; it is passed for an installed
        // creator.
        if (!pDialog)
            pDialog = pCondition->m_pDialog = createResultDialog(this, pConditionRow->m_pTest, pCondition);
    }
    if (!pDialog)
        return;
    pDialog->show();
    // A dialog shown again is already listed and must not be entered twice.
    if (!m_lDialogs.contains(pDialog))
        m_lDialogs.append(pDialog);
}

void ChildWindowTestObject::callCallback(QString strCaller, QString strCallback, QJSValueList args,
                                         QStringList argNames, bool bTrace)
{
    m_host.callCallback(strCaller, strCallback, args, argNames, bTrace);
}

// ------------------------------------------------------------------ report

QString ChildWindowTestObject::generateHtmlReport()
{
    return TestReport(this, m_pTo).generateHtmlReport();
}

QString ChildWindowTestObject::generateHeader(QString strTemplate)
{
    // The values are gathered anew for each call, so the header shows the state at that moment.
    return TestReport::fillTemplate(strTemplate, TestReport(this, m_pTo).headerValues());
}

QString ChildWindowTestObject::generatePageSummary(QString strFileBaseName, QString strTemplate)
{
    return TestReport(this, m_pTo).fillPage(TestReport::P_SUMMARY, strFileBaseName, strTemplate);
}

QString ChildWindowTestObject::generatePageTests(QString strFileBaseName, QString strTemplate)
{
    return TestReport(this, m_pTo).fillPage(TestReport::P_TESTS, strFileBaseName, strTemplate);
}

QString ChildWindowTestObject::generatePageDetails(QString strFileBaseName, QString strTemplate)
{
    return TestReport(this, m_pTo).fillPage(TestReport::P_DETAILS, strFileBaseName, strTemplate);
}

QString ChildWindowTestObject::createTableStart(int iColumns)
{
    return TestReport::createTableStart(iColumns);
}

QString ChildWindowTestObject::createTableEnd()
{
    return TestReport::createTableEnd();
}

QString ChildWindowTestObject::createTableRow(QString strCell1, QString strCell2, QString strCell3, QString strCell4,
                                              QString strCell5, QString strFile, Qt::GlobalColor eColour, bool bBold,
                                              QString strParagraphId, QString strTestLink, QString strEventLink)
{
    // Unlike the table's start and end, a row depends on the window: it needs the report folder
    // kept in m_strReportFolder.
    return TestReport::createTableRow({strCell1, strCell2, strCell3, strCell4, strCell5}, strFile, eColour, bBold,
                                      strParagraphId, strTestLink, strEventLink, m_strReportFolder);
}
