// The USB panel and the USB device picker, driven through the USB wrapper by a
// model of attached devices.

#include "common/modaldialog.h"
#include "common/tempappdir.h"
#include "deviceitems/configurecomdeviceusb.h"
#include "deviceitems/dialogchooseusbdevice.h"
#include "devices/usbdevicemodel.h"
#include "deviceitems/panelfixture.h"

#include <QtTest>

#include <memory>

namespace {

// Plays a USB bus with model devices and checks the picker that lists them and the panel that
// opens the picker and saves the choice. Tests that need devices create and fill the model first,
// so it outlives the picker or panel that uses it. Vendor, product, release and serial number move
// together from the chosen row into the settings, while configuration, interface and endpoints
// come from the settings alone. The save test needs no model, since it writes back stored values
// or defaults.
UsbModelDevice device(quint16 uVendor, quint16 uProduct, quint16 uRelease, const QString &strManufacturer,
                      const QString &strProduct, const QString &strSerial)
{
    UsbModelDevice dev;
    dev.uVendorId = uVendor;
    dev.uProductId = uProduct;
    dev.uRelease = uRelease;
    dev.strManufacturer = strManufacturer;
    dev.strProduct = strProduct;
    dev.strSerialNumber = strSerial;
    return dev;
}

// The attached devices of every test.
void attach(UsbDeviceModel &model)
{
    // This device and the next differ only in release and serial number, so a filter by vendor and
    // product has to list both.
    model.addDevice(device(1003, 8215, 1, "Acme", "Board", "S1"));
    model.addDevice(device(1003, 8215, 2, "Acme", "Board", "S2"));
    model.addDevice(device(1003, 1, 1, "Acme", "Other", "S3"));
    // Without a manufacturer text the picker shows the vendor ID in its place, which gives the row
    // "0x1234, Bar, XY".
    model.addDevice(device(0x1234, 0x5678, 0x0100, "", "Bar", "XY"));
    // Has the vendor and product of the first two, so only the failing open can keep it out of a
    // filtered list.
    UsbModelDevice closed = device(1003, 8215, 3, "Acme", "Board", "S4");
    closed.bOpenFails = true; // cannot be opened: not listed
    model.addDevice(closed);
}

QStringList listTexts(const QListWidget *pList)
{
    QStringList l;
    for (int i = 0; i < pList->count(); ++i)
        l.append(pList->item(i)->text());
    return l;
}

// The order matters: written() is compared with a list in this order, eleven general values
// followed by the eight identity values of a data row. A new key needs its expected value at the
// same position.
const QStringList g_lKeys{"Title", "DeviceName", "DeviceType", "BinaryMode", "RunLengthEncodedMode", "LineMode",
                          "LineDelimiterReceive", "LineDelimiterSend", "OpenMode", "CreateTimeStamp",
                          "TimeStampFormat", "VendorID", "ProductID", "VersionNumber", "SerialNumber",
                          "Configuration", "Interface", "ReadEndpoint", "WriteEndpoint"};

} // namespace

class TestUsbPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void writesCompleteGroup_data();
    void writesCompleteGroup();
    void pickerFilters_data();
    void pickerFilters();
    void pickerDetails();
    void panelTakesChosenDevice_data();
    void panelTakesChosenDevice();

private:
    std::unique_ptr<TempAppDir> m_pAppDir;
};

void TestUsbPanel::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
}

void TestUsbPanel::writesCompleteGroup_data()
{
    QTest::addColumn<QByteArray>("baKeys");
    QTest::addColumn<QStringList>("lIdentity");

    // Without stored keys the configuration becomes 1, while the other numbers become 0.
    QTest::newRow("no keys: the defaults")
        << QByteArray() << QStringList{"VendorID=0", "ProductID=0", "VersionNumber=0", "SerialNumber=",
                                       "Configuration=1", "Interface=0", "ReadEndpoint=0", "WriteEndpoint=0"};
    QTest::newRow("stored identity")
        << QByteArray("DeviceName=\"Acme, Board, S1\"\nVendorID=1003\nProductID=8215\nVersionNumber=2\n"
                      "SerialNumber=S1\nConfiguration=2\nInterface=1\nReadEndpoint=129\nWriteEndpoint=2\n")
        << QStringList{"VendorID=1003", "ProductID=8215", "VersionNumber=2", "SerialNumber=S1", "Configuration=2",
                       "Interface=1", "ReadEndpoint=129", "WriteEndpoint=2"};
    // Vendor and product IDs have 16 bits, the other numbers of this row 8: 70000 - 65536 = 4464,
    // 385 - 256 = 129 and 257 - 256 = 1. Configuration=1 is thus the cut value here and not the
    // default.
    QTest::newRow("values beyond their fields keep the low bits")
        << QByteArray("VendorID=70000\nReadEndpoint=385\nConfiguration=257\n")
        << QStringList{"VendorID=4464", "ProductID=0", "VersionNumber=0", "SerialNumber=", "Configuration=1",
                       "Interface=0", "ReadEndpoint=129", "WriteEndpoint=0"};
}

void TestUsbPanel::writesCompleteGroup()
{
    QFETCH(QByteArray, baKeys);
    QFETCH(QStringList, lIdentity);

    PanelFixture fixture(baKeys);
    ConfigureComDeviceUsb panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    QCOMPARE(panel.form().lineEditDeviceName->text(), fixture.value("DeviceName").toString());
    panel.writeSettings();

    // The delimiters are expected in different forms: the receive one as a backslash and an n, the
    // send one as a real line break.
    QStringList lExpected{"Title=Dev", "DeviceName=" + fixture.value("DeviceName").toString(), "DeviceType=USB",
                          "BinaryMode=true", "RunLengthEncodedMode=true", "LineMode=true",
                          "LineDelimiterReceive=\\n", "LineDelimiterSend=\n", "OpenMode=ReadWrite",
                          "CreateTimeStamp=true", "TimeStampFormat=yyyy.MM.dd hh:mm:ss.zzz"};
    lExpected += lIdentity;
    QCOMPARE(fixture.written(g_lKeys), lExpected);
    // A sorted copy, because keys() is compared in sorted order and g_lKeys must keep its own.
    // This comparison also finds a key that is written but not listed in g_lKeys.
    QStringList lSorted = g_lKeys;
    lSorted.sort();
    QCOMPARE(fixture.keys(), lSorted);
}

void TestUsbPanel::pickerFilters_data()
{
    QTest::addColumn<int>("iVendor");
    QTest::addColumn<int>("iProduct");
    QTest::addColumn<QStringList>("lRows");

    // Vendor 0 switches the filter off. Four of the five attached devices appear, as the last one
    // cannot be opened.
    QTest::newRow("vendor 0 lists every device that opens")
        << 0 << 0 << QStringList{"Acme, Board, S1", "Acme, Board, S2", "Acme, Other, S3", "0x1234, Bar, XY"};
    QTest::newRow("vendor and product, any release") << 1003 << 8215
                                                     << QStringList{"Acme, Board, S1", "Acme, Board, S2"};
    QTest::newRow("product of no device") << 1003 << 9999 << QStringList{};
    // Unlike vendor 0, product 0 is no wildcard once a vendor is set; no attached device has it,
    // so the list is empty.
    QTest::newRow("product 0 with a vendor set is compared") << 1003 << 0 << QStringList{};
}

void TestUsbPanel::pickerFilters()
{
    QFETCH(int, iVendor);
    QFETCH(int, iProduct);
    QFETCH(QStringList, lRows);

    UsbDeviceModel model;
    attach(model);
    {
        // No attached device has release 7, so the rows prove that the release does not filter.
        DialogChooseUsbDevice picker(ushort(iVendor), ushort(iProduct), 7, nullptr);
        QCOMPARE(listTexts(picker.form().listWidgetUsbDevices), lRows);
        // No row is current at the start, so the picker's members still hold the values given to
        // the constructor.
        QCOMPARE(picker.form().listWidgetUsbDevices->currentRow(), -1);
        QCOMPARE(picker.m_uVendorID, quint16(iVendor));
        QCOMPARE(picker.m_uVersionNumber, quint16(7));
        QCOMPARE(picker.windowTitle(), QStringLiteral("DialogChooseUsbDevice"));
    }
    QVERIFY2(model.violations().isEmpty(), qPrintable(model.violations().join(QLatin1Char('\n'))));
    // Counted after the picker's scope has ended. Listing has to open devices to tell which ones
    // can be opened, so a handle or context not given back would show here.
    QCOMPARE(model.openHandles(), 0);
    QCOMPARE(model.openContexts(), 0);
}

void TestUsbPanel::pickerDetails()
{
    UsbDeviceModel model;
    attach(model);
    DialogChooseUsbDevice picker(0, 0, 0, nullptr);
    // Row 3 is the device without a manufacturer text: its vendor ID appears a second time on the
    // manufacturer line. The IDs are padded to four hex digits, as in 0x0100.
    picker.form().listWidgetUsbDevices->setCurrentRow(3);
    QCOMPARE(listTexts(picker.form().listWidgetDetails),
             (QStringList{"Vendor ID: 0x1234", "Product ID: 0x5678", "Release: 0x0100", "Manufacturer: 0x1234",
                          "Product: Bar", "Serial number: XY"}));
    QCOMPARE(picker.m_uVendorID, quint16(0x1234));
    QCOMPARE(picker.m_uVersionNumber, quint16(0x0100));
    picker.form().listWidgetUsbDevices->setCurrentRow(0);
    // Six lines again and not twelve: choosing another row replaces the details of the former one.
    QCOMPARE(picker.form().listWidgetDetails->count(), 6);
    QCOMPARE(picker.m_strSerialNumber, QStringLiteral("S1"));
}

void TestUsbPanel::panelTakesChosenDevice_data()
{
    QTest::addColumn<QList<int>>("lClicks");
    QTest::addColumn<bool>("bOk");
    QTest::addColumn<QString>("strDevice");
    QTest::addColumn<QStringList>("lIdentity");

    // The same identity as in the settings of the test below. The rows that keep it point at row 1
    // or at none, so a device taken by mistake would show as release 2 and S2.
    const QStringList lStored{"VendorID=1003", "ProductID=8215", "VersionNumber=1", "SerialNumber=S1"};
    // Each selection replaces the one before, so only the row current at Ok counts.
    QTest::newRow("one row, then another: the second")
        << QList<int>{0, 1} << true << "Acme, Board, S2"
        << QStringList{"VendorID=1003", "ProductID=8215", "VersionNumber=2", "SerialNumber=S2"};
    QTest::newRow("Ok without a row keeps the device") << QList<int>{} << true << "Acme, Board, S1" << lStored;
    // -1: the list makes row 1 current without selecting it, as the focus does.
    QTest::newRow("Ok with a row current but not chosen keeps the device")
        << QList<int>{-1} << true << "Acme, Board, S1" << lStored;
    QTest::newRow("Cancel keeps the device") << QList<int>{1} << false << "Acme, Board, S1" << lStored;
}

void TestUsbPanel::panelTakesChosenDevice()
{
    QFETCH(QList<int>, lClicks);
    QFETCH(bool, bOk);
    QFETCH(QString, strDevice);
    QFETCH(QStringList, lIdentity);

    UsbDeviceModel model;
    attach(model);
    PanelFixture fixture("DeviceName=\"Acme, Board, S1\"\nVendorID=1003\nProductID=8215\nVersionNumber=1\n"
                         "SerialNumber=S1\nConfiguration=2\nInterface=3\nReadEndpoint=131\nWriteEndpoint=4\n");
    ConfigureComDeviceUsb panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // The vendor and product given here are those of the two rows listed below. The release 0 must
    // not reach the settings: rows that keep the device still expect VersionNumber=1.
    panel.setDeviceIds(1003, 8215, 0);
    QStringList lListed;
    // Must be set up before the click: the dialog is modal, so click() returns only after it has
    // been closed. The captured locals are still alive then.
    onNextModalDialog<DialogChooseUsbDevice>([&](DialogChooseUsbDevice *pPicker) {
        lListed = listTexts(pPicker->form().listWidgetUsbDevices);
        QListWidget *pList = pPicker->form().listWidgetUsbDevices;
        for (int iRow : lClicks) {
            if (iRow < 0)
                pList->setCurrentRow(1, QItemSelectionModel::NoUpdate);
            else
                pList->setCurrentRow(iRow);
        }
        (bOk ? pPicker->form().pushButtonOk : pPicker->form().pushButtonCancel)->click();
    });
    panel.form().pushButtonDeviceName->click();
    // The list is filled only inside the handler, so this also proves that the picker was opened.
    QCOMPARE(lListed, (QStringList{"Acme, Board, S1", "Acme, Board, S2"}));
    QCOMPARE(panel.form().lineEditDeviceName->text(), strDevice);

    panel.writeSettings();
    QCOMPARE(fixture.written({"VendorID", "ProductID", "VersionNumber", "SerialNumber"}), lIdentity);
    // The device's configuration, interface and endpoints stay.
    QCOMPARE(fixture.written({"Configuration", "Interface", "ReadEndpoint", "WriteEndpoint"}),
             (QStringList{"Configuration=2", "Interface=3", "ReadEndpoint=131", "WriteEndpoint=4"}));
}

QTEST_MAIN(TestUsbPanel)
#include "tst_usbpanel.moc"
