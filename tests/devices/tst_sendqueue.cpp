/*
 * Drives a ComThread and its device from the test thread, mainly along the send path:
 * slotSendMessage() queues a message, a request wakes the device on its own thread, and a drain
 * writes until the queue is empty or the device stops taking data, after which the write timer
 * carries on. A test back-end replaces the real device; it can block, refuse writes or take only
 * part of one, and it records what each write offered. Where grouping matters, a test blocks the
 * worker, queues its messages and then unblocks it. Other tests cover polling, commands,
 * hand-shakes and the end of the thread.
 */
#include "devices/comthread.h"

#include "common/deadline.h"
#include "common/tracecapture.h"
#include "common/unqueuedtimer.h"
#include "testcomdevice.h"
#include "workertestutil.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The device kind under which the test back-end is installed; a ComThread made with this number
// gets a TestComDevice.
constexpr int kTestKind = 99;

} // namespace

class TestSendQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void appendMessages_data();
    void appendMessages();
    void drainRequestsBelowTwentyThenTimer();
    void drainGoesOnWhileDeviceTakes();
    void partialWriteKeepsRestAtFront();
    void pendingBytesDrainWithoutNewMessages_data();
    void pendingBytesDrainWithoutNewMessages();
    void oversizedMessage_data();
    void oversizedMessage();
    void textWinsOverBytes();
    void wireBytesOfAText_data();
    void wireBytesOfAText();
    void streamBacklogKeepsMessagesQueued();
    void fullQueueHoldsItsFeeders();
    void closedDeviceLetsItsFeedersGo();
    void stopReadIgnoresSendsUntilPollOrRestart();
    void singlePollLeavesSendingOn();
    void reopenClearsPendingStop_data();
    void reopenClearsPendingStop();
    void pollingNeedsReadMode_data();
    void pollingNeedsReadMode();
    void commands_data();
    void commands();
    void handshakeTimeOutReportsFailure();
    void closeIsAHandshake();
    void kindWithoutBackEnd();
    void destroyAfterLoopEnded();

private:
    // A worker on the test back-end, opened with the group's settings.
    bool makeWorker(const QVariantMap &settings, bool bOpen = true);
    void blockWorker();
    // A started worker whose first poll has run; later polls every iReadTimer ms.
    bool startPolling(int iReadTimer);
    void send(const QString &strText, const QString &strMetadata = QString());

    QTemporaryDir m_dir;
    QString m_strFile;
    // Owns the worker; makeWorker() creates a new one for each test that needs it.
    std::unique_ptr<ComThread> m_pThread;
    // Not owned: the device is destroyed when the worker's loop ends, so this must be cleared
    // along with the thread.
    TestComDevice *m_pDevice = nullptr;
};

void TestSendQueue::initTestCase()
{
    TestComDevice::install(kTestKind);
}

void TestSendQueue::cleanupTestCase()
{
    TestComDevice::install(kTestKind, false);
}

void TestSendQueue::init()
{
    // Counts on across tests and data rows, so each run reads its own settings file and never a
    // group left by an earlier one.
    static int s_nFile = 0;
    m_strFile = m_dir.filePath(QStringLiteral("project%1.nvp").arg(++s_nFile));
}

void TestSendQueue::cleanup()
{
    // A test that failed half way may have left the worker blocked. It is released first, because
    // a blocked worker cannot leave its event loop and the thread could not end.
    if (m_pDevice)
        m_pDevice->unblock();
    m_pThread.reset();
    m_pDevice = nullptr;
    // The time-out is shared by all ComThread objects, so the short one set by the hand-shake test
    // would otherwise stay in force for later tests.
    ComThread::setHandshakeTimeout(45000);
}

bool TestSendQueue::makeWorker(const QVariantMap &settings, bool bOpen)
{
    // The caller's settings are inserted over the default, so an OpenMode passed in replaces
    // ReadWrite.
    QVariantMap values{{"OpenMode", "ReadWrite"}};
    values.insert(settings);
    writeGroup(m_strFile, QStringLiteral("Dev"), values);
    m_pThread = std::make_unique<ComThread>(m_strFile, QStringLiteral("Dev"), kTestKind, QStringLiteral("dev"));
    m_pDevice = qobject_cast<TestComDevice *>(m_pThread->comDevice());
    // False if the kind gave no test device, or if the open failed. With bOpen false the device
    // stays unopened, so a test can watch the first open itself.
    return m_pDevice && (!bOpen || m_pThread->open(QStringLiteral("Dev")));
}

void TestSendQueue::blockWorker()
{
    // Queued, so that block() runs on the device's thread; a direct call would block the test
    // itself. The wait that follows makes sure the worker is really held, as otherwise it could
    // drain the first messages before the later ones are queued.
    QMetaObject::invokeMethod(m_pDevice, "block", Qt::QueuedConnection);
    NORVEX_TRY_VERIFY(m_pDevice->m_bBlocked);
}

bool TestSendQueue::startPolling(int iReadTimer)
{
    if (!makeWorker({}))
        return false;
    // Set before the start, so that the first poll already schedules the next one by this
    // interval.
    m_pDevice->setReadTimer(iReadTimer);
    m_pThread->startDevice();
    return QTest::qWaitFor([this] { return m_pDevice->m_nReads == 1; }, testDeadlineMs());
}

void TestSendQueue::send(const QString &strText, const QString &strMetadata)
{
    m_pThread->slotSendMessage(textMessage(strText, strMetadata));
}

void TestSendQueue::appendMessages_data()
{
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("append");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QList<QByteArray>>("offers");
    QTest::newRow("datagrams: one message per write")
        << false << false << 65535 << QList<QByteArray>{"abc", "def", "ghi"};
    QTest::newRow("datagrams: appended into one write") << false << true << 65535 << QList<QByteArray>{"abcdefghi"};
    // Three bytes each with a cap of 7: "abc" and "def" make 6, and "ghi" would make 9, so it
    // starts a new write.
    QTest::newRow("datagrams: appended up to the size cap") << false << true << 7 << QList<QByteArray>{"abcdef", "ghi"};
    QTest::newRow("stream: one write for the drain") << true << false << 65535 << QList<QByteArray>{"abcdefghi"};
    QTest::newRow("stream: gathered up to the size cap") << true << false << 7 << QList<QByteArray>{"abcdef", "ghi"};
    QTest::newRow("stream: appended alike") << true << true << 65535 << QList<QByteArray>{"abcdefghi"};
}

// All three messages are queued while the worker is held, so the number of writes depends on the
// settings and not on timing.
void TestSendQueue::appendMessages()
{
    QFETCH(bool, stream);
    QFETCH(bool, append);
    QFETCH(int, maxSize);
    QFETCH(QList<QByteArray>, offers);
    QVERIFY(makeWorker({{"AppendMessages", append}, {"MaxMessagesSizeTx", maxSize}}));
    m_pDevice->m_bStream = stream;
    blockWorker();
    send(QStringLiteral("abc"), QStringLiteral("m1"));
    send(QStringLiteral("def"), QStringLiteral("m2"));
    send(QStringLiteral("ghi"), QStringLiteral("m3"));
    m_pDevice->unblock();
    // Waits for the full content first; only then is the list of writes complete enough to
    // compare.
    NORVEX_TRY_COMPARE(m_pDevice->written(), QByteArray("abcdefghi"));
    QList<QByteArray> lOffers;
    for (const TestComDevice::Write &w : m_pDevice->writes())
        lOffers.append(w.baOffered);
    QCOMPARE(lOffers, offers);
    // Each write carries the metadata of the last message it took.
    QCOMPARE(m_pDevice->writes().last().strMetadata, QStringLiteral("m3"));
}

// A burst posts one drain request, which takes what came meanwhile; a device
// refusing writes leaves the rest to the write timer; the next message after a
// drain began asks for a drain again.
void TestSendQueue::drainRequestsBelowTwentyThenTimer()
{
    QVERIFY(makeWorker({{"WriteTimer", 5}}));
    blockWorker();
    // The signal is emitted by the sending side, so requests are counted even while the worker is
    // blocked.
    QSignalSpy drainRequests(m_pDevice, &ComDevice::signalSendMessages);
    // Each refused write ends its drain, so it takes 19 drains without result before one gets data
    // out. That is why more than 19 drains are expected below.
    m_pDevice->m_nRefuseWrites = 19;
    QByteArray baExpected;
    for (int i = 0; i < 25; ++i) {
        const QString strText = QStringLiteral("<%1>").arg(i);
        send(strText);
        baExpected += strText.toLatin1();
    }
    // The first of the 25 messages asked for a drain; the other 24 found that request still
    // waiting. This has to be checked before the worker runs again.
    QCOMPARE(drainRequests.size(), 1);
    m_pDevice->unblock();
    NORVEX_TRY_COMPARE(m_pDevice->written(), baExpected);
    QVERIFY(m_pDevice->m_nDrains > 19);
    QCOMPARE(m_pDevice->pendingMessages(), 0);
    send(QStringLiteral("<last>"));
    // The earlier drain used up the first request, so one more message brings the count from 1 to
    // 2.
    QCOMPARE(drainRequests.size(), 2);
    NORVEX_TRY_COMPARE(m_pDevice->written(), baExpected + "<last>");
}

// Datagrams without appending: each message is its own write, in order; a drain
// goes on while the device takes data instead of waiting for the write timer
// after a few writes.
void TestSendQueue::drainGoesOnWhileDeviceTakes()
{
    QVERIFY(makeWorker({}));
    m_pDevice->m_bStream = false;
    blockWorker();
    QByteArray baExpected;
    for (int i = 0; i < 100; ++i) {
        const QString strText = QStringLiteral("%1;").arg(i);
        send(strText);
        baExpected += strText.toLatin1();
    }
    m_pDevice->unblock();
    NORVEX_TRY_COMPARE(m_pDevice->written(), baExpected);
    // Groups the writes by the drain that made them. Only the largest group is checked, as the
    // messages may be spread over several drains.
    QMap<int, int> writesPerDrain;
    for (const TestComDevice::Write &w : m_pDevice->writes())
        ++writesPerDrain[w.iDrain];
    int iMost = 0;
    for (int n : std::as_const(writesPerDrain))
        iMost = qMax(iMost, n);
    // All 100 messages were waiting before the first drain, so a drain that gave up after a few
    // writes would stay far below this number.
    QVERIFY2(iMost > 32, qPrintable(QString::number(iMost)));
    QCOMPARE(m_pDevice->writes().size(), 100);
}

void TestSendQueue::partialWriteKeepsRestAtFront()
{
    QVERIFY(makeWorker({}));
    // Ten bytes at two per write go out as HE, LL, OW, OR and LD, the third crossing from one
    // message into the next.
    m_pDevice->m_iAcceptPerWrite = 2;
    blockWorker();
    send(QStringLiteral("HELLO"));
    send(QStringLiteral("WORLD"));
    m_pDevice->unblock();
    NORVEX_TRY_COMPARE(m_pDevice->written(), QByteArray("HELLOWORLD"));
    const QList<TestComDevice::Write> writes = m_pDevice->writes();
    // A stream gathers both messages into one write.
    QCOMPARE(writes.at(0).baOffered, QByteArray("HELLOWORLD"));
    QCOMPARE(writes.at(0).nTaken, 2);
    // The bytes left go first.
    QCOMPARE(writes.at(1).baOffered, QByteArray("LLOWORLD"));
    QCOMPARE(m_pDevice->pendingBytes(), 0);
}

void TestSendQueue::pendingBytesDrainWithoutNewMessages_data()
{
    QTest::addColumn<int>("acceptPerWrite");
    QTest::addColumn<int>("refuse");
    QTest::newRow("partial writes") << 2 << 0;
    QTest::newRow("writes taking nothing at first") << -1 << 3;
    // Five refusals, then five writes of one byte each.
    QTest::newRow("both") << 1 << 5;
}

// The last message's rest must go out without waiting for another message.
void TestSendQueue::pendingBytesDrainWithoutNewMessages()
{
    QFETCH(int, acceptPerWrite);
    QFETCH(int, refuse);
    // A short write timer, since after a refusal nothing else brings the device back to the rest.
    QVERIFY(makeWorker({{"WriteTimer", 2}}));
    m_pDevice->m_iAcceptPerWrite = acceptPerWrite;
    m_pDevice->m_nRefuseWrites = refuse;
    send(QStringLiteral("HELLO"));
    NORVEX_TRY_COMPARE(m_pDevice->written(), QByteArray("HELLO"));
    QCOMPARE(m_pDevice->pendingBytes(), 0);
}

void TestSendQueue::oversizedMessage_data()
{
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QList<QByteArray>>("offers");
    // With a cap of 4 the long text is cut into ABCD and EFGH, and its last two bytes are filled
    // up with "xy". A datagram is not cut, as its end marks the end of the message, so ten bytes
    // go out in spite of the cap.
    QTest::newRow("stream: cut at the cap") << true << QList<QByteArray>{"ABCD", "EFGH", "IJxy"};
    QTest::newRow("datagram: written whole") << false << QList<QByteArray>{"ABCDEFGHIJ", "xy"};
}

void TestSendQueue::oversizedMessage()
{
    QFETCH(bool, stream);
    QFETCH(QList<QByteArray>, offers);
    QVERIFY(makeWorker({{"MaxMessagesSizeTx", 4}}));
    m_pDevice->m_bStream = stream;
    // Both messages must be queued before the first write, or "IJ" could go out without "xy".
    blockWorker();
    send(QStringLiteral("ABCDEFGHIJ"));
    send(QStringLiteral("xy"));
    m_pDevice->unblock();
    NORVEX_TRY_COMPARE(m_pDevice->written(), QByteArray("ABCDEFGHIJxy"));
    QList<QByteArray> lOffers;
    for (const TestComDevice::Write &w : m_pDevice->writes())
        lOffers.append(w.baOffered);
    QCOMPARE(lOffers, offers);
}

void TestSendQueue::textWinsOverBytes()
{
    QVERIFY(makeWorker({}));
    // With both a text and a payload set, only the text is written, as UTF-8: the accented letter
    // becomes the two bytes C3 A9.
    Message m = textMessage(QStringLiteral("t\u00e9xt"));
    m.m_baPayload = QByteArray("bytes");
    m_pThread->slotSendMessage(m);
    NORVEX_TRY_COMPARE(m_pDevice->written(), QByteArray("t\xc3\xa9xt"));
}

void TestSendQueue::wireBytesOfAText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("suffix");
    // Even an empty text puts its suffix on the wire.
    QTest::newRow("empty") << QString() << QByteArray("\r\n");
    QTest::newRow("no suffix") << QStringLiteral("plain") << QByteArray();
    // ASCII goes over in blocks of sixteen code units (eight in a short
    // text), the last block over some already copied: another character at
    // every place of a block, across block ends and in the last block.
    const QString strAscii = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ");
    // The lengths lie on and beside the multiples of 8 and 16. All fit into the 46 characters of
    // strAscii, so left() really gives the length named in the row.
    for (int i : {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 40}) {
        const QString strBefore = strAscii.left(i);
        QTest::newRow(qPrintable(QStringLiteral("%1 ASCII").arg(i))) << strBefore << QByteArray("\n");
        QTest::newRow(qPrintable(QStringLiteral("U+00E9 ends it after %1 ASCII").arg(i)))
            << QString(strBefore + QChar(0xE9)) << QByteArray("\n");
        // U+0080 is the first character beyond ASCII and takes two bytes. The ASCII after it shows
        // that copying goes on correctly.
        QTest::newRow(qPrintable(QStringLiteral("U+0080 after %1 ASCII, more after it").arg(i)))
            << QString(strBefore + QChar(0x80) + strBefore) << QByteArray(";");
        // The pair takes two code units, so after 7 or 15 ASCII characters its halves fall on both
        // sides of a block end.
        QTest::newRow(qPrintable(QStringLiteral("surrogate pair after %1 ASCII").arg(i)))
            << QString(strBefore + QStringLiteral("\U0001F600") + u'x') << QByteArray("\n");
        // A lone surrogate has no valid UTF-8 form; the test only asks that both ways of
        // converting treat it alike.
        QTest::newRow(qPrintable(QStringLiteral("lone high surrogate after %1 ASCII").arg(i)))
            << QString(strBefore + QChar(0xD83D)) << QByteArray("\n");
    }
    // The NUL stands in the middle, so a conversion that stopped there would lose the second half.
    QTest::newRow("DEL and NUL are ASCII") << QString(strAscii + QChar(0x7F) + QChar(0) + strAscii) << QByteArray("\n");
}

// The bytes a sent text takes on the wire, after what the buffer held: its
// UTF-8 (as Message::wireBytes gives it) and the suffix.
void TestSendQueue::wireBytesOfAText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, suffix);
    const Message msg = textMessage(text);
    // Filled beforehand, so that writing over the buffer instead of appending would show.
    QByteArray baBuffer("before|");
    ComDevice::appendWireBytes(&baBuffer, msg, suffix);
    QCOMPARE(baBuffer, QByteArray("before|") + msg.wireBytes() + suffix);
}

// A stream holding enough unwritten bytes takes no more: the messages stay in
// the queue, where they count, until the stream reports bytes written.
void TestSendQueue::streamBacklogKeepsMessagesQueued()
{
    QVERIFY(makeWorker({}));
    // Exactly at the limit, which already counts as enough.
    m_pDevice->m_iBacklog = ComDevice::kWriteAhead;
    send(QStringLiteral("one"));
    send(QStringLiteral("two"));
    // That nothing gets written cannot be waited for, so the worker is given its turn to handle
    // the requests before the queue is checked.
    syncWith(m_pDevice);
    syncWith(m_pDevice);
    QCOMPARE(m_pDevice->written(), QByteArray());
    QCOMPARE(m_pDevice->pendingMessages(), 2);
    // "one" and "two", three bytes each.
    QCOMPARE(m_pDevice->queuedSendBytes(), qsizetype(6));
    // No message is sent here: the report of written bytes alone has to start the drain again.
    m_pDevice->writtenDown(ComDevice::kWriteAhead - 1);
    NORVEX_TRY_COMPARE(m_pDevice->written(), QByteArray("onetwo"));
    QCOMPARE(m_pDevice->queuedSendBytes(), qsizetype(0));
}

// Above its mark a send queue holds the source handed to it, once, and lets it
// go when drained to a quarter of the mark; below the mark nothing is held.
void TestSendQueue::fullQueueHoldsItsFeeders()
{
    // The marks are shared settings that a device takes over when it is made. They are put back
    // before the check on bMade, so a failure there cannot leave the small mark to other tests.
    ComDevice::setSendQueueMark(100, 1000);
    const bool bMade = makeWorker({});
    ComDevice::setSendQueueMark(ComDevice::kSendQueueMarkBytes, ComDevice::kSendQueueMarkEntries);
    QVERIFY(bMade);
    // The worker's own gate serves as the feeder, so the hold can be seen on the same thread
    // object.
    const std::shared_ptr<InputGate> &pFeeder = m_pThread->inputGate();
    QVERIFY(!m_pDevice->holdFeeder(pFeeder));
    QVERIFY(!m_pThread->inputHeld());

    blockWorker();
    QByteArray baExpected;
    for (int i = 0; i < 10; ++i) {
        // Twenty bytes each: after the fourth message 80 bytes are queued, below the mark of 100,
        // and after the tenth 200.
        const QString strText = QStringLiteral("message %1 ..........").arg(i);
        send(strText);
        baExpected += strText.toLatin1();
        if (i == 3)
            QVERIFY2(!m_pDevice->holdFeeder(pFeeder), "held below the mark");
    }
    QVERIFY(m_pDevice->holdFeeder(pFeeder));
    // Asking again says held once more but adds no second hold; with two counted, a single release
    // would leave the input held.
    QVERIFY(m_pDevice->holdFeeder(pFeeder));
    QCOMPARE(m_pThread->sinkHolds(), 1);
    QVERIFY(m_pThread->inputHeld());

    m_pDevice->unblock();
    NORVEX_TRY_COMPARE(m_pDevice->written(), baExpected);
    // The release happens on the worker's side and may come a little after the last byte is seen,
    // so it is waited for.
    NORVEX_TRY_COMPARE(m_pThread->sinkHolds(), 0);
    QVERIFY(!m_pThread->inputHeld());
}

// A device that closes writes nothing more: whatever it held reads again.
void TestSendQueue::closedDeviceLetsItsFeedersGo()
{
    ComDevice::setSendQueueMark(10, 1000);
    const bool bMade = makeWorker({});
    ComDevice::setSendQueueMark(ComDevice::kSendQueueMarkBytes, ComDevice::kSendQueueMarkEntries);
    QVERIFY(bMade);
    // Far more refusals than the test can use up, so the queue cannot drain and only the close can
    // release the feeder. The 17 bytes sent below lie above the mark of 10.
    m_pDevice->m_nRefuseWrites = 1000 * 1000;
    send(QStringLiteral("never written out"));
    QVERIFY(m_pDevice->holdFeeder(m_pThread->inputGate()));
    QVERIFY(m_pThread->inputHeld());
    m_pThread->close();
    // No waiting needed: close() returns only when the device has closed, and the hold must be
    // gone by then.
    QCOMPARE(m_pThread->sinkHolds(), 0);
    QVERIFY(!m_pThread->inputHeld());
}

void TestSendQueue::stopReadIgnoresSendsUntilPollOrRestart()
{
    // An interval of twice the deadline keeps the second poll out of the test, so the stop stays
    // pending until reading is started again.
    QVERIFY(startPolling(2 * testDeadlineMs()));
    // A poll is scheduled: the stop waits for it, and sends are ignored meanwhile.
    m_pThread->stopRead();
    // Makes sure the stop has reached the device before the message is sent.
    syncWith(m_pDevice);
    send(QStringLiteral("lost"));
    syncWith(m_pDevice);
    // The message was dropped and not just held back, which the final content of "kept" alone
    // confirms.
    QCOMPARE(m_pDevice->pendingMessages(), 0);
    QCOMPARE(m_pDevice->written(), QByteArray());
    m_pThread->startRead();
    syncWith(m_pDevice);
    send(QStringLiteral("kept"));
    NORVEX_TRY_COMPARE(m_pDevice->written(), QByteArray("kept"));
}

void TestSendQueue::singlePollLeavesSendingOn()
{
    // With -1 no poll follows the first.
    QVERIFY(startPolling(-1));
    // The read counter may go up while the poll is still running; this lets the poll finish before
    // the stop is asked for.
    syncWith(m_pDevice);
    // No poll is scheduled any more: a stop has nothing to wait for.
    m_pThread->stopRead();
    syncWith(m_pDevice);
    send(QStringLiteral("after stop"));
    NORVEX_TRY_COMPARE(m_pDevice->written(), QByteArray("after stop"));
    // And reading can be started again.
    m_pThread->startRead();
    // One read from the first start and one from this.
    NORVEX_TRY_COMPARE(m_pDevice->m_nReads.load(), 2);
}

void TestSendQueue::reopenClearsPendingStop_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("open hand-shake") << "handshake";
    QTest::newRow("reopen command") << "reopen";
}

void TestSendQueue::reopenClearsPendingStop()
{
    QFETCH(QString, how);
    // As above, the next poll is too far off to end the pending stop by itself, so only the
    // reopening can.
    QVERIFY(startPolling(2 * testDeadlineMs()));
    m_pThread->stopRead();
    syncWith(m_pDevice);
    if (how == QLatin1String("handshake"))
        QVERIFY(m_pThread->open(QStringLiteral("Dev")));
    else
        m_pThread->slotSendCommand(textMessage(QStringLiteral("reopen")));
    // The command is only posted, unlike the hand-shake, so the worker must have handled it before
    // the next send.
    syncWith(m_pDevice);
    send(QStringLiteral("after reopen"));
    NORVEX_TRY_COMPARE(m_pDevice->written(), QByteArray("after reopen"));
}

void TestSendQueue::pollingNeedsReadMode_data()
{
    QTest::addColumn<QString>("openMode");
    QTest::addColumn<bool>("polls");
    QTest::newRow("ReadWrite") << "ReadWrite" << true;
    QTest::newRow("ReadOnly") << "ReadOnly" << true;
    QTest::newRow("WriteOnly") << "WriteOnly" << false;
    // An empty mode, or one spelled in another letter case, counts as not readable.
    QTest::newRow("missing") << "" << false;
    QTest::newRow("other letter case") << "readwrite" << false;
}

void TestSendQueue::pollingNeedsReadMode()
{
    QFETCH(QString, openMode);
    QFETCH(bool, polls);
    QVERIFY(makeWorker({{"OpenMode", openMode}}));
    m_pThread->startDevice();
    // Lets the start take effect; without it the checks for no polling could pass just because
    // nothing had happened yet.
    syncWith(m_pDevice);
    QCOMPARE(!m_pDevice->readIdle(), polls);
    if (polls)
        NORVEX_TRY_VERIFY(m_pDevice->m_nReads >= 1);
    else
        QCOMPARE(m_pDevice->m_nReads.load(), 0);
}

void TestSendQueue::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("opens");
    QTest::addColumn<int>("closes");
    QTest::newRow("close") << "close" << 0 << 1;
    QTest::newRow("open") << "open" << 1 << 0;
    QTest::newRow("reopen") << "reopen" << 1 << 1;
    QTest::newRow("other letter case is ignored") << "Close" << 0 << 0;
    QTest::newRow("command among items is ignored") << "setBinMode=1,close" << 0 << 0;
}

void TestSendQueue::commands()
{
    QFETCH(QString, command);
    QFETCH(int, opens);
    QFETCH(int, closes);
    QVERIFY(makeWorker({}));
    // makeWorker() has already opened the device once, so only the difference counts. Nothing has
    // closed it yet, so closes are compared directly.
    const int nOpensBefore = m_pDevice->m_nOpens;
    m_pThread->slotSendCommand(textMessage(command));
    syncWith(m_pDevice);
    QCOMPARE(m_pDevice->m_nOpens - nOpensBefore, opens);
    QCOMPARE(m_pDevice->m_nCloses.load(), closes);
    // A command is no hand-shake: the open state is not changed by it.
    QVERIFY(m_pDevice->isOpened());
}

void TestSendQueue::handshakeTimeOutReportsFailure()
{
    QVERIFY(makeWorker({}, false));
    // Short enough to run out well before the blocked open ends; cleanup() sets it back.
    ComThread::setHandshakeTimeout(300);
    m_pDevice->m_bBlockOpen = true;
    TraceCapture trace;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!m_pThread->open(QStringLiteral("Dev")));
    // The stuck open lasts a whole test deadline: a hand-shake that waited for it would take as long.
    QVERIFY2(timer.elapsed() < testDeadlineMs(), qPrintable(QString::number(timer.elapsed())));
    QVERIFY(trace.contains(QStringLiteral("ComThread::open: no answer from the device")));
    // A loaded worker may take the request only now.
    NORVEX_TRY_VERIFY(m_pDevice->m_bBlocked);
    // The late answer to the first open is not taken for the answer to the next.
    m_pDevice->m_bBlockOpen = false;
    m_pDevice->unblock();
    QVERIFY(m_pThread->open(QStringLiteral("Dev")));
    // The open that was given up still ran to its end, and the second one ran after it.
    QCOMPARE(m_pDevice->m_nOpens.load(), 2);
}

void TestSendQueue::closeIsAHandshake()
{
    QVERIFY(makeWorker({}));
    m_pThread->close();
    // close() returned only after the back-end closed.
    QCOMPARE(m_pDevice->m_nCloses.load(), 1);
}

void TestSendQueue::kindWithoutBackEnd()
{
    writeGroup(m_strFile, QStringLiteral("Dev"), {{"OpenMode", "ReadWrite"}});
    // Started before the thread is made, since the first message appears while the thread starts
    // up.
    TraceCapture trace;
    ComThread thread(m_strFile, QStringLiteral("Dev"), 0, QStringLiteral("dev"));
    QVERIFY(thread.comDevice() == nullptr);
    QVERIFY(!thread.isRunning());
    QVERIFY(trace.contains(QStringLiteral("ComThread::run: m_pComDevice is 0")));
    QVERIFY(!thread.open(QStringLiteral("Dev")));
    QVERIFY(trace.contains(QStringLiteral("ComThread::open(Dev): m_bIsRunning=0, m_pComDevice=0x0")));
    QCOMPARE(thread.errorString(), QString());
    // No event loop is there to answer, so close() must return without waiting for one.
    thread.close();
}

void TestSendQueue::destroyAfterLoopEnded()
{
    QVERIFY(makeWorker({}));
    // The counter covers all devices destroyed so far in this program, so only the difference
    // tells about this one.
    const int nBefore = TestComDevice::s_nDestroyed;
    m_pThread->quit();
    QVERIFY(m_pThread->wait(testDeadlineMs()));
    // The device goes when the loop ends, before the thread object itself is destroyed.
    QCOMPARE(TestComDevice::s_nDestroyed - nBefore, 1);
    const UnqueuedTimer timer;
    // The device no longer exists; with the pointer left set, cleanup() would call unblock() on
    // it.
    m_pDevice = nullptr;
    m_pThread.reset();
    // Destroying a thread whose loop has ended must not wait for an answer that nobody can give.
    QVERIFY2(timer.elapsed() < scaledMs(1000), qPrintable(QString::number(timer.elapsed())));
    // Still one: the destructor did not delete the device a second time.
    QCOMPARE(TestComDevice::s_nDestroyed - nBefore, 1);
}

QTEST_GUILESS_MAIN(TestSendQueue)
#include "tst_sendqueue.moc"
