// The arithmetic of a road's budgets, without a road: the rounds of a
// message going round a loop, what a road may keep alive, the shares of a
// send's deliveries, what is left of a branch and what an item's output
// brings it.

#include "core/roadbudgets.h"

#include <QtTest>

#include <deque>
#include <memory>
#include <vector>

using namespace RoadBudgets;

Q_DECLARE_METATYPE(RoadBudgets::Verdict)
Q_DECLARE_METATYPE(RoadBudgets::PathSide)

class TestRoadBudgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundsOfALoop_data();
    void roundsOfALoop();
    void growthIsCountedForEachMessage_data();
    void growthIsCountedForEachMessage();
    void aLoopCountsAcrossItsMessages_data();
    void aLoopCountsAcrossItsMessages();
    void whatARoadMayKeep_data();
    void whatARoadMayKeep();
    void sharesAndSums_data();
    void sharesAndSums();
    void whatIsLeftOfABranch_data();
    void whatIsLeftOfABranch();
    void whatAnItemMakesBringsItsBranch_data();
    void whatAnItemMakesBringsItsBranch();
    void aSendSpendsItsBranchAndPool_data();
    void aSendSpendsItsBranchAndPool();
    void messagesHandedOnTogetherCountEachInTheirLoop();
    void aConversationFoldedIntoAnotherGoesOnInIt();
    void aBurstFoldedIntoRunsIsCutAsOne();
    void aLoopCountsWhatItsRoadsPutOff();
    void theBoundsOfALoopThroughAnInbox_data();
    void theBoundsOfALoopThroughAnInbox();
    void aConversationGivesBackOnlyItsOwn_data();
    void aConversationGivesBackOnlyItsOwn();
    void theJudgeOfASend_data();
    void theJudgeOfASend();
    void aLoopThatRanAwayLetsWhatEndsThrough_data();
    void aLoopThatRanAwayLetsWhatEndsThrough();
    void aLoopIsForgottenOnlyUnusedAndQuiet();
    void aRunawayIsRememberedByTheLoopsOfItsMessages();
    void aLoopRepeatingItselfIsCutSooner_data();
    void aLoopRepeatingItselfIsCutSooner();
    void everyCutIsTold_data();
    void everyCutIsTold();
};

void TestRoadBudgets::roundsOfALoop_data()
{
    // A message going round: the bytes of each send in the first round and
    // what each send adds to them, the messages it is, the sends of a round
    // (items on the loop), the rounds it makes; the verdict on the last send
    // and the round it falls in (0: none cut, -1: not looked at).
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("growth");
    QTest::addColumn<qint64>("messages");
    QTest::addColumn<int>("items");
    QTest::addColumn<qint64>("rounds");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<qint64>("cutInRound");
    QTest::newRow("a line padded 27 rounds") << qint64(2) << qint64(2) << qint64(1) << 2 << qint64(27)
                                             << Verdict::Passes << qint64(0);
    QTest::newRow("3,000 lines padded 15 rounds as one") << qint64(6000) << qint64(6000) << qint64(3000) << 2
                                                         << qint64(15) << Verdict::Passes << qint64(0);
    QTest::newRow("ping-pong of 300,000 rounds") << qint64(20) << qint64(0) << qint64(1) << 2 << qint64(300000)
                                                 << Verdict::Passes << qint64(0);
    QTest::newRow("60,000 rounds of 8 KiB") << qint64(16400) << qint64(0) << qint64(1) << 2 << qint64(60000)
                                            << Verdict::Passes << qint64(0);
    // Long lines that gain a character a round: their size is no growth.
    QTest::newRow("64K characters gaining one a round, 100 rounds")
        << qint64(131072) << qint64(2) << qint64(1) << 2 << qint64(100) << Verdict::Passes << qint64(0);
    QTest::newRow("8K characters gaining one a round, 1,000 rounds")
        << qint64(16384) << qint64(2) << qint64(1) << 2 << qint64(1000) << Verdict::Passes << qint64(0);
    QTest::newRow("1K characters gaining one a round, 3,000 rounds")
        << qint64(2048) << qint64(2) << qint64(1) << 2 << qint64(3000) << Verdict::Passes << qint64(0);
    QTest::newRow("a line of 1 MiB growing 8 bytes a round, 9 rounds")
        << (qint64(1) << 20) << qint64(8) << qint64(1) << 2 << qint64(9) << Verdict::Passes << qint64(0);
    const qint64 iForEver = qint64(1) << 22;
    QTest::newRow("a flat loop without end") << qint64(20) << qint64(0) << qint64(1) << 2 << iForEver
                                             << Verdict::RoundAndRound << kLoopSends / 2 + 1;
    const qint64 iMiB = qint64(1) << 20;
    QTest::newRow("a flat loop of 1 MiB messages") << iMiB << qint64(0) << qint64(1) << 2 << iForEver
                                                   << Verdict::RoundAndRound << kLoopWork / (iMiB + kMessageWork) / 2 + 1;
    // Four characters a round: cut once it grew the growth of a message.
    QTest::newRow("a line growing for ever") << qint64(10) << qint64(8) << qint64(1) << 2 << iForEver
                                             << Verdict::Grew << kGrowthPerMessage / 8;
    // Lines going round as one, each gaining four characters a round: cut
    // by the bytes of the sends that grew past twice the lines they began
    // as, long before one line would have been.
    QTest::newRow("a burst growing for ever") << qint64(100000) << qint64(80000) << qint64(10000) << 2
                                              << iForEver << Verdict::Grew << qint64(-1);
    QTest::newRow("100 short lines growing for ever") << qint64(1000) << qint64(800) << qint64(100) << 2
                                                      << iForEver << Verdict::Grew << qint64(-1);
    // Lines longer than they grew: they grow their growth of a burst in all.
    QTest::newRow("a burst of long lines growing for ever")
        << qint64(5000) * 4096 << qint64(40000) << qint64(5000) << 2 << iForEver << Verdict::Grew
        << kGrowthWork / 40000 + 2;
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
            eLast = countRound(count, iBytes, messages);
    }
    QCOMPARE(eLast, verdict);
    if (cutInRound > 0)
        QCOMPARE(iRound - 1, cutInRound);
    if (verdict == Verdict::Grew) {
        // Cut once it grew its budget, by what it gained, not by its size,
        // and soon: a burst by the work of its growing, long before one of
        // its lines grew its own budget.
        QVERIFY2(count.iGrowthPerMessage > kGrowthPerMessage || count.iGrowth > kGrowthWork
                     || count.iGrowingWork > kGrowingWork,
                 qPrintable(QString::number(count.iGrowth)));
        QVERIFY2(count.iGrowth <= kGrowthWork + growth, qPrintable(QString::number(count.iGrowth)));
        QVERIFY2(count.iGrowingWork <= kGrowingWork + bytes + growth * (iRound - 1),
                 qPrintable(QString::number(count.iGrowingWork)));
        if (messages > 1)
            QVERIFY2(count.iGrowthPerMessage <= kGrowthPerMessage / 8, qPrintable(QString::number(iRound - 1)));
    }
}

void TestRoadBudgets::growthIsCountedForEachMessage_data()
{
    // The sends of one count, in order: the messages of each, the bytes of
    // each of its messages, and the growth each send is counted.
    QTest::addColumn<QList<qint64>>("messages");
    QTest::addColumn<QList<qint64>>("bytesEach");
    QTest::addColumn<QList<qint64>>("growth");
    QTest::newRow("one message growing") << QList<qint64>{1, 1, 1} << QList<qint64>{100, 102, 105}
                                         << QList<qint64>{0, 2, 3};
    QTest::newRow("runs of one size growing") << QList<qint64>{5, 5} << QList<qint64>{100, 102} << QList<qint64>{0, 10};
    // A script's answers to fewer messages at once than before: the lines
    // grew all the same.
    QTest::newRow("runs of fewer messages growing")
        << QList<qint64>{10, 4, 8} << QList<qint64>{100, 101, 102} << QList<qint64>{0, 4, 8};
    QTest::newRow("shrinking and growing back grows nothing")
        << QList<qint64>{3, 3, 3, 3} << QList<qint64>{100, 90, 100, 101} << QList<qint64>{0, 0, 0, 3};
}

void TestRoadBudgets::growthIsCountedForEachMessage()
{
    QFETCH(QList<qint64>, messages);
    QFETCH(QList<qint64>, bytesEach);
    QFETCH(QList<qint64>, growth);
    LoopCount count;
    QList<qint64> lCounted;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        qint64 iGrowth = -1;
        QCOMPARE(countRound(count, messages.at(i) * bytesEach.at(i), messages.at(i), &iGrowth), Verdict::Passes);
        lCounted.append(iGrowth);
    }
    QCOMPARE(lCounted, growth);
}

void TestRoadBudgets::aLoopCountsAcrossItsMessages_data()
{
    // Conversations through one loop, taking turns a round each: how many
    // at first, how many more come in each turn round them all (a stream),
    // what a round adds to each, the rounds each makes before it leaves the
    // loop (0: never) and whether another then comes in its place; the
    // verdict and the sends of the loop when it falls (0: not looked at).
    QTest::addColumn<int>("conversations");
    QTest::addColumn<int>("coming");
    QTest::addColumn<qint64>("growth");
    QTest::addColumn<qint64>("rounds");
    QTest::addColumn<bool>("replaced");
    // The bytes of a request sent besides each round, between short
    // answers (0: none).
    QTest::addColumn<qint64>("answer");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<qint64>("cutAtSend");
    QTest::newRow("10 conversations of 60,000 rounds") << 10 << 0 << qint64(0) << qint64(60000) << false << qint64(0)
                                                        << Verdict::Passes << qint64(0);
    QTest::newRow("100 conversations of 6,000 rounds") << 100 << 0 << qint64(0) << qint64(6000) << false << qint64(0)
                                                        << Verdict::Passes << qint64(0);
    QTest::newRow("10,000 conversations of 800 rounds") << 10000 << 0 << qint64(0) << qint64(800) << false << qint64(0)
                                                         << Verdict::Passes << qint64(0);
    // Half a minute of work or more with none of them ending is taken for a
    // burst without end.
    QTest::newRow("10,000 conversations of 3,000 rounds") << 10000 << 0 << qint64(0) << qint64(3000) << false << qint64(0)
                                                           << Verdict::RoundAndRound << kBurstLoopSends + 1;
    QTest::newRow("conversations of 1,000 rounds, one after the other")
        << 1 << 0 << qint64(0) << qint64(1000) << true << qint64(0) << Verdict::Passes << qint64(0);
    // Each gives back what it grew: however many came before, the next one
    // grows as little.
    QTest::newRow("conversations padded 72 characters, one after the other")
        << 1 << 0 << qint64(2) << qint64(72) << true << qint64(0) << Verdict::Passes << qint64(0);
    QTest::newRow("10,000 lines padded 58 characters, each then leaving")
        << 10000 << 0 << qint64(2) << qint64(58) << false << qint64(0) << Verdict::Passes << qint64(0);
    QTest::newRow("a stream of flat conversations none of which ends")
        << 1 << 1 << qint64(0) << qint64(0) << false << qint64(0) << Verdict::RoundAndRound << kLoopSends + 1;
    QTest::newRow("a burst of flat conversations none of which ends")
        << 10000 << 0 << qint64(0) << qint64(0) << false << qint64(0) << Verdict::RoundAndRound << kBurstLoopSends + 1;
    // Requests of 8 KiB each answered short: back to its size, none grew.
    QTest::newRow("10 conversations of 60,000 requests of 8 KiB, answered short")
        << 10 << 0 << qint64(0) << qint64(60000) << false << qint64(16384) << Verdict::Passes << qint64(0);
    // Cut by the work of their growing, long before they grew 16 MiB in all
    // (0: looked at below).
    QTest::newRow("10,000 conversations gaining a character a round")
        << 10000 << 0 << qint64(2) << qint64(0) << false << qint64(0) << Verdict::Grew << qint64(0);
    QTest::newRow("100 conversations gaining a character a round")
        << 100 << 0 << qint64(2) << qint64(0) << false << qint64(0) << Verdict::Grew << qint64(0);
    // Lines of 8 characters padded to 80 a character a round, all at once.
    QTest::newRow("10,000 lines padded 72 characters, each then leaving")
        << 10000 << 0 << qint64(2) << qint64(72) << false << qint64(0) << Verdict::Passes << qint64(0);
}

// A loop through an inbox counts what its conversations do across roads: one
// whose conversations keep going round without one ending is cut once they
// grew a send's growth in all, or made a flat loop's sends while new ones
// keep coming (many more for a burst that came in at once); one whose
// conversations end is never cut.
void TestRoadBudgets::aLoopCountsAcrossItsMessages()
{
    QFETCH(int, conversations);
    QFETCH(int, coming);
    QFETCH(qint64, growth);
    QFETCH(qint64, rounds);
    QFETCH(bool, replaced);
    QFETCH(qint64, answer);
    QFETCH(Verdict, verdict);
    QFETCH(qint64, cutAtSend);
    const auto pLedger = std::make_shared<LoopLedger>();
    struct Conversation
    {
        LoopCount count;
        qint64 iRounds = 0;
    };
    std::vector<std::unique_ptr<Conversation>> vLive;
    for (int i = 0; i < conversations; ++i)
        vLive.push_back(std::make_unique<Conversation>());
    Verdict eLast = Verdict::Passes;
    qint64 iSends = 0;
    while (eLast == Verdict::Passes && !vLive.empty() && iSends <= kBurstLoopSends + 1) {
        for (size_t i = 0; i < vLive.size() && eLast == Verdict::Passes;) {
            Conversation &conversation = *vLive[i];
            conversation.count.bCarried = true;
            // A send counted by its message, then by the loop.
            const auto send = [&](qint64 iBytes) {
                qint64 iGrowth = 0;
                const qint64 iGrowingBefore = conversation.count.iGrowingWork;
                Verdict e = countRound(conversation.count, iBytes, 1, &iGrowth);
                if (e == Verdict::Passes)
                    e = countLoopRound(conversation.count, pLedger, iGrowth,
                                       conversation.count.iGrowingWork - iGrowingBefore);
                ++iSends;
                return e;
            };
            eLast = send(20 + growth * conversation.iRounds);
            if (answer > 0 && eLast == Verdict::Passes)
                eLast = send(answer);
            if (rounds > 0 && ++conversation.iRounds >= rounds) {
                // It leaves the loop; maybe another comes in its place.
                if (replaced)
                    vLive[i] = std::make_unique<Conversation>();
                else
                    vLive.erase(vLive.begin() + qsizetype(i));
                continue;
            }
            if (rounds == 0)
                ++conversation.iRounds;
            ++i;
        }
        for (int i = 0; i < coming; ++i)
            vLive.push_back(std::make_unique<Conversation>());
        if (replaced && iSends > 4 * kLoopSends)
            break;
    }
    QCOMPARE(eLast, verdict);
    if (cutAtSend > 0)
        QCOMPARE(iSends, cutAtSend);
    if (verdict == Verdict::Grew) {
        // Growing together is cut by the work of it, before their growth in
        // all is a send's budget.
        QVERIFY2(pLedger->iGrowingWork.load() > kLoopGrowingWork, qPrintable(QString::number(iSends)));
        QVERIFY2(pLedger->iGrowth.load() < kGrowthWork / 4, qPrintable(QString::number(pLedger->iGrowth.load())));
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

void TestRoadBudgets::whatIsLeftOfABranch_data()
{
    // A branch's budget, the side's credit and work when it began and now,
    // and what is left of it.
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<qint64>("creditAtStart");
    QTest::addColumn<qint64>("credit");
    QTest::addColumn<qint64>("workAtStart");
    QTest::addColumn<qint64>("work");
    QTest::addColumn<qint64>("left");
    QTest::newRow("nothing done yet") << qint64(1000) << qint64(50) << qint64(50) << qint64(70) << qint64(70)
                                      << qint64(1000);
    QTest::newRow("work done on the side since it began")
        << qint64(1000) << qint64(0) << qint64(0) << qint64(70) << qint64(370) << qint64(700);
    QTest::newRow("what was done before it began is not its own")
        << qint64(1000) << qint64(0) << qint64(0) << qint64(900) << qint64(1000) << qint64(900);
    QTest::newRow("credit brought since it began")
        << qint64(1000) << qint64(10) << qint64(510) << qint64(0) << qint64(1200) << qint64(300);
    QTest::newRow("overspent") << qint64(100) << qint64(0) << qint64(0) << qint64(0) << qint64(250) << qint64(-150);
    QTest::newRow("credit past the top: the top") << kTop << qint64(0) << kTop << qint64(0) << qint64(0) << kTop;
    QTest::newRow("work past the top: minus the top")
        << qint64(0) << kTop << qint64(0) << qint64(0) << kTop << -kTop;
}

void TestRoadBudgets::whatIsLeftOfABranch()
{
    QFETCH(qint64, budget);
    QFETCH(qint64, creditAtStart);
    QFETCH(qint64, credit);
    QFETCH(qint64, workAtStart);
    QFETCH(qint64, work);
    QTEST(leftOf(budget, credit, creditAtStart, work, workAtStart), "left");
}

void TestRoadBudgets::whatAnItemMakesBringsItsBranch_data()
{
    // A send's work and messages, how many of them the item made itself, and
    // the credit they bring.
    QTest::addColumn<qint64>("work");
    QTest::addColumn<qint64>("messages");
    QTest::addColumn<qint64>("made");
    QTest::addColumn<qint64>("credit");
    QTest::newRow("all handed on: none") << qint64(4000) << qint64(4) << qint64(0) << qint64(0);
    QTest::newRow("all made") << qint64(4000) << qint64(4) << qint64(4) << 4000 * kCopies;
    QTest::newRow("one of four made") << qint64(4000) << qint64(4) << qint64(1) << 1000 * kCopies;
    QTest::newRow("no messages: none") << qint64(4000) << qint64(0) << qint64(1) << qint64(0);
    QTest::newRow("never more than the send") << qint64(4000) << qint64(4) << qint64(9) << 4000 * kCopies;
    QTest::newRow("past the top: the top") << kTop / 2 << qint64(1) << qint64(1) << kTop;
}

void TestRoadBudgets::whatAnItemMakesBringsItsBranch()
{
    QFETCH(qint64, work);
    QFETCH(qint64, messages);
    QFETCH(qint64, made);
    QTEST(creditOfMade(work, messages, made), "credit");
}

void TestRoadBudgets::aSendSpendsItsBranchAndPool_data()
{
    // The side before and the branch's start (credit, work), the branch's
    // budget, the send (work, credit), the pool (-1: none) and its credit;
    // whether it passes, and the side and pool after.
    QTest::addColumn<PathSide>("side");
    QTest::addColumn<PathSide>("atStart");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<qint64>("work");
    QTest::addColumn<qint64>("credit");
    QTest::addColumn<qint64>("pool");
    QTest::addColumn<qint64>("poolCredit");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<PathSide>("sideAfter");
    QTest::addColumn<qint64>("poolAfter");

    QTest::newRow("within the budget") << PathSide{} << PathSide{} << 1000LL << 400LL << 0LL << -1LL << 0LL << true
                                       << PathSide{0, 400} << -1LL;
    QTest::newRow("the whole budget") << PathSide{} << PathSide{} << 1000LL << 1000LL << 0LL << -1LL << 0LL << true
                                      << PathSide{0, 1000} << -1LL;
    QTest::newRow("past it: cut, nothing counted") << PathSide{7, 9} << PathSide{7, 9} << 1000LL << 1001LL << 0LL
                                                   << -1LL << 0LL << false << PathSide{7, 9} << -1LL;
    QTest::newRow("what it makes brings room")
        << PathSide{} << PathSide{} << 100LL << 150LL << 100LL << -1LL << 0LL << true << PathSide{100, 150} << -1LL;
    QTest::newRow("a branch counts from its start") << PathSide{0, 5000} << PathSide{0, 5000} << 100LL << 100LL << 0LL
                                                    << -1LL << 0LL << true << PathSide{0, 5100} << -1LL;
    QTest::newRow("what its side did since it began counts")
        << PathSide{0, 5050} << PathSide{0, 5000} << 100LL << 60LL << 0LL << -1LL << 0LL << false << PathSide{0, 5050}
        << -1LL;
    QTest::newRow("the pool pays") << PathSide{} << PathSide{} << kTop << 400LL << 0LL << 500LL << 0LL << true
                                   << PathSide{0, 400} << 100LL;
    QTest::newRow("a pool short of it cuts, whatever the branch has")
        << PathSide{} << PathSide{} << kTop << 400LL << 0LL << 300LL << 0LL << false << PathSide{} << 300LL;
    QTest::newRow("what the answer brings the pool counts first")
        << PathSide{} << PathSide{} << kTop << 400LL << 50LL << 300LL << 150LL << true << PathSide{50, 400} << 50LL;
    QTest::newRow("sums stop at the top") << PathSide{0, kTop - 10} << PathSide{0, kTop - 10} << kTop << 100LL << 0LL
                                          << -1LL << 0LL << true << PathSide{0, kTop} << -1LL;
    QTest::newRow("a cut after a sum that stopped at the top leaves the side as it was")
        << PathSide{kTop - 5, 0} << PathSide{kTop - 5, 0} << 0LL << kTop << 100LL << -1LL << 0LL << false
        << PathSide{kTop - 5, 0} << -1LL;
}

void TestRoadBudgets::aSendSpendsItsBranchAndPool()
{
    QFETCH(PathSide, side);
    QFETCH(PathSide, atStart);
    QFETCH(qint64, budget);
    QFETCH(qint64, work);
    QFETCH(qint64, credit);
    QFETCH(qint64, pool);
    QFETCH(qint64, poolCredit);
    QFETCH(PathSide, sideAfter);
    QFETCH(qint64, poolAfter);

    qint64 iPool = pool;
    QTEST(spendPath(side, budget, atStart, work, credit, pool < 0 ? nullptr : &iPool, poolCredit), "passes");
    QCOMPARE(side.iCredit, sideAfter.iCredit);
    QCOMPARE(side.iWork, sideAfter.iWork);
    QCOMPARE(iPool, poolAfter);
}

// Flat conversations of a loop through an inbox, answered eight to a send
// (a script's answers to a batch go on together), new ones coming in all
// along: cut after as many sends round it as one at a time would make.
void TestRoadBudgets::messagesHandedOnTogetherCountEachInTheirLoop()
{
    constexpr qint64 nTogether = 8;
    const auto pLedger = std::make_shared<LoopLedger>();
    std::vector<std::unique_ptr<LoopCount>> vLive;
    qint64 iMessages = 0;
    Verdict eLast = Verdict::Passes;
    while (eLast == Verdict::Passes && iMessages <= kBurstLoopSends) {
        vLive.push_back(std::make_unique<LoopCount>());
        vLive.back()->bCarried = true;
        for (size_t i = 0; i < vLive.size() && eLast == Verdict::Passes; ++i) {
            eLast = countRound(*vLive[i], nTogether * 20, nTogether);
            if (eLast == Verdict::Passes)
                eLast = countLoopRound(*vLive[i], pLedger, 0, 0, nTogether);
            iMessages += nTogether;
        }
    }
    QCOMPARE(eLast, Verdict::RoundAndRound);
    QVERIFY2(iMessages > kLoopSends && iMessages <= kLoopSends + nTogether, qPrintable(QString::number(iMessages)));
}

// Conversations handed on as one run go on in the first's: the loops the
// others were in end when it ends, not when the others' counts are gone.
void TestRoadBudgets::aConversationFoldedIntoAnotherGoesOnInIt()
{
    const auto pLedger = std::make_shared<LoopLedger>();
    const auto pOther = std::make_shared<LoopLedger>();
    const auto goRound = [](LoopCount &count, const std::shared_ptr<LoopLedger> &pLoop) {
        count.bCarried = true;
        QCOMPARE(countRound(count, 20, 1), Verdict::Passes);
        QCOMPARE(countLoopRound(count, pLoop, 0), Verdict::Passes);
    };
    auto pInto = std::make_unique<LoopCount>();
    auto pFolded = std::make_unique<LoopCount>();
    goRound(*pInto, pLedger);
    goRound(*pFolded, pLedger);
    goRound(*pFolded, pOther);
    // A copy of the folded count handed elsewhere before the fold.
    auto pCopy = std::make_unique<LoopCount>(*pFolded);
    foldInto(*pInto, *pFolded);
    pFolded.reset();
    pCopy.reset();
    QCOMPARE(pLedger->iSends.load(), qint64(2));
    QCOMPARE(pOther->iSends.load(), qint64(1));
    // Folded again (its count still there): nothing more to take.
    auto pLate = std::make_unique<LoopCount>();
    foldInto(*pInto, *pLate);
    QVERIFY(!pLate->pMembership);
    // The run goes round the other loop: it was in it already, no conversation
    // comes in.
    pOther->iSendsAtEntry.store(-1);
    goRound(*pInto, pOther);
    QCOMPARE(pOther->iSendsAtEntry.load(), qint64(-1));
    QCOMPARE(pOther->iSends.load(), qint64(2));
    pInto.reset();
    QCOMPARE(pLedger->iSends.load(), qint64(0));
    QCOMPARE(pOther->iSends.load(), qint64(0));
    QCOMPARE(pOther->iSendsAtEntry.load(), qint64(0));

    // Folded into a count that went round no loop yet: its loops are the
    // run's, and end with it.
    auto pFresh = std::make_unique<LoopCount>();
    pFolded = std::make_unique<LoopCount>();
    goRound(*pFolded, pLedger);
    foldInto(*pFresh, *pFolded);
    pFolded.reset();
    QCOMPARE(pLedger->iSends.load(), qint64(1));
    pFresh.reset();
    QCOMPARE(pLedger->iSends.load(), qint64(0));

    // Copies of one count (one membership) fold into each other as nothing.
    pInto = std::make_unique<LoopCount>();
    goRound(*pInto, pLedger);
    pCopy = std::make_unique<LoopCount>(*pInto);
    foldInto(*pInto, *pCopy);
    pCopy.reset();
    QCOMPARE(pLedger->iSends.load(), qint64(1));
    pInto.reset();
    QCOMPARE(pLedger->iSends.load(), qint64(0));
}

// A burst of flat conversations without end, whose answers go on in runs of
// 64 (a script answers a batch of them at once, on the first's budget):
// the loop is cut after a burst's sends, the runs' folded conversations
// counted on, however few counts are left.
void TestRoadBudgets::aBurstFoldedIntoRunsIsCutAsOne()
{
    constexpr qint64 nTogether = 64;
    const auto pLedger = std::make_shared<LoopLedger>();
    std::vector<std::unique_ptr<LoopCount>> vLive;
    for (int i = 0; i < 1000; ++i) {
        vLive.push_back(std::make_unique<LoopCount>());
        vLive.back()->bCarried = true;
    }
    qint64 iMessages = 0;
    Verdict eLast = Verdict::Passes;
    for (const std::unique_ptr<LoopCount> &pCount : vLive) {
        eLast = countRound(*pCount, 20, 1);
        if (eLast == Verdict::Passes)
            eLast = countLoopRound(*pCount, pLedger, 0);
        ++iMessages;
    }
    QCOMPARE(eLast, Verdict::Passes);
    // Each run's first goes on; the others' counts go with their messages.
    std::vector<std::unique_ptr<LoopCount>> vRuns;
    for (size_t i = 0; i < vLive.size(); i += nTogether) {
        for (size_t j = i + 1; j < i + nTogether && j < vLive.size(); ++j)
            foldInto(*vLive[i], *vLive[j]);
        vRuns.push_back(std::move(vLive[i]));
    }
    vLive.clear();
    QCOMPARE(pLedger->iSends.load(), iMessages);
    while (eLast == Verdict::Passes && iMessages <= kBurstLoopSends + nTogether) {
        for (size_t i = 0; i < vRuns.size() && eLast == Verdict::Passes; ++i) {
            eLast = countRound(*vRuns[i], nTogether * 20, nTogether);
            if (eLast == Verdict::Passes)
                eLast = countLoopRound(*vRuns[i], pLedger, 0, 0, nTogether);
            iMessages += nTogether;
        }
    }
    QCOMPARE(eLast, Verdict::RoundAndRound);
    QVERIFY2(iMessages > kBurstLoopSends && iMessages <= kBurstLoopSends + nTogether,
             qPrintable(QString::number(iMessages)));
}

// What deliveries put off under a loop keep is the loop's while they live,
// wherever they are moved, and given back once when they go: the loop goes
// round again while it keeps at most its bound.
void TestRoadBudgets::aLoopCountsWhatItsRoadsPutOff()
{
    const auto pLedger = std::make_shared<LoopLedger>();
    {
        std::deque<LoopPutOff> dqRoadA;
        std::vector<LoopPutOff> vRoadB;
        for (int i = 0; i < 3; ++i)
            dqRoadA.emplace_back(pLedger, 1000);
        vRoadB.emplace_back(pLedger, 500);
        vRoadB.emplace_back(nullptr, 7000); // outside loops: counted nowhere
        QCOMPARE(pLedger->iPutOffBytes.load(), qint64(3500));
        // Taken from the queue to run: given back when it went.
        {
            const LoopPutOff running = std::move(dqRoadA.front());
            dqRoadA.pop_front();
            QCOMPARE(pLedger->iPutOffBytes.load(), qint64(3500));
        }
        QCOMPARE(pLedger->iPutOffBytes.load(), qint64(2500));
        // One put in another's place: the one replaced goes.
        vRoadB.front() = std::move(dqRoadA.back());
        QCOMPARE(pLedger->iPutOffBytes.load(), qint64(2000));
        dqRoadA.pop_back();
        QCOMPARE(pLedger->iPutOffBytes.load(), qint64(2000));
        vRoadB.reserve(64); // moved when the vector grows
        QCOMPARE(pLedger->iPutOffBytes.load(), qint64(2000));
    }
    QCOMPARE(pLedger->iPutOffBytes.load(), qint64(0));
    QVERIFY(loopMayKeep(0));
    QVERIFY(loopMayKeep(kLoopPutOffBytes));
    QVERIFY(!loopMayKeep(kLoopPutOffBytes + 1));
}

void TestRoadBudgets::theBoundsOfALoopThroughAnInbox_data()
{
    // What one conversation counts in its loop in one go (sends, growth,
    // growing work), whether conversations were still coming in past half
    // of it, and the verdict: each bound holds up to its figure, not past.
    QTest::addColumn<qint64>("sends");
    QTest::addColumn<qint64>("growth");
    QTest::addColumn<qint64>("growingWork");
    QTest::addColumn<bool>("stillComing");
    QTest::addColumn<Verdict>("verdict");
    QTest::newRow("growth up to its bound") << qint64(1) << kGrowthWork << qint64(0) << false << Verdict::Passes;
    QTest::newRow("growth past it") << qint64(1) << kGrowthWork + 1 << qint64(0) << false << Verdict::Grew;
    QTest::newRow("growing work up to its bound")
        << qint64(1) << qint64(0) << kLoopGrowingWork << false << Verdict::Passes;
    QTest::newRow("growing work past it") << qint64(1) << qint64(0) << kLoopGrowingWork + 1 << false << Verdict::Grew;
    QTest::newRow("a stream's sends up to its bound") << kLoopSends << qint64(0) << qint64(0) << true << Verdict::Passes;
    QTest::newRow("a stream's sends past it")
        << kLoopSends + 1 << qint64(0) << qint64(0) << true << Verdict::RoundAndRound;
    QTest::newRow("a burst's sends past a stream's") << kLoopSends + 1 << qint64(0) << qint64(0) << false
                                                     << Verdict::Passes;
    QTest::newRow("a burst's sends up to its bound") << kBurstLoopSends << qint64(0) << qint64(0) << false
                                                     << Verdict::Passes;
    QTest::newRow("a burst's sends past it")
        << kBurstLoopSends + 1 << qint64(0) << qint64(0) << false << Verdict::RoundAndRound;
}

void TestRoadBudgets::theBoundsOfALoopThroughAnInbox()
{
    QFETCH(qint64, sends);
    QFETCH(qint64, growth);
    QFETCH(qint64, growingWork);
    QFETCH(bool, stillComing);
    const auto pLedger = std::make_shared<LoopLedger>();
    LoopCount other;
    other.bCarried = true;
    if (stillComing) {
        // Sends before the last conversation came in: a stream.
        QCOMPARE(countLoopRound(other, pLedger, 0, 0, kLoopSends / 2 + 1), Verdict::Passes);
        sends -= kLoopSends / 2 + 1;
    }
    LoopCount count;
    count.bCarried = true;
    QTEST(countLoopRound(count, pLedger, growth, growingWork, sends), "verdict");
}

void TestRoadBudgets::aConversationGivesBackOnlyItsOwn_data()
{
    // Which of two conversations in one loop ends (both: one after the
    // other), and whether the first was folded into a third that goes on.
    QTest::addColumn<QString>("ends");
    QTest::addColumn<bool>("folded");
    QTest::newRow("the flat one ends") << "flat" << false;
    QTest::newRow("the growing one ends") << "growing" << false;
    QTest::newRow("both end") << "both" << false;
    QTest::newRow("the flat one ends, folded into a run going on") << "flat" << true;
}

void TestRoadBudgets::aConversationGivesBackOnlyItsOwn()
{
    // A flat conversation and one growing past twice its size, through one
    // loop: the loop counts both; one's end gives back its sends, growth and
    // growing work, no more and no less, and the other's go on counting.
    QFETCH(QString, ends);
    QFETCH(bool, folded);
    const auto pLedger = std::make_shared<LoopLedger>();
    struct Counted
    {
        qint64 iSends = 0;
        qint64 iGrowth = 0;
        qint64 iGrowingWork = 0;
    };
    const auto goRound = [&](LoopCount &count, qint64 iBytes, Counted &counted) {
        qint64 iGrowth = 0;
        const qint64 iGrowingBefore = count.iGrowingWork;
        QCOMPARE(countRound(count, iBytes, 1, &iGrowth), Verdict::Passes);
        QCOMPARE(countLoopRound(count, pLedger, iGrowth, count.iGrowingWork - iGrowingBefore), Verdict::Passes);
        ++counted.iSends;
        counted.iGrowth += iGrowth;
        counted.iGrowingWork += count.iGrowingWork - iGrowingBefore;
    };
    auto pFlat = std::make_unique<LoopCount>();
    auto pGrowing = std::make_unique<LoopCount>();
    pFlat->bCarried = pGrowing->bCarried = true;
    Counted flat;
    Counted growing;
    for (int i = 0; i < 40; ++i) {
        goRound(*pFlat, 20, flat);
        goRound(*pGrowing, 10 + 4 * i, growing);
    }
    QVERIFY(growing.iGrowth > 0 && growing.iGrowingWork > 0);
    QCOMPARE(pLedger->iSends.load(), flat.iSends + growing.iSends);
    QCOMPARE(pLedger->iGrowth.load(), growing.iGrowth);
    QCOMPARE(pLedger->iGrowingWork.load(), growing.iGrowingWork);
    LoopCount run;
    run.bCarried = true;
    if (folded) {
        foldInto(run, *pFlat);
        // Now the run's: it ends with the run.
        pFlat.reset();
        QCOMPARE(pLedger->iSends.load(), flat.iSends + growing.iSends);
        run = LoopCount();
        flat = Counted();
    }
    const auto isLeft = [&](const Counted &counted) {
        QCOMPARE(pLedger->iSends.load(), counted.iSends);
        QCOMPARE(pLedger->iGrowth.load(), counted.iGrowth);
        QCOMPARE(pLedger->iGrowingWork.load(), counted.iGrowingWork);
    };
    if (ends == QLatin1String("flat") || ends == QLatin1String("both")) {
        pFlat.reset();
        isLeft(growing);
        // What goes on counts on from there.
        goRound(*pGrowing, 200, growing);
        isLeft(growing);
    }
    if (ends == QLatin1String("growing") || ends == QLatin1String("both")) {
        pGrowing.reset();
        isLeft(pFlat ? flat : Counted());
    }
    if (!pFlat && !pGrowing)
        QCOMPARE(pLedger->iSendsAtEntry.load(), qint64(0));
}

void TestRoadBudgets::theJudgeOfASend_data()
{
    QTest::addColumn<bool>("sameAsOnRoad");
    QTest::addColumn<bool>("ending");
    QTest::addColumn<Verdict>("verdict");
    QTest::newRow("a send of its own") << false << false << Verdict::Passes;
    QTest::newRow("the same messages round again") << true << false << Verdict::Cycle;
    QTest::newRow("the program's end past its grace") << false << true << Verdict::Ending;
    QTest::newRow("both: the cycle") << true << true << Verdict::Cycle;
}

void TestRoadBudgets::theJudgeOfASend()
{
    QFETCH(bool, sameAsOnRoad);
    QFETCH(bool, ending);
    SendFacts facts;
    facts.bSameAsOnRoad = sameAsOnRoad;
    facts.bEnding = ending;
    QTEST(LoopMemory::judgeSend(facts), "verdict");
}

void TestRoadBudgets::aLoopThatRanAwayLetsWhatEndsThrough_data()
{
    // Through one loop, on the judge's clock (ms): an entry that ends first
    // (the sends it needs and the bytes it grows a round), then one that
    // runs away (growing 8 bytes a round, or flat without end), then later
    // entries: when each comes in (ms after the runaway was cut), the sends
    // it needs (0: without end) and the bytes it grows a round; for each,
    // the send it is cut at (0: it passes whole) and why (past the learned
    // budget: told as the first runaway was).
    QTest::addColumn<qint64>("endedSends");
    QTest::addColumn<qint64>("endedGrowth");
    QTest::addColumn<bool>("runawayGrows");
    QTest::addColumn<QList<qint64>>("comesAtMs");
    QTest::addColumn<QList<qint64>>("needs");
    QTest::addColumn<QList<qint64>>("grows");
    QTest::addColumn<QList<qint64>>("cutAt");
    QTest::addColumn<QList<Verdict>>("why");
    const qint64 iQuiet = kQuietMs;
    const Verdict P = Verdict::Passes;
    const Verdict G = Verdict::Grew;
    const Verdict R = Verdict::RoundAndRound;
    QTest::newRow("lines that end pass right after a runaway, during a stream of them")
        << qint64(3) << qint64(0) << true << QList<qint64>{0, 100, 200, 1900} << QList<qint64>{3, 3, 3, 3}
        << QList<qint64>{0, 0, 0, 0} << QList<qint64>{0, 0, 0, 0} << QList<Verdict>{P, P, P, P};
    QTest::newRow("a runaway again is cut by the floor of the learned budget")
        << qint64(3) << qint64(0) << true << QList<qint64>{100} << QList<qint64>{0} << QList<qint64>{0}
        << QList<qint64>{kLearnedSends + 1} << QList<Verdict>{G};
    // What passes teaches it too: the entry without end comes first.
    QTest::newRow("the learned budget is a multiple of the most an entry needed")
        << qint64(100) << qint64(0) << false << QList<qint64>{100, 200} << QList<qint64>{0, 100 * kLearnedTimes}
        << QList<qint64>{0, 0} << QList<qint64>{100 * kLearnedTimes + 1, 0} << QList<Verdict>{R, P};
    QTest::newRow("growth is learned too")
        << qint64(10) << qint64(200) << true << QList<qint64>{100, 200} << QList<qint64>{0, 10}
        << QList<qint64>{200 * kLearnedTimes + 8, 200 * kLearnedTimes} << QList<qint64>{10, 0}
        << QList<Verdict>{G, P};
    // Cut under the learned budget, a runaway again: the quiet spell is
    // counted from it.
    QTest::newRow("runaways keep the learned budget")
        << qint64(3) << qint64(0) << true << QList<qint64>{1000, 1000 + iQuiet - 1} << QList<qint64>{0, 0}
        << QList<qint64>{8, 8} << QList<qint64>{kLearnedGrowth / 8 + 2, kLearnedGrowth / 8 + 2}
        << QList<Verdict>{G, G};
    // Entries that pass do not make the spell longer.
    QTest::newRow("the full budget comes back a quiet spell after the runaway, whatever passed meanwhile")
        << qint64(3) << qint64(0) << true << QList<qint64>{100, 1000, 1900, iQuiet}
        << QList<qint64>{3, 3, 3, 5000} << QList<qint64>{0, 0, 0, 0} << QList<qint64>{0, 0, 0, 0}
        << QList<Verdict>{P, P, P, P};
    // A runaway past a full budget meanwhile is cut for its own reason; the
    // later entries are still told as the first runaway.
    QTest::newRow("later entries are told as the first runaway")
        << qint64(3) << qint64(0) << false << QList<qint64>{100, 200} << QList<qint64>{0, 0}
        << QList<qint64>{2 * kGrowthPerMessage, 0} << QList<qint64>{2, kLearnedSends + 1} << QList<Verdict>{G, R};
}

void TestRoadBudgets::aLoopThatRanAwayLetsWhatEndsThrough()
{
    QFETCH(qint64, endedSends);
    QFETCH(qint64, endedGrowth);
    QFETCH(bool, runawayGrows);
    QFETCH(QList<qint64>, comesAtMs);
    QFETCH(QList<qint64>, needs);
    QFETCH(QList<qint64>, grows);
    QFETCH(QList<qint64>, cutAt);
    QFETCH(QList<Verdict>, why);
    qint64 iNowMs = 10000;
    LoopMemory memory([&] { return iNowMs; });
    const std::shared_ptr<LoopLedger> pLedger = memory.loopOf(7, 8);
    QCOMPARE(memory.loopOf(7, 8), pLedger);
    QVERIFY(memory.loopOf(8, 7) != pLedger);
    // An entry of the loop: its sends until it needs no more or is cut (the
    // send it was cut at, 0: none); it leaves the loop then.
    const auto enter = [&](qint64 iNeeds, qint64 iGrows, Verdict *peWhy) {
        LoopCount count;
        RoundFacts facts;
        facts.pCount = &count;
        facts.pLedger = pLedger;
        qint64 iCutAt = 0;
        for (qint64 i = 1; iNeeds == 0 || i <= iNeeds; ++i) {
            facts.iBytes = 20 + iGrows * (i - 1);
            const Verdict e = memory.judgeRound(facts);
            if (e != Verdict::Passes) {
                if (peWhy)
                    *peWhy = e;
                iCutAt = i;
                break;
            }
        }
        leftLoops(count);
        return iCutAt;
    };
    QCOMPARE(enter(endedSends, endedGrowth, nullptr), qint64(0));
    QCOMPARE(pLedger->iMostSends.load(), endedSends);
    Verdict eFirst = Verdict::Passes;
    QVERIFY(enter(0, runawayGrows ? 8 : 0, &eFirst) > 0);
    QCOMPARE(eFirst, runawayGrows ? Verdict::Grew : Verdict::RoundAndRound);
    const qint64 iRanAwayMs = iNowMs;
    QVERIFY(memory.ranAwayLately(*pLedger));
    for (qsizetype i = 0; i < comesAtMs.size(); ++i) {
        iNowMs = iRanAwayMs + comesAtMs.at(i);
        Verdict eWhy = Verdict::Passes;
        const qint64 iCutAt = enter(needs.at(i), grows.at(i), &eWhy);
        QVERIFY2(iCutAt == cutAt.at(i),
                 qPrintable(QStringLiteral("entry %1 cut at send %2, not %3").arg(i).arg(iCutAt).arg(cutAt.at(i))));
        QCOMPARE(eWhy, why.at(i));
    }
}

void TestRoadBudgets::aLoopIsForgottenOnlyUnusedAndQuiet()
{
    // Past its most loops, the memory forgets those no message goes round
    // and that did not run away lately; the others stay, and new ones come.
    qint64 iNowMs = 1000;
    LoopMemory memory([&] { return iNowMs; });
    const std::shared_ptr<LoopLedger> pUsed = memory.loopOf(1, 0);
    memory.ranAway(*memory.loopOf(2, 0), Verdict::Grew);
    for (quint64 u = 3; memory.loops() < LoopMemory::kMaxLoops; ++u)
        memory.loopOf(u, 0);
    memory.loopOf(100000, 0);
    QCOMPARE(memory.loops(), size_t(3));
    QCOMPARE(memory.loopOf(1, 0), pUsed);
    QVERIFY(memory.ranAwayLately(*memory.loopOf(2, 0)));
    QCOMPARE(memory.loops(), size_t(3));
    // Quiet since: forgotten at the next sweep, its runaway with it.
    iNowMs += kQuietMs;
    for (quint64 u = 3; memory.loops() < LoopMemory::kMaxLoops; ++u)
        memory.loopOf(u, 0);
    memory.loopOf(200000, 0);
    QCOMPARE(memory.loops(), size_t(2));
    QCOMPARE(memory.loopOf(1, 0), pUsed);
}

void TestRoadBudgets::aRunawayIsRememberedByTheLoopsOfItsMessages()
{
    // One loop of items 1 and 2: its messages come round at 1 (from 2) and
    // at 2 (from 1), each place a ledger. A message going round it is cut at
    // 2: both places remember the runaway, and the later cuts of the loop,
    // wherever they fall, are told where it ran away first.
    qint64 iNowMs = 5000;
    LoopMemory memory([&] { return iNowMs; });
    const std::shared_ptr<LoopLedger> pAt1 = memory.loopOf(1, 2);
    const std::shared_ptr<LoopLedger> pAt2 = memory.loopOf(2, 1);
    const auto send = [&](LoopCount &count, quint64 uItem, qint64 iBytes, quint64 *puToldAt) {
        RoundFacts facts;
        facts.pCount = &count;
        facts.pLedger = uItem == 1 ? pAt1 : pAt2;
        facts.iBytes = iBytes;
        facts.uItem = uItem;
        return memory.judgeRound(facts, puToldAt);
    };
    LoopCount runaway;
    quint64 uToldAt = 0;
    QCOMPARE(send(runaway, 1, 20, &uToldAt), Verdict::Passes);
    QCOMPARE(send(runaway, 2, 20 + 2 * kGrowthPerMessage, &uToldAt), Verdict::Grew);
    QCOMPARE(uToldAt, quint64(2));
    QVERIFY(memory.ranAwayLately(*pAt2));
    QVERIFY(memory.ranAwayLately(*pAt1));
    leftLoops(runaway);
    // Flat without end, round and round: cut at 1, the first place it
    // comes to past the learned budget, and told at 2, for why 2 was.
    LoopCount again;
    Verdict eVerdict = Verdict::Passes;
    qint64 iSends = 0;
    quint64 uCutAt = 0;
    while (eVerdict == Verdict::Passes && iSends < kLoopSends) {
        uCutAt = iSends % 2 == 0 ? 1 : 2;
        eVerdict = send(again, uCutAt, 20, &uToldAt);
        ++iSends;
    }
    QCOMPARE(iSends, kLearnedSends + 1);
    QCOMPARE(uCutAt, quint64(1));
    QCOMPARE(eVerdict, Verdict::Grew);
    QCOMPARE(uToldAt, quint64(2));
}

void TestRoadBudgets::aLoopRepeatingItselfIsCutSooner_data()
{
    // Items 1 to n on a loop, sending in turn, how often what an item sends
    // changes (every so many of its sends; 0: never), and the send the
    // message is cut at, for going round and round.
    QTest::addColumn<int>("items");
    QTest::addColumn<qint64>("changesEvery");
    QTest::addColumn<qint64>("cutAt");
    QTest::newRow("two scripts sending back what they get") << 2 << qint64(0) << kRepeatLoopSends + 3;
    QTest::newRow("three items, each saying its own, the same each round") << 3 << qint64(0) << kRepeatLoopSends + 4;
    QTest::newRow("a conversation saying something new each send: the full budget")
        << 2 << qint64(1) << kLoopSends + 1;
    QTest::newRow("something new now and then: the full budget") << 2 << kRepeatLoopSends / 2 << kLoopSends + 1;
    // More items than a count remembers: as flat as any other.
    QTest::newRow("five items repeating themselves: the full budget") << 5 << qint64(0) << kLoopSends + 1;
}

void TestRoadBudgets::aLoopRepeatingItselfIsCutSooner()
{
    QFETCH(int, items);
    QFETCH(qint64, changesEvery);
    QFETCH(qint64, cutAt);
    LoopMemory memory([] { return qint64(1000); });
    LoopCount count;
    RoundFacts facts;
    facts.pCount = &count;
    facts.iBytes = 20;
    Verdict eVerdict = Verdict::Passes;
    qint64 iSend = 0;
    while (eVerdict == Verdict::Passes && iSend <= kLoopSends) {
        const qint64 iVisit = iSend / items;
        facts.uItem = quint64(iSend % items) + 1;
        facts.uPrint = facts.uItem * 1000003 + quint64(changesEvery > 0 ? iVisit / changesEvery : 0);
        ++iSend;
        eVerdict = memory.judgeRound(facts);
    }
    QCOMPARE(eVerdict, Verdict::RoundAndRound);
    QCOMPARE(iSend, cutAt);
    // A road that gives no print counts no repeats.
    LoopCount unprinted;
    facts.pCount = &unprinted;
    facts.uPrint = 0;
    for (qint64 i = 0; i < kRepeatLoopSends + 8; ++i) {
        facts.uItem = quint64(i % 2) + 1;
        QCOMPARE(memory.judgeRound(facts), Verdict::Passes);
    }
}

void TestRoadBudgets::everyCutIsTold_data()
{
    // The cuts of one kind, in order: when (ms), how many sends (0: only a
    // look whether it stopped); what is told at each, and the count told.
    QTest::addColumn<QList<qint64>>("atMs");
    QTest::addColumn<QList<qint64>>("sends");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QList<qint64>>("counts");
    const qint64 iRetell = CutTale::kRetellMs;
    const qint64 iQuiet = kQuietMs;
    QTest::newRow("the first cut, then quiet")
        << QList<qint64>{0, iQuiet - 1, iQuiet} << QList<qint64>{3, 0, 0}
        << QStringList{"first", "", "stopped"} << QList<qint64>{3, 0, 0};
    QTest::newRow("cuts going on are told every few seconds with their count, then their end")
        << QList<qint64>{0, 1000, 2000, 3000, 4000, iRetell, iRetell + 1000, iRetell + 1000 + iQuiet}
        << QList<qint64>{1, 1, 1, 1, 1, 1, 1, 0}
        << QStringList{"first", "", "", "", "", "goes on", "", "stopped"} << QList<qint64>{1, 0, 0, 0, 0, 5, 0, 1};
    QTest::newRow("cutting that begins again is told at once")
        << QList<qint64>{0, iQuiet, iQuiet + 10, iQuiet + 20} << QList<qint64>{1, 0, 2, 1}
        << QStringList{"first", "stopped", "begins", ""} << QList<qint64>{1, 0, 2, 0};
    QTest::newRow("a stop counts from the last cut, told or not")
        << QList<qint64>{0, 1000, iQuiet, 1000 + iQuiet} << QList<qint64>{1, 1, 0, 0}
        << QStringList{"first", "", "", "stopped"} << QList<qint64>{1, 0, 0, 1};
    QTest::newRow("a stop is told once") << QList<qint64>{0, iQuiet, 2 * iQuiet} << QList<qint64>{1, 0, 0}
                                         << QStringList{"first", "stopped", ""} << QList<qint64>{1, 0, 0};
}

void TestRoadBudgets::everyCutIsTold()
{
    QFETCH(QList<qint64>, atMs);
    QFETCH(QList<qint64>, sends);
    QFETCH(QStringList, told);
    QFETCH(QList<qint64>, counts);
    CutTale tale;
    qint64 iAll = 0;
    for (qsizetype i = 0; i < atMs.size(); ++i) {
        QString strTold;
        qint64 iCount = 0;
        if (sends.at(i) > 0) {
            iAll += sends.at(i);
            switch (tale.cut(sends.at(i), atMs.at(i))) {
            case CutTale::Tell::First:
                strTold = QStringLiteral("first");
                break;
            case CutTale::Tell::Begins:
                strTold = QStringLiteral("begins");
                break;
            case CutTale::Tell::GoesOn:
                strTold = QStringLiteral("goes on");
                break;
            case CutTale::Tell::Nothing:
                break;
            }
            if (!strTold.isEmpty()) {
                iCount = tale.iUntold;
                tale.told(atMs.at(i));
            }
        } else if (tale.stopped(atMs.at(i))) {
            strTold = QStringLiteral("stopped");
            iCount = tale.iUntold;
            tale.iUntold = 0;
        }
        QVERIFY2(strTold == told.at(i), qPrintable(QStringLiteral("%1: \"%2\"").arg(i).arg(strTold)));
        QCOMPARE(iCount, counts.at(i));
        // Every cut is in the total.
        QCOMPARE(tale.iTotal, iAll);
    }
}

QTEST_GUILESS_MAIN(TestRoadBudgets)
#include "tst_roadbudgets.moc"
