// The flow control every bounded queue of the road shares: a feeder is held once
// while the queue is at or above its mark (bytes or entries) and let go once
// the queue is down to a quarter of both; an unbounded queue holds nobody. A
// queue whose holding is off (a device without a connection) hands back those
// it held and holds nobody until it is on again, full or not. The queue's own
// source stays held from the mark until the queue is low.

#include "core/flowcontrol.h"

#include <QtTest>

#include <memory>

namespace {

// Counts how often it was held and let go.
class CountingGate : public InputGate
{
public:
    void hold() override { ++m_iHolds; }
    void release() override { ++m_iReleases; }
    int m_iHolds = 0;
    int m_iReleases = 0;
};

} // namespace

class TestFlowPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void feedersHeldFromMarkToQuarter_data();
    void feedersHeldFromMarkToQuarter();
    void holdingOffHandsBackAndHoldsNone();
    void ownSourceHeldUntilLow_data();
    void ownSourceHeldUntilLow();
};

void TestFlowPolicy::feedersHeldFromMarkToQuarter_data()
{
    QTest::addColumn<qlonglong>("markBytes");
    QTest::addColumn<qlonglong>("markEntries");
    // The queue when a feeder asks to be held, and whether it is.
    QTest::addColumn<qlonglong>("bytes");
    QTest::addColumn<qlonglong>("entries");
    QTest::addColumn<bool>("held");
    // The queue after a drain, and whether the feeder is let go then.
    QTest::addColumn<qlonglong>("bytesAfter");
    QTest::addColumn<qlonglong>("entriesAfter");
    QTest::addColumn<bool>("released");
    QTest::newRow("below the mark") << 1000LL << 100LL << 999LL << 99LL << false << 0LL << 0LL << false;
    QTest::newRow("bytes at the mark") << 1000LL << 100LL << 1000LL << 1LL << true << 250LL << 25LL << true;
    QTest::newRow("entries at the mark") << 1000LL << 100LL << 10LL << 100LL << true << 250LL << 25LL << true;
    QTest::newRow("bytes above a quarter") << 1000LL << 100LL << 1000LL << 1LL << true << 251LL << 0LL << false;
    QTest::newRow("entries above a quarter") << 1000LL << 100LL << 1000LL << 1LL << true << 0LL << 26LL << false;
    QTest::newRow("unbounded") << 0LL << 0LL << 1000000LL << 1000000LL << false << 0LL << 0LL << false;
    QTest::newRow("mark of one entry") << 1000LL << 1LL << 0LL << 1LL << true << 0LL << 0LL << true;
}

void TestFlowPolicy::feedersHeldFromMarkToQuarter()
{
    QFETCH(qlonglong, markBytes);
    QFETCH(qlonglong, markEntries);
    QFETCH(qlonglong, bytes);
    QFETCH(qlonglong, entries);
    QFETCH(bool, held);
    QFETCH(qlonglong, bytesAfter);
    QFETCH(qlonglong, entriesAfter);
    QFETCH(bool, released);
    FlowControl flow(QueueMark{markBytes, markEntries});
    const auto pGate = std::make_shared<CountingGate>();
    QCOMPARE(flow.holdFeeder(pGate, bytes, entries), held);
    // Asked again while still full: held once all the same.
    QCOMPARE(flow.holdFeeder(pGate, bytes, entries), held);
    QCOMPARE(pGate->m_iHolds, held ? 1 : 0);
    QCOMPARE(flow.heldFeeders(), held ? 1 : 0);
    const FlowControl::Feeders vLow = flow.takeFeedersIfLow(bytesAfter, entriesAfter);
    FlowControl::release(vLow);
    QCOMPARE(pGate->m_iReleases, released ? 1 : 0);
    QCOMPARE(flow.heldFeeders(), held && !released ? 1 : 0);
    // Whatever is still held goes when the queue goes.
    FlowControl::release(flow.takeFeeders());
    QCOMPARE(pGate->m_iReleases, pGate->m_iHolds);
}

void TestFlowPolicy::holdingOffHandsBackAndHoldsNone()
{
    FlowControl flow(QueueMark{100, 10});
    const auto pFirst = std::make_shared<CountingGate>();
    const auto pSecond = std::make_shared<CountingGate>();
    QVERIFY(flow.holdFeeder(pFirst, 100, 1));
    QVERIFY(flow.holdFeeder(pSecond, 100, 1));
    // The connection goes: both are let go at once, though the queue is full.
    FlowControl::release(flow.setHolding(false));
    QCOMPARE(pFirst->m_iReleases, 1);
    QCOMPARE(pSecond->m_iReleases, 1);
    QVERIFY(!flow.holding());
    QVERIFY(!flow.holdFeeder(pFirst, 1000, 100));
    QCOMPARE(pFirst->m_iHolds, 1);
    QCOMPARE(flow.heldFeeders(), 0);
    // Connected again: held while full, not before.
    QVERIFY(flow.setHolding(true).empty());
    QVERIFY(!flow.holdFeeder(pFirst, 10, 1));
    QVERIFY(flow.holdFeeder(pFirst, 1000, 1));
    QCOMPARE(pFirst->m_iHolds, 2);
    FlowControl::release(flow.takeFeedersIfLow(0, 0));
    QCOMPARE(pFirst->m_iReleases, 2);
}

void TestFlowPolicy::ownSourceHeldUntilLow_data()
{
    QTest::addColumn<QList<qlonglong>>("sizes");
    // Whether the source is held after each size (bytes; one entry each step).
    QTest::addColumn<QList<bool>>("held");
    // Mark: 100 bytes.
    QTest::newRow("up and down") << QList<qlonglong>{50, 100, 60, 26, 25, 50}
                                 << QList<bool>{false, true, true, true, false, false};
    QTest::newRow("never full") << QList<qlonglong>{99, 0, 99} << QList<bool>{false, false, false};
    QTest::newRow("full twice") << QList<qlonglong>{120, 0, 100, 30, 10} << QList<bool>{true, false, true, true, false};
}

void TestFlowPolicy::ownSourceHeldUntilLow()
{
    QFETCH(QList<qlonglong>, sizes);
    QFETCH(QList<bool>, held);
    FlowControl flow(QueueMark{100, 1000});
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const bool bWasHeld = flow.sourceHeld();
        // The queue grows (it may hold its source) or shrinks (it may let it go).
        const bool bGrows = i == 0 || sizes[i] > sizes[i - 1];
        if (bGrows)
            flow.holdSource(sizes[i], 1);
        else
            QCOMPARE(flow.releaseSource(sizes[i], 1), bWasHeld && !held[i]);
        QVERIFY2(flow.sourceHeld() == held[i], qPrintable(QStringLiteral("step %1").arg(i)));
    }
}

QTEST_APPLESS_MAIN(TestFlowPolicy)
#include "tst_flowpolicy.moc"
