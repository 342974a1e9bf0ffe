// Messages relayed from a thread of their own to an object of the test's thread:
// every message arrives once, in the receiver's thread, in the order posted, also
// across batches; a step posted to the receiver after a seal runs between the
// messages before it and those after it, as with one posted call per message.

#include "common/deadline.h"
#include "script/messagerelay.h"

#include <QThread>
#include <QtTest>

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
    QTest::newRow("one message") << 1 << 0;
    QTest::newRow("one full batch") << int(MessageRelay::BatchSize) << 0;
    QTest::newRow("several batches") << int(MessageRelay::BatchSize) * 3 + 7 << 0;
    QTest::newRow("steps inside batches") << 1000 << 37;
    QTest::newRow("a step after every message") << 300 << 1;
}

void TestMessageRelay::orderAcrossBatchesAndSteps()
{
    QFETCH(int, messages);
    QFETCH(int, stepEvery);
    QObject receiver;
    QStringList lSeen;
    bool bOtherThread = false;
    MessageRelay relay(&receiver, [&](int iKind, const Message &mMsg) {
        bOtherThread |= QThread::currentThread() != receiver.thread();
        lSeen.append(QString::number(iKind) + mMsg.m_strPayload);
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
        }
    });
    pProducer->start();
    NORVEX_TRY_VERIFY(pProducer->isFinished() && lSeen.size() == lExpected.size());
    delete pProducer;
    QCoreApplication::processEvents();
    QCOMPARE(lSeen, lExpected);
    QVERIFY(!bOtherThread);
}

QTEST_MAIN(TestMessageRelay)
#include "tst_messagerelay.moc"
