// The base of the feature items and the one reading and writing of an item's
// "Title" and "ItemName", shown on a feature item of a few lines.

#include "configview/configitemfeature.h"
#include "configview/itemconfiguredialog.h"
#include "configview/itemidentity.h"

#include "common/screenshots.h"
#include "common/shellfixture.h"
#include "common/tempappdir.h"
#include "common/toolbaractions.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitemfactory.h"
#include "core/settings.h"

#include <QAction>
#include <QGraphicsSceneMouseEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolBar>
#include <QtTest>

namespace {

// Built before main() runs and so before any QApplication exists, which is why the picture is held
// as a path and not as a pixmap. The expected values further down repeat these entries as
// literals: the scale 0.75, the picture "./images/process.png", the help page and the "Probe" in
// the action texts. Change one here and the matching checks must change with it.
const FeatureItemKind s_kind{
    itemKindRow(ConfigItem::IT_TERMINALOBJECT, QStringLiteral("ProbeFeatureObject"), QStringLiteral("Probe"), nullptr,
                QStringLiteral("./images/process.png"), -1, nullptr, 0),
    QStringLiteral("ConfigItemProbe"), QStringLiteral("Probe"), QStringLiteral("pageProbe.html"), 0.75};

// A dialog with an alias field and one key of its own, "Depth".
class ProbeDialog : public ItemConfigureDialog
{
public:
    ProbeDialog(QString strSettingsFile, QString strSettingsKey, ConfigItem *pItem)
        : ItemConfigureDialog(strSettingsFile, strSettingsKey, pItem)
        , m_pAlias(new QLineEdit(this))
        , m_pDepth(new QLineEdit(this))
    {
        // Comes last because both edits must exist before they are filled. Inside a constructor
        // the call resolves to this class's readSettings(), not to an override in a class derived
        // from it.
        readSettings();
    }
    void readSettings() override
    {
        // The identity is read first because the item name is the group that holds the dialog's
        // own key: with the name "Probe1" the depth comes from "Probe1/Depth". A missing key gives
        // an empty field.
        const QString strItemName = readIdentity();
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        m_pDepth->setText(settings.value(strItemName + QStringLiteral("/Depth")).toString());
    }
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override
    {
        const QString strItemName = writeIdentity(strSettingsFile, strSettingsKey, "ProbeDialog", "Probe");
        // Without an item name there is no group to put "Depth" in, so the write ends here and
        // leaves the key alone.
        if (strItemName.isEmpty())
            return;
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.setValue(strItemName + QStringLiteral("/Depth"), m_pDepth->text());
    }
    QLineEdit *depth() const { return m_pDepth; }

protected:
    QLineEdit *aliasNameEdit() const override { return m_pAlias; }

private:
    // The order of these two members matters. Members are initialised in the order they are
    // declared, so the alias edit becomes a child of the dialog before the depth edit, and
    // okWritesDialogAndItem() finds it as the first QLineEdit child.
    QLineEdit *m_pAlias;
    QLineEdit *m_pDepth;
};

// All a feature item has to write.
class ConfigItemProbe : public ConfigItemFeature
{
public:
    // Makes an item that stands alone, with no scene and no item list. The tests that build a
    // probe on the stack use this one; the four-argument form serves the kind's creator.
    ConfigItemProbe(QString strSettingsFile, QString strSettingsKey)
        : ConfigItemProbe(nullptr, nullptr, strSettingsFile, strSettingsKey)
    {
    }
    ConfigItemProbe(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                    QString strSettingsKey)
        : ConfigItemFeature(pScene, pItems, strSettingsFile, strSettingsKey, s_kind)
    {
        // Called from the body of this constructor, when the object is already a ConfigItemProbe,
        // so that virtual calls made during the set-up reach the overrides below. From the base's
        // constructor they would not.
        setUp();
    }
    // The probe ignores commands, messages and responses: the tests here deal with set-up, tool
    // bar, dialog and help, and send it none.
    void receiveCommand(const Message &) override {}
    void receiveMessages(const MessageBatch &) override {}
    void receiveResponse(const Message &) override {}
    void processCommand(const Message &) override {}
    void processMessages(const MessageBatch &) override {}
    void processResponse(const Message &) override {}
    // The cast holds because createConfigureDialog() below makes nothing but a ProbeDialog. Before
    // the first slotConfigure() there is no dialog and the result is null.
    ProbeDialog *dialog() const { return static_cast<ProbeDialog *>(featureDialog()); }
    // Lets a test ask for a tool bar with a text of its own, which ends up in the actions: "Pump"
    // gives "Configure Pump" and "Pump Help".
    void remakeToolBar(const QString &strKind) { makeToolBar(strKind); }

protected:
    // Counts each call, so that a test can tell a dialog shown again from one made anew. The
    // dialog gets the file and key the item has at this moment; a later change of file has to be
    // passed on to it, which dialogFollowsFileName() checks.
    ConfigureDialog *createConfigureDialog() override
    {
        ++m_iDialogsMade;
        return new ProbeDialog(m_strSettingsFile, m_strSettingsKey, this);
    }

public:
    int m_iDialogsMade = 0;
};

// The probe's row as a kind of the view's items, after the standard ones.
void registerProbeKind()
{
    // A static local is initialised once per process, so further calls do not add the kind a
    // second time.
    static const bool bAdded = [] {
        ConfigItemKind kind = s_kind.row;
        // The copy goes in without a type of its own, and a result other than IT_INVALID counts as
        // added. s_kind itself keeps IT_TERMINALOBJECT, the type setUpFromKind() expects of an
        // item.
        kind.eItemType = ConfigItem::IT_INVALID;
        kind.creator = [](ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strFile,
                          QString strKey) -> ConfigItem * {
            return new ConfigItemProbe(pScene, pItems, strFile, strKey);
        };
        return ConfigItemFactory::addKind(kind) != ConfigItem::IT_INVALID;
    }();
    QVERIFY(bAdded);
}

// Hands a left-button release straight to the item's handler, without a press before it and
// without going through a view. The event carries no position, so the click depends only on the
// item it is given.
void click(ConfigItem *pItem)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseRelease);
    event.setButton(Qt::LeftButton);
    pItem->mouseReleaseEvent(&event);
}

// Gives an invalid QVariant for a missing key, which differs from a stored empty string.
// setUpFromKind() relies on that to see whether a picture was stored at all.
QVariant iniValue(const QString &strFile, const QString &strKey)
{
    Settings settings(strFile, QSettings::IniFormat);
    return settings.value(strKey);
}

// Takes entries of the form "group/key=value" and splits each at its first '=', so a value may
// hold further ones. "ConfigItem1/Title=" stores an empty title, which is not the same as leaving
// the entry out; an empty list sets nothing.
void writeIni(const QString &strFile, const QStringList &lEntries)
{
    Settings settings(strFile, QSettings::IniFormat);
    for (const QString &strEntry : lEntries)
        settings.setValue(strEntry.section(QLatin1Char('='), 0, 0), strEntry.section(QLatin1Char('='), 1));
}

} // namespace

class TestFeatureItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each data row, not just around each test function,
    // so no row sees the project file of the one before.
    void init();
    void cleanup();

    void identityRead_data();
    void identityRead();
    void identityWrite_data();
    void identityWrite();
    void configItemByItemName_data();
    void configItemByItemName();

    void setUpFromKind_data();
    void setUpFromKind();
    void toolBarMadeOnFirstUse_data();
    void toolBarMadeOnFirstUse();
    void toolBarOfClickedItemInMainWindow();
    void dialogMadeOnceAndOwned();
    void okWritesDialogAndItem();
    void dialogFollowsFileName();
    void help();

private:
    TempAppDir *m_pAppDir = nullptr;
    // Only a path, set anew by init(). The file comes into being when a test writes to it; help()
    // works without writing one first.
    QString m_strProject;
};

void TestFeatureItem::init()
{
    m_pAppDir = new TempAppDir;
    QVERIFY(m_pAppDir->isValid());
    m_strProject = m_pAppDir->filePath(QStringLiteral("probe.nvp"));
}

void TestFeatureItem::cleanup()
{
    delete m_pAppDir;
    m_pAppDir = nullptr;
}

void TestFeatureItem::identityRead_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("defaultTitle");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("itemName");
    QTest::newRow("both stored") << QStringList{"ConfigItem1/Title=Pump", "ConfigItem1/ItemName=Probe4"} << "x"
                                 << "Pump" << "Probe4";
    QTest::newRow("no title gives the default")
        << QStringList{"ConfigItem1/ItemName=Probe4"} << "ConfigItem1" << "ConfigItem1" << "Probe4";
    QTest::newRow("no title and no default gives empty") << QStringList{"ConfigItem1/ItemName=Probe4"} << ""
                                                         << "" << "Probe4";
    // The default stands in for a missing key only. Here the key exists with an empty value, so
    // "ConfigItem1" is not used. The item name has no default and comes back empty when it is not
    // stored.
    QTest::newRow("an empty stored title stays empty") << QStringList{"ConfigItem1/Title="} << "ConfigItem1" << ""
                                                       << "";
}

void TestFeatureItem::identityRead()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, defaultTitle);
    QFETCH(QString, title);
    QFETCH(QString, itemName);
    writeIni(m_strProject, entries);
    const ItemIdentity identity = ItemIdentity::read(m_strProject, QStringLiteral("ConfigItem1"), defaultTitle);
    QCOMPARE(identity.strTitle, title);
    QCOMPARE(identity.strItemName, itemName);
}

void TestFeatureItem::identityWrite_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("deviceGroupsOnly");
    QTest::addColumn<QString>("itemName");
    // Groups already in the file count as taken: Probe1 and Probe3 exist, so the first gap is 2.
    QTest::newRow("a new item gets the first free name")
        << QStringList{"Probe1/Depth=1", "Probe3/Depth=3"} << false << "Probe2";
    QTest::newRow("a stored name stays") << QStringList{"ConfigItem1/ItemName=Probe7"} << false << "Probe7";
    // "Probe7" does not start with "ComDevice", so the check turns it down and a new name is
    // formed from the base "ComDevice". The group ComDevice1 is taken, which leaves ComDevice2.
    QTest::newRow("a name the check refuses is replaced")
        << QStringList{"ConfigItem1/ItemName=Probe7", "ComDevice1/DeviceType=File"} << true << "ComDevice2";
    // The accepted name stays as it is, although number 1 would be free and no group ComDevice5
    // exists.
    QTest::newRow("a name the check accepts stays")
        << QStringList{"ConfigItem1/ItemName=ComDevice5"} << true << "ComDevice5";
}

void TestFeatureItem::identityWrite()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, deviceGroupsOnly);
    QFETCH(QString, itemName);
    writeIni(m_strProject, entries);
    const QString strBase = deviceGroupsOnly ? QStringLiteral("ComDevice") : QStringLiteral("Probe");
    // Stays unset in the "Probe" rows, where a stored name is kept whatever it is.
    ItemIdentity::NameCheck check;
    if (deviceGroupsOnly)
        check = [](const QString &strName) { return strName.startsWith(QLatin1String("ComDevice")); };
    // The name returned must be the one stored, since a caller goes on to use it as the group for
    // its own keys, as ProbeDialog::writeSettings() does.
    QCOMPARE(ItemIdentity::write(m_strProject, QStringLiteral("ConfigItem1"), QStringLiteral("Pump"), strBase, check),
             itemName);
    QCOMPARE(iniValue(m_strProject, QStringLiteral("ConfigItem1/Title")).toString(), QStringLiteral("Pump"));
    QCOMPARE(iniValue(m_strProject, QStringLiteral("ConfigItem1/ItemName")).toString(), itemName);
    // Read back as written.
    const ItemIdentity identity = ItemIdentity::read(m_strProject, QStringLiteral("ConfigItem1"));
    QCOMPARE(identity.strTitle, QStringLiteral("Pump"));
    QCOMPARE(identity.strItemName, itemName);
}

void TestFeatureItem::configItemByItemName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("found by name") << "Logger" << "ConfigItem3";
    QTest::newRow("unknown name") << "Nobody" << "";
    // ConfigItem2 has an ItemType but no ItemName; the missing key reads as empty and so equals
    // the empty name asked for.
    QTest::newRow("empty name finds the first group without a name") << "" << "ConfigItem2";
    QTest::newRow("case-sensitive") << "logger" << "";
}

void TestFeatureItem::configItemByItemName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // "Other" does carry the name "Nobody", yet the row "unknown name" expects an empty result:
    // groups that are not config items must not be found.
    writeIni(m_strProject, {"ConfigItem1/ItemName=Serial", "ConfigItem2/ItemType=5", "ConfigItem3/ItemName=Logger",
                            "Other/ItemName=Nobody"});
    QCOMPARE(getConfigItemByItemName(m_strProject, name), expected);
}

void TestFeatureItem::setUpFromKind_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("picture");
    // No Title key at all gives the settings key as title, while the next row has a Title stored
    // empty and gets a numbered one. Probe1 exists as a group there, so the number is 2.
    QTest::newRow("new item: the settings key, the default picture") << QStringList{} << "ConfigItem1"
                                                                    << "./images/process.png";
    QTest::newRow("empty title: base and first free number")
        << QStringList{"ConfigItem1/Title=", "Probe1/Depth=1"} << "Probe2" << "./images/process.png";
    QTest::newRow("own picture kept") << QStringList{"ConfigItem1/Title=Pump", "ConfigItem1/Picture=./images/pipe.png"}
                                      << "Pump" << "./images/pipe.png";
    QTest::newRow("a picture that does not load gives the default")
        << QStringList{"ConfigItem1/Picture=./images/missing.png"} << "ConfigItem1" << "./images/process.png";
}

void TestFeatureItem::setUpFromKind()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, title);
    QFETCH(QString, picture);
    writeIni(m_strProject, entries);
    ConfigItemProbe item(m_strProject, QStringLiteral("ConfigItem1"));
    QCOMPARE(item.getItemType(), ConfigItem::IT_TERMINALOBJECT);
    QCOMPARE(item.getTitle(), title);
    QCOMPARE(item.m_strPicture, picture);
    QVERIFY(!item.pixmap().isNull());
    QCOMPARE(item.getItemScale(), 0.75);
    // This call makes the tool bar, so it has to come before the look at m_pToolBar, which is null
    // until the bar is first used.
    QVERIFY(item.itemToolBar());
    QCOMPARE(item.m_pToolBar, item.itemToolBar());
    QVERIFY(item.itemToolBar()->isHidden());
    QCOMPARE(actionTexts(item.itemToolBar()), (QStringList{"Configure Probe", "Probe Help"}));
    QVERIFY(!item.featureDialog());

    // The default picture is not stored; an own one is.
    item.writeSettings();
    // A key is expected only where the item has a picture other than the default. In the row with
    // missing.png the file starts out with a Picture entry, and as the item fell back to the
    // default, saving must also remove that entry.
    QCOMPARE(iniValue(m_strProject, QStringLiteral("ConfigItem1/Picture")).isValid(), picture != s_kind.row.strPicture);
}

void TestFeatureItem::toolBarMadeOnFirstUse_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("asked for") << false;
    QTest::newRow("shown") << true;
}

// An item makes its tool bar when it is first used, with the picture it had
// when it asked for it; one made is replaced at once, and shows again if it was shown.
void TestFeatureItem::toolBarMadeOnFirstUse()
{
    QFETCH(bool, shown);
    writeIni(m_strProject, {"ConfigItem1/Title=Pump", "ConfigItem1/Picture=./images/pipe.png"});
    ConfigItemProbe item(m_strProject, QStringLiteral("ConfigItem1"));
    QVERIFY(!item.m_pToolBar);
    // Hiding does not count as a use: there is nothing to hide, so no bar is made for it.
    item.showToolBar(false);
    QVERIFY(!item.m_pToolBar);

    // The two pictures are set on either side of the request to tell the moments apart. The bar is
    // asked for with process.png and made only after the change to network.png, so its icon must
    // still show process.png.
    item.setPixmap(QStringLiteral("./images/process.png"));
    item.remakeToolBar(QStringLiteral("Pump"));
    QVERIFY(!item.m_pToolBar);
    item.setPixmap(QStringLiteral("./images/network.png"));
    if (shown)
        item.showToolBar(true);
    // Held in a QPointer so that the deletion of this bar can be seen below. With shown set,
    // showToolBar(true) has made the bar already and this only fetches it.
    QPointer<QToolBar> pToolBar = item.toolBar();
    QVERIFY(pToolBar);
    QCOMPARE(item.m_pToolBar, pToolBar.data());
    QCOMPARE(item.itemToolBar(), pToolBar.data());
    QCOMPARE(pToolBar->isHidden(), !shown);
    QCOMPARE(actionTexts(pToolBar), (QStringList{"Configure Pump", "Pump Help"}));
    // Both sides are brought to the same pixel format, as the images are compared pixel by pixel
    // and could otherwise differ in format alone.
    const auto iconImage = [](const QAction *pAction) {
        return pAction->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const auto expectedIcon = [](const char *pszPicture) {
        return ConfigItem::makeIconPixmap(QStringLiteral("./images/configure.png"), QLatin1String(pszPicture))
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    QCOMPARE(iconImage(pToolBar->actions().first()), expectedIcon("./images/process.png"));

    // A bar exists now, so the new one is made within the call and takes the current picture,
    // network.png. The old one must be gone on return: no event loop runs in between, so a
    // deferred deletion would leave the pointer set.
    item.remakeToolBar(QStringLiteral("Valve"));
    QVERIFY(pToolBar.isNull());
    pToolBar = item.m_pToolBar;
    QVERIFY(pToolBar);
    QCOMPARE(pToolBar->isHidden(), !shown);
    QCOMPARE(actionTexts(pToolBar), (QStringList{"Configure Valve", "Valve Help"}));
    QCOMPARE(iconImage(pToolBar->actions().first()), expectedIcon("./images/network.png"));
    item.showToolBar(false);
    QVERIFY(pToolBar->isHidden());
}

// The items of an opened project have no tool bar; a click shows the
// clicked item's in the main window and hides the one shown before.
void TestFeatureItem::toolBarOfClickedItemInMainWindow()
{
    // Has to come before the project is opened, as the items are created from
    // "ItemType=ProbeFeatureObject" while it loads.
    registerProbeKind();
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[ConfigItem1]\nItemType=ProbeFeatureObject\nTitle=Pump\n"
                                            "Position=@Point(40 40)\n"
                                            "[ConfigItem2]\nItemType=ProbeFeatureObject\nTitle=Valve\n"
                                            "Position=@Point(200 40)\nPicture=./images/pipe.png\n");
    QVERIFY(pProject);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    QCOMPARE(pView->m_lConfigItems.size(), 2);
    for (const ConfigItem *pItem : std::as_const(pView->m_lConfigItems))
        QVERIFY(!pItem->m_pToolBar);
    ConfigItem *pPump = itemTitled(pView, QStringLiteral("Pump"));
    ConfigItem *pValve = itemTitled(pView, QStringLiteral("Valve"));
    QVERIFY(pPump && pValve);

    fixture.m_mainWindow.resize(700, 400);
    // A child widget is visible only while its window is, so without this the isVisible() checks
    // below would fail even for a bar that was shown.
    fixture.m_mainWindow.show();
    click(pPump);
    QVERIFY(pPump->m_pToolBar);
    QCOMPARE(pPump->m_pToolBar->parentWidget(), &fixture.m_mainWindow);
    QVERIFY(pPump->m_pToolBar->isVisible());
    QCOMPARE(actionTexts(pPump->m_pToolBar), (QStringList{"Configure Probe", "Probe Help"}));
    // A click makes the bar of the clicked item alone; the other item still has none.
    QVERIFY(!pValve->m_pToolBar);

    click(pValve);
    // The earlier bar is hidden, not deleted: the pointer is still used here.
    QVERIFY(pPump->m_pToolBar->isHidden());
    QVERIFY(pValve->m_pToolBar && pValve->m_pToolBar->isVisible());
    QCOMPARE(pValve->m_pToolBar->parentWidget(), &fixture.m_mainWindow);
    // Checks only that the picture could be saved; its content is not compared.
    QVERIFY(fixture.m_mainWindow.grab().save(screenshotFile(QStringLiteral("feature-item-toolbar.png"))));
    fixture.m_mainWindow.hide();
}

void TestFeatureItem::dialogMadeOnceAndOwned()
{
    writeIni(m_strProject, {"ConfigItem1/Title=Pump", "ConfigItem1/ItemName=Probe1", "Probe1/Depth=12"});
    // Declared outside the block so that it outlives the item and can show, after the block, that
    // the dialog went with it.
    QPointer<ProbeDialog> pDialog;
    {
        ConfigItemProbe item(m_strProject, QStringLiteral("ConfigItem1"));
        item.slotConfigure();
        pDialog = item.dialog();
        QVERIFY(pDialog);
        QVERIFY(pDialog->isVisible());
        QVERIFY(!pDialog->isModal());
        QCOMPARE(pDialog->windowTitle(), QStringLiteral("Pump"));
        QCOMPARE(pDialog->depth()->text(), QStringLiteral("12"));
        QCOMPARE(item.m_pConfigureDialog, static_cast<ConfigureDialog *>(pDialog.data()));
        // The title is changed while the dialog is open, and the dialog must take it over without
        // being made again.
        item.setTitle(QStringLiteral("Valve"));
        QCOMPARE(pDialog->getTitle(), QStringLiteral("Valve"));
        pDialog->hide();
        // Opening again after a hide must bring back the same dialog; the count stays at 1.
        item.slotConfigure();
        QCOMPARE(item.dialog(), pDialog.data());
        QCOMPARE(item.m_iDialogsMade, 1);
    }
    QVERIFY(!pDialog);
}

void TestFeatureItem::okWritesDialogAndItem()
{
    // Keys of the item's group the dialog does not know (another version's,
    // written by hand) stay as they are.
    writeIni(m_strProject,
             {"ConfigItem1/Title=Pump", "ConfigItem1/ItemName=Probe1", "Probe1/StartDebugger=true",
              "Probe1/FileName=probe.js"});
    ConfigItemProbe item(m_strProject, QStringLiteral("ConfigItem1"));
    item.slotConfigure();
    ProbeDialog *pDialog = item.dialog();
    // The first line edit is the alias field, the one created first in ProbeDialog. Its text
    // becomes the item's title on Ok.
    pDialog->findChildren<QLineEdit *>().at(0)->setText(QStringLiteral("Valve"));
    pDialog->depth()->setText(QStringLiteral("7"));
    pDialog->slotOk();
    QCOMPARE(iniValue(m_strProject, QStringLiteral("ConfigItem1/Title")).toString(), QStringLiteral("Valve"));
    QCOMPARE(iniValue(m_strProject, QStringLiteral("ConfigItem1/ItemName")).toString(), QStringLiteral("Probe1"));
    QCOMPARE(iniValue(m_strProject, QStringLiteral("Probe1/Depth")).toString(), QStringLiteral("7"));
    QCOMPARE(iniValue(m_strProject, QStringLiteral("Probe1/StartDebugger")).toString(), QStringLiteral("true"));
    QCOMPARE(iniValue(m_strProject, QStringLiteral("Probe1/FileName")).toString(), QStringLiteral("probe.js"));
    QCOMPARE(item.getTitle(), QStringLiteral("Valve"));
    QCOMPARE(item.getItemName(), QStringLiteral("Probe1"));

    // A later save of the item leaves the dialog's keys to its Ok: what the
    // form holds meanwhile is not written.
    item.slotConfigure();
    pDialog->depth()->setText(QStringLiteral("8"));
    pDialog->findChildren<QLineEdit *>().at(0)->setText(QStringLiteral("Typed"));
    item.writeSettings();
    QCOMPARE(iniValue(m_strProject, QStringLiteral("Probe1/Depth")).toString(), QStringLiteral("7"));
    QCOMPARE(iniValue(m_strProject, QStringLiteral("ConfigItem1/Title")).toString(), QStringLiteral("Valve"));
    // Only this Ok takes the depth from 7 to 8.
    pDialog->slotOk();
    QCOMPARE(iniValue(m_strProject, QStringLiteral("Probe1/Depth")).toString(), QStringLiteral("8"));
}

void TestFeatureItem::dialogFollowsFileName()
{
    writeIni(m_strProject, {"ConfigItem1/Title=Pump", "ConfigItem1/ItemName=Probe1"});
    ConfigItemProbe item(m_strProject, QStringLiteral("ConfigItem1"));
    // The dialog must exist before the file name changes; one made afterwards would get the new
    // name from its constructor and show nothing about passing it on.
    item.slotConfigure();
    const QString strNew = m_pAppDir->filePath(QStringLiteral("other/renamed.nvp"));
    item.setFileName(strNew);
    QCOMPARE(item.getSettingsFile(), strNew);
    QCOMPARE(item.dialog()->getSettingsFile(), strNew);
    QCOMPARE(item.dialog()->getProjectDir().absolutePath(), m_pAppDir->filePath(QStringLiteral("other")));
}

void TestFeatureItem::help()
{
    // Both recorders are set up before the action is triggered, as they have to be in place when
    // the help page is opened and the trace line is written.
    UrlRecorder recorder;
    TraceCapture trace;
    ConfigItemProbe item(m_strProject, QStringLiteral("ConfigItem1"));
    // Help is the last action, after "Configure Probe". Asking for the bar here also makes it.
    item.itemToolBar()->actions().last()->trigger();
    QCOMPARE(recorder.urls().size(), 1);
    QVERIFY(recorder.urls().at(0).toLocalFile().endsWith(QStringLiteral("/doc/html/pageProbe.html")));
    QVERIFY(trace.contains(QStringLiteral("ConfigItemProbe::slotHelp:")));
}

// Sets up the QApplication that the widgets and pixmaps need, then runs the test slots.
QTEST_MAIN(TestFeatureItem)
#include "tst_featureitem.moc"
