// CAN frames through a project the built program runs as a daemon: a CAN device
// item on Qt's virtual bus feeds a translator item, which writes what it decoded
// into a log viewer's file. The test sits on the same bus with a device of its
// own; a translator script answers requests with frames the test receives.

#include "../translator/catalogfiles.h"
#include "common/deadline.h"
#include "common/norvexprocess.h"
#include "common/privatenetwork.h"
#include "common/e2eproject.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QtTest>

#include <memory>

namespace {

// Sent until the project logs it: the bus server then knows the program's device.
constexpr quint32 g_uProbeId = 0x7FF;

bool isProbe(const QString &strRecord)
{
    return strRecord.contains(QLatin1String("000007FF"), Qt::CaseInsensitive);
}

QStringList withoutProbes(QStringList l)
{
    l.removeIf(isProbe);
    return l;
}

// The test's own interface on the virtual bus, not yet connected.
std::unique_ptr<QCanBusDevice> busPeer(QString *pstrError)
{
    return std::unique_ptr<QCanBusDevice>(
        QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QStringLiteral("can0"), pstrError));
}

QString frameText(const QCanBusFrame &frame)
{
    return QString::number(frame.frameId(), 16) + QLatin1Char('#') + QString::fromLatin1(frame.payload().toHex());
}

// Requests 0x7A0 [n] are answered with 0x7A1 [n + 1] to the item "Bus". The
// protocol's identifier is the low byte of the frame identifier (byte 3).
const char s_szScript[] = R"(
var proto = tr.createProtocol("Req", "3");
function frame(strName, iId) {
    var m = tr.createMessage(strName, iId);
    m.append(tr.createUint8("b0"));
    m.append(tr.createUint8("b1"));
    m.append(tr.createUint8("b2"));
    m.append(tr.createUint8("id"));
    m.append(tr.createUint8("len"));
    m.append(tr.createUint8("n"));
    return m;
}
var ping = frame("Ping", 0xA0);
ping.setCallback("onPing");
proto.append(ping);
proto.append(frame("Pong", 0xA1));
function onPing(hMessage) {
    var m = tr.getMessage(hMessage);
    var answer = proto.getMessageById("a1");
    // Every signal needs a value before the message can be sent.
    answer.getSignal("b0").setValue(0);
    answer.getSignal("b1").setValue(0);
    answer.getSignal("b2").setValue(7);
    answer.getSignal("id").setValue(0xA1);
    answer.getSignal("len").setValue(1);
    answer.getSignal("n").setValue(m.getSignal("n").getValue() + 1);
    answer.send("Bus", "answer");
}
)";

} // namespace

class TestCanRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesThroughProject_data();
    void framesThroughProject();
    void twoNamesOnOneBus();
};

void TestCanRoad::framesThroughProject_data()
{
    QTest::addColumn<QString>("strKey");
    QTest::addColumn<QString>("strFile");
    QTest::addColumn<QByteArray>("baContent");
    QTest::addColumn<QList<QCanBusFrame>>("lSent");
    QTest::addColumn<QStringList>("lExpected");
    QTest::addColumn<QStringList>("lAnswers");

    QTest::newRow("CAN database: standard and extended identifiers, an unknown one relabelled")
        << "CanFileName" << "car.dbc" << QByteArray(s_szCanDatabase)
        << QList<QCanBusFrame>{QCanBusFrame(0x100, QByteArray::fromHex("341201")),
                               QCanBusFrame(0x18fef1fe, QByteArray::fromHex("07")),
                               QCanBusFrame(0x200, QByteArray::fromHex("aa"))}
        << QStringList{"Speed,Value=3412,Flag=01 | CAN, canID=00000100, PayloadLength=0003, Payload=341201",
                       "Ext,Counter=07 | CAN, canID=18FEF1FE, PayloadLength=0001, Payload=07",
                       "0000020001AA | CAN, canID=00000200, PayloadLength=0001, Payload=AA, "}
        << QStringList{};
    QTest::newRow("script protocol: requests answered on the bus")
        << "ScriptFileName" << "req.js" << QByteArray(s_szScript)
        << QList<QCanBusFrame>{QCanBusFrame(0x7A0, QByteArray::fromHex("05")),
                               QCanBusFrame(0x7A0, QByteArray::fromHex("41"))}
        << QStringList{"Ping,b0=0,b1=0,b2=7,id=160,len=1,n=5 | userMsg",
                       "Ping,b0=0,b1=0,b2=7,id=160,len=1,n=65 | userMsg"}
        << QStringList{"7a1#06", "7a1#42"};
}

void TestCanRoad::framesThroughProject()
{
    // One virtual bus server per machine: a private network where allowed.
    NORVEX_IN_PRIVATE_NETWORK_IF_ALLOWED();
    QFETCH(QString, strKey);
    QFETCH(QString, strFile);
    QFETCH(QByteArray, baContent);
    QFETCH(QList<QCanBusFrame>, lSent);
    QFETCH(QStringList, lExpected);
    QFETCH(QStringList, lAnswers);

    // The test's device opens first, so the bus server lives in this process.
    QString strError;
    std::unique_ptr<QCanBusDevice> pPeer = busPeer(&strError);
    QVERIFY2(pPeer, qPrintable(strError));
    QStringList lReceived;
    connect(pPeer.get(), &QCanBusDevice::framesReceived, this, [&] {
        while (pPeer->framesAvailable() > 0) {
            const QCanBusFrame frame = pPeer->readFrame();
            if (frame.frameId() != g_uProbeId)
                lReceived.append(frameText(frame));
        }
    });
    QVERIFY(pPeer->connectDevice());
    NORVEX_TRY_COMPARE(pPeer->state(), QCanBusDevice::ConnectedState);

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/") + strFile, baContent));
    // The translator answers through its line back to the bus only where it can send.
    QStringList lTrTargets{QStringLiteral("ConfigItem3")};
    if (!lAnswers.isEmpty())
        lTrTargets.append(QStringLiteral("ConfigItem1"));
    QVERIFY(norvex.writeIni(QStringLiteral("project/can.nvp"),
                            {{"Project", {{"ProjectName", "can"}}},
                             {"ConfigItem1", projectItem("ComObject", "Bus", "ComDevice1", {"ConfigItem2"})},
                             {"ComDevice1", {{"DeviceType", "Can"}, {"DeviceName", "/virtualcan/can0"},
                                             {"Title", "Bus"}, {"OpenMode", "ReadWrite"}, {"Active", true},
                                             {"BinaryMode", true}, {"LineMode", false},
                                             {"BaudRate", 500000}}},
                             {"ConfigItem2", projectItem("TranslatorObject", "Tr", "TranslatorObject1", lTrTargets)},
                             {"TranslatorObject1", {{strKey, strFile}}},
                             {"ConfigItem3", projectItem("LogViewerObject", "Log", "LogViewer1")},
                             {"LogViewer1", {{"WriteSynchronousToFile", true}, {"IsNorvexFile", true},
                                             {"FileName", "out.nvl"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/can.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    auto logged = [&] { return logRecordTexts(norvex.fileContent(QStringLiteral("project/out.nvl"))); };
    // The bus server may learn of the program's device a moment after its open.
    NORVEX_TRY_VERIFY([&] {
        if (!logged().isEmpty())
            return true;
        pPeer->writeFrame(QCanBusFrame(g_uProbeId, QByteArray::fromHex("01")));
        return false;
    }());
    for (const QCanBusFrame &frame : std::as_const(lSent))
        QVERIFY(pPeer->writeFrame(frame));
    // Waits for all of them; a shortfall shows in the comparisons below.
    (void)QTest::qWaitFor(
        [&] { return withoutProbes(logged()).size() >= lExpected.size() && lReceived.size() >= lAnswers.size(); },
        testDeadlineMs());
    QVERIFY2(withoutProbes(logged()) == lExpected, qPrintable(logged().join(QLatin1Char('\n'))));
    QCOMPARE(lReceived, lAnswers);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Nothing the program decoded went out on the bus as a frame.
    QCOMPARE(lReceived, lAnswers);
}

// Two CAN devices of one project on one bus, told apart by the first part of
// their names: each opens an interface of its own and logs the bus.
void TestCanRoad::twoNamesOnOneBus()
{
    NORVEX_IN_PRIVATE_NETWORK_IF_ALLOWED();
    QString strError;
    std::unique_ptr<QCanBusDevice> pPeer = busPeer(&strError);
    QVERIFY2(pPeer, qPrintable(strError));
    QVERIFY(pPeer->connectDevice());
    NORVEX_TRY_COMPARE(pPeer->state(), QCanBusDevice::ConnectedState);

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const auto bus = [](const char *pszName, const char *pszTitle) {
        return QVariantMap{{"DeviceType", "Can"}, {"DeviceName", pszName}, {"Title", pszTitle},
                           {"OpenMode", "ReadWrite"}, {"Active", true}, {"BinaryMode", true},
                           {"LineMode", false}, {"BaudRate", 500000}};
    };
    const auto log = [](const char *pszFile) {
        return QVariantMap{{"WriteSynchronousToFile", true}, {"IsNorvexFile", true}, {"FileName", pszFile}};
    };
    QVERIFY(norvex.writeIni(QStringLiteral("project/can.nvp"),
                            {{"Project", {{"ProjectName", "can"}}},
                             {"ConfigItem1", projectItem("ComObject", "BusA", "ComDevice1", {"ConfigItem3"})},
                             {"ComDevice1", bus("a/virtualcan/can0", "BusA")},
                             {"ConfigItem2", projectItem("ComObject", "BusB", "ComDevice2", {"ConfigItem4"})},
                             {"ComDevice2", bus("b/virtualcan/can0", "BusB")},
                             {"ConfigItem3", projectItem("LogViewerObject", "LogA", "LogViewer1")},
                             {"LogViewer1", log("a.nvl")},
                             {"ConfigItem4", projectItem("LogViewerObject", "LogB", "LogViewer2")},
                             {"LogViewer2", log("b.nvl")}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/can.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    const auto logged = [&](const char *pszFile) {
        return logRecordTexts(norvex.fileContent(QStringLiteral("project/") + QLatin1String(pszFile)));
    };
    // The bus server may learn of the program's interfaces a moment after their open.
    NORVEX_TRY_VERIFY([&] {
        if (!logged("a.nvl").isEmpty() && !logged("b.nvl").isEmpty())
            return true;
        pPeer->writeFrame(QCanBusFrame(g_uProbeId, QByteArray::fromHex("01")));
        return false;
    }());
    QVERIFY(norvex.output().count("Error on opening device") == 0);
    // Two interfaces, one per device: neither shares the other's worker.
    QCOMPARE(norvex.countInLog(QStringLiteral("ComDeviceCan::open: eOpenMode")), 2);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

QTEST_MAIN(TestCanRoad)
#include "tst_canroad.moc"
