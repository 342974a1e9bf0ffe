// The settings panels of the serial, socket, file, pipe and process kinds and
// the serial port picker: what each shows for stored keys and what it writes.

#include "common/chooseranswers.h"
#include "common/modaldialog.h"
#include "common/recordingprogram.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "core/filechooser.h"
#include "core/globals.h"
#include "core/settings.h"
#include "deviceitems/configurecomdevicefile.h"
#include "deviceitems/configurecomdevicepipe.h"
#include "deviceitems/configurecomdeviceprocess.h"
#include "deviceitems/configurecomdevicers232.h"
#include "deviceitems/configurecomdevicesocket.h"
#include "deviceitems/dialogchoosers232device.h"
#include "deviceitems/panelfixture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// An identifier left at its default of -1 counts as absent, while 0 counts as present with the
// value zero. So port("ttyACM0", "", "", "", 0x2341) has a vendor identifier and no product
// identifier, and port("ttyS1", "", "", "", 0, 0) has both, each zero. The picker tests need that
// difference.
SerialPortRecord port(const QString &strName, const QString &strDescription, const QString &strManufacturer,
                      const QString &strSerial, int iVendor = -1, int iProduct = -1)
{
    SerialPortRecord record;
    record.strPortName = strName;
    record.strSystemLocation = QStringLiteral("/dev/") + strName;
    record.strDescription = strDescription;
    record.strManufacturer = strManufacturer;
    record.strSerialNumber = strSerial;
    record.bHasVendorIdentifier = iVendor >= 0;
    // qMax lifts the absent marker -1 to 0 before the narrowing; cast directly, -1 would become
    // 65535 in a quint16.
    record.uVendorIdentifier = quint16(qMax(iVendor, 0));
    record.bHasProductIdentifier = iProduct >= 0;
    record.uProductIdentifier = quint16(qMax(iProduct, 0));
    return record;
}

// Returns the row texts from top to bottom, so one comparison with a string list checks count,
// order and wording together.
QStringList listTexts(const QListWidget *pList)
{
    QStringList l;
    for (int i = 0; i < pList->count(); ++i)
        l.append(pList->item(i)->text());
    return l;
}

// A file request as "caption|directory|filter".
QString requestText(const FileChooser::Request &request)
{
    return request.strCaption + QLatin1Char('|') + request.strDirectory + QLatin1Char('|') + request.strFilter;
}

// The order is the one in which serialDefaults expects its "key=value" lines. serialKeySuffix
// builds its expected names from the same list, so a key added to the serial panel has to be added
// here for both tests.
const QStringList g_lSerialKeys{"Title", "DeviceName", "BaudRate", "DataBits", "Parity", "StopBits", "Handshake",
                                "DelayTime"};

} // namespace

// Qt Test runs each private slot as a test, apart from the reserved names initTestCase and cleanup
// and the slots ending in _data, which supply the rows for the test of the same name. The tests
// build their own PanelFixture and panel, so what they share is the application directory and the
// two globals that cleanup resets.
class TestDevicePanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    // serial panel
    void serialDefaults();
    void serialStoredValues_data();
    void serialStoredValues();
    void serialKeySuffix();
    void serialDisplayModes();
    void serialShowConfiguration();
    void serialWithoutItemName();
    void portPickerList();
    void portPickerChoice_data();
    void portPickerChoice();

    // socket panel
    void socketDefaults();
    void socketModes_data();
    void socketModes();
    void socketLogin_data();
    void socketLogin();
    void socketStoredTexts_data();
    void socketStoredTexts();

    // file panel
    void fileDefaults();
    void fileStoredValues();
    void fileChoose_data();
    void fileChoose();
    void fileEdit();

    // pipe and process panels
    void pipe_data();
    void pipe();
    void process();

    // every panel
    void secondReadUndoesEdits();

private:
    // Held as a member so that the directory outlives initTestCase and is there for the tests that
    // follow.
    std::unique_ptr<TempAppDir> m_pAppDir;
};

void TestDevicePanels::initTestCase()
{
    // Created here and not in a constructor because QVERIFY needs a running test function. When it
    // fails in initTestCase, Qt Test skips the test functions instead of running them without the
    // directory.
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
}

// Qt Test calls this after each test function and each data row, also after a failed one. Both
// values are global: without the reset, the port list of one picker test would feed the next
// dialog, and the editor set by fileEdit would still be in force for later tests.
void TestDevicePanels::cleanup()
{
    DialogChooseRs232Device::setPortSource(nullptr);
    g_strEditor.clear();
}

// ------------------------------------------------------------ serial panel

void TestDevicePanels::serialDefaults()
{
    // The fixture stores no panel keys, so what the form shows are the panel's own fallbacks.
    PanelFixture fixture("");
    ConfigureComDeviceRs232 panel(fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    auto &ui = panel.form();
    QCOMPARE(ui.lineEditDeviceName->text(), QString());
    QCOMPARE(ui.comboBoxBaudrate->count(), 13);
    QCOMPARE(ui.comboBoxBaudrate->currentText(), QStringLiteral("115200"));
    QVERIFY(ui.radioButtonDataBits8->isChecked() && ui.radioButtonParityNone->isChecked());
    QVERIFY(ui.radioButtonStopBits1->isChecked() && ui.radioButtonHandshakeNone->isChecked());
    QCOMPARE(ui.spinBoxDelayTime->value(), 0);
    // isHidden() is asked because the panel is never shown: isVisible() would be false for every
    // widget, while isHidden() on a child widget tells whether it was hidden explicitly.
    QVERIFY(ui.radioButtonHandshakeSoftware->isHidden() && ui.lineEditBaudrate->isHidden());
    QVERIFY(ui.spinBoxDelayTime->isHidden() && ui.labelDelayTime->isHidden());

    // Writing without an edit stores the eight keys in full, defaults included, although none was
    // in the file before.
    panel.writeSettings();
    QCOMPARE(fixture.written(g_lSerialKeys),
             QStringList({"Title=Dev", "DeviceName=", "BaudRate=115200", "DataBits=8", "Parity=None", "StopBits=1",
                          "Handshake=None", "DelayTime=0"}));
}

// Each row stores one line, lets the panel read it and names the text that a write puts back.
// Texts that fit no choice fall back to the default, and numbers beyond a field's range end at its
// limit.
void TestDevicePanels::serialStoredValues_data()
{
    // A plain literal streamed into a row arrives as a QString, so the values for this column have
    // to be wrapped in QByteArray explicitly; a type that differs from the column's aborts the
    // test.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written");

    QTest::newRow("a listed baud rate") << QByteArray("BaudRate=9600\n") << "BaudRate" << "9600";
    // Were the rate replaced by a list entry, merely opening and saving the settings would change
    // the device's speed.
    QTest::newRow("a baud rate the list lacks is kept") << QByteArray("BaudRate=14400\n") << "BaudRate" << "14400";
    QTest::newRow("data bits 7") << QByteArray("DataBits=7\n") << "DataBits" << "7";
    QTest::newRow("data bits 5 read as 8") << QByteArray("DataBits=5\n") << "DataBits" << "8";
    QTest::newRow("parity Odd") << QByteArray("Parity=Odd\n") << "Parity" << "Odd";
    // The match is case-sensitive: "even" is not "Even", so the panel takes None and the next
    // write replaces the stored text.
    QTest::newRow("parity in other case read as None") << QByteArray("Parity=even\n") << "Parity" << "None";
    QTest::newRow("stop bits 2") << QByteArray("StopBits=2\n") << "StopBits" << "2";
    QTest::newRow("stop bits 1.5 read as 1") << QByteArray("StopBits=1.5\n") << "StopBits" << "1";
    QTest::newRow("hardware handshake") << QByteArray("Handshake=Hardware\n") << "Handshake" << "Hardware";
    // The button is hidden but can still be checked, so the stored value survives a read and a
    // write although the user can't see it.
    QTest::newRow("software handshake kept on its hidden button") << QByteArray("Handshake=Software\n") << "Handshake"
                                                                  << "Software";
    // The field's maximum is 65535, so 70000 is cut to that on reading and the cut value is
    // written.
    QTest::newRow("delay above the range") << QByteArray("DelayTime=70000\n") << "DelayTime" << "65535";
    QTest::newRow("delay no number") << QByteArray("DelayTime=soon\n") << "DelayTime" << "0";
    QTest::newRow("device name as typed") << QByteArray("DeviceName=/dev/ttyUSB0\n") << "DeviceName"
                                          << "/dev/ttyUSB0";
}

// There is no call to readSettings here: the constructor has to read the file itself, and the
// write then takes its values from the widgets. toString() makes the comparison independent of
// whether the panel stored a number or a text.
void TestDevicePanels::serialStoredValues()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, key);
    QFETCH(QString, written);

    PanelFixture fixture(stored);
    ConfigureComDeviceRs232 panel(fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    panel.writeSettings();
    QCOMPARE(fixture.value(key).toString(), written);
}

void TestDevicePanels::serialKeySuffix()
{
    // The plain BaudRate=300 stands beside the suffixed keys as a decoy. A panel with a suffix
    // must neither read it, which would show 300 instead of 9600, nor overwrite it.
    PanelFixture fixture("BaudRate-RS232_2=9600\nParity-RS232_2=Even\nBaudRate=300\n");
    ConfigureComDeviceRs232 panel(fixture.file(), QStringLiteral("ConfigItem1"), QStringLiteral("-RS232_2"), nullptr);
    QCOMPARE(panel.form().comboBoxBaudrate->currentText(), QStringLiteral("9600"));
    QVERIFY(panel.form().radioButtonParityEven->isChecked());
    panel.writeSettings();
    QStringList lExpected;
    // The expected names are the eight keys with the suffix, Title included, plus the untouched
    // plain BaudRate: nine in all. They are sorted because the fixture returns its keys in
    // alphabetical order.
    for (const QString &strKey : g_lSerialKeys)
        lExpected.append(strKey + QStringLiteral("-RS232_2"));
    lExpected.append(QStringLiteral("BaudRate"));
    lExpected.sort();
    QCOMPARE(fixture.keys(), lExpected);
    QCOMPARE(fixture.value(QStringLiteral("BaudRate")).toString(), QStringLiteral("300"));
}

// Mode 1 swaps the rate list for a free text field and shows the delay, and the free field then
// takes precedence on writing. The steps build on one another: the modes are set on the same
// panel, and what one hides stays hidden in the next.
void TestDevicePanels::serialDisplayModes()
{
    PanelFixture fixture("BaudRate=14400\nDelayTime=7\n");
    ConfigureComDeviceRs232 panel(fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    auto &ui = panel.form();
    panel.setDisplayMode(1);
    // The casts give the braced list a single element type; with the different widget classes side
    // by side the loop could not deduce one.
    for (QWidget *pWidget : {static_cast<QWidget *>(ui.labelDeviceName), static_cast<QWidget *>(ui.lineEditDeviceName),
                             static_cast<QWidget *>(ui.pushButtonDeviceName), static_cast<QWidget *>(ui.groupBoxHandshake),
                             static_cast<QWidget *>(ui.comboBoxBaudrate)})
        QVERIFY(pWidget->isHidden());
    for (QWidget *pWidget : {static_cast<QWidget *>(ui.labelDelayTime), static_cast<QWidget *>(ui.spinBoxDelayTime),
                             static_cast<QWidget *>(ui.lineEditBaudrate), static_cast<QWidget *>(ui.label_2)})
        QVERIFY(!pWidget->isHidden());

    // The second read fills the free field; it is written as typed.
    panel.readSettings();
    QCOMPARE(ui.lineEditBaudrate->text(), QStringLiteral("14400"));
    QCOMPARE(ui.spinBoxDelayTime->value(), 7);
    // 12345 is no usual rate, so finding it in the file shows that the free field was written and
    // not the list's entry.
    ui.lineEditBaudrate->setText(QStringLiteral("12345"));
    panel.writeSettings();
    QCOMPARE(fixture.value(QStringLiteral("BaudRate")).toString(), QStringLiteral("12345"));
    // An empty free field stores the list's entry.
    ui.lineEditBaudrate->clear();
    panel.writeSettings();
    // Compared with whatever the list shows now instead of a fixed number, since the rule tested
    // is the fallback and not a certain rate.
    QCOMPARE(fixture.value(QStringLiteral("BaudRate")).toString(), ui.comboBoxBaudrate->currentText());

    // Mode 2 takes away again the free rate field and the delay that mode 1 had brought up.
    panel.setDisplayMode(2);
    QVERIFY(ui.lineEditBaudrate->isHidden() && ui.spinBoxDelayTime->isHidden());
    QVERIFY(ui.comboBoxBaudrate->isHidden()); // mode 2 shows nothing mode 1 hid
}

void TestDevicePanels::serialShowConfiguration()
{
    // The stored values all differ from the defaults, so the checks below can tell a choice that
    // was kept from one that was reset.
    PanelFixture fixture("DataBits=7\nParity=Odd\nStopBits=2\n");
    ConfigureComDeviceRs232 panel(fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    auto &ui = panel.form();
    // The arguments are baud rate, data bits, parity, stop bits and delay. Values without a button
    // are treated differently: 9 data bits leave the stored 7 checked, whereas parity 3 turns Odd
    // into None and 0 stop bits turn 2 into 1.
    panel.showConfiguration(9600, 9, 3, 0, 10);
    QCOMPARE(ui.lineEditBaudrate->text(), QStringLiteral("9600"));
    QVERIFY(ui.radioButtonDataBits7->isChecked());
    QVERIFY(ui.radioButtonParityNone->isChecked());
    QVERIFY(ui.radioButtonStopBits1->isChecked());
    QCOMPARE(ui.spinBoxDelayTime->value(), 10);
    // Values that have a button select it: 8 data bits replace the 7 kept above, parity 2 is Even
    // and 2 stop bits check their button.
    panel.showConfiguration(115200, 8, 2, 2, 0);
    QVERIFY(ui.radioButtonDataBits8->isChecked() && ui.radioButtonParityEven->isChecked());
    QVERIFY(ui.radioButtonStopBits2->isChecked());
    // Nothing is written.
    QCOMPARE(fixture.value(QStringLiteral("BaudRate")), QVariant());
}

void TestDevicePanels::serialWithoutItemName()
{
    // The second argument gives the item a title and no name. The panel then writes its keys under
    // ConfigItem1 itself: the rate is found there, while keys(), asked without a group, has to
    // stay empty.
    PanelFixture fixture("", "Title=Dev\n");
    ConfigureComDeviceRs232 panel(fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    panel.writeSettings();
    QCOMPARE(fixture.value(QStringLiteral("BaudRate"), QStringLiteral("ConfigItem1")).toString(),
             QStringLiteral("115200"));
    QCOMPARE(fixture.keys().size(), 0);
}

// Covers which ports are offered, how a row and its details are worded, and how the current device
// is preselected by its location.
void TestDevicePanels::portPickerList()
{
    // Four ports go in and two come out. ttyS0 has neither texts nor identifiers, and ttyS1 has
    // identifiers that are both zero, which doesn't count as a description of a device. A non-zero
    // vendor identifier alone is enough to keep ttyACM0.
    DialogChooseRs232Device::setPortSource([] {
        return QList<SerialPortRecord>{port("ttyS0", "", "", ""),
                                       port("ttyUSB0", "FT232R", "FTDI", "A1B2", 0x403, 0x6001),
                                       port("ttyACM0", "", "", "", 0x2341),
                                       port("ttyS1", "", "", "", 0, 0)};
    });
    // Has to exist before the dialog, because the lines checked below are traced while the dialog
    // is being constructed.
    TraceCapture capture;
    DialogChooseRs232Device dialog(QStringLiteral("/dev/ttyACM0"), nullptr);
    // Empty parts are left out of a row together with their commas, so ttyACM0 is listed by its
    // bare name.
    QCOMPARE(listTexts(dialog.form().listWidgetRs232Devices),
             QStringList({"ttyUSB0, FT232R, FTDI, A1B2", "ttyACM0"}));
    // The row counts in the filtered list: ttyACM0 is the third port of the source but the second
    // one listed, hence 1. An index into the unfiltered ports would select the wrong device.
    QCOMPARE(dialog.m_iCurrentRow, 1);
    QCOMPARE(dialog.form().listWidgetRs232Devices->currentRow(), 1);
    // Unlike the row text, the details keep a line for each property even when it is empty.
    // Identifiers are hexadecimal without a prefix, and an absent one stays blank instead of
    // showing 0.
    QCOMPARE(listTexts(dialog.form().listWidgetDetails),
             QStringList({"Port: ttyACM0", "Location: /dev/ttyACM0", "Description: ", "Manufacturer: ",
                          "Serial number: ", "Vendor Identifier: 2341", "Product Identifier: "}));
    QVERIFY(capture.contains(QStringLiteral("DialogChooseRs232Device::DialogChooseRs232Device: m_lDevices.size() = 2")));
    QVERIFY(capture.contains(QStringLiteral("Port:ttyUSB0, Location:/dev/ttyUSB0, Description:FT232R")));

    // A name no port has preselects nothing and shows no details.
    DialogChooseRs232Device other(QStringLiteral("/dev/ttyacm0"), nullptr);
    QCOMPARE(other.m_iCurrentRow, -1);
    QCOMPARE(other.form().listWidgetDetails->count(), 0);
    // A list widget reports -1 when it has no current row. The slot must take that as "nothing
    // selected" and not use it as an index, so details and location remain empty.
    other.slotDeviceSelected(-1);
    QCOMPARE(other.form().listWidgetDetails->count(), 0);
    QCOMPARE(other.m_strSystemLocation, QString());
}

void TestDevicePanels::portPickerChoice_data()
{
    QTest::addColumn<bool>("withPorts");
    // A row of -1 means that the test leaves the selection as the dialog opened it.
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("deviceName");

    QTest::newRow("a row chosen") << true << 1 << true << "/dev/ttyUSB1";
    QTest::newRow("cancelled") << true << 1 << false << "/dev/old";
    // With nothing to choose from, OK acts like a cancel. Taking over the empty location would
    // erase the stored device name.
    QTest::newRow("ok on an empty list") << false << -1 << true << "/dev/old";
}

void TestDevicePanels::portPickerChoice()
{
    QFETCH(bool, withPorts);
    QFETCH(int, row);
    QFETCH(bool, ok);
    QFETCH(QString, deviceName);

    // withPorts is captured by value because the source is kept in the dialog class beyond this
    // function, until cleanup replaces it.
    DialogChooseRs232Device::setPortSource([withPorts] {
        return withPorts ? QList<SerialPortRecord>{port("ttyUSB0", "A", "", ""), port("ttyUSB1", "B", "", "")}
                         : QList<SerialPortRecord>{};
    });
    PanelFixture fixture("DeviceName=/dev/old\n");
    ConfigureComDeviceRs232 panel(fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    // The answer is registered before the click, since the click does not return until the modal
    // dialog is closed; registered afterwards, it would come too late and the test would hang.
    onNextModalDialog<DialogChooseRs232Device>([row, ok](DialogChooseRs232Device *pPicker) {
        if (row >= 0)
            pPicker->form().listWidgetRs232Devices->setCurrentRow(row);
        (ok ? pPicker->form().pushButtonOk : pPicker->form().pushButtonCancel)->click();
    });
    panel.form().pushButtonDeviceName->click();
    QCOMPARE(panel.form().lineEditDeviceName->text(), deviceName);
}

// ------------------------------------------------------------ socket panel

void TestDevicePanels::socketDefaults()
{
    PanelFixture fixture("");
    ConfigureComDeviceSocket panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    auto &ui = panel.form();
    QVERIFY(ui.radioButtonServer->isChecked() && ui.radioButtonTcp->isChecked());
    QCOMPARE(ui.groupBoxLocal->title(), QStringLiteral("Local"));
    QCOMPARE(ui.groupBoxRemote->title(), QStringLiteral("Remote"));
    QVERIFY(!ui.lineEditLocalPort->isHidden() && !ui.lineEditRemotePort->isHidden());
    // Telnet can be chosen for a client but not for a server, and Server is the default mode.
    QVERIFY(!ui.radioButtonTelnet->isEnabled());
    QVERIFY(ui.groupBoxUserPassword->isHidden());
    QCOMPARE(ui.lineEditPassword->echoMode(), QLineEdit::Password);

    panel.writeSettings();
    // User and Password are missing from the full key list on purpose: a device that isn't Telnet
    // stores no login.
    QCOMPARE(fixture.keys(), QStringList({"DeviceName", "LocalAddress", "LocalPort", "Mode", "Protocol", "RemoteAddress",
                                          "RemotePort", "Title"}));
    // The device name is address and port joined by a colon, so two empty fields leave the bare
    // ":".
    QCOMPARE(fixture.written({"Protocol", "Mode", "DeviceName", "Title"}),
             QStringList({"Protocol=Tcp", "Mode=Server", "DeviceName=:", "Title=Dev"}));
}

// An empty remoteTitle stands for a hidden remote group. The device name follows the end that
// identifies the connection: the remote address and port for a client, the local ones for a
// server, and the socket path for Uds in either mode.
void TestDevicePanels::socketModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("localTitle");
    QTest::addColumn<QString>("remoteTitle");
    QTest::addColumn<bool>("portsShown");
    QTest::addColumn<QString>("deviceName");

    QTest::newRow("tcp client") << "Client" << "Tcp" << "Local" << "Remote" << true << "host.example:4001";
    QTest::newRow("tcp server") << "Server" << "Tcp" << "Local" << "Remote" << true << "127.0.0.1:4000";
    // Only the title differs from the TCP server: for a UDP server the remote address may name a
    // group, yet the device is still known by its local end.
    QTest::newRow("udp server names a group") << "Server" << "Udp" << "Local" << "Remote / Group" << true
                                              << "127.0.0.1:4000";
    QTest::newRow("udp client") << "Client" << "Udp" << "Local" << "Remote" << true << "host.example:4001";
    QTest::newRow("local socket server") << "Server" << "Uds" << "Path to socket" << "" << false << "/tmp/s.sock";
    QTest::newRow("local socket client is known by its path") << "Client" << "Uds" << "Path to socket" << "" << false
                                                              << "/tmp/s.sock";
    QTest::newRow("telnet client") << "Client" << "Telnet" << "Local" << "Remote" << true << "host.example:4001";
}

void TestDevicePanels::socketModes()
{
    QFETCH(QString, mode);
    QFETCH(QString, protocol);
    QFETCH(QString, localTitle);
    QFETCH(QString, remoteTitle);
    QFETCH(bool, portsShown);
    QFETCH(QString, deviceName);

    // LocalAddress holds an IP address or, for Uds, the socket path. The three-argument arg()
    // replaces the placeholders in one pass, so an inserted value is not searched for further
    // placeholders.
    PanelFixture fixture(QStringLiteral("Mode=%1\nProtocol=%2\nLocalAddress=%3\nLocalPort=4000\n"
                                        "RemoteAddress=host.example\nRemotePort=4001\n")
                             .arg(mode, protocol,
                                  protocol == QLatin1String("Uds") ? QStringLiteral("/tmp/s.sock")
                                                                   : QStringLiteral("127.0.0.1"))
                             .toUtf8());
    ConfigureComDeviceSocket panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    auto &ui = panel.form();
    QCOMPARE(ui.groupBoxLocal->title(), localTitle);
    QCOMPARE(ui.groupBoxRemote->isHidden(), remoteTitle.isEmpty());
    // A hidden group has no title worth comparing, so its text is left out of the check for Uds.
    if (!remoteTitle.isEmpty())
        QCOMPARE(ui.groupBoxRemote->title(), remoteTitle);
    for (QWidget *pWidget : {static_cast<QWidget *>(ui.lineEditLocalPort), static_cast<QWidget *>(ui.labelLocalPort),
                             static_cast<QWidget *>(ui.lineEditRemotePort), static_cast<QWidget *>(ui.labelRemotePort)})
        QCOMPARE(pWidget->isHidden(), !portsShown);
    // The mode alone decides whether Telnet can be chosen; the current protocol makes no
    // difference.
    QCOMPARE(ui.radioButtonTelnet->isEnabled(), mode == QLatin1String("Client"));

    panel.writeSettings();
    // Fields the mode doesn't use are written all the same. A Uds device keeps LocalPort=4000 and
    // its remote address, so switching the protocol back later loses nothing.
    QCOMPARE(fixture.written({"Mode", "Protocol", "DeviceName", "LocalPort", "RemoteAddress"}),
             QStringList({"Mode=" + mode, "Protocol=" + protocol, "DeviceName=" + deviceName, "LocalPort=4000",
                          "RemoteAddress=host.example"}));
}

// Every row starts from a stored Telnet client with a login and switches to the named protocol, so
// loginWritten tells whether the login survives that switch.
void TestDevicePanels::socketLogin_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("loginWritten");

    QTest::newRow("telnet keeps its login") << "Telnet" << true;
    QTest::newRow("tcp keeps none") << "Tcp" << false;
    QTest::newRow("udp keeps none") << "Udp" << false;
    QTest::newRow("local socket keeps none") << "Uds" << false;
}

void TestDevicePanels::socketLogin()
{
    QFETCH(QString, protocol);
    QFETCH(bool, loginWritten);

    // A login left over from a former Telnet device is removed.
    PanelFixture fixture("Mode=Client\nProtocol=Telnet\nUser=admin\nPassword=s3cret\n");
    ConfigureComDeviceSocket panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    auto &ui = panel.form();
    QVERIFY(!ui.groupBoxUserPassword->isHidden());
    QCOMPARE(ui.lineEditUser->text(), QStringLiteral("admin"));
    QCOMPARE(ui.lineEditPassword->text(), QStringLiteral("s3cret"));
    // displayText() returns what is painted: one mask character for each of the six letters. Which
    // character that is depends on the style, so the expected text repeats the first one. at(0)
    // needs a text that isn't empty, which the comparison before has ensured.
    QCOMPARE(ui.lineEditPassword->displayText(), QString(6, ui.lineEditPassword->displayText().at(0)));
    QVERIFY(!ui.lineEditPassword->displayText().contains(QStringLiteral("s3cret")));

    QRadioButton *pButton = protocol == QLatin1String("Telnet") ? ui.radioButtonTelnet
                          : protocol == QLatin1String("Tcp")    ? ui.radioButtonTcp
                          : protocol == QLatin1String("Udp")    ? ui.radioButtonUdp
                                                                : ui.radioButtonUds;
    // click() is used because it acts like the user and also emits clicked(), which setChecked()
    // does not. In the Telnet row the button is checked already and stays so.
    pButton->click();
    QCOMPARE(ui.groupBoxUserPassword->isHidden(), !loginWritten);
    // Started just before the write, so the lines searched below are those traced from here on;
    // none of them may contain the password in clear text.
    TraceCapture capture;
    panel.writeSettings();
    // An invalid value means the key is gone. Writing an empty text instead would leave the key in
    // the file and fail here.
    QCOMPARE(fixture.value(QStringLiteral("User")).isValid(), loginWritten);
    QCOMPARE(fixture.value(QStringLiteral("Password")).isValid(), loginWritten);
    if (loginWritten)
        QCOMPARE(fixture.value(QStringLiteral("Password")).toString(), QStringLiteral("s3cret"));
    for (const QString &strLine : capture.lines())
        QVERIFY2(!strLine.contains(QStringLiteral("s3cret")), qPrintable(strLine));
}

// Mode and protocol are matched with their exact case, each with its own fallback: "client"
// becomes Server and "tcp" becomes Tcp. The last row is a pair the form doesn't offer, a Telnet
// server, which must still survive a read and a write.
void TestDevicePanels::socketStoredTexts_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("mode");

    QTest::newRow("mode in other case means server") << QByteArray("Mode=client\nProtocol=Udp\n") << "Udp" << "Server";
    QTest::newRow("protocol in other case means tcp") << QByteArray("Mode=Client\nProtocol=tcp\n") << "Tcp" << "Client";
    QTest::newRow("telnet stays when server is chosen") << QByteArray("Mode=Server\nProtocol=Telnet\n") << "Telnet"
                                                        << "Server";
}

void TestDevicePanels::socketStoredTexts()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, protocol);
    QFETCH(QString, mode);

    PanelFixture fixture(stored);
    ConfigureComDeviceSocket panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    panel.writeSettings();
    QCOMPARE(fixture.written({"Protocol", "Mode"}), QStringList({"Protocol=" + protocol, "Mode=" + mode}));
    if (protocol == QLatin1String("Telnet")) {
        // Disabled but checked, with its login shown.
        QVERIFY(!panel.form().radioButtonTelnet->isEnabled());
        QVERIFY(panel.form().radioButtonTelnet->isChecked());
        QVERIFY(!panel.form().groupBoxUserPassword->isHidden());
    }
}

// -------------------------------------------------------------- file panel

void TestDevicePanels::fileDefaults()
{
    PanelFixture fixture("");
    ConfigureComDeviceFile panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    auto &ui = panel.form();
    QCOMPARE(ui.tabWidget->currentIndex(), 0);
    // Compared with the class's own function, so the pattern may change without this test having
    // to repeat it.
    QCOMPARE(ui.lineEditTimeStampRegExp->text(), ConfigureComDeviceFile::defaultTimeStampRegExp());
    QVERIFY(ui.radioButtonImmediately->isChecked() && ui.radioButtonRealtime->isChecked());
    QCOMPARE(ui.spinBoxConstTime->value(), 0);
    QCOMPARE(ui.doubleSpinBoxMultipledTime->value(), 0.0);

    panel.writeSettings();
    // The numbers come back as plain text: the factor 0.0 is stored as "0" and the switches as
    // "true" and "false".
    QCOMPARE(fixture.written({"Title", "DeviceName", "IsNorvexFile", "TimeStampRegExp", "PayloadRegExp",
                              "MetadataRegExp", "BreakRegExp", "StartWithSimulation", "StartMode", "RetardingTime",
                              "Repeat", "SendMode", "ConstTimeValue", "Multiplier"}),
             QStringList({"Title=Dev", "DeviceName=", "IsNorvexFile=false",
                          "TimeStampRegExp=" + ConfigureComDeviceFile::defaultTimeStampRegExp(), "PayloadRegExp=",
                          "MetadataRegExp=", "BreakRegExp=", "StartWithSimulation=false", "StartMode=Immediately",
                          "RetardingTime=0", "Repeat=false", "SendMode=RealTime", "ConstTimeValue=0",
                          "Multiplier=0"}));
    // written() reports just the keys it is asked for; the count of 14 also catches a key the
    // panel adds beyond them.
    QCOMPARE(fixture.keys().size(), 14);
}

void TestDevicePanels::fileStoredValues()
{
    // Mixes valid values with ones that must be corrected. The delay of 70000 ends at 65535, the
    // constant time of -3 at 0 and the factor of 250 at 100, while "constTime" matches no send
    // mode and is read as RealTime.
    PanelFixture fixture("DeviceName=rec/a.nvl\nIsNorvexFile=true\nTimeStampRegExp=T\nPayloadRegExp=P\n"
                         "MetadataRegExp=M\nBreakRegExp=B\nStartWithSimulation=true\nStartMode=Retarding\n"
                         "RetardingTime=70000\nRepeat=true\nSendMode=constTime\nConstTimeValue=-3\nMultiplier=250\n");
    ConfigureComDeviceFile panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    auto &ui = panel.form();
    // With the box checked the patterns for time stamp, payload and metadata are locked, but the
    // break pattern remains editable.
    QVERIFY(!ui.lineEditTimeStampRegExp->isEnabled() && !ui.lineEditPayloadRegExp->isEnabled());
    QVERIFY(!ui.lineEditMetadataRegExp->isEnabled() && ui.lineEditBreakRegExp->isEnabled());
    ui.checkBoxNorvexFile->setChecked(false);
    QVERIFY(ui.lineEditTimeStampRegExp->isEnabled());
    // Checked again so that the write happens with locked fields: T, P and M have to reach the
    // file although they can't be edited at that moment.
    ui.checkBoxNorvexFile->setChecked(true);

    panel.writeSettings();
    QCOMPARE(fixture.written({"DeviceName", "IsNorvexFile", "TimeStampRegExp", "PayloadRegExp", "MetadataRegExp",
                              "BreakRegExp", "StartWithSimulation", "StartMode", "RetardingTime", "Repeat", "SendMode",
                              "ConstTimeValue", "Multiplier"}),
             QStringList({"DeviceName=rec/a.nvl", "IsNorvexFile=true", "TimeStampRegExp=T", "PayloadRegExp=P",
                          "MetadataRegExp=M", "BreakRegExp=B", "StartWithSimulation=true", "StartMode=Retarding",
                          "RetardingTime=65535", "Repeat=true", "SendMode=RealTime", "ConstTimeValue=0",
                          "Multiplier=100"}));

    // A small factor is rounded to the one decimal the field shows.
    PanelFixture small("Multiplier=0.04\nSendMode=Multiplied\n");
    ConfigureComDeviceFile smallPanel(small.file(), QStringLiteral("ConfigItem1"), nullptr);
    // The mode stays Multiplied even though its factor has been rounded to zero.
    QVERIFY(smallPanel.form().radioButtonmultiplied->isChecked());
    smallPanel.writeSettings();
    QCOMPARE(small.value(QStringLiteral("Multiplier")).toDouble(), 0.0);
}

void TestDevicePanels::fileChoose_data()
{
    QTest::addColumn<QString>("chosen"); // relative to the project directory; "" for a cancelled dialog
    QTest::addColumn<QString>("shown");

    // A choice below the project directory is shown relative to it, and one outside goes up with
    // "..", so the entry stays valid when the whole tree is moved.
    QTest::newRow("in a subdirectory") << "rec/a.nvl" << "rec/a.nvl";
    QTest::newRow("outside the project") << "../b.nvl" << "../b.nvl";
    QTest::newRow("cancelled") << "" << "old.nvl";
}

void TestDevicePanels::fileChoose()
{
    QFETCH(QString, chosen);
    QFETCH(QString, shown);

    PanelFixture fixture("DeviceName=old.nvl\n");
    ConfigureComDeviceFile panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // An empty choice must stay empty to stand for a cancel; absoluteFilePath("") would return the
    // project directory itself and look like a chosen file.
    const QString strAnswer = chosen.isEmpty() ? QString() : QDir(fixture.dirPath()).absoluteFilePath(chosen);
    // cleanPath turns "<project>/../b.nvl" into the plain path of the neighbouring file, the form
    // a real dialog returns. The object must exist before the click, which asks for the answer.
    ChooserAnswers answer(QDir::cleanPath(strAnswer));
    panel.form().pushButtonChooseFileName->click();
    // value(0) yields an empty request when no dialog was opened, so the comparison fails with
    // "||" instead of reading past the end of the list.
    QCOMPARE(QStringList{requestText(answer.fileRequests().value(0))}, QStringList{"Open file|" + QDir(fixture.dirPath()).absolutePath() + "|any files (*)"});
    QCOMPARE(panel.form().lineEditFileName->text(), shown);
}

// The Edit button has two ways: without a configured editor the file goes to the desktop as a URL,
// and with one the program is started with the path as its argument. Both get the name resolved
// against the project directory.
void TestDevicePanels::fileEdit()
{
    PanelFixture fixture("DeviceName=a.nvl\n");
    ConfigureComDeviceFile panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    const QString strPath = fixture.dirPath() + QStringLiteral("/a.nvl");
    {
        // Lives in its own block so that URLs are recorded for this click alone and not for the
        // editor run below.
        UrlRecorder urls;
        panel.form().pushButtonEdit->click();
        QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(strPath)});
    }
    RecordingProgram editor(fixture.dirPath(), QStringLiteral("editor"));
    QVERIFY(editor.isValid());
    // Setting the global is enough to switch the button to the second way; cleanup clears it
    // again.
    g_strEditor = editor.program();
    // A file name with blanks and shell characters stays one argument.
    panel.form().lineEditFileName->setText(QStringLiteral("my file;$(x).nvl"));
    TraceCapture capture;
    panel.form().pushButtonEdit->click();
    // The editor is a separate process, so its arguments can be read once it has run and not right
    // after the click.
    QVERIFY(editor.waitForRun());
    // One list entry proves that no shell split the name at the blank or the semicolon or expanded
    // "$(x)".
    QCOMPARE(editor.lastArguments(), QStringList{fixture.dirPath() + QStringLiteral("/my file;$(x).nvl")});
    QVERIFY(capture.contains(QStringLiteral("ConfigureComDeviceFile::slotEditFileDialog: working dir ")
                             + g_strProgramPath));
}

// ----------------------------------------------------- pipe and process

void TestDevicePanels::pipe_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("written");

    QTest::newRow("new pipe") << QByteArray()
                              << QStringList{"Title=Dev", "DeviceName=:", "RxPipe=", "TxPipe=", "Mode=Server"};
    QTest::newRow("two names, client")
        << QByteArray("RxPipe=pipeA\nTxPipe=pipeB\nMode=Client\n")
        << QStringList{"Title=Dev", "DeviceName=pipeA:pipeB", "RxPipe=pipeA", "TxPipe=pipeB", "Mode=Client"};
    QTest::newRow("one name for both") << QByteArray("RxPipe=p\nTxPipe=p\n")
                                       << QStringList{"Title=Dev", "DeviceName=p:p", "RxPipe=p", "TxPipe=p",
                                                      "Mode=Server"};
    QTest::newRow("mode in other case means server")
        << QByteArray("Mode=CLIENT\n") << QStringList{"Title=Dev", "DeviceName=:", "RxPipe=", "TxPipe=", "Mode=Server"};
}

void TestDevicePanels::pipe()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, written);

    PanelFixture fixture(stored);
    ConfigureComDevicePipe panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // The mode buttons change nothing but their state.
    panel.form().radioButtonClient->click();
    panel.form().radioButtonServer->click();
    // The two clicks above leave Server checked whatever was stored, so the client row selects
    // Client again before the write.
    if (written.contains(QStringLiteral("Mode=Client")))
        panel.form().radioButtonClient->click();
    panel.writeSettings();
    QCOMPARE(fixture.written({"Title", "DeviceName", "RxPipe", "TxPipe", "Mode"}), written);
    // Together with the comparison before, this shows that the panel writes these five keys and no
    // others.
    QCOMPARE(fixture.keys().size(), 5);
}

void TestDevicePanels::process()
{
    // The parameters contain runs of two and three blanks. They have to come back unchanged, since
    // the panel stores the line as text and doesn't split and rejoin it.
    PanelFixture fixture("DeviceName=tool\nParameters=-a  b   c\nWorkingDir=/nowhere\n");
    ConfigureComDeviceProcess panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    auto &ui = panel.form();
    QCOMPARE(ui.lineEditProgramName->text(), QStringLiteral("tool"));
    QCOMPARE(ui.lineEditParameter->text(), QStringLiteral("-a  b   c"));
    QCOMPARE(ui.lineEditWorkingDir->text(), QStringLiteral("/nowhere"));

    // An executable chosen in the project directory is stored by its bare name.
    {
        // The block ends the life of this answer before the cancelled one below is set up.
        ChooserAnswers answer(fixture.dirPath() + QStringLiteral("/run.sh"));
        ui.pushButtonProgramName->click();
        QCOMPARE(answer.fileRequests().size(), 1);
        QVERIFY(requestText(answer.fileRequests().at(0)).startsWith(QStringLiteral("Open executable|")));
    }
    QCOMPARE(ui.lineEditProgramName->text(), QStringLiteral("run.sh"));
    {
        // Braces are needed here: with parentheses around QString() the line would declare a
        // function and no object would exist to answer the dialog.
        ChooserAnswers cancelled{QString()};
        ui.pushButtonProgramName->click();
    }
    QCOMPARE(ui.lineEditProgramName->text(), QStringLiteral("run.sh"));

    panel.writeSettings();
    QCOMPARE(fixture.written({"Title", "DeviceName", "Parameters", "WorkingDir"}),
             QStringList({"Title=Dev", "DeviceName=run.sh", "Parameters=-a  b   c", "WorkingDir=/nowhere"}));
    QCOMPARE(fixture.keys().size(), 4);
}

// -------------------------------------------------------------- every panel

void TestDevicePanels::secondReadUndoesEdits()
{
    // A read shows the file, also for keys the file lacks, whatever was edited before.
    PanelFixture fixture("");
    // The three panels share one fixture without panel keys, and none of them writes, so each
    // second read has to return to the defaults. The edits before it pick values other than the
    // defaults, so a widget that the read skips would show up.
    ConfigureComDeviceRs232 serial(fixture.file(), QStringLiteral("ConfigItem1"), QString(), nullptr);
    serial.form().comboBoxBaudrate->setCurrentText(QStringLiteral("300"));
    serial.form().radioButtonParityOdd->setChecked(true);
    serial.readSettings();
    QCOMPARE(serial.form().comboBoxBaudrate->currentText(), QStringLiteral("115200"));
    QVERIFY(serial.form().radioButtonParityNone->isChecked());

    ConfigureComDeviceSocket socket(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // Both edits are undone by one read. Doing Udp and Client together checks that the protocol
    // and mode groups are each reset.
    socket.form().radioButtonUdp->click();
    socket.form().radioButtonClient->click();
    socket.readSettings();
    QVERIFY(socket.form().radioButtonTcp->isChecked() && socket.form().radioButtonServer->isChecked());

    ConfigureComDeviceFile file(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    file.form().radioButtonSingleStep->setChecked(true);
    file.form().radioButtonStartRetarding->setChecked(true);
    // Checking the box locks the pattern fields, so the read has to do more than clear the box: it
    // must also unlock them, which the last check tests on the payload pattern.
    file.form().checkBoxNorvexFile->setChecked(true);
    file.readSettings();
    QVERIFY(file.form().radioButtonRealtime->isChecked() && file.form().radioButtonImmediately->isChecked());
    QVERIFY(file.form().lineEditPayloadRegExp->isEnabled());
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because a class with Q_OBJECT declared in a .cpp file has its generated code compiled
// along with that file.
QTEST_MAIN(TestDevicePanels)
#include "tst_devicepanels.moc"
