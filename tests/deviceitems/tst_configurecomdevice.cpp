// The device configuration dialog: common keys, kind changes and the panel
// contract, framing widgets, the send delimiter escapes, stored values the
// lists lack, "&Ok" and "&Cancel".

#include "common/deadline.h"
#include "common/projectfile.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "configview/configscene.h"
#include "core/settings.h"
#include "deviceitems/configitemcomobject.h"
#include "deviceitems/configurecomdevice.h"
#include "deviceitems/configurecomdevicecan.h"
#include "deviceitems/configurecomdevicefile.h"
#include "deviceitems/configurecomdevicepipe.h"
#include "deviceitems/configurecomdeviceprocess.h"
#include "deviceitems/configurecomdevicerawsocket.h"
#include "deviceitems/configurecomdevicers232.h"
#include "deviceitems/configurecomdevicesocket.h"
#include "deviceitems/registerdeviceitems.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A device item read from a project file in a temporary directory, with its
// dialog opened.
class DialogFixture : public ProjectFile
{
public:
    // ProjectFile is the base, so the project file is written before the body runs and file() can
    // be handed to the item. slotConfigure() comes last, once the item is in its scene. After
    // construction the dialog is open and dialog() and ui() can be used at once.
    explicit DialogFixture(const QByteArray &baIni)
        : ProjectFile(baIni)
    {
        m_pItem = new ConfigItemComObject(&m_scene, &m_lItems, file(), QStringLiteral("ConfigItem1"));
        m_scene.addItem(m_pItem);
        m_pItem->slotConfigure();
    }
    // The body of a destructor runs before the members go, so the item is deleted while the scene
    // and the list it was given are still alive. The QPointer turns null if the item was deleted
    // earlier, and deleting null does nothing.
    ~DialogFixture() { delete m_pItem.data(); }

    ConfigItemComObject *item() const { return m_pItem; }
    ConfigureComDevice *dialog() const { return m_pItem->configureDialog(); }
    // A reference into the open dialog. Tests keep it across Ok, Cancel and kind changes, which
    // works as long as the item keeps the same dialog object.
    Ui::ConfigureComDeviceClass &ui() const { return dialog()->form(); }

    // What a user does: picks an entry of a list.
    static void choose(QComboBox *pComboBox, const QString &strText)
    {
        // Letter case counts here: one list can hold a stored "rs232" next to the offered "RS232",
        // and a looser match could pick the stored entry.
        const int iIndex = pComboBox->findText(strText, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A failed QVERIFY2 returns from this helper, not from the test function that called it.
        // The test is marked as failed and the text not found is printed, but the caller runs on
        // with the list unchanged.
        QVERIFY2(iIndex >= 0, qPrintable(strText));
        // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by a user.
        // It is emitted by hand, so slots that listen for a user's choice run as well.
        pComboBox->setCurrentIndex(iIndex);
        Q_EMIT pComboBox->activated(iIndex);
    }

private:
    ConfigScene m_scene;
    QList<ConfigItem *> m_lItems;
    QPointer<ConfigItemComObject> m_pItem;
};

// Entries are given in list order, so a comparison with the result checks order and duplicates
// too. An empty box gives an empty list.
QStringList comboTexts(const QComboBox *pComboBox)
{
    QStringList l;
    for (int i = 0; i < pComboBox->count(); ++i)
        l.append(pComboBox->itemText(i));
    return l;
}

// No ItemName and no device group: the dialog has to start from its defaults, and Ok has to find a
// name for the group.
const QByteArray g_baNewItem = "[ConfigItem1]\nItemType=ComObject\nTitle=Dev\n";

// The device group comes last, so baKeys simply continues it. The keys must be whole "key=value"
// lines, each ended by a newline; a group header among them would start another group.
QByteArray storedDevice(const QByteArray &baKeys)
{
    return "[ConfigItem1]\nItemType=ComObject\nTitle=Dev\nItemName=ComDevice1\n[ComDevice1]\n" + baKeys;
}

// The order is part of the expectation, because comboTexts() keeps the order of the list.
const QStringList g_lAllModes{"ReadOnly", "WriteOnly", "ReadWrite"};

// The device name a panel shows: its port, interface, file or program field,
// or the capture device chosen.
QString shownDeviceName(DevicePanel *pPanel)
{
    // qobject_cast gives null for a panel of another class, so the chain falls through to the
    // branch that fits. Socket and pipe panels match none of them and get the text at the end,
    // which cannot be mistaken for an empty name.
    if (auto *pRs232 = qobject_cast<ConfigureComDeviceRs232 *>(pPanel))
        return pRs232->form().lineEditDeviceName->text();
    if (auto *pCan = qobject_cast<ConfigureComDeviceCan *>(pPanel))
        return pCan->form().lineEditDeviceName->text();
    if (auto *pFile = qobject_cast<ConfigureComDeviceFile *>(pPanel))
        return pFile->form().lineEditFileName->text();
    if (auto *pProcess = qobject_cast<ConfigureComDeviceProcess *>(pPanel))
        return pProcess->form().lineEditProgramName->text();
    // The item data is the name to compare, not the text on show. With no capture device in the
    // box currentData() is invalid and the name comes out empty.
    if (auto *pRaw = qobject_cast<ConfigureComDeviceRawSocket *>(pPanel))
        return pRaw->form().comboBoxDevice->currentData().toString();
    return QStringLiteral("(no device name field)");
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a test once for each
// row of the "_data" function of the same name. All tests but writeWithoutSettingsFile() build a
// DialogFixture of their own, so no row sees the file or dialog of another.
class TestConfigureComDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void newItem();
    void readsStoredKeys();
    void kindChanges_data();
    void kindChanges();
    void panelOfEachKind_data();
    void panelOfEachKind();
    void kindChangeLeavesOtherKindsName_data();
    void kindChangeLeavesOtherKindsName();
    void openModeAfterKindChange();
    void serialPanelFitsOpeningSize();
    void modeLabels_data();
    void modeLabels();
    void sendDelimiter_data();
    void sendDelimiter();
    void storedValuesTheListsLack_data();
    void storedValuesTheListsLack();
    void okWritesAndItemRereads();
    void cancelRereads_data();
    void cancelRereads();
    void writeWithoutSettingsFile();

private:
    // A member rather than a local of initTestCase(), so the directory lasts for all test
    // functions.
    std::unique_ptr<TempAppDir> m_pAppDir;
};

// Runs once before the tests. If a check fails here, Qt Test runs none of the test functions, so
// they can rely on the directory and on the registered item types.
void TestConfigureComDevice::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    registerDeviceItems();
}

void TestConfigureComDevice::newItem()
{
    DialogFixture fixture(g_baNewItem);
    Ui::ConfigureComDeviceClass &ui = fixture.ui();
    // "unknown" stands first and is the entry a new device starts with.
    QCOMPARE(comboTexts(ui.comboBoxDeviceType),
             QStringList({"unknown", "RS232", "File", "Can", "Socket", "RawSocket", "Pipe", "Process"}));
    QCOMPARE(ui.comboBoxDeviceType->currentText(), QStringLiteral("unknown"));
    // No kind means no panel, and without a kind there are no open modes to offer. That is why
    // OpenMode is stored empty further down.
    QVERIFY(!fixture.dialog()->devicePanel());
    QCOMPARE(ui.comboBoxOpenMode->count(), 0);
    QVERIFY(ui.radioButtonLineMode->isChecked());
    // The C++ literal is two characters, a backslash and an n: the field shows the escape, not a
    // line break.
    QCOMPARE(ui.lineEditReceiveLineDelimiter->text(), QStringLiteral("\\n"));
    QCOMPARE(ui.lineEditSendLineDelimiter->text(), QStringLiteral("\\n"));
    QCOMPARE(ui.lineEditAliasName->text(), QStringLiteral("Dev"));
    QCOMPARE(fixture.dialog()->windowTitle(), QStringLiteral("Dev"));
    // Byte stuffing belongs to binary mode, and a new device starts in line mode.
    QVERIFY(!ui.checkBoxByteStuffingMode->isEnabled());

    // click() runs the connected slots before it returns, so result and file can be checked right
    // away without an event loop.
    ui.pushButtonOk->click();
    QCOMPARE(fixture.dialog()->result(), int(QDialog::Accepted));
    QCOMPARE(fixture.value("ConfigItem1", "ItemName").toString(), QStringLiteral("ComDevice1"));
    // The list is exact: a key more or less fails. DeviceName is not among the eleven keys, as
    // there is no panel to write one; okWritesAndItemRereads() shows the three keys a process
    // panel adds.
    QCOMPARE(fixture.keys("ComDevice1"),
             QStringList({"Active", "BinaryMode", "ByteStuffingMode", "DeviceType", "LineDelimiterReceive",
                          "LineDelimiterSend", "LineMode", "MetaDataReceive", "OpenMode", "RunLengthEncodedMode",
                          "Title"}));
    QCOMPARE(fixture.value("ComDevice1", "DeviceType").toString(), QStringLiteral("unknown"));
    QCOMPARE(fixture.value("ComDevice1", "OpenMode").toString(), QString());
    // The two delimiters are stored differently although both fields show a backslash and an n.
    // The send delimiter is turned into the real line feed, while the receive delimiter is a
    // regular expression and stays as typed.
    QCOMPARE(fixture.value("ComDevice1", "LineDelimiterSend").toString(), QStringLiteral("\n"));
    QCOMPARE(fixture.value("ComDevice1", "LineDelimiterReceive").toString(), QStringLiteral("\\n"));
    QCOMPARE(fixture.value("ComDevice1", "Title").toString(), QStringLiteral("Dev"));
}

void TestConfigureComDevice::readsStoredKeys()
{
    // The values differ from what a new device shows, such as binary instead of line mode and
    // "WriteOnly" instead of the first open mode. A key the dialog failed to read would leave its
    // default and be noticed.
    DialogFixture fixture(storedDevice("DeviceType=Socket\nLineMode=false\nBinaryMode=true\nByteStuffingMode=true\n"
                                       "RunLengthEncodedMode=true\nMetaDataReceive=tag\nLineDelimiterReceive=FD\n"
                                       "LineDelimiterSend=FCFE\nOpenMode=WriteOnly\nLocalPort=4000\n"));
    Ui::ConfigureComDeviceClass &ui = fixture.ui();
    QCOMPARE(ui.comboBoxDeviceType->currentText(), QStringLiteral("Socket"));
    QVERIFY(qobject_cast<ConfigureComDeviceSocket *>(fixture.dialog()->devicePanel()));
    QCOMPARE(ui.scrollAreaDeviceSpecific->widget(), fixture.dialog()->devicePanel());
    // The static_cast relies on the qobject_cast check above, which leaves the test if the panel
    // is of another class.
    QCOMPARE(static_cast<ConfigureComDeviceSocket *>(fixture.dialog()->devicePanel())->form().lineEditLocalPort->text(),
             QStringLiteral("4000"));
    QVERIFY(ui.radioButtonBinaryMode->isChecked());
    QVERIFY(ui.checkBoxByteStuffingMode->isChecked() && ui.checkBoxRleMode->isChecked());
    QCOMPARE(ui.lineEditMetaDataReceive->text(), QStringLiteral("tag"));
    QCOMPARE(ui.lineEditReceiveLineDelimiter->text(), QStringLiteral("FD"));
    // Neither delimiter contains an escape, so both are shown just as they are stored.
    QCOMPARE(ui.lineEditSendLineDelimiter->text(), QStringLiteral("FCFE"));
    QCOMPARE(comboTexts(ui.comboBoxOpenMode), g_lAllModes);
    QCOMPARE(ui.comboBoxOpenMode->currentText(), QStringLiteral("WriteOnly"));
}

// ------------------------------------------------------------ kind changes

void TestConfigureComDevice::kindChanges_data()
{
    // A row gives the kinds chosen one after the other, whether binary mode was on before the
    // first choice, and the framing widgets and mode expected after the last one.
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<bool>("binaryBefore");
    QTest::addColumn<bool>("framingVisible");
    QTest::addColumn<bool>("binaryAfter");

    // Can and RawSocket have no framing to set: they hide those widgets and force binary mode. The
    // dialog has to remember the mode it found, so that a later kind with framing can bring it
    // back.
    QTest::newRow("Can after RS232 hides framing, checks binary")
        << QStringList{"RS232", "Can"} << false << false << true;
    QTest::newRow("RS232 again brings framing back in line mode")
        << QStringList{"RS232", "Can", "RS232"} << false << true << false;
    // Starting in line mode, Can remembers "line" and checks binary. RawSocket then finds binary
    // checked and remembers that, so Socket gets binary back and not the line mode of the start.
    // Compare the row above, where one forced kind in between leads back to line mode.
    QTest::newRow("RawSocket after Can remembers binary, so Socket comes back binary")
        << QStringList{"Can", "RawSocket", "Socket"} << false << true << true;
    QTest::newRow("binary before Can comes back after it")
        << QStringList{"Can", "Pipe"} << true << true << true;
    QTest::newRow("RawSocket alone") << QStringList{"RawSocket"} << false << false << true;
}

void TestConfigureComDevice::kindChanges()
{
    QFETCH(QStringList, choices);
    QFETCH(bool, binaryBefore);
    QFETCH(bool, framingVisible);
    QFETCH(bool, binaryAfter);

    DialogFixture fixture(g_baNewItem);
    Ui::ConfigureComDeviceClass &ui = fixture.ui();
    // Has to come before the choices, since the first forced kind remembers the state it finds.
    // For false this changes nothing, as a new device is in line mode already.
    ui.radioButtonBinaryMode->setChecked(binaryBefore);
    for (const QString &strChoice : choices)
        DialogFixture::choose(ui.comboBoxDeviceType, strChoice);

    // isHidden() tells whether the widget itself was hidden, whatever its parents do, so the check
    // does not depend on the window being on screen. The casts give the list one element type,
    // which the range-for needs.
    for (QWidget *pWidget : {static_cast<QWidget *>(ui.radioButtonLineMode), static_cast<QWidget *>(ui.checkBoxByteStuffingMode),
                             static_cast<QWidget *>(ui.checkBoxRleMode), static_cast<QWidget *>(ui.lineEditReceiveLineDelimiter),
                             static_cast<QWidget *>(ui.lineEditSendLineDelimiter), static_cast<QWidget *>(ui.labelReceiveLineDelimiter),
                             static_cast<QWidget *>(ui.labelSendLineDelimiter)})
        QCOMPARE(pWidget->isHidden(), !framingVisible);
    // These three stay in reach in all rows: forced kinds hide the framing widgets, not the binary
    // button, the metadata field or the open mode.
    QVERIFY(!ui.radioButtonBinaryMode->isHidden());
    QVERIFY(!ui.lineEditMetaDataReceive->isHidden());
    QVERIFY(!ui.comboBoxOpenMode->isHidden());
    QCOMPARE(ui.radioButtonBinaryMode->isChecked(), binaryAfter);
    QCOMPARE(ui.radioButtonLineMode->isChecked(), !binaryAfter);
}

void TestConfigureComDevice::panelOfEachKind_data()
{
    // The panel class is given as text and compared with the name in the meta-object, so a
    // subclass in its place would fail too.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("panelClass");
    QTest::addColumn<QStringList>("openModes");

    QTest::newRow("RS232") << "RS232" << "ConfigureComDeviceRs232" << g_lAllModes;
    // A recorded file is either read or written, so this kind lacks "ReadWrite".
    QTest::newRow("File") << "File" << "ConfigureComDeviceFile" << QStringList{"ReadOnly", "WriteOnly"};
    QTest::newRow("Socket") << "Socket" << "ConfigureComDeviceSocket" << g_lAllModes;
    QTest::newRow("Pipe") << "Pipe" << "ConfigureComDevicePipe" << g_lAllModes;
    QTest::newRow("Process") << "Process" << "ConfigureComDeviceProcess" << g_lAllModes;
    QTest::newRow("Can") << "Can" << "ConfigureComDeviceCan" << g_lAllModes;
    QTest::newRow("RawSocket") << "RawSocket" << "ConfigureComDeviceRawSocket" << g_lAllModes;
}

void TestConfigureComDevice::panelOfEachKind()
{
    QFETCH(QString, kind);
    QFETCH(QString, panelClass);
    QFETCH(QStringList, openModes);

    // The group has no DeviceType, so the dialog starts at "unknown" and choosing any kind of the
    // table is a real change.
    DialogFixture fixture(storedDevice("Title=Dev\n"));
    Ui::ConfigureComDeviceClass &ui = fixture.ui();
    DialogFixture::choose(ui.comboBoxDeviceType, kind);
    // A QPointer and not a plain pointer: it turns null when the panel is deleted, which the last
    // check of the test depends on.
    QPointer<DevicePanel> pPanel = fixture.dialog()->devicePanel();
    QVERIFY(pPanel);
    QCOMPARE(QString::fromLatin1(pPanel->metaObject()->className()), panelClass);
    QCOMPARE(ui.scrollAreaDeviceSpecific->widget(), pPanel.data());
    // The panel is given the key of the item, not the name of the device group "ComDevice1".
    QCOMPARE(pPanel->getSettingsKey(), QStringLiteral("ConfigItem1"));
    QCOMPARE(comboTexts(ui.comboBoxOpenMode), openModes);

    // "&Ok" writes the host's keys and then the panel's, "Title" among them.
    ui.lineEditAliasName->setText(QStringLiteral("Alias"));
    ui.pushButtonOk->click();
    QCOMPARE(fixture.value("ComDevice1", "DeviceType").toString(), kind);
    QCOMPARE(fixture.value("ComDevice1", "Title").toString(), QStringLiteral("Alias"));
    // isValid() asks whether the key is there at all. An empty name passes, which matters because
    // most kinds have none to show yet.
    QVERIFY(fixture.value("ComDevice1", "DeviceName").isValid());

    // A kind change deletes the panel.
    DialogFixture::choose(ui.comboBoxDeviceType, kind == QLatin1String("Pipe") ? "Process" : "Pipe");
    // No event loop has run since the choice, so the old panel must be deleted directly and not
    // later. The "Pipe" row switches to "Process", because choosing "Pipe" again would be no
    // change.
    QVERIFY(pPanel.isNull());
}

void TestConfigureComDevice::kindChangeLeavesOtherKindsName_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("shown");

    // DeviceName holds address and port, a text that would stand out in a field for a serial port,
    // a file or a program if the new panel took it over.
    const QByteArray baSocket = "DeviceType=Socket\nLocalAddress=127.0.0.1\nLocalPort=47993\nProtocol=Tcp\n"
                                "Mode=Server\nDeviceName=127.0.0.1:47993\n";
    QTest::newRow("serial port after a socket") << baSocket << QStringList{"RS232"} << "";
    QTest::newRow("CAN interface after a socket") << baSocket << QStringList{"Can"} << "";
    QTest::newRow("replay file after a socket") << baSocket << QStringList{"File"} << "";
    QTest::newRow("program after a socket") << baSocket << QStringList{"Process"} << "";
    // "first device" is a marker, not a name: the test replaces it with the first capture device
    // it finds, as the table cannot know the devices of the machine.
    QTest::newRow("capture device after a socket") << baSocket << QStringList{"RawSocket"} << "first device";
    QTest::newRow("serial port after a program")
        << QByteArray("DeviceType=Process\nDeviceName=/bin/cat\n") << QStringList{"RS232"} << "";
    // Nothing is saved during the detour, so the file still says RS232 when that panel is built
    // for the second time, and the stored port belongs to it again.
    QTest::newRow("stored serial port back after a detour")
        << QByteArray("DeviceType=RS232\nDeviceName=/dev/ttyS7\n") << QStringList{"Process", "RS232"} << "/dev/ttyS7";
}

// A name stored for another kind is no port, interface, file, program or
// capture device: the new kind's panel shows its own default, and Ok stores
// that. The stored kind's panel shows the stored name.
void TestConfigureComDevice::kindChangeLeavesOtherKindsName()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, choices);
    QFETCH(QString, shown);

    DialogFixture fixture(storedDevice("Title=Dev\n" + stored));
    Ui::ConfigureComDeviceClass &ui = fixture.ui();
    // std::as_const keeps the loop from detaching the list, which Qt containers do when iterated
    // while not const.
    for (const QString &strKind : std::as_const(choices))
        DialogFixture::choose(ui.comboBoxDeviceType, strKind);
    DevicePanel *pPanel = fixture.dialog()->devicePanel();
    if (shown == QLatin1String("first device")) {
        // The capture devices of this machine, none perhaps.
        const QComboBox *pDevices = static_cast<ConfigureComDeviceRawSocket *>(pPanel)->form().comboBoxDevice;
        // With no capture device the box is empty, and so is the name shownDeviceName() reads from
        // it; both sides of the comparison then agree on the empty string.
        shown = pDevices->count() > 0 ? pDevices->itemData(0).toString() : QString();
        // The stored socket address must not have been added to the list as one more entry.
        QCOMPARE(pDevices->findData(QStringLiteral("127.0.0.1:47993")), -1);
    }
    QCOMPARE(shownDeviceName(pPanel), shown);

    ui.pushButtonOk->click();
    QCOMPARE(fixture.value("ComDevice1", "DeviceType").toString(), choices.last());
    QCOMPARE(fixture.value("ComDevice1", "DeviceName").toString(), shown);
}

// At the size the dialog opens with, the serial panel needs no scrolling: the
// port picker "..." and every handshake choice lie inside the visible part.
void TestConfigureComDevice::serialPanelFitsOpeningSize()
{
    DialogFixture fixture(storedDevice("Title=Dev\nDeviceType=RS232\nDeviceName=/dev/ttyUSB0\n"));
    ConfigureComDevice *pDialog = fixture.dialog();
    // The layout gives the widgets their final places when the window is shown, so sizes and
    // positions mean something from here on.
    QVERIFY(QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()));
    // Pins the opening size the rest of the test is about. With a larger window the checks below
    // could pass without saying anything about the size users get.
    QCOMPARE(pDialog->size(), QSize(760, 420));
    auto *pPanel = qobject_cast<ConfigureComDeviceRs232 *>(pDialog->devicePanel());
    QVERIFY(pPanel);
    QScrollArea *pScrollArea = fixture.ui().scrollAreaDeviceSpecific;
    QVERIFY(pPanel->isVisible());
    // Saved before the positions are checked, so there is a picture to look at when one of them
    // fails.
    QVERIFY(pDialog->grab().save(screenshotFile(QStringLiteral("device-dialog-serial.png"))));

    // The viewport is the part of the scroll area without its scroll bars, and its rectangle
    // starts at 0,0.
    const QRect rectViewport = pScrollArea->viewport()->rect();
    Ui::ConfigureComDeviceRs232Class &form = pPanel->form();
    for (QWidget *pWidget :
         std::initializer_list<QWidget *>{form.lineEditDeviceName, form.pushButtonDeviceName, form.comboBoxBaudrate,
                                          form.groupBox, form.groupBox_3, form.groupBox_2, form.groupBoxHandshake,
                                          form.radioButtonHandshakeNone, form.radioButtonHandshakeHardware}) {
        // mapTo() gives the widget's corner in viewport coordinates, however deeply it is nested
        // in group boxes. A widget 80 wide at x 700 would end at 779 and fail in a viewport 740
        // wide, whose last column is 739.
        const QRect rect(pWidget->mapTo(pScrollArea->viewport(), QPoint(0, 0)), pWidget->size());
        QVERIFY2(pWidget->isVisible() && rectViewport.contains(rect),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                .arg(pWidget->objectName())
                                .arg(rect.x())
                                .arg(rect.y())
                                .arg(rect.width())
                                .arg(rect.height())
                                .arg(rectViewport.width())
                                .arg(rectViewport.height())));
    }
    QVERIFY(!pScrollArea->horizontalScrollBar()->isVisible());
    QVERIFY(!pScrollArea->verticalScrollBar()->isVisible());
}

void TestConfigureComDevice::openModeAfterKindChange()
{
    // Every kind change selects "ReadOnly"; "unknown" changes nothing.
    DialogFixture fixture(storedDevice("DeviceType=Socket\nOpenMode=ReadWrite\n"));
    Ui::ConfigureComDeviceClass &ui = fixture.ui();
    // Checked first, so the "ReadOnly" after the kind change is known to be a reset and not the
    // value the dialog opened with.
    QCOMPARE(ui.comboBoxOpenMode->currentText(), QStringLiteral("ReadWrite"));
    DialogFixture::choose(ui.comboBoxDeviceType, QStringLiteral("Pipe"));
    // Pipe offers "ReadWrite" as well, yet the old choice is not carried over.
    QCOMPARE(ui.comboBoxOpenMode->currentText(), QStringLiteral("ReadOnly"));
    // An entry other than the first is chosen, so a reset by "unknown" would show.
    DialogFixture::choose(ui.comboBoxOpenMode, QStringLiteral("WriteOnly"));
    QPointer<DevicePanel> pPanel = fixture.dialog()->devicePanel();
    DialogFixture::choose(ui.comboBoxDeviceType, QStringLiteral("unknown"));
    QCOMPARE(fixture.dialog()->devicePanel(), pPanel.data());
    QCOMPARE(ui.comboBoxOpenMode->currentText(), QStringLiteral("WriteOnly"));
    ui.pushButtonOk->click();
    // "unknown" is stored although the Pipe panel is still on show.
    QCOMPARE(fixture.value("ComDevice1", "DeviceType").toString(), QStringLiteral("unknown"));
    QCOMPARE(fixture.value("ComDevice1", "RxPipe").toString(), QString());
}

void TestConfigureComDevice::modeLabels_data()
{
    // A row sets the mode and the two check boxes and names the labels of the two delimiter
    // fields, whose meaning depends on that combination.
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("stuffing");
    QTest::addColumn<bool>("runLength");
    QTest::addColumn<QString>("receiveLabel");
    QTest::addColumn<QString>("sendLabel");

    // Both boxes are checked and the labels are still the plain ones: the boxes count in binary
    // mode alone.
    QTest::newRow("line mode") << false << true << true << "Receive Line-Delimiter (RegExp)" << "Send Line-Delimiter";
    QTest::newRow("binary") << true << false << false << "Receive Line-Delimiter (RegExp)" << "Send Line-Delimiter";
    QTest::newRow("byte stuffing") << true << true << false << "Stuffing Byte (Escape)" << "FrameStart,FrameEnd";
    QTest::newRow("run length") << true << false << true << "Offset for RL" << "Length for RL";
    // With both boxes checked the labels can describe one of them, and byte stuffing comes first.
    QTest::newRow("stuffing wins over run length") << true << true << true << "Stuffing Byte (Escape)"
                                                   << "FrameStart,FrameEnd";
}

void TestConfigureComDevice::modeLabels()
{
    QFETCH(bool, binary);
    QFETCH(bool, stuffing);
    QFETCH(bool, runLength);
    QFETCH(QString, receiveLabel);
    QFETCH(QString, sendLabel);

    DialogFixture fixture(storedDevice("DeviceType=Process\n"));
    Ui::ConfigureComDeviceClass &ui = fixture.ui();
    // Binary mode goes on first, so the boxes are enabled while they are set; the mode of the row
    // follows. In binary rows the last step changes nothing and the boxes alone must have updated
    // the labels; in the line mode row the radio button must do it.
    ui.radioButtonBinaryMode->setChecked(true);
    ui.checkBoxByteStuffingMode->setChecked(stuffing);
    ui.checkBoxRleMode->setChecked(runLength);
    (binary ? ui.radioButtonBinaryMode : ui.radioButtonLineMode)->setChecked(true);
    QCOMPARE(ui.labelReceiveLineDelimiter->text(), receiveLabel);
    QCOMPARE(ui.labelSendLineDelimiter->text(), sendLabel);
    // Outside binary mode the two check boxes are disabled, not unchecked.
    QCOMPARE(ui.checkBoxByteStuffingMode->isEnabled(), binary);
    QCOMPARE(ui.checkBoxRleMode->isEnabled(), binary);

    ui.pushButtonOk->click();
    // The state of the boxes is stored in line mode too, so a later return to binary mode finds
    // it. The first row stores true for both.
    QCOMPARE(fixture.value("ComDevice1", "ByteStuffingMode").toBool(), stuffing);
    QCOMPARE(fixture.value("ComDevice1", "RunLengthEncodedMode").toBool(), runLength);
    QCOMPARE(fixture.value("ComDevice1", "BinaryMode").toBool(), binary);
    // Both keys are written, one as the opposite of the other.
    QCOMPARE(fixture.value("ComDevice1", "LineMode").toBool(), !binary);
}

// ---------------------------------------------------------- send delimiter

void TestConfigureComDevice::sendDelimiter_data()
{
    // "typed" is the text in the field, "stored" the value in the file and "shown" the text in the
    // field after Ok. In these C++ literals a double backslash is one typed backslash.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    // Four typed characters become the two control characters CR and LF in the file and return to
    // the field as the four characters.
    QTest::newRow("CR LF") << "\\r\\n" << "\r\n" << "\\r\\n";
    // The code is converted to a carriage return, and the way back uses the short form, so the
    // field shows something else than was typed.
    QTest::newRow("unicode escape") << "\\x000D" << "\r" << "\\r";
    // \x0041 gives A, \x0042 gives B and \x000a a line feed. Printable characters come back as
    // themselves and just the line feed is shown as an escape.
    QTest::newRow("each escape takes its own code") << "\\x0041-\\x0042\\x000a" << "A-B\n" << "A-B\\n";
    QTest::newRow("escape in upper-case digits") << "\\x00FE" << QString(QChar(0xfe)) << QString(QChar(0xfe));
    // Here the semicolon follows after two hexadecimal digits, short of the four the escapes above
    // have, so the text is kept as typed.
    QTest::newRow("three digits are no escape") << "\\x41;" << "\\x41;" << "\\x41;";
    QTest::newRow("letters after the backslash are case-sensitive") << "\\R\\N" << "\\R\\N" << "\\R\\N";
    QTest::newRow("plain text") << ";" << ";" << ";";
    QTest::newRow("empty") << "" << "" << "";
}

void TestConfigureComDevice::sendDelimiter()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    // The conversion is static and is checked without a dialog first; the rest of the test takes
    // the same text through field, file and field.
    QCOMPARE(ConfigureComDevice::sendDelimiterToStored(typed), stored);
    DialogFixture fixture(storedDevice("DeviceType=Process\n"));
    fixture.ui().lineEditSendLineDelimiter->setText(typed);
    fixture.ui().pushButtonOk->click();
    QCOMPARE(fixture.value("ComDevice1", "LineDelimiterSend").toString(), stored);
    // Ok hides the dialog but also refreshes its fields from what was stored: a typed \x000D now
    // reads \r.
    QCOMPARE(fixture.ui().lineEditSendLineDelimiter->text(), shown);
}

// ---------------------------------------------- values the lists do not offer

void TestConfigureComDevice::storedValuesTheListsLack_data()
{
    // "shown" is the stored value the list does not offer and "pick" an offered one. The last two
    // columns are what the file must hold before and after the user picks.
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QString>("writtenUntouched");
    QTest::addColumn<QString>("writtenAfterPick");

    QTest::newRow("a kind the dialog does not offer")
        << QByteArray("DeviceType=USB\nVendorID=1234\n") << "DeviceType" << "USB" << "Pipe" << "USB" << "Pipe";
    // Kinds are compared with letter case, so "rs232" is an entry of its own beside "RS232".
    QTest::newRow("a kind in other letter case")
        << QByteArray("DeviceType=rs232\n") << "DeviceType" << "rs232" << "RS232" << "rs232" << "RS232";
    // "ReadWrite" is a mode of other kinds, but File offers just the other two.
    QTest::newRow("an open mode the kind does not offer")
        << QByteArray("DeviceType=File\nOpenMode=ReadWrite\n") << "OpenMode" << "ReadWrite" << "WriteOnly"
        << "ReadWrite" << "WriteOnly";
}

void TestConfigureComDevice::storedValuesTheListsLack()
{
    QFETCH(QByteArray, group);
    QFETCH(QString, key);
    QFETCH(QString, shown);
    QFETCH(QString, pick);
    QFETCH(QString, writtenUntouched);
    QFETCH(QString, writtenAfterPick);

    DialogFixture fixture(storedDevice(group));
    // The key tells which of the two lists the row is about; the pointer stays valid because the
    // dialog is not replaced.
    QComboBox *pList = key == QLatin1String("DeviceType") ? fixture.ui().comboBoxDeviceType
                                                          : fixture.ui().comboBoxOpenMode;
    QCOMPARE(pList->currentText(), shown);

    // Opening and saving keeps the stored value, also when the item saves.
    fixture.item()->writeSettings();
    // Saving the item while its dialog is open must not replace a value the dialog does not know.
    QCOMPARE(fixture.value("ComDevice1", key).toString(), writtenUntouched);
    fixture.ui().pushButtonOk->click();
    QCOMPARE(fixture.value("ComDevice1", key).toString(), writtenUntouched);
    // The extra entry survives Ok as long as its value is still the stored one.
    QCOMPARE(pList->currentText(), shown);

    // A choice of the user replaces it, and the entry goes once it is no longer stored.
    DialogFixture::choose(pList, pick);
    // Ok has to come before the check of the list: the pick is what makes the old value disappear
    // from the file, and the entry goes with it.
    fixture.ui().pushButtonOk->click();
    QCOMPARE(fixture.value("ComDevice1", key).toString(), writtenAfterPick);
    QVERIFY(!comboTexts(pList).contains(shown));
}

// ---------------------------------------------------------- Ok and Cancel

void TestConfigureComDevice::okWritesAndItemRereads()
{
    DialogFixture fixture(g_baNewItem);
    Ui::ConfigureComDeviceClass &ui = fixture.ui();
    DialogFixture::choose(ui.comboBoxDeviceType, QStringLiteral("Process"));
    // The panel is created by the choice above, so it can be fetched only now.
    auto *pPanel = qobject_cast<ConfigureComDeviceProcess *>(fixture.dialog()->devicePanel());
    QVERIFY(pPanel);
    pPanel->form().lineEditProgramName->setText(QStringLiteral("/bin/cat"));
    // The two blanks check that the parameters are stored as typed and not split and joined again.
    pPanel->form().lineEditParameter->setText(QStringLiteral("-u  -"));
    ui.lineEditAliasName->setText(QStringLiteral("Cat"));
    ui.lineEditMetaDataReceive->setText(QStringLiteral("from cat"));
    DialogFixture::choose(ui.comboBoxOpenMode, QStringLiteral("ReadWrite"));
    // Choosing a kind in the dialog does not touch the item yet: it keeps kind 0, "unknown", until
    // Ok.
    QCOMPARE(fixture.item()->deviceType(), 0);

    ui.pushButtonOk->click();
    QVERIFY(!fixture.dialog()->isVisible());
    QCOMPARE(fixture.dialog()->result(), int(QDialog::Accepted));
    // The eleven keys of a device without a panel plus DeviceName, Parameters and WorkingDir,
    // which come from the process panel.
    QCOMPARE(fixture.keys("ComDevice1"),
             QStringList({"Active", "BinaryMode", "ByteStuffingMode", "DeviceName", "DeviceType",
                          "LineDelimiterReceive", "LineDelimiterSend", "LineMode", "MetaDataReceive", "OpenMode",
                          "Parameters", "RunLengthEncodedMode", "Title", "WorkingDir"}));
    QCOMPARE(fixture.value("ComDevice1", "DeviceName").toString(), QStringLiteral("/bin/cat"));
    QCOMPARE(fixture.value("ComDevice1", "Parameters").toString(), QStringLiteral("-u  -"));
    QCOMPARE(fixture.value("ComDevice1", "OpenMode").toString(), QStringLiteral("ReadWrite"));
    // The alias is written twice, as the title of the item and as the title of its device.
    QCOMPARE(fixture.value("ConfigItem1", "Title").toString(), QStringLiteral("Cat"));
    QCOMPARE(fixture.value("ComDevice1", "Title").toString(), QStringLiteral("Cat"));
    // The item has read the new settings.
    QCOMPARE(fixture.item()->getTitle(), QStringLiteral("Cat"));
    // 5 is the number of "Process". The item has to read the file again to get it, since the
    // dialog wrote only the name.
    QCOMPARE(fixture.item()->deviceType(), 5);
    QCOMPARE(fixture.item()->m_strPicture, QStringLiteral("./images/process.png"));
    QCOMPARE(fixture.item()->getDeviceName(), QStringLiteral("/bin/cat"));

    // Opening the dialog again after "&Ok" reads the item's settings again.
    fixture.item()->slotConfigure();
    // The fixture's dialog was hidden by Ok, and the same call that opened it brings it back.
    QVERIFY(fixture.dialog()->isVisible());
}

void TestConfigureComDevice::cancelRereads_data()
{
    QTest::addColumn<bool>("changeKind");
    QTest::newRow("same kind") << false;
    QTest::newRow("kind changed") << true;
}

void TestConfigureComDevice::cancelRereads()
{
    QFETCH(bool, changeKind);

    DialogFixture fixture(storedDevice("Title=Dev\nDeviceType=Socket\nMetaDataReceive=m\nOpenMode=ReadWrite\n"
                                       "LocalAddress=127.0.0.1\nLocalPort=4000\nProtocol=Tcp\nMode=Server\n"
                                       "DeviceName=127.0.0.1:4000\n"));
    // The first save brings the file into the form the item writes. Without it the comparison with
    // the later save could fail on added keys or order alone.
    fixture.item()->writeSettings();
    const QByteArray baStored = fixture.content();
    Ui::ConfigureComDeviceClass &ui = fixture.ui();

    // The edits cover a text field, the framing mode, the open mode and a field of the panel, so a
    // part that Cancel forgets to read again is found.
    ui.lineEditAliasName->setText(QStringLiteral("Edited"));
    ui.lineEditMetaDataReceive->setText(QStringLiteral("edited"));
    ui.radioButtonBinaryMode->setChecked(true);
    DialogFixture::choose(ui.comboBoxOpenMode, QStringLiteral("WriteOnly"));
    // The port has to be edited before the kind changes: the change deletes this panel, and the
    // cast would no longer fit its successor.
    static_cast<ConfigureComDeviceSocket *>(fixture.dialog()->devicePanel())
        ->form()
        .lineEditLocalPort->setText(QStringLiteral("5000"));
    if (changeKind)
        DialogFixture::choose(ui.comboBoxDeviceType, QStringLiteral("Can"));

    ui.pushButtonCancel->click();
    QCOMPARE(fixture.dialog()->result(), int(QDialog::Rejected));
    QVERIFY(!fixture.dialog()->isVisible());
    // The dialog is hidden by now, yet its fields must hold the stored values already, because the
    // item can be saved without opening it again.
    QCOMPARE(ui.lineEditAliasName->text(), QStringLiteral("Dev"));
    QCOMPARE(ui.comboBoxDeviceType->currentText(), QStringLiteral("Socket"));
    QVERIFY(ui.radioButtonLineMode->isChecked());
    // In the second row Can has hidden the framing widgets, so reading the stored kind again must
    // show them as well.
    QVERIFY(!ui.radioButtonLineMode->isHidden());
    QCOMPARE(ui.comboBoxOpenMode->currentText(), QStringLiteral("ReadWrite"));
    // Fetched anew, since in the second row the socket panel edited above is gone and Cancel has
    // built another.
    auto *pPanel = qobject_cast<ConfigureComDeviceSocket *>(fixture.dialog()->devicePanel());
    QVERIFY(pPanel);
    QCOMPARE(pPanel->form().lineEditLocalPort->text(), QStringLiteral("4000"));

    // A save of the item writes what was stored, not the discarded edits.
    fixture.item()->writeSettings();
    // Compared byte for byte, which also catches keys of the Can panel left in the file.
    QCOMPARE(fixture.content(), baStored);

    // Closing the window the other ways discards edits too.
    ui.lineEditMetaDataReceive->setText(QStringLiteral("edited"));
    // Cancel has hidden the dialog, so it is shown again for the key press. show() alone must not
    // read the settings for this check to mean anything: it is Escape that has to bring back "m".
    fixture.dialog()->show();
    QTest::keyClick(fixture.dialog(), Qt::Key_Escape);
    QCOMPARE(ui.lineEditMetaDataReceive->text(), QStringLiteral("m"));
}

void TestConfigureComDevice::writeWithoutSettingsFile()
{
    // A dialog on its own, with no item behind it and an empty file name.
    ConfigureComDevice dialog(nullptr, QString(), QStringLiteral("ConfigItem1"), nullptr);
    // Gives the dialog a panel. Without one the check that no panel writes would hold trivially.
    DialogFixture::choose(dialog.form().comboBoxDeviceType, QStringLiteral("Pipe"));
    // Starts after the kind was chosen, so the lines it holds come from the calls below.
    TraceCapture capture;
    dialog.writeSettings(QString(), QString());
    QVERIFY(capture.contains(QStringLiteral("ConfigureComDevice::writeSettings: m_strSettingsFile is empty")));
    // With no file the dialog stops before it asks its panel to write.
    QVERIFY(!capture.contains(QStringLiteral("ConfigureComDevicePipe::writeSettings")));

    // A file given to writeSettings becomes the dialog's file.
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    // The second argument is empty, and the values still land under "ConfigItem1": the key given
    // to the constructor stays in use.
    dialog.writeSettings(strFile, QString());
    QCOMPARE(dialog.getSettingsFile(), strFile);
    Settings settings(strFile, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("ConfigItem1/ItemName")).toString(), QStringLiteral("ComDevice1"));
    QCOMPARE(settings.value(QStringLiteral("ComDevice1/DeviceType")).toString(), QStringLiteral("Pipe"));
    // ... and the panel's too: both write into it.
    QCOMPARE(settings.value(QStringLiteral("ComDevice1/Mode")).toString(), QStringLiteral("Server"));
    // The panel was created while the file name was empty, so it has to be told the new one before
    // it writes.
    QCOMPARE(dialog.devicePanel()->getSettingsFile(), strFile);
}

// The tests use widgets, so the generated main() has to create a QApplication. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestConfigureComDevice)
#include "tst_configurecomdevice.moc"
