// Editing in the configuration view: new, open by number, delete, copy, clone,
// paste, rename, pictures, active flags, keys, context menus, relations and
// the mouse. Every command is checked against what the project file holds.

#include "common/shellfixture.h"

#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/testfiles.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configline.h"
#include "configview/configscene.h"
#include "configview/configview.h"
#include "configview/dialogrename.h"
#include "core/filechooser.h"
#include "core/settings.h"

#include <QImage>
#include <QMenu>
#include <QSettings>
#include <QScopeGuard>
#include <QtTest>

namespace {

// Three filters A, B and C (ConfigItem1..3, Filter1..3) at x = 0, 200 and 400.
const QByteArray kThreeFilters = "[ConfigViewer]\nGeometry=@Rect(0 0 700 400)\n"
                                 "[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\nTitle=A\nPosition=@Point(0 0)\n"
                                 "[ConfigItem2]\nItemType=FilterObject\nItemName=Filter2\nTitle=B\nPosition=@Point(200 0)\n"
                                 "[ConfigItem3]\nItemType=FilterObject\nItemName=Filter3\nTitle=C\nPosition=@Point(400 0)\n"
                                 "[Filter2]\nExpression1=b\n";

// The file name is taken from the project on each call, so after setFileName() in pictures() the
// helper reads the moved file. A missing key yields an invalid QVariant, which converts to an
// empty string, false or a null point. Use storedHas() where absence itself is what matters.
QVariant stored(Project *pProject, const QString &strKey)
{
    return Settings(pProject->getFileName(), QSettings::IniFormat).value(strKey);
}

// Checks the presence of a key apart from its value. Tests use it to prove that a deleted item's
// groups are gone, and that a command wrote the project, by looking for a key their starting text
// did not contain.
bool storedHas(Project *pProject, const QString &strKey)
{
    return Settings(pProject->getFileName(), QSettings::IniFormat).contains(strKey);
}

// "From>To" for every relation the project file holds, by titles.
QStringList storedRelations(Project *pProject)
{
    // Rebuilds the relations from the ConfigItemN groups alone, so it can be compared with what
    // the live items say. If TargetItem in group ConfigItem1 (title A) is "ConfigItem2.inactive"
    // and ConfigItem2 is titled B, the entry becomes "A>B(off)".
    Settings settings(pProject->getFileName(), QSettings::IniFormat);
    QStringList l;
    for (const QString &strGroup : settings.childGroups()) {
        // The file also has groups such as Filter2, Project and ConfigViewer. The prefix must be
        // the whole "ConfigItem", because "Config" alone would let ConfigViewer in.
        if (!strGroup.startsWith(QLatin1String("ConfigItem")))
            continue;
        const QString strFrom = settings.value(strGroup + QStringLiteral("/Title")).toString();
        // A comma-separated TargetItem is read as a list, a single name as a list of one, and a
        // missing key as an empty list, so items without targets add nothing. The loop variable is
        // a copy because the suffix is cut off it below.
        for (QString strTarget : settings.value(strGroup + QStringLiteral("/TargetItem")).toStringList()) {
            // The flag has to be taken before the suffix is removed. The cleaned name is then a
            // group name again and can be used to look up the target's title.
            const bool bInactive = strTarget.endsWith(QLatin1String(".inactive"));
            strTarget.remove(QStringLiteral(".inactive"));
            l.append(strFrom + QLatin1Char('>') + settings.value(strTarget + QStringLiteral("/Title")).toString()
                     + (bInactive ? QStringLiteral("(off)") : QString()));
        }
    }
    // Sorted, as in liveRelations(), so that neither the order of the groups nor the order of
    // connecting matters. Expected lists in the tests must therefore be written in sorted order.
    l.sort();
    return l;
}

// The same relations as the items hold them, each checked to have its line.
QStringList liveRelations(ChildWindowConfigViewer *pView)
{
    // Consistency errors are added to the result as extra strings instead of being asserted here.
    // A caller comparing with the expected relations then fails with the broken link named in the
    // output. Inactive relations are not marked, so the result equals storedRelations() only while
    // all relations are active.
    QStringList l;
    int iLines = 0;
    for (ConfigItem *pItem : std::as_const(pView->m_lConfigItems)) {
        for (ConfigItem *pTarget : std::as_const(pItem->m_lTargets)) {
            l.append(pItem->getTitle() + QLatin1Char('>') + pTarget->getTitle());
            // A relation is held three times: in the sender's targets, in the receiver's sources
            // and as a line among the sender's outgoing lines. This looks for the line that ends
            // at this target.
            bool bLine = false;
            for (ConfigLine *pLine : std::as_const(pItem->m_lLinesOut))
                bLine = bLine || pLine->m_pTarget == pTarget;
            // The last entry is the relation just appended, so the message quotes it, as in "no
            // line for A>B". If the source is missing too, the second message quotes the first
            // one.
            if (!bLine)
                l.append(QStringLiteral("no line for ") + l.last());
            if (!pTarget->m_lSources.contains(pItem))
                l.append(QStringLiteral("no source for ") + l.last());
        }
        iLines += pItem->m_lLinesOut.size();
    }
    // The sum over the items must match the view's own list. This catches a line that was taken
    // from its item but left in the view, or the other way round, which the check of each relation
    // above can't see.
    if (iLines != pView->m_lConfigLines.size())
        l.append(QStringLiteral("view holds %1 lines, items %2").arg(pView->m_lConfigLines.size()).arg(iLines));
    l.sort();
    return l;
}

// The entries of a menu: "-" for a separator, "(off)" after a disabled one.
QStringList menuTexts(const QMenu *pMenu)
{
    // Texts keep their "&" mnemonics, so expected lists must contain them. A disabled "Plotter"
    // comes out as "Plotter(off)", and a separator as "-" whatever its state.
    QStringList l;
    for (const QAction *pAction : pMenu->actions())
        l.append(pAction->isSeparator() ? QStringLiteral("-")
                                        : pAction->text() + (pAction->isEnabled() ? QString() : QStringLiteral("(off)")));
    return l;
}

// Compares the full text, mnemonic included, and returns the first match or null. Callers use the
// null result to prove that an entry is missing from a menu.
QAction *menuEntry(const QMenu *pMenu, const QString &strText)
{
    for (QAction *pAction : pMenu->actions()) {
        if (pAction->text() == strText)
            return pAction;
    }
    return nullptr;
}

// The end shared by the item menus in menus_data(), joined to the part that depends on the item's
// state. It starts with the separator that divides the two, so the rows must not end with one
// themselves.
const QStringList kItemMenuTail{"-", "Copy", "Delete", "-", "Connect Receivers", "Disconnect Receivers",
                                "Connect Senders", "Disconnect Senders"};

} // namespace

// Each test function, and each data row, runs between init() and cleanup() with a fixture and
// project of its own. The clicked item, clicked line and copied item are globals outside the
// fixture, so tests set them by hand in place of a click and have to keep them from leaking into
// the next test.
class TestConfigView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void newItems_data();
    void newItems();
    void openByNumber();
    void deleteItems();
    void deleteLines();
    void cloneCopiedItem();
    void pasteDeletedItem();
    void keys_data();
    void keys();
    void keysThroughTheView();
    void rename_data();
    void rename();
    void pictures();
    void activeFlags();
    void menus_data();
    void menus();
    void newMenuFollowsRegisteredKinds();
    void menuEntriesRunCommands();
    void relations_data();
    void relations();
    void mouse();
    void toolBarAndHelp();
    void screenshots();

private:
    std::unique_ptr<ShellFixture> m_pFixture;
    QStringList m_lMenus; // titles of the menus the view ran
    // Stays set over several menus until it is changed or cleared, so one left over would run its
    // command in each later menu that has such an entry.
    QString m_strTrigger; // entry the menu hook triggers
};

void TestConfigView::initTestCase()
{
    // Needed once before any project is opened: a kind without a registered creator has its menu
    // entry disabled and makes no item, as newMenuFollowsRegisteredKinds() shows.
    WindowItem::registerAll();
    // Installed once for the whole run and not removed by cleanup(). It captures this object, so
    // it reads the members' current values each time a menu is run. The title is recorded before
    // the entry is triggered, because the triggered command may itself change items or run further
    // code.
    ChildWindowConfigViewer::setMenuHook([this](QMenu *pMenu) {
        m_lMenus.append(pMenu->title());
        if (QAction *pAction = menuEntry(pMenu, m_strTrigger))
            pAction->trigger();
    });
}

// The fixture is built anew for each row, so projects and windows don't carry over. The empty
// trigger matches no named entry, so by default a menu is recorded and no command runs.
void TestConfigView::init()
{
    m_pFixture = std::make_unique<ShellFixture>();
    m_lMenus.clear();
    m_strTrigger.clear();
}

void TestConfigView::cleanup()
{
    // The fixture goes first, which ends the items and windows while the globals still exist. The
    // hooks set by rename() and pictures() capture local variables by reference that are already
    // gone, so they must be removed before another test can call them.
    m_pFixture.reset();
    DialogRename::setScriptHook(nullptr);
    FileChooser::setHook(FileChooser::Hook());
    g_pCopiedConfigItem = nullptr;
}

void TestConfigView::newItems_data()
{
    // The slot is named as text and invoked through the meta-object. An empty key marks the kinds
    // for which no item is expected; the other expected columns are then not looked at.
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("title");

    // The project starts with ConfigItem1 and ConfigItem3, so the first free number is 2 and not
    // 4. No log viewer exists yet, hence LogViewer1.
    QTest::newRow("log viewer: named and titled, gap filled") << QByteArray("slotNewLogViewer") << "ConfigItem2"
                                                              << "LogViewerObject" << "LogViewer1" << "LogViewer1";
    QTest::newRow("plotter: named and titled") << QByteArray("slotNewPlotter") << "ConfigItem2" << "PlotterObject"
                                               << "PlotterObject1" << "PlotterObject1";
    QTest::newRow("user form: named and titled") << QByteArray("slotNewUserInterface") << "ConfigItem2"
                                                 << "UserInterfaceObject" << "UserInterface1" << "UserInterface1";
    // Filter1 and Filter2 are taken by the two items in the starting file, so the new filter
    // becomes Filter3. Unlike the rows above, the title does not follow the item name but the
    // settings key.
    QTest::newRow("filter: name from its first write, title its key") << QByteArray("slotNewFilterObject")
                                                                      << "ConfigItem2" << "FilterObject" << "Filter3"
                                                                      << "ConfigItem2";
    QTest::newRow("script object is a SimObject") << QByteArray("slotNewScriptObject") << "ConfigItem2" << "SimObject"
                                                  << "SimObject1" << "ConfigItem2";
    QTest::newRow("most object: no item, project written") << QByteArray("slotNewMostObject") << QString()
                                                           << QString() << QString() << QString();
    QTest::newRow("plugin object: no item, project written") << QByteArray("slotNewPluginObject") << QString()
                                                             << QString() << QString() << QString();
}

void TestConfigView::newItems()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, key);
    QFETCH(QString, type);
    QFETCH(QString, itemName);
    QFETCH(QString, title);

    Project *pProject = m_pFixture->openProject("[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\nTitle=A\n"
                                                "[ConfigItem3]\nItemType=FilterObject\nItemName=Filter2\nTitle=C\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    // Stands in for the right click that opens the background menu: the new item is placed at this
    // scene point, which is checked below both on the item and in the file.
    pView->getConfigScene()->m_pointRightButtonDown = QPointF(40, 60);
    // Returns false if the view has no slot of that name, so a misspelt row fails here. Caller and
    // view live in the same thread, so the slot has run completely when the call returns.
    QVERIFY(QMetaObject::invokeMethod(pView, slot.constData()));

    // The starting text has no Project group, so the key can be there only because the project was
    // written. This is checked before the branch because it also holds for the kinds that add no
    // item.
    QVERIFY(storedHas(pProject, QStringLiteral("Project/ProjectName")));
    // The two items of the file must be all there is, and the free number 2 must not have been
    // used for a half-written group.
    if (key.isEmpty()) {
        QCOMPARE(pView->m_lConfigItems.size(), 2);
        QVERIFY(!storedHas(pProject, QStringLiteral("ConfigItem2/ItemType")));
        return;
    }
    QCOMPARE(pView->m_lConfigItems.size(), 3);
    // New items are appended to the view's list, so the last one is the one just made. Other tests
    // here rely on the same order.
    ConfigItem *pItem = pView->m_lConfigItems.last();
    QCOMPARE(pItem->getSettingsKey(), key);
    QCOMPARE(pItem->QGraphicsPixmapItem::pos(), QPointF(40, 60));
    QCOMPARE(pItem->QGraphicsPixmapItem::scene(), pView->getConfigScene());
    QCOMPARE(stored(pProject, key + QStringLiteral("/ItemType")).toString(), type);
    QCOMPARE(stored(pProject, key + QStringLiteral("/ItemName")).toString(), itemName);
    QCOMPARE(stored(pProject, key + QStringLiteral("/Title")).toString(), title);
    QCOMPARE(stored(pProject, key + QStringLiteral("/Position")).toPointF(), QPointF(40, 60));
}

void TestConfigView::openByNumber()
{
    // The item's data is in group LogViewer3 itself; there is no ConfigItemN group pointing to it.
    // The number given to openLogViewer() is completed to that group name, which then serves as
    // the settings key.
    Project *pProject = m_pFixture->openProject("[LogViewer3]\nItemType=LogViewerObject\nTitle=Old\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    // The raw bytes are kept from before the call, so the comparison below also notices a rewrite
    // that merely reorders keys or adds defaults.
    const QByteArray baBefore = readFileBytes(pProject->getFileName());
    TraceCapture trace;
    pProject->openLogViewer(3);

    QCOMPARE(pView->m_lConfigItems.size(), 1);
    ConfigItem *pItem = pView->m_lConfigItems.first();
    QCOMPARE(pItem->getSettingsKey(), QStringLiteral("LogViewer3"));
    QCOMPARE(pItem->getTitle(), QStringLiteral("Old"));
    // The group has no ItemName, so the item gets the first free one, LogViewer1, and not
    // LogViewer3. The name is held in memory; the file is shown below to be unchanged.
    QCOMPARE(pItem->getItemName(), QStringLiteral("LogViewer1"));
    QVERIFY(trace.contains(QStringLiteral("ChildWindowConfigViewer::slotOpenLogViewer: 3")));
    QVERIFY(trace.contains(QStringLiteral("ChildWindowConfigViewer::slotOpenLogViewer: pConfigItem->m_strItemName=LogViewer1")));
    // The window the item opened is its only one.
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).size(), 1);
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).first(), pItem->getChildWindow());
    QCOMPARE(readFileBytes(pProject->getFileName()), baBefore); // the old group is used unchanged

    // The factory does not ask whether the group exists: a missing one gives an
    // item with default settings, and its window.
    pProject->openTranslatorObject(9);
    QCOMPARE(pView->m_lConfigItems.size(), 2);
    QCOMPARE(pView->m_lConfigItems.last()->getSettingsKey(), QStringLiteral("TranslatorObject9"));
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_TRANSLATOROBJECT).size(), 1);
}

void TestConfigView::deleteItems()
{
    // A chain L > B > C gives two lines. Deleting the middle item must therefore clear both an
    // incoming and an outgoing relation, and the item at each end must lose its reference.
    Project *pProject = m_pFixture->openProject(
        "[ConfigItem1]\nItemType=LogViewerObject\nItemName=LogViewer1\nTitle=L\nTargetItem=ConfigItem2\n"
        "[LogViewer1]\nHidden=false\n"
        "[ConfigItem2]\nItemType=FilterObject\nItemName=Filter1\nTitle=B\nTargetItem=ConfigItem3\n"
        "[Filter1]\nExpression1=x\n"
        "[ConfigItem3]\nItemType=FilterObject\nItemName=Filter2\nTitle=C\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    // QPointer turns null when the object is destroyed, which makes the deferred destruction
    // visible to the test without touching a dead object.
    QPointer<ConfigItem> pB = itemTitled(pView, QStringLiteral("B"));
    QPointer<ConfigItem> pL = itemTitled(pView, QStringLiteral("L"));
    QCOMPARE(pView->m_lConfigLines.size(), 2);

    // B is clicked and waits to connect: deleting it leaves nothing pointing to it.
    g_pLastClickedItem = pB;
    pView->m_pSingleConnectSender = pB;
    pView->m_pSingleConnectReceiver = pB;
    pView->slotDeleteObject();
    QCOMPARE(g_pLastClickedItem, nullptr);
    QCOMPARE(pView->m_pSingleConnectSender, nullptr);
    QCOMPARE(pView->m_pSingleConnectReceiver, nullptr);
    QVERIFY(!pView->m_lConfigItems.contains(pB.data()));
    QVERIFY(pView->m_lConfigLines.isEmpty());
    // Both groups must go: the one that describes the item in the view and the one named by its
    // ItemName, which holds the filter's own settings.
    QVERIFY(!storedHas(pProject, QStringLiteral("ConfigItem2/ItemType")));
    QVERIFY(!storedHas(pProject, QStringLiteral("Filter1/Expression1")));
    // B's own TargetItem disappeared with its group. That the list is empty also shows that L's
    // reference to ConfigItem2 was taken out of the file.
    QCOMPARE(storedRelations(pProject), QStringList());
    QCOMPARE(liveRelations(pView), QStringList());
    // Deleting leaves the item in the copy buffer.
    QCOMPARE(pView->m_strCopiedItemType, QStringLiteral("FilterObject"));
    QVERIFY(pView->m_lCopiedObjectKeys.contains(QStringLiteral("Expression1")));
    // The item has left the view at once, but the object itself may be destroyed later, when the
    // event loop runs, so this waits for it instead of checking immediately.
    NORVEX_TRY_VERIFY(!pB);

    // An item with a window: the window leaves the project and the tree.
    QPointer<ChildWindow> pWindow = pL->getChildWindow();
    // Counted before the deletion, as the tree may contain entries for other things. The test asks
    // for exactly one fewer and not for an absolute number.
    const int iEntries = pProject->getProjectTreeItem()->childCount();
    pView->deleteConfigItem(pL);
    QVERIFY(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).isEmpty());
    QCOMPARE(pProject->getProjectTreeItem()->childCount(), iEntries - 1);
    QVERIFY(!storedHas(pProject, QStringLiteral("LogViewer1/Hidden")));
    NORVEX_TRY_VERIFY(!pL);
    // Checked without waiting: once the item is gone, its window must be gone as well.
    QVERIFY(!pWindow);
    QCOMPARE(pView->m_lConfigItems.size(), 1);
}

void TestConfigView::deleteLines()
{
    // The text repeats the group ConfigItem1. Groups of the same name are merged on reading and a
    // later key replaces an earlier one, so a test can add to or change single items of
    // kThreeFilters by appending text.
    Project *pProject = m_pFixture->openProject(kThreeFilters + "[ConfigItem1]\nTargetItem=ConfigItem2, ConfigItem3\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    QCOMPARE(pView->m_lConfigLines.size(), 2);
    // The outgoing lines stand in the order of the TargetItem list, so index 0 leads to B and
    // index 1 to C. The pointers are fetched before anything is deleted; the one to B must not be
    // used after the next command.
    ConfigLine *pToB = itemTitled(pView, QStringLiteral("A"))->m_lLinesOut.value(0);
    ConfigLine *pToC = itemTitled(pView, QStringLiteral("A"))->m_lLinesOut.value(1);
    QCOMPARE(pToB->m_pTarget->getTitle(), QStringLiteral("B"));

    // The Delete key with the one selected line.
    pView->slotKeyReleased(QString(QChar(0x7F)), {pToB});
    QCOMPARE(storedRelations(pProject), QStringList{QStringLiteral("A>C")});
    QCOMPARE(liveRelations(pView), QStringList{QStringLiteral("A>C")});

    // The line menu's Delete on the clicked line.
    g_pLastClickedLine = pToC;
    pView->slotDeleteLine();
    QCOMPARE(g_pLastClickedLine, nullptr);
    QCOMPARE(storedRelations(pProject), QStringList());
    QVERIFY(pView->m_lConfigLines.isEmpty());

    // A line the view does not hold is left alone.
    ConfigLine stray(0, 0, 1, 1, nullptr, nullptr, true);
    pView->deleteConfigLine(&stray);
}

void TestConfigView::cloneCopiedItem()
{
    // The source carries one example of each kind of key: some that a clone takes over (Picture,
    // Active, Expression1, a nested key), some that it must not (Title, TargetItem), and Position,
    // which is replaced.
    Project *pProject = m_pFixture->openProject(
        "[ConfigItem1]\nItemType=FilterObject\nItemName=Filter12\nTitle=Src\nTargetItem=ConfigItem2\n"
        "Position=@Point(10 10)\nPicture=own.png\nActive=false\n"
        "[Filter12]\nExpression1=abc\nTitle=ObjectTitle\nSub\\Key=1\n"
        "[ConfigItem2]\nItemType=FilterObject\nItemName=Filter2\nTitle=T\n[Filter2]\nActive=true\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    ConfigItem *pSource = itemTitled(pView, QStringLiteral("Src"));
    g_pLastClickedItem = pSource;
    pView->slotCopyObject();
    QCOMPARE(g_pCopiedConfigItem, pSource);

    // Pasting uses the current mouse position, while new items use the point where the right
    // button went down. Setting the wrong one of the two would put the clone elsewhere.
    pView->getConfigScene()->m_pointMouse = QPointF(100, 50);
    pView->slotPasteObject();
    QCOMPARE(pView->m_lConfigItems.size(), 3);
    ConfigItem *pClone = pView->m_lConfigItems.last();
    QCOMPARE(pClone->getSettingsKey(), QStringLiteral("ConfigItem3"));
    // "Filter12" is cut back to "Filter" and the first free number is added. Filter12 and Filter2
    // are in use, so the result is Filter1.
    QCOMPARE(pClone->getItemName(), QStringLiteral("Filter1")); // digits stripped, numbering anew
    // Title is not copied, so the item falls back to its key. The list of stored keys below
    // confirms that no Title was written.
    QCOMPARE(pClone->getTitle(), QStringLiteral("ConfigItem3"));
    QCOMPARE(pClone->QGraphicsPixmapItem::pos(), QPointF(100, 50));
    QVERIFY(pClone->m_lTargets.isEmpty() && pClone->m_lSources.isEmpty() && pClone->m_lLinesOut.isEmpty());
    // The flag is taken over: the source has Active=false, so the clone starts inactive as well.
    QVERIFY(!pClone->isActive());

    Settings settings(pProject->getFileName(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("ConfigItem3"));
    QStringList lKeys = settings.allKeys();
    // allKeys() promises no useful order, so the keys are sorted before being compared as a list.
    lKeys.sort();
    QCOMPARE(lKeys, QStringList({"Active", "ItemName", "ItemType", "Picture", "Position"}));
    QCOMPARE(settings.value(QStringLiteral("Position")).toPointF(), QPointF(100, 50));
    // Groups nest, so this one has to be closed first. Otherwise the next beginGroup() would look
    // in ConfigItem3/Filter1.
    settings.endGroup();
    settings.beginGroup(QStringLiteral("Filter1"));
    lKeys = settings.allKeys();
    lKeys.sort();
    // The object's Title is dropped like the item's. In an INI file a backslash in a key separates
    // groups, so "Sub\Key" is read as "Sub/Key", and the nested key has to come along too.
    QCOMPARE(lKeys, QStringList({"Expression1", "Sub/Key"}));
    settings.endGroup();

    // Ctrl+V clones the copied item again.
    pView->slotKeyReleased(QString(QChar(0x16)), {});
    QCOMPARE(pView->m_lConfigItems.last()->getItemName(), QStringLiteral("Filter3"));
}

void TestConfigView::pasteDeletedItem()
{
    Project *pProject = m_pFixture->openProject(
        "[ConfigItem1]\nItemType=LogViewerObject\nItemName=LogViewer4\nTitle=Logger\nTargetItem=ConfigItem2\n"
        "[LogViewer4]\nTitle=Logger\nFont=Mono\n"
        "[ConfigItem2]\nItemType=FilterObject\nItemName=Filter1\nTitle=F\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();

    // Nothing to paste yet.
    pView->slotPasteObject();
    pView->slotKeyReleased(QString(QChar(0x16)), {});
    QCOMPARE(pView->m_lConfigItems.size(), 2);

    g_pLastClickedItem = itemTitled(pView, QStringLiteral("Logger"));
    pView->slotCopyObject();
    // Set again so that the delete does not depend on whether copying keeps the clicked item.
    g_pLastClickedItem = itemTitled(pView, QStringLiteral("Logger"));
    pView->slotDeleteObject();
    // The global pointer clears itself when the item is destroyed, which may happen only after the
    // event loop has run. The test must wait, or the next key would still find an item to clone.
    NORVEX_TRY_COMPARE(g_pCopiedConfigItem, nullptr); // gone with the item

    // The two ways of pasting differ here. Ctrl+V clones the live copied item and does nothing
    // without one, while slotPasteObject() falls back to the keys and values saved in the copy
    // buffer.
    pView->slotKeyReleased(QString(QChar(0x16)), {}); // Ctrl+V: nothing copied any more
    QCOMPARE(pView->m_lConfigItems.size(), 1);

    pView->slotPasteObject();
    QCOMPARE(pView->m_lConfigItems.size(), 2);
    ConfigItem *pPasted = pView->m_lConfigItems.last();
    QCOMPARE(pPasted->getSettingsKey(), QStringLiteral("ConfigItem1"));
    // The name is built from the item type and the first free number. cloneCopiedItem() shows the
    // other case, where a living source lends its own name with the digits removed.
    QCOMPARE(pPasted->getItemName(), QStringLiteral("LogViewerObject1"));
    QCOMPARE(pPasted->getTitle(), QStringLiteral("ConfigItem1"));
    QVERIFY(pPasted->m_lTargets.isEmpty());
    QVERIFY(!storedHas(pProject, QStringLiteral("ConfigItem1/Title")));
    QVERIFY(!storedHas(pProject, QStringLiteral("ConfigItem1/TargetItem")));
    // The settings saved from group LogViewer4 reappear under the new item name, so the object's
    // contents survive although its old group was deleted.
    QCOMPARE(stored(pProject, QStringLiteral("LogViewerObject1/Font")).toString(), QStringLiteral("Mono"));
    // The object group's "Title" is not pasted (the new item's window writes its own).
    QVERIFY(stored(pProject, QStringLiteral("LogViewerObject1/Title")).toString() != QLatin1String("Logger"));
}

void TestConfigView::keys_data()
{
    // Each row gives the selection and the key text, then what is left in the view, what the copy
    // buffer holds, which item counts as copied and how many message boxes appear. Buffer and
    // copied item are separate, since deleting fills the first without setting the second.
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("buffered"); // item name in the copy buffer
    QTest::addColumn<QString>("copied");   // title of g_pCopiedConfigItem
    QTest::addColumn<int>("boxes");

    // These are the control characters that the keys carry as text: 0x7F for Delete and 0x03 for
    // Ctrl+C. The view's command is chosen by this text.
    const QString strDelete(QChar(0x7F));
    const QString strCopy(QChar(0x03));
    QTest::newRow("Delete with one selected item deletes nothing") << QStringList{"A"} << strDelete
                                                                   << QStringList{"A", "B", "C"} << QString()
                                                                   << QString() << 0;
    // Each deletion overwrites the copy buffer. A goes first and B second, so the buffer ends with
    // B's item name, Filter2.
    QTest::newRow("Delete with two items deletes both, the second stays buffered")
        << QStringList{"A", "B"} << strDelete << QStringList{"C"} << "Filter2" << QString() << 0;
    QTest::newRow("Delete with nothing selected") << QStringList() << strDelete << QStringList{"A", "B", "C"}
                                                  << QString() << QString() << 0;
    QTest::newRow("Ctrl+C with three items only tells") << QStringList{"A", "B", "C"} << strCopy
                                                        << QStringList{"A", "B", "C"} << QString() << QString() << 1;
    QTest::newRow("Ctrl+C with one item copies it") << QStringList{"B"} << strCopy << QStringList{"A", "B", "C"}
                                                    << "Filter2" << "B" << 0;
    QTest::newRow("other keys do nothing") << QStringList{"A", "B"} << "x" << QStringList{"A", "B", "C"} << QString()
                                           << QString() << 0;
}

void TestConfigView::keys()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, text);
    QFETCH(QStringList, remaining);
    QFETCH(QString, buffered);
    QFETCH(QString, copied);
    QFETCH(int, boxes);

    Project *pProject = m_pFixture->openProject(kThreeFilters);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    QList<QGraphicsItem *> lSelected;
    // The selection is handed over as a list, so the items need not be selected in the scene.
    // keysThroughTheView() covers the way through real events.
    for (const QString &strTitle : selected)
        lSelected.append(itemTitled(pView, strTitle));
    // Must exist before the key is handled, so that the message box is recorded and does not wait
    // for a user.
    MsgBoxAnswers answers;
    pView->slotKeyReleased(text, lSelected);

    QStringList lRemaining;
    for (ConfigItem *pItem : std::as_const(pView->m_lConfigItems))
        lRemaining.append(pItem->getTitle());
    QCOMPARE(lRemaining, remaining);
    const QStringList lTitles{"A", "B", "C"};
    // Goes through all three items, so that it proves both that the removed groups are gone and
    // that the others stayed. Title index 0 belongs to ConfigItem1, hence the plus one.
    for (int i = 0; i < lTitles.size(); ++i)
        QCOMPARE(storedHas(pProject, QStringLiteral("ConfigItem%1/ItemType").arg(i + 1)), remaining.contains(lTitles.at(i)));
    // The copied keys and values are two lists that run in parallel: the position of a key gives
    // its value. An index of -1 means that nothing was buffered and is mapped to the empty name in
    // the rows.
    const int iName = pView->m_lCopiedKeys.indexOf(QStringLiteral("ItemName"));
    QCOMPARE(iName < 0 ? QString() : pView->m_lCopiedValues.at(iName).toString(), buffered);
    QCOMPARE(g_pCopiedConfigItem ? g_pCopiedConfigItem->getTitle() : QString(), copied);
    QCOMPARE(answers.boxes().size(), boxes);
    if (boxes) {
        QCOMPARE(answers.boxes().first().eKind, MsgBox::Information);
        QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Copy ConfigItem"));
        QCOMPARE(answers.boxes().first().strText, QStringLiteral("You can't copy multiple items at once!"));
    }
}

void TestConfigView::keysThroughTheView()
{
    Project *pProject = m_pFixture->openProject(kThreeFilters);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    itemTitled(pView, QStringLiteral("A"))->QGraphicsPixmapItem::setSelected(true);
    itemTitled(pView, QStringLiteral("C"))->QGraphicsPixmapItem::setSelected(true);
    // The text is given explicitly because it decides the command, and only the release is sent,
    // as that is the event the view acts on. sendEvent() returns after the event was handled, so
    // the result can be checked directly.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
    QCoreApplication::sendEvent(pView->getConfigView(), &release);
    QCOMPARE(pView->m_lConfigItems.size(), 1);
    QCOMPARE(pView->m_lConfigItems.first()->getTitle(), QStringLiteral("B"));

    // Keys as synthesized events carry them: Ctrl+C with the text "c", Ctrl+V with "v".
    ConfigItem *pB = pView->m_lConfigItems.first();
    pB->QGraphicsPixmapItem::setSelected(true);
    // Unlike the 0x03 in keys_data(), the click sends a plain "c" together with the Ctrl modifier.
    // The view has to accept both forms.
    QTest::keyClick(pView->getConfigView(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(g_pCopiedConfigItem, pB);
    QTest::keyClick(pView->getConfigView(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(pView->m_lConfigItems.size(), 2);
    // Without Ctrl the letters are no commands.
    QTest::keyClick(pView->getConfigView(), Qt::Key_V);
    QCOMPARE(pView->m_lConfigItems.size(), 2);
}

void TestConfigView::rename_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("title");
    QTest::newRow("ok renames") << true << "Renamed";
    QTest::newRow("cancel keeps the title, the project is still written") << false << "B";
}

void TestConfigView::rename()
{
    QFETCH(bool, ok);
    QFETCH(QString, title);
    Project *pProject = m_pFixture->openProject(kThreeFilters);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    QString strDialogTitle;
    // The hook answers the dialog in place of a user and captures the locals by reference. The
    // title is carried out through strDialogTitle and compared after the command, which also shows
    // that the hook was called at all.
    DialogRename::setScriptHook([&](DialogRename *pDialog) {
        strDialogTitle = pDialog->windowTitle();
        QCOMPARE(pDialog->lineEdit1()->text(), QStringLiteral("B"));
        pDialog->answer(QStringLiteral("Renamed"), QString(), ok);
    });
    g_pLastClickedItem = itemTitled(pView, QStringLiteral("B"));
    pView->slotRenameObject();
    QCOMPARE(strDialogTitle, QStringLiteral("Rename ConfigItem2"));
    QCOMPARE(g_pLastClickedItem->getTitle(), title);
    QCOMPARE(stored(pProject, QStringLiteral("ConfigItem2/Title")).toString(), title);
    // Holds for both rows: a cancelled dialog keeps the title but the project file is written all
    // the same.
    QVERIFY(storedHas(pProject, QStringLiteral("Project/ProjectName")));
}

void TestConfigView::pictures()
{
    Project *pProject = m_pFixture->openProject(kThreeFilters);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    ConfigItem *pItem = itemTitled(pView, QStringLiteral("A"));
    // Set by hand so that the test has a known picture to fall back to. "Del Pixmap" is offered
    // while the current picture differs from it.
    pItem->m_strDefaultPicture = QStringLiteral("./images/filter.png");
    QVERIFY(QDir(m_pFixture->dirPath()).mkpath(QStringLiteral("pics")));
    const QString strPicture = m_pFixture->dirPath() + QStringLiteral("/pics/mine.png");
    QImage image(64, 128, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(strPicture));

    FileChooser::Request request{};
    // Keeps a copy of what the view asked for and answers with the test picture, so no file dialog
    // opens. The same hook serves the second call after the project has moved.
    FileChooser::setHook([&](const FileChooser::Request &r) {
        request = r;
        return strPicture;
    });
    g_pLastClickedItem = pItem;
    pView->slotSetObjectPixmap();
    QCOMPARE(request.strCaption, QStringLiteral("Open PNG file"));
    QCOMPARE(request.strDirectory, m_pFixture->dirPath());
    QCOMPARE(request.strFilter, QStringLiteral("PNG files (*.png)"));
    QCOMPARE(pItem->m_strPicture, QStringLiteral("pics/mine.png"));
    // The picture is scaled to a height of 48 with its proportions kept: 64 x 128 becomes 64 * 48
    // / 128 = 24 wide.
    QCOMPARE(pItem->pixmap().size(), QSize(24, 48));
    QCOMPARE(stored(pProject, QStringLiteral("ConfigItem1/Picture")).toString(), QStringLiteral("pics/mine.png"));

    // The caller owns the menu, so it is held in a unique_ptr. Menus are built for the state at
    // the time of the call, which is why a new one is made after each change.
    std::unique_ptr<QMenu> pMenu(pView->createContextMenu());
    QVERIFY(menuEntry(pMenu.get(), QStringLiteral("Del Pixmap")));
    pView->slotDelObjectPixmap();
    QCOMPARE(pItem->m_strPicture, pItem->m_strDefaultPicture);
    // The key is removed, not overwritten with the default path, so the stored project says
    // nothing about the picture any more.
    QVERIFY(!storedHas(pProject, QStringLiteral("ConfigItem1/Picture")));
    pMenu.reset(pView->createContextMenu());
    QVERIFY(!menuEntry(pMenu.get(), QStringLiteral("Del Pixmap")));

    // After the project moved to another folder, a picture is stored relative to it.
    QVERIFY(QDir(m_pFixture->dirPath()).mkpath(QStringLiteral("moved")));
    const QString strMoved = m_pFixture->dirPath() + QStringLiteral("/moved/project.nvp");
    QVERIFY(QFile::copy(pProject->getFileName(), strMoved));
    // From here on stored() reads the copy in the new folder, as it asks the project for its file
    // name.
    pProject->setFileName(strMoved);
    pView->slotSetObjectPixmap();
    QCOMPARE(request.strDirectory, m_pFixture->dirPath() + QStringLiteral("/moved"));
    // The picture stayed in pics beside the folder "moved", so the path relative to the project
    // file now has to climb up one level.
    QCOMPARE(pItem->m_strPicture, QStringLiteral("../pics/mine.png"));
    QCOMPARE(stored(pProject, QStringLiteral("ConfigItem1/Picture")).toString(), QStringLiteral("../pics/mine.png"));

    // Nothing chosen: nothing changes.
    FileChooser::setHook([](const FileChooser::Request &) { return QString(); });
    pView->slotSetObjectPixmap();
    QCOMPARE(pItem->m_strPicture, QStringLiteral("../pics/mine.png"));
}

void TestConfigView::activeFlags()
{
    Project *pProject = m_pFixture->openProject(kThreeFilters + "[ConfigItem1]\nTargetItem=ConfigItem2\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    ConfigItem *pA = itemTitled(pView, QStringLiteral("A"));

    // slotActivateObject() has no argument: it toggles the clicked item, so calling it twice leads
    // back to the starting state. An item without an Active key starts as active.
    g_pLastClickedItem = pA;
    pView->slotActivateObject();
    QVERIFY(!pA->isActive());
    QCOMPARE(pA->QGraphicsPixmapItem::opacity(), 0.25);
    QCOMPARE(stored(pProject, QStringLiteral("ConfigItem1/Active")).toBool(), false);
    pView->slotActivateObject();
    QCOMPARE(stored(pProject, QStringLiteral("ConfigItem1/Active")).toBool(), true);

    // The item is cleared first, so that a line alone is clicked, which is the state that a click
    // on a line leaves behind, as mouse() shows.
    g_pLastClickedItem = nullptr;
    g_pLastClickedLine = pA->m_lLinesOut.first();
    pView->slotActivateLine();
    QVERIFY(!g_pLastClickedLine->isActive());
    // A line's state is not stored in a group of its own but as the suffix ".inactive" on the
    // target's name in the sender's TargetItem list.
    QCOMPARE(storedRelations(pProject), QStringList{QStringLiteral("A>B(off)")});
    pView->slotActivateLine();
    QCOMPARE(storedRelations(pProject), QStringList{QStringLiteral("A>B")});
    g_pLastClickedLine = nullptr;
    pView->slotActivateLine(); // nothing clicked: nothing happens
}

void TestConfigView::menus_data()
{
    QTest::addColumn<int>("clicked"); // 0 item, 1 line, 2 nothing
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries");

    // Item A is a filter and has no window here, so the menu has neither "Attach" nor "Detach".
    // The first entry, the title, is disabled and works as a heading.
    QTest::newRow("active item without window")
        << 0 << QByteArray() << "ConfigItem"
        << QStringList{"A(off)", "-", "Set Inactive", "-", "Rename", "Set Pixmap"} + kItemMenuTail;
    // The extra text repeats ConfigItem1 and so turns A into a log viewer, while the title and
    // position from kThreeFilters remain. Its picture is set in the file, which makes "Del Pixmap"
    // appear.
    QTest::newRow("inactive item with its window attached and a picture of its own")
        << 0 << QByteArray("[ConfigItem1]\nItemType=LogViewerObject\nItemName=LogViewer1\nActive=false\n"
                           "Picture=./images/filter.png\n")
        << "ConfigItem"
        << QStringList{"A(off)", "-", "Set Active", "-", "Detach", "Rename", "Set Pixmap", "Del Pixmap"} + kItemMenuTail;
    QTest::newRow("item with its window detached")
        << 0 << QByteArray("[ConfigItem1]\nItemType=LogViewerObject\nItemName=LogViewer1\n[LogViewer1]\nDetached=true\n")
        << "ConfigItem"
        << QStringList{"A(off)", "-", "Set Inactive", "-", "Attach", "Rename", "Set Pixmap"} + kItemMenuTail;
    QTest::newRow("active line") << 1 << QByteArray() << "ConfigLine"
                                 << QStringList{"ConfigLine(off)", "-", "Set Inactive", "-", "Delete"};
    // Replaces the TargetItem that menus() writes before it, so there is still a single line from
    // A to B, now inactive.
    QTest::newRow("inactive line") << 1 << QByteArray("[ConfigItem1]\nTargetItem=ConfigItem2.inactive\n")
                                   << "ConfigLine" << QStringList{"ConfigLine(off)", "-", "Set Active", "-", "Delete"};
    // The order and the mnemonics are part of the expectation. A kind added to the menu has to be
    // added here and in the count in newMenuFollowsRegisteredKinds().
    QTest::newRow("background") << 2 << QByteArray() << "ConfigView"
                                << QStringList{"ConfigViewer: ConfigViewer(off)",
                                               "-",
                                               "&Rename ConfigViewer",
                                               "-",
                                               "&Move ConfigViewer",
                                               "-",
                                               "Paste",
                                               "-",
                                               "New &ComObject",
                                               "New &AudioObject",
                                               "New &ZemaCanObject",
                                               "New Opto&lyzerObject",
                                               "New &MostObject",
                                               "New &DltObject",
                                               "New &Plotter",
                                               "New &TestObject",
                                               "New &TranslatorObject",
                                               "New &FilterObject",
                                               "New &EditorObject",
                                               "New &ScriptObject",
                                               "New &TraceViewer",
                                               "New Log&Viewer",
                                               "New &TerminalObject",
                                               "New &UserInterface"};
}

void TestConfigView::menus()
{
    QFETCH(int, clicked);
    QFETCH(QByteArray, extra);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);

    // The order of the parts matters: the row's text comes last, so its keys win over the relation
    // and the item kinds set before it.
    Project *pProject = m_pFixture->openProject(kThreeFilters + "[ConfigItem1]\nTargetItem=ConfigItem2\n" + extra);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    ConfigItem *pA = itemTitled(pView, QStringLiteral("A"));
    // createContextMenu() picks the menu from these two globals: the item, the line, or the
    // background if both are null. Both are set each time, so nothing from an earlier row can
    // decide.
    g_pLastClickedItem = clicked == 0 ? pA : nullptr;
    g_pLastClickedLine = clicked == 1 ? pA->m_lLinesOut.first() : nullptr;
    std::unique_ptr<QMenu> pMenu(pView->createContextMenu());
    QCOMPARE(pMenu->title(), title);
    QCOMPARE(menuTexts(pMenu.get()), entries);
    if (clicked == 1)
        QVERIFY(g_pLastClickedLine->isSelected()); // the line menu selects its line
    if (clicked == 2)
        QCOMPARE(pMenu->parentWidget(), pView->getConfigView());
    g_pLastClickedItem = nullptr;
    g_pLastClickedLine = nullptr;
}

void TestConfigView::newMenuFollowsRegisteredKinds()
{
    // Every kind of the menu is listed; the ones without a registered creator
    // are disabled, and registering a creator enables the entry and makes its
    // item. The two board kinds, which never have an item class, are enabled
    // and add nothing.
    Project *pProject = m_pFixture->openProject(QByteArray());
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    // Builds the background menu and returns the texts of its "New ..." entries, adding the
    // disabled ones to the given list. It does not empty that list, so a caller that reuses it has
    // to clear it first.
    auto newEntries = [pView](QStringList *pDisabled, const QString &strScreenshot = QString()) {
        g_pLastClickedItem = nullptr;
        g_pLastClickedLine = nullptr;
        std::unique_ptr<QMenu> pMenu(pView->createContextMenu());
        if (!strScreenshot.isEmpty())
            pMenu->grab().save(screenshotFile(strScreenshot));
        QStringList lTexts;
        for (const QAction *pAction : pMenu->actions()) {
            if (!pAction->text().startsWith(QLatin1String("New ")))
                continue;
            lTexts.append(pAction->text());
            if (!pAction->isEnabled())
                pDisabled->append(pAction->text());
        }
        return lTexts;
    };

    // Plotter is used as the example of a missing creator. The change is global and would affect
    // the tests that follow, so the guard below registers everything again.
    ConfigItemFactory::unregisterKind(ConfigItem::IT_PLOTTEROBJECT);
    // A failing check returns from the function at once. The guard therefore has to be in place
    // right after the kind was removed, so that the creators are restored on every way out.
    const auto restore = qScopeGuard([] { WindowItem::registerAll(); });
    QStringList lDisabled;
    const QStringList lTexts = newEntries(&lDisabled, QStringLiteral("configview-background-menu.png"));
    QCOMPARE(lTexts.size(), 16);
    // Compares the menu with the factory's own table in the other direction: each kind with an
    // item type must have its entry. Kinds marked IT_INVALID are left out of this check.
    for (const ConfigItemKind &kind : ConfigItemFactory::kinds()) {
        if (kind.eItemType != ConfigItem::IT_INVALID)
            QVERIFY2(lTexts.contains(kind.strMenuText), qPrintable(kind.strItemType));
    }
    QCOMPARE(lDisabled, QStringList{"New &Plotter"});
    // A disabled entry's kind makes nothing, even when asked directly.
    pView->slotNewPlotter();
    QVERIFY(pView->m_lConfigItems.isEmpty());
    const bool bChanged = pProject->changed();
    // These commands leave no item behind, so the trace is the one proof that the entry reached
    // its slot. A fresh capture for each pair keeps the trace of the first from satisfying the
    // check for the second.
    for (const auto &[pszEntry, pszSlot] : {std::pair{"New Opto&lyzerObject", "slotNewOptolyzerObject"},
                                            std::pair{"New &MostObject", "slotNewMostObject"}}) {
        TraceCapture trace;
        m_strTrigger = QLatin1String(pszEntry);
        pView->openContextMenu(QPoint());
        QVERIFY2(trace.contains(QLatin1String(pszSlot)), pszSlot);
        QVERIFY(pView->m_lConfigItems.isEmpty());
    }
    // Compared with the state noted before, as the project could already have been marked as
    // changed for other reasons.
    QCOMPARE(pProject->changed(), bChanged);
    m_strTrigger.clear();

    QStringList lMade;
    // The creator notes the key it was called with, so the test sees that it ran once, and with
    // the first free key ConfigItem1. It captures a local list, which is one more reason for the
    // guard to replace it at the end.
    ConfigItemFactory::registerKind(ConfigItem::IT_PLOTTEROBJECT,
                                    [&lMade](ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strFile,
                                             QString strKey) -> ConfigItem * {
                                        lMade.append(strKey);
                                        return new RecordingItem(ConfigItem::IT_PLOTTEROBJECT, pScene, pItems, strFile,
                                                                 strKey);
                                    });
    lDisabled.clear();
    newEntries(&lDisabled);
    QVERIFY(lDisabled.isEmpty());
    pView->getConfigScene()->m_pointRightButtonDown = QPointF(10, 20);
    m_strTrigger = QStringLiteral("New &Plotter");
    pView->openContextMenu(QPoint());
    QCOMPARE(lMade, QStringList{QStringLiteral("ConfigItem1")});
    QCOMPARE(pView->m_lConfigItems.size(), 1);
    QCOMPARE(pView->m_lConfigItems.first()->getTitle(), QStringLiteral("PlotterObject1"));
}

void TestConfigView::menuEntriesRunCommands()
{
    // B is turned from a filter into a log viewer by the repeated group, which gives the test an
    // item with a window next to two without.
    Project *pProject = m_pFixture->openProject(
        kThreeFilters + "[ConfigItem2]\nItemType=LogViewerObject\nItemName=LogViewer1\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();

    // Background: a new log viewer where the right button went down.
    pView->getConfigScene()->m_pointRightButtonDown = QPointF(300, 200);
    m_strTrigger = QStringLiteral("New Log&Viewer");
    // The point given here is where the menu opens. The new item's place comes from the
    // right-button point set above, so the two are chosen different to show which one counts.
    pView->openContextMenu(QPoint(50, 60));
    QCOMPARE(m_lMenus, QStringList{QStringLiteral("ConfigView")});
    QCOMPARE(pView->m_lConfigItems.last()->getTitle(), QStringLiteral("LogViewer2"));
    QCOMPARE(pView->m_lConfigItems.last()->QGraphicsPixmapItem::pos(), QPointF(300, 200));

    // Item: detach and attach its window; the state is written.
    ConfigItem *pB = itemTitled(pView, QStringLiteral("B"));
    g_pLastClickedItem = pB;
    m_strTrigger = QStringLiteral("Detach");
    pView->openContextMenu(QPoint());
    // The window changes state through the menu entry, and the entry's name changes with it: after
    // "Detach" the next menu offers "Attach", so the second trigger would find nothing if the
    // first had failed.
    QVERIFY(pB->getChildWindow()->isDetached());
    QCOMPARE(stored(pProject, QStringLiteral("LogViewer1/Detached")).toBool(), true);
    m_strTrigger = QStringLiteral("Attach");
    pView->openContextMenu(QPoint());
    QVERIFY(!pB->getChildWindow()->isDetached());
    QCOMPARE(stored(pProject, QStringLiteral("LogViewer1/Detached")).toBool(), false);

    // Background: rename and move the view itself.
    g_pLastClickedItem = nullptr;
    DialogRename::setScriptHook([](DialogRename *pDialog) { pDialog->answer(QStringLiteral("Scene"), QString(), true); });
    m_strTrigger = QStringLiteral("&Rename ConfigViewer");
    pView->openContextMenu(QPoint());
    QCOMPARE(pView->getTitle(), QStringLiteral("Scene"));
    QCOMPARE(stored(pProject, QStringLiteral("ConfigViewer/Title")).toString(), QStringLiteral("Scene"));
    m_strTrigger = QStringLiteral("&Move ConfigViewer");
    pView->openContextMenu(QPoint());
    QCOMPARE(pView->getSubWindow()->pos(), QPoint(20, 35));
    // The stored geometry must have followed the subwindow, so the position is checked both on the
    // window and in the file.
    QCOMPARE(stored(pProject, QStringLiteral("ConfigViewer/Geometry")).toRect().topLeft(), QPoint(20, 35));
}

void TestConfigView::relations_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("relations"); // with A clicked; before: A>B, C>A

    // A is part of the selection as well as the clicked item. It must not be connected to itself,
    // and the existing A>B must not be doubled.
    QTest::newRow("connect receivers: A sends to B and C") << QByteArray("slotConnectReceivers")
                                                           << QStringList{"A", "B", "C"}
                                                           << QStringList{"A>B", "A>C", "C>A"};
    QTest::newRow("connect senders: B and C send to A") << QByteArray("slotConnectSenders")
                                                        << QStringList{"A", "B", "C"}
                                                        << QStringList{"A>B", "B>A", "C>A"};
    QTest::newRow("connect with nothing selected changes nothing") << QByteArray("slotConnectReceivers")
                                                                   << QStringList() << QStringList{"A>B", "C>A"};
    // The clicked item alone means "all of them": with no partner selected, every target of A is
    // dropped. With a partner selected, as in the next row, the command is limited to that
    // partner.
    QTest::newRow("disconnect receivers, A alone: its targets go, senders stay")
        << QByteArray("slotDisconnectReceivers") << QStringList{"A"} << QStringList{"C>A"};
    QTest::newRow("disconnect receiver B") << QByteArray("slotDisconnectReceivers") << QStringList{"A", "B"}
                                           << QStringList{"C>A"};
    QTest::newRow("disconnect senders, A alone: its senders go, targets stay")
        << QByteArray("slotDisconnectSenders") << QStringList{"A"} << QStringList{"A>B"};
    QTest::newRow("disconnect sender C") << QByteArray("slotDisconnectSenders") << QStringList{"A", "C"}
                                         << QStringList{"A>B"};
    // B receives from A but does not send to it. Asking to disconnect it as a sender must leave
    // the relation in the other direction alone.
    QTest::newRow("disconnect a sender that is none") << QByteArray("slotDisconnectSenders") << QStringList{"A", "B"}
                                                      << QStringList{"A>B", "C>A"};
}

void TestConfigView::relations()
{
    QFETCH(QByteArray, slot);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, relations);

    Project *pProject = m_pFixture->openProject(kThreeFilters + "[ConfigItem1]\nTargetItem=ConfigItem2\n"
                                                                "[ConfigItem3]\nTargetItem=ConfigItem1\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    // The relation commands read their partners from the scene's selection and their centre from
    // the clicked item, so both have to be set up. A may be in the selection or not, depending on
    // the row.
    for (const QString &strTitle : selected)
        itemTitled(pView, strTitle)->QGraphicsPixmapItem::setSelected(true);
    g_pLastClickedItem = itemTitled(pView, QStringLiteral("A"));
    QVERIFY(QMetaObject::invokeMethod(pView, slot.constData()));
    QCOMPARE(liveRelations(pView), relations);
    QCOMPARE(storedRelations(pProject), relations); // every command writes the file
}

void TestConfigView::mouse()
{
    Project *pProject = m_pFixture->openProject(kThreeFilters + "[ConfigItem1]\nTargetItem=ConfigItem2\n");
    m_pFixture->m_mainWindow.resize(900, 600);
    m_pFixture->m_mainWindow.show();
    // The clicks below are aimed at scene points mapped to the viewport. The mapping is settled
    // once the window is shown and laid out, so this has to come before the points are computed.
    QVERIFY(QTest::qWaitForWindowExposed(&m_pFixture->m_mainWindow, testDeadlineMs()));
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    ConfigView *pGraphicsView = pView->getConfigView();
    QWidget *pViewport = pGraphicsView->viewport();
    qint64 iNow = 1000;
    // Replaces the real time by iNow, so double clicks depend on the numbers below and not on the
    // speed of the machine.
    pGraphicsView->m_timerClick.setClock([&iNow] { return iNow; });
    auto at = [&](QPointF point) { return pGraphicsView->mapFromScene(point); };
    // An unchecked cast, needed to reach the counter of configure calls. It relies on filter items
    // being created as RecordingItem.
    auto *pA = static_cast<RecordingItem *>(itemTitled(pView, QStringLiteral("A")));
    // A picture to click on: 48 pixels at scale 0.75.
    for (ConfigItem *pItem : std::as_const(pView->m_lConfigItems))
        pItem->setPixmap(QStringLiteral("./images/filter.png"));
    // 48 pixels at scale 0.75 cover 36 scene units, so 18 is the middle of an item. B starts at x
    // = 200, hence 218.
    const QPoint pointA = at(QPointF(18, 18));
    const QPoint pointB = at(QPointF(218, 18));
    // Lies on the line in the gap between A, which ends at x = 36, and B, which starts at 200. A
    // point nearer to either end would hit an item.
    const QPoint pointLine = at(QPointF(124, 24));
    const QPoint pointEmpty = at(QPointF(124, 160));

    // Two releases on an item within 250 ms open its configure dialog; 251 ms do not.
    QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, pointA);
    QCOMPARE(g_pLastClickedItem, pA);
    QCOMPARE(pA->m_iConfigureCalls, 0);
    // Exactly at the limit, which still counts as a double click. The step of 251 further down is
    // the first that does not, so the two together pin the boundary.
    iNow += 250;
    QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, pointA);
    QCOMPARE(pA->m_iConfigureCalls, 1);
    iNow += 251;
    QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, pointA);
    QCOMPARE(pA->m_iConfigureCalls, 1);
    QVERIFY(m_lMenus.isEmpty());

    // The right button: the item's menu, the line's menu after the line was clicked, the background menu.
    iNow += 1000;
    QTest::mouseClick(pViewport, Qt::RightButton, Qt::NoModifier, pointB);
    QCOMPARE(m_lMenus, QStringList{QStringLiteral("ConfigItem")});
    iNow += 1000;
    QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, pointLine);
    QCOMPARE(g_pLastClickedLine, pA->m_lLinesOut.first());
    // Clicking a line must clear the clicked item. The two globals choose the menu, so a leftover
    // item would bring up the wrong one at the next right click.
    QCOMPARE(g_pLastClickedItem, nullptr);
    iNow += 1000;
    m_lMenus.clear();
    QTest::mouseClick(pViewport, Qt::RightButton, Qt::NoModifier, pointLine);
    QCOMPARE(m_lMenus, QStringList{QStringLiteral("ConfigLine")});
    m_lMenus.clear();
    iNow += 1000;
    QTest::mouseClick(pViewport, Qt::RightButton, Qt::NoModifier, pointEmpty);
    QCOMPARE(m_lMenus, QStringList{QStringLiteral("ConfigView")});
    QCOMPARE(pView->getConfigScene()->m_pointRightButtonDown, QPointF(124, 160));

    // Two-click connect: A waits for a sender, a click on B completes it and is written.
    iNow += 1000;
    // selectedItems() returns a list of its own, so items can be deselected while going through
    // it. A has to be the sole selected item for what follows, since a second one would be
    // connected at once.
    for (QGraphicsItem *pSelected : pView->getConfigScene()->selectedItems())
        pSelected->setSelected(false);
    pA->QGraphicsPixmapItem::setSelected(true);
    g_pLastClickedItem = pA;
    pView->slotConnectSenders();
    // With no partner selected the command does not fail but remembers A and waits. The next left
    // click on another item supplies the sender, so clicking B gives B>A.
    QCOMPARE(pView->m_pSingleConnectSender, pA);
    QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, pointB);
    QCOMPARE(pView->m_pSingleConnectSender, nullptr);
    QCOMPARE(storedRelations(pProject), QStringList({"A>B", "B>A"}));
    // Waiting for a receiver and clicking the waiting item itself cancels.
    iNow += 1000;
    pView->singleConnectReceiver(pA);
    QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, pointA);
    QCOMPARE(pView->m_pSingleConnectReceiver, nullptr);
    QCOMPARE(storedRelations(pProject), QStringList({"A>B", "B>A"}));

    // Dragging an item writes its new place.
    iNow += 1000;
    const QPoint pointC = at(QPointF(418, 18));
    // Sent as press, move and release, because the position is written when the drag ends. The
    // exact distance is not checked; the test asks that the item moved and that the file agrees
    // with it.
    QTest::mousePress(pViewport, Qt::LeftButton, Qt::NoModifier, pointC);
    QTest::mouseMove(pViewport, pointC + QPoint(10, 30));
    QTest::mouseRelease(pViewport, Qt::LeftButton, Qt::NoModifier, pointC + QPoint(10, 30));
    const QPointF pointMoved = itemTitled(pView, QStringLiteral("C"))->QGraphicsPixmapItem::pos();
    QVERIFY(pointMoved != QPointF(400, 0));
    QCOMPARE(stored(pProject, QStringLiteral("ConfigItem3/Position")).toPointF(), pointMoved);

    // "Delete" from an item's menu: the item goes and no background menu follows.
    iNow += 1000;
    m_lMenus.clear();
    m_strTrigger = QStringLiteral("Delete");
    // The item is no longer at x = 400, so the click is aimed at the place it was dragged to, plus
    // 18 to reach its middle.
    QTest::mouseClick(pViewport, Qt::RightButton, Qt::NoModifier, at(pointMoved + QPointF(18, 18)));
    QCOMPARE(m_lMenus, QStringList{QStringLiteral("ConfigItem")});
    QVERIFY(!itemTitled(pView, QStringLiteral("C")));
    m_strTrigger.clear();

    // Focus on the graphics view selects the view's tree entry.
    QFocusEvent focus(QEvent::FocusIn);
    // The event is sent directly to the view, so the result does not depend on whether the system
    // gave the window the focus.
    QCoreApplication::sendEvent(pGraphicsView, &focus);
    QCOMPARE(m_pFixture->explorer().selectedItems(),
             QList<QTreeWidgetItem *>{static_cast<QTreeWidgetItem *>(pView->getProjectTreeItem())});
}

void TestConfigView::toolBarAndHelp()
{
    Project *pProject = m_pFixture->openProject(kThreeFilters);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    QToolBar *pToolBar = pView->getToolBar();
    QVERIFY(pToolBar);
    QCOMPARE(pToolBar->actions().size(), 1);
    QCOMPARE(pToolBar->actions().first()->text(), QStringLiteral("ConfigViewer Help"));

    // Created before the entry is triggered, so that the address is recorded instead of opening a
    // browser.
    UrlRecorder urls;
    pToolBar->actions().first()->trigger();
    QCOMPARE(urls.urls().size(), 1);
    QCOMPARE(urls.urls().first(), QUrl::fromLocalFile(m_pFixture->m_appDir.path() + QStringLiteral("/doc/html/pageConfigViewer.html")));

    // Showing the view's tool bar shows the clicked item's, or hides every item's.
    ConfigItem *pA = itemTitled(pView, QStringLiteral("A"));
    ConfigItem *pB = itemTitled(pView, QStringLiteral("B"));
    // Shown in advance, as otherwise the check below that every item's tool bar is hidden would
    // prove nothing for B.
    pB->toolBar()->show();
    g_pLastClickedItem = pA;
    pView->showToolBar(true);
    // isHidden() tells whether the widget itself was hidden. isVisible() would also depend on its
    // parents, and the main window is not shown in this test.
    QVERIFY(!pToolBar->isHidden());
    QVERIFY(!pA->toolBar()->isHidden());
    g_pLastClickedItem = nullptr;
    pView->showToolBar(true);
    QVERIFY(pA->toolBar()->isHidden() && pB->toolBar()->isHidden());
    pView->showToolBar(false);
    QVERIFY(pToolBar->isHidden());
}

void TestConfigView::screenshots()
{
    // Covers in one picture an active relation, an inactive one (Rewrite to Log), an inactive item
    // and different kinds of items. The log viewer's window is hidden so that it does not cover
    // the view.
    Project *pProject = m_pFixture->openProject(
        "[Project]\nProjectName=Bench\n"
        "[ConfigViewer]\nGeometry=@Rect(0 0 620 380)\n"
        "[ConfigItem1]\nItemType=ComObject\nItemName=ComDevice1\nTitle=Serial\nPosition=@Point(20 40)\n"
        "Picture=./images/rs232.png\nTargetItem=ConfigItem2, ConfigItem3\n"
        "[ConfigItem2]\nItemType=FilterObject\nItemName=Filter1\nTitle=Errors\nPosition=@Point(220 0)\n"
        "Picture=./images/filter.png\nTargetItem=ConfigItem4\n"
        "[ConfigItem3]\nItemType=EditorObject\nItemName=Editor1\nTitle=Rewrite\nPosition=@Point(220 140)\n"
        "Picture=./images/editor.png\nTargetItem=ConfigItem4.inactive\n"
        "[ConfigItem4]\nItemType=LogViewerObject\nItemName=LogViewer1\nTitle=Log\nPosition=@Point(420 70)\n"
        "[LogViewer1]\nHidden=true\n"
        "[ConfigItem5]\nItemType=SimObject\nItemName=SimObject1\nTitle=Script (off)\nPosition=@Point(20 220)\n"
        "Picture=./images/script.png\nActive=false\n");
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    m_pFixture->m_mainWindow.resize(900, 560);
    m_pFixture->explorer().expandAll();
    m_pFixture->explorer().setColumnWidth(0, 120);
    m_pFixture->explorer().setColumnWidth(1, 90);
    m_pFixture->m_mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_pFixture->m_mainWindow, testDeadlineMs()));
    // Set after the window is shown, so that the layout of the main window does not change it
    // again before the picture is taken.
    pView->getSubWindow()->setGeometry(0, 0, 620, 380);
    itemTitled(pView, QStringLiteral("Errors"))->QGraphicsPixmapItem::setSelected(true);
    // Lets the pending layout and paint events of the new geometry and selection run before the
    // window is grabbed.
    QCoreApplication::processEvents();
    QVERIFY(m_pFixture->m_mainWindow.grab().save(screenshotFile(QStringLiteral("configview.png"))));

    g_pLastClickedItem = itemTitled(pView, QStringLiteral("Serial"));
    std::unique_ptr<QMenu> pMenu(pView->createContextMenu());
    // popup() returns at once, whereas exec() would block until the menu is closed. The wait below
    // makes sure that it is on the screen before it is grabbed.
    pMenu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(pMenu.get(), testDeadlineMs()));
    QVERIFY(pMenu->grab().save(screenshotFile(QStringLiteral("configview-itemmenu.png"))));
    g_pLastClickedItem = nullptr;
    // The new menu is built first, then reset() destroys the old one, which also takes it off the
    // screen.
    pMenu.reset(pView->createContextMenu());
    pMenu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(pMenu.get(), testDeadlineMs()));
    QVERIFY(pMenu->grab().save(screenshotFile(QStringLiteral("configview-backgroundmenu.png"))));
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the class. Without it the slots would have no meta-object and the program would not link.
QTEST_MAIN(TestConfigView)
#include "tst_configview.moc"
