// The item factory: type texts, kind numbers, registration, loading.

#include "common/recordingitem.h"

#include "configview/configscene.h"
#include "core/settings.h"

#include <QGraphicsSimpleTextItem>
#include <QSettings>
#include <QtTest>

// Checks the table of item kinds from both sides: what it tells about a type text or number, and
// what ConfigItem makes of it. Tests create items in a bare scene or load a whole project through
// ProjectFixture. The ones they create directly go into m_lItems, from which cleanup() deletes
// them.
class TestItemFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void kinds_data();
    void kinds();
    void nothingMade_data();
    void nothingMade();
    void registration();
    void fromSettings();
    void viewLoading();

private:
    QTemporaryDir m_dir;
    ConfigScene *m_pScene = nullptr;
    QList<ConfigItem *> m_lItems;
};

void TestItemFactory::init()
{
    // Repeated before every test and row, because registration() takes a kind out and the
    // registrations outlive a single test.
    RecordingItem::registerAll();
    m_pScene = new ConfigScene;
}

void TestItemFactory::cleanup()
{
    // Items go before the scene, since a graphics scene deletes the items it still holds and they
    // would then be deleted twice.
    qDeleteAll(m_lItems);
    m_lItems.clear();
    delete m_pScene;
}

void TestItemFactory::kinds_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("nameBase");
    // The numbers are written out rather than taken from the enum, so renumbering a kind fails
    // here. The name base need not resemble the type text: an item of type ComObject is called
    // ComDevice1.
    QTest::newRow("ComObject") << "ComObject" << 1 << "ComDevice";
    QTest::newRow("FilterObject") << "FilterObject" << 2 << "Filter";
    QTest::newRow("EditorObject") << "EditorObject" << 3 << "Editor";
    QTest::newRow("SimObject makes the script item") << "SimObject" << 4 << "SimObject";
    QTest::newRow("LogViewerObject") << "LogViewerObject" << 5 << "LogViewer";
    QTest::newRow("TraceViewerObject") << "TraceViewerObject" << 6 << "TraceViewer";
    QTest::newRow("UserInterfaceObject") << "UserInterfaceObject" << 7 << "UserInterface";
    QTest::newRow("PlotterObject") << "PlotterObject" << 8 << "PlotterObject";
    QTest::newRow("ZemaCanObject") << "ZemaCanObject" << 11 << "ZemaCanObject";
    QTest::newRow("DltObject") << "DltObject" << 12 << "Dlt";
    QTest::newRow("AudioObject") << "AudioObject" << 13 << "AudioObject";
    QTest::newRow("TestObject") << "TestObject" << 14 << "TestObject";
    QTest::newRow("TranslatorObject") << "TranslatorObject" << 15 << "TranslatorObject";
    QTest::newRow("TerminalObject") << "TerminalObject" << 16 << "TerminalObject";
}

void TestItemFactory::kinds()
{
    QFETCH(QString, type);
    QFETCH(int, kind);
    const ConfigItemKind *pKind = ConfigItemFactory::kind(type);
    QVERIFY(pKind);
    QCOMPARE(int(pKind->eItemType), kind);
    QTEST(pKind->strNameBase, "nameBase");
    // Compares pointers: looking up by text and by number must lead to the same table entry, not
    // just to equal ones.
    QCOMPARE(ConfigItemFactory::kind(ConfigItem::ItemType(kind)), pKind);

    // One file per type, because m_dir serves all rows and a shared file would bring in the groups
    // written by others.
    const QString strFile = m_dir.filePath(type + QStringLiteral(".nvp"));
    ConfigItem *pItem = ConfigItem::create(m_pScene, &m_lItems, strFile, QStringLiteral("ConfigItem3"), type);
    QVERIFY(pItem);
    // Handed over before the checks, so that cleanup() deletes the item even if one of them fails.
    m_lItems.append(pItem);
    QCOMPARE(int(pItem->getItemType()), kind);
    QCOMPARE(pItem->getItemTypeText(), type);
    // The file has no ConfigItem3 group yet, so the title falls back to the settings key.
    QCOMPARE(pItem->getTitle(), QStringLiteral("ConfigItem3"));
    QCOMPARE(pItem->getTitleItem()->text(), pItem->getTitle());

    // What the item writes names the class that wrote it.
    pItem->writeSettings();
    QSettings settings(strFile, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("ConfigItem3/ItemType")).toString(), type);
    // The number does not come from the key: a filter stored as ConfigItem3 is still named
    // Filter1.
    QCOMPARE(settings.value(QStringLiteral("ConfigItem3/ItemName")).toString(), pKind->strNameBase + "1");
}

void TestItemFactory::nothingMade_data()
{
    QTest::addColumn<QString>("type");
    // Type texts must match exactly, in letter case and to the last blank. Two of the rows name
    // kinds that are in the table but have no class to create.
    QTest::newRow("empty") << QString();
    QTest::newRow("other letter case") << "comobject";
    QTest::newRow("trailing blank") << "ComObject ";
    QTest::newRow("kind 9 has no item class") << "OptolyzerObject";
    QTest::newRow("kind 10 has no item class") << "MostObject";
    QTest::newRow("unknown") << "PluginObject";
}

void TestItemFactory::nothingMade()
{
    QFETCH(QString, type);
    QCOMPARE(ConfigItem::create(m_pScene, &m_lItems, m_dir.filePath(QStringLiteral("x.nvp")),
                                QStringLiteral("ConfigItem1"), type),
             nullptr);
}

void TestItemFactory::registration()
{
    const auto creator = [](ConfigScene *, QList<ConfigItem *> *, QString, QString) -> ConfigItem * {
        return nullptr;
    };
    // Refused are the numbers outside 1 to 16, and 9 and 10 within it, although the creator itself
    // is valid.
    for (int iKind : {0, 9, 10, 17, -1})
        QVERIFY2(!ConfigItemFactory::registerKind(ConfigItem::ItemType(iKind), creator), qPrintable(QString::number(iKind)));
    // An empty creator is refused even for a kind that can be registered.
    QVERIFY(!ConfigItemFactory::registerKind(ConfigItem::IT_LOGVIEWEROBJECT, ConfigItemCreator()));
    QVERIFY(ConfigItemFactory::kind(ConfigItem::IT_MOSTOBJECT));
    QVERIFY(!ConfigItemFactory::kind(ConfigItem::IT_MOSTOBJECT)->creator);
    QVERIFY(!ConfigItemFactory::kind(ConfigItem::ItemType(17)));
    QVERIFY(!ConfigItemFactory::kind(QString()));
    // Kinds 9 and 10 count as entries, so there are 16 and not 14.
    QCOMPARE(ConfigItemFactory::kinds().size(), 16);

    // A kind without a registered class makes nothing yet.
    ConfigItemFactory::unregisterKind(ConfigItem::IT_TERMINALOBJECT);
    QCOMPARE(ConfigItem::create(m_pScene, &m_lItems, QString(), QStringLiteral("ConfigItem1"),
                                QStringLiteral("TerminalObject")),
             nullptr);
    QVERIFY(ConfigItemFactory::registerKind<RecordingItemTerminal>(ConfigItem::IT_TERMINALOBJECT));
    ConfigItem *pItem = ConfigItem::create(m_pScene, &m_lItems, QString(), QStringLiteral("ConfigItem1"),
                                           QStringLiteral("TerminalObject"));
    // The cast shows that the class just registered made the item; a non-null pointer alone would
    // not.
    QVERIFY(qobject_cast<RecordingItemTerminal *>(pItem));
    m_lItems.append(pItem);
}

void TestItemFactory::fromSettings()
{
    const QString strFile = m_dir.filePath(QStringLiteral("settings.nvp"));
    {
        // The inner scope closes the file, so its text is on disk before the items read it.
        QFile file(strFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[ConfigItem1]\nTitle=NoType\n[ConfigItem2]\nItemType=DltObject\nTitle=Decoder\n"
                   "[ConfigItem3]\nItemType=MostObject\n");
    }
    // Without an ItemType there is nothing to look up. ConfigItem3 below fails one step later: its
    // type is known but has no class.
    QCOMPARE(ConfigItem::createFromSettings(m_pScene, &m_lItems, strFile, QStringLiteral("ConfigItem1")), nullptr);
    QCOMPARE(ConfigItem::createFromSettings(m_pScene, &m_lItems, strFile, QStringLiteral("ConfigItem3")), nullptr);
    ConfigItem *pItem = ConfigItem::createFromSettings(m_pScene, &m_lItems, strFile, QStringLiteral("ConfigItem2"));
    QVERIFY(pItem);
    m_lItems.append(pItem);
    QCOMPARE(pItem->getItemType(), ConfigItem::IT_DLTOBJECT);
    QCOMPARE(pItem->getTitleItem()->text(), QStringLiteral("Decoder"));
    // A key without a group gives an item with default settings.
    pItem = ConfigItem::create(m_pScene, &m_lItems, strFile, QStringLiteral("ConfigItem9"), QStringLiteral("DltObject"));
    m_lItems.append(pItem);
    QCOMPARE(pItem->getTitle(), QStringLiteral("ConfigItem9"));
}

void TestItemFactory::viewLoading()
{
    // Two of the five groups become items. ConfigItemX shows that the key needs no number, while
    // Other is passed over for its name despite a valid type.
    ProjectFixture fixture("[ConfigItem1]\nItemType=FilterObject\nTitle=One\n"
                           "[ConfigItemX]\nItemType=FilterObject\nTitle=X\n"
                           "[ConfigItem2]\nItemType=OptolyzerObject\nTitle=Opto\n"
                           "[ConfigItem3]\nItemType=Unknown\n"
                           "[Other]\nItemType=FilterObject\n");
    QStringList lTitles;
    for (ConfigItem *pItem : std::as_const(fixture.view()->m_lConfigItems)) {
        lTitles.append(pItem->getTitle());
        QCOMPARE(pItem->QGraphicsPixmapItem::scene(), fixture.view()->getConfigScene());
    }
    // Sorted, so the test does not depend on the order in which the view loads the groups.
    lTitles.sort();
    QCOMPARE(lTitles, QStringList({"One", "X"}));
    // The group of a kind without class stays in the file.
    QVERIFY(Settings(fixture.file(), QSettings::IniFormat).childGroups().contains(QStringLiteral("ConfigItem2")));

    // The braces matter: with QByteArray() in their place, this line would declare a function
    // instead of a fixture.
    ProjectFixture empty(QByteArray{});
    QVERIFY(empty.view()->m_lConfigItems.isEmpty());
    QVERIFY(empty.view()->m_lConfigLines.isEmpty());
}

QTEST_MAIN(TestItemFactory)
#include "tst_itemfactory.moc"
