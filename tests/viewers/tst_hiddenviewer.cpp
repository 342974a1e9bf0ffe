// A log viewer whose window is hidden when its project opens: the window is
// built when it is first shown, its tree entry stands for it until then, and
// the project keeps the window's keys as they were while it is not built.

#include "common/shellfixture.h"

#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/testfiles.h"

#include "configview/childwindowconfigviewer.h"
#include "configview/projectmanager.h"
#include "core/message.h"
#include "core/settings.h"
#include "viewers/childwindowlogviewer.h"
#include "viewers/configitemlogviewer.h"
#include "viewers/logviewerfeed.h"
#include "viewers/plaintextedit.h"
#include "viewers/registerviewers.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

// The hidden viewer's group as a user left it; the visible one has no group.
const QByteArray kProject = "[Project]\nProjectName=Lazy\n\n"
                            "[ConfigItem1]\nItemType=LogViewerObject\nItemName=LogViewer1\nTitle=Shown log\n"
                            "Position=@Point(0 0)\n\n"
                            "[ConfigItem2]\nItemType=LogViewerObject\nItemName=LogViewer2\nTitle=Hidden log\n"
                            "Position=@Point(100 0)\n\n"
                            "[LogViewer2]\n; the window stays out of the way\nTitle=Hidden log\nActive=true\n"
                            "Hidden=true\nDetached=false\nGeometry=@Rect(10 20 300 200)\n\n";

// The lines of one group of an INI text: from its header to the next one,
// without the blank lines before that.
QByteArray groupText(const QByteArray &baIni, const QByteArray &baGroup)
{
    const qsizetype iStart = baIni.indexOf(QByteArray("[" + baGroup + "]"));
    if (iStart < 0)
        return QByteArray();
    const qsizetype iEnd = baIni.indexOf("\n[", iStart);
    QByteArray baText = baIni.mid(iStart, iEnd < 0 ? -1 : iEnd - iStart + 1);
    while (baText.endsWith("\n\n"))
        baText.chop(1);
    return baText;
}

// The INI text without one group.
QByteArray withoutGroup(const QByteArray &baIni, const QByteArray &baGroup)
{
    QByteArray baText = baIni;
    const QByteArray baGroupText = groupText(baIni, baGroup);
    if (!baGroupText.isEmpty())
        baText.remove(baText.indexOf(baGroupText), baGroupText.size());
    return baText;
}

// The log viewer windows the main window's area holds.
int logViewerWindows(QMdiArea *pArea)
{
    int iCount = 0;
    for (QMdiSubWindow *pSub : pArea->subWindowList()) {
        if (auto *pSubWindow = dynamic_cast<SubWindow *>(pSub);
            pSubWindow && qobject_cast<ChildWindowLogViewer *>(pSubWindow->m_pChildWindow))
            ++iCount;
    }
    return iCount;
}

// The project entry's child whose column 0 is strTitle.
TreeWidgetItem *treeEntry(Project *pProject, const QString &strTitle)
{
    QTreeWidgetItem *pProjectEntry = pProject->getProjectTreeItem();
    for (int i = 0; pProjectEntry && i < pProjectEntry->childCount(); ++i) {
        if (pProjectEntry->child(i)->text(0) == strTitle)
            return dynamic_cast<TreeWidgetItem *>(pProjectEntry->child(i));
    }
    return nullptr;
}

Message line(const QString &strText)
{
    return Message(QStringLiteral("peer"), QString(), QDateTime::currentDateTime(), strText, QString());
}

} // namespace

class TestHiddenViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void opensWithoutTheWindow();
    void builtWhenShown_data();
    void builtWhenShown();
    void saveKeepsTheWindowGroup_data();
    void saveKeepsTheWindowGroup();
    void renameAsWithTheWindowBuilt_data();
    void renameAsWithTheWindowBuilt();
    void entryFollowsItsItem();
    void closeWithoutTheWindow();
    void screenshotOfTheShownWindow();

private:
    Project *open(const QByteArray &baIni = kProject);
    // When the hidden viewer's window is built around a new name of its item.
    enum class Build { BeforeRename, AfterRename, AfterSave };
    // Opens the text as strName, gives the hidden viewer the name strNewName
    // as a connect's read finds it, and saves; builds the window (it stays
    // hidden) at eBuild. The saved text (empty: a step failed); *ppProject the
    // project.
    QByteArray renameAndSave(const QByteArray &baIni, const QString &strName, Build eBuild, const QString &strNewName,
                             Project **ppProject);

    std::unique_ptr<ShellFixture> m_pFixture;
};

void TestHiddenViewer::initTestCase()
{
    registerViewers();
}

void TestHiddenViewer::init()
{
    m_pFixture = std::make_unique<ShellFixture>();
}

void TestHiddenViewer::cleanup()
{
    m_pFixture.reset();
}

Project *TestHiddenViewer::open(const QByteArray &baIni)
{
    Project *pProject = m_pFixture->openProject(baIni);
    if (pProject)
        m_pFixture->manager().setSelectedProject(pProject);
    return pProject;
}

// Only the window shown at open is built; the hidden one has its entry, and
// its item keeps what arrives for it.
void TestHiddenViewer::opensWithoutTheWindow()
{
    Project *pProject = open();
    QVERIFY(pProject);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    auto *pHidden = qobject_cast<ConfigItemLogViewer *>(itemTitled(pView, QStringLiteral("Hidden log")));
    ConfigItem *pShown = itemTitled(pView, QStringLiteral("Shown log"));
    QVERIFY(pHidden && pShown);
    QVERIFY(!pHidden->getChildWindow());
    QVERIFY(pShown->getChildWindow());
    QCOMPARE(logViewerWindows(m_pFixture->area()), 1);
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER),
             QList<ChildWindow *>{pShown->getChildWindow()});
    QVERIFY(pProject->isChildWindowDeferred(pHidden));

    TreeWidgetItem *pEntry = treeEntry(pProject, QStringLiteral("Hidden log"));
    QVERIFY(pEntry);
    QCOMPARE(pEntry->text(1), QStringLiteral("LogViewer"));
    QCOMPARE(pEntry->m_pProject, pProject);
    QCOMPARE(pEntry->m_pObject, static_cast<QObject *>(pHidden));

    // A click, the project menu's hide and the scene's menu leave it unbuilt.
    m_pFixture->explorer().slotItemClicked(m_pFixture->explorer().indexFromItem(pEntry));
    pProject->hideChildWindows();
    g_pLastClickedItem = pHidden;
    std::unique_ptr<QMenu> pMenu(pView->createContextMenu());
    g_pLastClickedItem = nullptr;
    QVERIFY(pMenu);
    QStringList lTexts;
    for (QAction *pAction : pMenu->actions())
        lTexts.append(pAction->text());
    QVERIFY2(lTexts.contains(QStringLiteral("Detach")), qPrintable(lTexts.join(QLatin1Char('|'))));
    pHidden->receiveMessage(line(QStringLiteral("kept while hidden")));
    QVERIFY(!pHidden->getChildWindow());
    QCOMPARE(logViewerWindows(m_pFixture->area()), 1);
    QCOMPARE(pHidden->feed()->lines().size(), 1);
}

// Every way to the window builds it once, in the entry and place that stood
// for it, with the lines the feed kept.
void TestHiddenViewer::builtWhenShown_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("detached");
    QTest::newRow("double click in the tree") << "double click" << true << false;
    QTest::newRow("show all windows") << "show all" << true << false;
    QTest::newRow("detach from the tree menu") << "tree menu" << true << true;
    QTest::newRow("detach from the item menu") << "item menu" << true << true;
    QTest::newRow("the project's open slot") << "open slot" << false << false;
    QTest::newRow("move") << "move" << false << false;
}

void TestHiddenViewer::builtWhenShown()
{
    QFETCH(QString, way);
    QFETCH(bool, shown);
    QFETCH(bool, detached);
    Project *pProject = open();
    QVERIFY(pProject);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    auto *pHidden = qobject_cast<ConfigItemLogViewer *>(itemTitled(pView, QStringLiteral("Hidden log")));
    QVERIFY(pHidden);
    TreeWidgetItem *pEntry = treeEntry(pProject, QStringLiteral("Hidden log"));
    QVERIFY(pEntry);
    const int iPlace = pProject->getProjectTreeItem()->indexOfChild(pEntry);
    const int iEntries = pProject->getProjectTreeItem()->childCount();
    pHidden->receiveMessage(line(QStringLiteral("first line")));
    pHidden->receiveMessage(line(QStringLiteral("second line")));

    ChildWindow *pReturned = nullptr;
    if (way == QLatin1String("double click")) {
        m_pFixture->explorer().slotItemDoubleClicked(pEntry, 0);
    } else if (way == QLatin1String("show all")) {
        m_pFixture->explorer().slotShowProjectWindows();
    } else if (way == QLatin1String("tree menu")) {
        std::unique_ptr<QMenu> pMenu(m_pFixture->explorer().createChildWindowContextMenu(pHidden));
        QVERIFY(pMenu);
        QAction *pDetach = nullptr;
        for (QAction *pAction : pMenu->actions()) {
            if (pAction->text() == QLatin1String("&Detach ChildWindow"))
                pDetach = pAction;
        }
        QVERIFY(pDetach);
        pDetach->trigger();
    } else if (way == QLatin1String("item menu")) {
        g_pLastClickedItem = pHidden;
        pView->slotDetachChildWindow();
        g_pLastClickedItem = nullptr;
    } else if (way == QLatin1String("open slot")) {
        pReturned = pProject->openLogViewer(pHidden);
    } else {
        pHidden->slotMove();
    }

    auto *pWindow = qobject_cast<ChildWindowLogViewer *>(pHidden->getChildWindow());
    QVERIFY(pWindow);
    if (pReturned)
        QCOMPARE(pReturned, pWindow);
    QVERIFY(!pProject->isChildWindowDeferred(pHidden));
    QCOMPARE(pWindow->getProjectTreeItem(), pEntry);
    QCOMPARE(pEntry->m_pObject, static_cast<QObject *>(pWindow->getSubWindow()));
    QCOMPARE(pEntry->text(0), QStringLiteral("Hidden log"));
    QCOMPARE(pProject->getProjectTreeItem()->indexOfChild(pEntry), iPlace);
    QCOMPARE(pProject->getProjectTreeItem()->childCount(), iEntries);
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).size(), 2);
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).last(), pWindow);
    QCOMPARE(logViewerWindows(m_pFixture->area()) + (detached ? 1 : 0), 2);
    QCOMPARE(pWindow->feed(), pHidden->feed());
    QCOMPARE(!pWindow->getSubWindow()->isHidden(), shown);
    QCOMPARE(pWindow->isDetached(), detached);
    QCOMPARE(pWindow->getSubWindow()->windowTitle(), QStringLiteral("Lazy: Hidden log"));

    pWindow->slotActualize();
    const QString strText = pWindow->textEdit()->toPlainText();
    QVERIFY2(strText.contains(QStringLiteral("peer:  first line")) && strText.contains(QStringLiteral("second line")),
             qPrintable(strText));
    // Built once: a second show reaches the same window.
    m_pFixture->explorer().slotItemDoubleClicked(pEntry, 0);
    QCOMPARE(pHidden->getChildWindow(), pWindow);
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).size(), 2);
}

// A save of another change leaves the group of a window never built as it
// was, byte for byte (a built window writes its keys as it always did).
void TestHiddenViewer::saveKeepsTheWindowGroup_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("build");
    QTest::newRow("every window key") << kProject << false;
    QByteArray baFew = kProject;
    baFew.replace("Title=Hidden log\nActive=true\nHidden=true\nDetached=false\nGeometry=@Rect(10 20 300 200)\n",
                  "Hidden = 1\nActive=true\n");
    QTest::newRow("Hidden without the other window keys") << baFew << false;
    QTest::newRow("built and shown") << kProject << true;
}

void TestHiddenViewer::saveKeepsTheWindowGroup()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, build);
    Project *pProject = open(ini);
    QVERIFY(pProject);
    auto *pHidden =
        qobject_cast<ConfigItemLogViewer *>(itemTitled(pProject->getConfigViewer(), QStringLiteral("Hidden log")));
    QVERIFY(pHidden);
    QVERIFY(!pHidden->getChildWindow());
    if (build)
        m_pFixture->explorer().slotItemDoubleClicked(treeEntry(pProject, QStringLiteral("Hidden log")), 0);

    pProject->setProjectName(QStringLiteral("Renamed"));
    m_pFixture->manager().saveProject(pProject);
    const QByteArray baSaved = readFileBytes(pProject->getFileName());
    QVERIFY2(baSaved.contains("ProjectName=Renamed"), baSaved.constData());
    if (build) {
        QVERIFY(pHidden->getChildWindow());
        QVERIFY2(groupText(baSaved, "LogViewer2").contains("Hidden=false"), baSaved.constData());
        return;
    }
    QVERIFY(!pHidden->getChildWindow());
    QCOMPARE(groupText(baSaved, "LogViewer2"), groupText(ini, "LogViewer2"));
    QVERIFY(!pProject->changed());
}

QByteArray TestHiddenViewer::renameAndSave(const QByteArray &baIni, const QString &strName, Build eBuild,
                                           const QString &strNewName, Project **ppProject)
{
    Project *pProject = m_pFixture->openProject(baIni, strName);
    *ppProject = pProject;
    if (!pProject)
        return QByteArray();
    ConfigItem *pHidden = itemTitled(pProject->getConfigViewer(), QStringLiteral("Hidden log"));
    if (!pHidden || pHidden->getChildWindow())
        return QByteArray();
    // Built, the window stays hidden.
    const auto build = [pHidden]() { return pHidden->itemWindow() && pHidden->getChildWindow()->isWindowHidden(); };
    if (eBuild == Build::BeforeRename && !build())
        return QByteArray();
    {
        Settings settings(pProject->getFileName(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ConfigItem2/ItemName"), strNewName);
    }
    pProject->readSettings();
    if (pHidden->getItemName() != strNewName)
        return QByteArray();
    if (eBuild == Build::AfterRename && !build())
        return QByteArray();
    m_pFixture->manager().saveProject(pProject);
    return readFileBytes(pProject->getFileName());
}

// A new name of the item moves the window's keys into its new group at the
// next save, whether the window was built before the new name, after it, or
// not at all: the saved texts are the same, and the window built last has the
// state it had.
void TestHiddenViewer::renameAsWithTheWindowBuilt_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<int>("build");
    QTest::addColumn<bool>("detached");
    QTest::addColumn<QRect>("geometry");
    // Whether the window group holds every key as a window writes it (a window
    // built from it writes no change there).
    QTest::addColumn<bool>("complete");
    const QString strNew = QStringLiteral("LogViewer7");
    const QRect rect(10, 20, 300, 200);
    QByteArray baDetached = kProject;
    baDetached.replace("Detached=false\nGeometry=@Rect(10 20 300 200)", "Detached=true\nGeometry=@Rect(40 50 320 240)");
    QByteArray baHiddenOnly = kProject;
    baHiddenOnly.replace("Title=Hidden log\nActive=true\nHidden=true\nDetached=false\nGeometry=@Rect(10 20 300 200)\n",
                         "Hidden=true\n");
    // The new name's group exists already with other window keys: they give way.
    const QByteArray baTaken =
        kProject + "[Other]\nHidden=false\nDetached=true\nGeometry=@Rect(1 2 150 150)\nMine=kept\n";
    for (const Build eBuild : {Build::AfterSave, Build::AfterRename}) {
        const char *pszWhen = eBuild == Build::AfterSave ? "built after the save" : "built before the save";
        QTest::addRow("in the area, %s", pszWhen) << kProject << strNew << int(eBuild) << false << rect << true;
        QTest::addRow("detached, %s", pszWhen)
            << baDetached << strNew << int(eBuild) << true << QRect(40, 50, 320, 240) << true;
        QTest::addRow("only Hidden stored, %s", pszWhen)
            << baHiddenOnly << strNew << int(eBuild) << false << QRect(0, 0, 100, 100) << false;
        QTest::addRow("into a group with keys, %s", pszWhen)
            << baTaken << QStringLiteral("Other") << int(eBuild) << false << rect << true;
    }
}

void TestHiddenViewer::renameAsWithTheWindowBuilt()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, newName);
    QFETCH(int, build);
    QFETCH(bool, detached);
    QFETCH(QRect, geometry);
    QFETCH(bool, complete);

    Project *pBuilt = nullptr;
    const QByteArray baBuilt = renameAndSave(ini, QStringLiteral("built.nvp"), Build::BeforeRename, newName, &pBuilt);
    QVERIFY(pBuilt);
    QVERIFY(!baBuilt.isEmpty());
    m_pFixture->closeProject(pBuilt);

    Project *pProject = nullptr;
    const QByteArray baLater = renameAndSave(ini, QStringLiteral("later.nvp"), Build(build), newName, &pProject);
    QVERIFY(pProject);
    QVERIFY(!baLater.isEmpty());
    // Line by line: a difference shows where it is. A window built from a
    // group without all its keys adds them there as it is built; the rest is
    // the same.
    QCOMPARE(withoutGroup(baLater, "LogViewer2").split('\n'), withoutGroup(baBuilt, "LogViewer2").split('\n'));
    if (Build(build) == Build::AfterSave)
        QCOMPARE(groupText(baLater, "LogViewer2"), groupText(ini, "LogViewer2"));
    if (complete)
        QCOMPARE(baLater.split('\n'), baBuilt.split('\n'));
    QVERIFY2(groupText(baLater, newName.toUtf8()).contains("Hidden=true"), baLater.constData());

    auto *pHidden = itemTitled(pProject->getConfigViewer(), QStringLiteral("Hidden log"));
    QVERIFY(pHidden);
    QCOMPARE(!pHidden->getChildWindow(), Build(build) == Build::AfterSave);
    ChildWindow *pWindow = pHidden->itemWindow();
    QVERIFY(pWindow);
    QCOMPARE(pWindow->getSettingsKey(), newName);
    QVERIFY(pWindow->isWindowHidden());
    QVERIFY(pWindow->getSubWindow()->isHidden());
    QCOMPARE(pWindow->isDetached(), detached);
    QCOMPARE(pWindow->getSubWindow()->geometry(), geometry);
    QCOMPARE(pWindow->getTitle(), QStringLiteral("Hidden log"));
    QCOMPARE(logViewerWindows(m_pFixture->area()), detached ? 1 : 2);
}

// Until it is built, the entry follows its item: a new title, the project's
// new file, the item deleted.
void TestHiddenViewer::entryFollowsItsItem()
{
    Project *pProject = open();
    QVERIFY(pProject);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    ConfigItem *pHidden = itemTitled(pView, QStringLiteral("Hidden log"));
    QVERIFY(pHidden);
    TreeWidgetItem *pEntry = treeEntry(pProject, QStringLiteral("Hidden log"));
    QVERIFY(pEntry);
    pHidden->setTitle(QStringLiteral("Renamed log"));
    QCOMPARE(pEntry->text(0), QStringLiteral("Renamed log"));
    QVERIFY(!pHidden->getChildWindow());

    const int iEntries = pProject->getProjectTreeItem()->childCount();
    pView->deleteConfigItem(pHidden);
    QCOMPARE(pProject->getProjectTreeItem()->childCount(), iEntries - 1);
    QVERIFY(!treeEntry(pProject, QStringLiteral("Renamed log")));
    // Showing all windows now builds nothing for the deleted item.
    pProject->showChildWindows();
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).size(), 1);
}

// Closing a project whose hidden window was never built, the way the program
// opens and closes it, leaves nothing behind and the file as it was (the
// sanitizers see the entry and the item go).
void TestHiddenViewer::closeWithoutTheWindow()
{
    const QString strFile = m_pFixture->writeFile(QStringLiteral("closed.nvp"), kProject);
    ProjectManager &manager = m_pFixture->manager();
    Project *pProject = manager.openProject(strFile);
    QVERIFY(pProject);
    const QPointer<ConfigItem> pHidden(itemTitled(pProject->getConfigViewer(), QStringLiteral("Hidden log")));
    QVERIFY(pHidden);
    QVERIFY(!pHidden->getChildWindow());
    QVERIFY(treeEntry(pProject, QStringLiteral("Hidden log")));
    QCOMPARE(m_pFixture->explorer().topLevelItemCount(), 1);
    QVERIFY(manager.closeProject(pProject));
    QVERIFY(!pHidden);
    QCOMPARE(m_pFixture->explorer().topLevelItemCount(), 0);
    QCOMPARE(logViewerWindows(m_pFixture->area()), 0);
    QCOMPARE(readFileBytes(strFile), kProject);
}

// A picture for people: the main window after the hidden viewer was shown
// from the tree, with the lines it got while it was not built.
void TestHiddenViewer::screenshotOfTheShownWindow()
{
    const QString strFile = m_pFixture->writeFile(QStringLiteral("shown.nvp"), kProject);
    Project *pProject = m_pFixture->manager().openProject(strFile);
    QVERIFY(pProject);
    // The shown window changed the project: its close is answered.
    const auto close = qScopeGuard([this, pProject] {
        MsgBoxAnswers discard(QMessageBox::Discard);
        m_pFixture->manager().closeProject(pProject);
    });
    auto *pHidden =
        qobject_cast<ConfigItemLogViewer *>(itemTitled(pProject->getConfigViewer(), QStringLiteral("Hidden log")));
    QVERIFY(pHidden && !pHidden->getChildWindow());
    for (int i = 1; i <= 5; ++i)
        pHidden->receiveMessage(line(QStringLiteral("line %1, kept while the window was not built").arg(i)));
    m_pFixture->m_mainWindow.resize(1000, 620);
    m_pFixture->explorer().expandAll();
    m_pFixture->explorer().setColumnWidth(0, 110);
    m_pFixture->explorer().setColumnWidth(1, 80);
    m_pFixture->m_mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_pFixture->m_mainWindow, testDeadlineMs()));
    TreeWidgetItem *pEntry = treeEntry(pProject, QStringLiteral("Hidden log"));
    QVERIFY(pEntry);
    m_pFixture->explorer().setCurrentItem(pEntry);
    m_pFixture->explorer().slotItemDoubleClicked(pEntry, 0);
    auto *pWindow = qobject_cast<ChildWindowLogViewer *>(pHidden->getChildWindow());
    QVERIFY(pWindow && !pWindow->getSubWindow()->isHidden());
    pWindow->slotActualize();
    QCoreApplication::processEvents();
    QVERIFY(pWindow->textEdit()->toPlainText().contains(QStringLiteral("line 5")));
    QVERIFY(m_pFixture->m_mainWindow.grab().save(screenshotFile(QStringLiteral("hiddenviewer-shown.png"))));
}

QTEST_MAIN(TestHiddenViewer)
#include "tst_hiddenviewer.moc"
