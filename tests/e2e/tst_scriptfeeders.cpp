// A script feeding a slow script: past the slow one's inbox mark the
// feeding script waits in its send, and in turn holds what feeds it, so the
// daemon's memory stays bounded while every line arrives in order.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/loopprojects.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/sanitized.h"

#include <QElapsedTimer>
#include <QtTest>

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

} // namespace

class TestScriptFeeders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSlowScriptHoldsWhatFeedsIt_data();
    void aSlowScriptHoldsWhatFeedsIt();
    void scriptsFeedingEachOtherNeitherWait();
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

QTEST_GUILESS_MAIN(TestScriptFeeders)
#include "tst_scriptfeeders.moc"
