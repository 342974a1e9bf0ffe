// The arithmetic of a road's budgets, without a road: the rounds of a
// message going round a loop, what a road may keep alive, the shares of a
// send's deliveries.

#include "core/roadbudgets.h"

#include <QtTest>

using namespace RoadBudgets;

Q_DECLARE_METATYPE(RoadBudgets::Verdict)

class TestRoadBudgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundsOfALoop_data();
    void roundsOfALoop();
    void whatARoadMayKeep_data();
    void whatARoadMayKeep();
    void sharesAndSums_data();
    void sharesAndSums();
};

void TestRoadBudgets::roundsOfALoop_data()
{
    // A message going round: the bytes of each send in the first round and
    // what each send adds to them, the messages it is, the sends of a round
    // (items on the loop), the rounds it makes; the verdict on the last send
    // and the round it falls in (0: none cut).
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("growth");
    QTest::addColumn<qint64>("messages");
    QTest::addColumn<int>("items");
    QTest::addColumn<qint64>("rounds");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<qint64>("cutInRound");
    QTest::newRow("a line padded 27 rounds") << qint64(2) << qint64(2) << qint64(1) << 2 << qint64(27)
                                             << Verdict::Passes << qint64(0);
    // A burst going round as one (no item between hands its lines on one by
    // one) grows a budget of growth in a few rounds: it has kGrowthSends.
    QTest::newRow("3,000 lines padded 15 rounds as one") << qint64(6000) << qint64(6000) << qint64(3000) << 2
                                                         << qint64(15) << Verdict::Passes << qint64(0);
    QTest::newRow("ping-pong of 300,000 rounds") << qint64(20) << qint64(0) << qint64(1) << 2 << qint64(300000)
                                                 << Verdict::Passes << qint64(0);
    QTest::newRow("60,000 rounds of 8 KiB") << qint64(16400) << qint64(0) << qint64(1) << 2 << qint64(60000)
                                            << Verdict::Passes << qint64(0);
    const qint64 iForEver = qint64(1) << 22;
    QTest::newRow("a flat loop without end") << qint64(20) << qint64(0) << qint64(1) << 2 << iForEver
                                             << Verdict::RoundAndRound << kLoopSends / 2 + 1;
    const qint64 iMiB = qint64(1) << 20;
    QTest::newRow("a flat loop of 1 MiB messages") << iMiB << qint64(0) << qint64(1) << 2 << iForEver
                                                   << Verdict::RoundAndRound << kLoopWork / (iMiB + kMessageWork) / 2 + 1;
    // Four characters a round: cut after some 2,000 rounds, a few MB.
    QTest::newRow("a line growing for ever") << qint64(10) << qint64(8) << qint64(1) << 2 << iForEver
                                             << Verdict::Grew << qint64(-1);
    // 10,000 lines going round as one: cut after kGrowthSends growing sends,
    // counted from its second round.
    QTest::newRow("a burst growing for ever") << qint64(100000) << qint64(80000) << qint64(10000) << 2
                                              << iForEver << Verdict::Grew << kGrowthSends / 2 + 2;
}

void TestRoadBudgets::roundsOfALoop()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, growth);
    QFETCH(qint64, messages);
    QFETCH(int, items);
    QFETCH(qint64, rounds);
    QFETCH(Verdict, verdict);
    QFETCH(qint64, cutInRound);
    LoopCount count;
    Verdict eLast = Verdict::Passes;
    qint64 iRound = 1;
    for (; iRound <= rounds && eLast == Verdict::Passes; ++iRound) {
        const qint64 iBytes = bytes + growth * (iRound - 1);
        for (int i = 0; i < items && eLast == Verdict::Passes; ++i)
            eLast = countRound(count, workOf(iBytes, messages), messages, growth > 0 && iRound > 1);
    }
    QCOMPARE(eLast, verdict);
    if (cutInRound > 0)
        QCOMPARE(iRound - 1, cutInRound);
    if (verdict == Verdict::Grew && messages == 1) {
        // Cut once its growing sends handed on the budget of growth, long
        // before the message itself is large.
        QVERIFY2(count.iGrowthWork > kGrowthWork && count.iGrowthWork <= 2 * kGrowthWork,
                 qPrintable(QString::number(count.iGrowthWork)));
        QVERIFY2(iRound < 4096, qPrintable(QString::number(iRound)));
    }
}

void TestRoadBudgets::whatARoadMayKeep_data()
{
    QTest::addColumn<qint64>("held");
    QTest::addColumn<qint64>("more");
    QTest::addColumn<bool>("may");
    QTest::newRow("nothing yet") << qint64(0) << qint64(1024) << true;
    QTest::newRow("up to the bound") << kHeldBytes - 10 << qint64(10) << true;
    QTest::newRow("past the bound") << kHeldBytes - 10 << qint64(11) << false;
    QTest::newRow("no overflow") << kHeldBytes << kTop << false;
}

void TestRoadBudgets::whatARoadMayKeep()
{
    QFETCH(qint64, held);
    QFETCH(qint64, more);
    QFETCH(bool, may);
    QCOMPARE(mayKeep(held, more), may);
}

void TestRoadBudgets::sharesAndSums_data()
{
    QTest::addColumn<qint64>("base");
    QTest::addColumn<qint64>("shares");
    QTest::addColumn<qint64>("share");
    QTest::newRow("one delivery takes all") << qint64(1000) << qint64(1) << qint64(1000);
    QTest::newRow("four deliveries") << qint64(1000) << qint64(4) << qint64(250);
    QTest::newRow("none known: as one") << qint64(1000) << qint64(0) << qint64(1000);
    QTest::newRow("overspent: nothing") << qint64(-5) << qint64(2) << qint64(0);
}

void TestRoadBudgets::sharesAndSums()
{
    QFETCH(qint64, base);
    QFETCH(qint64, shares);
    QFETCH(qint64, share);
    QCOMPARE(shareOf(base, shares), share);
    QCOMPARE(added(kTop - 1, 5), kTop);
    QCOMPARE(copiesOf(kTop / 2, 3), kTop);
    QCOMPARE(workOf(100, 2), 100 + 2 * kMessageWork);
}

QTEST_GUILESS_MAIN(TestRoadBudgets)
#include "tst_roadbudgets.moc"
