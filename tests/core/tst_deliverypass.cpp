// Delivery passes: a road's later delivery waits for its own pass, an inbox's
// runs inside the waits of its thread up to its own bound and the stack's,
// and what a pass kept goes when its code waits.

#include "core/deliverypass.h"
#include "core/inboxnesting.h"
#include "core/servingwait.h"
#include "core/threadstack.h"

#include "common/deadline.h"
#include "common/sanitized.h"
#include "common/tracecapture.h"

#include <QTest>
#include <QThread>

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>

namespace {

// An inbox the way the relays make one: a delivery takes the first message
// queued when the inbox's turn has come, else it comes again once the pass
// that holds it has ended.
struct Inbox
{
    Inbox(QString strName, QStringList *plSeen)
        : strName(std::move(strName))
        , plSeen(plSeen)
    {
    }

    void deliver(const QString &strWhat)
    {
        dqQueued.push_back(strWhat);
        deliverOne();
    }

    void deliverOne()
    {
        if (!nesting.turn(strName, [this]() { deliverOne(); }))
            return;
        if (dqQueued.empty())
            return;
        const InboxNesting::Pass pass(nesting, nullptr);
        const QString strWhat = dqQueued.front();
        dqQueued.pop_front();
        *plSeen << strWhat;
        if (fnHandle)
            fnHandle(strWhat);
        if (dqQueued.empty())
            nesting.settled();
    }

    const QString strName;
    QStringList *const plSeen;
    std::function<void(const QString &)> fnHandle;
    std::deque<QString> dqQueued;
    InboxNesting nesting{this};
};

// Whether the numbers of lSeen run 0, 1, 2, ... up to iCount - 1.
bool inOrder(const QStringList &lSeen, int iCount)
{
    if (lSeen.size() != iCount)
        return false;
    for (int i = 0; i < iCount; ++i) {
        if (lSeen.at(i) != QString::number(i))
            return false;
    }
    return true;
}

} // namespace

class TestDeliveryPass : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRoadWaitsForItsOwnPassOnly();
    void anInboxRunsInsideItsReceiversWait();
    void anInboxNestsUpToItsOwnBound();
    void stackRoomBoundsEveryInboxOfTheThread();
    void whatWaitsForStackRoomAsksAtAnyWaitsReturn();
};

// A pass of source A whose receiver waits: a delivery of source B runs inside
// the wait, a later one of A waits for A's pass to end, and what A's pass kept
// for its end goes when its code begins to wait.
void TestDeliveryPass::aRoadWaitsForItsOwnPassOnly()
{
    int iSourceA = 0;
    int iSourceB = 0;
    QStringList lSeen;
    // A delivery the way the queues make it: put off while its source's pass runs.
    std::function<void(const void *, QString)> deliver = [&](const void *pSource, const QString &strWhat) {
        if (DeliveryPass::putOff(pSource, [&deliver, pSource, strWhat]() { deliver(pSource, strWhat); }))
            return;
        const DeliveryPass pass(pSource);
        lSeen << strWhat;
        DeliveryPass::atPassEnd([&lSeen, strWhat]() { lSeen << strWhat + QStringLiteral(" kept"); });
    };
    {
        const DeliveryPass pass(&iSourceA);
        lSeen << QStringLiteral("a1");
        DeliveryPass::atPassEnd([&lSeen]() { lSeen << QStringLiteral("a1 kept"); });
        QVERIFY(DeliveryPass::inPass());
        {
            const ServingWait wait;
            QCOMPARE(lSeen, QStringList({"a1", "a1 kept"}));
            QVERIFY(!DeliveryPass::inPass());
            deliver(&iSourceB, QStringLiteral("b1"));
            deliver(&iSourceA, QStringLiteral("a2"));
            deliver(&iSourceB, QStringLiteral("b2"));
        }
        QVERIFY(DeliveryPass::inPass());
        QCOMPARE(lSeen, QStringList({"a1", "a1 kept", "b1", "b1 kept", "b2", "b2 kept"}));
    }
    QCOMPARE(lSeen, QStringList({"a1", "a1 kept", "b1", "b1 kept", "b2", "b2 kept", "a2", "a2 kept"}));
    QVERIFY(!DeliveryPass::inPass());
}


// A script waits inside the delivery of its first message: its next ones run
// inside that wait, in order, and a road's pass beside them too.
void TestDeliveryPass::anInboxRunsInsideItsReceiversWait()
{
    QStringList lSeen;
    Inbox inbox(QStringLiteral("inbox"), &lSeen);
    int iRoad = 0;
    inbox.fnHandle = [&](const QString &strWhat) {
        if (strWhat != QLatin1String("m1"))
            return;
        const ServingWait wait;
        inbox.deliver(QStringLiteral("m2"));
        {
            const DeliveryPass road(&iRoad);
            lSeen << QStringLiteral("road");
        }
        inbox.deliver(QStringLiteral("m3"));
        QCOMPARE(inbox.nesting.depth(), 1);
    };
    inbox.deliver(QStringLiteral("m1"));
    QCOMPARE(lSeen, QStringList({"m1", "m2", "road", "m3"}));
    QCOMPARE(inbox.nesting.depth(), 0);
}

// Script A waits in every message of a flood, two more arriving in each wait;
// script B answers at once. A nests up to its own bound, then its next ones
// wait until its innermost returns and run there, in the order they came,
// and the bound is told once. B's messages run at once inside A's innermost
// wait, also while A is at its bound: A's passes are not B's. A second
// flood is a second episode, told once more.
void TestDeliveryPass::anInboxNestsUpToItsOwnBound()
{
    TraceCapture trace;
    QStringList lSeenA;
    QStringList lSeenB;
    Inbox inboxA(QStringLiteral("A"), &lSeenA);
    Inbox inboxB(QStringLiteral("B"), &lSeenB);
    const int iFlood = 3 * InboxNesting::kMaxDepth;
    int iNext = 0;
    int iDeepestA = 0;
    int iDeepestB = 0;
    QList<int> lADepthAtB;
    inboxA.fnHandle = [&](const QString &) {
        iDeepestA = qMax(iDeepestA, inboxA.nesting.depth());
        const ServingWait wait;
        for (int i = 0; i < 2 && iNext < iFlood; ++i)
            inboxA.deliver(QString::number(iNext++));
        // B's message comes in the same wait.
        inboxB.deliver(QStringLiteral("b"));
    };
    inboxB.fnHandle = [&](const QString &) {
        iDeepestB = qMax(iDeepestB, inboxB.nesting.depth());
        lADepthAtB << inboxA.nesting.depth();
    };
    for (int iEpisode = 1; iEpisode <= 2; ++iEpisode) {
        lSeenA.clear();
        lSeenB.clear();
        lADepthAtB.clear();
        iNext = 0;
        inboxA.deliver(QString::number(iNext++));
        QCOMPARE(iDeepestA, InboxNesting::kMaxDepth);
        QVERIFY2(inOrder(lSeenA, iFlood), qPrintable(lSeenA.join(u' ')));
        QCOMPARE(inboxA.nesting.depth(), 0);
        // One message of B for each of A, each at once inside A's wait.
        QCOMPARE(lSeenB.size(), iFlood);
        QCOMPARE(lADepthAtB.size(), iFlood);
        QCOMPARE(iDeepestB, 1);
        QVERIFY(lADepthAtB.contains(InboxNesting::kMaxDepth));
        QCOMPARE(trace.count(QStringLiteral("A: its messages wait until a wait of a script returns: 16 inbox "
                                            "deliveries wait, one inside the other")),
                 iEpisode);
        QCOMPARE(trace.count(QStringLiteral("B: ")), 0);
    }
}

// On a thread of a 2 MiB stack, two scripts that wait in every message of a
// flood, each level taking a large frame: the inboxes nest only while the
// stack has more than its share (ThreadStack::margin) left, whoever's passes
// fill it, and every message runs once and in order. Without that bound the
// flood would nest 2 x 16 levels and overrun the stack.
void TestDeliveryPass::stackRoomBoundsEveryInboxOfTheThread()
{
    constexpr std::size_t kLevel = 128 * 1024;
    constexpr uint kStack = 2 * 1024 * 1024;
    std::size_t uMargin = 0;
    QStringList lSeenA;
    QStringList lSeenB;
    std::size_t uLeast = std::numeric_limits<std::size_t>::max();
    int iDeepestA = 0;
    int iDeepestB = 0;
    const int iFlood = 4 * InboxNesting::kMaxDepth;
    QThread *pThread = QThread::create([&]() {
        uMargin = ThreadStack::margin();
        Inbox inboxA(QStringLiteral("A"), &lSeenA);
        Inbox inboxB(QStringLiteral("B"), &lSeenB);
        int iNextA = 0;
        int iNextB = 0;
        const auto level = [&](Inbox &inbox) {
            uLeast = std::min(uLeast, ThreadStack::room());
            iDeepestA = qMax(iDeepestA, inboxA.nesting.depth());
            iDeepestB = qMax(iDeepestB, inboxB.nesting.depth());
            // The frames of a script call, in one.
            auto *pFrame = static_cast<volatile char *>(__builtin_alloca(kLevel));
            for (std::size_t i = 0; i < kLevel; i += 4096)
                pFrame[i] = char(i);
            const ServingWait wait;
            // The other script's message first, then one of its own.
            if (&inbox == &inboxA) {
                if (iNextB < iFlood)
                    inboxB.deliver(QString::number(iNextB++));
                if (iNextA < iFlood)
                    inboxA.deliver(QString::number(iNextA++));
            } else {
                if (iNextA < iFlood)
                    inboxA.deliver(QString::number(iNextA++));
                if (iNextB < iFlood)
                    inboxB.deliver(QString::number(iNextB++));
            }
        };
        inboxA.fnHandle = [&](const QString &) { level(inboxA); };
        inboxB.fnHandle = [&](const QString &) { level(inboxB); };
        inboxA.deliver(QString::number(iNextA++));
    });
    pThread->setStackSize(kStack);
    pThread->start();
    QVERIFY(pThread->wait(testDeadlineMs()));
    delete pThread;
    // The share of the thread's own stack, not of a main thread's.
    QCOMPARE(uMargin, std::size_t(kStack / (Sanitized ? 2 : 4)));
    QVERIFY2(inOrder(lSeenA, iFlood), qPrintable(lSeenA.join(u' ')));
    QVERIFY2(inOrder(lSeenB, iFlood), qPrintable(lSeenB.join(u' ')));
    QVERIFY(iDeepestA >= 2);
    QVERIFY(iDeepestB >= 2);
    QVERIFY2(iDeepestA + iDeepestB < 2 * InboxNesting::kMaxDepth, qPrintable(QString::number(iDeepestA + iDeepestB)));
    // A level began only with the margin left, less the few frames of its start.
    QVERIFY2(uLeast + 64 * 1024 >= uMargin, qPrintable(QString::number(uLeast)));
}

// What waits for the stack's room is not tied to the wait it came in: it
// asks again once any wait returns, in the order put off, and goes at once
// where no wait is open.
void TestDeliveryPass::whatWaitsForStackRoomAsksAtAnyWaitsReturn()
{
    QStringList lAsked;
    QVERIFY(!DeliveryPass::whenStackHasRoom([&]() { lAsked << QStringLiteral("none open"); }));
    {
        const DeliveryPass::Suspension outer;
        QVERIFY(DeliveryPass::whenStackHasRoom([&]() { lAsked << QStringLiteral("inbox"); }));
        {
            const DeliveryPass::Suspension inner;
            QVERIFY(DeliveryPass::whenStackHasRoom([&]() { lAsked << QStringLiteral("roads"); }));
        }
        QCOMPARE(lAsked, QStringList({QStringLiteral("inbox"), QStringLiteral("roads")}));
    }
    QCOMPARE(lAsked.size(), 2);
}

QTEST_GUILESS_MAIN(TestDeliveryPass)
#include "tst_deliverypass.moc"
