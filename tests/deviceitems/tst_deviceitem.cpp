// The device item: pictures and tool bars per device kind, message paths,
// commands and configuration read-out for scripts, its dialog, and the road
// through real workers (child process, serial line on a pty, recorded file).

#include "common/recordingitem.h"
#include "deviceworker.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/ptypair.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "configview/configscene.h"
#include "core/globals.h"
#include "deviceitems/configitemcomobject.h"
#include "deviceitems/configurecomdevice.h"
#include "deviceitems/devicepanel.h"
#include "common/projectfile.h"
#include "deviceitems/registerdeviceitems.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"

#include <QAction>
#include <QGraphicsSceneMouseEvent>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <termios.h>

namespace {

// A message from "Src" with no target and the current time. Commands travel in the metadata, so a
// play command is text("", "play") with an empty payload.
Message text(const QString &strPayload, const QString &strMetadata = QString())
{
    return Message(QStringLiteral("Src"), QString(), QDateTime::currentDateTime(), strPayload, strMetadata);
}

// The texts of the tool bar's actions, separators left out.
QStringList actionTexts(ConfigItem *pItem)
{
    // Separators count in actions() but not here, so the positions differ: help is actions().at(2)
    // and the second text of this list.
    QStringList l;
    for (const QAction *pAction : pItem->toolBar()->actions()) {
        if (!pAction->isSeparator())
            l.append(pAction->text());
    }
    return l;
}

// A fixed size and pixel format, so that comparing two images compares their pixels and not how
// they happen to be stored.
QImage iconImage(const QAction *pAction)
{
    return pAction->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
}

// An item on a bare scene, read from a project file in a temporary directory.
class ItemFixture : public ProjectFile
{
public:
    using ProjectFile::ProjectFile;
    // Deletes the item before scene and list go. configureDialog() deletes its item itself; the
    // QPointer is null then and nothing is deleted twice.
    ~ItemFixture() { delete m_pItem.data(); }

    // Each call makes a new item and the fixture remembers the last one, so a test calls this at
    // most once and keeps the pointer. The dialog is not opened here.
    ConfigItemComObject *item(const QString &strKey = QStringLiteral("ConfigItem1"))
    {
        m_pItem = new ConfigItemComObject(&m_scene, &m_lItems, file(), strKey);
        m_scene.addItem(m_pItem);
        return m_pItem;
    }

private:
    ConfigScene m_scene;
    QList<ConfigItem *> m_lItems;
    QPointer<ConfigItemComObject> m_pItem;
};

// A null array leaves the DeviceType line out altogether, while an empty one that is not null
// would write the key without a value. The device group comes last, so callers can tell which
// group an added line belongs to.
QByteArray itemWithKind(const QByteArray &baDeviceType)
{
    QByteArray baIni = "[ConfigItem1]\nItemType=ComObject\nTitle=Dev\nItemName=ComDevice1\n[ComDevice1]\nTitle=Dev\n";
    if (!baDeviceType.isNull())
        baIni += "DeviceType=" + baDeviceType + "\n";
    return baIni;
}

// Gives the first item with that title, or null if there is none or it is no device item.
// ProjectFixture's own item() is used for the recording items.
ConfigItemComObject *deviceItem(const ProjectFixture &fixture, const QString &strTitle)
{
    for (ConfigItem *pItem : std::as_const(fixture.view()->m_lConfigItems)) {
        if (pItem->getTitle() == strTitle)
            return qobject_cast<ConfigItemComObject *>(pItem);
    }
    return nullptr;
}

// Has to follow the [ComDevice1] header, whose group it continues. Two levels of escapes apply:
// the receive delimiter stands in the file as \\n and is read as a backslash and an n, a regular
// expression, while the send delimiter stands there as "\n" and is read as a real line feed.
const QByteArray g_baProcessGroup = "DeviceType=Process\nOpenMode=ReadWrite\nLineMode=true\nBinaryMode=false\n"
                                    "LineDelimiterReceive=\\\\n\nLineDelimiterSend=\"\\n\"\n";

} // namespace

// The tests up to toolBarInMainWindow() look at the item and its signals without a device. The
// last five open a worker with openWorker(), connect the project's items and follow a message or
// command to the far end and back.
class TestDeviceItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void kindFromSettings_data();
    void kindFromSettings();
    void kindChanges();
    void numericKinds_data();
    void numericKinds();
    void userPictureGivesWayToKind();
    void emptyTitleTakesNextFreeName();
    void messagePaths();
    void processCommand_data();
    void processCommand();
    void commandSlots_data();
    void commandSlots();
    void getConfiguration_data();
    void getConfiguration();
    void help();
    void configureDialog();
    void factoryMakesDeviceItem();
    void toolBarInMainWindow();

    void roadThroughChildProcess();
    void binModeReachesWorker();
    void commandReachesWorker();
    void baudRateReachesSerialLine();
    void replayControls();

private:
    // Kept for the whole run, because pictures and help page are looked up while the tests run.
    std::unique_ptr<TempAppDir> m_pAppDir;
    // Exists as soon as the test object does, so its path is ready when initTestCase() needs it,
    // and it is removed with the object.
    QTemporaryDir m_settingsDir;
};

void TestDeviceItem::initTestCase()
{
    // The main window keeps per-user settings: a private place for them.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Affects QSettings objects created later, so it comes before anything that opens per-user
    // settings. The path is set for the INI format, which is why that was made the default format
    // first.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    // The picture paths are relative to the current directory. Without the files the icon
    // comparisons below would have no pictures to compare.
    QVERIFY(QFile::exists(QStringLiteral("./images/rs232.png")));
    // Terminal and log viewer items of the test projects are recording items, which note what they
    // receive, while a ComObject must come out as the real device item.
    RecordingItem::registerAll();
    registerDeviceItems();
}

// Qt Test calls this after each test function and each data row, also after a failed one. The list
// is global, so a handle left behind by one worker test would otherwise still be there for the
// next.
void TestDeviceItem::cleanup()
{
    g_lThreadObjectHandles.clear();
}

// ------------------------------------------------------------------ kinds

void TestDeviceItem::kindFromSettings_data()
{
    // "kind" is the number deviceType() reports, "picture" the file the item shows and "actions"
    // the tool bar texts without separators.
    QTest::addColumn<QByteArray>("deviceType");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("actions");

    // Without a known kind the actions speak of a ComObject, with one of a ComDevice.
    const QStringList lObject{"Configure ComObject", "ComObject Help"};
    const QStringList lDevice{"Configure ComDevice", "ComDevice Help"};
    const QString strUnspecified = QStringLiteral("./images/unspecified-comdevice.png");
    // The null array makes itemWithKind() leave the key out; the next row has the key with the
    // value "unknown". Both must give the same item.
    QTest::newRow("no DeviceType") << QByteArray() << 0 << strUnspecified << lObject;
    QTest::newRow("unknown") << QByteArray("unknown") << 0 << strUnspecified << lObject;
    QTest::newRow("RS232") << QByteArray("RS232") << 1 << "./images/rs232.png" << lDevice;
    QTest::newRow("rs232 in other letter case is no kind") << QByteArray("rs232") << 0 << strUnspecified << lObject;
    QTest::newRow("Can") << QByteArray("Can") << 2 << "./images/canbus.png" << lDevice;
    // Only this kind has replay actions. They carry the title of the item, "Dev" here.
    QTest::newRow("File with replay actions")
        << QByteArray("File") << 4 << "./images/harddisk.png"
        << (lDevice + QStringList{"Dev: play", "Dev: pause", "Dev: stop"});
    QTest::newRow("Process") << QByteArray("Process") << 5 << "./images/process.png" << lDevice;
    QTest::newRow("Pipe") << QByteArray("Pipe") << 6 << "./images/pipe.png" << lDevice;
    // Socket and RawSocket share a picture and texts, so just the numbers 7 and 8 tell them apart.
    QTest::newRow("Socket") << QByteArray("Socket") << 7 << "./images/network.png" << lDevice;
    QTest::newRow("RawSocket") << QByteArray("RawSocket") << 8 << "./images/network.png" << lDevice;
    // By name Audio and USB give kind 0. numericKinds() shows that the item does accept such kinds
    // when they are set by number.
    QTest::newRow("Audio is not a kind of the item") << QByteArray("Audio") << 0 << strUnspecified << lObject;
    QTest::newRow("USB is not a kind of the item") << QByteArray("USB") << 0 << strUnspecified << lObject;
}

void TestDeviceItem::kindFromSettings()
{
    QFETCH(QByteArray, deviceType);
    QFETCH(int, kind);
    QFETCH(QString, picture);
    QFETCH(QStringList, actions);

    ItemFixture fixture(itemWithKind(deviceType));
    ConfigItemComObject *pItem = fixture.item();
    QCOMPARE(pItem->getItemType(), ConfigItem::IT_COMOBJECT);
    QCOMPARE(pItem->deviceType(), kind);
    QCOMPARE(pItem->m_strPicture, picture);
    // The default picture follows the kind too, not just the picture on show.
    QCOMPARE(pItem->m_strDefaultPicture, picture);
    QCOMPARE(actionTexts(pItem), actions);
    // The tool bar shows the picture the item shows.
    for (int iAction : {0, 2}) {
        // Actions 0 and 2 are configure and help, with the separator between them. The expected
        // icon is built from the action's image and the kind's picture, so a tool bar made before
        // the picture was set would differ.
        QCOMPARE(iconImage(pItem->toolBar()->actions().at(iAction)),
                 ConfigItem::makeIconPixmap(iAction == 0 ? QStringLiteral("./images/configure.png")
                                                         : QStringLiteral("./images/help.png"),
                                            picture)
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32));
    }
    // A new tool bar stays out of sight until the item is clicked, as toolBarInMainWindow() shows.
    QVERIFY(pItem->toolBar()->isHidden());
    QCOMPARE(pItem->getItemScale(), 0.75);
    // A separator stands between configure and help.
    QVERIFY(pItem->toolBar()->actions().at(1)->isSeparator());
}

void TestDeviceItem::kindChanges()
{
    ItemFixture fixture(itemWithKind("File"));
    ConfigItemComObject *pItem = fixture.item();
    // Five texts: configure, help and the three replay actions.
    QCOMPARE(actionTexts(pItem).size(), 5);

    // The icons of a new tool bar combine the action image with the new kind's
    // picture, which the item shows from now on.
    pItem->setDeviceType(QStringLiteral("Socket"));
    // The replay actions have to go together with the kind File.
    QCOMPARE(actionTexts(pItem), QStringList({"Configure ComDevice", "ComDevice Help"}));
    QCOMPARE(pItem->m_strPicture, QStringLiteral("./images/network.png"));
    QCOMPARE(
        iconImage(pItem->toolBar()->actions().at(0)),
        ConfigItem::makeIconPixmap(QStringLiteral("./images/configure.png"), QStringLiteral("./images/network.png"))
            .toImage()
            .convertToFormat(QImage::Format_ARGB32));

    // Another kind with the same picture still gets a new tool bar.
    QPointer<QToolBar> pSocketBar = pItem->toolBar();
    pItem->setDeviceType(QStringLiteral("RawSocket"));
    // Null at once, with no event loop in between, so the old tool bar is deleted directly.
    // Whoever keeps a pointer to a tool bar has to expect this on a kind change.
    QVERIFY(pSocketBar.isNull());
    QCOMPARE(pItem->deviceType(), 8);

    // The same kind again changes nothing, even with another picture shown.
    QPointer<QToolBar> pRawBar = pItem->toolBar();
    // A picture that does not belong to the kind. If setting the same kind did its work again,
    // this would be replaced by the network picture.
    pItem->setPixmap(QStringLiteral("./images/pipe.png"));
    // 8 is the number of RawSocket, the kind the item already has.
    pItem->setDeviceType(8);
    QCOMPARE(pItem->toolBar(), pRawBar.data());
    QCOMPARE(pItem->m_strPicture, QStringLiteral("./images/pipe.png"));

    // Replay actions are named by the title at the change and keep that name.
    pItem->setTitle(QStringLiteral("Rec"));
    // The title is "Rec" at this moment and becomes "Later" afterwards, so the texts show which of
    // the two the actions took.
    pItem->setDeviceType(QStringLiteral("File"));
    pItem->setTitle(QStringLiteral("Later"));
    // mid(2) skips configure and help.
    QCOMPARE(actionTexts(pItem).mid(2), QStringList({"Rec: play", "Rec: pause", "Rec: stop"}));
}

void TestDeviceItem::numericKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("picture");
    // Numbers without a picture of their own fall back to the general one, but the number is kept.
    QTest::newRow("audio") << 3 << "./images/unspecified-comdevice.png";
    QTest::newRow("usb") << 9 << "./images/unspecified-comdevice.png";
    QTest::newRow("quadrel") << 15 << "./images/unspecified-comdevice.png";
    QTest::newRow("process") << 5 << "./images/process.png";
}

void TestDeviceItem::numericKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, picture);
    // Starts as RS232, so all rows are real changes and the old picture would be seen if it
    // stayed.
    ItemFixture fixture(itemWithKind("RS232"));
    ConfigItemComObject *pItem = fixture.item();
    pItem->setDeviceType(kind);
    QCOMPARE(pItem->deviceType(), kind);
    QCOMPARE(pItem->m_strPicture, picture);
    // Even the numbers with the general picture get the ComDevice texts; it is the number, not the
    // picture, that decides.
    QCOMPARE(actionTexts(pItem), QStringList({"Configure ComDevice", "ComDevice Help"}));
}

void TestDeviceItem::userPictureGivesWayToKind()
{
    {
        // The inner braces end this fixture before the second one is built. A known kind brings
        // its own picture, which replaces the one stored for the item.
        ItemFixture fixture("[ConfigItem1]\nItemType=ComObject\nPicture=./images/pipe.png\nItemName=ComDevice1\n"
                            "[ComDevice1]\nDeviceType=RS232\n");
        QCOMPARE(fixture.item()->m_strPicture, QStringLiteral("./images/rs232.png"));
    }
    ItemFixture fixture("[ConfigItem1]\nItemType=ComObject\nPicture=./images/pipe.png\nItemName=ComDevice1\n"
                        "[ComDevice1]\nDeviceType=unknown\n");
    // "unknown" has no picture to insist on, so the stored one remains.
    QCOMPARE(fixture.item()->m_strPicture, QStringLiteral("./images/pipe.png"));
}

void TestDeviceItem::emptyTitleTakesNextFreeName()
{
    // The title is empty and there is no ItemName, but the group ComDevice1 exists. That name
    // counts as taken, so the item gets number 2.
    ItemFixture fixture("[ConfigItem1]\nItemType=ComObject\nTitle=\n[ComDevice1]\nDeviceType=unknown\n");
    QCOMPARE(fixture.item()->getTitle(), QStringLiteral("ComDevice2"));
}

// ------------------------------------------------------------ message paths

void TestDeviceItem::messagePaths()
{
    ItemFixture fixture(itemWithKind("Process"));
    ConfigItemComObject *pItem = fixture.item();
    // The spies must exist before the calls, as they record only what is emitted later. The V
    // signals lead down to the device and the H signals to the neighbouring items.
    QSignalSpy vCommand(pItem, &ConfigItem::signalVCommand);
    QSignalSpy vMessage(pItem, &ConfigItem::signalVMessages);
    QSignalSpy vResponse(pItem, &ConfigItem::signalVResponse);
    QSignalSpy hCommand(pItem, &ConfigItem::signalHCommand);
    QSignalSpy hMessage(pItem, &ConfigItem::signalHMessage);
    QSignalSpy hResponse(pItem, &ConfigItem::signalHResponse);

    // The three receive calls come from other items, so command, message and response each leave
    // by the V signal of their sort.
    pItem->receiveCommand(text("c"));
    pItem->receiveMessage(text("m"));
    pItem->receiveResponse(text("r"));
    QCOMPARE(spiedPayloads(vCommand), QStringList{"c"});
    // A message goes down as a batch of one.
    QCOMPARE(vMessage.size(), 1);
    const MessageBatch vDown = vMessage.at(0).at(0).value<MessageBatch>();
    // A batch is used even for one message, so a slot connected to signalVMessages has to loop
    // over it.
    QCOMPARE(vDown.size(), size_t(1));
    QCOMPARE(vDown.front().m_strPayload, QStringLiteral("m"));
    QCOMPARE(spiedPayloads(vResponse), QStringList{"r"});
    QCOMPARE(vDown.front().m_strSource, QStringLiteral("Src"));

    // The opposite way: what the device delivers leaves by the H signals, one message at a time.
    pItem->processMessage(text("up"));
    pItem->processResponse(text("answer"));
    QCOMPARE(spiedPayloads(hMessage), QStringList{"up"});
    QCOMPARE(spiedPayloads(hResponse), QStringList{"answer"});
    // The command received above went down to the device and not on to the neighbours.
    QCOMPARE(hCommand.size(), 0);
}

void TestDeviceItem::processCommand_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("trace");

    // The "trace" column is the line the called slot writes; empty means that no replay slot may
    // run.
    QTest::newRow("play") << "" << "play" << "ConfigItemComObject::slotFilePlay";
    QTest::newRow("pause") << "" << "pause" << "ConfigItemComObject::slotFilePause";
    QTest::newRow("stop") << "" << "stop" << "ConfigItemComObject::slotFileStop";
    QTest::newRow("record") << "" << "record" << "ConfigItemComObject::slotFileRecord";
    QTest::newRow("clear") << "" << "clear" << "ConfigItemComObject::slotFileClear";
    // Command words are compared with letter case.
    QTest::newRow("Play with a capital letter does nothing") << "" << "Play" << "";
    // The word is looked for in the metadata, so the same word as payload is no command.
    QTest::newRow("play in the payload does nothing") << "play" << "" << "";
    QTest::newRow("other command dropped") << "x" << "reopen" << "";
}

void TestDeviceItem::processCommand()
{
    QFETCH(QString, payload);
    QFETCH(QString, metadata);
    QFETCH(QString, trace);

    ItemFixture fixture(itemWithKind("File"));
    ConfigItemComObject *pItem = fixture.item();
    QSignalSpy hCommand(pItem, &ConfigItem::signalHCommand);
    QSignalSpy vCommand(pItem, &ConfigItem::signalVCommand);
    // Starts after the item was built, so what is traced meanwhile does not count.
    TraceCapture capture;
    pItem->processCommand(text(payload, metadata));
    // Filtered by the common start of the slot names, so other trace lines do no harm, while a
    // second replay slot called by mistake would be found.
    const QStringList lLines = capture.linesContaining(QStringLiteral("ConfigItemComObject::slotFile"));
    QCOMPARE(lLines, trace.isEmpty() ? QStringList() : QStringList{trace});
    // Commands from the worker are never passed on.
    QCOMPARE(hCommand.size(), 0);
    QCOMPARE(vCommand.size(), 0);
}

void TestDeviceItem::commandSlots_data()
{
    // The type of "argument" matters: the test picks the signature of the slot by it.
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");

    // The command goes out as "name=value" in the metadata, with true written as 1 and the item's
    // title as source.
    QTest::newRow("binary mode on") << "setBinMode" << QVariant(true) << "Dev" << "" << "setBinMode=1";
    QTest::newRow("binary mode off") << "setBinMode" << QVariant(false) << "Dev" << "" << "setBinMode=0";
    QTest::newRow("baud rate") << "RS232_setBaudRate" << QVariant(9600) << "Dev" << "" << "RS232_setBaudRate=9600";
    // Differs from the others: the text is the payload, and source and metadata stay empty.
    QTest::newRow("raw command") << "handleCommand" << QVariant(QStringLiteral("reopen")) << "" << "reopen" << "";
}

void TestDeviceItem::commandSlots()
{
    QFETCH(QString, slot);
    QFETCH(QVariant, argument);
    QFETCH(QString, source);
    QFETCH(QString, payload);
    QFETCH(QString, metadata);

    ItemFixture fixture(itemWithKind("RS232"));
    ConfigItemComObject *pItem = fixture.item();
    QSignalSpy vCommand(pItem, &ConfigItem::signalVCommand);
    // Taken before the call, so the time stamp of the message can be held between two known times.
    const QDateTime tBefore = QDateTime::currentDateTime();
    // Called the way a script calls it: through the meta-object, by name.
    bool bCalled = false;
    // invokeMethod() looks the slot up by name and argument types and returns false if none fits,
    // so the argument has to be passed as the type it really has. A bool must not go in as an int.
    if (argument.typeId() == QMetaType::Bool)
        bCalled = QMetaObject::invokeMethod(pItem, slot.toLatin1().constData(), Q_ARG(bool, argument.toBool()));
    else if (argument.typeId() == QMetaType::Int)
        bCalled = QMetaObject::invokeMethod(pItem, slot.toLatin1().constData(), Q_ARG(int, argument.toInt()));
    else
        bCalled = QMetaObject::invokeMethod(pItem, slot.toLatin1().constData(), Q_ARG(QString, argument.toString()));
    QVERIFY(bCalled);

    // One call has to give exactly one message; spiedMessage() then reads it.
    QCOMPARE(vCommand.size(), 1);
    const Message msg = spiedMessage(vCommand, 0);
    QCOMPARE(msg.m_strSource, source);
    QCOMPARE(msg.m_strTarget, QString());
    QCOMPARE(msg.m_strPayload, payload);
    QCOMPARE(msg.m_strMetadata, metadata);
    QVERIFY(msg.m_tTimestamp >= tBefore && msg.m_tTimestamp <= QDateTime::currentDateTime());
}

void TestDeviceItem::getConfiguration_data()
{
    // "all" is the answer without a key and "value" the answer for "key".
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    const QByteArray baSocket = "DeviceType=Socket\nProtocol=Telnet\nUser=admin\nPassword=s3cret\n"
                                "MetaDataReceive=a=b=c\n";
    // The pairs are joined by commas in the order of the keys. Password is in the group but not in
    // this text.
    const QString strSocket = QStringLiteral("DeviceType=Socket,MetaDataReceive=a=b=c,Protocol=Telnet,User=admin");
    QTest::newRow("a key") << baSocket << strSocket << "Protocol" << "Telnet";
    // A pair has to be split at its first equals sign: with "MetaDataReceive=a=b=c" the value is
    // "a=b=c".
    QTest::newRow("a value with = is whole") << baSocket << strSocket << "MetaDataReceive" << "a=b=c";
    QTest::newRow("the password is never handed out") << baSocket << strSocket << "Password" << "";
    QTest::newRow("a key the group lacks") << baSocket << strSocket << "BaudRate" << "";
    // Keys are looked up with letter case here.
    QTest::newRow("a key in other letter case") << baSocket << strSocket << "protocol" << "";
    QTest::newRow("no device group") << QByteArray() << "" << "DeviceType" << "";
}

void TestDeviceItem::getConfiguration()
{
    QFETCH(QByteArray, group);
    QFETCH(QString, all);
    QFETCH(QString, key);
    QFETCH(QString, value);

    QByteArray baIni = "[ConfigItem1]\nItemType=ComObject\nTitle=Dev\nItemName=ComDevice1\n";
    // Without keys the group header is left out as well, so the item really has no device group to
    // read.
    if (!group.isEmpty())
        baIni += "[ComDevice1]\n" + group;
    ItemFixture fixture(baIni);
    ConfigItemComObject *pItem = fixture.item();
    QCOMPARE(pItem->getConfiguration(), all);
    const QJSValue result = pItem->getConfiguration(key);
    // An answer is a string even if the key is not found, so a script gets "" and not undefined.
    QVERIFY(result.isString());
    QCOMPARE(result.toString(), value);
}

void TestDeviceItem::help()
{
    ItemFixture fixture(itemWithKind("RS232"));
    ConfigItemComObject *pItem = fixture.item();
    // Must exist before the action is triggered, since it records the addresses the item asks to
    // open.
    UrlRecorder urls;
    TraceCapture capture;
    // The tool bar's help action runs it.
    pItem->toolBar()->actions().at(2)->trigger();
    // Built from the program directory, so the page is a local file and no network is needed.
    const QUrl expected = QUrl::fromLocalFile(g_strProgramPath + QStringLiteral("/doc/html/pageComObjects.html"));
    QCOMPARE(urls.urls(), QList<QUrl>{expected});
    QVERIFY(capture.contains(QStringLiteral("ConfigItemComObject::slotHelp: ") + expected.toString()));
    // The address alone would also match if the page had been renamed, so the file has to be there
    // too.
    QVERIFY(QFile::exists(expected.toLocalFile()));
}

void TestDeviceItem::configureDialog()
{
    ItemFixture fixture(itemWithKind("Process"));
    ConfigItemComObject *pItem = fixture.item();
    // The dialog is made on first use, so callers of configureDialog() have to expect null before
    // that.
    QVERIFY(!pItem->configureDialog());

    // A double click opens the dialog without blocking.
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    // Events start out accepted. ignore() clears that, so the check after the call proves that the
    // item accepted the double click itself.
    event.setButton(Qt::LeftButton);
    event.ignore();
    pItem->mouseDoubleClickEvent(&event);
    QVERIFY(event.isAccepted());
    // A QPointer, because the end of the test asks whether the dialog was deleted with its item.
    QPointer<ConfigureComDevice> pDialog = pItem->configureDialog();
    QVERIFY(pDialog);
    QVERIFY(pDialog->isVisible());
    QVERIFY(!pDialog->isModal());
    // The pointer of the base class and the one configureDialog() returns must be the same object.
    QCOMPARE(pItem->m_pConfigureDialog, static_cast<ConfigureDialog *>(pDialog.data()));
    QCOMPARE(pDialog->form().lineEditAliasName->text(), QStringLiteral("Dev"));
    QVERIFY(pDialog->devicePanel());

    // The same dialog again, with the current title.
    pItem->setTitle(QStringLiteral("Renamed"));
    // The title is passed on to a dialog that is open already, without opening it again.
    QCOMPARE(pDialog->form().lineEditAliasName->text(), QStringLiteral("Renamed"));
    pDialog->hide();
    pItem->slotConfigure();
    // Opening again reuses the hidden dialog, so pointers to it stay valid for the life of the
    // item.
    QCOMPARE(pItem->configureDialog(), pDialog.data());
    QVERIFY(pDialog->isVisible());

    // A new project file name reaches dialog and panel.
    const QString strNewFile = fixture.dirPath() + QStringLiteral("/renamed.nvp");
    // No such file exists. The test is about the name being handed on, first to the dialog and
    // from there to its panel.
    pItem->setFileName(strNewFile);
    QCOMPARE(pDialog->getSettingsFile(), strNewFile);
    QCOMPARE(pDialog->devicePanel()->getSettingsFile(), strNewFile);

    // The item goes, and its dialog with it.
    delete pItem;
    // The fixture's own pointer is null as well now, so its destructor has nothing left to delete.
    QVERIFY(pDialog.isNull());
}

void TestDeviceItem::factoryMakesDeviceItem()
{
    // Used for its project file only; its item() is not called.
    ItemFixture fixture(itemWithKind("Pipe"));
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    // Declared after scene and list, so it is destroyed before them, as the order of destruction
    // is the reverse.
    std::unique_ptr<ConfigItem> pItem(
        ConfigItem::createFromSettings(&scene, &lItems, fixture.file(), QStringLiteral("ConfigItem1")));
    QVERIFY(qobject_cast<ConfigItemComObject *>(pItem.get()));
    QCOMPARE(pItem->getTitle(), QStringLiteral("Dev"));
    QCOMPARE(pItem->m_strPicture, QStringLiteral("./images/pipe.png"));
}

void TestDeviceItem::toolBarInMainWindow()
{
    // In a project of the main window the tool bar joins it when the item is
    // first clicked (hidden until then), and is rebuilt there on a kind change.
    ProjectFile file(itemWithKind("Socket"));
    // Declared before the project, so the window outlives the project that adds tool bars to it.
    QMainWindow window;
    Project project(file.file(), &window, nullptr);
    QVERIFY(project.openConfigViewer(nullptr));
    // value(0) gives null for an empty list instead of failing, and the cast and the check below
    // deal with that.
    ConfigItemComObject *pItem = qobject_cast<ConfigItemComObject *>(project.getConfigViewer()->m_lConfigItems.value(0));
    QVERIFY(pItem);
    QVERIFY(pItem->toolBar()->isHidden());

    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setButton(Qt::LeftButton);
    pItem->mouseReleaseEvent(&release);
    // isHidden() and not isVisible(): the window itself is not shown, so nothing in it would count
    // as visible.
    QVERIFY(!pItem->toolBar()->isHidden());
    QCOMPARE(pItem->toolBar()->parentWidget(), static_cast<QWidget *>(&window));
    // The area tells that the window has the tool bar in its layout, which having the window as
    // parent does not yet mean.
    QCOMPARE(window.toolBarArea(pItem->toolBar()), Qt::TopToolBarArea);

    QPointer<QToolBar> pOld = pItem->toolBar();
    pItem->setDeviceType(QStringLiteral("File"));
    QVERIFY(pOld.isNull());
    // The new tool bar must take the place of the old one in the window by itself, with no second
    // click.
    QCOMPARE(window.toolBarArea(pItem->toolBar()), Qt::TopToolBarArea);
    QCOMPARE(actionTexts(pItem).size(), 5);

    // The item goes, and its tool bar with it.
    pOld = pItem->toolBar();
    project.closeConfigViewer();
    // The tool bar is a child of the window, which still exists. It goes because the item deletes
    // it when the viewer closes.
    QVERIFY(pOld.isNull());
}

// ------------------------------------------------------------ real workers

void TestDeviceItem::roadThroughChildProcess()
{
    // Terminal -> Cat (a device item on /bin/cat) -> Log; the echo comes back up.
    ProjectFixture fixture("[ConfigItem1]\nItemType=TerminalObject\nTitle=Term\nItemName=Terminal1\n"
                           "TargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=ComObject\nTitle=Cat\nItemName=ComDevice1\nTargetItem=ConfigItem3\n"
                           "[ConfigItem3]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n"
                           "[ComDevice1]\nTitle=Cat\nDeviceName=/bin/cat\n"
                           + g_baProcessGroup);
    // The worker is opened before the items are connected, so it is there when
    // connectConfigItems() links the device item to it.
    std::unique_ptr<ComObject> pCat = openWorker(fixture, QStringLiteral("ComDevice1"));
    QVERIFY(pCat);
    fixture.view()->connectConfigItems();
    QVERIFY(deviceItem(fixture, QStringLiteral("Cat")));

    // In line mode the line feed is added on sending and used to split what cat returns, so two
    // messages must come back as two and in order.
    fixture.item(QStringLiteral("Term"))->sendMessage(text("hello"));
    fixture.item(QStringLiteral("Term"))->sendMessage(text("world"));
    // The answer comes from another process, so the comparison is repeated until it holds or time
    // runs out. The messages were sent with source "Src"; the "Cat" checked next shows that they
    // went through the worker and did not reach the log directly.
    NORVEX_TRY_COMPARE(fixture.item(QStringLiteral("Log"))->m_lReceived,
                       QStringList({"receiveMessage:hello", "receiveMessage:world"}));
    // The worker names the device item's group as the messages' source.
    QCOMPARE(fixture.item(QStringLiteral("Log"))->m_lMessages.at(0).m_strSource, QStringLiteral("Cat"));

    // The items are disconnected before the worker closes, so nothing is sent to a device that is
    // shutting down.
    fixture.view()->disconnectConfigItems();
    pCat->close();
}

void TestDeviceItem::binModeReachesWorker()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=ComObject\nTitle=Cat\nItemName=ComDevice1\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n"
                           "[ComDevice1]\nDeviceName=/bin/cat\n"
                           + g_baProcessGroup);
    // The process group sets line mode, so binary mode can only come from the command sent below.
    std::unique_ptr<ComObject> pCat = openWorker(fixture, QStringLiteral("ComDevice1"));
    QVERIFY(pCat);
    fixture.view()->connectConfigItems();
    ConfigItemComObject *pItem = deviceItem(fixture, QStringLiteral("Cat"));
    RecordingItem *pLog = fixture.item(QStringLiteral("Log"));

    // In binary mode text that is no hexadecimal is dropped and hex goes out
    // as bytes and comes back as hex; line mode again passes text.
    pItem->setBinMode(true);
    // "hi" is no hexadecimal and must leave no trace. "6869" goes out as the two bytes 0x68 and
    // 0x69, which cat returns and the worker writes as hexadecimal again.
    pItem->receiveMessage(text("hi"));
    pItem->receiveMessage(text("6869"));
    // Compares the whole list, so "hi" arriving before or instead of "6869" would fail.
    NORVEX_TRY_COMPARE(pLog->m_lReceived, QStringList{"receiveMessage:6869"});
    // Asked after the echo has come back, which proves that the worker has handled the command by
    // then.
    QVERIFY(pCat->binaryMode());
    pItem->setBinMode(false);
    pItem->receiveMessage(text("hi"));
    // The list was not cleared, so the first entry is still there and the same text that was
    // dropped before now follows it.
    NORVEX_TRY_COMPARE(pLog->m_lReceived, QStringList({"receiveMessage:6869", "receiveMessage:hi"}));

    fixture.view()->disconnectConfigItems();
    pCat->close();
}

void TestDeviceItem::commandReachesWorker()
{
    // A child that greets once per start: "reopen" starts it again.
    ProjectFixture fixture("[ConfigItem1]\nItemType=ComObject\nTitle=Sh\nItemName=ComDevice1\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n"
                           "[ComDevice1]\nDeviceName=greet.sh\n"
                           + g_baProcessGroup);
    // Written before openWorker(), which starts the child. DeviceName is a bare file name, so it
    // is looked for in the directory of the project file.
    QFile script(fixture.dirPath() + QStringLiteral("/greet.sh"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // "echo" sends the greeting once, and "exec cat" keeps the child running afterwards so it does
    // not end by itself.
    script.write("#!/bin/sh\necho started\nexec cat\n");
    // Closed before the start, so the whole text is on disk; a file still open for writing cannot
    // be executed on Linux.
    script.close();
    // Adds the right to execute for the owner and keeps the others, because the new file is not
    // executable.
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    std::unique_ptr<ComObject> pSh = openWorker(fixture, QStringLiteral("ComDevice1"));
    QVERIFY(pSh);
    fixture.view()->connectConfigItems();
    ConfigItemComObject *pItem = deviceItem(fixture, QStringLiteral("Sh"));
    RecordingItem *pLog = fixture.item(QStringLiteral("Log"));
    // Waits for the first greeting before "reopen" is sent, so the second one can only come from
    // the new start.
    NORVEX_TRY_VERIFY(pLog->m_lReceived.contains(QStringLiteral("receiveMessage:started")));

    pItem->handleCommand(QStringLiteral("reopen"));
    // Counts the greetings instead of comparing the list, and both must be there: the first is not
    // removed by the restart.
    NORVEX_TRY_COMPARE(pLog->m_lReceived.count(QStringLiteral("receiveMessage:started")), 2);

    fixture.view()->disconnectConfigItems();
    pSh->close();
}

void TestDeviceItem::baudRateReachesSerialLine()
{
    // Declared first, so it is destroyed last and the worker never outlives its line.
    PtyPair pty;
    QVERIFY(pty.isValid());
    // The path of the slave end is known only at run time, so the file is put together as a
    // QString and converted at the end.
    ProjectFixture fixture(("[ConfigItem1]\nItemType=ComObject\nTitle=Line\nItemName=ComDevice1\n"
                            "[ComDevice1]\nDeviceType=RS232\nDeviceName="
                            + pty.slavePath()
                            + "\nOpenMode=ReadWrite\nBaudRate=115200\nDataBits=8\nParity=None\nStopBits=1\n"
                              "Handshake=None\n")
                               .toUtf8());
    std::unique_ptr<ComObject> pLine = openWorker(fixture, QStringLiteral("ComDevice1"));
    QVERIFY(pLine);
    // Checked without waiting: the line must be open with the stored rate when openWorker()
    // returns. B115200 and B9600 are constants of termios and not the rates themselves, so the
    // speed is compared with them.
    QCOMPARE(pty.speed(), uint(B115200));
    fixture.view()->connectConfigItems();

    // From the item the command passes to the worker as metadata, "RS232_setBaudRate=9600", and is
    // carried out there; so the next check has to wait.
    deviceItem(fixture, QStringLiteral("Line"))->RS232_setBaudRate(9600);
    NORVEX_TRY_COMPARE(pty.speed(), uint(B9600));

    fixture.view()->disconnectConfigItems();
    pLine->close();
}

void TestDeviceItem::replayControls()
{
    // A generic file of three lines, one line every 20 ms, started by "play".
    ProjectFixture fixture("[ConfigItem1]\nItemType=ComObject\nTitle=Rec\nItemName=ComDevice1\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n"
                           "[ComDevice1]\nDeviceType=File\nDeviceName=replay.txt\nOpenMode=ReadOnly\n"
                           "IsNorvexFile=false\nPayloadRegExp=v=(\\\\w+)\nSendMode=ConstTime\nConstTimeValue=20\n"
                           "LineMode=true\nLineDelimiterReceive=\\\\n\n");
    // Written before the worker opens it. As in the project above, the bare name is found next to
    // the project file.
    QFile replay(fixture.dirPath() + QStringLiteral("/replay.txt"));
    QVERIFY(replay.open(QIODevice::WriteOnly));
    // The expression is read from the file as v=(\w+), and its group is the payload: "v=one" gives
    // "one".
    replay.write("v=one\nv=two\nv=three\n");
    replay.close();
    std::unique_ptr<ComObject> pRec = openWorker(fixture, QStringLiteral("ComDevice1"));
    QVERIFY(pRec);
    fixture.view()->connectConfigItems();
    ConfigItemComObject *pItem = deviceItem(fixture, QStringLiteral("Rec"));
    RecordingItem *pLog = fixture.item(QStringLiteral("Log"));
    const QStringList lAll{"receiveMessage:one", "receiveMessage:two", "receiveMessage:three"};

    // Starts before the first play and stays until the end, so both plays are counted.
    TraceCapture capture;
    // Comes in the way a command from the worker does, with the word in the metadata. The wait
    // that follows lets all three lines pass before "stop".
    pItem->processCommand(text(QString(), QStringLiteral("play")));
    NORVEX_TRY_COMPARE(pLog->m_lReceived, lAll);

    // "stop" rewinds; the play action of the tool bar starts from the top again.
    pItem->slotFileStop();
    // Cleared after the stop, so the second comparison sees what the second play delivers.
    pLog->m_lReceived.clear();
    // Position 4 of the raw action list, where separators count; in actionTexts() the same action
    // is the third text. The check of its text guards against a changed order.
    QAction *pPlay = pItem->toolBar()->actions().at(4);
    QCOMPARE(pPlay->text(), QStringLiteral("Rec: play"));
    pPlay->trigger();
    NORVEX_TRY_COMPARE(pLog->m_lReceived, lAll);
    // One play came by command and one by the tool bar, and both must end in the same slot.
    QCOMPARE(capture.count(QStringLiteral("ConfigItemComObject::slotFilePlay")), 2);

    fixture.view()->disconnectConfigItems();
    pRec->close();
}

// A main() with a QApplication, needed for tool bars, dialogs and pixmaps.
QTEST_MAIN(TestDeviceItem)
#include "tst_deviceitem.moc"
