// Items wired to their workers: a real communication object on /bin/cat and
// stand-in simulation workers, found through the worker registry.

#include "common/recordingitem.h"

#include "common/deadline.h"
#include "common/tracecapture.h"
#include "configview/callbacktarget.h"
#include "core/settings.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A simulation worker: commands have no slot, messages do.
class FakeSimWorker : public QObject, public ScriptedWorker
{
    Q_OBJECT

public:
    CallbackTarget *simulationScript() const override { return m_pScript; }

    CallbackTarget *m_pScript = nullptr;
    QStringList m_lSent;

public Q_SLOTS:
    void sendMessage(const Message &mMsg) { m_lSent.append(QStringLiteral("sendMessage:") + mMsg.m_strPayload); }

Q_SIGNALS:
    void signalVCommand(const Message &mMsg);
    void signalVMessage(const Message &mMsg);
    void signalVResponse(const Message &mMsg);
};

// A device worker that records what items send it.
class FakeDeviceWorker : public FakeSimWorker
{
    Q_OBJECT

public Q_SLOTS:
    void sendCommand(const Message &mMsg) { m_lSent.append(QStringLiteral("sendCommand:") + mMsg.m_strPayload); }
};

class FakeScript : public CallbackTarget
{
public:
    bool isCallbackOpen() const override { return true; }
    void callCallback(QString strCaller, QString strCallback, QJSValueList, QStringList, bool) override
    {
        m_lCalls.append(strCaller + QLatin1Char(' ') + strCallback);
    }
    void setConfigItem(ConfigItem *pConfigItem) override { m_pConfigItem = pConfigItem; }

    QStringList m_lCalls;
    ConfigItem *m_pConfigItem = nullptr;
};

Message text(const QString &strPayload)
{
    return Message(QString(), QString(), QDateTime::currentDateTime(), strPayload, QString());
}

ThreadObjectHandle &registerWorker(Project *pProject, const QString &strFile, const QString &strKey,
                                   const QString &strDeviceName, QObject *pWorker)
{
    ThreadObjectHandle entry;
    entry.setKeys(strFile, strKey, strDeviceName, QString());
    entry.m_pProject = pProject;
    entry.m_pObject = pWorker;
    g_lThreadObjectHandles.append(entry);
    return g_lThreadObjectHandles.last();
}

int usageCountOf(QObject *pWorker)
{
    for (const ThreadObjectHandle &entry : std::as_const(g_lThreadObjectHandles)) {
        if (entry.m_pObject == pWorker)
            return entry.m_iUsageCount;
    }
    return -1;
}

const QByteArray g_baProject = "[Project]\nProjectName=P\n"
                               "[ConfigItem1]\nItemType=ComObject\nTitle=Cat\nItemName=ComDevice1\n"
                               "[ConfigItem2]\nItemType=ComObject\nTitle=CatToo\nItemName=ComDevice1\n"
                               "[ConfigItem3]\nItemType=ComObject\nTitle=Off\nItemName=ComDevice1\nActive=false\n"
                               "[ConfigItem4]\nItemType=AudioObject\nTitle=Ear\nItemName=AudioObject1\n"
                               "[ConfigItem5]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\n"
                               "[ConfigItem6]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n"
                               "TargetItem=ConfigItem5\n"
                               "[ComDevice1]\nDeviceType=Process\nDeviceName=/bin/cat\nOpenMode=ReadWrite\n"
                               "LineMode=true\nLineDelimiterReceive=\\\\n\nLineDelimiterSend=\"\\n\"\n";

} // namespace

class TestItemWiring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void deviceRoad();
    void kindsAndFlags();
    void inactiveAfterConnect();
    void sharedDeviceCountsPerEntry();
};

void TestItemWiring::initTestCase()
{
    RecordingItem::registerAll();
}

void TestItemWiring::cleanup()
{
    g_lThreadObjectHandles.clear();
}

void TestItemWiring::deviceRoad()
{
    ProjectFixture fixture(g_baProject);
    ComObject cat(fixture.file(), QStringLiteral("ComDevice1"));
    QVERIFY(cat.open(QStringLiteral("ComDevice1")));
    cat.startDevice();
    registerWorker(fixture.project(), fixture.file(), QStringLiteral("ComDevice1"), QStringLiteral("/bin/cat"), &cat);

    TraceCapture trace;
    fixture.view()->connectConfigItems();
    QCOMPARE(usageCountOf(&cat), 2); // Cat and CatToo; Off is inactive
    QCOMPARE(trace.count(QStringLiteral("ConfigItem::connectSignalFromDevice: new usage count of ThreadObject =")), 2);
    QVERIFY(trace.contains(QStringLiteral("ConfigItem::connectSignalToDevice: connecting the ThreadObject /bin/cat")));

    RecordingItem *pCat = fixture.item(QStringLiteral("Cat"));
    RecordingItem *pCatToo = fixture.item(QStringLiteral("CatToo"));
    RecordingItem *pOff = fixture.item(QStringLiteral("Off"));
    QCOMPARE(pCat->getDeviceName(), QStringLiteral("/bin/cat"));

    // Messages and responses go down as messages; the echo comes up to every wired item.
    Q_EMIT pCat->signalVMessage(text(QStringLiteral("hello")));
    Q_EMIT pCat->signalVResponse(text(QStringLiteral("answer")));
    const QStringList lExpected{QStringLiteral("processMessage:hello"), QStringLiteral("processMessage:answer")};
    NORVEX_TRY_COMPARE(pCat->m_lReceived, lExpected);
    NORVEX_TRY_COMPARE(pCatToo->m_lReceived, lExpected);
    QVERIFY(pOff->m_lReceived.isEmpty());

    // Unwired: the count falls back and the echo reaches no item.
    fixture.view()->disconnectConfigItems();
    QCOMPARE(usageCountOf(&cat), 0);
    pCat->m_lReceived.clear();
    QSignalSpy echo(&cat, &ComObject::signalVMessage);
    Q_EMIT pCat->signalVMessage(text(QStringLiteral("lost")));
    cat.sendMessage(text(QStringLiteral("direct")));
    QVERIFY(echo.wait(testDeadlineMs()));
    QCOMPARE(echo.at(0).at(0).value<Message>().m_strPayload, QStringLiteral("direct"));
    QVERIFY(pCat->m_lReceived.isEmpty());

    // Unwiring again never takes the count below zero.
    fixture.view()->disconnectConfigItems();
    QCOMPARE(usageCountOf(&cat), 0);
    g_lThreadObjectHandles.clear();
    cat.close();
}

void TestItemWiring::kindsAndFlags()
{
    ProjectFixture fixture(g_baProject);
    FakeDeviceWorker device;
    FakeDeviceWorker audio;
    FakeSimWorker sim;
    FakeScript script;
    sim.m_pScript = &script;
    registerWorker(fixture.project(), fixture.file(), QStringLiteral("ComDevice1"), QStringLiteral("/bin/cat"),
                   &device);
    registerWorker(fixture.project(), fixture.file(), QStringLiteral("AudioObject1"), QStringLiteral("hw:0"), &audio);
    registerWorker(fixture.project(), fixture.file(), QStringLiteral("SimObject1"), QStringLiteral("sim.js"), &sim);
    // A worker of another project under the same key is never found.
    FakeDeviceWorker foreign;
    registerWorker(nullptr, QStringLiteral("other.nvp"), QStringLiteral("LogViewer1"), QStringLiteral("x"), &foreign);

    TraceCapture trace;
    fixture.view()->connectConfigItems();
    RecordingItem *pCat = fixture.item(QStringLiteral("Cat"));
    RecordingItem *pEar = fixture.item(QStringLiteral("Ear"));
    RecordingItem *pSim = fixture.item(QStringLiteral("Sim"));
    RecordingItem *pLog = fixture.item(QStringLiteral("Log"));

    Q_EMIT pCat->signalVCommand(text(QStringLiteral("c")));
    Q_EMIT pCat->signalVResponse(text(QStringLiteral("r")));
    QCOMPARE(device.m_lSent, QStringList({"sendCommand:c", "sendMessage:r"}));
    Q_EMIT device.signalVCommand(text(QStringLiteral("up")));
    Q_EMIT device.signalVResponse(text(QStringLiteral("up")));
    QCOMPARE(pCat->m_lReceived, QStringList({"processCommand:up", "processResponse:up"}));

    // The audio item only listens.
    Q_EMIT pEar->signalVMessage(text(QStringLiteral("tone")));
    QVERIFY(audio.m_lSent.isEmpty());
    Q_EMIT audio.signalVMessage(text(QStringLiteral("440")));
    QCOMPARE(pEar->m_lReceived, QStringList{"processMessage:440"});
    QCOMPARE(usageCountOf(&audio), 1);

    // A simulation takes messages but has no command slot: no connection, no warning.
    Q_EMIT pSim->signalVCommand(text(QStringLiteral("c")));
    Q_EMIT pSim->signalVMessage(text(QStringLiteral("m")));
    QCOMPARE(sim.m_lSent, QStringList{"sendMessage:m"});
    // A worker that takes single messages gets those of a batch one by one, in order.
    Q_EMIT pSim->signalVMessages(MessageBatch{text(QStringLiteral("b1")), text(QStringLiteral("b2"))});
    QCOMPARE(sim.m_lSent, (QStringList{"sendMessage:m", "sendMessage:b1", "sendMessage:b2"}));
    QVERIFY(!trace.contains(QStringLiteral("QObject::connect")));
    // ... and its item gets the script, which gets the item.
    QCOMPARE(pSim->m_pSimTypeScript, static_cast<CallbackTarget *>(&script));
    QCOMPARE(script.m_pConfigItem, static_cast<ConfigItem *>(pSim));
    QJSValueList args;
    pLog->callTargetCallBack(QStringLiteral("onLog"), args);
    QCOMPARE(script.m_lCalls, QStringList{"Log onLog"});

    // Kinds that front no worker are left alone.
    QCOMPARE(usageCountOf(&foreign), 0);
    QVERIFY(pLog->m_lReceived.isEmpty());

    // A connection gone before its unwiring is traced, the others are undone quietly.
    QVERIFY(QObject::disconnect(&device, &FakeSimWorker::signalVMessage, nullptr, nullptr));
    fixture.view()->disconnectConfigItems();
    QCOMPARE(trace.count(QStringLiteral("ConfigItem: no connection to undo:")), 2); // Cat and CatToo
    QVERIFY(trace.contains(QStringLiteral("ConfigItem: no connection to undo: signalVMessage(Message) of "
                                          "FakeDeviceWorker from processMessage(Message) of "
                                          "RecordingItem")));
    QVERIFY(!trace.contains(QStringLiteral("ConfigItem: could not connect")));
    QCOMPARE(usageCountOf(&device), 0);
    QCOMPARE(usageCountOf(&sim), 0);
    Q_EMIT pSim->signalVMessages(MessageBatch{text(QStringLiteral("late"))});
    QCOMPARE(sim.m_lSent.size(), 3);
    Q_EMIT pCat->signalVCommand(text(QStringLiteral("late")));
    QCOMPARE(device.m_lSent.size(), 2);
    // The script goes with its worker, which is deleted after the unwiring: a late
    // callback request finds no script instead of a deleted one.
    QCOMPARE(pSim->m_pSimTypeScript, static_cast<CallbackTarget *>(nullptr));
    pLog->callTargetCallBack(QStringLiteral("onLate"), args);
    QCOMPARE(script.m_lCalls, QStringList{"Log onLog"});
}

void TestItemWiring::inactiveAfterConnect()
{
    // An item switched off while connected is still unwired, and its worker's
    // count falls back, so the worker can be closed.
    ProjectFixture fixture(g_baProject);
    FakeDeviceWorker device;
    registerWorker(fixture.project(), fixture.file(), QStringLiteral("ComDevice1"), QStringLiteral("/bin/cat"),
                   &device);
    fixture.view()->connectConfigItems();
    QCOMPARE(usageCountOf(&device), 2);
    fixture.item(QStringLiteral("Cat"))->setActive(false);
    fixture.view()->disconnectConfigItems();
    QCOMPARE(usageCountOf(&device), 0);
    Q_EMIT device.signalVMessage(text(QStringLiteral("after")));
    QVERIFY(fixture.item(QStringLiteral("Cat"))->m_lReceived.isEmpty());

    // Wiring twice counts once.
    fixture.item(QStringLiteral("Cat"))->setActive(true);
    fixture.item(QStringLiteral("Cat"))->connectSignalFromDevice();
    fixture.item(QStringLiteral("Cat"))->connectSignalFromDevice();
    QCOMPARE(usageCountOf(&device), 1);
}

void TestItemWiring::sharedDeviceCountsPerEntry()
{
    // Two groups on one device: each entry counts the items wired to its own worker.
    ProjectFixture fixture("[ConfigItem1]\nItemType=ComObject\nTitle=A\nItemName=ComDevice1\n"
                           "[ConfigItem2]\nItemType=ComObject\nTitle=B\nItemName=ComDevice2\n"
                           "[ComDevice1]\nDeviceName=/dev/ttyS0\n[ComDevice2]\nDeviceName=/dev/ttyS0\n");
    FakeDeviceWorker owner, sharer;
    registerWorker(fixture.project(), fixture.file(), QStringLiteral("ComDevice1"), QStringLiteral("/dev/ttyS0"),
                   &owner);
    registerWorker(fixture.project(), fixture.file(), QStringLiteral("ComDevice2"), QStringLiteral("/dev/ttyS0"),
                   &sharer);
    fixture.view()->connectConfigItems();
    QCOMPARE(usageCountOf(&owner), 1);
    QCOMPARE(usageCountOf(&sharer), 1);
    fixture.item(QStringLiteral("B"))->disconnectSignalFromDevice();
    QCOMPARE(usageCountOf(&owner), 1);
    QCOMPARE(usageCountOf(&sharer), 0);
}

QTEST_MAIN(TestItemWiring)
#include "tst_itemwiring.moc"
