// Roads that would never end, run by the built program as a daemon: two
// editors joined both ways, each adding a prefix, are cut soon with one trace
// while another device's lines go on and SIGTERM is served; a cut falls on the
// arrow that runs away, the device's other arrow delivers; and an editor and a
// filter that strip a long line a character a round end whole.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/logfilepayloads.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/sanitized.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

const QString kCut = QStringLiteral("routing of a message of");

// A log viewer writing its file.
QVariantMap logFile(const QString &strFile)
{
    return {{QStringLiteral("WriteSynchronousToFile"), true}, {QStringLiteral("FileName"), strFile}};
}

QVariantMap editor(const QString &strExpression, const QString &strReplacement)
{
    return {{QStringLiteral("RowCount"), 1},
            {QStringLiteral("Expression1"), strExpression},
            {QStringLiteral("Replacement1"), strReplacement}};
}

QVariantMap filter(const QString &strExpression, bool bPassThrough = true)
{
    return {{QStringLiteral("ModePassThrough"), bPassThrough}, {QStringLiteral("Expression1"), strExpression}};
}

// The devices of a project, each a TCP client of a server of the test.
class Devices
{
public:
    bool listen(int iCount)
    {
        for (int i = 0; i < iCount; ++i) {
            m_vServers.push_back(std::make_unique<QTcpServer>());
            if (!m_vServers.back()->listen(QHostAddress::LocalHost, 0))
                return false;
        }
        return true;
    }
    QVariantMap device(int i) const { return tcpClientDevice(m_vServers[size_t(i)]->serverPort()); }
    // Takes the connection of every device.
    bool accept()
    {
        for (const auto &pServer : m_vServers) {
            if (!QTest::qWaitFor([&pServer] { return pServer->hasPendingConnections(); }, testDeadlineMs()))
                return false;
            m_vSockets.push_back(pServer->nextPendingConnection());
        }
        return true;
    }
    QTcpSocket *socket(int i) const { return m_vSockets[size_t(i)]; }

private:
    std::vector<std::unique_ptr<QTcpServer>> m_vServers;
    std::vector<QTcpSocket *> m_vSockets;
};

// Dev -> E1 ("^" -> "[A] ") -> E2 ("^" -> "[B] ") -> E1, and Dev2 -> F -> Log2.
QMap<QString, QVariantMap> prefixRing(const Devices &devices, const QString &strA, const QString &strB)
{
    return {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("ring")}}},
            {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
            {QStringLiteral("ConfigItem2"), projectItem("EditorObject", "E1", "Editor1", {"ConfigItem3"})},
            {QStringLiteral("ConfigItem3"), projectItem("EditorObject", "E2", "Editor2", {"ConfigItem2"})},
            {QStringLiteral("ConfigItem4"), projectItem("ComObject", "Dev2", "ComDevice2", {"ConfigItem5"})},
            {QStringLiteral("ConfigItem5"), projectItem("FilterObject", "F", "Filter1", {"ConfigItem6"})},
            {QStringLiteral("ConfigItem6"), projectItem("LogViewerObject", "Log2", "LogViewer1")},
            {QStringLiteral("ComDevice1"), devices.device(0)},
            {QStringLiteral("ComDevice2"), devices.device(1)},
            {QStringLiteral("Editor1"), editor(QStringLiteral("^"), strA)},
            {QStringLiteral("Editor2"), editor(QStringLiteral("^"), strB)},
            {QStringLiteral("Filter1"), filter(QStringLiteral("."))},
            {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/log2.log"))}};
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
    void longStripLoopEndsWhole();
    void roadsThatMeetAgainKeepTheirOrder();
    void stopIsServedInAnyState_data();
    void stopIsServedInAnyState();

private:
    static bool start(NorvexProcess &norvex, const QString &strProject, const QMap<QString, QVariantMap> &groups,
                      Devices &devices);
};

bool TestRunawayRoads::start(NorvexProcess &norvex, const QString &strProject,
                             const QMap<QString, QVariantMap> &groups, Devices &devices)
{
    return norvex.writeIni(strProject, groups) && QDir(norvex.path()).mkpath(QStringLiteral("project/logs"))
        && norvex.startProject(strProject) && norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects"))
        && devices.accept();
}

void TestRunawayRoads::growingRingIsCutSoon_data()
{
    QTest::addColumn<QString>("prefixA");
    QTest::addColumn<QString>("prefixB");
    QTest::newRow("four-character prefixes") << QStringLiteral("[A] ") << QStringLiteral("[B] ");
    QTest::newRow("one-character prefixes") << QStringLiteral("A") << QStringLiteral("B");
}

void TestRunawayRoads::growingRingIsCutSoon()
{
    // The ring's line grows each round; the road is cut within 2 s, with one
    // trace naming the editors. A line of Dev2 sent meanwhile reaches Log2
    // within 2 s.
    QFETCH(QString, prefixA);
    QFETCH(QString, prefixB);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(2));
    QVERIFY2(start(norvex, QStringLiteral("project/ring.nvp"), prefixRing(devices, prefixA, prefixB), devices),
             qPrintable(norvex.errorString()));

    const QString strLog2 = QStringLiteral("project/logs/log2.log");
    QElapsedTimer since;
    devices.socket(0)->write("hello\n");
    QVERIFY(devices.socket(0)->waitForBytesWritten(testDeadlineMs()));
    since.start();
    devices.socket(1)->write("other\n");
    QVERIFY(devices.socket(1)->waitForBytesWritten(testDeadlineMs()));
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("other")));
    const qint64 iOtherMs = since.elapsed();
    QVERIFY(norvex.waitForLog(kCut));
    const qint64 iCutMs = since.elapsed();
    // Sanitized, each copy of the growing line costs many times more: the
    // budget counts bytes, so the cut comes at the same place, but later.
    if (!Sanitized) {
        QVERIFY2(iCutMs < scaledMs(2000), qPrintable(QStringLiteral("cut after %1 ms").arg(iCutMs)));
        QVERIFY2(iOtherMs < scaledMs(2000), qPrintable(QStringLiteral("other line after %1 ms").arg(iOtherMs)));
        const qint64 iPeak = peakRssOf(norvex.processId());
        QVERIFY2(iPeak < 120 * 1024 * 1024, qPrintable(QStringLiteral("peak memory %1 bytes").arg(iPeak)));
    }

    // The program goes on: the next line of Dev2 arrives too.
    devices.socket(1)->write("after\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog2)).contains(QStringLiteral("after")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.countInLog(kCut), 1);
    const QString strCut = QString::fromUtf8(norvex.log()).split(u'\n').filter(kCut).value(0);
    QVERIFY2(strCut.contains(QLatin1String("routing of a message of Dev: 1 send cut at E")), qPrintable(strCut));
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
    QVERIFY2(start(norvex, QStringLiteral("project/ring.nvp"),
                   prefixRing(devices, QStringLiteral("[A] "), QStringLiteral("[B] ")), devices),
             qPrintable(norvex.errorString()));
    devices.socket(0)->write("hello\n");
    QVERIFY(devices.socket(0)->waitForBytesWritten(testDeadlineMs()));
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
    const auto layer = [](int iLayer) {
        QStringList l;
        for (int j = 0; j < Width; ++j)
            l << QStringLiteral("ConfigItem%1").arg(10 + iLayer * Width + j);
        return l;
    };
    const QStringList lFirst = layers > 0 ? layer(0) : QStringList{QStringLiteral("ConfigItem4")};
    QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("arrows")}}},
        {QStringLiteral("ConfigItem1"),
         projectItem("ComObject", "Dev", "ComDevice1", lFirst + QStringList{QStringLiteral("ConfigItem2")})},
        {QStringLiteral("ConfigItem2"), projectItem("FilterObject", "S", "FilterS", {"ConfigItem3"})},
        {QStringLiteral("ConfigItem3"), projectItem("LogViewerObject", "Log2", "LogViewer1")},
        {QStringLiteral("ConfigItem4"), projectItem("EditorObject", "E1", "Editor1", {"ConfigItem5"})},
        {QStringLiteral("ConfigItem5"), projectItem("EditorObject", "E2", "Editor2", {"ConfigItem4"})},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("FilterS"), filter(QStringLiteral("."))},
        {QStringLiteral("Editor1"), editor(QStringLiteral("^"), QStringLiteral("[A] "))},
        {QStringLiteral("Editor2"), editor(QStringLiteral("^"), QStringLiteral("[B] "))},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/log2.log"))}};
    for (int i = 0; i < layers; ++i) {
        for (int j = 0; j < Width; ++j) {
            const QString strName = QStringLiteral("F%1").arg(1 + i * Width + j);
            groups.insert(QStringLiteral("ConfigItem%1").arg(10 + i * Width + j),
                          projectItem(QStringLiteral("FilterObject"), strName, strName,
                                      i + 1 < layers ? layer(i + 1) : QStringList{}));
            groups.insert(strName, filter(QStringLiteral(".")));
        }
    }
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
    QCOMPARE(norvex.countInLog(kCut), cut ? 2 : 0);
}

void TestRunawayRoads::longStripLoopEndsWhole()
{
    // Dev -> Editor ("^x" -> "") -> Filter ("^x") -> Editor, and Editor -> Rest
    // (drops what begins with "x") -> Log: the line loses an "x" a round,
    // 20,000 rounds, and reaches the log once it has none left.
    const int iXs = 20000;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(1));
    const QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("strip")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
        {QStringLiteral("ConfigItem2"), projectItem("EditorObject", "Editor", "Editor1", {"ConfigItem3", "ConfigItem4"})},
        {QStringLiteral("ConfigItem3"), projectItem("FilterObject", "Filter", "Filter1", {"ConfigItem2"})},
        {QStringLiteral("ConfigItem4"), projectItem("FilterObject", "Rest", "Filter2", {"ConfigItem5"})},
        {QStringLiteral("ConfigItem5"), projectItem("LogViewerObject", "Log", "LogViewer1")},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("Editor1"), editor(QStringLiteral("^x"), QString())},
        {QStringLiteral("Filter1"), filter(QStringLiteral("^x"))},
        {QStringLiteral("Filter2"), filter(QStringLiteral("^x"), false)},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/strip.log"))}};
    QVERIFY2(start(norvex, QStringLiteral("project/strip.nvp"), groups, devices), qPrintable(norvex.errorString()));

    const QString strLog = QStringLiteral("project/logs/strip.log");
    devices.socket(0)->write(QByteArray(iXs, 'x') + "hello\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("hello"))
                      || norvex.countInLog(kCut) > 0);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.countInLog(kCut), 0);
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog)), QStringList{QStringLiteral("hello")});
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
    for (int i = 0; i < iFilters; ++i) {
        const QString strName = QStringLiteral("F%1").arg(i + 1);
        groups.insert(QStringLiteral("ConfigItem%1").arg(10 + i),
                      projectItem(QStringLiteral("FilterObject"), strName, strName,
                                  {i + 1 < iFilters ? QStringLiteral("ConfigItem%1").arg(11 + i)
                                                    : QStringLiteral("ConfigItem2")}));
        groups.insert(strName, filter(QStringLiteral(".")));
    }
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
        groups.insert(QStringLiteral("ConfigItem2"), projectItem("EditorObject", "E1", "Editor1", {"ConfigItem3"}));
        groups.insert(QStringLiteral("ConfigItem3"), projectItem("EditorObject", "E2", "Editor2", {"ConfigItem2"}));
        groups.insert(QStringLiteral("Editor1"), editor(QStringLiteral("^"), QStringLiteral("[A] ")));
        groups.insert(QStringLiteral("Editor2"), editor(QStringLiteral("^"), QStringLiteral("[B] ")));
    } else {
        for (int i = 0; i < filters; ++i) {
            QStringList lOthers;
            for (int j = 0; j < filters; ++j) {
                if (j != i)
                    lOthers << QStringLiteral("ConfigItem%1").arg(10 + j);
            }
            const QString strName = QStringLiteral("F%1").arg(i + 1);
            groups.insert(QStringLiteral("ConfigItem%1").arg(10 + i),
                          projectItem(QStringLiteral("FilterObject"), strName, strName, lOthers));
            groups.insert(strName, filter(QStringLiteral(".")));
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
            devices.socket(0)->write("line" + QByteArray::number(i) + "\n");
            QVERIFY(devices.socket(0)->waitForBytesWritten(testDeadlineMs()));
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

QTEST_GUILESS_MAIN(TestRunawayRoads)
#include "tst_runawayroads.moc"
