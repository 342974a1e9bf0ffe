// A script feeding a slow script: past the slow one's inbox mark the
// feeding script waits in its send, and in turn holds what feeds it, so the
// daemon's memory stays bounded while every line arrives in order.

#include "common/childprocesses.h"
#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/loopprojects.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/sanitized.h"

#include <QElapsedTimer>
#include <QtTest>

#include <limits>
#include <optional>

#include <unistd.h>

namespace {

// Sends "L0" ... "L<n-1>" as fast as it may, 2,000 a tick (a test item's or
// a simulation's script).
QByteArray producerScript(int iLines)
{
    return "var next = 0;\n"
           "function tick(p) {\n"
           "  for (var k = 0; k < 2000 && next < " + QByteArray::number(iLines) + "; ++k)\n"
           "    so.sendMessage('L' + (next++));\n"
           "}\n"
           "function go() { so.timerStartCyclic(so.timerCreate('tick', ''), 1); }\n"
           // A simulation's script begins at its start, a test window's at its connect.
           "function start() { go(); }\n"
           "function connect() { go(); }\n"
           "function processMessage(t, s, p, m) { return true; }\n";
}

// Hands each line on as it came.
const QByteArray s_baForwarder = "function processMessage(t, s, p, m) {\n"
                                 "  so.sendMessage(p);\n"
                                 "  return true;\n}\n";

// Takes its time (2 ms every 50 lines), checks the order and writes
// "<count> <first line out of order or ok>" to done.txt once it has them all.
QByteArray consumerScript(int iLines)
{
    return "var got = 0, bad = '';\n"
           "function processMessage(t, s, p, m) {\n"
           "  if (bad == '' && p != 'L' + got) bad = p + ' for L' + got;\n"
           "  ++got;\n"
           "  if (got % 50 == 0) so.sleep(2);\n"
           "  if (got == " + QByteArray::number(iLines) + ") {\n"
           "    var h = so.fileOpen(so.projectDir() + '/done.txt', 'w');\n"
           "    so.fileWrite(h, got + ' ' + (bad == '' ? 'ok' : bad));\n"
           "    so.fileClose(h);\n"
           "  }\n"
           "  return true;\n}\n";
}

// Sends "L0" ... "L<n-1>" as fast as it may, 2,000 a tick, and writes how
// many it sent to sent.txt after each tick.
QByteArray countingProducerScript(int iLines)
{
    return "var next = 0;\n"
           "function tick(p) {\n"
           "  if (next >= "
        + QByteArray::number(iLines)
        + ") return;\n"
          "  for (var k = 0; k < 2000 && next < "
        + QByteArray::number(iLines)
        + "; ++k)\n"
          "    so.sendMessage('L' + (next++));\n"
          "  var h = so.fileOpen(so.projectDir() + '/sent.txt', 'w');\n"
          "  so.fileWrite(h, '' + next);\n"
          "  so.fileClose(h);\n"
          "}\n"
          "function go() { so.timerStartCyclic(so.timerCreate('tick', ''), 1); }\n"
          "function start() { go(); }\n"
          "function connect() { go(); }\n";
}

// Sleeps 50 ms in each line until the file "fast" is in the project
// directory; checks the order and writes "<count> <first line out of order
// or ok>" to done.txt once it has them all.
QByteArray sleepyConsumerScript(int iLines)
{
    return "var got = 0, bad = '';\n"
           "function processMessage(t, s, p, m) {\n"
           "  if (bad == '' && p != 'L' + got) bad = p + ' for L' + got;\n"
           "  ++got;\n"
           "  if (!so.fileExists(so.projectDir() + '/fast')) so.sleep(50);\n"
           "  if (got == "
        + QByteArray::number(iLines)
        + ") {\n"
          "    var h = so.fileOpen(so.projectDir() + '/done.txt', 'w');\n"
          "    so.fileWrite(h, got + ' ' + (bad == '' ? 'ok' : bad));\n"
          "    so.fileClose(h);\n"
          "  }\n"
          "  return true;\n}\n";
}

// What comes back round a cycle, counted and checked: "<count> ok" (or the
// first line out of order) to done.txt once all came, and the count so far
// to back.txt every 10,000 lines.
QByteArray countingReceiver(int iLines)
{
    return "var back = 0, bad = '';\n"
           "function processMessage(t, s, p, m) {\n"
           "  if (bad == '' && p != 'L' + back) bad = p + ' for L' + back;\n"
           "  ++back;\n"
           "  if (back % 10000 == 0 || back == "
        + QByteArray::number(iLines)
        + ") {\n"
          "    var f = back == "
        + QByteArray::number(iLines)
        + " ? '/done.txt' : '/back.txt';\n"
          "    var h = so.fileOpen(so.projectDir() + f, 'w');\n"
          "    so.fileWrite(h, back + ' ' + (bad == '' ? 'ok' : bad));\n"
          "    so.fileClose(h);\n"
          "  }\n"
          "  if (back % 50 == 0) so.sleep(1);\n"
          "  return true;\n}\n";
}

// The number at the start of a file of the project ("" or none: -1).
int countIn(const NorvexProcess &norvex, const QString &strFile)
{
    const QByteArray ba = norvex.fileContent(strFile).trimmed();
    bool bOk = false;
    const int i = ba.left(ba.indexOf(' ') < 0 ? ba.size() : ba.indexOf(' ')).toInt(&bOk);
    return bOk ? i : -1;
}

// What done.txt says once it is there; "" if it never comes: given four
// deadlines (iTimes times that), and longer while strProgress (a file the
// scripts rewrite as the lines go round; empty: none) changed within the
// last deadline.
QString doneText(const NorvexProcess &norvex, const QString &strProgress = QString(), int iTimes = 1)
{
    QString strGot;
    QByteArray baProgress;
    QElapsedTimer all;
    all.start();
    QElapsedTimer still;
    still.start();
    (void)QTest::qWaitFor(
        [&] {
            strGot = QString::fromUtf8(norvex.fileContent(QStringLiteral("project/done.txt")));
            if (!strGot.isEmpty())
                return true;
            if (!strProgress.isEmpty()) {
                const QByteArray ba = norvex.fileContent(strProgress);
                if (ba != baProgress) {
                    baProgress = ba;
                    still.restart();
                }
            }
            return all.elapsed() >= 4 * qint64(iTimes) * testDeadlineMs() && still.elapsed() >= testDeadlineMs();
        },
        std::numeric_limits<int>::max());
    return strGot;
}

// The daemon's growth over iStartBytes at its peak, in MiB (0 when unknown).
qint64 growthMiB(const NorvexProcess &norvex, qint64 iStartBytes)
{
    const qint64 iPeak = peakRssOf(norvex.processId());
    return iStartBytes > 0 && iPeak > 0 ? (iPeak - iStartBytes) >> 20 : 0;
}

} // namespace

class TestScriptFeeders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSlowScriptHoldsWhatFeedsIt_data();
    void aSlowScriptHoldsWhatFeedsIt();
    void scriptsFeedingEachOtherNeitherWait();
    void aFloodWaitsForASleepyScript_data();
    void aFloodWaitsForASleepyScript();
    void aFloodRoundACycleStaysBounded_data();
    void aFloodRoundACycleStaysBounded();
    void aHeldScriptGivesWayToTheEnd();
};

void TestScriptFeeders::aSlowScriptHoldsWhatFeedsIt_data()
{
    // What feeds the slow test item B: a test item's or a simulation's
    // script sending as fast as it may, or a device's lines in one write
    // through a test item handing each on.
    // The daemon's growth allowed, in MiB: unheld, the waiting lines alone
    // took about 0.5 KiB each (100 MiB for 200,000); held, B's inbox keeps
    // its mark's worth, and a device what it read before it was held.
    QTest::addColumn<QString>("feeder");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("growthMiB");
    QTest::newRow("a test item") << "TestObject" << 200000 << 48;
    QTest::newRow("a simulation") << "SimObject" << 200000 << 48;
    QTest::newRow("a device through a forwarding test item") << "device" << 300000 << 128;
}

void TestScriptFeeders::aSlowScriptHoldsWhatFeedsIt()
{
    QFETCH(QString, feeder);
    QFETCH(int, lines);
    QFETCH(int, growthMiB);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    QVERIFY(norvex.writeFile(QStringLiteral("project/consumer.js"), consumerScript(lines)));
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("feeders")}}},
                  {QStringLiteral("ConfigItem3"), projectItem("TestObject", "B", "TestObject2")},
                  {QStringLiteral("TestObject2"), scriptItem(QStringLiteral("TestObject"), QStringLiteral("B"),
                                                             QStringLiteral("consumer.js"))},
                  {QStringLiteral("ComDevice1"), devices.device(0)}};
    if (feeder == QLatin1String("device")) {
        QVERIFY(norvex.writeFile(QStringLiteral("project/forwarder.js"), s_baForwarder));
        groups.insert(QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"}));
        groups.insert(QStringLiteral("ConfigItem2"), projectItem("TestObject", "A", "TestObject1", {"ConfigItem3"}));
        groups.insert(QStringLiteral("TestObject1"),
                      scriptItem(QStringLiteral("TestObject"), QStringLiteral("A"), QStringLiteral("forwarder.js")));
    } else {
        QVERIFY(norvex.writeFile(QStringLiteral("project/producer.js"), producerScript(lines)));
        // The device stands by, fed nothing.
        groups.insert(QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1"));
        const QString strGroup = feeder + QLatin1Char('1');
        groups.insert(QStringLiteral("ConfigItem2"), projectItem(feeder, QStringLiteral("A"), strGroup, {"ConfigItem3"}));
        groups.insert(strGroup, scriptItem(feeder, QStringLiteral("A"), QStringLiteral("producer.js")));
    }
    QVERIFY2(startProject(norvex, QStringLiteral("project/feeders.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    const qint64 iStartBytes = residentBytes(norvex.processId());

    QElapsedTimer since;
    since.start();
    if (feeder == QLatin1String("device")) {
        QByteArray baLines;
        for (int i = 0; i < lines; ++i)
            baLines += "L" + QByteArray::number(i) + '\n';
        // Held in turn, the device reads no more: what it has not read waits
        // in the kernel, and the write goes out as B works.
        devices.socket(0)->write(baLines);
    }
    // Every line arrives, in order, however long B takes.
    const QString strDone = QStringLiteral("project/done.txt");
    QString strGot;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     strGot = QString::fromUtf8(norvex.fileContent(strDone));
                     return strGot.startsWith(QString::number(lines) + QLatin1Char(' '));
                 },
                 4 * testDeadlineMs()),
             norvex.log().right(2000).constData());
    QCOMPARE(strGot, QString::number(lines) + QStringLiteral(" ok"));
    const qint64 iPeak = peakRssOf(norvex.processId());
    qInfo().noquote() << QStringLiteral("%1 lines in %2 ms, %3 MiB at start, peak %4 MiB")
                             .arg(lines)
                             .arg(since.elapsed())
                             .arg(iStartBytes >> 20)
                             .arg(iPeak >> 20);
    if (!Sanitized && iStartBytes > 0 && iPeak > 0)
        QVERIFY2(iPeak - iStartBytes < (qint64(growthMiB) << 20), qPrintable(QString::number((iPeak - iStartBytes) >> 20)));
    QCOMPARE(cutsIn(norvex), QStringList());
    QVERIFY(stopWithin(norvex, scaledMs(2000)));
}

void TestScriptFeeders::scriptsFeedingEachOtherNeitherWait()
{
    // A sends 100,000 lines to B, B hands each back to A, which counts them:
    // past their marks each holds the other (a cycle), so neither waits,
    // and everything arrives.
    const int iLines = 100000;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    QByteArray baA = producerScript(iLines);
    baA.replace("function processMessage(t, s, p, m) { return true; }\n",
                QByteArray("var back = 0;\n"
                "function processMessage(t, s, p, m) {\n"
                "  if (++back == " + QByteArray::number(iLines) + ") {\n"
                "    var h = so.fileOpen(so.projectDir() + '/done.txt', 'w');\n"
                "    so.fileWrite(h, back + ' ok');\n"
                "    so.fileClose(h);\n"
                "  }\n"
                "  if (back % 50 == 0) so.sleep(1);\n"
                "  return true;\n}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/a.js"), baA));
    QVERIFY(norvex.writeFile(QStringLiteral("project/b.js"), s_baForwarder));
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("feeders")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1")},
                  {QStringLiteral("ConfigItem2"), projectItem("TestObject", "A", "TestObject1", {"ConfigItem3"})},
                  {QStringLiteral("ConfigItem3"), projectItem("TestObject", "B", "TestObject2", {"ConfigItem2"})},
                  {QStringLiteral("TestObject1"),
                   scriptItem(QStringLiteral("TestObject"), QStringLiteral("A"), QStringLiteral("a.js"))},
                  {QStringLiteral("TestObject2"),
                   scriptItem(QStringLiteral("TestObject"), QStringLiteral("B"), QStringLiteral("b.js"))},
                  {QStringLiteral("ComDevice1"), devices.device(0)}};
    QVERIFY2(startProject(norvex, QStringLiteral("project/feeders.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    QString strGot;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     strGot = QString::fromUtf8(norvex.fileContent(QStringLiteral("project/done.txt")));
                     return !strGot.isEmpty();
                 },
                 4 * testDeadlineMs()),
             norvex.log().right(2000).constData());
    QCOMPARE(strGot, QString::number(iLines) + QStringLiteral(" ok"));
    QVERIFY(stopWithin(norvex, scaledMs(2000)));
}

void TestScriptFeeders::aHeldScriptGivesWayToTheEnd()
{
    // B takes 100 ms a line: A is held for good, and SIGTERM still ends the
    // program within 2 s.
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    QVERIFY(norvex.writeFile(QStringLiteral("project/producer.js"), producerScript(1000000)));
    QVERIFY(norvex.writeFile(QStringLiteral("project/consumer.js"),
                             "function processMessage(t, s, p, m) {\n"
                             "  var h = so.fileOpen(so.projectDir() + '/began.txt', 'w');\n"
                             "  so.fileWrite(h, p);\n"
                             "  so.fileClose(h);\n"
                             "  so.sleep(100);\n"
                             "  return true;\n}\n"));
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("feeders")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1")},
                  {QStringLiteral("ConfigItem2"), projectItem("TestObject", "A", "TestObject1", {"ConfigItem3"})},
                  {QStringLiteral("ConfigItem3"), projectItem("TestObject", "B", "TestObject2")},
                  {QStringLiteral("TestObject1"),
                   scriptItem(QStringLiteral("TestObject"), QStringLiteral("A"), QStringLiteral("producer.js"))},
                  {QStringLiteral("TestObject2"),
                   scriptItem(QStringLiteral("TestObject"), QStringLiteral("B"), QStringLiteral("consumer.js"))},
                  {QStringLiteral("ComDevice1"), devices.device(0)}};
    QVERIFY2(startProject(norvex, QStringLiteral("project/feeders.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    // A fills B's inbox within a few of its ticks; B is past its tenth line.
    QVERIFY(QTest::qWaitFor(
        [&] { return norvex.fileContent(QStringLiteral("project/began.txt")).mid(1).toInt() >= 10; },
        testDeadlineMs()));
    QVERIFY(stopWithin(norvex, scaledMs(2000)));
}

void TestScriptFeeders::aFloodWaitsForASleepyScript_data()
{
    // A script of the kind "producer" floods a million lines towards a
    // script of the kind "consumer" that sleeps 50 ms in each; "through"
    // names a test item handing each line on between the two, or is empty.
    // Unheld, the lines wait in the consumer's inbox (or before it), some
    // 400 bytes each: 400 MiB. "starved": the program runs 5 ms and stands
    // 20 ms, again and again, so that the roads of the producer's sends run
    // out of their slices and go on later.
    QTest::addColumn<QString>("producer");
    QTest::addColumn<QString>("through");
    QTest::addColumn<QString>("consumer");
    QTest::addColumn<bool>("starved");
    QTest::newRow("simulation into a simulation") << "SimObject"
                                                  << ""
                                                  << "SimObject" << false;
    QTest::newRow("test item into a simulation") << "TestObject"
                                                 << ""
                                                 << "SimObject" << false;
    QTest::newRow("simulation into a test item") << "SimObject"
                                                 << ""
                                                 << "TestObject" << false;
    QTest::newRow("test item through a test item into a test item") << "TestObject"
                                                                    << "TestObject"
                                                                    << "TestObject" << false;
    QTest::newRow("simulation through a test item into a simulation") << "SimObject"
                                                                      << "TestObject"
                                                                      << "SimObject" << false;
    QTest::newRow("test item into a simulation, starved") << "TestObject"
                                                          << ""
                                                          << "SimObject" << true;
}

// While the consumer sleeps, the producer is held: it stops sending (its
// count stands still), and the daemon grows by less than 128 MiB; once the
// consumer is fast again every line arrives, once and in order.
void TestScriptFeeders::aFloodWaitsForASleepyScript()
{
    QFETCH(QString, producer);
    QFETCH(QString, through);
    QFETCH(QString, consumer);
    QFETCH(bool, starved);
    const int iLines = Sanitized ? 200000 : 1000000;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    if (starved)
        norvex.setChildSetup([] { ::setpgid(0, 0); });
    Devices devices;
    QVERIFY(devices.listen(1));
    QVERIFY(norvex.writeFile(QStringLiteral("project/producer.js"), countingProducerScript(iLines)));
    QVERIFY(norvex.writeFile(QStringLiteral("project/consumer.js"), sleepyConsumerScript(iLines)));
    QVERIFY(norvex.writeFile(QStringLiteral("project/forwarder.js"), s_baForwarder));
    const QString strFirst = through.isEmpty() ? QStringLiteral("ConfigItem4") : QStringLiteral("ConfigItem3");
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("feeders")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1")},
                  {QStringLiteral("ComDevice1"), devices.device(0)},
                  {QStringLiteral("ConfigItem2"), projectItem(producer, "A", producer + "1", {strFirst})},
                  {producer + "1", scriptItem(producer, QStringLiteral("A"), QStringLiteral("producer.js"))},
                  {QStringLiteral("ConfigItem4"), projectItem(consumer, "C", consumer + "3")},
                  {consumer + "3", scriptItem(consumer, QStringLiteral("C"), QStringLiteral("consumer.js"))}};
    if (!through.isEmpty()) {
        groups.insert(QStringLiteral("ConfigItem3"), projectItem(through, "B", through + "2", {"ConfigItem4"}));
        groups.insert(through + "2", scriptItem(through, QStringLiteral("B"), QStringLiteral("forwarder.js")));
    }
    QVERIFY2(startProject(norvex, QStringLiteral("project/feeders.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    const qint64 iStartBytes = residentBytes(norvex.processId());
    // It runs 5 ms at a time, and stands 20 ms: what it does by its own
    // work takes five times as long.
    std::optional<StarvedProcess> starving;
    if (starved)
        starving.emplace(norvex.processId(), 5, 20);
    const int iTimes = starved ? 5 : 1;

    // Held: the count stands still for a second (five, starved), short of the end.
    const QString strSent = QStringLiteral("project/sent.txt");
    int iSent = -1;
    QElapsedTimer still;
    NORVEX_TRY_VERIFY2(
        [&] {
            const int iNow = countIn(norvex, strSent);
            if (iNow != iSent || !still.isValid()) {
                iSent = iNow;
                still.start();
            }
            return iSent >= iLines || (iSent > 0 && still.elapsed() >= iTimes * scaledMs(1000));
        }(),
        qPrintable(QString::number(iSent)));
    const qint64 iHeldGrowth = growthMiB(norvex, iStartBytes);
    qInfo().noquote() << QStringLiteral("%1 of %2 lines sent while the consumer sleeps, growth %3 MiB")
                             .arg(iSent)
                             .arg(iLines)
                             .arg(iHeldGrowth);
    QVERIFY2(iSent < iLines / 2, qPrintable(QString::number(iSent)));
    if (!Sanitized)
        QVERIFY2(iHeldGrowth < 128, qPrintable(QString::number(iHeldGrowth)));

    // Fast again: every line arrives, in order.
    QVERIFY(norvex.writeFile(QStringLiteral("project/fast"), "1"));
    const QString strGot = doneText(norvex, QString(), iTimes);
    QVERIFY2(!strGot.isEmpty(),
             qPrintable(QStringLiteral("sent %1, consumer at %2")
                            .arg(countIn(norvex, strSent))
                            .arg(QString::fromUtf8(norvex.log().right(2000)))));
    QCOMPARE(strGot, QString::number(iLines) + QStringLiteral(" ok"));
    const qint64 iGrowth = growthMiB(norvex, iStartBytes);
    qInfo().noquote() << QStringLiteral("growth in all %1 MiB").arg(iGrowth);
    if (!Sanitized)
        QVERIFY2(iGrowth < 128, qPrintable(QString::number(iGrowth)));
    starving.reset();
    QCOMPARE(cutsIn(norvex), QStringList());
    QVERIFY(stopWithin(norvex, scaledMs(2000)));
}

void TestScriptFeeders::aFloodRoundACycleStaysBounded_data()
{
    // A (of the kind "flooder") sends a million lines to B (of the kind
    // "echo"), which hands each back to A. Unheld, the lines pile up in
    // the inboxes: 400-600 MiB. "stopMidway": SIGTERM while they flow.
    QTest::addColumn<QString>("flooder");
    QTest::addColumn<QString>("echo");
    QTest::addColumn<bool>("stopMidway");
    QTest::newRow("test items") << "TestObject"
                                << "TestObject" << false;
    QTest::newRow("test items, stopped while they flow") << "TestObject"
                                                         << "TestObject" << true;
    QTest::newRow("simulations") << "SimObject"
                                 << "SimObject" << false;
    QTest::newRow("a test item and a simulation") << "TestObject"
                                                  << "SimObject" << false;
    QTest::newRow("a simulation and a test item") << "SimObject"
                                                  << "TestObject" << false;
    QTest::newRow("simulations, stopped while they flow") << "SimObject"
                                                          << "SimObject" << true;
}

// Every line comes back, once and in order; the daemon grows by less than
// 256 MiB; SIGTERM ends it within 2 s, while the lines flow or after.
void TestScriptFeeders::aFloodRoundACycleStaysBounded()
{
    QFETCH(QString, flooder);
    QFETCH(QString, echo);
    QFETCH(bool, stopMidway);
    const int iLines = Sanitized ? 200000 : 1000000;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    QVERIFY(
        norvex.writeFile(QStringLiteral("project/a.js"), countingProducerScript(iLines) + countingReceiver(iLines)));
    QVERIFY(norvex.writeFile(QStringLiteral("project/b.js"), s_baForwarder));
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("feeders")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1")},
                  {QStringLiteral("ComDevice1"), devices.device(0)},
                  {QStringLiteral("ConfigItem2"), projectItem(flooder, "A", flooder + "1", {"ConfigItem3"})},
                  {flooder + "1", scriptItem(flooder, QStringLiteral("A"), QStringLiteral("a.js"))},
                  {QStringLiteral("ConfigItem3"), projectItem(echo, "B", echo + "2", {"ConfigItem2"})},
                  {echo + "2", scriptItem(echo, QStringLiteral("B"), QStringLiteral("b.js"))}};
    QVERIFY2(startProject(norvex, QStringLiteral("project/feeders.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    const qint64 iStartBytes = residentBytes(norvex.processId());
    if (stopMidway) {
        NORVEX_TRY_VERIFY(countIn(norvex, QStringLiteral("project/back.txt")) >= iLines / 10);
        QVERIFY(stopWithin(norvex, scaledMs(2000)));
        return;
    }
    // A million lines round two scripts of one thread take minutes on a
    // loaded machine: what is waited for is that they keep coming.
    const QString strGot = doneText(norvex, QStringLiteral("project/back.txt"));
    QVERIFY2(!strGot.isEmpty(),
             qPrintable(QStringLiteral("sent %1, back %2\n%3")
                            .arg(countIn(norvex, QStringLiteral("project/sent.txt")))
                            .arg(countIn(norvex, QStringLiteral("project/back.txt")))
                            .arg(QString::fromUtf8(norvex.log().right(2000)))));
    QCOMPARE(strGot, QString::number(iLines) + QStringLiteral(" ok"));
    const qint64 iGrowth = growthMiB(norvex, iStartBytes);
    qInfo().noquote() << QStringLiteral("growth %1 MiB").arg(iGrowth);
    if (!Sanitized)
        QVERIFY2(iGrowth < 256, qPrintable(QString::number(iGrowth)));
    QCOMPARE(cutsIn(norvex), QStringList());
    QVERIFY(stopWithin(norvex, scaledMs(2000)));
}

QTEST_GUILESS_MAIN(TestScriptFeeders)
#include "tst_scriptfeeders.moc"
