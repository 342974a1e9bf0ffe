// Scripts of every kind (test items, simulations) feeding each other in
// graphs drawn from a seed, cycles among them, some flooding, some slow, run
// by the built program as a daemon. Each line carries the path it went (its
// source first) and goes on along every arrow until its path is kDepth long,
// so every line ends. Each script checks that the lines of each path come
// once and in order, and says so once it has all it is owed: nothing is lost,
// reordered, cut or left hanging, the daemon stays within its bound, and an
// end signal ends it at once.
//
// The fixed seeds run in every suite; NORVEX_SCRIPTGRAPH_SEEDS="<first>-<last>"
// runs those instead. A seed that fails becomes one of the fixed seeds.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/loopprojects.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/sanitized.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

// The longest path a line goes (its source included).
constexpr int kDepth = 3;

struct Node
{
    QString strKind;
    QChar cName;
    std::vector<int> vTargets;
    // Lines it floods (0: none), how many a tick and the tick.
    int iLines = 0;
    int iPerTick = 0;
    int iTickMs = 1;
    // Sleeps iSleepMs after every iSleepEvery lines (0: never).
    int iSleepEvery = 0;
    int iSleepMs = 0;
    // Lines it is owed.
    qint64 iExpected = 0;
};

// A graph of 3 to 6 scripts, each with one or two arrows to others, one or
// two of them flooding.
std::vector<Node> drawGraph(quint32 uSeed)
{
    std::mt19937 r(uSeed);
    const auto pick = [&r](int iFrom, int iTo) { return std::uniform_int_distribution<int>(iFrom, iTo)(r); };
    std::vector<Node> vNodes(size_t(pick(3, 6)));
    for (size_t i = 0; i < vNodes.size(); ++i) {
        Node &node = vNodes[i];
        node.strKind = pick(0, 1) ? QStringLiteral("SimObject") : QStringLiteral("TestObject");
        node.cName = QChar(u'A' + int(i));
        const int iTargets = pick(1, 2);
        while (int(node.vTargets.size()) < iTargets) {
            const int iTarget = pick(0, int(vNodes.size()) - 1);
            if (iTarget != int(i)
                && std::find(node.vTargets.cbegin(), node.vTargets.cend(), iTarget) == node.vTargets.cend())
                node.vTargets.push_back(iTarget);
        }
        static const int s_aSleeps[][2] = {{0, 0}, {50, 1}, {200, 5}, {1000, 20}};
        const int iSleep = pick(0, 3);
        node.iSleepEvery = s_aSleeps[iSleep][0];
        node.iSleepMs = s_aSleeps[iSleep][1];
    }
    const int iFlooders = pick(1, 2);
    for (int k = 0; k < iFlooders; ++k) {
        Node &node = vNodes[size_t(pick(0, int(vNodes.size()) - 1))];
        node.iLines = pick(1000, Sanitized ? 3000 : 10000);
        node.iPerTick = pick(0, 1) ? 2000 : pick(1, 50);
        node.iTickMs = pick(1, 5);
    }
    // What each is owed: every path from a flooder, up to kDepth long, whose
    // last script has an arrow to it, brings it each of the flooder's lines.
    std::function<void(int, int, int)> walk = [&](int iAt, int iLength, int iLines) {
        for (const int iTarget : vNodes[size_t(iAt)].vTargets) {
            vNodes[size_t(iTarget)].iExpected += iLines;
            if (iLength + 1 < kDepth)
                walk(iTarget, iLength + 1, iLines);
        }
    };
    for (size_t i = 0; i < vNodes.size(); ++i) {
        if (vNodes[i].iLines > 0)
            walk(int(i), 1, vNodes[i].iLines);
    }
    return vNodes;
}

QByteArray nodeScript(const Node &node)
{
    QByteArray ba = "var me = '" + QString(node.cName).toLatin1()
        + "', got = 0, bad = '', last = {};\n"
          "function processMessage(t, s, p, m) {\n"
          "  var i = p.indexOf(' ');\n"
          "  var seq = parseInt(p.substring(0, i)), path = p.substring(i + 1);\n"
          "  var l = path in last ? last[path] : -1;\n"
          "  if (bad == '' && seq != l + 1) bad = path + ':' + seq + '-after-' + l;\n"
          "  last[path] = seq;\n"
          "  ++got;\n"
          "  if (path.length < "
        + QByteArray::number(kDepth) + ") so.sendMessage(seq + ' ' + path + me);\n";
    if (node.iSleepEvery > 0) {
        ba += "  if (got % " + QByteArray::number(node.iSleepEvery) + " == 0) so.sleep("
            + QByteArray::number(node.iSleepMs) + ");\n";
    }
    ba += "  if (got == " + QByteArray::number(node.iExpected)
        + ") {\n"
          "    var h = so.fileOpen(so.projectDir() + '/' + me + '.txt', 'w');\n"
          "    so.fileWrite(h, got + ' ' + (bad == '' ? 'ok' : bad));\n"
          "    so.fileClose(h);\n"
          "  }\n"
          "  return true;\n"
          "}\n";
    if (node.iLines > 0) {
        ba += "var next = 0, going = false;\n"
              "function tick(p) {\n"
              "  for (var k = 0; k < "
            + QByteArray::number(node.iPerTick) + " && next < " + QByteArray::number(node.iLines)
            + "; ++k)\n"
              "    so.sendMessage((next++) + ' ' + me);\n"
              "}\n"
              "function go() {\n"
              "  if (going) return;\n"
              "  going = true;\n"
              "  so.timerStartCyclic(so.timerCreate('tick', ''), "
            + QByteArray::number(node.iTickMs)
            + ");\n"
              "}\n"
              "function start() { go(); }\n"
              "function connect() { go(); }\n";
    }
    return ba;
}

QString describe(const std::vector<Node> &vNodes)
{
    QStringList l;
    for (const Node &node : vNodes) {
        QString str = QString(node.cName) + QLatin1Char('(') + node.strKind.left(3) + QStringLiteral(")->");
        for (const int i : node.vTargets)
            str += vNodes[size_t(i)].cName;
        if (node.iLines > 0)
            str += QStringLiteral(" floods %1 (%2/%3 ms)").arg(node.iLines).arg(node.iPerTick).arg(node.iTickMs);
        if (node.iSleepEvery > 0)
            str += QStringLiteral(" sleeps %1 ms/%2").arg(node.iSleepMs).arg(node.iSleepEvery);
        str += QStringLiteral(" owed %1").arg(node.iExpected);
        l << str;
    }
    return l.join(QStringLiteral("; "));
}

} // namespace

class TestScriptGraphs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scriptsFeedingEachOtherHoldForAnyGraph_data();
    void scriptsFeedingEachOtherHoldForAnyGraph();
};

void TestScriptGraphs::scriptsFeedingEachOtherHoldForAnyGraph_data()
{
    QTest::addColumn<quint32>("seed");
    const QByteArray baRange = qgetenv("NORVEX_SCRIPTGRAPH_SEEDS");
    if (!baRange.isEmpty()) {
        const QList<QByteArray> lEnds = baRange.split('-');
        for (quint32 u = lEnds.first().toUInt(); u <= lEnds.last().toUInt(); ++u)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(u))) << u;
        return;
    }
    for (const quint32 u : {1u, 2u, 3u, 4u, 5u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(u))) << u;
}

void TestScriptGraphs::scriptsFeedingEachOtherHoldForAnyGraph()
{
    QFETCH(quint32, seed);
    const std::vector<Node> vNodes = drawGraph(seed);
    const QString strGraph = describe(vNodes);
    qInfo().noquote() << strGraph;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("graph")}}},
                  {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1")},
                  {QStringLiteral("ComDevice1"), devices.device(0)}};
    for (size_t i = 0; i < vNodes.size(); ++i) {
        const Node &node = vNodes[i];
        const QString strFile = QString(node.cName) + QStringLiteral(".js");
        QVERIFY(norvex.writeFile(QStringLiteral("project/") + strFile, nodeScript(node)));
        QStringList lTargets;
        for (const int iTarget : node.vTargets)
            lTargets << QStringLiteral("ConfigItem%1").arg(10 + iTarget);
        const QString strGroup = node.strKind + QString::number(i + 1);
        groups.insert(QStringLiteral("ConfigItem%1").arg(10 + i),
                      projectItem(node.strKind, QString(node.cName), strGroup, lTargets));
        groups.insert(strGroup, scriptItem(node.strKind, QString(node.cName), strFile));
    }
    QVERIFY2(startProject(norvex, QStringLiteral("project/graph.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    const qint64 iStartBytes = residentBytes(norvex.processId());

    // Each script owed lines gets all of them, each path's once and in order.
    const auto missing = [&]() {
        QStringList l;
        for (const Node &node : vNodes) {
            if (node.iExpected == 0)
                continue;
            const QString strGot =
                QString::fromUtf8(norvex.fileContent(QStringLiteral("project/%1.txt").arg(node.cName)));
            if (strGot != QStringLiteral("%1 ok").arg(node.iExpected))
                l << QString(node.cName) + QStringLiteral(": '") + strGot + QLatin1Char('\'');
        }
        return l;
    };
    QStringList lMissing;
    QVERIFY2(QTest::qWaitFor([&] { return (lMissing = missing()).isEmpty(); }, 4 * testDeadlineMs()),
             qPrintable(strGraph + QStringLiteral("\n") + lMissing.join(QStringLiteral(", ")) + QStringLiteral("\n")
                        + QString::fromUtf8(norvex.log().right(2000))));
    const qint64 iPeak = peakRssOf(norvex.processId());
    qInfo().noquote() << QStringLiteral("growth %1 MiB").arg((iPeak - iStartBytes) >> 20);
    if (!Sanitized && iStartBytes > 0 && iPeak > 0)
        QVERIFY2(iPeak - iStartBytes < (qint64(256) << 20), qPrintable(QString::number((iPeak - iStartBytes) >> 20)));
    QCOMPARE(cutsIn(norvex), QStringList());
    QVERIFY(stopWithin(norvex, scaledMs(2000)));
}

QTEST_GUILESS_MAIN(TestScriptGraphs)
#include "tst_scriptgraphs.moc"
