// Loops fed many roads at once, run by the built program as a daemon: a
// stream of lines into a growing ring beside healthy branches, a script
// answering into the item that feeds it fed a burst or a stream, a doubling
// ring fed a burst. The loop that runs away is cut soon and stays cut while
// it goes on running away, whatever road its lines came on; what it holds
// stays bounded; every healthy branch gets every line, in order and on time;
// another device's lines go on; SIGTERM is served.

#include "common/childprocesses.h"
#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/logfilepayloads.h"
#include "common/loopprojects.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/sanitized.h"

#include <QElapsedTimer>
#include <QtTest>

#include <optional>

#include <unistd.h>

namespace {

// Dev2 -> Log2 beside the graph: the other device.
void insertOtherDevice(Groups *pGroups, const Devices &devices, int iDevice)
{
    pGroups->insert(QStringLiteral("ConfigItem90"), projectItem("ComObject", "Dev2", "ComDevice2", {"ConfigItem91"}));
    pGroups->insert(QStringLiteral("ConfigItem91"), projectItem("LogViewerObject", "Log2", "LogViewer90"));
    pGroups->insert(QStringLiteral("ComDevice2"), devices.device(iDevice));
    pGroups->insert(QStringLiteral("LogViewer90"), logFile(QStringLiteral("logs/log2.log")));
}

const QString kLog2 = QStringLiteral("project/logs/log2.log");

// Writes "other" to Dev2 and waits until Log2 holds it: how long that took
// (-1: not within the deadline), the program's work going on meanwhile.
qint64 otherLineMs(const NorvexProcess &norvex, const Devices &devices, int iDevice, const QString &strLine)
{
    QElapsedTimer since;
    since.start();
    devices.socket(iDevice)->write(strLine.toUtf8() + '\n');
    devices.socket(iDevice)->flush();
    if (!QTest::qWaitFor([&] { return logFilePayloads(norvex.fileContent(kLog2)).contains(strLine); },
                         testDeadlineMs()))
        return -1;
    return since.elapsed();
}

// Ends the program, SIGTERM to its end timed.
bool stopTimed(NorvexProcess &norvex, qint64 *piMs)
{
    QElapsedTimer stopping;
    stopping.start();
    const bool bStopped = norvex.stop();
    *piMs = stopping.elapsed();
    return bStopped;
}

} // namespace

class TestLoopStreams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aStreamIntoARingLeavesItsSiblingsOnTime_data();
    void aStreamIntoARingLeavesItsSiblingsOnTime();
    void answersIntoTheFeederAreCutWhateverFeedsThem_data();
    void answersIntoTheFeederAreCutWhateverFeedsThem();
    void aDoublingRingFedABurstIsCutSoon();
    void aRunawayBesideExchangesIsCutAndTheyGoOn();
};

void TestLoopStreams::aStreamIntoARingLeavesItsSiblingsOnTime_data()
{
    // How many levels of fan-out stand between Dev and the ring (each with a
    // healthy branch to a log), and whether each fan-out lists its healthy
    // branch first.
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("healthyFirst");
    // Rounds of a strip loop another device feeds as the stream begins (0:
    // none): a road older than every line of the stream, running in slices
    // for seconds.
    QTest::addColumn<int>("stripRounds");
    QTest::newRow("the ring beside the log") << 1 << true << 0;
    QTest::newRow("the ring beside the log, listed first") << 1 << false << 0;
    QTest::newRow("the ring one level down") << 2 << true << 0;
    QTest::newRow("the ring four levels down") << 5 << false << 0;
    // The sanitized tree checks only that everything arrives: a shorter loop
    // (its time grows with the square of its rounds) does for that.
    const int iStrip = Sanitized ? 30000 : 100000;
    QTest::newRow("the ring beside the log, a long loop running meanwhile") << 1 << true << iStrip;
    QTest::newRow("the ring four levels down, a long loop running meanwhile") << 5 << true << iStrip;
}

void TestLoopStreams::aStreamIntoARingLeavesItsSiblingsOnTime()
{
    // Dev -> F0 -> [G0 -> L0, F1 -> [G1 -> L1, ... -> EA]], EA ("^" -> "[A] ")
    // <-> EB ("^" -> "[B] "), a line every 5 ms: each line is a road of its
    // own into the ring. Once the ring ran away its later entries are cut at
    // once, so every log gets every line in order and never 2 s behind, and
    // Dev2's line arrives within 250 ms.
    QFETCH(int, levels);
    QFETCH(bool, healthyFirst);
    QFETCH(int, stripRounds);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(stripRounds > 0 ? 3 : 2));
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("stream")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem10"})},
                  {QStringLiteral("ComDevice1"), devices.device(0)}};
    for (int k = 0; k < levels; ++k) {
        const QString strNext = k + 1 < levels ? QStringLiteral("ConfigItem%1").arg(10 + 3 * (k + 1))
                                               : QStringLiteral("ConfigItem80");
        const QString strG = QStringLiteral("ConfigItem%1").arg(11 + 3 * k);
        const QString strL = QStringLiteral("ConfigItem%1").arg(12 + 3 * k);
        insertPassAll(&groups, QStringLiteral("ConfigItem%1").arg(10 + 3 * k), QStringLiteral("F%1").arg(k),
                      healthyFirst ? QStringList{strG, strNext} : QStringList{strNext, strG});
        insertPassAll(&groups, strG, QStringLiteral("G%1").arg(k), {strL});
        groups.insert(strL, projectItem(QStringLiteral("LogViewerObject"), QStringLiteral("L%1").arg(k),
                                        QStringLiteral("LogViewer%1").arg(k)));
        groups.insert(QStringLiteral("LogViewer%1").arg(k), logFile(QStringLiteral("logs/l%1.log").arg(k)));
    }
    insertEditorRing(&groups, QStringLiteral("ConfigItem80"), QStringLiteral("ConfigItem81"), QStringLiteral("EA"),
                     QStringLiteral("EB"));
    insertOtherDevice(&groups, devices, 1);
    if (stripRounds > 0) {
        // Dev3 -> Strip ("^x" -> "") -> More ("^x") -> Strip, and Strip ->
        // Rest (no "^x") -> Log3: a line loses an "x" a round until none is left.
        groups.insert(QStringLiteral("ConfigItem95"), projectItem("ComObject", "Dev3", "ComDevice3", {"ConfigItem96"}));
        groups.insert(QStringLiteral("ComDevice3"), devices.device(2));
        groups.insert(QStringLiteral("ConfigItem96"),
                      projectItem("EditorObject", "Strip", "Editor96", {"ConfigItem97", "ConfigItem98"}));
        groups.insert(QStringLiteral("Editor96"), editor(QStringLiteral("^x"), QString()));
        groups.insert(QStringLiteral("ConfigItem97"),
                      projectItem("FilterObject", "More", "Filter97", {"ConfigItem96"}));
        groups.insert(QStringLiteral("Filter97"), filter(QStringLiteral("^x")));
        groups.insert(QStringLiteral("ConfigItem98"),
                      projectItem("FilterObject", "Rest", "Filter98", {"ConfigItem99"}));
        groups.insert(QStringLiteral("Filter98"), filter(QStringLiteral("^x"), false));
        groups.insert(QStringLiteral("ConfigItem99"), projectItem("LogViewerObject", "Log3", "LogViewer99"));
        groups.insert(QStringLiteral("LogViewer99"), logFile(QStringLiteral("logs/log3.log")));
    }
    QVERIFY2(startProject(norvex, QStringLiteral("project/stream.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    if (stripRounds > 0)
        QVERIFY(devices.write(2, QByteArray(stripRounds, 'x') + "stripped\n"));

    // The stream, 5 ms a line, each sent on its own; the logs looked at as it goes.
    const int iLines = 1600;
    const qint64 iBehindMs = scaledMs(2000);
    std::vector<qint64> vSentMs;
    QStringList lExpected;
    QElapsedTimer since;
    since.start();
    qint64 iOtherMs = -2;
    qint64 iWorst = 0;
    QString strLate;
    qint64 iNextLook = 0;
    while (int(vSentMs.size()) < iLines) {
        while (int(vSentMs.size()) < iLines && since.elapsed() >= 5 * qint64(vSentMs.size())) {
            const QByteArray baLine = "line" + QByteArray::number(qulonglong(vSentMs.size()));
            devices.socket(0)->write(baLine + '\n');
            vSentMs.push_back(since.elapsed());
            lExpected.append(QString::fromLatin1(baLine));
        }
        devices.socket(0)->flush();
        if (iOtherMs == -2 && vSentMs.size() >= size_t(iLines / 2))
            iOtherMs = otherLineMs(norvex, devices, 1, QStringLiteral("other"));
        if (since.elapsed() >= iNextLook && strLate.isEmpty()) {
            // Each log holds at least every line sent more than 2 s ago.
            const qint64 iNow = since.elapsed();
            const qsizetype nDue = std::upper_bound(vSentMs.cbegin(), vSentMs.cend(), iNow - iBehindMs) - vSentMs.cbegin();
            for (int k = 0; k < levels && strLate.isEmpty(); ++k) {
                const qsizetype nGot =
                    logFilePayloads(norvex.fileContent(QStringLiteral("project/logs/l%1.log").arg(k))).size();
                if (nGot < nDue)
                    strLate = QStringLiteral("L%1 held %2 lines at %3 ms, %4 sent more than %5 ms before")
                                  .arg(k)
                                  .arg(nGot)
                                  .arg(iNow)
                                  .arg(nDue)
                                  .arg(iBehindMs);
                if (nGot < qsizetype(vSentMs.size()))
                    iWorst = qMax(iWorst, iNow - vSentMs[size_t(nGot)]);
            }
            iNextLook = since.elapsed() + 100;
        }
        QTest::qWait(1);
    }
    for (int k = 0; k < levels; ++k) {
        const QString strLog = QStringLiteral("project/logs/l%1.log").arg(k);
        const auto logged = [&] { return logFilePayloads(norvex.fileContent(strLog)); };
        NORVEX_TRY_VERIFY2(logged().size() >= iLines,
                           qPrintable(QStringLiteral("%1 of %2 lines in L%3, the last \"%4\"; cuts:\n%5")
                                          .arg(logged().size())
                                          .arg(iLines)
                                          .arg(k)
                                          .arg(logged().value(logged().size() - 1))
                                          .arg(cutsIn(norvex).join(u'\n'))));
        QCOMPARE(logged(), lExpected);
    }
    // The long loop ended whole.
    if (stripRounds > 0)
        QTRY_COMPARE_WITH_TIMEOUT(logFilePayloads(norvex.fileContent(QStringLiteral("project/logs/log3.log"))),
                                  QStringList{QStringLiteral("stripped")}, 4 * testDeadlineMs());
    qInfo().noquote() << QStringLiteral("%1 lines in %2 ms, the logs at most %3 ms behind, Dev2's line after %4 ms, "
                                        "peak memory %5 MiB")
                             .arg(iLines)
                             .arg(vSentMs.back())
                             .arg(iWorst)
                             .arg(iOtherMs)
                             .arg(peakRssOf(norvex.processId()) / (1024 * 1024));
    QVERIFY2(iOtherMs >= 0, "Dev2's line did not arrive");
    if (!Sanitized) {
        QVERIFY2(strLate.isEmpty(), qPrintable(strLate));
        QVERIFY2(iOtherMs < scaledMs(250), qPrintable(QStringLiteral("Dev2's line after %1 ms").arg(iOtherMs)));
    }
    qint64 iStopMs = 0;
    QVERIFY2(stopTimed(norvex, &iStopMs), qPrintable(norvex.errorString()));
    // The ring was cut, told once, naming its editors.
    const QStringList lCuts = cutsIn(norvex);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(u'\n')));
    QVERIFY2(lCuts.first().contains(QLatin1String("cut at E")), qPrintable(lCuts.first()));
}

void TestLoopStreams::answersIntoTheFeederAreCutWhateverFeedsThem_data()
{
    // The item whose script answers (a test item, a translator, a
    // simulation), what it answers each line with (itself and a character
    // more, or itself), and how Dev feeds it: lines in one write, or a line
    // every 5 ms.
    QTest::addColumn<QString>("itemType");
    QTest::addColumn<bool>("growing");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("stream");
    // The program runs 5 ms and stands 20 ms, again and again: a script's
    // answers to many lines go on together, in runs of another size each time.
    QTest::addColumn<bool>("starved");
    QTest::newRow("test item, growing answers, 10,000 lines at once")
        << "TestObject" << true << 10000 << false << false;
    QTest::newRow("translator, growing answers, 10,000 lines at once")
        << "TranslatorObject" << true << 10000 << false << false;
    QTest::newRow("test item, flat answers, a stream") << "TestObject" << false << 4000 << true << false;
    QTest::newRow("translator, flat answers, a stream") << "TranslatorObject" << false << 4000 << true << false;
    QTest::newRow("test item, growing answers, a stream") << "TestObject" << true << 4000 << true << false;
    QTest::newRow("test item, growing answers, 10,000 lines at once, starved")
        << "TestObject" << true << 10000 << false << true;
    // A simulation answers in its own thread; its answers to many lines go
    // back to the roads as one run.
    QTest::newRow("simulation, growing answers, 10,000 lines at once")
        << "SimObject" << true << 10000 << false << false;
    QTest::newRow("simulation, growing answers, 10,000 lines at once, starved")
        << "SimObject" << true << 10000 << false << true;
}

void TestLoopStreams::answersIntoTheFeederAreCutWhateverFeedsThem()
{
    // Dev -> RA (passes all) -> RB, RB -> RA: RB's script answers each
    // message into RA, which hands it back: conversations without end, one a
    // line. However many came in and however, the loop is cut within 20 s,
    // told once; memory stays under 300 MB; Dev2's line arrives within 1 s
    // and SIGTERM is served within 2 s.
    QFETCH(QString, itemType);
    QFETCH(bool, growing);
    QFETCH(int, lines);
    QFETCH(bool, stream);
    QFETCH(bool, starved);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    if (starved)
        norvex.setChildSetup([] { ::setpgid(0, 0); });
    Devices devices;
    QVERIFY(devices.listen(2));
    // Hexadecimal lines, so that a translator hands each to its script.
    QByteArray baScript("function processMessage(t, s, p, m) {\n  so.sendMessage(p");
    baScript.append(growing ? " + '0'" : "");
    baScript.append(");\n  return true;\n}\n");
    QVERIFY(norvex.writeFile(QStringLiteral("project/answers.js"), baScript));
    const QString strItem = itemType + QLatin1Char('1');
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("answers")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
                  {QStringLiteral("ConfigItem3"), projectItem(itemType, QStringLiteral("RB"), strItem, {"ConfigItem2"})},
                  {QStringLiteral("ComDevice1"), devices.device(0)},
                  {strItem, scriptItem(itemType, QStringLiteral("RB"), QStringLiteral("answers.js"))}};
    insertPassAll(&groups, QStringLiteral("ConfigItem2"), QStringLiteral("RA"), {QStringLiteral("ConfigItem3")});
    insertOtherDevice(&groups, devices, 1);
    QVERIFY2(startProject(norvex, QStringLiteral("project/answers.nvp"), groups, devices),
             qPrintable(norvex.errorString()));

    std::optional<StarvedProcess> starving;
    if (starved)
        starving.emplace(norvex.processId(), 5, 20);
    QElapsedTimer since;
    since.start();
    const auto lineOf = [](int i) -> QByteArray { return QByteArray::number(0x100000 + i, 16) + '\n'; };
    qint64 iOtherMs = -2;
    if (stream) {
        // A stream goes on until the cut (a sanitized program is slower to
        // reach it: what stops coming in early is a burst, not a stream).
        const int iStreamLines = Sanitized ? 20 * lines : lines;
        for (int i = 0; i < iStreamLines && norvex.countInLog(kRoadCutTrace) == 0; ++i) {
            devices.socket(0)->write(lineOf(i));
            devices.socket(0)->flush();
            if (i == 200)
                iOtherMs = otherLineMs(norvex, devices, 1, QStringLiteral("other"));
            while (since.elapsed() < 5 * qint64(i + 1))
                QTest::qWait(1);
        }
        // Cut before the stream was far in: Dev2 is asked now.
        if (iOtherMs == -2)
            iOtherMs = otherLineMs(norvex, devices, 1, QStringLiteral("other"));
    } else {
        // A sanitized program starved does a fiftieth of the work a second:
        // a tenth of the burst is cut within the test's wait.
        const int iBurstLines = Sanitized && starved ? lines / 10 : lines;
        QByteArray baBurst;
        for (int i = 0; i < iBurstLines; ++i)
            baBurst += lineOf(i);
        QVERIFY(devices.write(0, baBurst));
        iOtherMs = otherLineMs(norvex, devices, 1, QStringLiteral("other"));
    }
    QVERIFY2(norvex.waitForLog(kRoadCutTrace, 2 * testDeadlineMs()), norvex.log().right(2000).constData());
    const qint64 iCutMs = since.elapsed();
    // Once cut, it stays cut while it goes on: Dev2 and the program go on.
    const qint64 iAfterMs = otherLineMs(norvex, devices, 1, QStringLiteral("after"));
    const qint64 iPeak = peakRssOf(norvex.processId());
    starving.reset();
    qint64 iStopMs = 0;
    const bool bStopped = stopTimed(norvex, &iStopMs);
    qInfo().noquote() << QStringLiteral("cut after %1 ms, Dev2's lines after %2 and %3 ms, peak memory %4 MiB, "
                                        "SIGTERM to exit %5 ms")
                             .arg(iCutMs)
                             .arg(iOtherMs)
                             .arg(iAfterMs)
                             .arg(iPeak / (1024 * 1024))
                             .arg(iStopMs);
    QVERIFY2(bStopped, qPrintable(norvex.errorString()));
    QVERIFY2(iOtherMs >= 0 && iAfterMs >= 0, "Dev2's lines did not arrive");
    const QStringList lCuts = cutsIn(norvex);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(u'\n')));
    QVERIFY2(lCuts.first().contains(QLatin1String("(items joined in a loop)")), qPrintable(lCuts.first()));
    // A starved program's time is the machine's; its memory is its own.
    if (!Sanitized)
        QVERIFY2(iPeak < 300 * 1024 * 1024, qPrintable(QStringLiteral("peak memory %1 bytes").arg(iPeak)));
    if (!Sanitized && !starved) {
        QVERIFY2(iCutMs < scaledMs(20000), qPrintable(QStringLiteral("cut after %1 ms").arg(iCutMs)));
        QVERIFY2(iOtherMs < scaledMs(1000), qPrintable(QStringLiteral("Dev2's line after %1 ms").arg(iOtherMs)));
        QVERIFY2(iStopMs < scaledMs(2000), qPrintable(QStringLiteral("SIGTERM to exit %1 ms").arg(iStopMs)));
    }
}

void TestLoopStreams::aDoublingRingFedABurstIsCutSoon()
{
    // Dev -> RA ("^(.*)$" -> "\1\1") -> RB (passes all) -> RA, 10,000 lines
    // in one write: cut within 5 s under 500 MB, Dev2's line meanwhile
    // within 250 ms.
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(2));
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("doubling")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
                  {QStringLiteral("ConfigItem2"), projectItem("EditorObject", "RA", "Editor1", {"ConfigItem3"})},
                  {QStringLiteral("Editor1"), editor(QStringLiteral("^(.*)$"), QStringLiteral("\\1\\1"))},
                  {QStringLiteral("ComDevice1"), devices.device(0)}};
    insertPassAll(&groups, QStringLiteral("ConfigItem3"), QStringLiteral("RB"), {QStringLiteral("ConfigItem2")});
    insertOtherDevice(&groups, devices, 1);
    QVERIFY2(startProject(norvex, QStringLiteral("project/doubling.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    QByteArray baBurst;
    for (int i = 0; i < 10000; ++i)
        baBurst += "line" + QByteArray::number(i) + '\n';
    QElapsedTimer since;
    since.start();
    QVERIFY(devices.write(0, baBurst));
    const qint64 iOtherMs = otherLineMs(norvex, devices, 1, QStringLiteral("other"));
    QVERIFY(norvex.waitForLog(kRoadCutTrace, 2 * testDeadlineMs()));
    const qint64 iCutMs = since.elapsed();
    const qint64 iPeak = peakRssOf(norvex.processId());
    qint64 iStopMs = 0;
    QVERIFY2(stopTimed(norvex, &iStopMs), qPrintable(norvex.errorString()));
    qInfo().noquote() << QStringLiteral("cut after %1 ms, Dev2's line after %2 ms, peak memory %3 MiB")
                             .arg(iCutMs)
                             .arg(iOtherMs)
                             .arg(iPeak / (1024 * 1024));
    QVERIFY2(iOtherMs >= 0, "Dev2's line did not arrive");
    const QStringList lCuts = cutsIn(norvex);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(u'\n')));
    QVERIFY2(lCuts.first().contains(QLatin1String("(items joined in a loop)")), qPrintable(lCuts.first()));
    if (!Sanitized) {
        QVERIFY2(iCutMs < scaledMs(5000), qPrintable(QStringLiteral("cut after %1 ms").arg(iCutMs)));
        QVERIFY2(iPeak < 500 * 1024 * 1024, qPrintable(QStringLiteral("peak memory %1 bytes").arg(iPeak)));
        QVERIFY2(iOtherMs < scaledMs(250), qPrintable(QStringLiteral("Dev2's line after %1 ms").arg(iOtherMs)));
    }
}

void TestLoopStreams::aRunawayBesideExchangesIsCutAndTheyGoOn()
{
    // Dev -> RA (passes all) -> RB (a test item) -> [RA, Answers (passes
    // "ans ") -> Log]: RB answers "req <n> <k>" with "req <n> <k-1>", "req
    // <n> 0" with "ans <n>", and any other line with itself and an "x".
    // Exchanges come every 20 ms, each ending; a burst of 10,000 other lines
    // grows without end beside them. The burst is cut within 20 s, told once,
    // under 300 MB, however many exchanges end meanwhile; every exchange is
    // answered, before the cut and after it.
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    QVERIFY(norvex.writeFile(QStringLiteral("project/exchange.js"),
                             "function processMessage(t, s, p, m) {\n"
                             "  var f = p.split(' ');\n"
                             "  if (f[0] == 'req') {\n"
                             "    var k = parseInt(f[2]);\n"
                             "    so.sendMessage(k > 0 ? 'req ' + f[1] + ' ' + (k - 1) : 'ans ' + f[1]);\n"
                             "  } else if (f[0] != 'ans') {\n"
                             "    so.sendMessage(p + 'x');\n"
                             "  }\n"
                             "  return true;\n"
                             "}\n"));
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("exchange")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
                  {QStringLiteral("ConfigItem3"),
                   projectItem("TestObject", QStringLiteral("RB"), "TestObject1", {"ConfigItem2", "ConfigItem4"})},
                  {QStringLiteral("ConfigItem4"), projectItem("FilterObject", "Answers", "Filter4", {"ConfigItem5"})},
                  {QStringLiteral("Filter4"), filter(QStringLiteral("^ans "))},
                  {QStringLiteral("ConfigItem5"), projectItem("LogViewerObject", "Log", "LogViewer5")},
                  {QStringLiteral("LogViewer5"), logFile(QStringLiteral("logs/answers.log"))},
                  {QStringLiteral("ComDevice1"), devices.device(0)},
                  {QStringLiteral("TestObject1"), scriptItem("TestObject", QStringLiteral("RB"), QStringLiteral("exchange.js"))}};
    insertPassAll(&groups, QStringLiteral("ConfigItem2"), QStringLiteral("RA"), {QStringLiteral("ConfigItem3")});
    QVERIFY2(startProject(norvex, QStringLiteral("project/exchange.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    QStringList lAsked;
    const auto exchange = [&] {
        const int n = int(lAsked.size());
        lAsked.append(QStringLiteral("ans %1").arg(n));
        devices.socket(0)->write("req " + QByteArray::number(n) + " 2\n");
        devices.socket(0)->flush();
    };
    for (int i = 0; i < 5; ++i)
        exchange();
    QByteArray baBurst;
    for (int i = 0; i < 10000; ++i)
        baBurst += "s" + QByteArray::number(i) + '\n';
    QElapsedTimer since;
    since.start();
    QVERIFY(devices.write(0, baBurst));
    while (norvex.countInLog(kRoadCutTrace) == 0 && since.elapsed() < 2 * testDeadlineMs()) {
        exchange();
        QTest::qWait(20);
    }
    const qint64 iCutMs = since.elapsed();
    const qint64 iPeak = peakRssOf(norvex.processId());
    for (int i = 0; i < 50; ++i) {
        exchange();
        QTest::qWait(20);
    }
    const auto answered = [&] {
        QStringList l = logFilePayloads(norvex.fileContent(QStringLiteral("project/logs/answers.log")));
        l.sort();
        return l;
    };
    lAsked.sort();
    QTRY_VERIFY_WITH_TIMEOUT(answered().size() >= lAsked.size(), 2 * testDeadlineMs());
    qint64 iStopMs = 0;
    QVERIFY2(stopTimed(norvex, &iStopMs), qPrintable(norvex.errorString()));
    qInfo().noquote() << QStringLiteral("cut after %1 ms, %2 exchanges, peak memory %3 MiB")
                             .arg(iCutMs)
                             .arg(lAsked.size())
                             .arg(iPeak / (1024 * 1024));
    QCOMPARE(answered(), lAsked);
    const QStringList lCuts = cutsIn(norvex);
    QVERIFY2(lCuts.size() == 1 && lCuts.first().contains(QLatin1String("(items joined in a loop)")),
             qPrintable(lCuts.join(u'\n')));
    if (!Sanitized) {
        QVERIFY2(iCutMs < scaledMs(20000), qPrintable(QStringLiteral("cut after %1 ms").arg(iCutMs)));
        QVERIFY2(iPeak < 300 * 1024 * 1024, qPrintable(QStringLiteral("peak memory %1 bytes").arg(iPeak)));
    }
}

QTEST_GUILESS_MAIN(TestLoopStreams)
#include "tst_loopstreams.moc"
