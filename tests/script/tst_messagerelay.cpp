// Messages relayed from a thread of their own to an object of the test's thread:
// every message arrives once, in the receiver's thread, in the order posted, also
// across batches; a step posted to the receiver after a seal runs between the
// messages before it and those after it, as with one posted call per message.
// Batches delivered are used again: rounds that wait for the delivery of the one
// before see no message twice and none of an earlier round.

#include "common/deadline.h"
#include "script/messagerelay.h"

#include <QThread>
#include <QtTest>

#include <atomic>

class TestMessageRelay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orderAcrossBatchesAndSteps_data();
    void orderAcrossBatchesAndSteps();
};

void TestMessageRelay::orderAcrossBatchesAndSteps_data()
{
    QTest::addColumn<int>("messages");
    // A step (sealed and posted to the receiver) after every this many messages; 0: none.
    QTest::addColumn<int>("stepEvery");
    // The producer waits for every message of a round to arrive before the next round.
    QTest::addColumn<int>("rounds");
    QTest::newRow("one message") << 1 << 0 << 1;
    QTest::newRow("one full batch") << int(MessageRelay::BatchSize) << 0 << 1;
    QTest::newRow("several batches") << int(MessageRelay::BatchSize) * 3 + 7 << 0 << 1;
    QTest::newRow("steps inside batches") << 1000 << 37 << 1;
    QTest::newRow("a step after every message") << 300 << 1 << 1;
    QTest::newRow("rounds of one message") << 20 << 0 << 20;
    QTest::newRow("rounds of more than the kept batches")
        << int(MessageRelay::BatchSize) * int(MessageRelay::SpareBatches + 2) * 3 + 5 << 0 << 3;
    QTest::newRow("rounds with steps") << 2000 << 53 << 4;
}

void TestMessageRelay::orderAcrossBatchesAndSteps()
{
    QFETCH(int, messages);
    QFETCH(int, stepEvery);
    QFETCH(int, rounds);
    QObject receiver;
    QStringList lSeen;
    bool bOtherThread = false;
    std::atomic<int> iDelivered{0};
    std::atomic<bool> bAbandon{false};
    MessageRelay relay(&receiver, [&](int iKind, const Message &mMsg) {
        bOtherThread |= QThread::currentThread() != receiver.thread();
        lSeen.append(QString::number(iKind) + mMsg.m_strPayload);
        ++iDelivered;
    });
    QStringList lExpected;
    for (int i = 0; i < messages; ++i) {
        lExpected.append(QString::number(i % 3) + QString::number(i));
        if (stepEvery > 0 && (i + 1) % stepEvery == 0)
            lExpected.append(QStringLiteral("step %1").arg(i));
    }
    // The producer runs while the receiver's thread takes deliveries, so batches
    // are taken both while they fill and after.
    QThread *pProducer = QThread::create([&]() {
        for (int i = 0; i < messages; ++i) {
            relay.post(i % 3, Message(QStringLiteral("src"), QString(), QDateTime(), QString::number(i), QString()));
            if (stepEvery > 0 && (i + 1) % stepEvery == 0) {
                relay.seal();
                QMetaObject::invokeMethod(
                    &receiver, [&lSeen, i]() { lSeen.append(QStringLiteral("step %1").arg(i)); }, Qt::QueuedConnection);
            }
            if (i % 50 == 0)
                QThread::yieldCurrentThread();
            if ((i + 1) % (messages / rounds) == 0) {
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
}

QTEST_MAIN(TestMessageRelay)
#include "tst_messagerelay.moc"
