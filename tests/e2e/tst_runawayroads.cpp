// Roads that would never end, run by the built program as a daemon: two
// editors joined both ways, each adding a prefix, are cut soon with one trace
// however many lines come at once, while another device's lines go on and
// SIGTERM is served; a cut falls on the branch that runs away, at any depth,
// and the branches beside it deliver; and roads that end (an editor and a
// filter that strip a long line a character a round, a long line through a
// long chain) end whole while the program answers. A test item or a
// translator whose script answers each line with two growing lines into the
// item that feeds it is cut like a ring, told once; one that answers each
// line once is whole. A burst into a finite loop is whole and costs work in
// proportion to its lines.

#include "common/childprocesses.h"
#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/logfilepayloads.h"
#include "common/loopprojects.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/sanitized.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <optional>

#include <unistd.h>

namespace {

const QString &kCut = kRoadCutTrace;

// The items of layer iLayer of layers iWidth wide, numbered from ConfigItem<iFirstItem>.
QStringList layerItems(int iFirstItem, int iLayer, int iWidth)
{
    QStringList l;
    for (int j = 0; j < iWidth; ++j)
        l << QStringLiteral("ConfigItem%1").arg(iFirstItem + iLayer * iWidth + j);
    return l;
}

// iLayers layers of iWidth pass-all filters F1, F2, ..., each joined to
// every one of the next, the last layer's arrows to lLast.
void insertLayers(Groups *pGroups, int iFirstItem, int iLayers, int iWidth, const QStringList &lLast)
{
    for (int i = 0; i < iLayers; ++i) {
        for (int j = 0; j < iWidth; ++j) {
            insertPassAll(pGroups, QStringLiteral("ConfigItem%1").arg(iFirstItem + i * iWidth + j),
                          QStringLiteral("F%1").arg(1 + i * iWidth + j),
                          i + 1 < iLayers ? layerItems(iFirstItem, i + 1, iWidth) : lLast);
        }
    }
}

// Dev -> E1 ("^" -> "[A] ") -> E2 ("^" -> "[B] ") -> E1, and Dev2 -> F -> Log2.
QMap<QString, QVariantMap> prefixRing(const Devices &devices, const QString &strA, const QString &strB,
                                      const QString &strExpression = QStringLiteral("^"))
{
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("ring")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
                  {QStringLiteral("ConfigItem4"), projectItem("ComObject", "Dev2", "ComDevice2", {"ConfigItem5"})},
                  {QStringLiteral("ConfigItem5"), projectItem("FilterObject", "F", "Filter1", {"ConfigItem6"})},
                  {QStringLiteral("ConfigItem6"), projectItem("LogViewerObject", "Log2", "LogViewer1")},
                  {QStringLiteral("ComDevice1"), devices.device(0)},
                  {QStringLiteral("ComDevice2"), devices.device(1)},
                  {QStringLiteral("Filter1"), filter(QStringLiteral("."))},
                  {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/log2.log"))}};
    insertEditorRing(&groups, QStringLiteral("ConfigItem2"), QStringLiteral("ConfigItem3"), QStringLiteral("E1"),
                     QStringLiteral("E2"), strA, strB, strExpression);
    return groups;
}


// A finite loop Dev -> E (strExpression -> strReplacement) -> [F (strBack)
// -> E, G (strOut) -> Log], fed the lines baPrefix + 0, 1, ... in one write.
struct LoopRules
{
    QString strExpression;
    QString strReplacement;
    QString strBack;
    QString strOut;
    QByteArray baPrefix;
};

// Each line padded with zeros to 30 digits, a round a digit.
const LoopRules kPadding{QStringLiteral("^(\\d{1,29})$"), QStringLiteral("0\\1"), QStringLiteral("^\\d{1,29}$"),
                         QStringLiteral("^\\d{30}$"), QByteArray()};

// What the loop made of a burst, and the program's work from the write until
// the last line or a cut.
struct LoopRun
{
    QString strError;
    QStringList lLogged;
    int iCuts = 0;
    qint64 iWorkMs = 0;
};

LoopRun burstIntoLoop(int iLines, const LoopRules &rules)
{
    LoopRun run;
    NorvexProcess norvex;
    Devices devices;
    if (!norvex.isValid() || !devices.listen(1)) {
        run.strError = QStringLiteral("no program or no server");
        return run;
    }
    const QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("pad")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
        {QStringLiteral("ConfigItem2"), projectItem("EditorObject", "E", "Editor1", {"ConfigItem3", "ConfigItem4"})},
        {QStringLiteral("ConfigItem3"), projectItem("FilterObject", "F", "Filter1", {"ConfigItem2"})},
        {QStringLiteral("ConfigItem4"), projectItem("FilterObject", "G", "Filter2", {"ConfigItem5"})},
        {QStringLiteral("ConfigItem5"), projectItem("LogViewerObject", "Log", "LogViewer1")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("Editor1"), editor(rules.strExpression, rules.strReplacement)},
        {QStringLiteral("Filter1"), filter(rules.strBack)},
        {QStringLiteral("Filter2"), filter(rules.strOut)},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/pad.log"))}};
    if (!startProject(norvex, QStringLiteral("project/pad.nvp"), groups, devices)) {
        run.strError = norvex.errorString();
        return run;
    }
    QByteArray baBurst;
    for (int i = 0; i < iLines; ++i)
        baBurst += rules.baPrefix + QByteArray::number(i) + '\n';
    const qint64 iWorkBefore = cpuMsOf(norvex.processId());
    if (!devices.write(0, baBurst)) {
        run.strError = QStringLiteral("the burst did not go out");
        return run;
    }
    const QString strLog = QStringLiteral("project/logs/pad.log");
    // Some 800,000 regular-expression replaces for 10,000 padded lines: sanitized, half a minute.
    const bool bEnded = QTest::qWaitFor(
        [&] { return logFilePayloads(norvex.fileContent(strLog)).size() >= iLines || norvex.countInLog(kCut) > 0; },
        testDeadlineMs() * 4);
    run.iWorkMs = cpuMsOf(norvex.processId()) - iWorkBefore;
    if (!norvex.stop())
        run.strError = norvex.errorString();
    else if (!bEnded)
        run.strError = QStringLiteral("neither every line nor a cut within the deadline");
    run.iCuts = norvex.countInLog(kCut);
    run.lLogged = logFilePayloads(norvex.fileContent(strLog));
    return run;
}
} // namespace

class TestRunawayRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void growingRingIsCutSoon_data();
    void growingRingIsCutSoon();
    void stopIsServedDuringARoad();
    void theOtherArrowDelivers_data();
    void theOtherArrowDelivers();
    void aHealthyBranchBesideARunawayDelivers_data();
    void aHealthyBranchBesideARunawayDelivers();
    void copiesOfAGraphArriveWhereverItSits_data();
    void copiesOfAGraphArriveWhereverItSits();
    void roadsThatEndArriveWhole_data();
    void roadsThatEndArriveWhole();
    void roadsThatMeetAgainKeepTheirOrder();
    void stopIsServedInAnyState_data();
    void stopIsServedInAnyState();
    void scriptAnswersIntoTheirFeeder_data();
    void scriptAnswersIntoTheirFeeder();
    void finiteLoopsArriveWholeWhateverTheBurst_data();
    void finiteLoopsArriveWholeWhateverTheBurst();
    void aBurstIntoALoopCostsByItsLines();
    void conversationsArriveWhole_data();
    void conversationsArriveWhole();
    void aRingFedAgainAndAgainIsToldOnce();
    void flatLoopsWithoutEndAreCut_data();
    void flatLoopsWithoutEndAreCut();
    void conversationsBesideASleepingScriptEnd();

private:
    static bool start(NorvexProcess &norvex, const QString &strProject, const QMap<QString, QVariantMap> &groups,
                      Devices &devices);
    // The ring of two editors adding "[A] " and "[B] ", and Dev2 -> F -> Log2.
    static bool startPrefixRing(NorvexProcess &norvex, Devices &devices)
    {
        return start(norvex, QStringLiteral("project/ring.nvp"),
                     prefixRing(devices, QStringLiteral("[A] "), QStringLiteral("[B] ")), devices);
    }
};

bool TestRunawayRoads::start(NorvexProcess &norvex, const QString &strProject,
                             const QMap<QString, QVariantMap> &groups, Devices &devices)
{
    return startProject(norvex, strProject, groups, devices);
}

void TestRunawayRoads::growingRingIsCutSoon_data()
{
    // What E1 and E2 replace ("^" by a prefix, or each line by itself twice)
    // and the lines Dev sends in one write.
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("prefixA");
    QTest::addColumn<QString>("prefixB");
    QTest::addColumn<int>("lines");
    // How long Dev2's line may wait.
    QTest::addColumn<int>("otherMs");
    QTest::newRow("four-character prefixes") << "^" << QStringLiteral("[A] ") << QStringLiteral("[B] ") << 1 << 1000;
    QTest::newRow("one-character prefixes") << "^" << QStringLiteral("A") << QStringLiteral("B") << 1 << 1000;
    QTest::newRow("a burst of 100 lines") << "^" << QStringLiteral("[A] ") << QStringLiteral("[B] ") << 100 << 1000;
    QTest::newRow("a burst of 1,000 lines") << "^" << QStringLiteral("[A] ") << QStringLiteral("[B] ") << 1000
                                            << 1000;
    QTest::newRow("a burst of 10,000 lines") << "^" << QStringLiteral("[A] ") << QStringLiteral("[B] ") << 10000
                                             << 1000;
    QTest::newRow("editors doubling each line") << "^(.*)$" << QStringLiteral("\\1\\1") << QStringLiteral("\\1\\1")
                                                << 1 << 250;
}

void TestRunawayRoads::growingRingIsCutSoon()
{
    // The ring's lines grow each round; the road is cut within 2 s, with one
    // trace naming the editors, however many lines came at once. A line of
    // Dev2 sent meanwhile reaches Log2 within 1 s.
    QFETCH(QString, expression);
    QFETCH(QString, prefixA);
    QFETCH(QString, prefixB);
    QFETCH(int, lines);
    QFETCH(int, otherMs);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(2));
    QVERIFY2(start(norvex, QStringLiteral("project/ring.nvp"), prefixRing(devices, prefixA, prefixB, expression),
                   devices),
             qPrintable(norvex.errorString()));

    const QString strLog2 = QStringLiteral("project/logs/log2.log");
    QElapsedTimer since;
    QByteArray baBurst;
    for (int i = 0; i < lines; ++i)
        baBurst += (lines == 1 ? QByteArray("hello") : "line" + QByteArray::number(i)) + '\n';
    QVERIFY(devices.write(0, baBurst));
    since.start();
    QVERIFY(devices.write(1, "other\n"));
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("other")));
    const qint64 iOtherMs = since.elapsed();
    QVERIFY(norvex.waitForLog(kCut));
    const qint64 iCutMs = since.elapsed();
    // Sanitized, each copy of the growing line costs many times more: the
    // budget counts bytes, so the cut comes at the same place, but later.
    qInfo().noquote() << QStringLiteral("cut after %1 ms, other line after %2 ms, peak memory %3 MiB")
                             .arg(iCutMs)
                             .arg(iOtherMs)
                             .arg(peakRssOf(norvex.processId()) / (1024 * 1024));
    if (!Sanitized) {
        QVERIFY2(iCutMs < scaledMs(2000), qPrintable(QStringLiteral("cut after %1 ms").arg(iCutMs)));
        QVERIFY2(iOtherMs < scaledMs(otherMs), qPrintable(QStringLiteral("other line after %1 ms").arg(iOtherMs)));
        const qint64 iPeak = peakRssOf(norvex.processId());
        QVERIFY2(iPeak < 200 * 1024 * 1024, qPrintable(QStringLiteral("peak memory %1 bytes").arg(iPeak)));
    }

    // The program goes on: the next line of Dev2 arrives too.
    devices.socket(1)->write("after\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("after")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // One trace: a burst read in more than one batch is more than one road,
    // cut at the same items.
    const QStringList lCuts = cutsIn(norvex);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(QLatin1Char('\n'))));
    for (const QString &strCut : lCuts) {
        QVERIFY2(strCut.contains(QLatin1String("routing of a message of Dev: 1 send cut at E")), qPrintable(strCut));
        QVERIFY2(strCut.contains(QLatin1String("(items joined in a loop)")), qPrintable(strCut));
    }
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog2)),
             (QStringList{QStringLiteral("other"), QStringLiteral("after")}));
}

void TestRunawayRoads::stopIsServedDuringARoad()
{
    // SIGTERM sent while the ring's road runs: the program ends in order
    // within 2 s.
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(2));
    QVERIFY2(startPrefixRing(norvex, devices), qPrintable(norvex.errorString()));
    QVERIFY(devices.write(0, "hello\n"));
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY2(stopping.elapsed() < scaledMs(2000), qPrintable(QString::number(stopping.elapsed())));
}

void TestRunawayRoads::theOtherArrowDelivers_data()
{
    // What Dev's first arrow leads to: fully joined layers of filters (layers,
    // 4 wide), or the prefix ring (layers 0).
    QTest::addColumn<int>("layers");
    QTest::addColumn<bool>("cut");
    QTest::newRow("nine fully joined layers of four filters") << 9 << false;
    QTest::newRow("two editors joined both ways, each adding a prefix") << 0 << true;
}

void TestRunawayRoads::theOtherArrowDelivers()
{
    // Dev -> what its first arrow leads to, and Dev -> S (passes all) -> Log2:
    // Log2 gets Dev's line whatever happens on the first arrow.
    QFETCH(int, layers);
    QFETCH(bool, cut);
    constexpr int Width = 4;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    const QStringList lFirst = layers > 0 ? layerItems(10, 0, Width) : QStringList{QStringLiteral("ConfigItem4")};
    QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("arrows")}}},
        {QStringLiteral("ConfigItem1"),
         projectItem("ComObject", "Dev", "ComDevice1", lFirst + QStringList{QStringLiteral("ConfigItem2")})},
        {QStringLiteral("ConfigItem2"), projectItem("FilterObject", "S", "FilterS", {"ConfigItem3"})},
        {QStringLiteral("ConfigItem3"), projectItem("LogViewerObject", "Log2", "LogViewer1")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("FilterS"), filter(QStringLiteral("."))},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/log2.log"))}};
    insertEditorRing(&groups, QStringLiteral("ConfigItem4"), QStringLiteral("ConfigItem5"), QStringLiteral("E1"),
                     QStringLiteral("E2"));
    insertLayers(&groups, 10, layers, Width, {});
    QVERIFY2(start(norvex, QStringLiteral("project/arrows.nvp"), groups, devices), qPrintable(norvex.errorString()));

    const QString strLog2 = QStringLiteral("project/logs/log2.log");
    devices.socket(0)->write("hello\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("hello")));
    if (cut)
        QVERIFY(norvex.waitForLog(kCut));
    devices.socket(0)->write("done\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("done")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog2)), (QStringList{QStringLiteral("hello"), QStringLiteral("done")}));
    // The second road is cut at the same items: counted, not told again.
    QCOMPARE(norvex.countInLog(kCut), cut ? 1 : 0);
}

void TestRunawayRoads::aHealthyBranchBesideARunawayDelivers_data()
{
    // Pass-all filters between Dev and the fork, and whether G is joined to
    // the fork before the ring.
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("healthyFirst");
    QTest::newRow("G listed after the ring") << 2 << false;
    QTest::newRow("G listed before the ring") << 2 << true;
    QTest::newRow("the fork one level deeper") << 3 << false;
}

void TestRunawayRoads::aHealthyBranchBesideARunawayDelivers()
{
    // Dev -> F0 -> ... -> fork -> [ring EA <-> EB, G (passes all) -> Log]:
    // each of three lines reaches Log; the cut names the ring's editors only.
    QFETCH(int, depth);
    QFETCH(bool, healthyFirst);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    const QString strFork = QStringLiteral("ConfigItem%1").arg(10 + depth - 1);
    const QStringList lForkTargets = healthyFirst ? QStringList{"ConfigItem4", "ConfigItem2"}
                                                  : QStringList{"ConfigItem2", "ConfigItem4"};
    QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("fork")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem10"})},
        {QStringLiteral("ConfigItem4"), projectItem("FilterObject", "G", "FilterG", {"ConfigItem5"})},
        {QStringLiteral("ConfigItem5"), projectItem("LogViewerObject", "Log", "LogViewer1")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("FilterG"), filter(QStringLiteral("."))},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/fork.log"))}};
    insertEditorRing(&groups, QStringLiteral("ConfigItem2"), QStringLiteral("ConfigItem3"), QStringLiteral("EA"),
                     QStringLiteral("EB"));
    insertChain(&groups, QStringLiteral("F"), 0, depth, lForkTargets);
    QVERIFY2(start(norvex, QStringLiteral("project/fork.nvp"), groups, devices), qPrintable(norvex.errorString()));

    const QString strLog = QStringLiteral("project/logs/fork.log");
    devices.socket(0)->write("a\nb\nc\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).size() >= 3 && norvex.countInLog(kCut) > 0);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog)), (QStringList{"a", "b", "c"}));
    for (const QString &strCut : cutsIn(norvex)) {
        const QStringList lAt = strCut.section(QLatin1String(" cut at "), 1).section(QLatin1Char(':'), 0, 0)
                                    .split(QLatin1String(", "));
        QVERIFY2(!lAt.contains(QLatin1String("G")) && lAt.size() == QSet<QString>(lAt.cbegin(), lAt.cend()).size(),
                 qPrintable(strCut));
        QVERIFY2(strCut.contains(QLatin1String("(items joined in a loop)")), qPrintable(strCut));
    }
}

void TestRunawayRoads::copiesOfAGraphArriveWhereverItSits_data()
{
    // Pass-all filters between Dev and nine fully joined layers of four.
    QTest::addColumn<int>("front");
    // Dev's arrow to a log of its raw lines beside the graph: none, listed
    // after the graph's, or before: what the graph may do does not change.
    QTest::addColumn<int>("raw");
    QTest::newRow("fed directly") << 0 << 0;
    QTest::newRow("behind one pass-all filter") << 1 << 0;
    QTest::newRow("behind one pass-all filter, a raw log listed after") << 1 << 1;
    QTest::newRow("behind one pass-all filter, a raw log listed before") << 1 << -1;
}

void TestRunawayRoads::copiesOfAGraphArriveWhereverItSits()
{
    // A graph whose copies end (4^9 paths) delivers every copy to Log,
    // however deep it sits, and nothing is cut.
    QFETCH(int, front);
    QFETCH(int, raw);
    constexpr int Layers = 9;
    constexpr int Width = 4;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    QStringList lDevTargets = front > 0 ? QStringList{"ConfigItem10"} : layerItems(100, 0, Width);
    if (raw > 0)
        lDevTargets.append(QStringLiteral("ConfigItem3"));
    else if (raw < 0)
        lDevTargets.prepend(QStringLiteral("ConfigItem3"));
    QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("copies")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", lDevTargets)},
        {QStringLiteral("ConfigItem2"), projectItem("LogViewerObject", "Log", "LogViewer1")},
        {QStringLiteral("ConfigItem3"), projectItem("LogViewerObject", "Raw", "LogViewer2")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/copies.log"))},
        {QStringLiteral("LogViewer2"), logFile(QStringLiteral("logs/raw.log"))}};
    insertChain(&groups, QStringLiteral("P"), 0, front, layerItems(100, 0, Width));
    insertLayers(&groups, 100, Layers, Width, {QStringLiteral("ConfigItem2")});
    QVERIFY2(start(norvex, QStringLiteral("project/copies.nvp"), groups, devices), qPrintable(norvex.errorString()));

    const QString strLog = QStringLiteral("project/logs/copies.log");
    constexpr int Copies = 1 << (2 * Layers);
    devices.socket(0)->write("hello\ndone\n");
    QTRY_VERIFY_WITH_TIMEOUT(logFilePayloads(norvex.fileContent(strLog)).count(QStringLiteral("done")) == Copies
                                       || norvex.countInLog(kCut) > 0,
                                   testDeadlineMs() * 2);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    const QStringList lPayloads = logFilePayloads(norvex.fileContent(strLog));
    QCOMPARE(norvex.countInLog(kCut), 0);
    QCOMPARE(lPayloads.count(QStringLiteral("hello")), Copies);
    QCOMPARE(lPayloads.count(QStringLiteral("done")), Copies);
    if (raw != 0)
        QCOMPARE(logFilePayloads(norvex.fileContent(QStringLiteral("project/logs/raw.log"))),
                 (QStringList{QStringLiteral("hello"), QStringLiteral("done")}));
}

void TestRunawayRoads::roadsThatEndArriveWhole_data()
{
    // An editor and a filter that strip a line's "x"s one a round (xs
    // rounds), or a line of that many characters through a chain of pass-all
    // filters.
    QTest::addColumn<QString>("graph");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("chain");
    // A loop runs round by round, each round after the editor's send
    // before it has reached the way out, whichever arrow is listed first:
    // it keeps about one line alive, not one a round (some 1.6 GB for
    // 40,000 rounds) (bytes beyond the program's own; 0: not measured).
    QTest::addColumn<qint64>("maxGrowth");
    QTest::newRow("a strip loop of 20,000 rounds") << "strip" << 20000 << 0 << qint64(0);
    QTest::newRow("a strip loop of 40,000 rounds") << "strip" << 40000 << 0 << qint64(64 << 20);
    QTest::newRow("a strip loop of 40,000 rounds, the way out first")
        << "strip-out-first" << 40000 << 0 << qint64(64 << 20);
    QTest::newRow("a 1 MB line through 1,000 filters") << "chain" << (1 << 20) << 1000 << qint64(0);
}

void TestRunawayRoads::roadsThatEndArriveWhole()
{
    // The line reaches Log whole, nothing is cut, and a line of Dev2 sent
    // while the road runs reaches Log2 within 1 s.
    QFETCH(QString, graph);
    QFETCH(int, length);
    QFETCH(int, chain);
    QFETCH(qint64, maxGrowth);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(2));
    QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("whole")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem10"})},
        {QStringLiteral("ConfigItem5"), projectItem("LogViewerObject", "Log", "LogViewer1")},
        {QStringLiteral("ConfigItem6"), projectItem("ComObject", "Dev2", "ComDevice2", {"ConfigItem7"})},
        {QStringLiteral("ConfigItem7"), projectItem("LogViewerObject", "Log2", "LogViewer2")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("ComDevice2"), devices.device(1)},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/whole.log"))},
        {QStringLiteral("LogViewer2"), logFile(QStringLiteral("logs/other.log"))}};
    QByteArray baLine;
    if (graph.startsWith(QLatin1String("strip"))) {
        // Dev -> Editor ("^x" -> "") -> Filter ("^x") -> Editor, and Editor ->
        // Rest (drops what begins with "x") -> Log.
        const QStringList lEditorTargets = graph == QLatin1String("strip")
            ? QStringList{QStringLiteral("ConfigItem11"), QStringLiteral("ConfigItem12")}
            : QStringList{QStringLiteral("ConfigItem12"), QStringLiteral("ConfigItem11")};
        groups.insert(QStringLiteral("ConfigItem10"), projectItem("EditorObject", "Editor", "Editor1", lEditorTargets));
        groups.insert(QStringLiteral("ConfigItem11"), projectItem("FilterObject", "Filter", "Filter1", {"ConfigItem10"}));
        groups.insert(QStringLiteral("ConfigItem12"), projectItem("FilterObject", "Rest", "Filter2", {"ConfigItem5"}));
        groups.insert(QStringLiteral("Editor1"), editor(QStringLiteral("^x"), QString()));
        groups.insert(QStringLiteral("Filter1"), filter(QStringLiteral("^x")));
        groups.insert(QStringLiteral("Filter2"), filter(QStringLiteral("^x"), false));
        baLine = QByteArray(length, 'x') + "hello";
    } else {
        insertChain(&groups, QStringLiteral("F"), 1, chain, {QStringLiteral("ConfigItem5")});
        baLine = QByteArray(length, 'y');
    }
    QVERIFY2(start(norvex, QStringLiteral("project/whole.nvp"), groups, devices), qPrintable(norvex.errorString()));

    const QString strLog = QStringLiteral("project/logs/whole.log");
    const QString strOther = QStringLiteral("project/logs/other.log");
    const QByteArray baExpected = graph.startsWith(QLatin1String("strip")) ? QByteArray("hello") : baLine;
    const qint64 iBefore = residentBytes(norvex.processId());
    QVERIFY(devices.write(0, baLine + '\n'));
    // While the road runs, Dev2's line is served.
    QElapsedTimer since;
    since.start();
    QVERIFY(devices.write(1, "other\n"));
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strOther)).contains(QStringLiteral("other")));
    const qint64 iOtherMs = since.elapsed();
    const bool bRoadRan = !logFilePayloads(norvex.fileContent(strLog)).contains(QString::fromLatin1(baExpected));
    QTRY_VERIFY_WITH_TIMEOUT(
        logFilePayloads(norvex.fileContent(strLog)).contains(QString::fromLatin1(baExpected)) || norvex.countInLog(kCut) > 0,
        testDeadlineMs() * 2);
    const qint64 iGrowth = peakRssOf(norvex.processId()) - iBefore;
    qInfo().noquote() << QStringLiteral("other line after %1 ms (the road %2 then), %3 MiB more at the peak")
                             .arg(iOtherMs)
                             .arg(bRoadRan ? QStringLiteral("still ran") : QStringLiteral("had ended"))
                             .arg(iGrowth >> 20);
    if (maxGrowth > 0 && !Sanitized && iBefore > 0)
        QVERIFY2(iGrowth < maxGrowth, qPrintable(QStringLiteral("%1 MiB more").arg(iGrowth >> 20)));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.countInLog(kCut), 0);
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog)), QStringList{QString::fromLatin1(baExpected)});
    if (!Sanitized)
        QVERIFY2(iOtherMs < scaledMs(1000), qPrintable(QStringLiteral("other line after %1 ms").arg(iOtherMs)));
}

void TestRunawayRoads::roadsThatMeetAgainKeepTheirOrder()
{
    // Dev -> 300 filters one after the other -> Editor (puts "chain:" before)
    // -> Log, and Dev -> Log: each line reaches the log through the chain,
    // then straight from Dev, as direct calls in target order give.
    const int iFilters = 300;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    const QString strLogItem = QStringLiteral("ConfigItem3");
    QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("meet")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem10", strLogItem})},
        {QStringLiteral("ConfigItem2"), projectItem("EditorObject", "Editor", "Editor1", {strLogItem})},
        {strLogItem, projectItem("LogViewerObject", "Log", "LogViewer1")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("Editor1"), editor(QStringLiteral("^"), QStringLiteral("chain:"))},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/meet.log"))}};
    insertChain(&groups, QStringLiteral("F"), 1, iFilters, {QStringLiteral("ConfigItem2")});
    QVERIFY2(start(norvex, QStringLiteral("project/meet.nvp"), groups, devices), qPrintable(norvex.errorString()));

    const QString strLog = QStringLiteral("project/logs/meet.log");
    devices.socket(0)->write("a\nb\nc\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).size() >= 6);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog)).join(QStringLiteral(", ")),
             QStringLiteral("chain:a, a, chain:b, b, chain:c, c"));
    QCOMPARE(norvex.countInLog(kCut), 0);
}

void TestRunawayRoads::stopIsServedInAnyState_data()
{
    // What feeds the runaway graph (a line every 20 ms, a burst of lines in
    // one write, an endless source), the graph (a prefix ring, or filters
    // each joined to every other), and when SIGTERM comes after the first line.
    QTest::addColumn<QString>("feed");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("filters");
    QTest::addColumn<int>("stopAfterMs");
    QTest::newRow("prefix ring fed every 20 ms") << "stream" << 0 << 0 << 3000;
    QTest::newRow("20 fully joined filters, 50 lines queued") << "burst" << 50 << 20 << 1000;
    QTest::newRow("20 fully joined filters, 150 lines queued") << "burst" << 150 << 20 << 1000;
    QTest::newRow("20 fully joined filters fed without end") << "endless" << 0 << 20 << 1000;
    QTest::newRow("prefix ring fed without end") << "endless" << 0 << 0 << 1000;
}

void TestRunawayRoads::stopIsServedInAnyState()
{
    // Roads that would never end keep coming; SIGTERM ends the program in
    // order (exit code 0) within 2 s whatever runs or waits, and what is put
    // off meanwhile stays within bounds.
    QFETCH(QString, feed);
    QFETCH(int, lines);
    QFETCH(int, filters);
    QFETCH(int, stopAfterMs);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(feed == QLatin1String("burst") ? 1 : 0));
    QVERIFY(norvex.writeFile(QStringLiteral("project/stream.sh"),
                             feed == QLatin1String("stream")
                                 ? QByteArray("i=0; while true; do i=$((i+1)); echo line$i; sleep 0.02; done\n")
                                 : QByteArray("exec yes\n")));
    QMap<QString, QVariantMap> groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("runaway")}}}};
    QStringList lFirst;
    if (filters == 0) {
        lFirst << QStringLiteral("ConfigItem2");
        insertEditorRing(&groups, QStringLiteral("ConfigItem2"), QStringLiteral("ConfigItem3"), QStringLiteral("E1"),
                         QStringLiteral("E2"));
    } else {
        for (int i = 0; i < filters; ++i) {
            QStringList lOthers;
            for (int j = 0; j < filters; ++j) {
                if (j != i)
                    lOthers << QStringLiteral("ConfigItem%1").arg(10 + j);
            }
            insertPassAll(&groups, QStringLiteral("ConfigItem%1").arg(10 + i), QStringLiteral("F%1").arg(i + 1),
                          lOthers);
            lFirst << QStringLiteral("ConfigItem%1").arg(10 + i);
        }
    }
    groups.insert(QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", lFirst));
    groups.insert(QStringLiteral("ComDevice1"),
                  feed == QLatin1String("burst")
                      ? devices.device(0)
                      : shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/stream.sh"))));
    QVERIFY2(start(norvex, QStringLiteral("project/runaway.nvp"), groups, devices), qPrintable(norvex.errorString()));
    if (feed == QLatin1String("burst")) {
        // One line a write: each is read on its own while the first one's road runs.
        for (int i = 0; i < lines; ++i) {
            QVERIFY(devices.write(0, "line" + QByteArray::number(i) + "\n"));
            QTest::qWait(2);
        }
    }
    // SIGTERM at a moment of the scenario: whatever runs or waits then, the
    // end is served; the memory stays bounded meanwhile.
    QTest::qWait(stopAfterMs);
    QVERIFY(norvex.isRunning());
    const qint64 iPeak = peakRssOf(norvex.processId());
    qInfo().noquote() << QStringLiteral("peak memory %1 MiB").arg(iPeak / (1024 * 1024));
    if (!Sanitized)
        QVERIFY2(iPeak < 300 * 1024 * 1024, qPrintable(QString::number(iPeak)));
    QElapsedTimer stopping;
    stopping.start();
    const bool bStopped = norvex.stop();
    const qint64 iMs = stopping.elapsed();
    qInfo().noquote() << QStringLiteral("SIGTERM to exit: %1 ms").arg(iMs);
    QVERIFY2(bStopped, qPrintable(norvex.errorString()));
    QVERIFY2(iMs < scaledMs(2000), qPrintable(QString::number(iMs)));
}

void TestRunawayRoads::scriptAnswersIntoTheirFeeder_data()
{
    // The item whose script answers (a test item, a translator, a simulation), its script,
    // the lines Dev sends in one write, and whether the road is cut.
    QTest::addColumn<QString>("itemType");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");
    // The program loses the processor every few milliseconds, as on a starved
    // machine: roads run out of their slice mid-way and are put off.
    QTest::addColumn<bool>("starved");
    // Hexadecimal, so that a translator hands each line to its script.
    const QByteArray baTwoGrowing("function processMessage(t, s, p, m) {\n"
                                  "  so.sendMessage(p + '0a');\n  so.sendMessage(p + '0b');\n  return true;\n}\n");
    // Dev's lines are six characters long: each is answered once, the answer not.
    const QByteArray baOnceALine("function processMessage(t, s, p, m) {\n"
                                 "  if (p.length == 6)\n    so.sendMessage(p + '0c');\n  return true;\n}\n");
    QTest::newRow("test item, two growing answers a line") << "TestObject" << baTwoGrowing << 1 << true << false;
    QTest::newRow("translator, two growing answers a line") << "TranslatorObject" << baTwoGrowing << 1 << true << false;
    QTest::newRow("test item, one answer to each of 1,000 lines")
        << "TestObject" << baOnceALine << 1000 << false << false;
    QTest::newRow("translator, one answer to each of 1,000 lines")
        << "TranslatorObject" << baOnceALine << 1000 << false << false;
    // A simulation answers in its own thread, in hand-overs of many answers.
    QTest::newRow("simulation, two growing answers a line") << "SimObject" << baTwoGrowing << 1 << true << false;
    QTest::newRow("simulation, one answer to each of 1,000 lines")
        << "SimObject" << baOnceALine << 1000 << false << false;
    QTest::newRow("test item, two growing answers a line, starved")
        << "TestObject" << baTwoGrowing << 1 << true << true;
    QTest::newRow("translator, two growing answers a line, starved")
        << "TranslatorObject" << baTwoGrowing << 1 << true << true;
    QTest::newRow("simulation, two growing answers a line, starved")
        << "SimObject" << baTwoGrowing << 1 << true << true;
    QTest::newRow("test item, one answer to each of 1,000 lines, starved")
        << "TestObject" << baOnceALine << 1000 << false << true;
}

void TestRunawayRoads::scriptAnswersIntoTheirFeeder()
{
    // Dev -> F (passes all) -> X, X -> F: X's script answers what reaches it
    // back into F. Where the answers would go round for ever, the road is cut
    // within bounded memory with one trace saying "loop", while a line of
    // Dev2 reaches Log2 within 1 s and SIGTERM is served within 2 s. Where
    // they end, every answer reaches Log (behind F) and nothing is cut.
    QFETCH(QString, itemType);
    QFETCH(QByteArray, script);
    QFETCH(int, lines);
    QFETCH(bool, cut);
    QFETCH(bool, starved);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    if (starved)
        norvex.setChildSetup([] { ::setpgid(0, 0); });
    Devices devices;
    QVERIFY(devices.listen(2));
    QVERIFY(norvex.writeFile(QStringLiteral("project/answers.js"), script));
    const QString strItem = itemType + QLatin1Char('1');
    const QVariantMap itemSettings = scriptItem(itemType, QStringLiteral("X"), QStringLiteral("answers.js"));
    const QStringList lFTargets = cut ? QStringList{QStringLiteral("ConfigItem3")}
                                      : QStringList{QStringLiteral("ConfigItem3"), QStringLiteral("ConfigItem4")};
    const QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("answers")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
        {QStringLiteral("ConfigItem2"),
         projectItem(QStringLiteral("FilterObject"), QStringLiteral("F"), QStringLiteral("Filter1"), lFTargets)},
        {QStringLiteral("ConfigItem3"), projectItem(itemType, QStringLiteral("X"), strItem, {"ConfigItem2"})},
        {QStringLiteral("ConfigItem4"), projectItem("LogViewerObject", "Log", "LogViewer1")},
        {QStringLiteral("ConfigItem5"), projectItem("ComObject", "Dev2", "ComDevice2", {"ConfigItem6"})},
        {QStringLiteral("ConfigItem6"), projectItem("LogViewerObject", "Log2", "LogViewer2")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("ComDevice2"), devices.device(1)},
        {QStringLiteral("Filter1"), filter(QStringLiteral("."))},
        {strItem, itemSettings},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/answers.log"))},
        {QStringLiteral("LogViewer2"), logFile(QStringLiteral("logs/log2.log"))}};
    QVERIFY2(start(norvex, QStringLiteral("project/answers.nvp"), groups, devices), qPrintable(norvex.errorString()));

    // It runs 5 ms at a time, and stands 20 ms.
    std::optional<StarvedProcess> starving;
    if (starved)
        starving.emplace(norvex.processId(), 5, 20);
    QByteArray baBurst;
    QStringList lAnswers;
    for (int i = 0; i < lines; ++i) {
        const QByteArray baLine = QByteArray::number(0x100000 + i, 16);
        baBurst += baLine + '\n';
        lAnswers << QString::fromLatin1(baLine + "0c");
    }
    QVERIFY(devices.write(0, baBurst));
    QElapsedTimer since;
    since.start();
    QVERIFY(devices.write(1, "other\n"));
    const QString strLog2 = QStringLiteral("project/logs/log2.log");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("other")));
    const qint64 iOtherMs = since.elapsed();
    const QString strLog = QStringLiteral("project/logs/answers.log");
    if (cut) {
        // Starved, the program has a fifth of the machine's time to reach its cut.
        const int iCutWaitMs = starved ? 5 * testDeadlineMs() : testDeadlineMs();
        QVERIFY2(norvex.waitForLog(kCut, iCutWaitMs), norvex.log().right(3000).constData());
    } else {
        NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).size() == 2 * lines);
    }
    const qint64 iDoneMs = since.elapsed();
    starving.reset();
    const qint64 iPeak = peakRssOf(norvex.processId());
    qInfo().noquote() << QStringLiteral("%1 after %2 ms, other line after %3 ms, peak memory %4 MiB")
                             .arg(cut ? QStringLiteral("cut") : QStringLiteral("answered"))
                             .arg(iDoneMs)
                             .arg(iOtherMs)
                             .arg(iPeak / (1024 * 1024));
    if (!Sanitized) {
        QVERIFY2(iOtherMs < scaledMs(1000), qPrintable(QStringLiteral("other line after %1 ms").arg(iOtherMs)));
        QVERIFY2(iPeak < 300 * 1024 * 1024, qPrintable(QStringLiteral("peak memory %1 bytes").arg(iPeak)));
        // Starved, it has a fifth of the time.
        if (cut)
            QVERIFY2(iDoneMs < (starved ? 5 : 1) * scaledMs(20000),
                     qPrintable(QStringLiteral("cut after %1 ms").arg(iDoneMs)));
    }

    // The program goes on, and ends in order at SIGTERM.
    devices.socket(1)->write("after\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("after")));
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY2(stopping.elapsed() < scaledMs(2000), qPrintable(QString::number(stopping.elapsed())));
    const QStringList lCuts = cutsIn(norvex);
    if (cut) {
        QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(QLatin1Char('\n'))));
        QVERIFY2(lCuts.first().contains(QLatin1String("(items joined in a loop)")), qPrintable(lCuts.first()));
    } else {
        QCOMPARE(lCuts, QStringList());
        const QStringList lLogged = logFilePayloads(norvex.fileContent(strLog));
        for (const QString &strAnswer : std::as_const(lAnswers))
            QVERIFY2(lLogged.count(strAnswer) == 1, qPrintable(strAnswer));
    }
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog2)),
             (QStringList{QStringLiteral("other"), QStringLiteral("after")}));
}

void TestRunawayRoads::finiteLoopsArriveWholeWhateverTheBurst_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("1,000 lines in one write") << 1000;
    QTest::newRow("3,000 lines in one write") << 3000;
    QTest::newRow("10,000 lines in one write") << 10000;
}

void TestRunawayRoads::finiteLoopsArriveWholeWhateverTheBurst()
{
    // Dev -> E ("^(\d{1,29})$" -> "0\1") -> [F ("^\d{1,29}$") -> E, G
    // ("^\d{30}$") -> Log]: each line goes round 27 times and more and leaves
    // padded to 30 digits. Nothing is cut, every line arrives, in order.
    QFETCH(int, lines);
    const LoopRun run = burstIntoLoop(lines, kPadding);
    QVERIFY2(run.strError.isEmpty(), qPrintable(run.strError));
    QCOMPARE(run.iCuts, 0);
    QStringList lExpected;
    for (int i = 0; i < lines; ++i)
        lExpected.append(QString::number(i).rightJustified(30, QLatin1Char('0')));
    QCOMPARE(run.lLogged, lExpected);
}

void TestRunawayRoads::aBurstIntoALoopCostsByItsLines()
{
    // Dev -> E ("^(#{0,4})S" -> "#\1S") -> [F ("^#{0,4}S") -> E, G
    // ("^#{5}S") -> Log]: five rounds a line. Ten times the lines in one
    // write take about ten times the program's work, not some fifty.
    const LoopRules rules{QStringLiteral("^(#{0,4})S"), QStringLiteral("#\\1S"), QStringLiteral("^#{0,4}S"),
                          QStringLiteral("^#{5}S"), "S"};
    const LoopRun small = burstIntoLoop(1000, rules);
    QVERIFY2(small.strError.isEmpty(), qPrintable(small.strError));
    const LoopRun large = burstIntoLoop(10000, rules);
    QVERIFY2(large.strError.isEmpty(), qPrintable(large.strError));
    QCOMPARE(large.iCuts, 0);
    QCOMPARE(large.lLogged.size(), 10000);
    qInfo().noquote() << QStringLiteral("1,000 lines: %1 ms of work; 10,000 lines: %2 ms")
                             .arg(small.iWorkMs)
                             .arg(large.iWorkMs);
    QVERIFY2(large.iWorkMs < 25 * qMax<qint64>(small.iWorkMs, 20),
             qPrintable(QStringLiteral("%1 ms, %2 ms").arg(small.iWorkMs).arg(large.iWorkMs)));
}

void TestRunawayRoads::conversationsArriveWhole_data()
{
    // What T and R are, the requests T makes, the block each carries, what
    // each request adds to the block, how long T sleeps before each, whether
    // the opening request carries the block, and whether the road is cut.
    QTest::addColumn<QString>("itemType");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("growth");
    QTest::addColumn<int>("sleepMs");
    QTest::addColumn<bool>("fullOpening");
    QTest::addColumn<bool>("cut");
    // How many conversations Dev's one write opens.
    QTest::addColumn<int>("lines");
    QTest::newRow("60,000 requests of 8 KiB, a short opening")
        << "TestObject" << 60000 << 8192 << 0 << 0 << false << false << 1;
    QTest::newRow("60,000 requests of 8 KiB, a full-size opening")
        << "TestObject" << 60000 << 8192 << 0 << 0 << true << false << 1;
    QTest::newRow("2,000 requests of 8 KiB, 1 ms apart") << "TestObject" << 2000 << 8192 << 0 << 1 << false << false << 1;
    QTest::newRow("300,000 short requests") << "TestObject" << 300000 << 0 << 0 << 0 << false << false << 1;
    // Simulations hand each answer over between threads; sanitized, that is
    // slow enough that 100,000 rounds stand for 300,000.
    QTest::newRow("300,000 short requests between simulations")
        << "SimObject" << (Sanitized ? 100000 : 300000) << 0 << 0 << 0 << false << false << 1;
    // A request growing 1 KiB a round grows the conversation's one road past
    // its budget of growth within some 200 rounds; slept before, each
    // request begins a road of its own, and the same 1,000 rounds end whole.
    QTest::newRow("1,000 requests growing 1 KiB a round") << "TestObject" << 1000 << 0 << 1024 << 0 << false << true << 1;
    QTest::newRow("1,000 requests growing 1 KiB a round, 1 ms apart")
        << "TestObject" << 1000 << 0 << 1024 << 1 << false << false << 1;
    QTest::newRow("1,000 requests growing 1 KiB a round, 1 ms apart, between simulations")
        << "SimObject" << 1000 << 0 << 1024 << 1 << false << false << 1;
    QTest::newRow("69 conversations of 2,859 requests from one write")
        << "TestObject" << 2859 << 0 << 0 << 0 << false << false << 69;
    QTest::newRow("30 conversations of 2,000 requests between simulations from one write")
        << "SimObject" << 2000 << 0 << 0 << 0 << false << false << 30;
}

void TestRunawayRoads::conversationsArriveWhole()
{
    // Dev -> T, T -> R, R -> T: T opens with "req 0", R answers each "req n"
    // with "ans n", T sends "req n+1" with a block until n is rounds, then
    // "done" to Log (behind D, passing only "done"). Nothing is cut, however
    // long the conversation or its opening, unless its requests grow with no
    // wait between them.
    QFETCH(QString, itemType);
    QFETCH(int, rounds);
    QFETCH(int, block);
    QFETCH(int, growth);
    QFETCH(int, sleepMs);
    QFETCH(bool, fullOpening);
    QFETCH(bool, cut);
    QFETCH(int, lines);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    const QByteArray baT = QByteArray("var block = Array(") + QByteArray::number(block + 1) + ").join('b');\n"
        + "function processMessage(t, s, p, m) {\n"
          "  if (p == 'go') {\n    so.sendMessage('req 0 ' + (" + (fullOpening ? "true" : "false")
        + " ? block : ''));\n    return true;\n  }\n"
          "  var n = parseInt(p.split(' ')[1]);\n"
          "  if (n >= " + QByteArray::number(rounds) + ") {\n    so.sendMessage('done');\n    return true;\n  }\n"
        + (sleepMs > 0 ? "  so.sleep(" + QByteArray::number(sleepMs) + ");\n" : QByteArray())
        + (growth > 0 ? "  block += Array(" + QByteArray::number(growth + 1) + ").join('g');\n" : QByteArray())
        + "  so.sendMessage('req ' + (n + 1) + ' ' + block);\n  return true;\n}\n";
    const QByteArray baR("function processMessage(t, s, p, m) {\n"
                         "  if (p.indexOf('req ') == 0)\n    so.sendMessage('ans ' + p.split(' ')[1]);\n"
                         "  return true;\n}\n");
    QVERIFY(norvex.writeFile(QStringLiteral("project/t.js"), baT));
    QVERIFY(norvex.writeFile(QStringLiteral("project/r.js"), baR));
    const auto script = [&itemType](const char *pszTitle, const char *pszFile) {
        return scriptItem(itemType, QString::fromLatin1(pszTitle), QString::fromLatin1(pszFile));
    };
    const QString strT = itemType + u'1';
    const QString strR = itemType + u'2';
    const QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("talk")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
        {QStringLiteral("ConfigItem2"), projectItem(itemType, QStringLiteral("T"), strT, {"ConfigItem3", "ConfigItem4"})},
        {QStringLiteral("ConfigItem3"), projectItem(itemType, QStringLiteral("R"), strR, {"ConfigItem2"})},
        {QStringLiteral("ConfigItem4"), projectItem("FilterObject", "D", "Filter1", {"ConfigItem5"})},
        {QStringLiteral("ConfigItem5"), projectItem("LogViewerObject", "Log", "LogViewer1")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {strT, script("T", "t.js")},
        {strR, script("R", "r.js")},
        {QStringLiteral("Filter1"), filter(QStringLiteral("^done$"))},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/talk.log"))}};
    QVERIFY2(start(norvex, QStringLiteral("project/talk.nvp"), groups, devices), qPrintable(norvex.errorString()));
    QElapsedTimer since;
    since.start();
    QVERIFY(devices.write(0, QByteArray("go\n").repeated(lines)));
    const QString strLog = QStringLiteral("project/logs/talk.log");
    QTRY_VERIFY_WITH_TIMEOUT(logFilePayloads(norvex.fileContent(strLog)).size() >= lines
                                 || norvex.countInLog(kCut) > 0,
                             testDeadlineMs() * 4);
    qInfo().noquote() << QStringLiteral("%1 rounds in %2 ms, %3 ms of work, peak memory %4 MiB")
                             .arg(rounds)
                             .arg(since.elapsed())
                             .arg(cpuMsOf(norvex.processId()))
                             .arg(peakRssOf(norvex.processId()) / (1024 * 1024));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    if (cut) {
        const QStringList lCuts = cutsIn(norvex);
        QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(QLatin1Char('\n'))));
        QVERIFY2(lCuts.first().contains(QLatin1String("it grew each time round")), qPrintable(lCuts.first()));
        QCOMPARE(logFilePayloads(norvex.fileContent(strLog)), QStringList());
    } else {
        QVERIFY2(norvex.countInLog(kCut) == 0, qPrintable(cutsIn(norvex).join(u'\n')));
        QCOMPARE(logFilePayloads(norvex.fileContent(strLog)), QStringList(lines, QStringLiteral("done")));
    }
}

void TestRunawayRoads::aRingFedAgainAndAgainIsToldOnce()
{
    // The prefix ring fed a line every 5 ms for a second, each its own road:
    // one trace names the editors as cutting begins, the later cuts are
    // counted (told at most every few seconds and when they stop), and at
    // the end every line's cut is in the total; Dev2's line arrives
    // meanwhile.
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(2));
    QVERIFY2(startPrefixRing(norvex, devices), qPrintable(norvex.errorString()));
    QElapsedTimer feeding;
    feeding.start();
    int iLines = 0;
    for (; feeding.elapsed() < 1000; ++iLines) {
        QVERIFY(devices.write(0, "line" + QByteArray::number(iLines) + '\n'));
        QTest::qWait(5);
    }
    devices.socket(1)->write("other\n");
    const QString strLog2 = QStringLiteral("project/logs/log2.log");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("other")));
    QVERIFY(norvex.waitForLog(kCut));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    const QStringList lCuts = cutsIn(norvex);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(QLatin1Char('\n'))));
    QVERIFY2(lCuts.first().contains(QLatin1String("cut at E")), qPrintable(lCuts.first()));
    // Every cut is told: what the traces counted as it went is in the total
    // told at the end, which counts a send (of a line, or of the lines of
    // one read: a busy program reads many at once) a cut.
    const QStringList lLog = QString::fromUtf8(norvex.log()).split(u'\n');
    const CutsTold told = cutsTold(norvex);
    QVERIFY2(told.lTotals.size() == 1, qPrintable(lLog.filter(QStringLiteral("routing of")).join(u'\n')));
    const qint64 iTotal = told.lTotals.first();
    const qint64 iTold = told.iAsItWent;
    QVERIFY2(iTold >= 1 && iTold <= iTotal && iTotal <= iLines,
             qPrintable(QStringLiteral("%1 lines, %2 told as they went, %3 in all:\n%4")
                            .arg(iLines)
                            .arg(iTold)
                            .arg(iTotal)
                            .arg(lLog.filter(QStringLiteral("routing of")).join(u'\n'))));
}

void TestRunawayRoads::flatLoopsWithoutEndAreCut_data()
{
    // What A and B are (A's arrow goes to B, B's to A), their settings, the
    // script both run, and what the cut says.
    QTest::addColumn<QString>("itemType");
    QTest::addColumn<QVariantMap>("settingsA");
    QTest::addColumn<QVariantMap>("settingsB");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("why");
    const QByteArray baBounce("function processMessage(t, s, p, m) {\n  so.sendMessage(p);\n  return true;\n}\n");
    const QVariantMap scriptA = scriptItem(QStringLiteral("TestObject"), QStringLiteral("A"), QStringLiteral("bounce.js"));
    const QVariantMap scriptB = scriptItem(QStringLiteral("TestObject"), QStringLiteral("B"), QStringLiteral("bounce.js"));
    QTest::newRow("two pass-all filters") << "FilterObject" << filter(QStringLiteral(".")) << filter(QStringLiteral("."))
                                          << QByteArray() << "(items joined in a cycle)";
    // The line comes back changed each round, the same length.
    QTest::newRow("an editor turning the line round, a pass-all filter")
        << "EditorObject" << editor(QStringLiteral("^(.)(.*)$"), QStringLiteral("\\2\\1"))
        << filter(QStringLiteral(".")) << QByteArray() << "it went round and round (items joined in a loop)";
    QTest::newRow("two test items sending back what they get") << "TestObject" << scriptA << scriptB << baBounce
                                                               << "it went round and round (items joined in a loop)";
    QTest::newRow("two translators sending back what they get")
        << "TranslatorObject" << scriptA << scriptB << QByteArray("function processMessage(t, s, p, m) {\n"
                                                                 "  so.sendMessage(p);\n  return true;\n}\n")
        << "it went round and round (items joined in a loop)";
    // Simulations answer in their own threads, in hand-overs of many answers.
    QTest::newRow("two simulations sending back what they get")
        << "SimObject" << scriptItem(QStringLiteral("SimObject"), QStringLiteral("A"), QStringLiteral("bounce.js"))
        << scriptItem(QStringLiteral("SimObject"), QStringLiteral("B"), QStringLiteral("bounce.js")) << baBounce
        << "it went round and round (items joined in a loop)";
}

void TestRunawayRoads::flatLoopsWithoutEndAreCut()
{
    // Dev -> A -> B -> A: one line of a fixed size goes round for ever. It is
    // cut within a minute of the program's work (a sanitized build works
    // slower: scaled as every wait), with one trace,
    // while a line of Dev2 reaches Log2 within 1 s and SIGTERM is served.
    QFETCH(QString, itemType);
    QFETCH(QVariantMap, settingsA);
    QFETCH(QVariantMap, settingsB);
    QFETCH(QByteArray, script);
    QFETCH(QString, why);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(2));
    if (!script.isEmpty())
        QVERIFY(norvex.writeFile(QStringLiteral("project/bounce.js"), script));
    const bool bEditor = itemType == QLatin1String("EditorObject");
    const QString strTypeB = bEditor ? QStringLiteral("FilterObject") : itemType;
    const QString strA = bEditor ? QStringLiteral("Editor1") : itemType + u'1';
    const QString strB = bEditor ? QStringLiteral("Filter1") : itemType + u'2';
    const QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("flat")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
        {QStringLiteral("ConfigItem2"), projectItem(itemType, QStringLiteral("A"), strA, {"ConfigItem3"})},
        {QStringLiteral("ConfigItem3"), projectItem(strTypeB, QStringLiteral("B"), strB, {"ConfigItem2"})},
        {QStringLiteral("ConfigItem4"), projectItem("ComObject", "Dev2", "ComDevice2", {"ConfigItem5"})},
        {QStringLiteral("ConfigItem5"), projectItem("LogViewerObject", "Log2", "LogViewer2")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("ComDevice2"), devices.device(1)},
        {strA, settingsA},
        {strB, settingsB},
        {QStringLiteral("LogViewer2"), logFile(QStringLiteral("logs/log2.log"))}};
    QVERIFY2(start(norvex, QStringLiteral("project/flat.nvp"), groups, devices), qPrintable(norvex.errorString()));

    // Hexadecimal, so that a translator hands the line to its script.
    QVERIFY(devices.write(0, "0123456789abcdef\n"));
    QElapsedTimer since;
    since.start();
    QVERIFY(devices.write(1, "other\n"));
    const QString strLog2 = QStringLiteral("project/logs/log2.log");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("other")));
    const qint64 iOtherMs = since.elapsed();
    // The program's processor time is its work: a loaded runner stretches
    // the wall time, not the work.
    QVERIFY2(norvex.waitForLog(kCut, 4 * scaledMs(60000)), norvex.log().right(2000).constData());
    const qint64 iCutMs = since.elapsed();
    const qint64 iWorkMs = cpuMsOf(norvex.processId());
    qInfo().noquote() << QStringLiteral("cut after %1 ms, %2 ms of work, other line after %3 ms, peak memory %4 MiB")
                             .arg(iCutMs)
                             .arg(iWorkMs)
                             .arg(iOtherMs)
                             .arg(peakRssOf(norvex.processId()) / (1024 * 1024));
    // Within a minute of work, also where each send crosses between threads
    // twice (two simulations), which costs most on a loaded runner.
    QVERIFY2(iWorkMs > 0 && iWorkMs < scaledMs(60000), qPrintable(QStringLiteral("cut after %1 ms of work").arg(iWorkMs)));
    if (!Sanitized)
        QVERIFY2(iOtherMs < scaledMs(1000), qPrintable(QStringLiteral("other line after %1 ms").arg(iOtherMs)));

    devices.socket(1)->write("after\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("after")));
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY2(stopping.elapsed() < scaledMs(2000), qPrintable(QString::number(stopping.elapsed())));
    const QStringList lCuts = cutsIn(norvex);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(QLatin1Char('\n'))));
    QVERIFY2(lCuts.first().contains(why), qPrintable(lCuts.first()));
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog2)),
             (QStringList{QStringLiteral("other"), QStringLiteral("after")}));
}

void TestRunawayRoads::conversationsBesideASleepingScriptEnd()
{
    // Dev -> D, a test item sleeping 200 ms in each line, -> LogD; Dev2 ->
    // T, T -> R, R -> T, T -> C (passing "/done") -> Log: 30 lines of
    // Dev2, each a conversation of 2,000 requests, sent while D sleeps. Every
    // conversation ends, and so does every line of D.
    constexpr int Lines = 30;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(2));
    QVERIFY(norvex.writeFile(QStringLiteral("project/d.js"), "function processMessage(t, s, p, m) {\n"
                                                            "  so.sendMessage(p);\n  so.sleep(200);\n"
                                                            "  return true;\n}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/t.js"), "function processMessage(t, s, p, m) {\n"
                                                            "  var i = p.indexOf('/');\n"
                                                            "  var n = i < 0 ? 0 : parseInt(p.slice(i + 2));\n"
                                                            "  if (i >= 0 && p.charAt(i + 1) != 'a') return true;\n"
                                                            "  var base = i < 0 ? p : p.slice(0, i);\n"
                                                            "  so.sendMessage(n >= 2000 ? base + '/done' : base + '/q' + (n + 1));\n"
                                                            "  return true;\n}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/r.js"), "function processMessage(t, s, p, m) {\n"
                                                            "  var i = p.indexOf('/q');\n"
                                                            "  if (i >= 0) so.sendMessage(p.slice(0, i) + '/a' + p.slice(i + 2));\n"
                                                            "  return true;\n}\n"));
    const auto script = [](const char *pszTitle, const char *pszFile) {
        return scriptItem(QStringLiteral("TestObject"), QString::fromLatin1(pszTitle), QString::fromLatin1(pszFile));
    };
    const QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("talk")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
        {QStringLiteral("ConfigItem2"), projectItem("TestObject", "D", "TestObject1", {"ConfigItem3"})},
        {QStringLiteral("ConfigItem3"), projectItem("LogViewerObject", "LogD", "LogViewer1")},
        {QStringLiteral("ConfigItem4"), projectItem("ComObject", "Dev2", "ComDevice2", {"ConfigItem5"})},
        {QStringLiteral("ConfigItem5"), projectItem("TestObject", "T", "TestObject2", {"ConfigItem6", "ConfigItem7"})},
        {QStringLiteral("ConfigItem6"), projectItem("TestObject", "R", "TestObject3", {"ConfigItem5"})},
        {QStringLiteral("ConfigItem7"), projectItem("FilterObject", "C", "Filter1", {"ConfigItem8"})},
        {QStringLiteral("ConfigItem8"), projectItem("LogViewerObject", "Log", "LogViewer2")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("ComDevice2"), devices.device(1)},
        {QStringLiteral("TestObject1"), script("D", "d.js")},
        {QStringLiteral("TestObject2"), script("T", "t.js")},
        {QStringLiteral("TestObject3"), script("R", "r.js")},
        {QStringLiteral("Filter1"), filter(QStringLiteral("/done$"))},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/d.log"))},
        {QStringLiteral("LogViewer2"), logFile(QStringLiteral("logs/talk.log"))}};
    QVERIFY2(start(norvex, QStringLiteral("project/talk.nvp"), groups, devices), qPrintable(norvex.errorString()));
    QByteArray baD;
    QByteArray baTalk;
    QStringList lDone;
    for (int i = 0; i < Lines; ++i) {
        baD += "d" + QByteArray::number(i) + '\n';
        baTalk += "c" + QByteArray::number(i) + '\n';
        lDone << QStringLiteral("c%1/done").arg(i);
    }
    QVERIFY(devices.write(0, baD));
    NORVEX_TRY_VERIFY(!logFilePayloads(norvex.fileContent(QStringLiteral("project/logs/d.log"))).isEmpty());
    QVERIFY(devices.write(1, baTalk));
    const QString strLog = QStringLiteral("project/logs/talk.log");
    QTRY_VERIFY_WITH_TIMEOUT(logFilePayloads(norvex.fileContent(strLog)).size() >= Lines
                                 || norvex.countInLog(kCut) > 0,
                             testDeadlineMs());
    NORVEX_TRY_COMPARE(logFilePayloads(norvex.fileContent(QStringLiteral("project/logs/d.log"))).size(), Lines);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.countInLog(kCut) == 0, qPrintable(cutsIn(norvex).join(u'\n')));
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog)), lDone);
}

QTEST_GUILESS_MAIN(TestRunawayRoads)
#include "tst_runawayroads.moc"
