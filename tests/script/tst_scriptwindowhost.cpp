// The script host of a tool window: what the script sends reaches the window's item
// with the connection kind the window chose, in order, in the item's thread, through
// the send function the window chose.

#include "script/scriptwindowhost.h"

#include "core/deliverypass.h"
#include "core/routingroad.h"
#include "script/scriptinbox.h"

#include "common/deadline.h"
#include "common/recordingitem.h"
#include "regex/regexkinds.h"

#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <thread>

namespace {

// Notes which of its send functions ran and in which thread: its own first, then
// the plain one, which (without targets) emits along the item's lines.
class SendingItem : public RecordingItem
{
    Q_OBJECT

public:
    using RecordingItem::RecordingItem;

    void sendCommand(const Message &mMsg) override
    {
        note(QStringLiteral("own command"), mMsg);
        ConfigItem::sendCommand(mMsg);
    }
    void sendMessage(const Message &mMsg) override
    {
        note(QStringLiteral("own message"), mMsg);
        ConfigItem::sendMessage(mMsg);
    }
    void sendResponse(const Message &mMsg) override
    {
        note(QStringLiteral("own response"), mMsg);
        ConfigItem::sendResponse(mMsg);
    }
    void receiveMessages(const MessageBatch &vMessages) override
    {
        if (m_fnReceived)
            m_fnReceived(vMessages);
        RecordingItem::receiveMessages(vMessages);
    }
    void sendMessages(const MessageBatch &vMessages) override
    {
        QStringList lPayloads;
        for (const Message &mMsg : vMessages)
            lPayloads.append(mMsg.m_strPayload);
        m_lBatches.append(lPayloads.join(u','));
        ConfigItem::sendMessages(vMessages);
    }
    void note(const QString &strWhat, const Message &mMsg)
    {
        m_lSent.append(strWhat + QLatin1Char(':') + mMsg.m_strPayload);
        m_lThreads.append(QThread::currentThread());
    }

    QStringList m_lSent;
    QList<QThread *> m_lThreads;
    QStringList m_lBatches; // the payloads of each sendMessages call
    // Runs first as a batch arrives.
    std::function<void(const MessageBatch &)> m_fnReceived;
};

Message text(const QString &strPayload)
{
    return Message(QStringLiteral("script"), QString(), QDateTime::currentDateTime(), strPayload, QString());
}

// What a script sends, in this order.
void emitAll(Script &script)
{
    Q_EMIT script.command(text(QStringLiteral("c")));
    Q_EMIT script.message(text(QStringLiteral("m")));
    Q_EMIT script.response(text(QStringLiteral("r")));
    Q_EMIT script.message(text(QStringLiteral("n")));
}

} // namespace

class TestScriptWindowHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void delivery_data();
    void delivery();
    void aRunSentInOnePassGoesAsOneBatch_data();
    void aRunSentInOnePassGoesAsOneBatch();
    void whatItsRoadDeliversComesFromTheScript_data();
    void whatItsRoadDeliversComesFromTheScript();
};

void TestScriptWindowHost::initTestCase()
{
    ConfigItemKind kind = filterObjectKind();
    kind.creator = [](ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strFile,
                      QString strKey) -> ConfigItem * {
        return new SendingItem(ConfigItem::IT_FILTEROBJECT, pScene, pItems, strFile, strKey);
    };
    QCOMPARE(ConfigItemFactory::addKind(kind), ConfigItem::IT_FILTEROBJECT);
}

void TestScriptWindowHost::delivery_data()
{
    QTest::addColumn<int>("eConnection");
    QTest::addColumn<bool>("bOwnRoute");
    QTest::addColumn<bool>("bFromWorker");
    QTest::addColumn<bool>("bAtOnce");
    QTest::addColumn<QStringList>("lExpected");

    const QStringList lOwn{"own command:c",  "lines command:c",  "own message:m", "lines message:m",
                           "own response:r", "lines response:r", "own message:n", "lines message:n"};
    const QStringList lLines{"lines command:c", "lines message:m", "lines response:r", "lines message:n"};
    const int iQueued = Qt::QueuedConnection;
    const int iDirect = Qt::DirectConnection;
    const int iAuto = Qt::AutoConnection;

    // The test and translator windows.
    QTest::newRow("queued, item's own") << iQueued << true << false << false << lOwn;
    QTest::newRow("queued, lines") << iQueued << false << false << false << lLines;
    QTest::newRow("queued from a worker, lines") << iQueued << false << true << false << lLines;
    // The user form.
    QTest::newRow("auto, item's own") << iAuto << true << false << true << lOwn;
    QTest::newRow("auto from a worker, item's own") << iAuto << true << true << false << lOwn;
    QTest::newRow("direct, lines") << iDirect << false << false << true << lLines;
}

void TestScriptWindowHost::delivery()
{
    QFETCH(int, eConnection);
    QFETCH(bool, bOwnRoute);
    QFETCH(bool, bFromWorker);
    QFETCH(bool, bAtOnce);
    QFETCH(QStringList, lExpected);

    ProjectFixture project("[ConfigItem1]\nItemType=FilterObject\nTitle=Box\n");
    auto *pItem = qobject_cast<SendingItem *>(project.item(QStringLiteral("Box")));
    QVERIFY(pItem);
    const auto lines = [pItem](const QString &strKind) {
        return [pItem, strKind](const Message &mMsg) { pItem->note(QStringLiteral("lines ") + strKind, mMsg); };
    };
    connect(pItem, &ConfigItem::signalHCommand, pItem, lines(QStringLiteral("command")), Qt::DirectConnection);
    connect(pItem, &ConfigItem::signalHMessage, pItem, lines(QStringLiteral("message")), Qt::DirectConnection);
    connect(pItem, &ConfigItem::signalHResponse, pItem, lines(QStringLiteral("response")), Qt::DirectConnection);

    QObject window;
    ScriptWindowHost host(&window, pItem, static_cast<Qt::ConnectionType>(eConnection),
                          bOwnRoute ? ScriptWindowHost::Route::ItemOwn : ScriptWindowHost::Route::ItemLines);
    QCOMPARE(host.script().owner(), &window);
    QCOMPARE(host.script().getConfigItem(), pItem);

    if (bFromWorker) {
        std::unique_ptr<QThread> pWorker(QThread::create([&host]() { emitAll(host.script()); }));
        pWorker->start();
        QVERIFY(pWorker->wait(testDeadlineMs()));
    } else {
        emitAll(host.script());
    }
    // A queued kind delivers only once the item's thread turns its event loop.
    QCOMPARE(pItem->m_lSent, bAtOnce ? lExpected : QStringList());
    NORVEX_TRY_COMPARE(pItem->m_lSent, lExpected);
    for (QThread *pThread : std::as_const(pItem->m_lThreads))
        QCOMPARE(pThread, QThread::currentThread());
}

void TestScriptWindowHost::aRunSentInOnePassGoesAsOneBatch_data()
{
    QTest::addColumn<bool>("bOwnRoute");
    QTest::addColumn<bool>("bInPass");
    QTest::addColumn<QStringList>("lOwnBatches");
    QTest::addColumn<QStringList>("lLineBatches");

    // A test window's script answering a batch of its inbox: one hand-over.
    QTest::newRow("in an inbox's pass, item's own")
        << true << true << QStringList{"a,b", "d"} << QStringList{"a,b", "d"};
    QTest::newRow("in an inbox's pass, lines") << false << true << QStringList() << QStringList{"a,b", "d"};
    // From a timer, say: each send on its own.
    QTest::newRow("outside a pass, item's own")
        << true << false << QStringList{"a", "b", "d"} << QStringList{"a", "b", "d"};
}

// What a queued window's script sends while a batch of its inbox runs goes
// on from the event loop in runs of one kind, in order: a run of messages in
// one batch, through the send function the window chose.
void TestScriptWindowHost::aRunSentInOnePassGoesAsOneBatch()
{
    QFETCH(bool, bOwnRoute);
    QFETCH(bool, bInPass);
    QFETCH(QStringList, lOwnBatches);
    QFETCH(QStringList, lLineBatches);

    ProjectFixture project("[ConfigItem1]\nItemType=FilterObject\nTitle=Box\n");
    auto *pItem = qobject_cast<SendingItem *>(project.item(QStringLiteral("Box")));
    QVERIFY(pItem);
    QStringList lLines;
    connect(pItem, &ConfigItem::signalHMessages, pItem, [&lLines](const MessageBatch &vMessages) {
        QStringList lPayloads;
        for (const Message &mMsg : vMessages)
            lPayloads.append(mMsg.m_strPayload);
        lLines.append(lPayloads.join(u','));
    });
    connect(pItem, &ConfigItem::signalHCommand, pItem,
            [&lLines](const Message &mMsg) { lLines.append(QStringLiteral("command ") + mMsg.m_strMetadata); });

    QObject window;
    ScriptWindowHost host(&window, pItem, Qt::QueuedConnection,
                          bOwnRoute ? ScriptWindowHost::Route::ItemOwn : ScriptWindowHost::Route::ItemLines);
    const int iInbox = 0;
    {
        std::unique_ptr<DeliveryPass> pPass;
        if (bInPass)
            pPass = std::make_unique<DeliveryPass>(&iInbox, nullptr, DeliveryPass::Kind::Inbox);
        host.script().sendMessage(QStringLiteral("a"));
        host.script().sendMessage(QStringLiteral("b"));
        host.script().sendCommand(QStringLiteral("c"));
        host.script().sendMessage(QStringLiteral("d"));
        QVERIFY(pItem->m_lBatches.isEmpty());
    }
    QStringList lExpected = lLineBatches;
    lExpected.insert(lExpected.size() - 1, QStringLiteral("command c"));
    NORVEX_TRY_COMPARE(lLines, lExpected);
    QCOMPARE(pItem->m_lBatches, lOwnBatches);
}

void TestScriptWindowHost::whatItsRoadDeliversComesFromTheScript_data()
{
    // Whether Slow takes longer than a road's slice: the road of the
    // script's send is put off there, and goes on from the event loop.
    QTest::addColumn<bool>("bPutOff");
    QTest::newRow("delivered at once") << false;
    QTest::newRow("delivered after its road was put off") << true;
}

// A queued window's script sends along Box -> Slow -> Last: what reaches
// Last comes from the script (ScriptInbox::feeder, the gate a script's
// inbox or a simulation past its mark holds), also where the road went on
// after being put off, long after the script's send was handed on.
void TestScriptWindowHost::whatItsRoadDeliversComesFromTheScript()
{
    QFETCH(bool, bPutOff);
    ProjectFixture project("[ConfigItem1]\nItemType=FilterObject\nTitle=Box\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=FilterObject\nTitle=Slow\nTargetItem=ConfigItem3\n"
                           "[ConfigItem3]\nItemType=FilterObject\nTitle=Last\n");
    auto *pBox = qobject_cast<SendingItem *>(project.item(QStringLiteral("Box")));
    auto *pSlow = qobject_cast<SendingItem *>(project.item(QStringLiteral("Slow")));
    auto *pLast = qobject_cast<SendingItem *>(project.item(QStringLiteral("Last")));
    QVERIFY(pBox && pSlow && pLast);
    project.project()->connectConfigViewer();
    pSlow->m_bForward = true;
    if (bPutOff) {
        pSlow->m_fnReceived = [](const MessageBatch &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * RoutingGuard::kSliceMs));
        };
    }
    std::shared_ptr<InputGate> pFeeder;
    bool bResumed = false;
    pLast->m_fnReceived = [&](const MessageBatch &) {
        pFeeder = ScriptInbox::feeder();
        // Only a road gone on after being put off runs in a pass of its own.
        bResumed = DeliveryPass::current() != nullptr;
    };

    QObject window;
    ScriptWindowHost host(&window, pBox, Qt::QueuedConnection, ScriptWindowHost::Route::ItemLines);
    host.script().sendMessage(QStringLiteral("m"));
    NORVEX_TRY_COMPARE(pLast->m_lMessages.size(), 1);
    // Only the slow row is sure to be put off (a loaded machine may put the other off too).
    if (bPutOff)
        QVERIFY(bResumed);
    QVERIFY(pFeeder);
    QCOMPARE(pFeeder.get(), static_cast<InputGate *>(host.sendGate().get()));
}

QTEST_MAIN(TestScriptWindowHost)
#include "tst_scriptwindowhost.moc"
