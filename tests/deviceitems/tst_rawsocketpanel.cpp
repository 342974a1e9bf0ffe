// The raw-capture panel: capture devices of the real capture library under the
// names of the system's network interfaces, the stored device and filter.

#include "common/tempappdir.h"
#include "deviceitems/configurecomdevicerawsocket.h"
#include "devices/pcap.h"
#include "deviceitems/panelfixture.h"

#include <QNetworkInterface>
#include <QtTest>

#include <memory>

using Adapter = ConfigureComDeviceRawSocket::Adapter;
using DeviceEntry = ConfigureComDeviceRawSocket::DeviceEntry;

// Drives the raw-socket panel through its form widgets and compares what it shows with what it
// reads from and writes to a fixture's settings. matchDevices() is fed made-up lists, while the
// other tests build a whole panel on a PanelFixture. The loaded capture library is state shared by
// the whole process: the first test makes the load fail and then asks for the usual name again,
// and later tests that need real devices skip if that did not work. Qt Test runs the private slots
// in the order of their declaration, so that order matters here.
Q_DECLARE_METATYPE(QList<Adapter>)
Q_DECLARE_METATYPE(QList<DeviceEntry>)

namespace {

// Gives each adapter the same text as id and as shown name. Rows where the two differ spell out
// their Adapter values themselves.
QList<Adapter> interfaces(const QStringList &lNames)
{
    QList<Adapter> l;
    for (const QString &strName : lNames)
        l.append({strName, strName});
    return l;
}

// Collects the item data, the device name that is saved, and not the visible text, which may be a
// friendly name. Item order and duplicates are kept, so comparisons check them too.
QStringList comboData(const QComboBox *pComboBox)
{
    QStringList l;
    for (int i = 0; i < pComboBox->count(); ++i)
        l.append(pComboBox->itemData(i).toString());
    return l;
}

} // namespace

class TestRawSocketPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // Runs first: the capture library is not loaded yet.
    void withoutCaptureLibrary();

    // Qt Test calls the _data slot first to fill the table, then runs the test of the same name
    // once per row.
    void matchDevices_data();
    void matchDevices();
    void realCaptureDevices();
    void storedDevice_data();
    void storedDevice();
    void userChoiceIsWritten();

private:
    std::unique_ptr<TempAppDir> m_pAppDir;
};

void TestRawSocketPanel::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
}

void TestRawSocketPanel::cleanupTestCase()
{
    // Sets the name back even if withoutCaptureLibrary() stopped early: a failed QVERIFY or
    // QCOMPARE returns from the test at once and would pass over its own reset at the end.
    setLibPcapFileName(QStringLiteral("wpcap"));
}

void TestRawSocketPanel::withoutCaptureLibrary()
{
    // The path lies in the test's own folder, so the load fails even on a machine that has a
    // capture library installed.
    setLibPcapFileName(m_pAppDir->filePath(QStringLiteral("no-such-libpcap.so")));
    loadOptionalLibraries();
    // If a library were loaded, the combo boxes below could list real devices and the comparisons
    // would depend on the machine.
    QVERIFY(!isLibPcapLoaded());

    PanelFixture fixture("DeviceName=lo\nFilterExpression=arp\n");
    ConfigureComDeviceRawSocket panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // The stored device stays offered, so a save does not lose it.
    QCOMPARE(comboData(panel.form().comboBoxDevice), QStringList{"lo"});
    QCOMPARE(panel.form().textEditFilterExpression->toPlainText(), QStringLiteral("arp"));

    PanelFixture empty("FilterExpression=udp\n");
    ConfigureComDeviceRawSocket emptyPanel(empty.file(), QStringLiteral("ConfigItem1"), nullptr);
    QCOMPARE(emptyPanel.form().comboBoxDevice->count(), 0);
    // With an empty combo box there is no current item data; the save must still write the
    // DeviceName key, with an empty value, and leave the filter as it was.
    emptyPanel.writeSettings();
    QCOMPARE(empty.written({"Title", "DeviceName", "FilterExpression"}),
             (QStringList{"Title=Dev", "DeviceName=", "FilterExpression=udp"}));

    // The name has to be set before the libraries are loaded again. The result is not checked
    // here; the tests that need the library ask isLibPcapLoaded() themselves.
    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
}

void TestRawSocketPanel::matchDevices_data()
{
    QTest::addColumn<QStringList>("lDevices");
    QTest::addColumn<QList<Adapter>>("lAdapters");
    QTest::addColumn<QList<DeviceEntry>>("lEntries");

    // The adapters are given in the opposite order: the entries follow the order of the devices.
    QTest::newRow("device named as its interface")
        << QStringList{"eth0", "lo"} << interfaces({"lo", "eth0"})
        << QList<DeviceEntry>{{"eth0", "eth0"}, {"lo", "lo"}};
    // The adapter id is only a part of the device name. An entry holds the shown name first and
    // the device name second.
    QTest::newRow("device name contains the adapter id, shown by friendly name")
        << QStringList{"\\Device\\NPF_{1A2B}"} << QList<Adapter>{{"{1A2B}", "Ethernet 2"}}
        << QList<DeviceEntry>{{"Ethernet 2", "\\Device\\NPF_{1A2B}"}};
    // The text "eth1" is also found inside "eth10", so a plain substring search would give a third
    // entry, eth10 shown as eth1.
    QTest::newRow("eth10 is not listed under eth1")
        << QStringList{"eth1", "eth10"} << interfaces({"eth1", "eth10"})
        << QList<DeviceEntry>{{"eth1", "eth1"}, {"eth10", "eth10"}};
    // "nflog" contains the letters "lo" in its middle, which must not count as a match.
    QTest::newRow("nflog is not listed under lo") << QStringList{"nflog", "lo"} << interfaces({"lo"})
                                                  << QList<DeviceEntry>{{"lo", "lo"}};
    QTest::newRow("device of no adapter is left out") << QStringList{"any", "bluetooth-monitor"}
                                                      << interfaces({"lo", "eth0"}) << QList<DeviceEntry>{};
    // "eth0.5" starts with "eth0" followed by a dot, so looking for a letter or digit after the id
    // is not enough to keep it from eth0.
    QTest::newRow("a VLAN device belongs to its own interface only")
        << QStringList{"eth0.5", "eth0"} << interfaces({"eth0", "eth0.5"})
        << QList<DeviceEntry>{{"eth0.5", "eth0.5"}, {"eth0", "eth0"}};
    // Equal shown names are not merged; the device name in the second field tells the entries
    // apart.
    QTest::newRow("two adapters with the same friendly name")
        << QStringList{"\\Device\\NPF_{A}", "\\Device\\NPF_{B}"} << QList<Adapter>{{"{A}", "LAN"}, {"{B}", "LAN"}}
        << QList<DeviceEntry>{{"LAN", "\\Device\\NPF_{A}"}, {"LAN", "\\Device\\NPF_{B}"}};
    // Within one device the entries follow the order of the adapters, so {B} comes before {A}
    // although the name holds them the other way round.
    QTest::newRow("a device holding two adapter ids gets two entries")
        << QStringList{"x_{A}_{B}"} << QList<Adapter>{{"{B}", "second"}, {"{A}", "first"}}
        << QList<DeviceEntry>{{"second", "x_{A}_{B}"}, {"first", "x_{A}_{B}"}};
    QTest::newRow("case matters") << QStringList{"ETH0"} << interfaces({"eth0"}) << QList<DeviceEntry>{};
    QTest::newRow("nothing to capture") << QStringList{} << interfaces({"lo"}) << QList<DeviceEntry>{};
}

void TestRawSocketPanel::matchDevices()
{
    QFETCH(QStringList, lDevices);
    QFETCH(QList<Adapter>, lAdapters);
    QFETCH(QList<DeviceEntry>, lEntries);
    // A static function without panel or settings, so these rows also run where the capture
    // library cannot be loaded.
    QCOMPARE(ConfigureComDeviceRawSocket::matchDevices(lDevices, lAdapters), lEntries);
}

void TestRawSocketPanel::realCaptureDevices()
{
    if (!isLibPcapLoaded())
        QSKIP("the capture library cannot be loaded here");
    QStringList lInterfaces;
    for (const QNetworkInterface &networkInterface : QNetworkInterface::allInterfaces())
        lInterfaces.append(networkInterface.name());
    QCOMPARE(ConfigureComDeviceRawSocket::getAdapters().size(), lInterfaces.size());

    PanelFixture fixture("");
    ConfigureComDeviceRawSocket panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    QComboBox *pCombo = panel.form().comboBoxDevice;
    const QStringList lData = comboData(pCombo);
    // Also guards the rest: with an empty list the loop below would check nothing and
    // lData.first() would have no element. On failure the message shows the entries that were
    // found.
    QVERIFY2(lData.contains(QStringLiteral("lo")), qPrintable(lData.join(QLatin1Char('|'))));
    // Checked in one direction only: an entry must be both an interface and a capture device, but
    // a capture device without an interface may be missing from the combo box.
    const QStringList lCapture = Pcap::getDevices();
    for (int i = 0; i < pCombo->count(); ++i) {
        // Here a capture device is named as its interface.
        QCOMPARE(pCombo->itemText(i), lData.at(i));
        QVERIFY(lInterfaces.contains(lData.at(i)));
        QVERIFY(lCapture.contains(lData.at(i)));
    }
    // Without a stored device the first entry is taken.
    QCOMPARE(pCombo->currentIndex(), 0);
    panel.writeSettings();
    QCOMPARE(fixture.value("DeviceName").toString(), lData.first());
}

void TestRawSocketPanel::storedDevice_data()
{
    QTest::addColumn<QString>("strStored");
    QTest::addColumn<QString>("strShown");

    QTest::newRow("listed device") << "lo" << "lo";
    QTest::newRow("device not present is kept") << "usb-eth7" << "usb-eth7";
    // Device names are compared with their case, so a stored "LO" is not taken for the interface
    // "lo" and gets an entry of its own.
    QTest::newRow("other letter case is kept as it is") << "LO" << "LO";
}

void TestRawSocketPanel::storedDevice()
{
    if (!isLibPcapLoaded())
        QSKIP("the capture library cannot be loaded here");
    QFETCH(QString, strStored);
    QFETCH(QString, strShown);

    // The settings text holds a backslash and an n inside quotes; reading must turn them into the
    // real line break expected in the text edit.
    const QByteArray baFilter = "\"tcp port 80\\nor udp port 53\"";
    PanelFixture fixture("DeviceName=" + strStored.toUtf8() + "\nFilterExpression=" + baFilter + "\n");
    ConfigureComDeviceRawSocket panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    QComboBox *pCombo = panel.form().comboBoxDevice;
    QCOMPARE(pCombo->currentText(), strShown);
    QCOMPARE(pCombo->currentData().toString(), strStored);
    QCOMPARE(panel.form().textEditFilterExpression->toPlainText(), QStringLiteral("tcp port 80\nor udp port 53"));
    // A listed device must not be added a second time, and an absent one must be added just once.
    QCOMPARE(comboData(pCombo).count(strStored), 1);

    // Nothing changed: the same values go back, the filter with its line break.
    panel.form().textEditFilterExpression->setPlainText(QStringLiteral("tcp port 80\nor udp port 53"));
    panel.writeSettings();
    QCOMPARE(fixture.written({"Title", "DeviceName", "FilterExpression"}),
             (QStringList{"Title=Dev", "DeviceName=" + strStored, "FilterExpression=tcp port 80\nor udp port 53"}));

    // A second read shows the file again.
    pCombo->setCurrentIndex(-1);
    // The selection was cleared before, so only the read can bring it back. The count that follows
    // catches a read that appends to the old entries.
    panel.readSettings();
    QCOMPARE(pCombo->currentData().toString(), strStored);
    QCOMPARE(comboData(pCombo).count(strStored), 1);
}

void TestRawSocketPanel::userChoiceIsWritten()
{
    if (!isLibPcapLoaded())
        QSKIP("the capture library cannot be loaded here");
    PanelFixture fixture("DeviceName=usb-eth7\n");
    ConfigureComDeviceRawSocket panel(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    QComboBox *pCombo = panel.form().comboBoxDevice;
    // findData() gives -1 if "lo" is not listed, which would leave nothing selected and make the
    // comparison of the written device fail.
    pCombo->setCurrentIndex(pCombo->findData(QStringLiteral("lo")));
    panel.form().textEditFilterExpression->clear();
    panel.writeSettings();
    QCOMPARE(fixture.written({"DeviceName", "FilterExpression"}), (QStringList{"DeviceName=lo", "FilterExpression="}));

    // Only the path reported by the panel is checked; nothing is read or saved under the new name
    // here.
    panel.setFileName(fixture.dirPath() + QStringLiteral("/renamed.nvp"));
    QCOMPARE(panel.getSettingsFile(), fixture.dirPath() + QStringLiteral("/renamed.nvp"));
}

QTEST_MAIN(TestRawSocketPanel)
#include "tst_rawsocketpanel.moc"
