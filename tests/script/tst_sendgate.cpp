// The gate of a script's sends: which scripts wait on each other in a cycle
// (the inboxes holding each gate, walked back to it), and what a waiting send
// does at each look.

#include "script/sendgate.h"

#include "common/deadline.h"
#include "core/messagerelay.h"

#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// A script as the walk sees it: its gate and its inbox, which holds a feeder
// at its first message (a mark of one entry) and takes nothing off meanwhile.
struct ScriptStandIn
{
    ScriptStandIn()
        : inbox(&receiver, [](int, const Message &) {})
    {
        inbox.setMark(1, 1);
        pGate->setInbox(&inbox);
    }
    ~ScriptStandIn() { pGate->setInbox(nullptr); }

    QObject receiver;
    MessageRelay inbox;
    std::shared_ptr<SendGate> pGate = std::make_shared<SendGate>();
};

} // namespace

class TestSendGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cyclesAreTheScriptsThatWaitOnEachOther_data();
    void cyclesAreTheScriptsThatWaitOnEachOther();
    void aWaitingSendLooks_data();
    void aWaitingSendLooks();
};

void TestSendGate::cyclesAreTheScriptsThatWaitOnEachOther_data()
{
    // Four scripts 0-3; "feeds" lists arrows "from>to": the inbox of "to"
    // holds the gate of "from". "cycle" lists the scripts in a cycle.
    QTest::addColumn<QStringList>("feeds");
    QTest::addColumn<QList<int>>("cycle");
    QTest::newRow("nobody holds anybody") << QStringList{} << QList<int>{};
    QTest::newRow("a chain") << QStringList{"0>1", "1>2", "2>3"} << QList<int>{};
    QTest::newRow("two feeding each other") << QStringList{"0>1", "1>0"} << QList<int>{0, 1};
    QTest::newRow("a script feeding itself") << QStringList{"2>2"} << QList<int>{2};
    QTest::newRow("three round") << QStringList{"0>1", "1>2", "2>0"} << QList<int>{0, 1, 2};
    QTest::newRow("a feeder of a cycle is not in it") << QStringList{"3>0", "0>1", "1>0"} << QList<int>{0, 1};
    QTest::newRow("what a cycle feeds is not in it") << QStringList{"0>1", "1>0", "1>2"} << QList<int>{0, 1};
    QTest::newRow("two cycles sharing a script") << QStringList{"0>1", "1>0", "1>2", "2>1"} << QList<int>{0, 1, 2};
}

// Each script in a cycle finds it, and only those.
void TestSendGate::cyclesAreTheScriptsThatWaitOnEachOther()
{
    QFETCH(QStringList, feeds);
    QFETCH(QList<int>, cycle);
    std::vector<std::unique_ptr<ScriptStandIn>> vScripts;
    for (int i = 0; i < 4; ++i)
        vScripts.push_back(std::make_unique<ScriptStandIn>());
    for (const QString &strFeed : std::as_const(feeds)) {
        const int iFrom = strFeed.section(QLatin1Char('>'), 0, 0).toInt();
        const int iTo = strFeed.section(QLatin1Char('>'), 1, 1).toInt();
        vScripts[size_t(iTo)]->inbox.post(0, Message(), vScripts[size_t(iFrom)]->pGate);
    }
    for (int i = 0; i < 4; ++i)
        QCOMPARE(vScripts[size_t(i)]->pGate->inCycle(), cycle.contains(i));
    // Once an inbox lets its feeders go, the cycle through it is gone.
    for (const auto &pScript : vScripts)
        pScript->inbox.stopHolding();
    for (const auto &pScript : vScripts) {
        QCOMPARE(pScript->pGate->holds(), 0);
        QVERIFY(!pScript->pGate->inCycle());
    }
}

void TestSendGate::aWaitingSendLooks_data()
{
    QTest::addColumn<QString>("look");
    QTest::addColumn<bool>("goesWhileHeld");
    QTest::newRow("waits") << "wait" << false;
    QTest::newRow("serves its inbox meanwhile") << "serve" << false;
    QTest::newRow("goes on") << "go" << true;
}

// A held send asks how to wait at each look: waiting or serving its inbox,
// it goes only once let go; told to go, it goes while still held.
void TestSendGate::aWaitingSendLooks()
{
    QFETCH(QString, look);
    QFETCH(bool, goesWhileHeld);
    const auto pGate = std::make_shared<SendGate>();
    pGate->hold();
    std::atomic<int> iLooks{0};
    std::atomic<int> iResult{-1};
    const SendGate::Look eLook = look == QLatin1String("go") ? SendGate::Look::Go
        : look == QLatin1String("serve")                     ? SendGate::Look::Serve
                                                             : SendGate::Look::Wait;
    std::unique_ptr<QThread> pThread(QThread::create([&]() {
        iResult = pGate->waitToSend([]() { return true; },
                                    [&]() {
                                        ++iLooks;
                                        return eLook;
                                    });
    }));
    pThread->start();
    if (goesWhileHeld) {
        QVERIFY(pThread->wait(testDeadlineMs()));
        QCOMPARE(iResult.load(), 1);
        QCOMPARE(iLooks.load(), 1);
        QCOMPARE(pGate->holds(), 1);
        return;
    }
    // Asked again and again, and still held.
    NORVEX_TRY_VERIFY(iLooks >= 3);
    QCOMPARE(iResult.load(), -1);
    pGate->release();
    QVERIFY(pThread->wait(testDeadlineMs()));
    QCOMPARE(iResult.load(), 1);
}

QTEST_GUILESS_MAIN(TestSendGate)
#include "tst_sendgate.moc"
