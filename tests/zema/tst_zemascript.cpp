// A script drives the I/O board item: it sets a GPIO port and reads an ADC
// channel through the item's slots, against a board stand-in on a pty, and
// gets the board's reports back as callbacks.

#include "common/recordingitem.h"
#include "script/scriptfixture.h"

#include "common/boardstandin.h"
#include "common/deadline.h"
#include "common/ptypair.h"
#include "configview/callbacktarget.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"
#include "zema/configitemzemacan.h"
#include "zema/registerzema.h"
#include "zema/zematelegram.h"

#include <QtTest>

namespace {

// Hands the board's callbacks to the script host, as a simulation does.
class ScriptCallbacks : public CallbackTarget
{
public:
    // Keeps only a reference, so the Script must outlive this object. The test gets that by
    // declaring its ScriptFixture before the callbacks.
    explicit ScriptCallbacks(Script &script) : m_script(script) {}
    bool isCallbackOpen() const override { return true; }
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override
    {
        m_script.callCallback(strCaller, strCallback, args, argNames, bTrace);
    }

private:
    // Not owned.
    Script &m_script;
};

// The port value 0x05 is binary 101, so bit 2 is set and the gpio line reads "gpio 5 1". The
// script has no callback for the ADC reading and fetches it inside the CAN callback instead. That
// works because the ADC answer comes back before the echo of the frame, which is requested last.
const char *g_pszScript = R"(
var log = [];
function drive() {
    board.FBGpio_CompletePortState_Set(1, 0x05);
    board.FBAdc_SingleAdcValue_Get(0);
    board.FBCan_Message_Start(true, 0x1ABCDEF, 2, "FCFD");
}
function Gpio_AllPortStates_Status() {
    log.push("gpio " + board.gpioGetCompletePortState(1) + " " + board.gpioGetPortState(1, 2));
}
function FBCan_Message_Result(Tx, Extended, ID, DLC, Payload) {
    log.push("can " + Tx + " " + Extended + " " + ID.toString(16) + " " + DLC + " " + Payload);
    log.push("adc " + board.adcGetRawValue(0) + " " + board.adcGetValue(0).toFixed(3));
}
)";

} // namespace

class TestZemaScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scriptDrivesBoard();
};

// Qt Test runs this once before the test functions, so the item types are registered by the time
// ProjectFixture builds items from the ini text.
void TestZemaScript::initTestCase()
{
    RecordingItem::registerAll();
    registerZema();
}

void TestZemaScript::scriptDrivesBoard()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    BoardStandIn board(pty);
    // The board answers as it would: all port states after a port state set,
    // the reading after a read, the echo of a sent frame.
    board.answer(QStringLiteral("0101010005"), {QStringLiteral("0101030C050000000000")});
    board.answer(QStringLiteral("0501020100"), {QStringLiteral("0501020C00" "0200")});
    // The key is only the head of the telegram, which arrives in full as 0901010001 01ABCDEF 02
    // FCFD. The echoed id word 61ABCDEF is the sent 01ABCDEF with two high bits added; the script
    // must still see the id as 1abcdef, with Tx and Extended true.
    board.answer(QStringLiteral("0901010001"), {QStringLiteral("0901010C" "20000A" "61ABCDEF" "FCFD")});

    QByteArray baIni = "[ConfigItem1]\nItemType=ZemaCanObject\nTitle=Board\nItemName=ZemaCanObject1\n"
                       "TargetItem=ConfigItem2\n"
                       "[ConfigItem2]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\n"
                       "[ZemaCanObject1]\nDeviceType=zemaCanV2\nDeviceName="
        + pty.slavePath().toUtf8() + "\nOpenMode=ReadWrite\nBaudRate=115200\nDataBits=8\nParity=None\nStopBits=1\n"
                                     "Handshake=None\nFBAdcMaxValue0=10\n";
    for (const auto &key : ZemaBoardLink::linkSettings())
        baIni += key.first.toLatin1() + '=' + key.second.toString().toLatin1() + '\n';
    ProjectFixture project(baIni);
    // Position 0 is ConfigItem1. A missing item or one of another class gives null here and stops
    // the test.
    auto *pItem = qobject_cast<ConfigItemZemaCan *>(project.view()->m_lConfigItems.value(0));
    QVERIFY(pItem);
    ComObject worker(project.file(), QStringLiteral("ZemaCanObject1"));
    QVERIFY(worker.open(QStringLiteral("ZemaCanObject1")));
    worker.startDevice();
    // The entry pairs the device key with the worker and the project. It is put in the global list
    // before connectConfigItems() and holds a plain pointer to the local worker, so it has to
    // leave the list before the worker goes.
    ThreadObjectHandle entry;
    entry.setKeys(project.file(), QStringLiteral("ZemaCanObject1"), worker.deviceName(), QString());
    entry.m_pProject = project.project();
    entry.m_pObject = &worker;
    g_lThreadObjectHandles.append(entry);
    project.view()->connectConfigItems();

    ScriptFixture script;
    QVERIFY(script.write(QString::fromUtf8(g_pszScript)));
    QVERIFY(script.load(pItem, QStringLiteral("board")));
    ScriptCallbacks callbacks(script.script());
    project.item(QStringLiteral("Sim"))->m_pSimTypeScript = &callbacks;

    QVERIFY(script.run(QStringLiteral("drive(); true")));
    // The CAN frame is the last request, so once it has arrived the full list of received
    // telegrams can be compared, order included.
    QVERIFY(board.waitFor(QStringLiteral("0901010001" "01ABCDEF" "02" "FCFD")));
    QCOMPARE(board.received(), QStringList({"0101010005", "0501020100", "090101000101ABCDEF02FCFD"}));
    // The answers come back asynchronously, hence the wait. Two callbacks make three lines, since
    // the CAN callback logs two.
    NORVEX_TRY_COMPARE(script.value(QStringLiteral("log.length")).toInt(), 3);
    // The reading 0200 is hexadecimal for 512. With FBAdcMaxValue0=10 and a full scale of 1023
    // that is 512 * 10 / 1023 = 5.0049, shown as 5.005.
    QCOMPARE(script.value(QStringLiteral("log.join('|')")).toString(),
             QStringLiteral("gpio 5 1|can true true 1abcdef 2 FCFD|adc 512 5.005"));
    QVERIFY(board.errors().isEmpty());
    QVERIFY2(script.errorReports().isEmpty(), qPrintable(script.errorReports().join(u'\n')));

    // The callbacks object is destroyed before the project, so the item must not keep its address.
    project.item(QStringLiteral("Sim"))->m_pSimTypeScript = nullptr;
    project.view()->disconnectConfigItems();
    g_lThreadObjectHandles.clear();
    worker.close();
}

QTEST_MAIN(TestZemaScript)
#include "tst_zemascript.moc"
