/*
 * Tests the Usb wrapper against UsbDeviceModel, which plays the USB devices and counts what the
 * wrapper does to them. A test fills the model, creates the wrapper, opens a board and triggers
 * completions; these turn into signalDataReceived messages while handleEvents() runs. Afterwards
 * the model's counts of handles, claims, transfers and contexts show whether everything was given
 * back. The model is declared before the wrapper and so outlives it. The last test uses no model
 * and runs on the actual library.
 */
#include "common/deadline.h"
#include "common/tracecapture.h"
#include "devices/usb.h"
#include "devices/usbdevicemodel.h"

#include <QSignalSpy>
#include <QTest>

// The wrapper used the library as it requires.
#define QVERIFY_NO_MISUSE(model) QVERIFY2((model).violations().isEmpty(), qPrintable((model).violations().join('\n')))

namespace {

// The ids match those in openBoard(), so boards differ by serial number and release unless a test
// changes more. An empty serial number stands for one that cannot be read.
UsbModelDevice board(const QString &strSerial, quint16 uRelease = 0x0100)
{
    UsbModelDevice d;
    d.uVendorId = 1003;
    d.uProductId = 8215;
    d.uRelease = uRelease;
    d.strManufacturer = QStringLiteral("Zema");
    d.strProduct = QStringLiteral("IO board");
    d.strSerialNumber = strSerial;
    return d;
}

// Asks for configuration 1 and interface 0. Bit 7 of an endpoint address marks the direction
// towards the host, so 0x81 is read and 0x02 written. The wrapper also reads from 0x83, which is
// not passed here.
bool openBoard(Usb &usb, const QString &strSerial, quint16 uMinRelease = 0)
{
    return usb.open(1003, 8215, uMinRelease, strSerial, 1, 0, 0x81, 0x02);
}

// Handles events until the spy has n messages.
bool waitForMessages(Usb &usb, QSignalSpy &spy, int n)
{
    // Completions are delivered from within handleEvents(), so the condition itself has to call
    // it; waiting alone would see nothing. The spy counts from its creation, so n is a total and
    // not the number of further messages. The result is false when the deadline passes.
    return QTest::qWaitFor(
        [&] {
            usb.handleEvents();
            return spy.count() >= n;
        },
        testDeadlineMs());
}

// The index must be below spy.count(), so wait for the message first.
QByteArray payload(const QSignalSpy &spy, int i)
{
    return spy.at(i).at(0).value<Message>().m_baPayload;
}

} // namespace

class tst_Usb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listing_data();
    void listing();
    void listingFailures_data();
    void listingFailures();
    void choosingTheDevice_data();
    void choosingTheDevice();
    void inTransfersDeliverMessages();
    void emptyCompletionIsResubmitted();
    void secondTransferRefused();
    void allocationFailure();
    void writes_data();
    void writes();
    void closeDrainsTransfers();
    void secondOpenReleasesTheFirstDevice();
    void unpluggedDeviceStopsReading();
    void realLibraryEnumerates();
};

void tst_Usb::listing_data()
{
    QTest::addColumn<UsbModelDevice>("device");
    QTest::addColumn<QStringList>("texts");

    UsbModelDevice d = board(QStringLiteral("A1"));
    QTest::newRow("readable strings") << d << QStringList{"Zema", "IO board", "A1"};
    // Without a readable text the listing falls back to the descriptor's string index, written in
    // hex; the model's boards have 3 there.
    d = board(QString());
    QTest::newRow("serial number unreadable: its index") << d << QStringList{"Zema", "IO board", "0x3"};
    d = board(QStringLiteral("A1"));
    // The fallback for names is the id without leading zeros: 0x03EB becomes 0x3eb.
    d.uVendorId = 0x03EB;
    d.uProductId = 0x2FF4;
    d.strManufacturer.clear();
    d.strProduct.clear();
    QTest::newRow("names unreadable: ids in lower-case hex") << d << QStringList{"0x3eb", "0x2ff4", "A1"};
    // Index 0 means in USB that the device has no such string, so the text A1 set in the model
    // must not appear.
    d = board(QStringLiteral("A1"));
    d.uSerialIndex = 0;
    QTest::newRow("no serial-number string") << d << QStringList{"Zema", "IO board", "0x0"};
    d = board(QString::fromUtf8("Sérial-ü"));
    QTest::newRow("text beyond Latin-1 survives") << d << QStringList{"Zema", "IO board", QString::fromUtf8("Sérial-ü")};
}

void tst_Usb::listing()
{
    QFETCH(UsbModelDevice, device);
    QFETCH(QStringList, texts);

    UsbDeviceModel model;
    model.addDevice(device);
    TraceCapture capture;
    Usb usb(QStringLiteral("Device1"));
    QVERIFY(usb.isInitialized());
    // The constructor has already read the devices. The single open counted below shows that
    // asking for the list does not open them again.
    const QList<UsbDevice> lDevices = usb.getDevices();
    QCOMPARE(lDevices.size(), 1);
    const UsbDevice &u = lDevices.first();
    QCOMPARE(u.m_uVendorId, device.uVendorId);
    QCOMPARE(u.m_uProductId, device.uProductId);
    QCOMPARE(u.m_uRelease, device.uRelease);
    QCOMPARE((QStringList{u.m_strManufacturer, u.m_strProduct, u.m_strSerialNumber}), texts);
    QVERIFY(capture.contains(QStringLiteral("Usb::getDevices")));
    // Listing leaves no device open.
    QCOMPARE(model.openHandles(), 0);
    QCOMPARE(model.opens(0), 1);
}

// The first two rows fail for the library as a whole and leave the wrapper uninitialized. The last
// two concern one device, which is left out while the wrapper stays usable. The int casts are
// needed because a cell must have exactly the type of its column.
void tst_Usb::listingFailures_data()
{
    QTest::addColumn<int>("initError");
    QTest::addColumn<int>("listError");
    QTest::addColumn<bool>("descriptorFails");
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<bool>("initialized");
    QTest::addColumn<QString>("trace");

    QTest::newRow("context cannot be made") << int(LIBUSB_ERROR_OTHER) << 0 << false << false << false
                                            << "Usb::Usb: Error on libusb_init -99";
    QTest::newRow("device list cannot be read") << 0 << int(LIBUSB_ERROR_NO_MEM) << false << false << false
                                                << "Usb::loadDevices: ERROR on libusb_get_device_list";
    QTest::newRow("descriptor cannot be read") << 0 << 0 << true << false << true
                                               << "Usb::loadDevices: failed to get device descriptor";
    QTest::newRow("device cannot be opened") << 0 << 0 << false << true << true
                                             << "Usb::loadDevices: failed to open device 0 by descriptor";
}

void tst_Usb::listingFailures()
{
    QFETCH(int, initError);
    QFETCH(int, listError);
    QFETCH(bool, descriptorFails);
    QFETCH(bool, openFails);
    QFETCH(bool, initialized);
    QFETCH(QString, trace);

    UsbDeviceModel model;
    UsbModelDevice d = board(QStringLiteral("A1"));
    d.bDescriptorFails = descriptorFails;
    d.bOpenFails = openFails;
    // The faulty device comes first, so the listing has to carry on after a failure to reach B2.
    model.addDevice(d);
    model.addDevice(board(QStringLiteral("B2")));
    model.setInitError(initError);
    model.setListError(listError);

    // Capturing starts before the wrapper is made, since the failures are traced in its
    // constructor.
    TraceCapture capture;
    {
        // The inner scope destroys the wrapper before the contexts are counted.
        Usb usb;
        QCOMPARE(usb.isInitialized(), initialized);
        QVERIFY2(capture.contains(trace), qPrintable(capture.lines().join('\n')));
        const QList<UsbDevice> lDevices = usb.getDevices();
        // Only the second device is left, where listing worked at all.
        QCOMPARE(lDevices.size(), initialized ? 1 : 0);
        if (initialized)
            QCOMPARE(lDevices.first().m_strSerialNumber, QStringLiteral("B2"));
        // A wrapper that failed to initialize may still be asked to open a device; it reports the
        // same error as for a missing one.
        if (!initialized) {
            QVERIFY(!openBoard(usb, QStringLiteral("B2")));
            QCOMPARE(usb.errorString(), QStringLiteral("Device not found."));
        }
    }
    QCOMPARE(model.openContexts(), 0);
    QVERIFY_NO_MISUSE(model);
}

void tst_Usb::choosingTheDevice_data()
{
    QTest::addColumn<QList<UsbModelDevice>>("devices");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("minRelease");
    QTest::addColumn<int>("opened");   // index of the device that stays open, -1 for none
    // How often open() opens each device. 0 means the descriptor alone ruled it out, by product id
    // or release; 1 means it had to be opened, to compare the serial number or to be set up.
    QTest::addColumn<QList<int>>("opens");

    const UsbModelDevice a1 = board(QStringLiteral("A1"));
    const UsbModelDevice b2 = board(QStringLiteral("B2"));
    UsbModelDevice other = board(QStringLiteral("B2"));
    other.uProductId = 8216;
    UsbModelDevice old = board(QStringLiteral("B2"), 0x0150);
    UsbModelDevice wildcard = board(QStringLiteral("00FF"));
    UsbModelDevice noConfig = board(QStringLiteral("B2"));
    noConfig.bConfigurationFails = true;
    UsbModelDevice noClaim = board(QStringLiteral("B2"));
    noClaim.bClaimFails = true;

    QTest::newRow("second of two with the same ids, by serial number")
        << QList<UsbModelDevice>{a1, b2} << "B2" << 0 << 1 << QList<int>{1, 1};
    // The ending FF belongs to the device, not to the request: a board with 00FF is accepted when
    // Z9 is asked for.
    QTest::newRow("serial number ending in FF stands for any")
        << QList<UsbModelDevice>{wildcard} << "Z9" << 0 << 0 << QList<int>{1};
    QTest::newRow("serial number compared case-sensitively")
        << QList<UsbModelDevice>{a1} << "a1" << 0 << -1 << QList<int>{1};
    // Both boards have the right serial number, but 0x0150 and 0x0100 are below 0x0200, so neither
    // is opened. The next row shows that the minimum itself is allowed.
    QTest::newRow("release below the minimum is skipped")
        << QList<UsbModelDevice>{old, b2} << "B2" << 0x0200 << -1 << QList<int>{0, 0};
    QTest::newRow("release at the minimum is taken")
        << QList<UsbModelDevice>{b2} << "B2" << 0x0100 << 0 << QList<int>{1};
    QTest::newRow("other product id is skipped")
        << QList<UsbModelDevice>{other, b2} << "B2" << 0 << 1 << QList<int>{0, 1};
    // Both boards match here. The first is opened, fails during set-up and must be closed again
    // before the second is tried.
    QTest::newRow("configuration refused, next device taken")
        << QList<UsbModelDevice>{noConfig, b2} << "B2" << 0 << 1 << QList<int>{1, 1};
    QTest::newRow("interface claim refused, next device taken")
        << QList<UsbModelDevice>{noClaim, b2} << "B2" << 0 << 1 << QList<int>{1, 1};
    QTest::newRow("no device at all") << QList<UsbModelDevice>{} << "B2" << 0 << -1 << QList<int>{};
}

void tst_Usb::choosingTheDevice()
{
    QFETCH(QList<UsbModelDevice>, devices);
    QFETCH(QString, serial);
    QFETCH(int, minRelease);
    QFETCH(int, opened);
    QFETCH(QList<int>, opens);

    UsbDeviceModel model;
    for (const UsbModelDevice &d : std::as_const(devices))
        model.addDevice(d);
    Usb usb;
    QList<int> lOpensBefore;   // listing opened each device once

    // The listing in the constructor opens devices too, so its count is taken first and subtracted
    // below.
    for (int i = 0; i < devices.size(); ++i)
        lOpensBefore << model.opens(i);

    const bool bOpened = openBoard(usb, serial, quint16(minRelease));
    QCOMPARE(bOpened, opened >= 0);
    QCOMPARE(usb.isOpen(), bOpened);
    QCOMPARE(usb.errorString(), bOpened ? QString() : QStringLiteral("Device not found."));
    for (int i = 0; i < devices.size(); ++i) {
        QCOMPARE(model.opens(i) - lOpensBefore.at(i), opens.at(i));
        // -1 means that no interface is claimed, which must also hold for boards that were tried
        // and given up.
        QCOMPARE(model.claimedInterface(i), i == opened ? 0 : -1);
    }
    // Only the chosen device stays open.
    QCOMPARE(model.openHandles(), bOpened ? 1 : 0);
    if (bOpened) {
        QCOMPARE(model.configuration(opened), 1);
        QCOMPARE(model.pendingTransfers(opened, 0x81), 1);
        QCOMPARE(model.pendingTransfers(opened, 0x83), 1);
    }
    // Also called when nothing was opened: close() must cope with that and still end the context.
    usb.close();
    QCOMPARE(model.openHandles(), 0);
    QCOMPARE(model.openContexts(), 0);
    QVERIFY_NO_MISUSE(model);
}

void tst_Usb::inTransfersDeliverMessages()
{
    UsbDeviceModel model;
    const int iDevice = model.addDevice(board(QStringLiteral("A1")));
    Usb usb(QStringLiteral("Device1"));
    QSignalSpy spy(&usb, &Usb::signalDataReceived);
    QVERIFY(openBoard(usb, QStringLiteral("A1")));

    model.sendIn(iDevice, 0x81, "first");
    model.sendIn(iDevice, 0x83, "second endpoint");
    model.sendIn(iDevice, 0x81, QByteArray(1500, 'x'));
    QVERIFY(waitForMessages(usb, spy, 3));
    // The order of messages from two endpoints is not fixed, so payloads are looked up and not
    // compared by position.
    QList<QByteArray> lPayloads;
    for (int i = 0; i < spy.count(); ++i)
        lPayloads << payload(spy, i);
    QVERIFY(lPayloads.contains("first"));
    QVERIFY(lPayloads.contains("second endpoint"));
    // One transfer carries at most 1024 bytes.
    QVERIFY(lPayloads.contains(QByteArray(1024, 'x')));
    // The data travels in the byte payload alone; the text fields stay empty. Any of the messages
    // will do for this check.
    const Message m = spy.at(0).at(0).value<Message>();
    QVERIFY(m.m_strSource.isEmpty());
    QVERIFY(m.m_strTarget.isEmpty());
    QVERIFY(m.m_strMetadata.isEmpty());
    QVERIFY(m.m_strPayload.isEmpty());
    QVERIFY(m.m_tTimestamp.isValid());
    // Reading goes on: both transfers are back in flight.
    NORVEX_TRY_COMPARE(model.pendingTransfers(iDevice, 0x81), 1);
    QCOMPARE(model.pendingTransfers(iDevice, 0x83), 1);
    usb.close();
    QVERIFY_NO_MISUSE(model);
}

void tst_Usb::emptyCompletionIsResubmitted()
{
    UsbDeviceModel model;
    const int iDevice = model.addDevice(board(QStringLiteral("A1")));
    Usb usb;
    QSignalSpy spy(&usb, &Usb::signalDataReceived);
    QVERIFY(openBoard(usb, QStringLiteral("A1")));
    TraceCapture capture;
    model.sendEmptyIn(iDevice, 0x83);
    QVERIFY(QTest::qWaitFor(
        [&] {
            usb.handleEvents();
            // The first submission was made by open(); the second shows that the transfer was
            // started again after completing with no data.
            return model.submissions(iDevice, 0x83) == 2;
        },
        testDeadlineMs()));
    QCOMPARE(spy.count(), 0);
    // Status 0 is a normal completion, but with a length of 0 it is traced as an error and gives
    // no message.
    QVERIFY(capture.contains(QStringLiteral("Usb::readcallback2: unknown error: 0 actual_length: 0")));
    QCOMPARE(model.pendingTransfers(iDevice, 0x83), 1);
}

void tst_Usb::secondTransferRefused()
{
    UsbDeviceModel model;
    UsbModelDevice d = board(QStringLiteral("A1"));
    // Refusing the second read transfer must not make open() fail: the board stays usable through
    // 0x81. At the end close() must not wait for a transfer that was never in flight.
    d.lRefusedInEndpoints = {0x83};
    const int iDevice = model.addDevice(d);
    Usb usb;
    QSignalSpy spy(&usb, &Usb::signalDataReceived);
    QVERIFY(openBoard(usb, QStringLiteral("A1")));
    QCOMPARE(model.pendingTransfers(iDevice, 0x83), 0);
    model.sendIn(iDevice, 0x81, "still read");
    QVERIFY(waitForMessages(usb, spy, 1));
    QCOMPARE(payload(spy, 0), QByteArray("still read"));
    usb.close();
    QVERIFY_NO_MISUSE(model);
}

void tst_Usb::allocationFailure()
{
    UsbDeviceModel model;
    model.addDevice(board(QStringLiteral("A1")));
    // The board matches and the failure comes later, so the error text differs from that of a
    // missing device. The handle and the claim must be given back all the same.
    model.setAllocFails(true);
    TraceCapture capture;
    Usb usb;
    QVERIFY(!openBoard(usb, QStringLiteral("A1")));
    QCOMPARE(usb.errorString(), QStringLiteral("Usb::open: error: allocate transfers"));
    QVERIFY(capture.contains(QStringLiteral("Usb::open: error: alloc readTransfer failed:")));
    QCOMPARE(model.openHandles(), 0);
    QCOMPARE(model.claimedInterface(0), -1);
}

void tst_Usb::writes_data()
{
    QTest::addColumn<int>("outLimit");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("trace");

    QTest::newRow("whole buffer") << -1 << QByteArray("hello") << 5 << QString();
    // A time-out is no failure as such: the bytes already taken are reported, here 2 of 5. A limit
    // of -1 means none.
    QTest::newRow("cut short by the time-out") << 2 << QByteArray("hello") << 2
                                               << "Usb::write: timeout, actual_length = 2";
    QTest::newRow("nothing taken") << 0 << QByteArray("hello") << 0 << "Usb::write: timeout, actual_length = 0";
    QTest::newRow("empty buffer") << -1 << QByteArray() << 0 << QString();
}

void tst_Usb::writes()
{
    QFETCH(int, outLimit);
    QFETCH(QByteArray, data);
    QFETCH(int, result);
    QFETCH(QString, trace);

    UsbDeviceModel model;
    UsbModelDevice d = board(QStringLiteral("A1"));
    d.iOutLimit = outLimit;
    const int iDevice = model.addDevice(d);
    Usb usb;
    QCOMPARE(usb.write(0x02, reinterpret_cast<const uchar *>("x"), 1), 0);   // not open yet
    QVERIFY(openBoard(usb, QStringLiteral("A1")));
    TraceCapture capture;
    QCOMPARE(usb.write(0x02, reinterpret_cast<const uchar *>(data.constData()), int(data.size())), result);
    if (!trace.isEmpty())
        QVERIFY2(capture.contains(trace), qPrintable(capture.lines().join('\n')));
    const QList<QByteArray> lWritten = model.written(iDevice, 0x02);
    // The model may have no record when nothing was taken, hence the empty default. With a limit
    // of 2, left(2) of hello gives he.
    QCOMPARE(lWritten.isEmpty() ? QByteArray() : lWritten.first(), data.left(result));
    usb.close();
    QCOMPARE(usb.write(0x02, reinterpret_cast<const uchar *>("x"), 1), 0);
}

void tst_Usb::closeDrainsTransfers()
{
    UsbDeviceModel model;
    const int iDevice = model.addDevice(board(QStringLiteral("A1")));
    {
        Usb usb;
        QSignalSpy spy(&usb, &Usb::signalDataReceived);
        QVERIFY(openBoard(usb, QStringLiteral("A1")));
        QCOMPARE(model.pendingTransfers(iDevice, 0x81), 1);
        // libusb forbids freeing a transfer that is still in flight, so close() has to cancel both
        // and handle events until their callbacks have run, and only then release the interface,
        // the handle and the context.
        usb.close();
        // Both transfers came back before the device was closed and the context ended.
        QCOMPARE(model.pendingTransfers(iDevice, 0x81), 0);
        QCOMPARE(model.pendingTransfers(iDevice, 0x83), 0);
        QCOMPARE(model.openHandles(), 0);
        QCOMPARE(model.openContexts(), 0);
        QCOMPARE(model.claimedInterface(iDevice), -1);
        // Spent: no further reading, no resubmission, no new open.
        model.sendIn(iDevice, 0x81, "late");
        usb.handleEvents();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(model.submissions(iDevice, 0x81), 1);
        // The context ended with close(), so this wrapper cannot open again; further down, a new
        // one on the same model can.
        QVERIFY(!openBoard(usb, QStringLiteral("A1")));
        QCOMPARE(usb.errorString(), QStringLiteral("Device not found."));
    }
    QVERIFY_NO_MISUSE(model);

    // Destroying an open wrapper drains the same way.
    {
        Usb usb;
        QVERIFY(openBoard(usb, QStringLiteral("A1")));
    }
    QCOMPARE(model.openHandles(), 0);
    QCOMPARE(model.openContexts(), 0);
    QVERIFY_NO_MISUSE(model);
}

void tst_Usb::secondOpenReleasesTheFirstDevice()
{
    UsbDeviceModel model;
    const int a = model.addDevice(board(QStringLiteral("A1")));
    const int b = model.addDevice(board(QStringLiteral("B2")));
    Usb usb;
    QSignalSpy spy(&usb, &Usb::signalDataReceived);
    QVERIFY(openBoard(usb, QStringLiteral("A1")));
    // Unlike close(), opening again keeps the context alive, but the first board must be drained,
    // released and closed.
    QVERIFY(openBoard(usb, QStringLiteral("B2")));
    QCOMPARE(model.openHandles(), 1);
    QCOMPARE(model.claimedInterface(a), -1);
    QCOMPARE(model.claimedInterface(b), 0);
    QCOMPARE(model.pendingTransfers(a, 0x81), 0);
    model.sendIn(b, 0x81, "from B2");
    QVERIFY(waitForMessages(usb, spy, 1));
    QCOMPARE(payload(spy, 0), QByteArray("from B2"));
    usb.close();
    QVERIFY_NO_MISUSE(model);
}

void tst_Usb::unpluggedDeviceStopsReading()
{
    UsbDeviceModel model;
    const int iDevice = model.addDevice(board(QStringLiteral("A1")));
    Usb usb;
    QVERIFY(openBoard(usb, QStringLiteral("A1")));
    TraceCapture capture;
    model.removeDevice(iDevice);
    // Events must be handled for the wrapper to learn of the removal. Had it submitted again after
    // the failed completions, the counts would not settle at 0.
    QVERIFY(QTest::qWaitFor(
        [&] {
            usb.handleEvents();
            return model.pendingTransfers(iDevice, 0x81) == 0 && model.pendingTransfers(iDevice, 0x83) == 0;
        },
        testDeadlineMs()));
    QCOMPARE(usb.write(0x02, reinterpret_cast<const uchar *>("x"), 1), 0);
    // No transfer is left to wait for, so this has to return without any further callback.
    usb.close();
    QCOMPARE(model.openHandles(), 0);
    QVERIFY_NO_MISUSE(model);
}

void tst_Usb::realLibraryEnumerates()
{
    // Shows that no model from an earlier test is still in place.
    QCOMPARE(usbApi(), libusbApi());
    TraceCapture capture;
    Usb usb(QStringLiteral("Device1"));
    // Not a failure: the machine running the test may not allow access to USB, and the list is
    // then simply empty.
    if (!usb.isInitialized())
        qInfo("the USB library could not list devices here: %s",
              qPrintable(capture.lines().join(QStringLiteral("; "))));
    const QList<UsbDevice> lDevices = usb.getDevices();
    for (const UsbDevice &d : lDevices) {
        // The fallbacks to id and string index keep these fields filled even where a device cannot
        // supply its strings.
        QVERIFY(!d.m_strManufacturer.isEmpty());
        QVERIFY(!d.m_strSerialNumber.isEmpty());
    }
    // Ids nobody uses: nothing opens, and the wrapper says why.
    QVERIFY(!usb.open(0xFFFE, 0xFFFE, 0, QStringLiteral("none"), 1, 0, 0x81, 0x02));
    QCOMPARE(usb.errorString(), QStringLiteral("Device not found."));
    usb.close();
    QVERIFY(!usb.isOpen());
}

// A core application is enough here, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_Usb)
#include "tst_usb.moc"
