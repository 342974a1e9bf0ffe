// The CAN panel and the CAN interface picker: stored keys, the test frame and
// its checks, the frame on the virtual bus, the listed interfaces (virtual ones
// and socketcan interfaces that are down, found in a fake sysfs tree).

#include "common/deadline.h"
#include "common/fakenetinterfaces.h"
#include "common/modaldialog.h"
#include "common/msgboxanswers.h"
#include "common/privatenetwork.h"
#include "common/tempappdir.h"
#include "configview/configscene.h"
#include "deviceitems/configitemcomobject.h"
#include "deviceitems/configurecomdevice.h"
#include "deviceitems/configurecomdevicecan.h"
#include "deviceitems/dialogchoosecandevice.h"
#include "deviceitems/registerdeviceitems.h"
#include "devices/comobject.h"
#include "deviceitems/panelfixture.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Returns the row texts in row order, so an index found in the result is also a row number of the
// widget. The picker tests depend on that when they look up a row by its text. An empty list gives
// an empty result.
QStringList listTexts(const QListWidget *pList)
{
    QStringList l;
    for (int i = 0; i < pList->count(); ++i)
        l.append(pList->item(i)->text());
    return l;
}

// The interfaces the picker's discovery sees: can3 down, can4 up, vcan0 down
// (virtual: not a "can<n>"), the loopback.
void addInterfaces(FakeNetInterfaces &net)
{
    net.add(QStringLiteral("lo"), "772", "0x9", "unknown");
    net.add(QStringLiteral("can3"), "280", "0x80", "down");
    net.add(QStringLiteral("can4"), "280", "0xc1", "up");
    // Apart from the name, this entry has the same values as can3, so only the name can keep it
    // out of the picker.
    net.add(QStringLiteral("vcan0"), "280", "0x80", "down");
}

} // namespace

// Drives the panel and the picker through their own widgets and slots, then compares the stored
// keys, emitted messages, bus frames and dialog results. Each slot ending in _data fills the table
// for the slot of the same name, which runs once per row. Column names and types there must match
// the QFETCH lines, or the fetch fails at run time.
class TestCanPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void defaults();
    void storedValues_data();
    void storedValues();
    void testFrameChecks_data();
    void testFrameChecks();
    void sendPutsFrameOnBus_data();
    void sendPutsFrameOnBus();

    void pickerListsVirtualInterfaces();
    void pickerPreselection_data();
    void pickerPreselection();
    void pickerFindsDownSocketCanInterfaces();
    void panelTakesPickedInterface_data();
    void panelTakesPickedInterface();

private:
    // Held as a member so that the directory object outlives every test and goes away with the
    // test object.
    std::unique_ptr<TempAppDir> m_pAppDir;
};

// QtTest runs this once before the first test. If the check on the directory fails, the function
// returns before the registration and QtTest runs none of the tests.
void TestCanPanel::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    registerDeviceItems();
}

// Starts from a device without any CAN keys: the panel must show empty or zero values, and writing
// them back must still create every key.
void TestCanPanel::defaults()
{
    PanelFixture fixture("");
    ConfigureComDeviceCan panel(nullptr, fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    auto &ui = panel.form();
    QVERIFY(ui.lineEditDeviceName->text().isEmpty());
    QVERIFY(ui.lineEditBaudrate->text().isEmpty());
    QVERIFY(!ui.checkBoxCanFd->isChecked());
    QVERIFY(!ui.checkBoxLoopback->isChecked());
    QCOMPARE(ui.spinBoxDelayTime->value(), 0);
    // The delay field and its label stay out of sight, yet the value behind them is still written
    // as DelayTime below.
    QVERIFY(ui.spinBoxDelayTime->isHidden());
    QVERIFY(ui.labelDelayTime->isHidden());
    QCOMPARE(ui.checkBoxLoopback->text(), QStringLiteral("Loopback (will receive own messages too)"));
    QCOMPARE(ui.checkBoxCanFd->text(), QStringLiteral("CAN FD      Data Bitrate:"));

    panel.writeSettings();
    // Compares the complete key list, so an additional key written by the panel fails here even
    // when all the expected ones are right.
    QCOMPARE(fixture.keys(), (QStringList{"BaudRate", "CanFD", "DataBaudrate", "DelayTime", "DeviceName", "Loopback",
                                          "Title"}));
    QCOMPARE(fixture.written({"Title", "DeviceName", "BaudRate", "DelayTime", "Loopback", "CanFD", "DataBaudrate"}),
             (QStringList{"Title=Dev", "DeviceName=", "BaudRate=", "DelayTime=0", "Loopback=false", "CanFD=false",
                          "DataBaudrate="}));
}

// Each row gives the key suffix, the keys in the file before the panel reads it, and the entries
// expected after writing. Expected entries may stand in any order, because the test looks them up
// by key.
void TestCanPanel::storedValues_data()
{
    QTest::addColumn<QString>("strSuffix");
    QTest::addColumn<QByteArray>("baKeys");
    QTest::addColumn<QStringList>("lWritten");

    QTest::newRow("every key")
        << QString()
        << QByteArray("DeviceName=/virtualcan/can1\nBaudRate=500000\nDelayTime=12\nLoopback=true\nCanFD=true\n"
                      "DataBaudrate=2000000\n")
        << QStringList{"DeviceName=/virtualcan/can1", "BaudRate=500000", "DelayTime=12", "Loopback=true",
                       "CanFD=true", "DataBaudrate=2000000"};
    // The limit applies to the value from the file: 70000 comes back as 65535. Keys absent from
    // the file are written with their defaults, which is why the other five appear as well.
    QTest::newRow("delay above 65535 is held to 65535")
        << QString() << QByteArray("DelayTime=70000\n")
        << QStringList{"DeviceName=", "BaudRate=", "DelayTime=65535", "Loopback=false", "CanFD=false",
                       "DataBaudrate="};
    QTest::newRow("negative delay is held to 0")
        << QString() << QByteArray("DelayTime=-4\n")
        << QStringList{"DeviceName=", "BaudRate=", "DelayTime=0", "Loopback=false", "CanFD=false", "DataBaudrate="};
    // With the suffix, DeviceName, BaudRate, DelayTime and Title are stored as suffixed keys,
    // while Loopback stays under its plain name. The plain DeviceName must be neither read nor
    // overwritten: it still holds /other/x afterwards. DelayTime-CAN1 is not in the file and so is
    // written as 0.
    QTest::newRow("a key suffix names four keys")
        << QStringLiteral("-CAN1")
        << QByteArray("DeviceName-CAN1=/socketcan/can0\nBaudRate-CAN1=250000\nDeviceName=/other/x\nLoopback=true\n")
        << QStringList{"DeviceName-CAN1=/socketcan/can0", "BaudRate-CAN1=250000", "DelayTime-CAN1=0",
                       "Title-CAN1=Dev", "DeviceName=/other/x", "Loopback=true"};
}

void TestCanPanel::storedValues()
{
    QFETCH(QString, strSuffix);
    QFETCH(QByteArray, baKeys);
    QFETCH(QStringList, lWritten);

    PanelFixture fixture(baKeys);
    ConfigureComDeviceCan panel(nullptr, fixture.file(), QStringLiteral("ConfigItem1"), strSuffix, nullptr);
    // Puts a text in the field that is in no row, so that the expected DeviceName can only come
    // from the second read.
    panel.form().lineEditDeviceName->setText(QStringLiteral("edited"));
    panel.readSettings(); // a second read shows the file again
    panel.writeSettings();
    QStringList lKeys;
    // Takes the part before the first equals sign, so BaudRate=500000 asks for the key BaudRate.
    // The keys keep the order of the expected entries, which lets the two lists be compared
    // directly.
    for (const QString &strEntry : lWritten)
        lKeys.append(strEntry.section(QLatin1Char('='), 0, 0));
    QCOMPARE(fixture.written(lKeys), lWritten);
}

// A row with an empty warning expects the frame text; the other rows expect that warning and no
// frame. The frame text is eight hex digits of id, two of byte count, then the payload as typed.
void TestCanPanel::testFrameChecks_data()
{
    QTest::addColumn<QString>("strId");
    QTest::addColumn<QString>("strPayload");
    QTest::addColumn<bool>("bExtended");
    QTest::addColumn<QString>("strFrame");
    QTest::addColumn<QString>("strWarning");

    // These texts are compared whole with the message box, line breaks included, so a change of
    // wording in the panel has to be made here too.
    const QString strWrongId = QStringLiteral("Wrong CAN ID.\nUse HEX digits.");
    const QString strTooBig = QStringLiteral("CAN ID is to big (max. 7FF).");
    const QString strTooBigExtended = QStringLiteral("CAN ID is to big (max. 1FFFFFFF).");
    const QString strWrongPayload = QStringLiteral("Wrong CAN Payload.\nUse up to 16 HEX digits (8 Bytes).");
    const QString strOdd = QStringLiteral("Odd number of HEX digits in the CAN Payload.\nUse up to 16 HEX digits (8 Bytes).");

    // Id 123 is padded to 00000123, AB is one byte and gives 01, and together they make
    // 0000012301AB.
    QTest::newRow("standard 123 with AB") << "123" << "AB" << false << "0000012301AB" << "";
    // An extended frame has the top bit of the id set: 01abcdef with 80000000 gives 81abcdef. The
    // id is written in lower case, but the payload keeps the case it was typed in.
    QTest::newRow("extended 1ABCDEF, payload case kept") << "1ABCDEF" << "AAbbCCdd" << true << "81abcdef04AAbbCCdd"
                                                         << "";
    QTest::newRow("largest standard id 7FF") << "7FF" << "00" << false << "000007ff0100" << "";
    QTest::newRow("800 without extended id") << "800" << "00" << false << "" << strTooBig;
    // The same id as in the row before passes once it is extended: 80000800, then length 01, then
    // 11.
    QTest::newRow("800 extended") << "800" << "11" << true << "800008000111" << "";
    QTest::newRow("largest extended id") << "1FFFFFFF" << "11" << true << "9fffffff0111" << "";
    // This id still fits in 32 bits, so it is read as a number and fails on the range. The
    // nine-digit id 100000000 further down does not fit and gets the wrong-id text instead.
    QTest::newRow("beyond the largest extended id") << "20000000" << "11" << true << "" << strTooBigExtended;
    QTest::newRow("empty id") << "" << "11" << false << "" << strWrongId;
    QTest::newRow("id with other letters") << "12G" << "11" << false << "" << strWrongId;
    QTest::newRow("id beyond 32 bits") << "100000000" << "11" << true << "" << strWrongId;
    // Both fields are wrong here, and only the id is reported, so the id has to be checked first.
    QTest::newRow("id error before payload error") << "XYZ" << "" << false << "" << strWrongId;
    QTest::newRow("eight bytes give length 08") << "10" << "0011223344556677" << false
                                                << "00000010080011223344556677" << "";
    QTest::newRow("empty payload") << "10" << "" << false << "" << strWrongPayload;
    // Seventeen is odd as well as too long; the length must win over the odd-count message.
    QTest::newRow("17 digits") << "10" << "00112233445566778" << false << "" << strWrongPayload;
    QTest::newRow("odd count of digits") << "10" << "123" << false << "" << strOdd;
    QTest::newRow("0x prefix in the payload") << "10" << "0xAB" << false << "" << strWrongPayload;
    QTest::newRow("blanks around the payload") << "10" << " AB " << false << "" << strWrongPayload;
    QTest::newRow("blank inside the payload") << "10" << "AB CD" << false << "" << strWrongPayload;
    // The limit counts digits, not the value: these 20 digits amount to just 1 and are still
    // refused.
    QTest::newRow("ten bytes with leading zeros") << "10" << "00000000000000000001" << false << ""
                                                  << strWrongPayload;
    // Three characters, an odd count, yet the expected text is the general one: characters that
    // are not hex digits are detected before the count is tested for being odd.
    QTest::newRow("sign before the payload") << "10" << "+AB" << false << "" << strWrongPayload;
}

void TestCanPanel::testFrameChecks()
{
    QFETCH(QString, strId);
    QFETCH(QString, strPayload);
    QFETCH(bool, bExtended);
    QFETCH(QString, strFrame);
    QFETCH(QString, strWarning);

    PanelFixture fixture("");
    ConfigureComDeviceCan panel(nullptr, fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    auto &ui = panel.form();
    ui.lineEditCanSendMessageID->setText(strId);
    ui.lineEditCanSendMessagePayload->setText(strPayload);
    ui.checkBoxCanSendMessageExtendend->setChecked(bExtended);
    // The spy and the box recorder must both exist before the click, since the signal or the
    // warning comes during it and the results are read right after.
    QSignalSpy spy(&panel, &ConfigureComDeviceCan::signalVMessage);
    MsgBoxAnswers answers;
    ui.pushButtonCanSendMessageSend->click();

    // Exactly one of two outcomes is allowed: one message and no box, or one box and no message.
    if (strWarning.isEmpty()) {
        QVERIFY(answers.boxes().isEmpty());
        QCOMPARE(spy.size(), 1);
        // A signal argument that does not hold a Message would convert to a default one, and the
        // payload comparison on the next line would then fail.
        const Message msg = spy.at(0).at(0).value<Message>();
        QCOMPARE(msg.m_strPayload, strFrame);
        QVERIFY(msg.m_strSource.isEmpty() && msg.m_strTarget.isEmpty() && msg.m_strMetadata.isEmpty());
        QVERIFY(qAbs(msg.m_tTimestamp.msecsTo(QDateTime::currentDateTime())) < 60000);
    } else {
        QCOMPARE(spy.size(), 0);
        QCOMPARE(answers.boxes().size(), 1);
        QCOMPARE(answers.boxes().at(0).strTitle, QStringLiteral("Send CAN message"));
        QCOMPARE(answers.boxes().at(0).strText, strWarning);
        QCOMPARE(ui.lineEditCanSendMessagePayload->text(), strPayload); // the fields keep their text
    }
}

// The ids are given twice, as typed text and as the number expected on the bus. The rows cover
// both frame formats, both letter cases and payloads of one to eight bytes.
void TestCanPanel::sendPutsFrameOnBus_data()
{
    QTest::addColumn<QString>("strId");
    QTest::addColumn<bool>("bExtended");
    QTest::addColumn<QString>("strPayload");
    QTest::addColumn<uint>("uFrameId");

    QTest::newRow("standard 7FF") << "7FF" << false << "0102" << 0x7FFu;
    QTest::newRow("extended 800") << "800" << true << "A1B2C3" << 0x800u;
    QTest::newRow("extended 1ABCDEF with eight bytes") << "1abcdef" << true << "0011223344556677" << 0x1ABCDEFu;
    QTest::newRow("standard 5 with one byte") << "5" << false << "ff" << 0x5u;
}

// Sends from the panel over the whole path: the panel's message leaves through the configuration
// item, the worker turns it into a bus frame, and a separate peer on the same virtual interface
// receives it.
void TestCanPanel::sendPutsFrameOnBus()
{
    // One virtual bus server per machine: a private network where allowed.
    NORVEX_IN_PRIVATE_NETWORK_IF_ALLOWED();
    QFETCH(QString, strId);
    QFETCH(bool, bExtended);
    QFETCH(QString, strPayload);
    QFETCH(uint, uFrameId);

    // The test's peer opens first, so the bus server lives in this process.
    QString strError;
    std::unique_ptr<QCanBusDevice> pPeer(
        QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QStringLiteral("can0"), &strError));
    // createDevice returns null when the plug-in cannot make the device, and the reason is then in
    // strError.
    QVERIFY2(pPeer, qPrintable(strError));
    QList<QCanBusFrame> lFrames;
    // One signal can stand for several queued frames, so the queue is read until it is empty.
    connect(pPeer.get(), &QCanBusDevice::framesReceived, this, [&] {
        while (pPeer->framesAvailable() > 0)
            lFrames.append(pPeer->readFrame());
    });
    QVERIFY(pPeer->connectDevice());
    // connectDevice may return while the connection is still being made, so the test waits for the
    // connected state before the worker opens its side.
    NORVEX_TRY_COMPARE(pPeer->state(), QCanBusDevice::ConnectedState);

    // The device name is made of plug-in and interface, /virtualcan/can0, and has to name the
    // interface the peer opened; on another one the peer would hear nothing.
    PanelFixture fixture("DeviceType=Can\nDeviceName=/virtualcan/can0\nOpenMode=ReadWrite\nBinaryMode=true\n"
                         "LineMode=false\n",
                         "ItemType=ComObject\nTitle=Bus\nItemName=ComDevice1\n");
    ComObject worker(fixture.file(), QStringLiteral("ComDevice1"));
    QVERIFY2(worker.open(QStringLiteral("ComDevice1")), qPrintable(worker.errorString()));
    worker.startDevice();

    // The panel as the device dialog makes it: its frames go out through the item.
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    auto *pItem = new ConfigItemComObject(&scene, &lItems, fixture.file(), QStringLiteral("ConfigItem1"));
    scene.addItem(pItem);
    // This connection replaces the running program's link between item and device; without it the
    // panel's frames would never get to the worker.
    connect(pItem, &ConfigItem::signalVMessage, &worker, &ComObject::sendMessage);
    pItem->slotConfigure();
    // The cast gives null if the dialog holds a panel of another type, and the check below stops
    // the test before the pointer is used.
    auto *pPanel = qobject_cast<ConfigureComDeviceCan *>(pItem->configureDialog()->devicePanel());
    QVERIFY(pPanel);

    auto &ui = pPanel->form();
    ui.lineEditCanSendMessageID->setText(strId);
    ui.checkBoxCanSendMessageExtendend->setChecked(bExtended);
    ui.lineEditCanSendMessagePayload->setText(strPayload);
    MsgBoxAnswers answers;
    // The bus server may learn of the new interface a moment after its open:
    // send until the peer hears the frame.
    NORVEX_TRY_VERIFY([&] {
        // Clicks only while nothing has been heard. Several clicks may be needed, so the peer can
        // end up with more than one copy of the frame; the test looks at the first.
        if (lFrames.isEmpty())
            ui.pushButtonCanSendMessageSend->click();
        return !lFrames.isEmpty();
    }());
    QVERIFY(answers.boxes().isEmpty());
    const QCanBusFrame frame = lFrames.first();
    // The flag bit of the text form must not show up in the id: extended 800 is sent as 80000800
    // in the message but arrives as 0x800 with the extended format set.
    QCOMPARE(frame.frameId(), quint32(uFrameId));
    QCOMPARE(frame.hasExtendedFrameFormat(), bExtended);
    // Compares bytes rather than text, so the letter case of the input does not matter here:
    // A1B2C3 is three bytes, ff is one.
    QCOMPARE(frame.payload(), QByteArray::fromHex(strPayload.toLatin1()));
    worker.close();
}

void TestCanPanel::pickerListsVirtualInterfaces()
{
    DialogChooseCanDevice picker(QString(), nullptr);
    const QStringList lRows = listTexts(picker.form().listWidgetCanDevices);
    const int iRow = int(lRows.indexOf(QStringLiteral("virtualcan, can0, Qt Virtual CAN bus, CanFD")));
    // Stops on a missing row, because indexOf then gives -1 and the lookups below would use a
    // wrong index. The failure text shows all the rows found.
    QVERIFY2(iRow >= 0, qPrintable(lRows.join(QLatin1Char('|'))));
    QCOMPARE(lRows.at(iRow + 1), QStringLiteral("virtualcan, can1, Qt Virtual CAN bus, CanFD"));
    QCOMPARE(picker.m_lDevices.at(iRow).strKey, QStringLiteral("/virtualcan/can0"));
    // Rows and device entries run in parallel: row n of the widget belongs to entry n of
    // m_lDevices, so both must have the same length.
    QCOMPARE(picker.m_lDevices.size(), lRows.size());
    QCOMPARE(picker.m_iCurrentRow, -1);
    QVERIFY(picker.form().listWidgetDetails->count() == 0);
    QCOMPARE(picker.windowTitle(), QStringLiteral("DialogChooseCanDevice"));
}

void TestCanPanel::pickerPreselection_data()
{
    QTest::addColumn<QString>("strDeviceName");
    QTest::addColumn<bool>("bSelected");
    QTest::newRow("listed interface") << "/virtualcan/can1" << true;
    // The stored name is compared with case, so this spelling selects nothing although the
    // interface is listed.
    QTest::newRow("other letter case") << "/VirtualCan/can1" << false;
    QTest::newRow("interface not listed") << "/virtualcan/can9" << false;
    QTest::newRow("empty name") << "" << false;
}

// Calls the slots directly instead of running the dialog, so no event loop is needed and the
// result can be read at once.
void TestCanPanel::pickerPreselection()
{
    QFETCH(QString, strDeviceName);
    QFETCH(bool, bSelected);

    DialogChooseCanDevice picker(strDeviceName, nullptr);
    auto &ui = picker.form();
    if (!bSelected) {
        QCOMPARE(picker.m_iCurrentRow, -1);
        picker.slotDeviceSelected(-1); // nothing to show: untouched
        QCOMPARE(ui.listWidgetDetails->count(), 0);
        QVERIFY(picker.m_strName.isEmpty());
        picker.slotButtonOk(); // Ok without a row rejects
        QCOMPARE(picker.result(), int(QDialog::Rejected));
        return;
    }
    QVERIFY(picker.m_iCurrentRow >= 0);
    QCOMPARE(ui.listWidgetCanDevices->currentRow(), picker.m_iCurrentRow);
    QVERIFY(ui.listWidgetCanDevices->currentItem()->isSelected());
    // Empty properties keep their line, as Alias and SerialNumber show, and the CAN FD flag
    // appears as 1.
    QCOMPARE(listTexts(ui.listWidgetDetails),
             (QStringList{"Plugin: virtualcan", "Name: can1", "Alias: ", "Description: Qt Virtual CAN bus",
                          "CanFD: 1", "SerialNumber: "}));
    picker.slotButtonOk();
    QCOMPARE(picker.result(), int(QDialog::Accepted));
    QCOMPARE(picker.m_strPlugin, QStringLiteral("virtualcan"));
    QCOMPARE(picker.m_strName, QStringLiteral("can1"));
    QVERIFY(picker.m_bCanFd);
}

void TestCanPanel::pickerFindsDownSocketCanInterfaces()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("socketcan")))
        QSKIP("no socketcan plug-in here");
    // Has to be set up before the picker, which collects its interfaces while it is constructed.
    FakeNetInterfaces net;
    addInterfaces(net);
    DialogChooseCanDevice picker(QStringLiteral("/socketcan/can3"), nullptr);
    QStringList lKeys;
    for (const DialogChooseCanDevice::Entry &entry : std::as_const(picker.m_lDevices))
        lKeys.append(entry.strKey);
    QVERIFY2(lKeys.contains(QStringLiteral("/socketcan/can3")), qPrintable(lKeys.join(QLatin1Char('|'))));
    QVERIFY(!lKeys.contains(QStringLiteral("/socketcan/can4"))); // up: the plug-in reports those
    QVERIFY(!lKeys.contains(QStringLiteral("/socketcan/vcan0")));
    const int iRow = int(lKeys.indexOf(QStringLiteral("/socketcan/can3")));
    QCOMPARE(picker.form().listWidgetCanDevices->item(iRow)->text(), QStringLiteral("socketcan, can3"));
    QCOMPARE(picker.m_iCurrentRow, iRow);
    // The channel is the number in the interface name: can3 gives 3.
    QCOMPARE(picker.m_lDevices.at(iRow).record.iChannel, 3);
    QVERIFY(!picker.m_lDevices.at(iRow).record.bVirtual);
}

void TestCanPanel::panelTakesPickedInterface_data()
{
    QTest::addColumn<bool>("bOk");
    QTest::addColumn<bool>("bChoose");
    QTest::addColumn<QString>("strExpected");
    QTest::newRow("Ok takes the chosen interface") << true << true << "/virtualcan/can1";
    QTest::newRow("Cancel keeps the field") << false << true << "/virtualcan/can0";
    QTest::newRow("Ok with a row current but not chosen keeps the field") << true << false << "/virtualcan/can5";
}

void TestCanPanel::panelTakesPickedInterface()
{
    QFETCH(bool, bOk);
    QFETCH(bool, bChoose);
    QFETCH(QString, strExpected);

    // The row without a choice needs a stored interface that is not listed. With can0 the picker
    // would preselect that row, and a row would be selected when Ok is clicked.
    const QString strStored = bChoose ? QStringLiteral("/virtualcan/can0") : QStringLiteral("/virtualcan/can5");
    PanelFixture fixture("DeviceName=" + strStored.toUtf8() + "\n");
    ConfigureComDeviceCan panel(nullptr, fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    QString strPreselected;
    // Must be registered before the click below, which returns only after the picker has closed.
    // The lambda fills strPreselected by reference, so the value is ready for the comparison after
    // the click.
    onNextModalDialog<DialogChooseCanDevice>([&](DialogChooseCanDevice *pPicker) {
        // value() gives a default entry for row -1, so no preselection yields an empty key where
        // at() would be out of range.
        strPreselected = pPicker->m_lDevices.value(pPicker->m_iCurrentRow).strKey;
        const int iRow = int(listTexts(pPicker->form().listWidgetCanDevices)
                                 .indexOf(QStringLiteral("virtualcan, can1, Qt Virtual CAN bus, CanFD")));
        // Not chosen: current as the focus makes it, but not selected.
        pPicker->form().listWidgetCanDevices->setCurrentRow(
            iRow, bChoose ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
        (bOk ? pPicker->form().pushButtonOk : pPicker->form().pushButtonCancel)->click();
    });
    panel.form().pushButtonDeviceName->click();
    QCOMPARE(strPreselected, bChoose ? strStored : QString());
    QCOMPARE(panel.form().lineEditDeviceName->text(), strExpected);
}

QTEST_MAIN(TestCanPanel)
#include "tst_canpanel.moc"
