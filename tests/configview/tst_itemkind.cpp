// An item kind that a feature adds from its own code: its items, its tool
// window and its "New ..." entry reach the view and the project through the
// kind tables alone.

#include "probefeature.h"

#include "common/shellfixture.h"
#include "common/tracecapture.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitemfactory.h"
#include "configview/configscene.h"
#include "translator/childwindowtranslatorobject.h"
#include "translator/configitemtranslatorobject.h"
#include "translator/registertranslator.h"

#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QtTest>

#include <memory>

// Checks that rows added at run time to the tables of ConfigItemFactory and ChildWindowFactory are
// enough to bring menu entries, items and windows to life, and that incomplete or duplicate rows
// are refused. The tables outlive a single test, so order matters: standardKindFromItsFeature()
// runs first on tables that are still empty, and init() fills them before the tests after it.
// Every test gets a new ShellFixture. The menu hook installed in initTestCase() talks to the tests
// through two members: it reads m_strTrigger and fills m_lNewEntries while openContextMenu() runs.
class TestItemKind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Has to stay the first test slot. Qt Test runs slots in the order of their declaration, and
    // the rows that init() registers for the later tests would break the checks for empty tables.
    void standardKindFromItsFeature();
    void cleanup();
    void menuEntryMakesItemAndWindow_data();
    void menuEntryMakesItemAndWindow();
    void projectDrivesWindowsByKind_data();
    void projectDrivesWindowsByKind();
    void refusedKinds();

private:
    std::unique_ptr<ShellFixture> m_pFixture;
    QString m_strTrigger; // entry the menu hook triggers
    QStringList m_lNewEntries;
    // True once init() has filled the tables. It lives as long as the test object, so the
    // registration is not repeated for later tests or data rows.
    bool m_bStandIns = false;
};

void TestItemKind::initTestCase()
{
    // Installed once for the whole run. The lambda keeps this, which is valid because the test
    // object outlives all its tests.
    ChildWindowConfigViewer::setMenuHook([this](QMenu *pMenu) {
        m_lNewEntries.clear();
        for (QAction *pAction : pMenu->actions()) {
            // The text keeps its mnemonic sign, so tests compare with "New &Probe". A disabled
            // entry would be recorded as "New &Probe(off)" and so fail a comparison with the plain
            // text.
            if (pAction->text().startsWith(QLatin1String("New ")))
                m_lNewEntries.append(pAction->text() + (pAction->isEnabled() ? QString() : QStringLiteral("(off)")));
        }
        // A second pass, so that the list of entries is complete before a triggered action runs
        // its code. With an empty m_strTrigger no "New ..." entry matches and the menu is just
        // listed.
        for (QAction *pAction : pMenu->actions()) {
            if (pAction->text() == m_strTrigger)
                pAction->trigger();
        }
    });
}

void TestItemKind::init()
{
    // The first test sees the tables as the shell alone leaves them; the
    // others see the stand-ins, registered once, and the probe.
    if (!m_bStandIns && qstrcmp(QTest::currentTestFunction(), "standardKindFromItsFeature") != 0) {
        WindowItem::registerAll();
        registerProbe();
        m_bStandIns = true;
    }
    m_pFixture = std::make_unique<ShellFixture>();
    m_strTrigger.clear();
    m_lNewEntries.clear();
}

void TestItemKind::cleanup()
{
    // Qt Test calls cleanup() after a failed test too, so the fixture goes even when a QVERIFY
    // left the test early.
    m_pFixture.reset();
}

void TestItemKind::standardKindFromItsFeature()
{
    // The shell holds no row of a standard kind: its feature adds it.
    QVERIFY(!ConfigItemFactory::kind(QStringLiteral("TranslatorObject")));
    QVERIFY(!ConfigItemFactory::kind(ConfigItem::IT_TRANSLATOROBJECT));
    QVERIFY(ConfigItemFactory::kinds().isEmpty());
    // The two tables differ here: an unregistered item kind has no row and kind() gives null,
    // while a built-in window kind already has a row, with an empty strOpenName. That is why this
    // pointer is used without a check.
    QVERIFY(ChildWindowFactory::kind(ChildWindowFactory::WK_TRANSLATOROBJECT)->strOpenName.isEmpty());
    const QByteArray baProject = "[ConfigItem1]\nItemType=TranslatorObject\nItemName=T1\nTitle=T\n";
    Project *pProject = m_pFixture->openProject(baProject);
    // An item of an unknown type is left out at opening; the project itself still opens.
    QVERIFY(pProject->getConfigViewer()->m_lConfigItems.isEmpty());
    pProject->getConfigViewer()->openContextMenu(QPoint());
    QVERIFY(m_lNewEntries.isEmpty());
    m_pFixture->closeProject(pProject);

    // From here on the rows stay in the tables. The checks below compare the new item row and
    // window row field by field.
    registerTranslator();
    const ConfigItemKind *pKind = ConfigItemFactory::kind(QStringLiteral("TranslatorObject"));
    QVERIFY(pKind);
    QVERIFY(pKind->creator);
    QCOMPARE(pKind->eItemType, ConfigItem::IT_TRANSLATOROBJECT);
    QCOMPARE(pKind->strNameBase, QStringLiteral("TranslatorObject"));
    QCOMPARE(pKind->strPicture, QStringLiteral("./images/translatorobject.png"));
    QCOMPARE(ConfigItemFactory::kinds().size(), 1);
    const ChildWindowKind *pWindowKind = ChildWindowFactory::kind(ChildWindowFactory::WK_TRANSLATOROBJECT);
    QVERIFY(pWindowKind->creator);
    QCOMPARE(pWindowKind->strOpenName, QStringLiteral("openTranslatorObject"));
    QCOMPARE(pWindowKind->strTreeType, QStringLiteral("TranslatorObject"));
    // The window row refers back to its item row: both carry the same picture and the same item
    // type, and a difference would separate the window from its item.
    QCOMPARE(pWindowKind->strIcon, pKind->strPicture);
    QCOMPARE(pWindowKind->strItemType, pKind->strItemType);
    QVERIFY(!pWindowKind->bReadSettings && !pWindowKind->bClosedByProject);
    // The other windows' rows are still empty.
    QVERIFY(ChildWindowFactory::kind(ChildWindowFactory::WK_LOGVIEWER)->strOpenName.isEmpty());

    // The project now makes the feature's item and window, and the menu offers it.
    pProject = m_pFixture->openProject(baProject, QStringLiteral("again.nvp"));
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    // The same project text gave no item before the registration, so the item found now can only
    // come from the new rows.
    QCOMPARE(pView->m_lConfigItems.size(), 1);
    // qobject_cast gives null for any other class, so this also proves that the feature's own
    // classes were made.
    QVERIFY(qobject_cast<ConfigItemTranslatorObject *>(pView->m_lConfigItems.first()));
    QVERIFY(qobject_cast<ChildWindowTranslatorObject *>(pView->m_lConfigItems.first()->getChildWindow()));
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_TRANSLATOROBJECT).size(), 1);
    pView->openContextMenu(QPoint());
    QCOMPARE(m_lNewEntries, QStringList{QStringLiteral("New &TranslatorObject")});
}

void TestItemKind::menuEntryMakesItemAndWindow_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("treeType");

    // The two rows differ in the title of a new item. This kind takes the item name "Probe1" as
    // title; the plain one keeps "ConfigItem1", the name of its group in the project file,
    // although its item name is "QuietProbe1".
    QTest::newRow("named when new") << "New &Probe"
                                    << "ProbeObject"
                                    << "Probe1"
                                    << "Probe1"
                                    << "Probe";
    QTest::newRow("plain") << "New &QuietProbe"
                           << "QuietProbeObject"
                           << "QuietProbe1"
                           << "ConfigItem1"
                           << "QuietProbe";
}

// Follows one added kind through a full round: the hook triggers its menu entry, the item and
// window are checked, the project is stored and closed, and the stored text is opened as a new
// project.
void TestItemKind::menuEntryMakesItemAndWindow()
{
    QFETCH(QString, entry);
    QFETCH(QString, type);
    QFETCH(QString, itemName);
    QFETCH(QString, title);
    QFETCH(QString, treeType);

    Project *pProject = m_pFixture->openProject(QByteArray());
    // Taken now because the project is closed before its file is read back.
    const QString strFile = pProject->getFileName();
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    // No mouse press happens in this test, so the position that one would leave is set by hand.
    // The new item is expected at exactly this point, (40, 30).
    pView->getConfigScene()->m_pointRightButtonDown = QPointF(40, 30);
    TraceCapture trace;
    // Must be set before openContextMenu(), since the hook reads it during that call.
    m_strTrigger = entry;
    pView->openContextMenu(QPoint());

    // The added entries follow the table's, enabled.
    QCOMPARE(m_lNewEntries.size(), 18);
    QCOMPARE(m_lNewEntries.first(), QStringLiteral("New &ComObject"));
    QCOMPARE(m_lNewEntries.mid(16), (QStringList{"New &Probe", "New &QuietProbe"}));
    QVERIFY(trace.contains(QStringLiteral("ChildWindowConfigViewer::newItemOfKind")));

    QCOMPARE(pView->m_lConfigItems.size(), 1);
    ConfigItem *pItem = pView->m_lConfigItems.first();
    QCOMPARE(pItem->getItemTypeText(), type);
    QCOMPARE(pItem->getItemType(), ConfigItemFactory::kind(type)->eItemType);
    QCOMPARE(pItem->getTitle(), title);
    QCOMPARE(pItem->QGraphicsPixmapItem::pos(), QPointF(40, 30));

    // Its window is the project's, with an entry in the project tree.
    const ChildWindowFactory::WindowKind eWindowKind =
        type == QLatin1String("ProbeObject") ? registerProbe().eProbeWindow : registerProbe().eQuietWindow;
    ChildWindow *pWindow = pItem->getChildWindow();
    QVERIFY(pWindow);
    QCOMPARE(pProject->getChildWindows(eWindowKind), QList<ChildWindow *>{pWindow});
    // The window's entry is expected as the second child. child() gives null for an index out of
    // range, hence the check before the text is read.
    QTreeWidgetItem *pEntry = pProject->getProjectTreeItem()->child(1);
    QVERIFY(pEntry);
    QCOMPARE(pEntry->text(1), treeType);

    // The project file names the kind, so the item comes back with its window.
    QVERIFY(pProject->store());
    m_pFixture->closeProject(pProject);
    QSettings settings(strFile, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("ConfigItem1/ItemType")).toString(), type);
    QCOMPARE(settings.value(QStringLiteral("ConfigItem1/ItemName")).toString(), itemName);
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Opens a copy of the stored bytes under another name, so the item and window found below come
    // from the file and not from the first project.
    pProject = m_pFixture->openProject(file.readAll(), QStringLiteral("again.nvp"));
    pView = pProject->getConfigViewer();
    QCOMPARE(pView->m_lConfigItems.size(), 1);
    QCOMPARE(pView->m_lConfigItems.first()->getItemTypeText(), type);
    QCOMPARE(pProject->getChildWindows(eWindowKind).size(), 1);
}

void TestItemKind::projectDrivesWindowsByKind_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("projectDriven");

    QTest::newRow("read, run and closed by the project") << "ProbeObject" << true;
    QTest::newRow("left alone") << "QuietProbeObject" << false;
}

void TestItemKind::projectDrivesWindowsByKind()
{
    QFETCH(QString, type);
    QFETCH(bool, projectDriven);

    Project *pProject =
        m_pFixture->openProject("[ConfigItem1]\nItemType=" + type.toLatin1() + "\nItemName=P1\nTitle=P\n");
    ConfigItem *pItem = pProject->getConfigViewer()->m_lConfigItems.value(0);
    QVERIFY(pItem);
    // A QPointer turns null when its object is deleted. That makes the check after
    // slotCloseChildWindow() possible without touching a deleted window.
    QPointer<RecordingWindow> pWindow = qobject_cast<RecordingWindow *>(pItem->getChildWindow());
    QVERIFY(pWindow);
    // Drops what was recorded while the project was opening, so the list below holds just the
    // three calls that follow.
    pWindow->m_lCalls.clear();

    pProject->readSettings();
    pProject->startSimulation();
    pProject->stopSimulation();
    const QStringList lDriven{"readSettings", "startSimulation", "stopSimulation"};
    QCOMPARE(pWindow->m_lCalls, projectDriven ? lDriven : QStringList());

    // Every window learns the file name and is hidden and shown with the project.
    pWindow->m_lCalls.clear();
    const QString strNewFile = m_pFixture->writeFile(QStringLiteral("moved.nvp"), QByteArray());
    pProject->setFileName(strNewFile);
    QCOMPARE(pWindow->m_lCalls, QStringList{QStringLiteral("setFileName")});
    pProject->hideChildWindows();
    QVERIFY(pWindow->getSubWindow()->isHidden());
    pProject->showChildWindows();
    QVERIFY(!pWindow->getSubWindow()->isHidden());

    // Closing splits the two kinds. For ProbeObject the window is deleted at once, its item
    // forgets it and the project's list becomes empty. For QuietProbeObject all three stay as they
    // were, so each comparison expects projectDriven.
    pProject->slotCloseChildWindow(pWindow);
    QCOMPARE(pWindow.isNull(), projectDriven);
    QCOMPARE(pItem->getChildWindow() == nullptr, projectDriven);
    QCOMPARE(pProject
                 ->getChildWindows(ChildWindowFactory::WindowKind(pItem->getItemType() == registerProbe().eProbe
                                                                      ? registerProbe().eProbeWindow
                                                                      : registerProbe().eQuietWindow))
                 .isEmpty(),
             projectDriven);
}

void TestItemKind::refusedKinds()
{
    // Just has to be present. None of the kinds below is accepted, so no item is ever made with
    // it.
    const ConfigItemCreator creator = [](ConfigScene *, QList<ConfigItem *> *, QString, QString) -> ConfigItem * {
        return nullptr;
    };
    auto itemKind = [&creator](const char *pszType, const char *pszNameBase, bool bCreator) {
        ConfigItemKind kind;
        kind.strItemType = QLatin1String(pszType);
        kind.strNameBase = QLatin1String(pszNameBase);
        if (bCreator)
            kind.creator = creator;
        return kind;
    };
    const int iItemKinds = ConfigItemFactory::kinds().size();
    // Each of the first three calls lacks one required field: the item type, the name base, the
    // creator. The next two are complete, so the type name itself is the ground for refusal;
    // "ProbeObject" was already added by registerProbe().
    QCOMPARE(ConfigItemFactory::addKind(itemKind("", "X", true)), ConfigItem::IT_INVALID);
    QCOMPARE(ConfigItemFactory::addKind(itemKind("X", "", true)), ConfigItem::IT_INVALID);
    QCOMPARE(ConfigItemFactory::addKind(itemKind("X", "X", false)), ConfigItem::IT_INVALID);
    QCOMPARE(ConfigItemFactory::addKind(itemKind("TestObject", "X", true)), ConfigItem::IT_INVALID);
    QCOMPARE(ConfigItemFactory::addKind(itemKind("ProbeObject", "X", true)), ConfigItem::IT_INVALID);
    QCOMPARE(ConfigItemFactory::kinds().size(), iItemKinds);
    // The first unused item id is the size plus one, the first unused window id is the count
    // itself: with 18 rows each, 19 and 18. kind() answers null for both.
    QVERIFY(!ConfigItemFactory::kind(ConfigItem::ItemType(iItemKinds + 1)));

    const int iWindowKinds = ChildWindowFactory::count();
    ChildWindowKind window;
    window.strOpenName = QStringLiteral("openX");
    // Refused with an open name alone, and again below with a tree type added, as the creator is
    // still missing. The answer is -1 here, not an invalid constant as for items.
    QCOMPARE(ChildWindowFactory::addKind(window), ChildWindowFactory::WindowKind(-1));
    window.strTreeType = QStringLiteral("X");
    QCOMPARE(ChildWindowFactory::addKind(window), ChildWindowFactory::WindowKind(-1));
    QCOMPARE(ChildWindowFactory::count(), iWindowKinds);
    QVERIFY(!ChildWindowFactory::kind(ChildWindowFactory::WindowKind(iWindowKinds)));
}

QTEST_MAIN(TestItemKind)
#include "tst_itemkind.moc"
