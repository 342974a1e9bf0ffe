// The item base: settings, relations, routing, callbacks, picture.

#include "common/recordingitem.h"

#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/tracecapture.h"
#include "configview/callbacktarget.h"
#include "configview/childwindow.h"
#include "configview/configline.h"
#include "configview/configuredialog.h"
#include "configview/projectmanager.h"
#include "core/roadbudgets.h"
#include "core/routingroad.h"
#include "core/runningcode.h"
#include "core/servingwait.h"
#include "core/settings.h"

#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QtTest>

#include <functional>

namespace {

// Items are numbered from 1 by their place in the list, so {("A", "ConfigItem2"), ("B", "")} gives
// ConfigItem1 with Title=A and a target, then ConfigItem2 with Title=B. Texts go in as they are,
// without ini quoting. baExtra comes last and may open a group a second time to add keys to it, as
// routingProject() does with [ConfigItem6].
QByteArray iniOf(const QList<QPair<QString, QString>> &lItems, const QByteArray &baExtra = QByteArray())
{
    // lItems: (title, "TargetItem" value) per item; the n-th is ConfigItem<n>.
    QByteArray ba = "[Project]\nProjectName=P\n";
    int i = 1;
    for (const auto &item : lItems) {
        ba += "[ConfigItem" + QByteArray::number(i++) + "]\nItemType=FilterObject\nTitle=" + item.first.toUtf8()
            + "\n";
        // An item without targets gets no TargetItem key at all, so the reader meets a missing key
        // and not an empty value.
        if (!item.second.isEmpty())
            ba += "TargetItem=" + item.second.toUtf8() + "\n";
    }
    return ba + baExtra;
}

// strTarget decides the way the message takes. A text is matched against item titles, while an
// empty one goes along the connected arrows and reaches nobody until the view is connected.
Message messageTo(const QString &strTarget, const QString &strPayload)
{
    return Message(QStringLiteral("tester"), strTarget, QDateTime::currentDateTime(), strPayload, QString());
}

// Gives the stored entries as "key:1" for an active line and "key:0" for an inactive one, in
// stored order, so one list comparison checks order, duplicates and flags together. It reads the
// entries and not m_lTargets, so a key that names no item shows up too.
QStringList entriesOf(const ConfigItem *pItem)
{
    QStringList l;
    for (const TargetEntry &entry : pItem->m_lTargetEntries)
        l.append(entry.m_strKey + (entry.m_bActive ? QStringLiteral(":1") : QStringLiteral(":0")));
    return l;
}

QString pngFile(const QString &strDir, const QString &strName, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; without the fill the colour checks of the icon test would
    // compare chance values.
    image.fill(colour);
    const QString strPath = strDir + QLatin1Char('/') + strName;
    image.save(strPath);
    return strPath;
}

// A script host standing in for a simulation script or a window's script.
class FakeCallbackTarget : public CallbackTarget
{
public:
    bool isCallbackOpen() const override { return m_bOpen; }
    // Packs a call into one line: caller, callback, number of arguments, their names joined by
    // commas, trace flag. Two arguments named a and b without trace give "Caller onValue 2 a,b 0";
    // without names the field is empty, which leaves two spaces in a row, "Caller onValue 2  1".
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override
    {
        // The first arg() fills %1 and %2 in one go, and each later one fills the lowest marker
        // still left. The order of the chain therefore fixes which value lands where.
        m_lCalls.append(QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(strCaller, strCallback)
                            .arg(args.size())
                            .arg(argNames.join(QLatin1Char(',')))
                            .arg(bTrace));
    }
    void setConfigItem(ConfigItem *pConfigItem) override { m_pConfigItem = pConfigItem; }

    bool m_bOpen = true;
    QStringList m_lCalls;
    // Points to the item without owning it.
    ConfigItem *m_pConfigItem = nullptr;
};

// A user-form or test window: a tool window whose script takes callbacks.
class CallbackWindow : public ChildWindow, public FakeCallbackTarget
{
public:
    // The window takes its name from the item's name, not from its title.
    CallbackWindow(Project *pProject, ConfigItem *pItem)
        : ChildWindow(pProject, pItem, pItem->getItemName())
    {
    }
    void setConnected(bool bConnected) { m_bConnected = bConnected; }
    // Here the connection state decides whether callbacks are taken; the m_bOpen inherited from
    // FakeCallbackTarget has no say for a window.
    bool isCallbackOpen() const override { return isConnected(); }
    // Traffic is ignored: the tests with this window look at callbacks, the title and the count of
    // moves.
    void processCommand(const Message &) override {}
    void processMessage(const Message &) override {}
    void processResponse(const Message &) override {}
    void moveSubWindow() override { ++m_iMoves; }
    int m_iMoves = 0;
};

// A filter whose handler runs on every message it receives before recording it
// (a script's answer, a delivery served in a wait).
class AnsweringItem : public RecordingItem
{
    Q_OBJECT

public:
    // The kind is fixed, since AnsweringEditors registers this class for the editor kind alone.
    AnsweringItem(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strFile, QString strKey)
        : RecordingItem(IT_EDITOROBJECT, pScene, pItems, strFile, strKey)
    {
    }

    // The base class deals with the whole batch first, then the handler runs once per message in
    // batch order. Whatever a handler sends or however long it takes thus comes after the base
    // class has had the complete batch.
    void receiveMessages(const MessageBatch &vMessages) override
    {
        RecordingItem::receiveMessages(vMessages);
        for (const Message &msg : vMessages) {
            // Calling an empty std::function throws, so an item without a handler has to skip the
            // call; it then behaves like a plain RecordingItem.
            if (m_fnOnMessage)
                m_fnOnMessage(msg);
        }
    }

    std::function<void(const Message &)> m_fnOnMessage;
};

// While it lives, the editor kind makes AnsweringItems.
class AnsweringEditors
{
public:
    // The creator in force is read in the initialiser, before the body replaces it. Kinds are
    // looked up when items are made, so this object has to exist before the ProjectFixture whose
    // editors should be AnsweringItems. The kind must be registered already, which initTestCase
    // sees to.
    AnsweringEditors()
        : m_previous(ConfigItemFactory::kind(ConfigItem::IT_EDITOROBJECT)->creator)
    {
        ConfigItemFactory::registerKind<AnsweringItem>(ConfigItem::IT_EDITOROBJECT);
    }
    // Puts the saved creator back, so later tests get the ordinary recording editors again. Items
    // already made keep their class.
    ~AnsweringEditors() { ConfigItemFactory::registerKind(ConfigItem::IT_EDITOROBJECT, m_previous); }
    // A copy would restore the creator when it goes, while the first object still counts on its
    // own registration.
    AnsweringEditors(const AnsweringEditors &) = delete;
    AnsweringEditors &operator=(const AnsweringEditors &) = delete;

private:
    const ConfigItemCreator m_previous;
};

// Keeps the thread busy for iMs of the wall clock, as an item's slow work.
void spin(int iMs)
{
    QElapsedTimer clock;
    clock.start();
    // No events are handled in this loop, so a road that was put off cannot go on while an item is
    // busy. spin(0) returns at once, as the elapsed time is never below 0.
    while (clock.elapsed() < iMs) {
    }
}

// Items 1 to iCount, each sending to the next: "I<n>", ConfigItem<n>.
QByteArray chainOf(int iCount)
{
    // For three items this gives I1 to I2 to I3, where I3 has no TargetItem and ends the chain.
    // There is no [Project] group, so a test that needs a project name has to add one.
    QByteArray ba;
    for (int i = 1; i <= iCount; ++i) {
        ba +=
            "[ConfigItem" + QByteArray::number(i) + "]\nItemType=FilterObject\nTitle=I" + QByteArray::number(i) + "\n";
        if (i < iCount)
            ba += "TargetItem=ConfigItem" + QByteArray::number(i + 1) + "\n";
    }
    return ba;
}

// Items A, B, C, ... each sending to every other one.
QByteArray everyToEveryOther(int iCount)
{
    QByteArray ba;
    for (int i = 1; i <= iCount; ++i) {
        QByteArrayList lTargets;
        for (int j = 1; j <= iCount; ++j) {
            // An item is left out of its own targets. With three items, A gets "ConfigItem2,
            // ConfigItem3" and B gets "ConfigItem1, ConfigItem3".
            if (j != i)
                lTargets.append("ConfigItem" + QByteArray::number(j));
        }
        // The title is the letter at the item's place, 'A' + i - 1, which gives letters for up to
        // 26 items.
        ba += "[ConfigItem" + QByteArray::number(i) + "]\nItemType=FilterObject\nTitle=" + char('A' + i - 1)
            + "\nTargetItem=" + lTargets.join(", ") + "\n";
    }
    return ba;
}

// Turns on handing-on for each item of the view, so that a message runs on through the arrows past
// its first receivers. The cast relies on initTestCase having registered RecordingItem for the
// kinds used.
void forwardAll(const ProjectFixture &fixture)
{
    for (ConfigItem *pItem : std::as_const(fixture.view()->m_lConfigItems))
        qobject_cast<RecordingItem *>(pItem)->m_bForward = true;
}

// The part that the cut traces of sendMessage, sendCommand and sendResponse have in common.
// Filtering the captured trace by it picks out the cuts and leaves other trace lines aside.
const QString kRoutingCut = QStringLiteral("routing of a message of");

// Keeps the title it is handed and does not pass it to the base dialog, so a test can see that the
// item reached its dialog.
class TitleDialog : public ConfigureDialog
{
public:
    using ConfigureDialog::ConfigureDialog;
    void setTitle(QString strTitle) override { m_strTitle = strTitle; }
    QString title() const { return m_strTitle; }
};

// Whether what the roads put off has gone on (from the event loop), within the deadline.
bool roadsSettled(int iMs = testDeadlineMs())
{
    // qWaitFor runs the event loop while it waits, and the loop is what lets roads go on that were
    // put off. If none is put off it returns true straight away, and after iMs it gives up with
    // false.
    return QTest::qWaitFor([] { return Roads::putOffRoads() == 0; }, iMs);
}

} // namespace

// Qt Test runs initTestCase once, then each test slot once per row of its _data slot. The class
// has no fields, so tests meet only through process-wide things: the registered kinds, the menu
// hook, g_pLastClickedItem and the roads put off. A test that sends and does not wait for
// roadsSettled() could leave work to the next one.
class TestConfigItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readTargets_data();
    void readTargets();
    void readSettings();
    void activeFlagOfAGroupWrittenByHand_data();
    void activeFlagOfAGroupWrittenByHand();
    void writeSettings();
    void writeItemName_data();
    void writeItemName();
    void writeWithoutKey();
    void removeSettings();
    void routing_data();
    void routing();
    void routingAlongSignals();
    void routingExactLineKey();
    void responses_data();
    void responses();
    void crossProject_data();
    void crossProject();
    void cyclesAreCutWhereTheyCloseOnce_data();
    void cyclesAreCutWhereTheyCloseOnce();
    void crowdedRoadEndsAfterItsPasses();
    void longChainDeliversEveryMessage();
    void scriptsAndWaitsBeginAgainOnTheRoad_data();
    void scriptsAndWaitsBeginAgainOnTheRoad();
    void reconnectWiresTheArrowsDrawn_data();
    void reconnectWiresTheArrowsDrawn();
    void batchesAlongTheArrows_data();
    void batchesAlongTheArrows();
    void fanOutKeepsTheOrderWhereRoadsMeet_data();
    void fanOutKeepsTheOrderWhereRoadsMeet();
    void fanOutTargetsKeepEachSourcesOrder_data();
    void fanOutTargetsKeepEachSourcesOrder();
    void relations();
    void restoreTargetsAndDestructor();
    void sceneGoesWithItems();
    void countAndFind();
    void checkConfigLine();
    void callbacks();
    void titleAndState();
    void picture_data();
    void picture();
    void iconPixmap();
};

// Has to come before any fixture is made, because item kinds are looked up while a project is
// opened. Without the registration the view would hold plain items, and the casts to RecordingItem
// throughout the tests would give null.
void TestConfigItem::initTestCase()
{
    RecordingItem::registerAll();
    // Context menus are built but never run.
    ChildWindowConfigViewer::setMenuHook([](QMenu *) {});
}

// The rule behind the rows: the first mention of a key fixes both its place and its flag, and
// later mentions are ignored. "ConfigItem5, ConfigItem5.inactive" makes an active entry from the
// first part and drops the second; the other way round the entry stays inactive.
void TestConfigItem::readTargets_data()
{
    QTest::addColumn<QString>("targetItem");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("inactive suffix") << "ConfigItem5.inactive" << QStringList{"ConfigItem5:0"};
    QTest::newRow("twice gives one entry") << "ConfigItem5, ConfigItem5" << QStringList{"ConfigItem5:1"};
    QTest::newRow("active then inactive stays active") << "ConfigItem5, ConfigItem5.inactive"
                                                      << QStringList{"ConfigItem5:1"};
    QTest::newRow("inactive then active stays inactive") << "ConfigItem5.inactive, ConfigItem5"
                                                        << QStringList{"ConfigItem5:0"};
    QTest::newRow("order kept") << "ConfigItem3, ConfigItem10.inactive, ConfigItem2"
                                << QStringList{"ConfigItem3:1", "ConfigItem10:0", "ConfigItem2:1"};
    // QSettings reads an ini value with commas as a list and one without as a plain string, which
    // makes a single entry a case of its own.
    QTest::newRow("single entry") << "ConfigItem7" << QStringList{"ConfigItem7:1"};
    QTest::newRow("none") << QString() << QStringList{};
}

void TestConfigItem::readTargets()
{
    QFETCH(QString, targetItem);
    // The project holds item A alone. The entries have to be kept although the keys they name
    // belong to no item.
    ProjectFixture fixture(iniOf({{QStringLiteral("A"), targetItem}}));
    QTEST(entriesOf(fixture.item(QStringLiteral("A"))), "entries");
}

// Opens the project first, adds a picture and positions to it afterwards, and lets the item read
// its settings a second time. The first reading shows the fallbacks, the second the stored values.
void TestConfigItem::readSettings()
{
    QTemporaryDir pictures;
    ProjectFixture fixture("[ConfigItem1]\nItemType=LogViewerObject\nActive=false\nItemName=LogViewer4\n"
                           "Picture=pic.png\n"
                           "[LogViewer4]\nDeviceName=/dev/ttyS4\n");
    // Made after the fixture has opened the project, so the first reading found no such file and
    // left m_strPicture empty.
    pngFile(fixture.dirPath(), QStringLiteral("pic.png"), QSize(32, 32), Qt::red);
    {
        // The scope ends before the item reads again, so that the new values have reached the file
        // by then.
        Settings settings(fixture.file(), QSettings::IniFormat);
        // QSettings stores a QPointF as a serialised variant and not as readable text, so the
        // positions are set through the class instead of in the ini text above.
        settings.setValue(QStringLiteral("ConfigItem1/Position"), QPointF(120, 200));
        settings.setValue(QStringLiteral("ConfigItem1/TitlePosition"), QPointF(5, 5));
    }
    // value(0) gives null for an empty list, where at(0) would assert; the check below then fails
    // the test cleanly.
    ConfigItem *pItem = fixture.view()->m_lConfigItems.value(0);
    QVERIFY(pItem);
    // No title stored: the settings key.
    QCOMPARE(pItem->getTitle(), QStringLiteral("ConfigItem1"));
    QCOMPARE(pItem->getTitleItem()->text(), QStringLiteral("ConfigItem1"));
    QVERIFY(pItem->m_strPicture.isEmpty()); // not there yet
    pItem->readSettings();
    QCOMPARE(pItem->getItemName(), QStringLiteral("LogViewer4"));
    QCOMPARE(pItem->getDeviceName(), QStringLiteral("/dev/ttyS4"));
    QVERIFY(!pItem->isActive());
    // An inactive item stays visible at a quarter of full opacity.
    QCOMPARE(pItem->QGraphicsPixmapItem::opacity(), 0.25);
    QCOMPARE(pItem->QGraphicsPixmapItem::pos(), QPointF(120, 200));
    QCOMPARE(pItem->getTitleItem()->pos(), QPointF(5, 5));
    QCOMPARE(pItem->getItemScale(), 0.75);

    // The picture is searched beside the project file when the working
    // directory does not hold it.
    QCOMPARE(pItem->m_strPicture, QStringLiteral("pic.png"));
    QVERIFY(!pItem->pixmap().isNull());
}

// The flag can stand in two groups. The placement group [ConfigItem1] wins if it has the key,
// otherwise the object group [Filter1] named by ItemName is asked, and without either the item is
// active.
void TestConfigItem::activeFlagOfAGroupWrittenByHand_data()
{
    QTest::addColumn<QByteArray>("placement"); // "Active" of the placement group, "" for none
    QTest::addColumn<QByteArray>("object"); // "Active" of the object group, "" for none
    QTest::addColumn<bool>("active");
    QTest::newRow("neither: active") << QByteArray() << QByteArray() << true;
    QTest::newRow("only the object group, off") << QByteArray() << QByteArray("false") << false;
    QTest::newRow("only the object group, on") << QByteArray() << QByteArray("true") << true;
    QTest::newRow("the placement group decides") << QByteArray("true") << QByteArray("false") << true;
}

void TestConfigItem::activeFlagOfAGroupWrittenByHand()
{
    QFETCH(QByteArray, placement);
    QFETCH(QByteArray, object);
    QFETCH(bool, active);
    // An empty column leaves the Active line out altogether, since a missing key and a false one
    // lead to different results.
    ProjectFixture fixture("[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\n"
                           + (placement.isEmpty() ? QByteArray() : "Active=" + placement + "\n") + "[Filter1]\n"
                           + (object.isEmpty() ? QByteArray() : "Active=" + object + "\n"));
    ConfigItem *pItem = fixture.view()->m_lConfigItems.value(0);
    QVERIFY(pItem);
    QCOMPARE(pItem->isActive(), active);
    // Written back, the object group keeps what the workers read.
    pItem->writeSettings();
    // Writing brings the object group into line with the flag the item took. In the last row
    // Filter1/Active starts as false, the placement group says true, and the file has to hold true
    // afterwards.
    QCOMPARE(Settings(fixture.file(), QSettings::IniFormat).value(QStringLiteral("Filter1/Active")).toBool(), active);
}

// Checks the stored form key by key, then the round trip: a second project reads the same file and
// its item is compared with what was set here.
void TestConfigItem::writeSettings()
{
    ProjectFixture fixture(iniOf({{QStringLiteral("Sender"), QStringLiteral("ConfigItem2, ConfigItem3.inactive")},
                                  {QStringLiteral("B"), QString()},
                                  {QStringLiteral("C"), QString()}}));
    ConfigItem *pSender = fixture.item(QStringLiteral("Sender"));
    // These changes are held in memory at first. They must come before setActive(), which writes
    // the settings and takes them along.
    pSender->QGraphicsPixmapItem::setPos(QPointF(12.5, -3));
    pSender->getTitleItem()->setPos(QPointF(70, 2));
    // With both names equal the item shows its default picture, and a default is not stored; the
    // check for the missing Picture key rests on this.
    pSender->m_strDefaultPicture = QStringLiteral("./images/filter.png");
    pSender->m_strPicture = QStringLiteral("./images/filter.png");
    pSender->setTitle(QStringLiteral("Renamed"));
    pSender->setActive(false); // writes
    QCOMPARE(pSender->QGraphicsPixmapItem::opacity(), 0.25);

    {
        Settings settings(fixture.file(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("ConfigItem1"));
        QCOMPARE(settings.value(QStringLiteral("Title")).toString(), QStringLiteral("Renamed"));
        QCOMPARE(settings.value(QStringLiteral("ItemType")).toString(), QStringLiteral("FilterObject"));
        // The inactive line keeps its ".inactive" suffix in the file, the form that the reading
        // side turns back into a flag.
        QCOMPARE(settings.value(QStringLiteral("TargetItem")).toStringList(),
                 QStringList({QStringLiteral("ConfigItem2"), QStringLiteral("ConfigItem3.inactive")}));
        QCOMPARE(settings.value(QStringLiteral("Active")).toBool(), false);
        QVERIFY(!settings.contains(QStringLiteral("Picture")));
        // No ItemName was given in the project text, so the write had to make one: Filter1 is the
        // first free number for a filter.
        QCOMPARE(settings.value(QStringLiteral("ItemName")).toString(), QStringLiteral("Filter1"));
        settings.endGroup();
        // The flag goes to the object group as well as to the placement group, so the two cannot
        // disagree after a write.
        QCOMPARE(settings.value(QStringLiteral("Filter1/Active")).toBool(), false);
    }

    // A picture of its own is stored and read back with everything else.
    pSender->m_strPicture = QStringLiteral("mine.png");
    pSender->writeSettings();
    // The answer has to be in place before the second project opens the file, as a message box
    // would otherwise wait for a user.
    MsgBoxAnswers answers(QMessageBox::No); // the first project's backup stays as it is
    // A separate Project reads everything from the file, so the comparisons below cannot be met by
    // values that pSender still has in memory.
    Project project(fixture.file(), nullptr, nullptr);
    project.openConfigViewer(nullptr);
    auto *pReread = qobject_cast<RecordingItem *>(project.getConfigViewer()->m_lConfigItems.value(0));
    QCOMPARE(pReread->getTitle(), QStringLiteral("Renamed"));
    QCOMPARE(pReread->QGraphicsPixmapItem::pos(), QPointF(12.5, -3));
    QCOMPARE(pReread->getTitleItem()->pos(), QPointF(70, 2));
    QCOMPARE(entriesOf(pReread), QStringList({"ConfigItem2:1", "ConfigItem3:0"}));
    QVERIFY(!pReread->isActive());
    QCOMPARE(pReread->getItemName(), QStringLiteral("Filter1"));
    QCOMPARE(Settings(fixture.file(), QSettings::IniFormat).value(QStringLiteral("ConfigItem1/Picture")).toString(),
             QStringLiteral("mine.png"));

    // Back to the default picture: the key goes.
    pSender->m_strPicture = pSender->m_strDefaultPicture;
    // The key written a moment ago has to be removed actively: merely not writing it would leave
    // "mine.png" in the file to be read next time.
    pSender->writeSettings();
    QVERIFY(!Settings(fixture.file(), QSettings::IniFormat).contains(QStringLiteral("ConfigItem1/Picture")));
}

// A new name is the base of the kind plus the lowest number from 1 that no group uses yet. With
// Filter1 and Filter3 present, 1 is taken and 2 is free, so the name is Filter2. Letter case
// counts, so a group dlt1 does not occupy Dlt1. The groups hold a key A because QSettings knows a
// group by its keys.
void TestConfigItem::writeItemName_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("otherGroups");
    QTest::addColumn<QString>("presetName");
    QTest::addColumn<QString>("itemName");
    QTest::newRow("filter after Filter1 and Filter2") << int(ConfigItem::IT_FILTEROBJECT)
                                                      << QByteArray("[Filter1]\nA=1\n[Filter2]\nA=1\n") << QString()
                                                      << "Filter3";
    QTest::newRow("gap is filled") << int(ConfigItem::IT_FILTEROBJECT) << QByteArray("[Filter1]\nA=1\n[Filter3]\nA=1\n")
                                   << QString() << "Filter2";
    QTest::newRow("other letter case does not count") << int(ConfigItem::IT_DLTOBJECT) << QByteArray("[dlt1]\nA=1\n")
                                                      << QString() << "Dlt1";
    QTest::newRow("device base") << int(ConfigItem::IT_COMOBJECT) << QByteArray() << QString() << "ComDevice1";
    QTest::newRow("name kept") << int(ConfigItem::IT_COMOBJECT) << QByteArray() << "Mine" << "Mine";
    // This kind has no base to number, so the title serves as the name. No title is stored here,
    // and the title then falls back to the settings key ConfigItem9.
    QTest::newRow("invalid kind takes the title") << int(ConfigItem::IT_INVALID) << QByteArray() << QString()
                                                  << "ConfigItem9";
}

void TestConfigItem::writeItemName()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, otherGroups);
    QFETCH(QString, presetName);
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    {
        // The block closes the file, which flushes the groups to disk before the item looks for
        // free names in it.
        QFile file(strFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(otherGroups);
    }
    // The scene and the list are declared before the item that is given their addresses, so they
    // are destroyed after it.
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    RecordingItem item(ConfigItem::ItemType(kind), &scene, &lItems, strFile, QStringLiteral("ConfigItem9"));
    // An empty preset makes the write choose a name, while a preset such as "Mine" is stored
    // unchanged.
    item.setItemName(presetName);
    item.writeSettings();
    QTEST(item.getItemName(), "itemName");
    QSettings settings(strFile, QSettings::IniFormat);
    QTEST(settings.value(QStringLiteral("ConfigItem9/ItemName")).toString(), "itemName");
    // A kind numbered 0 leaves the ItemType key out; the other kinds must write it.
    QCOMPARE(settings.contains(QStringLiteral("ConfigItem9/ItemType")), kind != 0);
}

// Without a key there is no group to write to. The write has to stop before it touches the file,
// which is shown by the file not having been created at all, and leave a trace.
void TestConfigItem::writeWithoutKey()
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    RecordingItem item(ConfigItem::IT_FILTEROBJECT, &scene, &lItems, strFile, QString());
    TraceCapture trace;
    item.writeSettings();
    QVERIFY(trace.contains(QStringLiteral("ConfigItem::writeSettings: m_strSettingsKey.isEmpty()")));
    QVERIFY(!QFile::exists(strFile));
}

// Both groups of the item have to go: its placement ConfigItem1 and the object group Filter7 that
// ItemName points to. ConfigItem2 next to them must survive, which a removal by too wide a prefix
// would break.
void TestConfigItem::removeSettings()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=FilterObject\nItemName=Filter7\n[Filter7]\nExpression1=x\n"
                           "[ConfigItem2]\nItemType=FilterObject\n");
    fixture.view()->m_lConfigItems.value(0)->removeSettings();
    Settings settings(fixture.file(), QSettings::IniFormat);
    QStringList lGroups = settings.childGroups();
    lGroups.removeAll(QStringLiteral("ConfigViewer")); // the view's own window group
    QCOMPARE(lGroups, QStringList{QStringLiteral("ConfigItem2")});
}

// Sender ConfigItem1 with five targets; the last two are out of reach.
static const QByteArray &routingProject()
{
    // Both items that are out of reach have "Log" in their titles, so a pattern that finds
    // LogViewer1 and MyLog would find them too. The line flag keeps out ConfigItem5, and the
    // item's own flag, added by the second [ConfigItem6] group, keeps out ConfigItem6. The array
    // is built at the first call and shared by later ones.
    static const QByteArray ba = iniOf({{QStringLiteral("Sender"),
                                         QStringLiteral("ConfigItem2, ConfigItem3, ConfigItem4, "
                                                        "ConfigItem5.inactive, ConfigItem6")},
                                        {QStringLiteral("LogViewer1"), QString()},
                                        {QStringLiteral("MyLog"), QString()},
                                        {QStringLiteral("Plotter1"), QString()},
                                        {QStringLiteral("LogBehindInactiveLine"), QString()},
                                        {QStringLiteral("LogInactive"), QString()}},
                                       "[ConfigItem6]\nActive=false\n");
    return ba;
}

// A target text is a regular expression searched for anywhere in a title: "Log" finds LogViewer1
// and MyLog, "(Viewer|Plotter)1" finds LogViewer1 and Plotter1. Each case runs as a command and as
// a message, which must pick the same receivers and differ in the receiving slot alone.
void TestConfigItem::routing_data()
{
    QTest::addColumn<bool>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("reached");
    for (const bool bCommand : {true, false}) {
        const char *pszKind = bCommand ? "command" : "message";
        const QString strSlot = bCommand ? QStringLiteral("receiveCommand:x") : QStringLiteral("receiveMessage:x");
        QTest::addRow("%s, Log reaches active matches over active lines", pszKind)
            << bCommand << "Log" << QStringList{"LogViewer1 " + strSlot, "MyLog " + strSlot};
        QTest::addRow("%s, target text is a pattern", pszKind)
            << bCommand << "(Viewer|Plotter)1" << QStringList{"LogViewer1 " + strSlot, "Plotter1 " + strSlot};
        QTest::addRow("%s, own title is dropped", pszKind) << bCommand << "Sender" << QStringList{};
        QTest::addRow("%s, no match", pszKind) << bCommand << "Terminal" << QStringList{};
        QTest::addRow("%s, invalid pattern reaches nobody", pszKind) << bCommand << "Log(" << QStringList{};
        QTest::addRow("%s, empty target unconnected reaches nobody", pszKind) << bCommand << "" << QStringList{};
    }
}

// Sends without connecting the view: a message with a target text finds its receivers through the
// target list, while one with an empty target depends on connections and gets nowhere here.
void TestConfigItem::routing()
{
    QFETCH(bool, command);
    QFETCH(QString, target);
    ProjectFixture fixture(routingProject());
    RecordingItem *pSender = fixture.item(QStringLiteral("Sender"));
    QVERIFY(pSender);
    // Inactive lines and items are in the list all the same, so it is the send itself that has to
    // pass over them.
    QCOMPARE(pSender->m_lTargets.size(), 5);
    const Message msg = messageTo(target, QStringLiteral("x"));
    if (command)
        pSender->sendCommand(msg);
    else
        pSender->sendMessage(msg);
    // Arrivals are compared once no road is put off; before that a receiver could still be waiting
    // for its message.
    QVERIFY(roadsSettled());
    QTEST(fixture.arrivals(), "reached");

    // An inactive sender sends nothing.
    fixture.clearArrivals();
    pSender->setActive(false);
    pSender->sendCommand(msg);
    pSender->sendMessage(msg);
    QVERIFY(roadsSettled());
    QCOMPARE(fixture.arrivals(), QStringList{});
}

void TestConfigItem::routingAlongSignals()
{
    ProjectFixture fixture(routingProject());
    RecordingItem *pSender = fixture.item(QStringLiteral("Sender"));
    // Needed for the empty target below: such messages travel along connections, which this call
    // makes.
    fixture.project()->connectConfigViewer();
    pSender->sendMessage(messageTo(QString(), QStringLiteral("m")));
    pSender->sendCommand(messageTo(QString(), QStringLiteral("c")));
    QVERIFY(roadsSettled());
    // Plotter1 is reached too, as no title is matched here. The list is grouped by item, so each
    // receiver shows the message before the command, in the order they were sent.
    QCOMPARE(fixture.arrivals(),
             QStringList({"LogViewer1 receiveMessage:m", "LogViewer1 receiveCommand:c", "MyLog receiveMessage:m",
                          "MyLog receiveCommand:c", "Plotter1 receiveMessage:m", "Plotter1 receiveCommand:c"}));

    // A response without target goes back to every connected sender.
    fixture.clearArrivals();
    // Responses run against the arrows. MyLog has Sender as its one source, so the response
    // arrives there and at none of the other targets.
    fixture.item(QStringLiteral("MyLog"))->sendResponse(messageTo(QString(), QStringLiteral("r")));
    QVERIFY(roadsSettled());
    QCOMPARE(fixture.arrivals(), QStringList{"Sender receiveResponse:r"});

    fixture.clearArrivals();
    fixture.view()->disconnectConfigItems();
    pSender->sendMessage(messageTo(QString(), QStringLiteral("m")));
    QVERIFY(roadsSettled());
    QCOMPARE(fixture.arrivals(), QStringList{});
}

void TestConfigItem::routingExactLineKey()
{
    // The line to ConfigItem1 is active, the one to ConfigItem12 is not; the
    // key ConfigItem1 must not find the entry of ConfigItem12.
    QByteArray ba = "[ConfigItem1]\nItemType=FilterObject\nTitle=One\n"
                    "[ConfigItem12]\nItemType=FilterObject\nTitle=Twelve\n"
                    "[ConfigItem3]\nItemType=FilterObject\nTitle=S\nTargetItem=ConfigItem12.inactive, ConfigItem1\n";
    ProjectFixture fixture(ba);
    RecordingItem *pSender = fixture.item(QStringLiteral("S"));
    // The pattern fits both titles, so the line flags alone decide. A lookup by part of the key
    // would hit the inactive ConfigItem12 entry first when asked for ConfigItem1, and One would
    // get nothing.
    pSender->sendMessage(messageTo(QStringLiteral("One|Twelve"), QStringLiteral("x")));
    QVERIFY(roadsSettled());
    QCOMPARE(fixture.arrivals(), QStringList{"One receiveMessage:x"});
}

// Responses look for their target among the sources of the sending item, with the same pattern
// matching and the same two flags as messages.
void TestConfigItem::responses_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("reached");
    // "Src" fits five titles. Src3 is left out for its inactive line, Src4 for being inactive, and
    // Src1x because it is a source of Src1 and not of Sink.
    QTest::newRow("named source") << "Sink" << "Src" << QStringList{"Src1 receiveResponse:r", "Src2 receiveResponse:r"};
    QTest::newRow("pattern picks one source") << "Sink" << "2$" << QStringList{"Src2 receiveResponse:r"};
    // Here the target text equals the sender's own title. A message would be dropped for that, but
    // the response goes on to match it as a pattern and finds Src1x, the source of Src1.
    QTest::newRow("own title is not dropped for responses") << "Src1" << "Src1" << QStringList{"Src1x receiveResponse:r"};
    QTest::newRow("source over an inactive line is skipped") << "Sink" << "Src3" << QStringList{};
    QTest::newRow("inactive source is skipped") << "Sink" << "Src4" << QStringList{};
}

void TestConfigItem::responses()
{
    QFETCH(QString, from);
    QFETCH(QString, target);
    ProjectFixture fixture("[ConfigItem1]\nItemType=FilterObject\nTitle=Sink\n"
                           "[ConfigItem2]\nItemType=FilterObject\nTitle=Src1\nTargetItem=ConfigItem1\n"
                           "[ConfigItem3]\nItemType=FilterObject\nTitle=Src2\nTargetItem=ConfigItem1\n"
                           "[ConfigItem4]\nItemType=FilterObject\nTitle=Src3\nTargetItem=ConfigItem1.inactive\n"
                           "[ConfigItem5]\nItemType=FilterObject\nTitle=Src4\nTargetItem=ConfigItem1\nActive=false\n"
                           "[ConfigItem6]\nItemType=FilterObject\nTitle=Src1x\nTargetItem=ConfigItem2\n");
    fixture.item(from)->sendResponse(messageTo(target, QStringLiteral("r")));
    QVERIFY(roadsSettled());
    QTEST(fixture.arrivals(), "reached");
}

// Between projects a title is compared whole and with letter case, not as a pattern. Of project
// B's Logger, Logger and logger the first two take the message, and "Log" reaches none.
void TestConfigItem::crossProject_data()
{
    QTest::addColumn<QString>("targetProject");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("reachedA");
    QTest::addColumn<QStringList>("reachedB");
    QTest::newRow("other project by name") << "B" << "Logger" << QStringList{}
                                           << QStringList{"Logger receiveMessage:x", "Logger receiveMessage:x"};
    QTest::newRow("title compared whole") << "B" << "Log" << QStringList{} << QStringList{};
    // Naming the sender's own project does not bring the message back home, whereas the broadcast
    // further down does reach it.
    QTest::newRow("own project is dropped") << "A" << "Logger" << QStringList{} << QStringList{};
    QTest::newRow("no target is dropped") << "B" << "" << QStringList{} << QStringList{};
    QTest::newRow("unknown project") << "C" << "Logger" << QStringList{} << QStringList{};
    QTest::newRow("broadcast reaches the sender's project too")
        << "BROADCAST" << "Logger" << QStringList{"Logger receiveMessage:x"}
        << QStringList{"Logger receiveMessage:x", "Logger receiveMessage:x"};
}

void TestConfigItem::crossProject()
{
    QFETCH(QString, targetProject);
    QFETCH(QString, target);
    // Declared first, so it outlives both fixtures that were given its address.
    ProjectManager manager;
    ProjectFixture a("[Project]\nProjectName=A\n[ConfigItem1]\nItemType=FilterObject\nTitle=Sender\n"
                     "TargetItem=ConfigItem2\n[ConfigItem2]\nItemType=FilterObject\nTitle=Logger\n",
                     &manager);
    ProjectFixture b("[Project]\nProjectName=B\n[ConfigItem1]\nItemType=FilterObject\nTitle=Logger\n"
                     "[ConfigItem2]\nItemType=FilterObject\nTitle=Logger\n[ConfigItem3]\nItemType=FilterObject\n"
                     "Title=logger\n",
                     &manager);
    manager.m_lProjects = {a.project(), b.project()};

    Message msg = messageTo(target, QStringLiteral("x"));
    // Set after messageTo(), which knows the target item but no target project.
    msg.m_strTargetProject = targetProject;
    a.item(QStringLiteral("Sender"))->sendMessage(msg);
    // Projects take it from the manager's queue, not inside the sender's send.
    QVERIFY(b.arrivals().isEmpty());
    // Runs the calls queued for the manager and nothing else, so the delivery is finished on
    // return without a wait in the event loop.
    QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
    QTEST(a.arrivals(), "reachedA");
    QTEST(b.arrivals(), "reachedB");
    // The test never sets the source project; the name has to be filled in on the way from the
    // sender's project.
    for (const Message &received : std::as_const(b.item(QStringLiteral("Logger"))->m_lMessages))
        QCOMPARE(received.m_strSourceProject, QStringLiteral("A"));
}

void TestConfigItem::cyclesAreCutWhereTheyCloseOnce_data()
{
    QTest::addColumn<QByteArray>("project");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("reached");
    QTest::addColumn<QString>("trace");
    // The tail shared by the expected traces. The part before it names the sending method, the
    // item where the road began, the number of cuts and the items where they happened.
    const QString strCycle = QStringLiteral(": it came back unchanged to an item it had passed (items joined in a cycle)");
    const QByteArray baBothWays = "[ConfigItem1]\nItemType=FilterObject\nTitle=A\nTargetItem=ConfigItem2\n"
                                  "[ConfigItem2]\nItemType=FilterObject\nTitle=B\nTargetItem=ConfigItem1\n";
    // A sends to B, B hands on to A, and A takes the message once. What A would send on is then
    // cut, since the road has passed A already. The receiving is not suppressed, only the sending
    // on, which is why A appears among the arrivals.
    QTest::newRow("two items joined both ways: each takes the message once")
        << baBothWays << "message" << QStringList{"A receiveMessage:x", "B receiveMessage:x"}
        << QString("ConfigItem::sendMessage: routing of a message of A: 1 send cut at A" + strCycle);
    QTest::newRow("addressed by name the round is cut the same way")
        << baBothWays << "command A|B" << QStringList{"A receiveCommand:x", "B receiveCommand:x"}
        << QString("ConfigItem::sendCommand: routing of a message of A: 1 send cut at A" + strCycle);
    QTest::newRow("responses going round the sources")
        << baBothWays << "response" << QStringList{"A receiveResponse:x", "B receiveResponse:x"}
        << QString("ConfigItem::sendResponse: routing of a message of A: 1 send cut at A" + strCycle);
    // A's road: B (then back to A, cut; C, then A and B cut), C (then A cut;
    // B, then A and C cut).
    QTest::newRow("three items each sending to the other two")
        << everyToEveryOther(3) << "message"
        << QStringList{"A receiveMessage:x", "A receiveMessage:x", "A receiveMessage:x", "A receiveMessage:x",
                       "B receiveMessage:x", "B receiveMessage:x", "B receiveMessage:x", "C receiveMessage:x",
                       "C receiveMessage:x", "C receiveMessage:x"}
        << QString("ConfigItem::sendMessage: routing of a message of A: 6 sends cut at A, B, C" + strCycle);
    // D is reached through B and through C, but neither road passes D twice. It gets two copies,
    // and no cut may be traced.
    QTest::newRow("a fork that meets again is no cycle")
        << QByteArray("[ConfigItem1]\nItemType=FilterObject\nTitle=A\nTargetItem=ConfigItem2, ConfigItem3\n"
                      "[ConfigItem2]\nItemType=FilterObject\nTitle=B\nTargetItem=ConfigItem4\n"
                      "[ConfigItem3]\nItemType=FilterObject\nTitle=C\nTargetItem=ConfigItem4\n"
                      "[ConfigItem4]\nItemType=FilterObject\nTitle=D\n")
        << "message"
        << QStringList{"B receiveMessage:x", "C receiveMessage:x", "D receiveMessage:x", "D receiveMessage:x"}
        << QString();
}

// Sends one message of the row's kind from A with handing-on switched on everywhere, then checks
// where it arrived and that the cuts were traced in a single line, however many there were.
void TestConfigItem::cyclesAreCutWhereTheyCloseOnce()
{
    QFETCH(QByteArray, project);
    QFETCH(QString, way);
    QFETCH(QString, trace);
    ProjectFixture fixture(project);
    // Both steps are needed for a round: handing-on makes receivers send again, and the
    // connections carry what has no target text.
    forwardAll(fixture);
    fixture.project()->connectConfigViewer();
    RecordingItem *pA = fixture.item(QStringLiteral("A"));

    TraceCapture capture;
    if (way == QLatin1String("message"))
        pA->sendMessage(messageTo(QString(), QStringLiteral("x")));
    else if (way == QLatin1String("response"))
        pA->sendResponse(messageTo(QString(), QStringLiteral("x")));
    else
        pA->sendCommand(messageTo(way.section(QLatin1Char(' '), 1), QStringLiteral("x")));
    QVERIFY(roadsSettled());
    QTEST(fixture.arrivals(), "reached");
    // Exactly one line is expected for a road with cuts, so a crowded project does not flood the
    // trace; without cuts there must be none.
    QCOMPARE(capture.linesContaining(kRoutingCut), trace.isEmpty() ? QStringList() : QStringList{trace});

    // The next message takes its road afresh.
    fixture.clearArrivals();
    capture.clear();
    // With handing-on off, the second message ends at A's direct targets. Any arrival at A, or any
    // cut, would then be a leftover of the first road.
    for (ConfigItem *pItem : std::as_const(fixture.view()->m_lConfigItems))
        qobject_cast<RecordingItem *>(pItem)->m_bForward = false;
    pA->sendMessage(messageTo(QString(), QStringLiteral("once")));
    // Checked without waiting: a road this short is delivered within the send itself.
    QVERIFY(!fixture.arrivals().isEmpty());
    QVERIFY(!fixture.arrivals().join(QLatin1Char(' ')).contains(QLatin1String("A receive")));
    QCOMPARE(capture.linesContaining(kRoutingCut), QStringList());
}

void TestConfigItem::crowdedRoadEndsAfterItsPasses()
{
    // Eight items each sending to the seven others: the message goes along
    // every road without a cycle from A (13,700 of them, each ending in an
    // item that hands it to its seven targets) and is cut where it comes
    // back unchanged.
    ProjectFixture fixture(everyToEveryOther(8));
    forwardAll(fixture);
    fixture.project()->connectConfigViewer();
    TraceCapture capture;
    fixture.item(QStringLiteral("A"))->sendMessage(messageTo(QString(), QStringLiteral("x")));
    QVERIFY(roadsSettled());
    // The roads from A counted by length are 1 + 7 + 42 + 210 + 840 + 2520 + 5040 + 5040 = 13,700,
    // and the item at the end of each sends to seven, which makes 95,900 arrivals. Three items
    // give (1 + 2 + 2) * 2 = 10 by the same count, the number in the row of the cycle test.
    QCOMPARE(fixture.arrivals().size(), 13700 * 7);
    const QStringList lCuts = capture.linesContaining(kRoutingCut);
    // All these cuts belong to one road and are summed up in one trace line.
    QCOMPARE(lCuts.size(), 1);
    QVERIFY2(lCuts.first().contains(QLatin1String("it came back unchanged")), qPrintable(lCuts.first()));
    QVERIFY2(!lCuts.first().contains(QLatin1String("passed items")), qPrintable(lCuts.first()));
}

void TestConfigItem::longChainDeliversEveryMessage()
{
    // Deeper than the stack one road takes: what goes on beyond it is put off
    // and goes on from the event loop, then arrives in order.
    const int iCount = 1500;
    ProjectFixture fixture(chainOf(iCount));
    forwardAll(fixture);
    fixture.project()->connectConfigViewer();
    RecordingItem *pLast = fixture.item(QStringLiteral("I%1").arg(iCount));
    // The last item has nobody to hand on to; it is there to collect the payloads in the order
    // they come.
    pLast->m_bForward = false;
    TraceCapture capture;
    MessageBatch vBatch;
    for (const char *pszPayload : {"a", "b", "c"})
        vBatch.push_back(messageTo(QString(), QString::fromLatin1(pszPayload)));
    fixture.item(QStringLiteral("I1"))->sendMessages(vBatch);
    QVERIFY(roadsSettled());
    QCOMPARE(pLast->m_lReceived, (QStringList{"receiveMessage:a", "receiveMessage:b", "receiveMessage:c"}));
    QVERIFY(roadsSettled());
    // I1 only sends, so 1,499 items receive three messages each, 4,497 in all. The total shows
    // that no item on the way lost or repeated a message when the road was put off.
    QCOMPARE(fixture.arrivals().size(), 3 * (iCount - 1));
    // Length alone must not look like a cycle, as no item is passed twice.
    QCOMPARE(capture.linesContaining(kRoutingCut), QStringList());
}

// A script's send and a delivery in a wait are new sends and not the old message coming back, so
// the cut for unchanged messages must not catch them. Without that, the answer "pong" and the
// payload "served" would be lost.
void TestConfigItem::scriptsAndWaitsBeginAgainOnTheRoad_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("reached");
    QTest::addColumn<QString>("trace");
    // U sends "ping" to F, F passes it back to U.
    QTest::newRow("a script answers once through the loop")
        << "script, once"
        << QStringList{"F receiveMessage:ping", "F receiveMessage:pong", "U receiveMessage:ping",
                       "U receiveMessage:pong"}
        << QString();
    QTest::newRow("a delivery served in a script's wait passes the items of the road around it")
        << "wait" << QStringList{"F receiveMessage:ping", "U receiveMessage:ping", "U receiveMessage:served"}
        << QString();
    // The expected arrivals are left empty because this row is checked by a range and not by a
    // list.
    QTest::newRow("a script that answers every message ends when its branch has spent its budget")
        << "script, always" << QStringList() << QStringLiteral("it went round and round (items joined in a loop)");
}

void TestConfigItem::scriptsAndWaitsBeginAgainOnTheRoad()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, reached);
    QFETCH(QString, trace);
    // Must stand before the fixture, as the U item has to be made as an AnsweringItem.
    const AnsweringEditors editors;
    ProjectFixture fixture("[ConfigItem1]\nItemType=FilterObject\nTitle=F\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=EditorObject\nTitle=U\nTargetItem=ConfigItem1\n");
    RecordingItem *pF = fixture.item(QStringLiteral("F"));
    auto *pU = qobject_cast<AnsweringItem *>(fixture.item(QStringLiteral("U")));
    QVERIFY(pU);
    pF->m_bForward = true;
    fixture.project()->connectConfigViewer();
    // Captures the test's locals by reference, so the roads have to be settled before the function
    // ends. In the "once" case U gets "ping" back from F, answers "pong", gets that back as well
    // and stops there.
    pU->m_fnOnMessage = [&](const Message &msg) {
        if (answer == QLatin1String("wait")) {
            // Only "ping" starts the extra delivery. The "served" message comes to U too, and
            // without this check it would start the next one.
            if (msg.m_strPayload != QLatin1String("ping"))
                return;
            // Has to live across the send: the delivery counts as served in a wait while this
            // object exists. F is already on the road at that moment and still has to get its
            // message through to U.
            const ServingWait wait;
            pF->ConfigItem::sendMessage(messageTo(QString(), QStringLiteral("served")));
            return;
        }
        if (answer == QLatin1String("script, once") && msg.m_strPayload != QLatin1String("ping"))
            return;
        // Marks the send below as made by script code for as long as it lives, so it must be
        // created before the send and stay in scope until it returns.
        const RunningCode::ScriptEntry entry(nullptr);
        // "ping" becomes "pong", and after that "pong" is answered with "pong". In the "always"
        // case the payload thus stays the same for ever, and nothing but the budget of sends ends
        // the loop.
        pU->sendMessage(messageTo(
            QString(), msg.m_strPayload == QLatin1String("ping") ? QStringLiteral("pong") : msg.m_strPayload));
    };

    TraceCapture capture;
    pU->sendMessage(messageTo(QString(), QStringLiteral("ping")));
    // A loop without end makes up to a million sends before its cut: the
    // longest road here, whatever the machine.
    QVERIFY(roadsSettled(3 * testDeadlineMs()));
    QStringList lArrivals = fixture.arrivals();
    const QStringList lCuts = capture.linesContaining(kRoutingCut);
    // The rows that end by themselves are compared exactly, sorted because the expected lists are.
    // For the endless one a range has to do: each send in this loop has one receiver, so the
    // arrivals follow the number of sends, and they must lie above a quarter of kLoopSends and at
    // most at its double.
    if (trace.isEmpty()) {
        lArrivals.sort();
        QCOMPARE(lArrivals, reached);
        QCOMPARE(lCuts, QStringList());
    } else {
        // Answers made going round count the rounds of the message: the
        // cut comes after the sends a loop may make.
        QVERIFY2(lArrivals.size() > RoadBudgets::kLoopSends / 4 && lArrivals.size() <= 2 * RoadBudgets::kLoopSends,
                 qPrintable(QString::number(lArrivals.size())));
        QCOMPARE(lCuts.size(), 1);
        QVERIFY2(lCuts.first().contains(trace), qPrintable(lCuts.first()));
    }
}

// Each row edits the arrows of a connected view. After disconnecting and connecting again, the
// wiring must match the arrows as they are drawn then, with nothing left from before and nothing
// wired twice.
void TestConfigItem::reconnectWiresTheArrowsDrawn_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("reached");
    // Gen sends to Log; Mid, which passes on what it gets, sends to Log too.
    QTest::newRow("a deleted arrow carries nothing") << "delete arrow" << QStringList();
    // The new way is Gen to Mid to Log. If the old connection from Gen to Log had survived, Log
    // would get "x" twice.
    QTest::newRow("an arrow drawn anew through another item carries each message once")
        << "reroute" << QStringList{"Log receiveMessage:x", "Mid receiveMessage:x"};
    QTest::newRow("a deleted target is gone") << "delete target" << QStringList();
    QTest::newRow("a sender switched off while connected and on again sends each message once")
        << "switch off and on" << QStringList{"Log receiveMessage:x"};
}

void TestConfigItem::reconnectWiresTheArrowsDrawn()
{
    QFETCH(QString, edit);
    ProjectFixture fixture("[ConfigItem1]\nItemType=FilterObject\nTitle=Gen\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=FilterObject\nTitle=Log\n"
                           "[ConfigItem3]\nItemType=FilterObject\nTitle=Mid\nTargetItem=ConfigItem2\n");
    ChildWindowConfigViewer *pView = fixture.view();
    RecordingItem *pGen = fixture.item(QStringLiteral("Gen"));
    RecordingItem *pMid = fixture.item(QStringLiteral("Mid"));
    // A QPointer becomes null when its object is destroyed, which lets the test see that the
    // deleted item is really gone.
    QPointer<RecordingItem> pLog = fixture.item(QStringLiteral("Log"));
    pMid->m_bForward = true;
    // Connected before the edits on purpose: an edit of an unconnected view would leave no old
    // wiring to clear.
    pView->connectConfigItems();

    // Edited while connected, then disconnected and connected again.
    if (edit == QLatin1String("delete arrow") || edit == QLatin1String("reroute")) {
        pView->deleteConfigLine(pGen->m_lLinesOut.value(0));
        QVERIFY(pGen->m_lLinesOut.isEmpty());
    }
    if (edit == QLatin1String("reroute")) {
        // An arrow consists of three things: the source in the receiver's list, the target with
        // its entry in the sender's, and the drawn line. The test makes all three so that lists
        // and drawing agree.
        pMid->addSource(pGen);
        pGen->addTarget(pMid);
        pGen->createLineTo(pMid, true);
    }
    if (edit == QLatin1String("delete target")) {
        pView->deleteConfigItem(pLog);
        // Handles the deferred deletions now. They would otherwise wait for a return to the event
        // loop, and the check for the null pointer would come too early.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!pLog);
    }
    // Switched off before disconnecting and on again only afterwards, so the disconnect meets an
    // inactive sender and the connect an active one. Connections that the disconnect passed over
    // would double the message.
    if (edit == QLatin1String("switch off and on"))
        pGen->setActive(false);
    pView->disconnectConfigItems();
    if (edit == QLatin1String("switch off and on"))
        pGen->setActive(true);
    pView->connectConfigItems();

    fixture.clearArrivals();
    pGen->sendMessage(messageTo(QString(), QStringLiteral("x")));
    QVERIFY(roadsSettled());
    QTEST(fixture.arrivals(), "reached");

    // Disconnected, nothing is carried at all.
    fixture.clearArrivals();
    pView->disconnectConfigItems();
    pGen->sendMessage(messageTo(QString(), QStringLiteral("x")));
    QVERIFY(roadsSettled());
    QCOMPARE(fixture.arrivals(), QStringList());
}

// Each entry in "targets" is one message of the batch, with payloads a, b, c and so on; "batches"
// is the number of receiveMessages calls that item A gets. One target can take three messages in
// one call, whereas with two targets the batch is split so that both get "a" before either gets
// "b".
void TestConfigItem::batchesAlongTheArrows_data()
{
    QTest::addColumn<QByteArray>("project");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<bool>("listener");
    QTest::addColumn<QStringList>("reached");
    QTest::addColumn<int>("batches");
    const QByteArray baItems = "[ConfigItem1]\nItemType=FilterObject\nTitle=A\n"
                               "[ConfigItem2]\nItemType=FilterObject\nTitle=B\n"
                               "[ConfigItem3]\nItemType=FilterObject\nTitle=S\nTargetItem=";
    const QByteArray baOne = baItems + "ConfigItem1\n";
    const QByteArray baTwo = baItems + "ConfigItem1, ConfigItem2\n";
    QTest::newRow("one target takes the batch whole")
        << baOne << QStringList{"", "", ""} << false
        << QStringList{"A receiveMessage:a", "A receiveMessage:b", "A receiveMessage:c"} << 1;
    QTest::newRow("a listener of the message signal hears each, the target takes the batch")
        << baOne << QStringList{"", "", ""} << true
        << QStringList{"A receiveMessage:a", "A receiveMessage:b", "A receiveMessage:c"} << 1;
    // Arrivals are listed item by item; the order between items is the next test's.
    QTest::newRow("two targets take each message in turn")
        << baTwo << QStringList{"", ""} << false
        << QStringList{"A receiveMessage:a", "A receiveMessage:b", "B receiveMessage:a", "B receiveMessage:b"} << 2;
    // "a" and "d" have no target and go to both items, "b" goes to B by title, and "c" is
    // addressed to Z, which nobody matches. A therefore takes two calls, one for "a" and one for
    // "d".
    QTest::newRow("messages with a target go by their target, the others in turn")
        << baTwo << QStringList{"", "B", "Z", ""} << false
        << QStringList{"A receiveMessage:a", "A receiveMessage:d", "B receiveMessage:a", "B receiveMessage:b",
                       "B receiveMessage:d"}
        << 2;
    QTest::newRow("an empty batch reaches nobody") << baOne << QStringList{} << false << QStringList{} << 0;
}

void TestConfigItem::batchesAlongTheArrows()
{
    QFETCH(QByteArray, project);
    QFETCH(QStringList, targets);
    QFETCH(bool, listener);
    ProjectFixture fixture(project);
    fixture.project()->connectConfigViewer();
    RecordingItem *pSender = fixture.item(QStringLiteral("S"));
    QVERIFY(pSender);
    QStringList lHeard;
    // Another receiver of the single-message signal must not change how the target is served: the
    // listener hears three messages while A still takes one batch.
    if (listener)
        connect(pSender, &ConfigItem::signalHMessage, this,
                [&lHeard](const Message &msg) { lHeard.append(msg.m_strPayload); });
    MessageBatch vBatch;
    // The payload follows from the position, so 0, 1, 2 become "a", "b", "c" and the arrivals tell
    // which messages of the batch came through.
    for (qsizetype i = 0; i < targets.size(); ++i)
        vBatch.push_back(messageTo(targets.at(i), QString(QChar(char16_t(u'a' + i)))));
    pSender->sendMessages(vBatch);
    QVERIFY(roadsSettled());
    QTEST(fixture.arrivals(), "reached");
    QTEST(fixture.item(QStringLiteral("A"))->m_iBatches, "batches");
    if (listener)
        QCOMPARE(lHeard, (QStringList{"a", "b", "c"}));

    // An inactive sender sends nothing.
    fixture.clearArrivals();
    pSender->setActive(false);
    pSender->sendMessages(vBatch);
    QVERIFY(roadsSettled());
    QCOMPARE(fixture.arrivals(), QStringList{});
}

// S feeds A and B, which both hand on to M: M gets the lines of a batch in the
// order one message at a time gives, each from both roads before the next.
void TestConfigItem::fanOutKeepsTheOrderWhereRoadsMeet_data()
{
    // How long A takes over each message: its road is put off amid the
    // turns of S's targets when that is longer than a slice.
    QTest::addColumn<int>("takesMs");
    QTest::newRow("at once") << 0;
    // Twice the slice is certain to exceed it, so the road is put off after A's turn and the order
    // has to survive the break.
    QTest::newRow("put off amid the turns") << 2 * RoutingGuard::kSliceMs;
}

// The batch a, b, c has to reach M as a, a, b, b, c, c. Serving A completely before B would give
// a, b, c, a, b, c, which is the mistake that this expected list tells apart.
void TestConfigItem::fanOutKeepsTheOrderWhereRoadsMeet()
{
    QFETCH(int, takesMs);
    const AnsweringEditors editors;
    ProjectFixture fixture("[ConfigItem1]\nItemType=EditorObject\nTitle=A\nTargetItem=ConfigItem4\n"
                           "[ConfigItem2]\nItemType=FilterObject\nTitle=B\nTargetItem=ConfigItem4\n"
                           "[ConfigItem3]\nItemType=FilterObject\nTitle=S\nTargetItem=ConfigItem1, ConfigItem2\n"
                           "[ConfigItem4]\nItemType=FilterObject\nTitle=M\n");
    fixture.project()->connectConfigViewer();
    // The cast gives null if the editor kind still made plain recording items, so the check also
    // shows that the registration above took effect.
    auto *pA = qobject_cast<AnsweringItem *>(fixture.item(QStringLiteral("A")));
    QVERIFY(pA);
    pA->m_bForward = true;
    // The handler runs after the base class has had the message, so the time is spent at the end
    // of A's turn, before B gets the same message.
    pA->m_fnOnMessage = [takesMs](const Message &) { spin(takesMs); };
    fixture.item(QStringLiteral("B"))->m_bForward = true;
    MessageBatch vBatch;
    for (const char *pszPayload : {"a", "b", "c"})
        vBatch.push_back(messageTo(QString(), QString::fromLatin1(pszPayload)));
    fixture.item(QStringLiteral("S"))->sendMessages(vBatch);
    // Whether a slice ran out is the machine's: the order is what holds.
    QVERIFY(roadsSettled());
    QCOMPARE(fixture.item(QStringLiteral("M"))->m_lReceived,
             (QStringList{"receiveMessage:a", "receiveMessage:a", "receiveMessage:b", "receiveMessage:b",
                          "receiveMessage:c", "receiveMessage:c"}));
}

// "T2:b" means that T2 spins when it gets "b". The rows move that break from the first turn to the
// last, since what is still waiting differs: other targets for the same message, later messages,
// or nothing more.
void TestConfigItem::fanOutTargetsKeepEachSourcesOrder_data()
{
    // Which turns take longer than a slice ("<target>:<payload>"), so that
    // S's road is put off there, and whether a second source R sends to T3
    // and M while S's road is put off.
    QTest::addColumn<QStringList>("slow");
    QTest::addColumn<bool>("second");
    QTest::newRow("nothing put off") << QStringList{} << false;
    QTest::newRow("the first target slow at the first message") << QStringList{"T1:a"} << false;
    QTest::newRow("the middle target slow at every message")
        << QStringList{"T2:a", "T2:b", "T2:c", "T2:d"} << false;
    QTest::newRow("the last target slow at the first message: the rest of the turns put off as one")
        << QStringList{"T3:a"} << false;
    QTest::newRow("the last target slow at the last message") << QStringList{"T3:d"} << false;
    QTest::newRow("a second source, nothing put off") << QStringList{} << true;
    QTest::newRow("a second source while the first target holds the road") << QStringList{"T1:a"} << true;
    QTest::newRow("a second source while the middle target holds the road") << QStringList{"T2:b"} << true;
    QTest::newRow("a second source while the rest of the turns is put off as one") << QStringList{"T3:a"} << true;
    QTest::newRow("a second source while the last target holds the road") << QStringList{"T3:d"} << true;
}

// S hands a batch to T1, T2 and T3 in turns; each tags what it gets and sends
// it to M. Wherever S's road is put off amid the turns, every target gets S's
// messages once and in order, M gets them in the order of direct calls, and
// a second source's road goes behind what S's road still holds for its targets.
void TestConfigItem::fanOutTargetsKeepEachSourcesOrder()
{
    QFETCH(QStringList, slow);
    QFETCH(bool, second);
    const AnsweringEditors editors;
    ProjectFixture fixture("[ConfigItem1]\nItemType=FilterObject\nTitle=S\n"
                           "TargetItem=ConfigItem2, ConfigItem3, ConfigItem4\n"
                           "[ConfigItem2]\nItemType=EditorObject\nTitle=T1\nTargetItem=ConfigItem5\n"
                           "[ConfigItem3]\nItemType=EditorObject\nTitle=T2\nTargetItem=ConfigItem5\n"
                           "[ConfigItem4]\nItemType=EditorObject\nTitle=T3\nTargetItem=ConfigItem5\n"
                           "[ConfigItem5]\nItemType=FilterObject\nTitle=M\n"
                           "[ConfigItem6]\nItemType=FilterObject\nTitle=R\nTargetItem=ConfigItem4, ConfigItem5\n");
    // The batch and R's message have no target text, so they need the connections.
    fixture.project()->connectConfigViewer();
    const QStringList lTargets{"T1", "T2", "T3"};
    for (const QString &strTitle : lTargets) {
        auto *pTarget = qobject_cast<AnsweringItem *>(fixture.item(strTitle));
        QVERIFY(pTarget);
        // Captured by value, because the handler stays in the item after the loop variables are
        // gone. The tag tells M which target a line came through: "a" by way of T1 arrives as
        // "T1:a".
        pTarget->m_fnOnMessage = [pTarget, strTitle, slow](const Message &msg) {
            const QString strTagged = strTitle + QLatin1Char(':') + msg.m_strPayload;
            if (slow.contains(strTagged))
                spin(2 * RoutingGuard::kSliceMs);
            pTarget->sendMessage(messageTo(QString(), strTagged));
        };
    }
    const QStringList lPayloads{"a", "b", "c", "d"};
    MessageBatch vBatch;
    for (const QString &strPayload : lPayloads)
        vBatch.push_back(messageTo(QString(), strPayload));
    fixture.item(QStringLiteral("S"))->sendMessages(vBatch);
    // A slow turn must have put the road off by the time the send returns. Otherwise the rows with
    // a second source would not send into a waiting road and would prove nothing.
    if (!slow.isEmpty())
        QVERIFY(Roads::putOffRoads() > 0);
    // Sent while S's messages may still be waiting. R's targets are T3 and M, and overtaking at
    // either of them would show up in the lists below.
    if (second)
        fixture.item(QStringLiteral("R"))->sendMessage(messageTo(QString(), QStringLiteral("r")));
    QVERIFY(roadsSettled());

    // The outer loop goes by message and the inner by target: T1:a, T2:a, T3:a, T1:b and so on up
    // to T3:d, twelve lines.
    QStringList lWantM;
    for (const QString &strPayload : lPayloads) {
        for (const QString &strTitle : lTargets)
            lWantM << QStringLiteral("receiveMessage:%1:%2").arg(strTitle, strPayload);
    }
    // R's message comes last, and twice. T3 stands first among R's targets and passes it on with
    // its tag, then M gets it directly from R.
    if (second)
        lWantM << QStringLiteral("receiveMessage:T3:r") << QStringLiteral("receiveMessage:r");
    QCOMPARE(fixture.item(QStringLiteral("M"))->m_lReceived, lWantM);
    for (const QString &strTitle : lTargets) {
        QStringList lWant;
        for (const QString &strPayload : lPayloads)
            lWant << QStringLiteral("receiveMessage:") + strPayload;
        // T3 alone is a target of both sources. It has to finish S's four messages before it sees
        // "r".
        if (second && strTitle == QLatin1String("T3"))
            lWant << QStringLiteral("receiveMessage:r");
        QCOMPARE(fixture.item(strTitle)->m_lReceived, lWant);
    }
}

// Walks through the list operations one after another on the same three items, so each step starts
// from the state the previous one left. Adding is idempotent, and the single removals change one
// side only, so a caller who wants a link gone has to treat both ends.
void TestConfigItem::relations()
{
    ProjectFixture fixture(iniOf({{QStringLiteral("A"), QString()},
                                  {QStringLiteral("B"), QString()},
                                  {QStringLiteral("C"), QString()}}));
    RecordingItem *pA = fixture.item(QStringLiteral("A"));
    RecordingItem *pB = fixture.item(QStringLiteral("B"));
    RecordingItem *pC = fixture.item(QStringLiteral("C"));

    pA->addTarget(pB);
    pA->addTarget(pB);
    QCOMPARE(pA->m_lTargets, QList<ConfigItem *>{pB});
    QCOMPARE(entriesOf(pA), QStringList{"ConfigItem2:1"});
    // Changes the flag of the entry. The repeated addTarget() afterwards must not switch the line
    // on again.
    pA->setTargetActive(pB, false);
    pA->addTarget(pB); // an existing entry keeps its flag
    QCOMPARE(entriesOf(pA), QStringList{"ConfigItem2:0"});
    pA->setTargetActive(pC, true); // no entry: nothing
    QCOMPARE(entriesOf(pA), QStringList{"ConfigItem2:0"});

    pB->addSource(pA);
    pB->addSource(pA);
    QCOMPARE(pB->m_lSources, QList<ConfigItem *>{pA});

    pA->addTarget(pC);
    pC->addSource(pA);
    // Takes the item from the target list and its entry with it, so the link does not come back
    // when the settings are written and read.
    pA->removeTarget(pB);
    QCOMPARE(pA->m_lTargets, QList<ConfigItem *>{pC});
    QCOMPARE(entriesOf(pA), QStringList{"ConfigItem3:1"});
    QCOMPARE(pB->m_lSources, QList<ConfigItem *>{pA}); // untouched

    pB->removeFromSource(pA); // makes A forget B, B keeps its list
    QCOMPARE(pB->m_lSources, QList<ConfigItem *>{pA});
    pB->removeSource(pA);
    QVERIFY(pB->m_lSources.isEmpty());

    // Works on the other end: C forgets A as its source, while A still lists C as a target.
    pA->removeFromTarget(pC);
    QVERIFY(pC->m_lSources.isEmpty());
    QCOMPARE(pA->m_lTargets, QList<ConfigItem *>{pC});

    // Links C to both A and B in the two directions, so that the call below has several sources to
    // undo.
    pC->addSource(pA);
    pB->addTarget(pC);
    pC->addSource(pB);
    // Unlike the single removals this clears both ends: C's sources, and C with its entry from the
    // lists of A and B.
    pC->removeAllSources();
    QVERIFY(pC->m_lSources.isEmpty());
    QVERIFY(pA->m_lTargets.isEmpty() && pB->m_lTargets.isEmpty());
    QVERIFY(pA->m_lTargetEntries.isEmpty());

    pA->addTarget(pB);
    pB->addSource(pA);
    pA->removeAllTargets();
    QVERIFY(pA->m_lTargets.isEmpty() && pA->m_lTargetEntries.isEmpty() && pB->m_lSources.isEmpty());
}

// Loading has to build lists, drawn lines and flags from the stored keys, and destroying an item
// has to take all of that back without leaving a pointer to it.
void TestConfigItem::restoreTargetsAndDestructor()
{
    ProjectFixture fixture(iniOf({{QStringLiteral("A"), QStringLiteral("ConfigItem2, ConfigItem3.inactive, Gone")},
                                  {QStringLiteral("B"), QStringLiteral("ConfigItem3")},
                                  {QStringLiteral("C"), QString()}}));
    RecordingItem *pA = fixture.item(QStringLiteral("A"));
    RecordingItem *pB = fixture.item(QStringLiteral("B"));
    RecordingItem *pC = fixture.item(QStringLiteral("C"));
    ChildWindowConfigViewer *pView = fixture.view();
    // "Gone" names no item and adds no target, and the inactive C is a target all the same. The
    // three lines are A to B, A to C and B to C.
    QCOMPARE(pA->m_lTargets, (QList<ConfigItem *>{pB, pC}));
    QCOMPARE(pC->m_lSources, (QList<ConfigItem *>{pA, pB}));
    QCOMPARE(pView->m_lConfigLines.size(), 3);
    QCOMPARE(pA->m_lLinesOut.size(), 2);
    QVERIFY(pA->m_lLinesOut.at(0)->isActive());
    QVERIFY(!pA->m_lLinesOut.at(1)->isActive());
    // An entry that names no item stays.
    QCOMPARE(entriesOf(pA), QStringList({"ConfigItem2:1", "ConfigItem3:0", "Gone:1"}));

    // Deleting B takes its lines and its place in A's and C's lists with it.
    g_pLastClickedItem = pB;
    pView->m_pSingleConnectSender = pB;
    // The item is deleted here directly and not through the view, so it is taken from the view's
    // list by hand first.
    pView->m_lConfigItems.removeOne(pB);
    delete pB;
    QCOMPARE(g_pLastClickedItem, nullptr);
    QCOMPARE(pView->m_pSingleConnectSender, nullptr);
    QCOMPARE(pA->m_lTargets, QList<ConfigItem *>{pC});
    QCOMPARE(pC->m_lSources, QList<ConfigItem *>{pA});
    // A to B and B to C had an end at the deleted item and go with it; A to C is the one that
    // stays.
    QCOMPARE(pView->m_lConfigLines.size(), 1);
    QCOMPARE(pA->m_lLinesOut.size(), 1);
    QCOMPARE(pC->m_lLinesIn.size(), 1);
    int iLinesInScene = 0;
    // The scene returns its items of every sort, titles and pictures included, so the lines are
    // picked by type. This shows that they have left the scene as well as the view's list.
    for (QGraphicsItem *pGraphicsItem : pView->getConfigScene()->items())
        iLinesInScene += pGraphicsItem->type() == ConfigLine::Type ? 1 : 0;
    QCOMPARE(iLinesInScene, 1);
}

namespace {

// Notes whether its scene was still a whole ConfigScene when the item went.
class SceneWatchingItem : public RecordingItem
{
public:
    // pSceneWhole is written to from the destructor, so the list must outlive the item.
    SceneWatchingItem(ConfigScene *pScene, QList<ConfigItem *> *pItems, const QString &strFile, const QString &strKey,
                      QList<bool> *pSceneWhole)
        : RecordingItem(IT_FILTEROBJECT, pScene, pItems, strFile, strKey)
        , m_pSceneWhole(pSceneWhole)
    {
    }
    ~SceneWatchingItem() override
    {
        // Once a ConfigScene's own destructor has finished, the object is merely a QGraphicsScene
        // and this cast gives null. True therefore means that the item went while the ConfigScene
        // part was still there.
        m_pSceneWhole->append(dynamic_cast<ConfigScene *>(QGraphicsPixmapItem::scene()) != nullptr);
    }

private:
    QList<bool> *m_pSceneWhole;
};

} // namespace

void TestConfigItem::sceneGoesWithItems()
{
    // A scene deleted with linked items on it: they go while it can still
    // lead them to the view, which keeps no line or item of them.
    ProjectFixture fixture(iniOf({{QStringLiteral("A"), QString()}}));
    ChildWindowConfigViewer *pView = fixture.view();
    const qsizetype iLines = pView->m_lConfigLines.size();
    // Declared outside the scene's lifetime, because both items append to it while the scene is
    // being deleted.
    QList<bool> lSceneWhole;
    QList<ConfigItem *> lItems;
    auto *pScene = new ConfigScene(pView);
    auto *pS = new SceneWatchingItem(pScene, &lItems, fixture.file(), QStringLiteral("ConfigItem7"), &lSceneWhole);
    auto *pT = new SceneWatchingItem(pScene, &lItems, fixture.file(), QStringLiteral("ConfigItem8"), &lSceneWhole);
    pScene->addItem(pS);
    pScene->addItem(pT);
    // The line is entered in the view's list although neither item is: the item gets to the view
    // through its scene.
    pS->createLineTo(pT, true);
    QCOMPARE(pView->m_lConfigLines.size(), iLines + 1);
    pView->m_pSingleConnectSender = pS;
    pView->m_pSingleConnectReceiver = pT;
    delete pScene;
    // One entry for each of the two items, both true. Left to the base class of the scene, the
    // items would go too late to reach the view, and the line and the two pointers would stay
    // behind.
    QCOMPARE(lSceneWhole, (QList<bool>{true, true}));
    QCOMPARE(pView->m_lConfigLines.size(), iLines);
    QCOMPARE(pView->m_pSingleConnectSender, nullptr);
    QCOMPARE(pView->m_pSingleConnectReceiver, nullptr);
}

// Counting takes active items only, while finding ignores the flag and returns the first match.
// "Log" fits Log1 and Log2: the count is 1 because Log1 is inactive, yet findTarget() returns that
// same Log1.
void TestConfigItem::countAndFind()
{
    ProjectFixture fixture(iniOf({{QStringLiteral("S"), QStringLiteral("ConfigItem2, ConfigItem3, ConfigItem4")},
                                  {QStringLiteral("Log1"), QString()},
                                  {QStringLiteral("Log2"), QString()},
                                  {QStringLiteral("Plot"), QString()}},
                                 "[ConfigItem2]\nActive=false\n"));
    RecordingItem *pS = fixture.item(QStringLiteral("S"));
    RecordingItem *pLog1 = fixture.item(QStringLiteral("Log1"));
    QCOMPARE(pS->countTargets(QStringLiteral("Log")), 1u);
    // An empty pattern fits any title, so this counts the active targets Log2 and Plot.
    QCOMPARE(pS->countTargets(QStringLiteral("")), 2u);
    QCOMPARE(pS->findTarget(QStringLiteral("Log")), pLog1); // inactive, but found
    QCOMPARE(pS->findTarget(QStringLiteral("^Plot$")), fixture.item(QStringLiteral("Plot")));
    QCOMPARE(pS->findTarget(QStringLiteral("Term")), nullptr);
    QCOMPARE(fixture.item(QStringLiteral("Log2"))->countSources(QStringLiteral("S")), 1u);
    QCOMPARE(pLog1->findSource(QStringLiteral("S")), pS);
    QCOMPARE(pLog1->countTargets(QStringLiteral("")), 0u);
    QCOMPARE(pLog1->findTarget(QStringLiteral("")), nullptr);
    pS->setActive(false);
    QCOMPARE(pLog1->countSources(QStringLiteral("S")), 0u);
}

// "ConfigItem12" is an entry, so its own flag answers. "X" is none and works as a pattern that
// fits the active X7. "Config" fits the inactive ConfigItem12 and also the active ConfigItem1 and
// still gives false, so an active match further down the list is not enough.
void TestConfigItem::checkConfigLine()
{
    ProjectFixture fixture(iniOf({{QStringLiteral("S"), QStringLiteral("ConfigItem12.inactive, ConfigItem1, X7")}}));
    RecordingItem *pS = fixture.item(QStringLiteral("S"));
    // A key that is an entry is looked up exactly; other texts act as patterns.
    QVERIFY(pS->checkConfigLine(QStringLiteral("ConfigItem1")));
    QVERIFY(!pS->checkConfigLine(QStringLiteral("ConfigItem12")));
    QVERIFY(pS->checkConfigLine(QStringLiteral("X")));
    QVERIFY(!pS->checkConfigLine(QStringLiteral("Config")));
    QVERIFY(!pS->checkConfigLine(QStringLiteral("Nothing")));
}

// Each target gets the call once at most, through its script if that is open, otherwise through
// its window if that is connected. Plain has neither and is passed over without harm to the
// others.
void TestConfigItem::callbacks()
{
    ProjectFixture fixture(iniOf({{QStringLiteral("Caller"), QStringLiteral("ConfigItem2, ConfigItem3, ConfigItem4")},
                                  {QStringLiteral("Sim"), QString()},
                                  {QStringLiteral("Form"), QString()},
                                  {QStringLiteral("Plain"), QString()}}));
    RecordingItem *pCaller = fixture.item(QStringLiteral("Caller"));
    RecordingItem *pSim = fixture.item(QStringLiteral("Sim"));
    RecordingItem *pForm = fixture.item(QStringLiteral("Form"));
    FakeCallbackTarget script;
    pSim->m_pSimTypeScript = &script;
    CallbackWindow simWindow(fixture.project(), pSim); // never preferred over the script
    simWindow.setConnected(true);
    pSim->m_pChildWindow = &simWindow;
    CallbackWindow formWindow(fixture.project(), pForm);
    pForm->m_pChildWindow = &formWindow;

    // QJSValues made from a number or a string need no script engine, so the test can do without
    // one.
    QJSValueList args{QJSValue(1), QJSValue(QStringLiteral("two"))};
    pCaller->callTargetCallBack(QStringLiteral("onValue"), args, QStringList{"a", "b"}, false);
    QCOMPARE(script.m_lCalls, QStringList{"Caller onValue 2 a,b 0"});
    QVERIFY(formWindow.m_lCalls.isEmpty()); // window not connected
    QVERIFY(simWindow.m_lCalls.isEmpty());

    script.m_bOpen = false;
    formWindow.setConnected(true);
    // Uses the defaults of the last two parameters: no argument names, and tracing on, which shows
    // as the empty field and the final 1.
    pCaller->callTargetCallBack(QStringLiteral("onValue"), args);
    QCOMPARE(formWindow.m_lCalls, QStringList{"Caller onValue 2  1"});
    QCOMPARE(simWindow.m_lCalls, QStringList{"Caller onValue 2  1"}); // closed script: the window takes it
    // Still the one call from before: the closed script was not asked again.
    QCOMPARE(script.m_lCalls.size(), 1);

    pCaller->setActive(false);
    pCaller->callTargetCallBack(QStringLiteral("onValue"), args, QStringList());
    QCOMPARE(formWindow.m_lCalls.size(), 1);
    // The windows are locals that go before the fixture does. The pointers are cleared so that the
    // items are not left with windows that no longer exist.
    pSim->m_pChildWindow = nullptr;
    pForm->m_pChildWindow = nullptr;
}

// Hangs a window and a dialog on one item and checks that a title change reaches all three places
// where the title shows, then looks at scale and position.
void TestConfigItem::titleAndState()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=LogViewerObject\nTitle=A\n");
    RecordingItem *pA = fixture.item(QStringLiteral("A"));
    CallbackWindow window(fixture.project(), pA);
    TitleDialog dialog(fixture.file(), pA->getSettingsKey(), pA);
    pA->m_pChildWindow = &window;
    pA->m_pConfigureDialog = &dialog;
    pA->setTitle(QStringLiteral("Renamed"));
    QCOMPARE(pA->getTitleItem()->text(), QStringLiteral("Renamed"));
    QCOMPARE(window.getTitle(), QStringLiteral("Renamed"));
    QCOMPARE(dialog.title(), QStringLiteral("Renamed"));
    QCOMPARE(dialog.result(), -1);

    pA->slotMove();
    QCOMPARE(window.m_iMoves, 1);

    // Scale: the picture shrinks, the title keeps its size on screen.
    QCOMPARE(pA->QGraphicsPixmapItem::scale(), 0.75);
    // The title is a child of the picture and inherits its scale of 0.75, so it needs the inverse,
    // about 1.333, to come out at 1.0.
    QCOMPARE(pA->getTitleItem()->scale() * pA->QGraphicsPixmapItem::scale(), 1.0);
    // The place of a title for which the project stores no position.
    QCOMPARE(pA->getTitleItem()->pos(), QPointF(64, 1));
    QCOMPARE(pA->getTitleItem()->parentItem(), static_cast<QGraphicsItem *>(pA));
    // The filter kind keeps its full size.
    ProjectFixture filter(iniOf({{QStringLiteral("F"), QString()}}));
    QCOMPARE(filter.item(QStringLiteral("F"))->QGraphicsPixmapItem::scale(), 1.0);
    // Both objects are locals destroyed before the fixture, so the item has to let go of them
    // first.
    pA->m_pChildWindow = nullptr;
    pA->m_pConfigureDialog = nullptr;
}

// A picture higher than 48 is brought down to that height with its proportions kept: 64 x 128
// becomes 64 * 48 / 128 = 24 wide. The width alone never causes scaling, so 64 x 40 stays as it
// is.
void TestConfigItem::picture_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("taller than 48 is scaled") << QSize(64, 128) << QSize(24, 48);
    QTest::newRow("48 high or less stays") << QSize(64, 40) << QSize(64, 40);
    QTest::newRow("exactly 48") << QSize(10, 48) << QSize(10, 48);
    QTest::newRow("large square") << QSize(128, 128) << QSize(48, 48);
}

void TestConfigItem::picture()
{
    QFETCH(QSize, source);
    ProjectFixture fixture(iniOf({{QStringLiteral("A"), QString()}}));
    RecordingItem *pA = fixture.item(QStringLiteral("A"));
    const QString strAbsolute = pngFile(fixture.dirPath(), QStringLiteral("p.png"), source, Qt::blue);
    pA->setPixmap(strAbsolute);
    QTEST(pA->pixmap().size(), "shown");
    QCOMPARE(pA->m_strPicture, strAbsolute);

    // A name relative to the project directory; a missing one keeps what is shown.
    pA->setPixmap(QStringLiteral("p.png"));
    QCOMPARE(pA->m_strPicture, QStringLiteral("p.png"));
    // The stored name is cleared while the picture on screen stays, so the size check after it
    // still sees the earlier one.
    pA->setPixmap(QStringLiteral("missing.png"));
    QCOMPARE(pA->m_strPicture, QString());
    QTEST(pA->pixmap().size(), "shown");
}

// The icon is 64 x 64, with the overlay laid over its lower right part. The overlay file is 10 x
// 30, yet green is found at both 17,17 and 63,63, so it is stretched to fill its area without
// keeping its proportions.
void TestConfigItem::iconPixmap()
{
    QTemporaryDir dir;
    const QString strBase = pngFile(dir.path(), QStringLiteral("base.png"), QSize(64, 64), Qt::red);
    const QString strOverlay = pngFile(dir.path(), QStringLiteral("over.png"), QSize(10, 30), Qt::green);
    const QImage icon = ConfigItem::makeIconPixmap(strBase, strOverlay).toImage();
    QCOMPARE(icon.size(), QSize(64, 64));
    QCOMPARE(icon.pixelColor(5, 5), QColor(Qt::red));
    QCOMPARE(icon.pixelColor(17, 17), QColor(Qt::green));
    QCOMPARE(icon.pixelColor(63, 63), QColor(Qt::green));
    const QImage noBase = ConfigItem::makeIconPixmap(QStringLiteral("nothing.png"), strOverlay).toImage();
    // Without a readable base the icon stays transparent outside the overlay.
    QCOMPARE(noBase.pixelColor(5, 5).alpha(), 0);

    // A larger base is fitted into the icon, not cut to its top-left corner.
    QImage large(128, 128, QImage::Format_ARGB32);
    large.fill(Qt::red);
    // Paints the right half blue. Fitted to 64 pixels, x = 50 shows what was at about 100 and must
    // be blue; a cut at the top left corner would show the red of x = 50 instead.
    for (int y = 0; y < 128; ++y)
        for (int x = 64; x < 128; ++x)
            large.setPixelColor(x, y, Qt::blue);
    const QString strLarge = dir.filePath(QStringLiteral("large.png"));
    QVERIFY(large.save(strLarge));
    const QImage fitted = ConfigItem::makeIconPixmap(strLarge, QString()).toImage();
    QCOMPARE(fitted.pixelColor(5, 5), QColor(Qt::red));
    QCOMPARE(fitted.pixelColor(50, 5), QColor(Qt::blue));
}

// Supplies main() with an application object, which windows and pixmaps need. The moc file
// included after it is required because AnsweringItem and TestConfigItem declare Q_OBJECT in a
// source file and not in a header.
QTEST_MAIN(TestConfigItem)
#include "tst_configitem.moc"
