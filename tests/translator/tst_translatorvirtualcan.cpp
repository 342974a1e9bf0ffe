// Frames from Qt's virtual CAN bus: a CAN device opened on the bus feeds the translator
// item, which decodes them with a CAN database and passes its lines to a recording sink.

#include "translator/configitemtranslatorobject.h"
#include "translator/registertranslator.h"

#include "catalogfiles.h"
#include "common/deadline.h"
#include "common/privatenetwork.h"
#include "common/tempappdir.h"
#include "common/recordingitem.h"
#include "devices/comobject.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QtTest>

#include <memory>

// Runs one end-to-end pass through real device and item objects. The test writes a project and its
// CAN database to disk, starts the translator item, then opens a device on the bus that a separate
// peer has already joined. The peer's frames travel through the device's message signal into the
// item and on to the sink, whose stored messages are compared with the expected lines. The route
// must be proved open by probes before the real frames go out.
class TestTranslatorVirtualCan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void framesFromTheBus();

private:
    // Null until initTestCase() creates it; cleanupTestCase() deletes it, which is harmless if it
    // is still null.
    TempAppDir *m_pAppDir = nullptr;
};

void TestTranslatorVirtualCan::initTestCase()
{
    RecordingItem::registerAll();
    registerTranslator();
    m_pAppDir = new TempAppDir;
}

void TestTranslatorVirtualCan::cleanupTestCase()
{
    delete m_pAppDir;
}

void TestTranslatorVirtualCan::framesFromTheBus()
{
    // One virtual bus server per machine: a private network where allowed.
    NORVEX_IN_PRIVATE_NETWORK_IF_ALLOWED();
    QString strError;
    std::unique_ptr<QCanBusDevice> pPeer(
        QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QStringLiteral("can0"), &strError));
    QVERIFY2(pPeer, qPrintable(strError));
    QVERIFY(pPeer->connectDevice());
    // A true result from connectDevice() only means the attempt has begun, so the test waits for
    // the connected state.
    NORVEX_TRY_COMPARE(pPeer->state(), QCanBusDevice::ConnectedState);

    // TargetItem routes the translator's output to the sink, and DeviceName gives the same plugin
    // and interface as the peer.
    ProjectFixture fixture(
        "[ConfigItem1]\nItemType=TranslatorObject\nTitle=Tr\nItemName=TranslatorObject1\nTargetItem=ConfigItem2\n"
        "[ConfigItem2]\nItemType=LogViewerObject\nTitle=Sink\nItemName=LogViewer1\n"
        "[TranslatorObject1]\nCanFileName=car.dbc\n"
        "[ComDevice1]\nDeviceType=Can\nDeviceName=/virtualcan/can0\nOpenMode=ReadWrite\nBinaryMode=true\n"
        "LineMode=false\nTitle=Bus\n");
    {
        // The inner scope closes the file, so the database is fully on disk before the item
        // starts.
        QFile file(fixture.dirPath() + QStringLiteral("/car.dbc"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(s_szCanDatabase);
    }
    fixture.view()->connectConfigItems();
    ConfigItemTranslatorObject *pItem = nullptr;
    for (ConfigItem *p : std::as_const(fixture.view()->m_lConfigItems)) {
        if (auto *pTr = qobject_cast<ConfigItemTranslatorObject *>(p))
            pItem = pTr;
    }
    QVERIFY(pItem);
    pItem->startDevice();

    ComObject device(fixture.file(), QStringLiteral("ComDevice1"));
    QVERIFY2(device.open(QStringLiteral("ComDevice1")), qPrintable(device.errorString()));
    device.startDevice();
    // The device is no item of the project, so its signal is wired to the translator by hand.
    connect(&device, &ComObject::signalVMessage, pItem, &ConfigItemTranslatorObject::receiveMessage);

    const QList<QCanBusFrame> lFrames{QCanBusFrame(0x100, QByteArray::fromHex("341201")),
                                      QCanBusFrame(0x18fef1fe, QByteArray::fromHex("07")),
                                      QCanBusFrame(0x200, QByteArray::fromHex("aa"))};
    // The third line has no signal names: ID 00000200, length 01 and data AA run together as
    // 0000020001AA.
    const QStringList lExpected{
        "Speed,Value=3412,Flag=01 | CAN, canID=00000100, PayloadLength=0003, Payload=341201",
        "Ext,Counter=07 | CAN, canID=18FEF1FE, PayloadLength=0001, Payload=07",
        "0000020001AA | CAN, canID=00000200, PayloadLength=0001, Payload=AA, "};
    RecordingItem *pSink = fixture.item(QStringLiteral("Sink"));
    // The bus server may learn of the device a moment after its open: a probe frame
    // goes out until one arrives. Late probes may follow; they are left out.
    const QCanBusFrame probe(0x7ff, QByteArray::fromHex("00"));
    const QLatin1String strProbe("canID=000007FF");
    // Returns probe lines for true and all others for false, leaving out trace messages in both
    // cases.
    auto arrived = [pSink, strProbe](bool bProbes) {
        QStringList l;
        for (const Message &m : std::as_const(pSink->m_lMessages)) {
            if (!m.m_strMetadata.startsWith(QLatin1String("trace")) && m.m_strMetadata.contains(strProbe) == bProbes)
                l << m.m_strPayload + QStringLiteral(" | ") + m.m_strMetadata;
        }
        return l;
    };
    // The lambda runs anew at each evaluation, so another probe goes out while none has arrived.
    NORVEX_TRY_VERIFY([&] {
        if (arrived(true).isEmpty())
            pPeer->writeFrame(probe);
        return !arrived(true).isEmpty();
    }());
    QVERIFY(arrived(false).isEmpty());
    for (const QCanBusFrame &frame : lFrames)
        QVERIFY(pPeer->writeFrame(frame));
    // Waiting for the count first lets the next comparison check content and order on a full list.
    NORVEX_TRY_COMPARE(arrived(false).size(), lExpected.size());
    QCOMPARE(arrived(false), lExpected);
    device.close();
    pItem->stopDevice();
}

QTEST_MAIN(TestTranslatorVirtualCan)
#include "tst_translatorvirtualcan.moc"
