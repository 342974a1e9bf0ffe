/*
 * Runs a file-backed communication device end to end: a replay file is written to a temporary
 * folder, a real object with its own worker thread replays or records it, and the result is
 * compared message by message or byte by byte. Messages and their sending times are taken in the
 * worker thread, and the test thread reads copies under a mutex. A test therefore waits for a
 * message count or a trace text, then settles the worker, and then compares. Tests of the pace
 * check sending times against a computed schedule, widened by the time the threads were held up.
 */
#include "core/messagerecord.h"
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"

#include "common/deadline.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The milliseconds are not zero, so a stamp that loses them on the way through a file no longer
// compares equal. In the stored form this is 2024.01.02 10:20:30.456.
const QDateTime g_tBase(QDate(2024, 1, 2), QTime(10, 20, 30, 456));
// Both texts are waited for in the captured trace, so these tests depend on the device's exact
// wording.
const QString g_strEndOfFile = QStringLiteral("ComDeviceFile::read: end of file");
const QString g_strBreak = QStringLiteral("ComDeviceFile::read: break expression matched");

// Native records "m1".."mN", the i-th stamped at the sum of the gaps before it.
QByteArray nativeRecords(const QList<int> &lGapsMs, const QString &strSource = QStringLiteral("S1"))
{
    // The loop includes lGapsMs.size(), so N gaps give N+1 records and an empty list still gives
    // one. With {400, 200}, m1 is stamped at the base, m2 400 ms and m3 600 ms after it.
    QByteArray baFile;
    QDateTime tStamp = g_tBase;
    for (int i = 0; i <= lGapsMs.size(); ++i) {
        if (i > 0)
            tStamp = tStamp.addMSecs(lGapsMs.at(i - 1));
        baFile += MessageRecord::format(Message(strSource, QString(), tStamp,
                                                QStringLiteral("m%1").arg(i + 1),
                                                QStringLiteral("meta%1").arg(i + 1)));
    }
    return baFile;
}

// Takes the number of messages, not of gaps: evenGaps(3, 1000) is {1000, 1000}, which
// nativeRecords turns into three records. iCount must be at least 1, as the list size would be
// negative otherwise.
QList<int> evenGaps(int iCount, int iGapMs)
{
    return QList<int>(iCount - 1, iGapMs);
}

// The replayed payloads "mN\n" as the names "mN".
QStringList names(const QList<Message> &lMessages)
{
    // Trimming removes the line feed that ends each replayed payload, so the result compares
    // directly with sequence().
    QStringList l;
    for (const Message &msg : lMessages)
        l.append(msg.m_strPayload.trimmed());
    return l;
}

// Both ends are included: sequence(1, 3) is m1, m2, m3. It is empty when iLast is below iFirst.
QStringList sequence(int iFirst, int iLast)
{
    QStringList l;
    for (int i = iFirst; i <= iLast; ++i)
        l.append(QStringLiteral("m%1").arg(i));
    return l;
}

// Where the sending times leave the replay's schedule: message i is due at
// iFirstAfter plus the gaps before it, counted from the start of the clock.
// The replay keeps that schedule, so a late message does not delay the ones
// after it. No message may come early; late only by scheduling noise
// (iSlack, FileDevice::lateAllowance). Empty when every message kept its time.
QString offSchedule(const QList<qint64> &lTimes, int iFirstAfter, const QList<int> &lGaps, qint64 iSlack)
{
    // With iFirstAfter 400, gaps {100, 100} and a slack of 90, the messages are due at 400, 500
    // and 600 ms; the second passes from 495 to 590 ms. Due times add up from the schedule, not
    // from the measured times, so lateness cannot build up unnoticed.
    qint64 iDue = iFirstAfter;
    // Stops at the shorter of the two lists, so missing messages are not reported here. Callers
    // check the count first.
    for (int i = 0; i < lTimes.size() && i <= lGaps.size(); ++i) {
        if (i > 0)
            iDue += lGaps.at(i - 1);
        if (lTimes.at(i) < iDue - 5 || lTimes.at(i) > iDue + iSlack)
            return QStringLiteral("message %1 at %2 ms, due at %3 ms, late by %4 ms at most")
                .arg(i + 1)
                .arg(lTimes.at(i))
                .arg(iDue)
                .arg(iSlack);
    }
    return QString();
}

// Gaps between the ticks of a 1 ms timer longer than this count as time the
// thread was held off (a loaded machine).
constexpr qint64 kStallMs = 10;

// A communication object on a "File" group. The messages of its back-end and the
// moment each was sent are taken in the worker thread, as it sends them.
class FileDevice
{
public:
    // Builds the project file and the object, but does not open it. That is left to the test,
    // because some tests expect the open to fail.
    FileDevice(const QString &strDir, const QVariantMap &extra)
    {
        m_strFile = strDir + QStringLiteral("/project.nvp");
        QVariantMap group{{"DeviceType", "File"},
                          {"DeviceName", "replay.nvl"},
                          {"OpenMode", "ReadOnly"},
                          {"IsNorvexFile", true},
                          {"StartWithSimulation", true},
                          {"Title", "Replay"}};
        writeGroup(m_strFile, QStringLiteral("File1"), group);
        // Written after the defaults into the same group, so a key in extra replaces its default,
        // as with OpenMode or DeviceName. The defaults are written anew each time, which also
        // resets what an earlier device in the same folder had set.
        writeGroup(m_strFile, QStringLiteral("File1"), extra);
        m_pObject = std::make_unique<ComObject>(m_strFile, QStringLiteral("File1"));
        // Must run before the connection below, since the receiving lambda reads the clock.
        m_clock.start();
        if (device()) {
            // The direct connection runs the lambda in the thread that sends the message, so the
            // time is that of sending and not of the moment the test thread next handles events.
            // It is also why the lists need the mutex.
            QObject::connect(device(), &ComDevice::signalMessageReceived, device(),
                             [this](const Message &msg) {
                                 // Both appends happen under one lock, so entry i of one list
                                 // belongs to entry i of the other.
                                 QMutexLocker locker(&m_mutex);
                                 m_lMessages.append(msg);
                                 m_lTimes.append(m_clock.elapsed());
                             }, Qt::DirectConnection);
        }
    }

    ComObject &object() { return *m_pObject; }
    // Null when the object has no communication thread; the constructor then connects nothing.
    ComDevice *device() const
    {
        return m_pObject->comThread() ? m_pObject->comThread()->comDevice() : nullptr;
    }
    // Returns once the worker did everything asked of it before.
    void settle() { syncWith(device()); }
    void restartClock()
    {
        // The tick marks go back to zero together with the clock. A last tick left from the old
        // clock would make the next gap negative and hide a stall. The message lists are not
        // cleared, so this belongs before the first message.
        QMutexLocker locker(&m_mutex);
        m_clock.restart();
        m_iLastTick = 0;
        m_iStalled = 0;
    }
    // Starts the simulation on a fresh clock for a replay whose pace is checked,
    // with a 1 ms timer in the worker thread: where its ticks leave a gap, the
    // thread did not get to run, and a replay step due then came late by as much.
    void startTimed()
    {
        ComDevice *pDevice = device();
        // The timer has to be created and started in the worker thread, because it is a child of
        // the device and ticks in that thread's event loop. The blocking call returns once it is
        // running, and would deadlock if made from the worker thread itself.
        QMetaObject::invokeMethod(
            pDevice,
            [this, pDevice] {
                auto *pTicker = new QTimer(pDevice);
                pTicker->setTimerType(Qt::PreciseTimer);
                QObject::connect(pTicker, &QTimer::timeout, pTicker, [this] {
                    QMutexLocker locker(&m_mutex);
                    const qint64 iNow = m_clock.elapsed();
                    // The whole gap is counted, not the part above the limit: ticks at 100 and 130
                    // ms add 30, ticks at 100 and 108 ms add nothing.
                    if (iNow - m_iLastTick > kStallMs)
                        m_iStalled += iNow - m_iLastTick;
                    m_iLastTick = iNow;
                });
                pTicker->start(1);
            },
            Qt::BlockingQueuedConnection);
        // Restarted after the ticker is in place and before the start is asked for, so no message
        // can have a time before zero. Restarting after the start could lose the beginning of the
        // replay from the measurement.
        restartClock();
        m_pObject->startSimulation();
        QMutexLocker locker(&m_mutex);
        // The schedule counts from the clock's zero, but the worker may learn of the start as late
        // as this moment, so the time is added to what is allowed.
        m_iStartPosted = m_clock.elapsed();
    }
    // How late a message may come after startTimed(): iSlack, and the time this
    // thread took to ask for the start and the worker thread was held off.
    qint64 lateAllowance(int iSlack) const
    {
        // With a slack of 90, 2 ms to ask for the start and one stall of 30 ms, the result is 122
        // ms. Stalls add up while the replay runs, so it has to be read after the messages under
        // test have arrived.
        QMutexLocker locker(&m_mutex);
        return iSlack + m_iStartPosted + m_iStalled;
    }

    qsizetype count() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lMessages.size();
    }
    QList<Message> messages() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lMessages;
    }
    // A separate snapshot from messages(): while a replay runs, two calls one after the other may
    // return lists of different length.
    QList<qint64> times() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lTimes;
    }

private:
    QString m_strFile;
    // Guards the clock, both lists and the three counters below, which the worker and the test
    // thread share. Mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    QList<Message> m_lMessages;
    QList<qint64> m_lTimes;
    // Clock reading at the latest tick, in ms; the next tick measures its gap from here.
    qint64 m_iLastTick = 0;
    qint64 m_iStalled = 0;
    qint64 m_iStartPosted = 0;
    // Last, so it goes first: a replay still running sends into the lists above
    // until the object has stopped its worker.
    std::unique_ptr<ComObject> m_pObject;
};

} // namespace

// Qt Test runs each private slot as a test, with the _data slots supplying the rows of the test
// they are named after. init() and cleanup() surround every row, so rows do not see each other's
// files.
class TestFileDevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void realTimeKeepsTheRecordedPace();
    void pacing_data();
    void pacing();
    void singleStepSendsOneMessagePerPlay();
    void breakExpressionPauses_data();
    void breakExpressionPauses();
    void repeatRewindsWithoutGap();
    void finishedReplayWaitsForMore_data();
    void finishedReplayWaitsForMore();
    void pauseResumesAndStopRewinds();
    void unknownSendModeReplaysEveryMillisecond();
    void replaysNothing_data();
    void replaysNothing();
    void genericLayout();
    void recordsAndReplaysRecords();
    void replaysRecordsWrittenByHand_data();
    void replaysRecordsWrittenByHand();
    void replayThenRecordGivesTheSameFile();
    void readWriteRecordsWhileReplaying();
    void openFailures_data();
    void openFailures();

private:
    // Replaces the whole replay file. The QFile closes on return, so the content is on disk before
    // a device opens it.
    void writeReplayFile(const QByteArray &baContent);
    // Replays the file of a "File1" group in strDir to its end (ConstTime, as fast
    // as it goes) into *plMessages.
    void replayToEnd(const QString &strDir, const QVariantMap &extra, QList<Message> *plMessages);
    // Records the messages into strDir/rec.nvl and returns its content in *pbaFile.
    void record(const QString &strDir, const QList<Message> &lMessages, QByteArray *pbaFile);
    QString replayPath() const { return m_pDir->filePath(QStringLiteral("replay.nvl")); }

    // Lives for one test row. Devices are locals of the test function and so are gone before
    // cleanup() removes the folder.
    std::unique_ptr<QTemporaryDir> m_pDir;
};

void TestFileDevice::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    // A failure here keeps the test function from running, so the tests can use m_pDir without
    // checking it.
    QVERIFY(m_pDir->isValid());
}

void TestFileDevice::cleanup()
{
    m_pDir.reset();
}

void TestFileDevice::writeReplayFile(const QByteArray &baContent)
{
    QFile file(replayPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(baContent), baContent.size());
}

void TestFileDevice::replayToEnd(const QString &strDir, const QVariantMap &extra, QList<Message> *plMessages)
{
    // No ConstTimeValue is given, so there is no wait between messages. This mode also keeps the
    // recorded timestamps, which the callers compare. Keys in extra replace the mode set here.
    QVariantMap settings{{"SendMode", "ConstTime"}};
    settings.insert(extra);
    FileDevice player(strDir, settings);
    // Created before the open, so the end-of-file text cannot be missed however fast the replay
    // runs. The QVERIFYs return from this helper alone and leave *plMessages as it was, so callers
    // check its size.
    TraceCapture trace;
    QVERIFY(player.object().open(QStringLiteral("File1")));
    player.object().startSimulation();
    QVERIFY(trace.waitFor(g_strEndOfFile));
    // The trace may appear while the worker is still in its last step; settling lets that step
    // finish before the messages are copied.
    player.settle();
    *plMessages = player.messages();
}

void TestFileDevice::record(const QString &strDir, const QList<Message> &lMessages, QByteArray *pbaFile)
{
    {
        // The inner block destroys the recorder before the file is read back.
        FileDevice recorder(strDir, {{"OpenMode", "WriteOnly"}, {"DeviceName", "rec.nvl"}});
        QVERIFY(recorder.object().open(QStringLiteral("File1")));
        // Only while the simulation runs.
        recorder.object().sendMessage(Message("early", "", g_tBase, "dropped", ""));
        // Makes the worker deal with the early message while the simulation is still off. Without
        // it the start could overtake the check that such a message is dropped.
        recorder.settle();
        recorder.object().startSimulation();
        for (const Message &msg : lMessages)
            recorder.object().sendMessage(msg);
        // Lets the worker write everything sent so far before the object is closed.
        recorder.settle();
        recorder.object().close();
    }
    QFile recorded(strDir + QStringLiteral("/rec.nvl"));
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    *pbaFile = recorded.readAll();
}

void TestFileDevice::realTimeKeepsTheRecordedPace()
{
    // 1000 messages 10 ms apart: the replay takes 10 s within 2 %.
    writeReplayFile(nativeRecords(evenGaps(1000, 10)));
    // 1000 messages have 999 gaps, so the last one is due 9990 ms after the start, inside the 10 s
    // the limits below are built on.
    FileDevice device(m_pDir->path(), {{"SendMode", "RealTime"}});
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.startTimed();
    NORVEX_TRY_COMPARE(device.count(), 1000);

    QCOMPARE(names(device.messages()).constLast(), QStringLiteral("m1000"));
    // 200 ms is the 2 % of 10 s; stalls of the machine come on top.
    const qint64 iAllowance = device.lateAllowance(200);
    QVERIFY2(device.times().first() < iAllowance, qPrintable(QString::number(device.times().first())));
    const qint64 iSpan = device.times().last() - device.times().first();
    // A late first message shortens the span, because the later ones keep to the schedule. If it
    // came at 3 ms, the span may be as short as 9797 ms.
    QVERIFY2(iSpan >= 10000 - 200 - device.times().first() && iSpan <= 10000 + iAllowance,
             qPrintable(QStringLiteral("span %1 ms, late by %2 ms at most").arg(iSpan).arg(iAllowance)));
    // The span alone would pass a replay that bunches its messages in the middle, so each message
    // is checked as well.
    const QString strOff = offSchedule(device.times(), 0, evenGaps(1000, 10), iAllowance);
    QVERIFY2(strOff.isEmpty(), qPrintable(strOff));
    // Sent with the time of sending, from the recorded source.
    QCOMPARE(device.messages().first().m_strSource, QStringLiteral("S1"));
    // The recorded stamp is from 2024 and would be far more than 60 s old, so this tells the
    // sending time from the recorded one.
    QVERIFY(device.messages().first().m_tTimestamp.secsTo(QDateTime::currentDateTime()) < 60);
}

void TestFileDevice::pacing_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QList<int>>("recordedGaps");
    QTest::addColumn<int>("firstAfter");     // ms from start to the first message
    QTest::addColumn<QList<int>>("gaps");    // ms between the messages replayed

    // 400 and 200 ms become 200 and 100, so the three messages are due at 0, 200 and 300 ms.
    QTest::newRow("multiplier 0.5 halves the gaps")
        << QVariantMap{{"SendMode", "Multiplied"}, {"Multiplier", 0.5}} << QList<int>{400, 200}
        << 0 << QList<int>{200, 100};
    // A missing multiplier gives no waits at all, unlike the unusable values below, which fall
    // back to the recorded gaps.
    QTest::newRow("multiplier missing: no gaps")
        << QVariantMap{{"SendMode", "Multiplied"}} << QList<int>{400, 200} << 0 << QList<int>{0, 0};
    // Never a float-to-integer cast out of range, never a flood: the recorded gaps.
    QTest::newRow("multiplier 1e17 is refused")
        << QVariantMap{{"SendMode", "Multiplied"}, {"Multiplier", "1e17"}} << QList<int>{200, 100} << 0
        << QList<int>{200, 100};
    QTest::newRow("multiplier inf is refused")
        << QVariantMap{{"SendMode", "Multiplied"}, {"Multiplier", "inf"}} << QList<int>{200, 100} << 0
        << QList<int>{200, 100};
    QTest::newRow("multiplier that is no number is refused")
        << QVariantMap{{"SendMode", "Multiplied"}, {"Multiplier", "fast"}} << QList<int>{200, 100} << 0
        << QList<int>{200, 100};
    // An unusable period counts as zero; the recorded 300 ms gaps are not a fallback here, as they
    // are for a multiplier.
    QTest::newRow("constant period that is no number: none")
        << QVariantMap{{"SendMode", "ConstTime"}, {"ConstTimeValue", "soon"}} << QList<int>{300, 300} << 0
        << QList<int>{0, 0};
    // The recorded gaps of 10 and 1000 ms lie on either side of the period, so using them in place
    // of it would show as too early or too late.
    QTest::newRow("constant period")
        << QVariantMap{{"SendMode", "ConstTime"}, {"ConstTimeValue", 150}} << QList<int>{10, 1000}
        << 0 << QList<int>{150, 150};
    // The delay applies once, before the first message: due at 400, 500 and 600 ms.
    QTest::newRow("constant period, retarded start")
        << QVariantMap{{"SendMode", "ConstTime"}, {"ConstTimeValue", 100}, {"StartMode", "Retarding"},
                       {"RetardingTime", 400}}
        << QList<int>{0, 0} << 400 << QList<int>{100, 100};
    QTest::newRow("real time ignores the retarding")
        << QVariantMap{{"SendMode", "RealTime"}, {"StartMode", "Retarding"}, {"RetardingTime", 3000}}
        << QList<int>{250, 0} << 0 << QList<int>{250, 0};
    // The second record is stamped 5 s before the first. It is sent at once, and the 200 ms after
    // it count from there: due at 0, 0 and 200 ms.
    QTest::newRow("real time, time running backwards")
        << QVariantMap{{"SendMode", "RealTime"}} << QList<int>{-5000, 200} << 0 << QList<int>{0, 200};
}

void TestFileDevice::pacing()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QList<int>, recordedGaps);
    QFETCH(int, firstAfter);
    QFETCH(QList<int>, gaps);

    writeReplayFile(nativeRecords(recordedGaps));
    FileDevice device(m_pDir->path(), settings);
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.startTimed();
    NORVEX_TRY_COMPARE(device.count(), gaps.size() + 1);
    // Count and order are settled first, since offSchedule() compares times by position alone.
    QCOMPARE(names(device.messages()), sequence(1, gaps.size() + 1));

    // The slack of 90 ms stays below 100, the smallest gap above zero in the rows, so without
    // stalls a message that is one whole gap late is caught.
    const QString strOff = offSchedule(device.times(), firstAfter, gaps, device.lateAllowance(90));
    QVERIFY2(strOff.isEmpty(), qPrintable(strOff));
}

void TestFileDevice::singleStepSendsOneMessagePerPlay()
{
    writeReplayFile(nativeRecords(evenGaps(3, 1000)));
    FileDevice device(m_pDir->path(), {{"SendMode", "SingleStep"}});
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.object().startSimulation();
    device.settle();
    // Starting the simulation sends nothing in this mode; the settle before it gives the worker
    // its chance to send by mistake.
    QVERIFY(device.count() == 0);

    for (int iPlay = 1; iPlay <= 3; ++iPlay) {
        device.object().startRead();
        NORVEX_TRY_COMPARE(device.count(), iPlay);
        // The count is reached as soon as the message arrives. Settling afterwards would bring out
        // a second message sent by the same play.
        device.settle();
        QCOMPARE(names(device.messages()), sequence(1, iPlay));
    }
    // Sent in the step that parsed it, with its recorded time.
    QCOMPARE(device.messages().first().m_tTimestamp, g_tBase);
    // The third record is two gaps of 1000 ms after the base. The stamps stay the recorded ones
    // here, while RealTime sends with the current time.
    QCOMPARE(device.messages().at(2).m_tTimestamp, g_tBase.addMSecs(2000));
}

void TestFileDevice::breakExpressionPauses_data()
{
    QTest::addColumn<QString>("sendMode");
    QTest::addColumn<QStringList>("afterResume");

    // The third message hits the expression.
    QTest::newRow("constant period drops the break message")
        << "ConstTime" << QStringList{"m4", "m5"};
    // Both modes hold m3 back at the break and differ in what happens to it on resume: five
    // messages in all here, four with the constant period.
    QTest::newRow("real time sends it first on resume")
        << "RealTime" << QStringList{"m3", "m4", "m5"};
}

void TestFileDevice::breakExpressionPauses()
{
    QFETCH(QString, sendMode);
    QFETCH(QStringList, afterResume);

    writeReplayFile(nativeRecords(evenGaps(5, 20)));
    // Matches the metadata of the third record, meta3; its payload is only m3.
    FileDevice device(m_pDir->path(), {{"SendMode", sendMode}, {"ConstTimeValue", 20},
                                       {"BreakRegExp", "meta3$"}});
    TraceCapture trace;
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.object().startSimulation();
    QVERIFY(trace.waitFor(g_strBreak));
    device.settle();
    QCOMPARE(names(device.messages()), sequence(1, 2));

    device.object().startRead();
    NORVEX_TRY_COMPARE(device.count(), 2 + afterResume.size());
    // Waiting for the count alone would miss a message too many, so the test goes on to the end of
    // the file before it compares the names.
    QVERIFY(trace.waitFor(g_strEndOfFile));
    device.settle();
    QCOMPARE(names(device.messages()), sequence(1, 2) + afterResume);
}

void TestFileDevice::repeatRewindsWithoutGap()
{
    writeReplayFile(nativeRecords({150, 150}));
    FileDevice device(m_pDir->path(), {{"SendMode", "RealTime"}, {"Repeat", true}});
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.startTimed();
    // Seven messages are two full passes and the start of a third, so the wrap is seen twice. The
    // replay does not end by itself, which is why the checks below cut the lists to seven.
    NORVEX_TRY_VERIFY(device.count() >= 7);
    // The slack is half of one recorded gap, so a wait of 150 ms at the wrap would be noticed. The
    // messages are due at 0, 150, 300, 300, 450, 600 and 600 ms.
    const qint64 iAllowance = device.lateAllowance(75);
    QCOMPARE(names(device.messages()).mid(0, 7), QStringList({"m1", "m2", "m3", "m1", "m2", "m3", "m1"}));
    // The wrap from m3 back to m1 goes backwards in recorded time: no wait;
    // after it the recorded gaps again.
    const QString strOff = offSchedule(device.times().mid(0, 7), 0, {150, 150, 0, 150, 150, 0}, iAllowance);
    QVERIFY2(strOff.isEmpty(), qPrintable(strOff));
}

void TestFileDevice::finishedReplayWaitsForMore_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("real time") << "RealTime";
    QTest::newRow("constant time") << "ConstTime";
}

// A replay at the end of its file sleeps until the file grows: a record
// appended is replayed, and a stop of the simulation still takes effect, so
// the next start replays from the top.
void TestFileDevice::finishedReplayWaitsForMore()
{
    QFETCH(QString, mode);
    writeReplayFile(nativeRecords(evenGaps(3, 10)));
    FileDevice device(m_pDir->path(), {{"SendMode", mode}, {"ConstTimeValue", 10}});
    TraceCapture trace;
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.object().startSimulation();
    QVERIFY(trace.waitFor(g_strEndOfFile));
    NORVEX_TRY_COMPARE(names(device.messages()), sequence(1, 3));

    // Appends through a second handle while the device has the file open, as another program
    // would. The close below flushes the record so that the device can see it.
    QFile file(m_pDir->filePath(QStringLiteral("replay.nvl")));
    QVERIFY(file.open(QIODevice::Append));
    // Stamped 1 s after the base, which is 980 ms after m3, so in real time the second pass takes
    // about a second to reach m4.
    file.write(MessageRecord::format(
        Message(QStringLiteral("S1"), QString(), g_tBase.addSecs(1), QStringLiteral("m4"), QStringLiteral("meta4"))));
    file.close();
    NORVEX_TRY_COMPARE(names(device.messages()), sequence(1, 4));

    device.settle();
    device.object().stopSimulation();
    // The stop takes effect at the replay's next step. Starting again before that could let the
    // old replay go on from the end instead of rewinding.
    QVERIFY(trace.waitFor(QStringLiteral("ComDeviceFile::slotTimerRead: replay stopped")));
    device.object().startSimulation();
    // The captured list is not cleared between passes, so the second pass follows the first: m1 to
    // m4 twice.
    NORVEX_TRY_COMPARE(names(device.messages()), sequence(1, 4) + sequence(1, 4));
}

void TestFileDevice::pauseResumesAndStopRewinds()
{
    // 20 s of replay: the pauses come long before its end, however slowly this thread runs.
    writeReplayFile(nativeRecords(evenGaps(1000, 20)));
    FileDevice device(m_pDir->path(), {{"SendMode", "RealTime"}});
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.object().startSimulation();
    NORVEX_TRY_VERIFY(device.count() >= 3);

    // Pause keeps the place; play goes on from it.
    device.object().pause();
    device.settle();
    qsizetype n = device.count();
    // A replay that had already finished could not deliver the three further messages awaited
    // below, so this names the cause instead of a timeout.
    QVERIFY(n < 1000);
    device.object().startRead();
    NORVEX_TRY_VERIFY(device.count() >= n + 3);
    // One look at the messages: the replay goes on meanwhile.
    const QList<Message> lSeen = device.messages();
    // The list must run from m1 without a hole or a repeat, which shows that the pause neither
    // skipped a message nor sent one twice.
    QCOMPARE(names(lSeen), sequence(1, int(lSeen.size())));

    // Stop rewinds; play starts again with the first message.
    device.object().stopRead();
    // After this no message of the stopped replay is still to come, so index n is the first one of
    // the next play.
    device.settle();
    n = device.count();
    QVERIFY(n < 1000);
    device.object().startRead();
    NORVEX_TRY_VERIFY(device.count() >= n + 3);
    QCOMPARE(names(device.messages()).mid(n, 3), sequence(1, 3));

    // Stopping the simulation ends the replay at its next step; the next play
    // begins at the top.
    TraceCapture trace;
    device.object().stopSimulation();
    QVERIFY(trace.waitFor(QStringLiteral("ComDeviceFile::slotTimerRead: replay stopped")));
    device.settle();
    n = device.count();
    // Play is asked for with the simulation stopped; the replay runs all the same.
    device.object().startRead();
    NORVEX_TRY_VERIFY(device.count() >= n + 2);
    QCOMPARE(names(device.messages()).mid(n, 2), sequence(1, 2));
}

void TestFileDevice::unknownSendModeReplaysEveryMillisecond()
{
    // The recorded gaps add up to 49 s, so finishing within about a second shows that they are not
    // used.
    writeReplayFile(nativeRecords(evenGaps(50, 1000)));
    FileDevice device(m_pDir->path(), {{"SendMode", "Fast"}});
    TraceCapture trace;
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.startTimed();
    QVERIFY(trace.waitFor(g_strEndOfFile));
    device.settle();
    QCOMPARE(names(device.messages()), sequence(1, 50));
    const qint64 iAllowance = device.lateAllowance(1000);
    QVERIFY2(device.times().last() < iAllowance,
             qPrintable(QStringLiteral("%1 ms, %2 ms at most").arg(device.times().last()).arg(iAllowance)));
}

void TestFileDevice::replaysNothing_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QByteArray>("content");

    // Records are pairs of lines. One extra line in front shifts every pair, so each begins with
    // the extra line or a Metadata line and none makes a record.
    QTest::newRow("native pairs out of step")
        << QVariantMap{{"SendMode", "ConstTime"}} << "extra line\n" + nativeRecords(evenGaps(4, 10));
    // Without a payload or metadata expression there is nothing to extract, though both lines
    // carry a readable stamp.
    QTest::newRow("generic layout without expressions")
        << QVariantMap{{"SendMode", "ConstTime"}, {"IsNorvexFile", false}}
        << QByteArray("2024.01.02 10:20:30.456 hello\n2024.01.02 10:20:31.456 world\n");
    QTest::newRow("empty file") << QVariantMap{{"SendMode", "RealTime"}} << QByteArray();
}

void TestFileDevice::replaysNothing()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QByteArray, content);

    writeReplayFile(content);
    FileDevice device(m_pDir->path(), settings);
    TraceCapture trace;
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.object().startSimulation();
    QVERIFY(trace.waitFor(g_strEndOfFile));
    device.settle();
    // Zero counts here because the end-of-file trace has been seen: the file was read through, and
    // not merely not started yet.
    QCOMPARE(device.count(), 0);
}

void TestFileDevice::genericLayout()
{
    // Four cases: a full line, one without a stamp and with a carriage return, one whose
    // expressions yield nothing, and one with a backslash and an n as plain text.
    writeReplayFile("2024.01.02 10:20:30.456 [ecu] speed=10\n"
                    "no stamp [ecu] speed=11\r\n"
                    "2024.01.02 10:20:31.000 [] \n"
                    "2024.01.02 10:20:32.000 [dlt] speed=12 \\n stays\n");
    // The first capture group of each expression is what gets sent: speed=10 gives the payload 10,
    // and [ecu] gives the metadata ecu.
    FileDevice device(m_pDir->path(), {{"SendMode", "ConstTime"},
                                       {"IsNorvexFile", false},
                                       {"PayloadRegExp", "speed=(\\d+)"},
                                       {"MetadataRegExp", "\\[([a-z]*)\\]"}});
    TraceCapture trace;
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.object().startSimulation();
    QVERIFY(trace.waitFor(g_strEndOfFile));
    device.settle();

    // Four lines give three messages: the one with empty brackets and no speed is left out.
    QCOMPARE(device.count(), 3);
    const Message first = device.messages().at(0);
    QCOMPARE(first.m_strSource, QString());
    QCOMPARE(first.m_strPayload, QStringLiteral("10\n"));
    QCOMPARE(first.m_strMetadata, QStringLiteral("ecu\n"));
    QCOMPARE(first.m_tTimestamp, g_tBase);
    // A line without a stamp is still sent, with an invalid time.
    QVERIFY(!device.messages().at(1).m_tTimestamp.isValid());
    QCOMPARE(device.messages().at(1).m_strPayload, QStringLiteral("11\n"));
    // Generic lines are taken as they stand: no unescaping.
    QCOMPARE(device.messages().at(2).m_strPayload, QStringLiteral("12\n"));
    QCOMPARE(device.messages().at(2).m_strMetadata, QStringLiteral("dlt\n"));
}

void TestFileDevice::recordsAndReplaysRecords()
{
    // Each entry tries one hazard of the text form: raw bytes, text beyond ASCII, line breaks
    // inside, %1 that a formatting call could take for a placeholder, backslashes that look like
    // escapes, and a payload that already ends with a line feed.
    const QList<Message> lSent{
        Message("S1", "", g_tBase, "abc", "trace"),
        Message("S2", "", g_tBase.addMSecs(1), QByteArray::fromHex("00ff7f"), "bytes"),
        Message(QString::fromUtf8("Grüße"), "", g_tBase.addMSecs(2), QString::fromUtf8("Größe: 5 €"), QString::fromUtf8("ü")),
        Message("S4", "", g_tBase.addMSecs(3), "line one\nline two\r\nC:\\temp\\n", "a\nb"),
        Message("%1", "", g_tBase.addMSecs(4), "%1 %2", ""),
        Message("S6", "", g_tBase.addMSecs(5), "C:\\new\\dir", "path"),
        Message("S7", "", g_tBase.addMSecs(6), "replayed once\n", "m\n"),
    };

    QByteArray baRecorded;
    record(m_pDir->path(), lSent, &baRecorded);
    // A failed QVERIFY in record() returns only from record(), so the test has to stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    // Two lines a record; only the record with line feeds inside is escaped.
    QCOMPARE(QString::fromUtf8(baRecorded),
             QString::fromUtf8("Message:   2024.01.02 10:20:30.456:  S1:  abc\n"
                               "Metadata:  2024.01.02 10:20:30.456:  S1:  trace\n"
                               "Message:   2024.01.02 10:20:30.457:  S2:  00FF7F\n"
                               "Metadata:  2024.01.02 10:20:30.457:  S2:  bytes\n"
                               "Message:   2024.01.02 10:20:30.458:  Grüße:  Größe: 5 €\n"
                               "Metadata:  2024.01.02 10:20:30.458:  Grüße:  ü\n"
                               "Message:\\  2024.01.02 10:20:30.459:  S4:  line one\\nline two\\r\\nC:\\\\temp\\\\n\n"
                               "Metadata:\\ 2024.01.02 10:20:30.459:  S4:  a\\nb\n"
                               "Message:   2024.01.02 10:20:30.460:  %1:  %1 %2\n"
                               "Metadata:  2024.01.02 10:20:30.460:  %1:  \n"
                               "Message:   2024.01.02 10:20:30.461:  S6:  C:\\new\\dir\n"
                               "Metadata:  2024.01.02 10:20:30.461:  S6:  path\n"
                               "Message:   2024.01.02 10:20:30.462:  S7:  replayed once\n"
                               "Metadata:  2024.01.02 10:20:30.462:  S7:  m\n"));

    // Replay: each record one message; a payload ends with one line feed, the
    // metadata loses its line breaks.
    QList<Message> lReplayed;
    replayToEnd(m_pDir->path(), {{"DeviceName", "rec.nvl"}}, &lReplayed);
    // The bytes come back as their hex text, not as bytes. Only S4 is unescaped, because its
    // marker is the one with a backslash; the backslashes of S6 stay as they are.
    const QStringList lPayloads{"abc\n",
                                "00FF7F\n",
                                QString::fromUtf8("Größe: 5 €\n"),
                                "line one\nline two\r\nC:\\temp\\n\n",
                                "%1 %2\n",
                                "C:\\new\\dir\n",
                                "replayed once\n"};
    // The metadata a, line feed, b comes back as ab: the break inside goes and one line feed is
    // added at the end. Empty metadata becomes a lone line feed.
    const QStringList lMetadata{"trace\n", "bytes\n", QString::fromUtf8("ü\n"), "ab\n", "\n", "path\n", "m\n"};
    // Checked before the loop, which indexes both lists by the number sent.
    QCOMPARE(lReplayed.size(), lSent.size());
    for (int i = 0; i < lSent.size(); ++i) {
        const Message &replayed = lReplayed.at(i);
        QCOMPARE(replayed.m_strSource, lSent.at(i).m_strSource);
        QCOMPARE(replayed.m_tTimestamp, lSent.at(i).m_tTimestamp);
        QCOMPARE(replayed.m_strPayload, lPayloads.at(i));
        QCOMPARE(replayed.m_strMetadata, lMetadata.at(i));
        QVERIFY(replayed.m_strTarget.isEmpty());
    }
}

void TestFileDevice::replaysRecordsWrittenByHand_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");

    // The marker has no backslash, so \n and \t in the path are plain characters, and so is the
    // \r\n in the metadata.
    QTest::newRow("backslashes replay unchanged")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  PC:  C:\\new\\dir\\table.txt\n"
                      "Metadata:  2024.01.02 10:20:30.456:  PC:  \\r\\n\n")
        << "PC" << "C:\\new\\dir\\table.txt\n" << "\\r\\n\n";
    // The payload keeps the carriage return and the metadata loses it: AT+CSQ\r\n, but at\n.
    QTest::newRow("a carriage return before the line end stays in the payload")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  Modem:  AT+CSQ\r\n"
                      "Metadata:  2024.01.02 10:20:30.456:  Modem:  at\r\n")
        << "Modem" << "AT+CSQ\r\n" << "at\n";
    QTest::newRow("UTF-8 text")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  \xce\x94:  gr\xc3\xbc\xc3\x9f \xe4\xb8\x96 \xf0\x9f\x98\x80\n"
                      "Metadata:  2024.01.02 10:20:30.456:  \xce\x94:  \n")
        << QString::fromUtf8("Δ") << QString::fromUtf8("grüß 世 😀\n") << "\n";
    // The missing line feed is made up on replay, so the last record looks like any other.
    QTest::newRow("the last record without a line feed")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  S:  tail\n"
                      "Metadata:  2024.01.02 10:20:30.456:  S:  m")
        << "S" << "tail\n" << "m\n";
    // The payload one\ntwo\n is unescaped to two lines that each end with a line feed, and the
    // line's own end adds another. The metadata loses its inner break: x\ny becomes xy.
    QTest::newRow("an escaped record keeps its line breaks and takes the line feed of its line")
        << QByteArray("Message:\\  2024.01.02 10:20:30.456:  S:  one\\ntwo\\n\n"
                      "Metadata:\\ 2024.01.02 10:20:30.456:  S:  x\\ny\n")
        << "S" << "one\ntwo\n\n" << "xy\n";
    QTest::newRow("an empty payload replays as its line feed")
        << QByteArray("Message:   2024.01.02 10:20:30.456:  S:  \n"
                      "Metadata:  2024.01.02 10:20:30.456:  S:  \n")
        << "S" << "\n" << "\n";
}

// Files in the stored form written by another program (or by hand).
void TestFileDevice::replaysRecordsWrittenByHand()
{
    QFETCH(QByteArray, file);
    writeReplayFile(file);
    QList<Message> lReplayed;
    replayToEnd(m_pDir->path(), {}, &lReplayed);
    // Guards the access to the first message below, and catches a replay that failed inside the
    // helper.
    QCOMPARE(lReplayed.size(), 1);
    const Message replayed = lReplayed.at(0);
    QTEST(replayed.m_strSource, "source");
    QCOMPARE(replayed.m_tTimestamp, g_tBase);
    QTEST(replayed.m_strPayload, "payload");
    QTEST(replayed.m_strMetadata, "metadata");
}

// Replaying a file and recording what it sends gives the same file again, however
// often: no record gains a line feed on the way.
void TestFileDevice::replayThenRecordGivesTheSameFile()
{
    // Mixes plain backslashes, UTF-8, a carriage return and an escaped record, so a change in any
    // of these forms shows as a difference in bytes.
    const QByteArray baFile("Message:   2024.01.02 10:20:30.456:  S1:  C:\\new\\dir\n"
                            "Metadata:  2024.01.02 10:20:30.456:  S1:  path\n"
                            "Message:   2024.01.02 10:20:30.500:  S2:  gr\xc3\xbc\xc3\x9f Gott \xf0\x9f\x98\x80\n"
                            "Metadata:  2024.01.02 10:20:30.500:  S2:  \n"
                            "Message:   2024.01.02 10:20:30.600:  S3:  AT\r\n"
                            "Metadata:  2024.01.02 10:20:30.600:  S3:  stdout\n"
                            "Message:\\  2024.01.02 10:20:31.000:  S4:  one\\ntwo\\\\three\n"
                            "Metadata:\\ 2024.01.02 10:20:31.000:  S4:  m\n");
    writeReplayFile(baFile);
    QByteArray baPrevious = baFile;
    for (int iCycle = 1; iCycle <= 2; ++iCycle) {
        // The recorder gets a folder of its own, so its project file does not replace the one the
        // replay uses.
        const QString strDir = m_pDir->filePath(QStringLiteral("cycle%1").arg(iCycle));
        QVERIFY(QDir().mkpath(strDir));
        QList<Message> lReplayed;
        // The files can only match because this helper replays with the recorded timestamps; in
        // real time the messages would carry the time of sending.
        replayToEnd(m_pDir->path(), {}, &lReplayed);
        QCOMPARE(lReplayed.size(), 4);
        QByteArray baRecorded;
        record(strDir, lReplayed, &baRecorded);
        QCOMPARE(baRecorded, baPrevious);
        // The recording becomes the input of the next cycle, so a line feed gained on each pass
        // would add up and show.
        writeReplayFile(baRecorded);
        baPrevious = baRecorded;
    }
}

void TestFileDevice::readWriteRecordsWhileReplaying()
{
    // A device that replays and records one file: records sent during the replay
    // are appended whole and replayed in turn.
    writeReplayFile(nativeRecords(evenGaps(2, 1)));
    FileDevice device(m_pDir->path(), {{"OpenMode", "ReadWrite"}, {"SendMode", "ConstTime"},
                                       {"ConstTimeValue", 1}});
    QVERIFY(device.object().open(QStringLiteral("File1")));
    device.object().startSimulation();  // recording on
    device.object().pause();
    device.object().startRead();        // replay on
    // Both existing records must be out before anything is sent, so that the recorded ones start
    // at index 2 in the checks below.
    NORVEX_TRY_COMPARE(device.count(), 2);

    const int iExtra = 300;
    for (int i = 0; i < iExtra; ++i) {
        // The line feed inside the payload makes this an escaped record, which must still take one
        // line in the file. The replay polls the same file meanwhile, so half a record read too
        // early would show in the payloads.
        device.object().sendMessage(Message("rec", "", g_tBase.addSecs(i),
                                            QStringLiteral("r%1 line\nnext").arg(i), "m"));
    }
    NORVEX_TRY_COMPARE(device.count(), 2 + iExtra);
    for (int i = 0; i < iExtra; ++i) {
        QCOMPARE(device.messages().at(2 + i).m_strPayload, QStringLiteral("r%1 line\nnext\n").arg(i));
        QCOMPARE(device.messages().at(2 + i).m_strSource, QStringLiteral("rec"));
    }
    // Closed before the file is read, so that everything recorded is in it.
    device.object().close();

    QFile file(replayPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Two lines for each of the 302 records, 604 line feeds in all; an unescaped break in a
    // payload would raise the number.
    QCOMPARE(file.readAll().count('\n'), 2 * (2 + iExtra));
}

void TestFileDevice::openFailures_data()
{
    QTest::addColumn<QVariantMap>("settings");
    // Only a part of the trace line, as the check looks for text contained in it.
    QTest::addColumn<QString>("trace");
    // The reason the open gives, %DIR% the project's folder.
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty device name") << QVariantMap{{"DeviceName", ""}} << "ComDeviceFile::open: m_strDevice is empty"
                                       << "No file is set (DeviceName is empty).";
    QTest::newRow("missing file to replay")
        << QVariantMap{{"DeviceName", "missing.nvl"}} << "ComDeviceFile::open: opened device is "
        << "%DIR%/missing.nvl: No such file or directory";
    QTest::newRow("recording into a missing folder")
        << QVariantMap{{"DeviceName", "no/such/dir/rec.nvl"}, {"OpenMode", "WriteOnly"}}
        << "ComDeviceFile::open: opened device is "
        << "%DIR%/no/such/dir/rec.nvl: No such file or directory";
    // The dot names the project's folder itself, which exists but cannot be opened for writing as
    // a file.
    QTest::newRow("recording into a folder")
        << QVariantMap{{"DeviceName", "."}, {"OpenMode", "WriteOnly"}} << "ComDeviceFile::open: opened device is "
        << "%DIR%/.: Is a directory";
}

void TestFileDevice::openFailures()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QString, trace);
    QFETCH(QString, reason);

    TraceCapture capture;
    FileDevice device(m_pDir->path(), settings);
    QVERIFY(!device.object().open(QStringLiteral("File1")));
    // No waiting is needed: the trace is expected to be complete when open() returns.
    QVERIFY(capture.contains(trace));
    QVERIFY(capture.contains(QStringLiteral("ComObject::open: failure on open File1")));
    // The temporary folder differs in each run, so its path is put in for %DIR% only here.
    QCOMPARE(device.object().errorString(), reason.replace(QLatin1String("%DIR%"), m_pDir->path()));
}

// Provides a main with an event loop but no GUI, so the tests run without a display. The moc file
// is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFileDevice)
#include "tst_filedevice.moc"
