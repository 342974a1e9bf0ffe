// Delivery passes: a road's later delivery waits for its own pass, an inbox's
// runs inside its receiver's wait up to a bound, and what a pass kept goes
// when its code waits.

#include "core/deliverypass.h"
#include "core/servingwait.h"

#include "common/deadline.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>

namespace {

// An inbox the way the relays make one: a delivery takes the first message
// queued when its turn has come, else it comes again once the innermost
// inbox pass has ended.
struct Inbox
{
    QStringList *plSeen;
    std::function<void(const QString &)> fnHandle;
    std::deque<QString> dqQueued;

    void deliver(const QString &strWhat)
    {
        dqQueued.push_back(strWhat);
        deliverOne();
    }

    void deliverOne()
    {
        if (!DeliveryPass::inboxTurn([this]() { deliverOne(); }))
            return;
        if (dqQueued.empty())
            return;
        const DeliveryPass pass(this, nullptr, DeliveryPass::Kind::Inbox);
        const QString strWhat = dqQueued.front();
        dqQueued.pop_front();
        *plSeen << strWhat;
        if (fnHandle)
            fnHandle(strWhat);
    }
};

} // namespace

class TestDeliveryPass : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRoadWaitsForItsOwnPassOnly();
    void anInboxRunsInsideItsReceiversWait();
    void inboxPassesNestUpToTheBound();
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
    Inbox inbox{&lSeen, nullptr, {}};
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
        QCOMPARE(DeliveryPass::inboxPasses(), 1);
    };
    inbox.deliver(QStringLiteral("m1"));
    QCOMPARE(lSeen, QStringList({"m1", "m2", "road", "m3"}));
    QCOMPARE(DeliveryPass::inboxPasses(), 0);
}

// Each delivery of a flood waits inside its own: past the bound the next ones
// wait until the innermost returns, then run there, in the order they came.
void TestDeliveryPass::inboxPassesNestUpToTheBound()
{
    QStringList lSeen;
    Inbox inbox{&lSeen, nullptr, {}};
    int iNext = 1;
    int iDeepest = 0;
    const int iFlood = 3 * DeliveryPass::kMaxInboxNesting;
    inbox.fnHandle = [&](const QString &) {
        iDeepest = qMax(iDeepest, DeliveryPass::inboxPasses());
        const ServingWait wait;
        // Two more arrive while each one waits.
        for (int i = 0; i < 2 && iNext < iFlood; ++i)
            inbox.deliver(QString::number(iNext++));
    };
    inbox.deliver(QStringLiteral("0"));
    QCOMPARE(iDeepest, DeliveryPass::kMaxInboxNesting);
    QCOMPARE(lSeen.size(), iFlood);
    QStringList lSorted = lSeen;
    std::sort(lSorted.begin(), lSorted.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    QCOMPARE(lSeen, lSorted);
    QCOMPARE(DeliveryPass::inboxPasses(), 0);
}

QTEST_GUILESS_MAIN(TestDeliveryPass)
#include "tst_deliverypass.moc"
