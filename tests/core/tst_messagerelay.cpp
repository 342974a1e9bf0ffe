// Messages relayed from a thread of their own to an object of the test's thread:
// every message arrives once, in the receiver's thread, in the order posted, also
// across batches, whether posted and delivered one by one or in batches (runs of
// one kind in one call); a step posted to the receiver after a seal runs between the
// messages before it and those after it, as with one posted call per message.
// Batches delivered are used again: rounds that wait for the delivery of the one
// before see no message twice and none of an earlier round. A bounded relay holds
// each feeder once from its mark on and lets them go when a delivery leaves it at
// a quarter of both bounds. A relay that names a feeder for its deliveries makes
// it the source of what the receiver sends meanwhile. A receiver that dispatches
// events in the middle of a batch (a hook with a loop of its own) gets the next
// batch after it, never inside it. A script's inbox hands every message
// that comes while its receiver waits inside that wait, in order, whether it
// was queued with the one that waits or posted during the wait.
//
// A script's send gate: a send waits in its own thread while any holder holds
// the gate, asking to keep waiting meanwhile, and goes once every holder let go,
// while the GUI thread waits for the script, or once the gate is closed; it gives
// up while a stop is on its way, or when asked to stop waiting.
//
// A script that sleeps in each of its messages, fed a message every 100 ms,
// with a dialog's loop open inside its sleep: the messages that come while
// the dialog is up are handled meanwhile, in order, and the thread spends no
// more than it does idle.

#include "common/deadline.h"
#include "common/tracecapture.h"
#include "devices/comthread.h"
#include "core/inboxnesting.h"
#include "core/messagerelay.h"
#include "core/servingwait.h"
#include "script/sendgate.h"

#include <QEventLoop>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>
#include <memory>
#include <vector>

namespace {

// A source of no worker that counts how often it was held and let go.
class CountingGate : public InputGate
{
public:
    void hold() override { ++m_iHolds; }
    void release() override { ++m_iReleases; }
    std::atomic<int> m_iHolds{0};
    std::atomic<int> m_iReleases{0};
};

// The CPU time the calling thread has spent so far, in milliseconds.
double threadCpuMs()
{
    timespec t = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A script's sleep: waits that serve the thread's events, a slice at a time,
// until fnDone() holds or iMs have passed.
template <typename Done>
void sleepServing(int iMs, Done &&fnDone)
{
    QDeadlineTimer deadline(iMs);
    while (!fnDone() && !deadline.hasExpired()) {
        const ServingWait wait;
        wait.serve(int(qBound(qint64(0), deadline.remainingTime(), qint64(50))));
    }
}

} // namespace

class TestMessageRelay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orderAcrossBatchesAndSteps_data();
    void orderAcrossBatchesAndSteps();
    void markHoldsAndReleases_data();
    void markHoldsAndReleases();
    void deliveryNamesItsFeeder();
    void nestedPassRunsAfterTheOuter_data();
    void nestedPassRunsAfterTheOuter();
    void inboxRunsEveryMessageInsideTheWait_data();
    void inboxRunsEveryMessageInsideTheWait();
    void twoInboxesNestEachToItsOwnBound();
    void aDialogInsideASleepCostsNoMoreThanIdle_data();
    void aDialogInsideASleepCostsNoMoreThanIdle();
    void sendGateWaits_data();
    void sendGateWaits();
};

void TestMessageRelay::orderAcrossBatchesAndSteps_data()
{
    QTest::addColumn<int>("messages");
    // A step (sealed and posted to the receiver) after every this many messages; 0: none.
    QTest::addColumn<int>("stepEvery");
    // The producer waits for every message of a round to arrive before the next round.
    QTest::addColumn<int>("rounds");
    // Messages of one kind in a row; posted this many at a time, and delivered
    // in runs, with batches.
    QTest::addColumn<int>("kindRun");
    QTest::addColumn<bool>("batches");
    QTest::newRow("one message") << 1 << 0 << 1 << 1 << false;
    QTest::newRow("one full batch") << int(MessageRelay::BatchSize) << 0 << 1 << 1 << false;
    QTest::newRow("several batches") << int(MessageRelay::BatchSize) * 3 + 7 << 0 << 1 << 1 << false;
    QTest::newRow("steps inside batches") << 1000 << 37 << 1 << 1 << false;
    QTest::newRow("a step after every message") << 300 << 1 << 1 << 1 << false;
    QTest::newRow("rounds of one message") << 20 << 0 << 20 << 1 << false;
    QTest::newRow("rounds of more than the kept batches")
        << int(MessageRelay::BatchSize) * int(MessageRelay::SpareBatches + 2) * 3 + 5 << 0 << 3 << 1 << false;
    QTest::newRow("rounds with steps") << 2000 << 53 << 4 << 1 << false;
    QTest::newRow("batches of one message") << 1 << 0 << 1 << 1 << true;
    QTest::newRow("batches larger than a delivery")
        << int(MessageRelay::BatchSize) * 3 + 7 << 0 << 1 << int(MessageRelay::BatchSize) + 9 << true;
    QTest::newRow("batches, the kind changing within a delivery") << 1000 << 0 << 1 << 7 << true;
    QTest::newRow("batches with steps, in rounds") << 2000 << 53 << 4 << 11 << true;
}

void TestMessageRelay::orderAcrossBatchesAndSteps()
{
    QFETCH(int, messages);
    QFETCH(int, stepEvery);
    QFETCH(int, rounds);
    QFETCH(int, kindRun);
    QFETCH(bool, batches);
    QObject receiver;
    QStringList lSeen;
    bool bOtherThread = false;
    bool bEmptyRun = false;
    std::atomic<int> iDelivered{0};
    std::atomic<bool> bAbandon{false};
    const auto take = [&](int iKind, const Message &mMsg) {
        bOtherThread |= QThread::currentThread() != receiver.thread();
        lSeen.append(QString::number(iKind) + mMsg.m_strPayload);
        ++iDelivered;
    };
    std::unique_ptr<MessageRelay> pRelay;
    if (batches) {
        pRelay = std::make_unique<MessageRelay>(&receiver, [&](int iKind, const MessageBatch &vMessages) {
            bEmptyRun |= vMessages.empty();
            for (const Message &mMsg : vMessages)
                take(iKind, mMsg);
        });
    } else {
        pRelay = std::make_unique<MessageRelay>(&receiver, MessageRelay::Deliver(take));
    }
    MessageRelay &relay = *pRelay;
    const auto kindOf = [kindRun](int i) { return i / kindRun % 3; };
    QStringList lExpected;
    for (int i = 0; i < messages; ++i) {
        lExpected.append(QString::number(kindOf(i)) + QString::number(i));
        if (stepEvery > 0 && (i + 1) % stepEvery == 0)
            lExpected.append(QStringLiteral("step %1").arg(i));
    }
    // The producer runs while the receiver's thread takes deliveries, so batches
    // are taken both while they fill and after.
    QThread *pProducer = QThread::create([&]() {
        MessageBatch vBatch;
        for (int i = 0; i < messages; ++i) {
            const Message mMsg(QStringLiteral("src"), QString(), QDateTime(), QString::number(i), QString());
            const bool bStep = stepEvery > 0 && (i + 1) % stepEvery == 0;
            const bool bRoundEnd = (i + 1) % (messages / rounds) == 0;
            if (!batches) {
                relay.post(kindOf(i), mMsg);
            } else {
                vBatch.push_back(mMsg);
                if (bStep || bRoundEnd || i + 1 == messages || kindOf(i + 1) != kindOf(i)) {
                    relay.post(kindOf(i), vBatch);
                    vBatch.clear();
                }
            }
            if (bStep) {
                relay.seal();
                QMetaObject::invokeMethod(
                    &receiver, [&lSeen, i]() { lSeen.append(QStringLiteral("step %1").arg(i)); }, Qt::QueuedConnection);
            }
            if (i % 50 == 0)
                QThread::yieldCurrentThread();
            if (bRoundEnd) {
                while (iDelivered < i + 1 && !bAbandon)
                    QThread::yieldCurrentThread();
            }
        }
    });
    pProducer->start();
    const bool bAll = QTest::qWaitFor([&]() { return pProducer->isFinished() && lSeen.size() == lExpected.size(); },
                                      testDeadlineMs());
    bAbandon = true;
    pProducer->wait();
    delete pProducer;
    QVERIFY(bAll);
    QCoreApplication::processEvents();
    QCOMPARE(lSeen, lExpected);
    QVERIFY(!bOtherThread);
    QVERIFY(!bEmptyRun);
}

void TestMessageRelay::markHoldsAndReleases_data()
{
    QTest::addColumn<qlonglong>("markBytes");
    QTest::addColumn<int>("markEntries");
    QTest::addColumn<int>("payloadBytes");
    QTest::addColumn<int>("messages");
    // Feeders the messages come from in turn (0: none).
    QTest::addColumn<int>("feeders");
    // The receiver's loop ends before any delivery.
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<int>("heldAfterPosting");
    // The first message delivered once no feeder is held any longer (-1: none held).
    QTest::addColumn<int>("releasedAt");
    const int B = int(MessageRelay::BatchSize);
    QTest::newRow("one below the mark") << 1000000LL << 1000 << 10 << 999 << 1 << false << 0 << -1;
    // 744, 488, 232 left after the deliveries: the third is below a quarter.
    QTest::newRow("entries reach the mark") << 1000000LL << 1000 << 10 << 1000 << 1 << false << 1 << 2 * B;
    QTest::newRow("bytes reach the mark") << 10000LL << 1000000 << 10 << 1000 << 1 << false << 1 << 2 * B;
    // The bytes hold at 400 messages; 232 left is a quarter of the entries, not of the bytes.
    QTest::newRow("both below a quarter") << 4000LL << 1000 << 10 << 1000 << 1 << false << 1 << 3 * B;
    QTest::newRow("mark of one: let go when empty") << 1000000LL << 1 << 10 << 2 * B + 88 << 1 << false << 1 << 2 * B;
    QTest::newRow("mark of one, one message") << 1000000LL << 1 << 0 << 1 << 1 << false << 1 << 0;
    QTest::newRow("each feeder held once") << 1000000LL << 1000 << 10 << 3000 << 3 << false << 3 << 10 * B;
    QTest::newRow("no feeder: nothing held") << 1000000LL << 10 << 10 << 1000 << 0 << false << 0 << -1;
    QTest::newRow("unbounded") << 0LL << 0 << 10 << 1000 << 1 << false << 0 << -1;
    QTest::newRow("receiver gone: nothing held") << 1000000LL << 10 << 10 << 1000 << 2 << true << 0 << -1;
}

void TestMessageRelay::markHoldsAndReleases()
{
    QFETCH(qlonglong, markBytes);
    QFETCH(int, markEntries);
    QFETCH(int, payloadBytes);
    QFETCH(int, messages);
    QFETCH(int, feeders);
    QFETCH(bool, stopFirst);
    QFETCH(int, heldAfterPosting);
    QFETCH(int, releasedAt);
    QObject receiver;
    std::vector<int> vHeldSeen;
    QStringList lSeen;
    MessageRelay *pRelay = nullptr;
    MessageRelay relay(&receiver, [&](int, const Message &mMsg) {
        vHeldSeen.push_back(pRelay->heldFeeders());
        lSeen.append(mMsg.m_strPayload);
    });
    pRelay = &relay;
    relay.setMark(qsizetype(markBytes), markEntries);
    // Gates of no worker: what is held shows in the relay's count and theirs.
    std::vector<std::shared_ptr<CountingGate>> vGates;
    for (int i = 0; i < feeders; ++i)
        vGates.push_back(std::make_shared<CountingGate>());
    if (stopFirst)
        relay.stopHolding();
    QStringList lExpected;
    const QString strFill(qMax(0, payloadBytes - 6), QLatin1Char('x'));
    for (int i = 0; i < messages; ++i) {
        lExpected.append(QString::number(i).rightJustified(6, QLatin1Char('0')).right(qMin(6, payloadBytes)) + strFill);
        relay.post(0, Message(QStringLiteral("src"), QString(), QDateTime(), lExpected.last(), QString()),
                   feeders > 0 ? vGates[size_t(i % feeders)] : nullptr);
    }
    QCOMPARE(relay.queuedEntries(), messages);
    QCOMPARE(relay.queuedBytes(), qsizetype(messages) * payloadBytes);
    QCOMPARE(relay.heldFeeders(), heldAfterPosting);
    NORVEX_TRY_COMPARE(lSeen.size(), messages);
    QCOMPARE(lSeen, lExpected);
    int iReleasedAt = -1;
    for (size_t i = 0; i < vHeldSeen.size() && heldAfterPosting > 0; ++i) {
        if (vHeldSeen[i] == 0) {
            iReleasedAt = int(i);
            break;
        }
    }
    QCOMPARE(iReleasedAt, releasedAt);
    QCOMPARE(relay.queuedEntries(), 0);
    QCOMPARE(relay.queuedBytes(), qsizetype(0));
    QCOMPARE(relay.peakEntries(), messages);
    QCOMPARE(relay.heldFeeders(), 0);
    // Each feeder held is held once and let go once.
    int iHeldGates = 0;
    for (const std::shared_ptr<CountingGate> &pGate : vGates) {
        QVERIFY(pGate->m_iHolds <= 1);
        QCOMPARE(pGate->m_iReleases.load(), pGate->m_iHolds.load());
        iHeldGates += pGate->m_iHolds;
    }
    QCOMPARE(iHeldGates, heldAfterPosting);
}

void TestMessageRelay::deliveryNamesItsFeeder()
{
    QObject receiver;
    std::vector<InputGate *> vSeen;
    MessageRelay relay(&receiver,
                       [&vSeen](int, const Message &) { vSeen.push_back(ComThread::deliveringGate().get()); });
    const auto pFeeder = std::make_shared<SendGate>();
    relay.setDeliveryFeeder(pFeeder);
    for (int i = 0; i < 3; ++i)
        relay.post(0, Message());
    NORVEX_TRY_COMPARE(vSeen.size(), size_t(3));
    for (InputGate *pSeen : vSeen)
        QCOMPARE(pSeen, pFeeder.get());
    QVERIFY(!ComThread::deliveringGate());
}

void TestMessageRelay::sendGateWaits_data()
{
    QTest::addColumn<int>("holds");
    // What lets the waiting send end.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("goes");
    QTest::newRow("free") << 0 << QString() << true;
    QTest::newRow("every holder lets go") << 2 << "release" << true;
    QTest::newRow("the GUI thread waits for the script") << 1 << "passing" << true;
    QTest::newRow("closed") << 1 << "close" << true;
    QTest::newRow("a stop on its way") << 1 << "stopping" << false;
    QTest::newRow("a stop before a hand-shake") << 1 << "stopping+passing" << false;
    QTest::newRow("told to stop waiting") << 1 << "end" << false;
}

void TestMessageRelay::sendGateWaits()
{
    QFETCH(int, holds);
    QFETCH(QString, action);
    QFETCH(bool, goes);
    SendGate gate;
    for (int i = 0; i < holds; ++i)
        gate.hold();
    std::atomic<int> iAsked{0};
    std::atomic<bool> bEnd{false};
    std::atomic<int> iResult{-1};
    std::unique_ptr<QThread> pThread(QThread::create([&]() {
        iResult = gate.waitToSend([&]() {
            ++iAsked;
            return !bEnd;
        });
    }));
    pThread->start();
    if (holds > 0) {
        // Waiting, and asking to go on meanwhile (the script's watchdog is held).
        NORVEX_TRY_VERIFY(gate.isWaiting() && iAsked > 0);
        if (action == QLatin1String("release")) {
            for (int i = 0; i < holds; ++i)
                gate.release();
        } else if (action == QLatin1String("passing")) {
            gate.setPassing(true);
        } else if (action == QLatin1String("close")) {
            gate.close();
        } else if (action == QLatin1String("stopping")) {
            gate.setStopping(true);
        } else if (action == QLatin1String("stopping+passing")) {
            gate.setStopping(true);
            gate.setPassing(true);
        } else {
            bEnd = true;
        }
    }
    QVERIFY(pThread->wait(QDeadlineTimer(testDeadlineMs())));
    QCOMPARE(iResult.load(), goes ? 1 : 0);
    QCOMPARE(gate.isWaiting(), false);
}

void TestMessageRelay::nestedPassRunsAfterTheOuter_data()
{
    QTest::addColumn<bool>("bOtherRelay");
    QTest::newRow("the same relay") << false;
    QTest::newRow("another relay of the thread") << true;
}

void TestMessageRelay::nestedPassRunsAfterTheOuter()
{
    QFETCH(bool, bOtherRelay);
    QObject receiver;
    QStringList lSeen;
    int iDepth = 0;
    int iMaxDepth = 0;
    auto deliver = [&](int, const Message &msg) {
        iMaxDepth = qMax(iMaxDepth, ++iDepth);
        lSeen.append(msg.m_strPayload);
        if (msg.m_strPayload == QLatin1String("a1"))
            QCoreApplication::processEvents();
        --iDepth;
    };
    MessageRelay relay(&receiver, deliver);
    MessageRelay other(&receiver, deliver);
    MessageRelay &second = bOtherRelay ? other : relay;
    const auto message = [](const char *pszText) {
        return Message(QStringLiteral("src"), QString(), QDateTime::currentDateTime(), QString::fromLatin1(pszText),
                       QString());
    };
    relay.post(0, message("a1"));
    relay.post(0, message("a2"));
    relay.seal();
    second.post(0, message("b1"));
    NORVEX_TRY_COMPARE(lSeen, (QStringList{"a1", "a2", "b1"}));
    QCOMPARE(iMaxDepth, 1);
}

void TestMessageRelay::inboxRunsEveryMessageInsideTheWait_data()
{
    QTest::addColumn<int>("iQueuedWith");
    QTest::addColumn<int>("iPostedDuring");
    QTest::newRow("queued with the one that waits") << 3 << 0;
    QTest::newRow("posted during the wait") << 0 << 3;
    QTest::newRow("both") << 2 << 2;
    QTest::newRow("more than a batch of each") << 300 << 300;
}

void TestMessageRelay::inboxRunsEveryMessageInsideTheWait()
{
    QFETCH(int, iQueuedWith);
    QFETCH(int, iPostedDuring);
    const auto message = [](const QString &strText) {
        return Message(QStringLiteral("src"), QString(), QDateTime::currentDateTime(), strText, QString());
    };
    QObject receiver;
    QStringList lSeen;
    int iDepth = 0;
    int iMaxDepth = 0;
    std::thread poster;
    MessageRelay *pRelay = nullptr;
    auto deliver = [&](int, const Message &msg) {
        iMaxDepth = qMax(iMaxDepth, ++iDepth);
        lSeen.append(msg.m_strPayload);
        if (msg.m_strPayload == QLatin1String("wait")) {
            // Another thread posts while the receiver waits, as a device does.
            poster = std::thread([&]() {
                for (int i = 0; i < iPostedDuring; ++i)
                    pRelay->post(0, message(QStringLiteral("d%1").arg(i)));
            });
            const int iAll = 1 + iQueuedWith + iPostedDuring;
            QDeadlineTimer deadline(testDeadlineMs());
            while (lSeen.size() < iAll && !deadline.hasExpired()) {
                const ServingWait wait;
                wait.serve(10);
            }
            lSeen.append(QStringLiteral("end"));
        }
        --iDepth;
    };
    MessageRelay relay(&receiver, deliver);
    relay.setInbox(QStringLiteral("inbox"));
    pRelay = &relay;
    relay.post(0, message(QStringLiteral("wait")));
    for (int i = 0; i < iQueuedWith; ++i)
        relay.post(0, message(QStringLiteral("q%1").arg(i)));
    QStringList lWant{QStringLiteral("wait")};
    for (int i = 0; i < iQueuedWith; ++i)
        lWant.append(QStringLiteral("q%1").arg(i));
    NORVEX_TRY_VERIFY(lSeen.contains(QStringLiteral("end")));
    poster.join();
    QCOMPARE(lSeen.mid(0, 1 + iQueuedWith), lWant);
    for (int i = 0; i < iPostedDuring; ++i)
        QCOMPARE(lSeen.at(1 + iQueuedWith + i), QStringLiteral("d%1").arg(i));
    QCOMPARE(lSeen.size(), 2 + iQueuedWith + iPostedDuring);
    QCOMPARE(lSeen.last(), QStringLiteral("end"));
    QCOMPARE(iMaxDepth, 2);
}

// Two scripts' inboxes on one thread: A waits in each of a flood of
// messages and nests up to its own bound; B's messages, posted while A is
// that deep, run at once inside A's innermost wait. A's bound is told once,
// B is never held.
void TestMessageRelay::twoInboxesNestEachToItsOwnBound()
{
    const auto message = [](const QString &strText) {
        return Message(QStringLiteral("src"), QString(), QDateTime::currentDateTime(), strText, QString());
    };
    TraceCapture trace;
    QObject receiver;
    QStringList lSeenA;
    QStringList lSeenB;
    QList<int> lADepthAtB;
    int iDepthA = 0;
    int iDeepestA = 0;
    bool bReleased = false;
    bool bPostedB = false;
    constexpr int kFlood = InboxNesting::kMaxDepth + 4;
    constexpr int kToB = 3;
    MessageRelay *pA = nullptr;
    MessageRelay *pB = nullptr;
    int iPostedA = 0;
    MessageRelay relayA(&receiver, MessageRelay::Deliver([&](int, const Message &msg) {
        lSeenA << msg.m_strPayload;
        iDeepestA = qMax(iDeepestA, ++iDepthA);
        // The next one comes while this one waits, as from a device.
        if (iPostedA < kFlood)
            pA->post(0, message(QStringLiteral("a%1").arg(iPostedA++)));
        if (iDepthA == InboxNesting::kMaxDepth && !bPostedB) {
            bPostedB = true;
            for (int i = 0; i < kToB; ++i)
                pB->post(0, message(QStringLiteral("b%1").arg(i)));
        }
        QDeadlineTimer deadline(testDeadlineMs());
        while (!bReleased && !deadline.hasExpired()) {
            const ServingWait wait;
            wait.serve(5);
        }
        --iDepthA;
    }));
    MessageRelay relayB(&receiver, MessageRelay::Deliver([&](int, const Message &msg) {
        lSeenB << msg.m_strPayload;
        lADepthAtB << iDepthA;
        if (lSeenB.size() == kToB)
            bReleased = true;
    }));
    relayA.setInbox(QStringLiteral("A"));
    relayB.setInbox(QStringLiteral("B"));
    pB = &relayB;
    pA = &relayA;
    QStringList lWantA;
    for (int i = 0; i < kFlood; ++i)
        lWantA << QStringLiteral("a%1").arg(i);
    relayA.post(0, message(QStringLiteral("a%1").arg(iPostedA++)));
    NORVEX_TRY_COMPARE(lSeenA.size(), kFlood);
    QCOMPARE(lSeenA, lWantA);
    QCOMPARE(iDeepestA, InboxNesting::kMaxDepth);
    QCOMPARE(lSeenB, QStringList({"b0", "b1", "b2"}));
    QCOMPARE(lADepthAtB, QList<int>({InboxNesting::kMaxDepth, InboxNesting::kMaxDepth, InboxNesting::kMaxDepth}));
    QCOMPARE(trace.count(QStringLiteral("A: its messages wait until a wait of a script returns: 16 inbox deliveries wait")),
             1);
    QCOMPARE(trace.count(QStringLiteral("B: ")), 0);
}

void TestMessageRelay::aDialogInsideASleepCostsNoMoreThanIdle_data()
{
    QTest::addColumn<bool>("bDialog");
    QTest::newRow("a dialog's loop open inside the sleep") << true;
    QTest::newRow("the sleep alone") << false;
}

void TestMessageRelay::aDialogInsideASleepCostsNoMoreThanIdle()
{
    // The first message's sleep lasts until the kDuring messages a device
    // sends meanwhile, one every 100 ms, were handled; with a dialog, that
    // dialog's loop, opened by a click the sleep serves, is up that long.
    // Each later message sleeps 200 ms, nested in what runs then. The
    // thread's CPU time over that window is the promise, under a generous
    // share of it: idle it is a few per cent, a delivery handed back at once
    // by a loop that serves no round of the waits keeps a core busy.
    QFETCH(bool, bDialog);
    constexpr int kDuring = 5;
    const auto message = [](const QString &strText) {
        return Message(QStringLiteral("src"), QString(), QDateTime::currentDateTime(), strText, QString());
    };
    QObject receiver;
    QStringList lSeen;
    int iDuring = 0;
    std::atomic<bool> bWindowOpen{false};
    double dCpuMs = 0;
    qint64 iWallMs = 0;
    QEventLoop *pDialog = nullptr;
    const auto window = [&](const std::function<void()> &fnServe) {
        const double dCpuStart = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        bWindowOpen = true;
        fnServe();
        bWindowOpen = false;
        iWallMs = qMax<qint64>(1, wall.elapsed());
        dCpuMs = threadCpuMs() - dCpuStart;
    };
    MessageRelay relay(&receiver, MessageRelay::Deliver([&](int, const Message &msg) {
        lSeen.append(msg.m_strPayload);
        if (lSeen.size() > 1) {
            if (bWindowOpen && ++iDuring == kDuring && pDialog)
                pDialog->quit();
            sleepServing(200, [] { return false; });
            return;
        }
        const auto handled = [&] { return iDuring >= kDuring; };
        if (!bDialog) {
            window([&] { sleepServing(testDeadlineMs(), handled); });
            return;
        }
        // The user opens a dialog while the script sleeps, after the sleep
        // served a round.
        bool bClosed = false;
        QTimer::singleShot(30, &receiver, [&] {
                window([&] {
                    QEventLoop dialog;
                    pDialog = &dialog;
                    QTimer::singleShot(testDeadlineMs(), &dialog, &QEventLoop::quit);
                    dialog.exec();
                    pDialog = nullptr;
                });
                bClosed = true;
            });
        sleepServing(2 * testDeadlineMs(), [&] { return bClosed; });
    }));
    relay.setInbox(QStringLiteral("inbox"));
    relay.post(0, message(QStringLiteral("m0")));
    // The device, from a thread of its own, once the window is open.
    std::thread device([&] {
        const QDeadlineTimer deadline(testDeadlineMs());
        while (!bWindowOpen && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 1; i <= kDuring; ++i) {
            relay.post(0, message(QStringLiteral("m%1").arg(i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const bool bDone = QTest::qWaitFor([&] { return iWallMs > 0; }, 2 * testDeadlineMs());
    device.join();
    QVERIFY(bDone);
    qInfo().noquote() << QStringLiteral("%1 ms of CPU in %2 ms, %3 messages handled meanwhile")
                             .arg(dCpuMs, 0, 'f', 1)
                             .arg(iWallMs)
                             .arg(iDuring);
    NORVEX_TRY_COMPARE(lSeen.size(), qsizetype(1 + kDuring));
    QCOMPARE(lSeen, QStringList({"m0", "m1", "m2", "m3", "m4", "m5"}));
    QCOMPARE(iDuring, kDuring);
    QVERIFY2(dCpuMs < 0.25 * double(iWallMs),
             qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(dCpuMs, 0, 'f', 1).arg(iWallMs)));
}

QTEST_MAIN(TestMessageRelay)
#include "tst_messagerelay.moc"
