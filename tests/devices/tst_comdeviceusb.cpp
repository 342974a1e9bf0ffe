/*
 * Qt Test suite that drives a USB communication device against a simulated bus, so no hardware is
 * needed. Each test gets a fresh model holding two boards that differ only in serial number. The
 * usual path writes a settings group to a temporary file, opens a ComObject on it, starts the
 * device, and then compares what the model saw (claims, transfers, written data) with what the
 * object reported (messages, errors, traces). A final check after each test requires that the
 * model recorded no violations and that no USB context stayed open.
 */
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"
#include "devices/usbdevicemodel.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Vendor 1003 and product 8215 must match the settings groups written by the tests, so that the
// serial number alone decides which board is found. The release 0x0100 matters as well: the row
// asking for version 0x0200 relies on it being lower.
UsbModelDevice board(const QString &strSerial)
{
    UsbModelDevice d;
    d.uVendorId = 1003;
    d.uProductId = 8215;
    d.uRelease = 0x0100;
    d.strManufacturer = QStringLiteral("Zema");
    d.strProduct = QStringLiteral("IO board");
    d.strSerialNumber = strSerial;
    return d;
}

// Builds a command message: the metadata holds the command word and the payload its argument, as
// in "reconnect" with "B2". The first two strings stay empty.
Message command(const QString &strPayload, const QString &strMetadata)
{
    return Message(QString(), QString(), QDateTime::currentDateTime(), strPayload, strMetadata);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and once per data row for those
// with a _data() table, so rows share no model or settings file.
class tst_ComDeviceUsb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void opening_data();
    void opening();
    void openWhileOpen();
    void receivesBothEndpoints();
    void sendsWaitForStart();
    void sendCutShortKeepsTheRest();
    void deviceGoneDropsData();
    void commands_data();
    void commands();
    void failedReconnectStopsReading();
    void closeReleasesEverything();

private:
    std::unique_ptr<ComObject> openBoard(const QVariantMap &extra = {});

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<UsbDeviceModel> m_pModel;
    QString m_strFile;
    // Indices handed out by the model's addDevice(); -1 until init() has run. The data tables
    // write them as literal 0 and 1, so A1 has to be added before B2.
    int m_iA1 = -1;
    int m_iB2 = -1;
};

void tst_ComDeviceUsb::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    m_strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
    m_pModel = std::make_unique<UsbDeviceModel>();
    m_iA1 = m_pModel->addDevice(board(QStringLiteral("A1")));
    m_iB2 = m_pModel->addDevice(board(QStringLiteral("B2")));
}

// The results are copied out first because both objects are torn down before the checks. A failing
// QVERIFY2 returns at once, and would otherwise leave the model alive until the next init().
void tst_ComDeviceUsb::cleanup()
{
    const QStringList lViolations = m_pModel->violations();
    const int iContexts = m_pModel->openContexts();
    m_pModel.reset();
    m_pDir.reset();
    QVERIFY2(lViolations.isEmpty(), qPrintable(lViolations.join('\n')));
    QCOMPARE(iContexts, 0);
}

// A binary-mode device group on the board with serial number A1, opened and started.
std::unique_ptr<ComObject> tst_ComDeviceUsb::openBoard(const QVariantMap &extra)
{
    QVariantMap group{{"DeviceType", "USB"},  {"DeviceName", "Board"}, {"Title", "Board"},
                      {"OpenMode", "ReadWrite"}, {"BinaryMode", true}, {"VendorID", 1003},
                      {"ProductID", 8215},     {"SerialNumber", "A1"}};
    // Entries in extra replace defaults of the same key, since insert() overwrites.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        group.insert(it.key(), it.value());
    writeGroup(m_strFile, QStringLiteral("Dev"), group);
    auto pObject = std::make_unique<ComObject>(m_strFile, QStringLiteral("Dev"));
    // A null result means the open failed, so callers check the pointer before using it.
    if (!pObject->open(QStringLiteral("Dev")))
        return nullptr;
    pObject->startDevice();
    // Synchronise with the device before returning, so that tests begin with a started device
    // rather than a start request still on its way.
    syncWith(pObject->comThread()->comDevice());
    return pObject;
}

// Rows expecting a failure use device -1 and read endpoint 0; opening() does not look at the
// endpoint for them. An error text ends with the vendor, product, version and serial number
// searched for, and the version shows as 0 when the group sets none.
void tst_ComDeviceUsb::opening_data()
{
    QTest::addColumn<QVariantMap>("group");
    QTest::addColumn<int>("device");   // the device open afterwards, -1 for none
    QTest::addColumn<int>("readEndpoint");
    QTest::addColumn<QString>("error");

    const QVariantMap board{{"DeviceType", "USB"}, {"DeviceName", "Board"}, {"VendorID", 1003},
                            {"ProductID", 8215},   {"SerialNumber", "A1"}, {"OpenMode", "ReadWrite"}};
    QTest::newRow("identity from the group, default endpoints") << board << 0 << 0x81 << QString();
    QVariantMap group = board;
    group["SerialNumber"] = "B2";
    group["ReadEndpoint"] = 0x82;
    group["Configuration"] = 2;
    QTest::newRow("second board, own endpoint and configuration") << group << 1 << 0x82 << QString();
    group = board;
    group["DeviceType"] = "zemaCanV1";
    QTest::newRow("I/O board kind zemaCanV1") << group << 0 << 0x81 << QString();
    group["DeviceType"] = "Quadrel";
    QTest::newRow("kind Quadrel") << group << 0 << 0x81 << QString();
    group = board;
    group["DeviceName"] = "";
    QTest::newRow("empty device name") << group << -1 << 0 << "ComDeviceUsb::open: m_strDevice is empty";
    group = board;
    group["SerialNumber"] = "C3";
    QTest::newRow("no device with that serial number")
        << group << -1 << 0 << "ComDeviceUsb::open: failure on open USB device: 1003 8215 0 C3: Device not found.";
    // A value that is no number of its range is named, not taken as 0.
    group = board;
    group["VendorID"] = "zzzz";
    QTest::newRow("a vendor id that is no number")
        << group << -1 << 0 << "Dev/VendorID: invalid value zzzz (allowed 0 to 4294967295)";
    group = board;
    group["Interface"] = -1;
    QTest::newRow("a negative interface") << group << -1 << 0 << "Dev/Interface: invalid value -1 (allowed 0 to 4294967295)";
    // Numbers are cut to the member's width: 385 is 0x81.
    group = board;
    group["ReadEndpoint"] = 385;
    // 1003 + 65536 is 66539, whose low 16 bits are 1003 again, so board A1 is still found.
    group["VendorID"] = 1003 + 65536;
    QTest::newRow("numbers wider than their member") << group << 0 << 0x81 << QString();
    group = board;
    // 0x0200 is the 512 in the expected error. Board A1 has release 0x0100, or 256, which is below
    // it.
    group["VersionNumber"] = 0x0200;
    QTest::newRow("release too low")
        << group << -1 << 0 << "ComDeviceUsb::open: failure on open USB device: 1003 8215 512 A1: Device not found.";
}

void tst_ComDeviceUsb::opening()
{
    QFETCH(QVariantMap, group);
    QFETCH(int, device);
    QFETCH(int, readEndpoint);
    QFETCH(QString, error);

    // The inner scope destroys the object before the last check, so that check proves destruction
    // alone, without close(), gives back the device handle.
    writeGroup(m_strFile, QStringLiteral("Dev"), group);
    {
        ComObject object(m_strFile, QStringLiteral("Dev"));
        QCOMPARE(object.open(QStringLiteral("Dev")), device >= 0);
        QCOMPARE(object.errorString(), error);
        // Both boards are checked, so a row also fails if the wrong one was opened. The expected
        // board has interface 0 claimed and the other reports -1.
        for (int i : {m_iA1, m_iB2})
            QCOMPARE(m_pModel->claimedInterface(i), i == device ? 0 : -1);
        if (device >= 0) {
            QCOMPARE(m_pModel->configuration(device), group.value("Configuration", 1).toInt());
            // One transfer waits on each of two read endpoints after open() alone, with no
            // startDevice(). The second endpoint lies two above the first: 0x81 goes with 0x83,
            // and 0x82 with 0x84.
            QCOMPARE(m_pModel->pendingTransfers(device, quint8(readEndpoint)), 1);
            QCOMPARE(m_pModel->pendingTransfers(device, quint8(readEndpoint + 2)), 1);
        }
    }
    QCOMPARE(m_pModel->openHandles(), 0);
}

void tst_ComDeviceUsb::openWhileOpen()
{
    std::unique_ptr<ComObject> pObject = openBoard();
    QVERIFY(pObject);
    // A second open reaching the back-end is refused with its own text.
    QVERIFY(!pObject->comThread()->open(QStringLiteral("Dev")));
    QCOMPARE(pObject->comThread()->errorString(),
             QStringLiteral("ComDeviceUsb::open: device Board is all ready opened"));
    // The refused call must leave the first open intact, with its interface still claimed.
    QCOMPARE(m_pModel->claimedInterface(m_iA1), 0);
}

void tst_ComDeviceUsb::receivesBothEndpoints()
{
    std::unique_ptr<ComObject> pObject = openBoard();
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    m_pModel->sendIn(m_iA1, 0x81, QByteArray::fromHex("0102"));
    // Wait for the first message before sending on the other endpoint; the order of the two is
    // then fixed and the list can be compared exactly. Binary mode delivers the bytes as hex text.
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"0102"});
    m_pModel->sendIn(m_iA1, 0x83, QByteArray::fromHex("A0"));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"0102", "A0"}));
    QCOMPARE(spiedMessage(spy, 0).m_strSource, QStringLiteral("Board"));
}

// Writes its own group instead of using openBoard(), which would already have started the device.
void tst_ComDeviceUsb::sendsWaitForStart()
{
    writeGroup(m_strFile, QStringLiteral("Dev"),
               {{"DeviceType", "USB"}, {"DeviceName", "Board"}, {"OpenMode", "ReadWrite"},
                {"BinaryMode", true}, {"VendorID", 1003}, {"ProductID", 8215}, {"SerialNumber", "A1"}});
    ComObject object(m_strFile, QStringLiteral("Dev"));
    QVERIFY(object.open(QStringLiteral("Dev")));
    ComDevice *pDevice = object.comThread()->comDevice();

    // Sent before the device started: kept, not counted as sent.
    object.sendMessage(textMessage(QStringLiteral("CAFE")));
    syncWith(pDevice);
    QVERIFY(m_pModel->written(m_iA1, 0x02).isEmpty());
    // CAFE is two bytes in binary mode. The sum reaches 2 when no message is left waiting and both
    // bytes are; a message still queued unconverted would give 1 + 0.
    QCOMPARE(pDevice->pendingMessages() + int(pDevice->pendingBytes()), 2);

    object.startDevice();
    object.sendMessage(textMessage(QStringLiteral("BEEF")));
    // The data kept from before the start goes out first, and the two messages stay separate
    // writes.
    NORVEX_TRY_COMPARE(m_pModel->written(m_iA1, 0x02),
                       (QList<QByteArray>{QByteArray::fromHex("CAFE"), QByteArray::fromHex("BEEF")}));
}

void tst_ComDeviceUsb::sendCutShortKeepsTheRest()
{
    // Reset first, because assigning straight away would construct the new model while the old one
    // still existed. Only A1 is added here, so m_iB2 refers to nothing in this test.
    m_pModel.reset();
    m_pModel = std::make_unique<UsbDeviceModel>();
    UsbModelDevice d = board(QStringLiteral("A1"));
    // The model takes at most two bytes per write, so five bytes must arrive as 2, 2 and 1, with
    // nothing lost or repeated.
    d.iOutLimit = 2;
    m_iA1 = m_pModel->addDevice(d);
    std::unique_ptr<ComObject> pObject = openBoard();
    QVERIFY(pObject);
    pObject->sendMessage(textMessage(QStringLiteral("0102030405")));
    NORVEX_TRY_COMPARE(
        m_pModel->written(m_iA1, 0x02),
        (QList<QByteArray>{QByteArray::fromHex("0102"), QByteArray::fromHex("0304"), QByteArray::fromHex("05")}));
}

void tst_ComDeviceUsb::deviceGoneDropsData()
{
    std::unique_ptr<ComObject> pObject = openBoard();
    QVERIFY(pObject);
    ComDevice *pDevice = pObject->comThread()->comDevice();
    // Capturing starts before the board is removed, so the trace cannot be missed.
    TraceCapture capture;
    m_pModel->removeDevice(m_iA1);
    pObject->sendMessage(textMessage(QStringLiteral("0102")));
    QVERIFY(capture.waitFor(QStringLiteral("ComDeviceUsb::write: 2 bytes dropped")));
    syncWith(pDevice);
    // Given up, not queued for ever.
    QCOMPARE(pDevice->pendingMessages(), 0);
    QCOMPARE(pDevice->pendingBytes(), 0);
}

void tst_ComDeviceUsb::commands_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<int>("device");   // the device that delivers afterwards

    QTest::newRow("reconnect to another serial number") << "B2" << "reconnect" << 1;
    QTest::newRow("reconnect as text payload is ignored") << "reconnect" << "" << 0;
    QTest::newRow("metadata compared case-sensitively") << "B2" << "Reconnect" << 0;
    QTest::newRow("close is ignored") << "close" << "" << 0;
    QTest::newRow("reopen is ignored") << "reopen" << "" << 0;
}

// Only the exact metadata "reconnect" may switch boards. In the ignored rows A1 must keep its
// claim and go on working, so each row ends with traffic in both directions on the expected board.
void tst_ComDeviceUsb::commands()
{
    QFETCH(QString, payload);
    QFETCH(QString, metadata);
    QFETCH(int, device);

    std::unique_ptr<ComObject> pObject = openBoard();
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    TraceCapture capture;
    pObject->sendCommand(command(payload, metadata));
    syncWith(pObject->comThread()->comDevice());
    QCOMPARE(capture.contains(QStringLiteral("ComDeviceUsb::slotCommand: reconnect to: B2")), device == 1);
    QCOMPARE(m_pModel->claimedInterface(m_iA1), device == 0 ? 0 : -1);
    QCOMPARE(m_pModel->claimedInterface(m_iB2), device == 1 ? 0 : -1);

    m_pModel->sendIn(device == 0 ? m_iA1 : m_iB2, 0x81, QByteArray::fromHex("AB"));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"AB"});
    // No second startDevice() is issued, so a board reached by reconnect must accept data by
    // itself.
    pObject->sendMessage(textMessage(QStringLiteral("CD")));
    NORVEX_TRY_COMPARE(m_pModel->written(device == 0 ? m_iA1 : m_iB2, 0x02),
                       QList<QByteArray>{QByteArray::fromHex("CD")});
    QVERIFY(pObject->isOpened());
}

void tst_ComDeviceUsb::failedReconnectStopsReading()
{
    std::unique_ptr<ComObject> pObject = openBoard();
    QVERIFY(pObject);
    ComDevice *pDevice = pObject->comThread()->comDevice();
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);

    pObject->sendCommand(command(QStringLiteral("C3"), QStringLiteral("reconnect")));
    syncWith(pDevice);
    QCOMPARE(pObject->errorString(),
             QStringLiteral("ComDeviceUsb::open: failure on open USB device: 1003 8215 0 C3: Device not found."));
    NORVEX_TRY_VERIFY(pDevice->readIdle());
    // The reconnect gives up board A1 even though C3 is not found, so no handle stays open.
    QCOMPARE(m_pModel->openHandles(), 0);

    // A later reconnect that finds its device reads again.
    pObject->sendCommand(command(QStringLiteral("B2"), QStringLiteral("reconnect")));
    syncWith(pDevice);
    QVERIFY(!pDevice->readIdle());
    m_pModel->sendIn(m_iB2, 0x83, QByteArray::fromHex("01"));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"01"});
}

void tst_ComDeviceUsb::closeReleasesEverything()
{
    std::unique_ptr<ComObject> pObject = openBoard();
    QVERIFY(pObject);
    QCOMPARE(m_pModel->pendingTransfers(m_iA1, 0x81), 1);
    pObject->close();
    // The cancelled transfers came back before the device was closed.
    QCOMPARE(m_pModel->pendingTransfers(m_iA1, 0x81), 0);
    QCOMPARE(m_pModel->pendingTransfers(m_iA1, 0x83), 0);
    QCOMPARE(m_pModel->openHandles(), 0);
    QCOMPARE(m_pModel->openContexts(), 0);
    // Checked here as well as in cleanup(), while the object still exists, so that close() itself
    // is tested and not the destructor.
    QVERIFY(m_pModel->violations().isEmpty());

    // Closing spent the wrapper: opening again finds nothing ...
    QVERIFY(!pObject->comThread()->open(QStringLiteral("Dev")));
    QVERIFY(pObject->errorString().endsWith(QStringLiteral("Device not found.")));
    // ... until a reconnect makes a new one.
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    pObject->sendCommand(command(QStringLiteral("A1"), QStringLiteral("reconnect")));
    syncWith(pObject->comThread()->comDevice());
    QCOMPARE(m_pModel->claimedInterface(m_iA1), 0);
    m_pModel->sendIn(m_iA1, 0x81, QByteArray::fromHex("EE"));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"EE"});
}

// The guiless main supplies a QCoreApplication, enough for the event loop without a display. The
// .moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_ComDeviceUsb)
#include "tst_comdeviceusb.moc"
