// Scripts of the built program's GUI thread, run as a daemon, that wait in
// their messages: one script nesting deep holds back no other script, every
// script's messages nest only as deep as its own bound and the thread's stack
// let them, and a translator whose script sleeps hands on what any script
// feeds it once and in order.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/logfilepayloads.h"
#include "common/loopprojects.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/sanitized.h"
#include "common/streamconnect.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <sys/resource.h>

#include <limits>

namespace {

// Script lines that append "<text>;" to strFile in the project directory.
QByteArray marker(const QString &strFile)
{
    return "var hMarks = so.fileOpen(so.projectDir() + '/" + strFile.toUtf8()
        + "', 'w');\n"
          "function mark(s) { so.fileWrite(hMarks, s + ';'); }\n";
}

// The marks of a file written by marker(), in order.
QList<QByteArray> marks(const NorvexProcess &norvex, const QString &strFile)
{
    QList<QByteArray> lMarks = norvex.fileContent(QStringLiteral("project/") + strFile).split(';');
    lMarks.removeLast();
    return lMarks;
}

// A test item group running strScript.
QVariantMap testItem(const QString &strTitle, const QString &strScript)
{
    return {{"Active", true}, {"Title", strTitle}, {"ScriptFileName", strScript}};
}

// A value of /proc/<pid>/status in KiB ("VmRSS", "VmStk"); -1 when unknown.
qint64 statusKib(qint64 iPid, const QByteArray &baKey)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(iPid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &baLine : file.readAll().split('\n')) {
        if (baLine.startsWith(QByteArray(baKey + ':')))
            return baLine.mid(baKey.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The ticks Echo answered (echo.txt: "<when> <how late>").
QSet<qint64> hashOfAnswers(const NorvexProcess &norvex)
{
    QSet<qint64> setTicks;
    for (const QByteArray &baMark : marks(norvex, QStringLiteral("echo.txt")))
        setTicks.insert(baMark.split(' ').at(0).toLongLong() - baMark.split(' ').value(1).toLongLong());
    return setTicks;
}

} // namespace

class TestScriptNesting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deepSleeperHoldsNoOtherScript();
    void sleepersPastTheirBoundHoldNoOne_data();
    void sleepersPastTheirBoundHoldNoOne();
    void manySleepersNestWithinTheStack();
    void sleepingTranslatorKeepsTheOrder_data();
    void sleepingTranslatorKeepsTheOrder();
    void sleepingTranslatorHoldsTheFlood_data();
    void sleepingTranslatorHoldsTheFlood();
    void aDiveLeavesTheThreadsTimersOnTime();
};

// Sleeper sleeps 1 s in every datagram of a flood and nests up to its bound;
// Echo, fed by a 20 ms ticker, answers each tick at once. While Sleeper is
// 16 deep Echo keeps at least half its quiet rate and answers every tick
// within 1 s; Sleeper handles each datagram once, nesting no deeper than 16.
void TestScriptNesting::deepSleeperHoldsNoOtherScript()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uUdp = freeUdpPort();
    QVERIFY(uUdp);
    // The ticker notes every tick it makes, so Echo is measured against the
    // ticks of each window, whatever the load did to the ticker itself.
    QVERIFY(norvex.writeFile(QStringLiteral("project/ticker.sh"),
                             "while true; do t=$(date +%s%3N); echo $t >> \"$(dirname \"$0\")/ticks.txt\"; echo $t; "
                             "sleep 0.02; done\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/sleeper.js"),
                             marker(QStringLiteral("sleeper.txt"))
                                 + "var depth = 0;\n"
                                   "function processMessage(t, s, p, m) {\n"
                                   "  ++depth; mark('in ' + p + ' ' + depth + ' ' + Date.now());\n"
                                   "  so.sleep(1000);\n"
                                   "  mark('out ' + p + ' ' + depth + ' ' + Date.now()); --depth;\n"
                                   "}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/echo.js"),
                             marker(QStringLiteral("echo.txt"))
                                 + "function processMessage(t, s, p, m) {\n"
                                   "  var now = Date.now();\n"
                                   "  so.sendMessage('EchoLog', p);\n"
                                   "  mark(now + ' ' + (now - Number(p)));\n"
                                   "}\n"));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/nest.nvp"),
        {{"Project", {{"ProjectName", "nest"}}},
         {"ConfigItem1", projectItem("ComObject", "Udp", "ComDevice1", {"ConfigItem2"})},
         {"ComDevice1", udpServer(QStringLiteral("Udp"), uUdp)},
         {"ConfigItem2", projectItem("TestObject", "Sleeper", "TestObject1")},
         {"TestObject1", testItem(QStringLiteral("Sleeper"), QStringLiteral("sleeper.js"))},
         {"ConfigItem3", projectItem("ComObject", "Ticker", "ComDevice2", {"ConfigItem4"})},
         {"ComDevice2", shellDevice(QStringLiteral("Ticker"), norvex.filePath(QStringLiteral("project/ticker.sh")))},
         {"ConfigItem4", projectItem("TestObject", "Echo", "TestObject2", {"ConfigItem5"})},
         {"TestObject2", testItem(QStringLiteral("Echo"), QStringLiteral("echo.js"))},
         {"ConfigItem5", projectItem("LogViewerObject", "EchoLog", "LogViewer1")},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "echo.log"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/nest.nvp")), qPrintable(norvex.errorString()));

    // Echo's quiet rate: the answers of the 2 s before the flood.
    NORVEX_TRY_VERIFY(marks(norvex, QStringLiteral("echo.txt")).size() >= 20);
    QTest::qWait(2000);
    const qint64 iFlood = QDateTime::currentMSecsSinceEpoch();
    constexpr int kDatagrams = 20;
    QUdpSocket peer;
    for (int i = 0; i < kDatagrams; ++i) {
        const QByteArray baLine = "D" + QByteArray::number(i) + "\n";
        QCOMPARE(peer.writeDatagram(baLine, QHostAddress::LocalHost, uUdp), baLine.size());
    }
    QVERIFY2(QTest::qWaitFor([&] { return norvex.fileContent(QStringLiteral("project/sleeper.txt")).count("out ")
                                              == kDatagrams; },
                             scaledMs(60000)),
             norvex.fileContent(QStringLiteral("project/sleeper.txt")).right(2000).constData());

    // Sleeper: each datagram once in and once out, up to 16 deep.
    QSet<QByteArray> setIn;
    int iDeepest = 0;
    qint64 iDeep = 0;
    qint64 iLastDeepOut = 0;
    for (const QByteArray &baMark : marks(norvex, QStringLiteral("sleeper.txt"))) {
        const QList<QByteArray> lFields = baMark.split(' ');
        QCOMPARE(lFields.size(), 4);
        const int iDepth = lFields.at(2).toInt();
        if (lFields.at(0) == "in") {
            QVERIFY2(!setIn.contains(lFields.at(1)), baMark.constData());
            setIn.insert(lFields.at(1));
            if (iDepth > iDeepest && iDepth == 16)
                iDeep = lFields.at(3).toLongLong();
            iDeepest = qMax(iDeepest, iDepth);
        } else if (iDepth == 16) {
            iLastDeepOut = lFields.at(3).toLongLong();
        }
    }
    QCOMPARE(setIn.size(), kDatagrams);
    QCOMPARE(iDeepest, 16);
    QVERIFY(iLastDeepOut > iDeep);

    // Echo, quiet and while Sleeper was 16 deep: the share of the ticks made in
    // each window that Echo answered (a tick made in the last second of a
    // window may be answered after it).
    QSet<qint64> setAnswered;
    qint64 iLatest = 0;
    for (const QByteArray &baMark : marks(norvex, QStringLiteral("echo.txt"))) {
        const qint64 iAt = baMark.split(' ').at(0).toLongLong();
        const qint64 iLate = baMark.split(' ').at(1).toLongLong();
        setAnswered.insert(iAt - iLate);
        if (iAt >= iFlood)
            iLatest = qMax(iLatest, iLate);
    }
    const auto shareAnswered = [&](qint64 iFrom, qint64 iTo, int *pMade) {
        int iMade = 0;
        int iAnswered = 0;
        for (const QByteArray &baTick : norvex.fileContent(QStringLiteral("project/ticks.txt")).split('\n')) {
            const qint64 iTick = baTick.trimmed().toLongLong();
            if (iTick < iFrom || iTick >= iTo)
                continue;
            ++iMade;
            iAnswered += setAnswered.contains(iTick) ? 1 : 0;
        }
        *pMade = iMade;
        return iMade ? double(iAnswered) / iMade : 0.0;
    };
    int iQuietTicks = 0;
    int iBusyTicks = 0;
    const double dQuietShare = shareAnswered(iFlood - 2000, iFlood, &iQuietTicks);
    const double dBusyShare = shareAnswered(iDeep, qMax(iDeep + 1, iLastDeepOut - 1000), &iBusyTicks);
    qInfo().noquote() << QStringLiteral("Echo: answered %1 of %2 ticks quiet, %3 of %4 while Sleeper is 16 deep "
                                        "(%5 s), latest answer %6 ms")
                             .arg(dQuietShare)
                             .arg(iQuietTicks)
                             .arg(dBusyShare)
                             .arg(iBusyTicks)
                             .arg(double(iLastDeepOut - iDeep) / 1000.0)
                             .arg(iLatest);
    QVERIFY(iQuietTicks > 0);
    QVERIFY(iBusyTicks > 0);
    QVERIFY2(dBusyShare >= dQuietShare / 2, qPrintable(QString::number(dBusyShare)));
    QVERIFY2(iLatest < scaledMs(1000), qPrintable(QString::number(iLatest)));
    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
    // Sleeper's bound is told once for the one flood, Echo is never held.
    const QByteArray baTold = norvex.log() + norvex.output();
    qInfo().noquote() << QStringLiteral("the bound told %1 times").arg(baTold.count("inbox deliveries wait"));
    QCOMPARE(baTold.count("Sleeper: its messages wait until a wait of a script returns: 16 inbox deliveries wait"), 1);
    QCOMPARE(baTold.count("Echo: its messages wait"), 0);
}

void TestScriptNesting::sleepersPastTheirBoundHoldNoOne_data()
{
    QTest::addColumn<bool>("bWindow");
    QTest::addColumn<int>("iSleepers");
    QTest::addColumn<QString>("strEcho");
    QTest::newRow("daemon, one sleeper, Echo a test item") << false << 1 << "TestObject";
    QTest::newRow("daemon, eight sleepers, Echo a form") << false << 8 << "UserInterfaceObject";
    QTest::newRow("window, one sleeper, Echo a form") << true << 1 << "UserInterfaceObject";
    QTest::newRow("window, eight sleepers, Echo a test item") << true << 8 << "TestObject";
}

// Each Sleeper sleeps 1 s in every datagram of a burst of 40 sent 5 ms apart,
// so 24 of them wait past its bound of 16. Meanwhile Echo answers a 20 ms
// ticker and a plain log viewer writes the ticks: for 6 s after the burst, at
// least 80 % of the ticks are answered and logged within 1 s. Each Sleeper
// nests to its bound and handles no datagram twice. Once the ticker stops,
// Echo has nothing left: SIGTERM drops none of its messages.
void TestScriptNesting::sleepersPastTheirBoundHoldNoOne()
{
    QFETCH(bool, bWindow);
    QFETCH(int, iSleepers);
    QFETCH(QString, strEcho);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uUdp = freeUdpPort();
    QVERIFY(uUdp);
    const quint16 uTicker = freeUdpPort();
    QVERIFY(uTicker && uTicker != uUdp);
    QVERIFY(norvex.writeFile(QStringLiteral("project/form.ui"),
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><class>Form</class>\n"
                             "<widget class=\"QWidget\" name=\"Form\"><widget class=\"QLabel\" name=\"labelOut\"/>"
                             "</widget></ui>\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/echo.js"),
                             marker(QStringLiteral("echo.txt"))
                                 + "function processMessage(t, s, p, m) {\n"
                                   "  var now = Date.now();\n"
                                   "  so.sendMessage('EchoLog', p);\n"
                                   "  mark(now + ' ' + (now - Number(p)));\n"
                                   "}\n"));
    QMap<QString, QVariantMap> project{
        {"Project", {{"ProjectName", "past"}}},
        {"ComDevice1", udpServer(QStringLiteral("Udp"), uUdp)},
        {"ConfigItem3", projectItem("ComObject", "Ticker", "ComDevice2", {"ConfigItem4", "ConfigItem6"})},
        {"ComDevice2", udpServer(QStringLiteral("Ticker"), uTicker)},
        {"ConfigItem4", projectItem(strEcho, "Echo", strEcho + QStringLiteral("1"), {"ConfigItem5"})},
        {strEcho + QStringLiteral("1"),
         {{"Active", true}, {"Title", "Echo"}, {"ScriptFileName", "echo.js"}, {"UserInterfaceFileName", "form.ui"}}},
        {"ConfigItem5", projectItem("LogViewerObject", "EchoLog", "LogViewer1")},
        {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "echo.log"}}},
        {"ConfigItem6", projectItem("LogViewerObject", "TickLog", "LogViewer2")},
        {"LogViewer2", {{"WriteSynchronousToFile", true}, {"FileName", "ticks.log"}}}};
    QStringList lSleepers;
    for (int i = 0; i < iSleepers; ++i) {
        const QString strTitle = QStringLiteral("Sleeper%1").arg(i);
        const QString strItem = QStringLiteral("ConfigItem%1").arg(10 + i);
        lSleepers << strItem;
        QVERIFY(norvex.writeFile(QStringLiteral("project/%1.js").arg(strTitle),
                                 marker(strTitle + QStringLiteral(".txt"))
                                     + "var depth = 0;\n"
                                       "function processMessage(t, s, p, m) {\n"
                                       "  ++depth; mark('in ' + p + ' ' + depth + ' ' + Date.now());\n"
                                       "  so.sleep(1000);\n"
                                       "  mark('out ' + p + ' ' + depth + ' ' + Date.now()); --depth;\n"
                                       "}\n"));
        project.insert(strItem, projectItem("TestObject", strTitle, QStringLiteral("TestObject%1").arg(10 + i)));
        project.insert(QStringLiteral("TestObject%1").arg(10 + i), testItem(strTitle, strTitle + QStringLiteral(".js")));
    }
    project.insert(QStringLiteral("ConfigItem1"), projectItem("ComObject", "Udp", "ComDevice1", lSleepers));
    QVERIFY(norvex.writeIni(QStringLiteral("project/past.nvp"), project));
    const QStringList lStart{QStringLiteral("-l"), QStringLiteral("norvex.log"), QStringLiteral("-s"),
                             QStringLiteral("project/past.nvp")};
    QVERIFY2(bWindow ? norvex.start(lStart) : norvex.startProject(QStringLiteral("project/past.nvp")),
             qPrintable(norvex.errorString()));
    // The ticker: a datagram every 20 ms carrying the time it was sent.
    QUdpSocket ticker;
    QList<qint64> lTicks;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 iNow = QDateTime::currentMSecsSinceEpoch();
        lTicks.append(iNow);
        ticker.writeDatagram(QByteArray::number(iNow) + "\n", QHostAddress::LocalHost, uTicker);
    });
    tick.start(20);
    NORVEX_TRY_VERIFY(marks(norvex, QStringLiteral("echo.txt")).size() >= 20);

    // The burst; then, while the Sleepers are past their bound, the ticks'
    // log is read as it grows: when each tick was seen there.
    constexpr int kDatagrams = 40;
    QUdpSocket peer;
    for (int i = 0; i < kDatagrams; ++i) {
        const QByteArray baLine = "D" + QByteArray::number(i) + "\n";
        QCOMPARE(peer.writeDatagram(baLine, QHostAddress::LocalHost, uUdp), baLine.size());
        QTest::qWait(5);
    }
    // Each Sleeper at its bound, 16 deep.
    const auto deepest = [&](int iSleeper, qint64 *piAt) {
        int iDeepest = 0;
        for (const QByteArray &baMark : marks(norvex, QStringLiteral("Sleeper%1.txt").arg(iSleeper))) {
            const QList<QByteArray> lFields = baMark.split(' ');
            if (lFields.size() == 4 && lFields.at(0) == "in" && lFields.at(2).toInt() > iDeepest) {
                iDeepest = lFields.at(2).toInt();
                *piAt = lFields.at(3).toLongLong();
            }
        }
        return iDeepest;
    };
    qint64 iFrom = 0;
    const auto allAtTheBound = [&] {
        for (int i = 0; i < iSleepers; ++i) {
            qint64 iAt = 0;
            if (deepest(i, &iAt) < 16)
                return false;
            iFrom = qMax(iFrom, iAt);
        }
        return true;
    };
    NORVEX_TRY_VERIFY(allAtTheBound());
    QHash<qint64, qint64> hashLogged;
    const auto readTickLog = [&] {
        const qint64 iNow = QDateTime::currentMSecsSinceEpoch();
        for (const QString &strTick : logFilePayloads(norvex.fileContent(QStringLiteral("project/ticks.log")))) {
            const qint64 iTick = strTick.toLongLong();
            if (!hashLogged.contains(iTick))
                hashLogged.insert(iTick, iNow);
        }
    };
    constexpr qint64 kWindowMs = 6000;
    const qint64 iTo = iFrom + kWindowMs;
    while (QDateTime::currentMSecsSinceEpoch() < iTo + 1000) {
        readTickLog();
        QTest::qWait(20);
    }
    readTickLog();

    // No Sleeper handled a datagram twice or nested past 16.
    for (int i = 0; i < iSleepers; ++i) {
        QSet<QByteArray> setIn;
        for (const QByteArray &baMark : marks(norvex, QStringLiteral("Sleeper%1.txt").arg(i))) {
            const QList<QByteArray> lFields = baMark.split(' ');
            QCOMPARE(lFields.size(), 4);
            QVERIFY2(lFields.at(2).toInt() <= 16, baMark.constData());
            if (lFields.at(0) == "in") {
                QVERIFY2(!setIn.contains(lFields.at(1)), baMark.constData());
                setIn.insert(lFields.at(1));
            }
        }
    }
    QHash<qint64, qint64> hashAnswered;
    for (const QByteArray &baMark : marks(norvex, QStringLiteral("echo.txt"))) {
        const qint64 iAt = baMark.split(' ').at(0).toLongLong();
        hashAnswered.insert(iAt - baMark.split(' ').at(1).toLongLong(), iAt);
    }
    constexpr qint64 kNever = std::numeric_limits<qint64>::max();
    int iMade = 0;
    int iAnsweredSoon = 0;
    int iLoggedSoon = 0;
    qint64 iLatestAnswer = 0;
    for (const qint64 iTick : std::as_const(lTicks)) {
        if (iTick < iFrom || iTick >= iTo)
            continue;
        ++iMade;
        const qint64 iAnswered = hashAnswered.value(iTick, kNever);
        iLatestAnswer = qMax(iLatestAnswer, iAnswered == kNever ? kNever : iAnswered - iTick);
        iAnsweredSoon += iAnswered - iTick <= scaledMs(1000) ? 1 : 0;
        iLoggedSoon += hashLogged.value(iTick, kNever) - iTick <= scaledMs(1000) ? 1 : 0;
    }
    qInfo().noquote() << QStringLiteral("%1 ticks in %2 s while the Sleepers were past their bound: %3 answered "
                                        "within 1 s, %4 logged within 1 s; latest answer %5 ms")
                             .arg(iMade)
                             .arg(double(kWindowMs) / 1000.0)
                             .arg(iAnsweredSoon)
                             .arg(iLoggedSoon)
                             .arg(iLatestAnswer == kNever ? QStringLiteral("never") : QString::number(iLatestAnswer));
    QVERIFY(iMade > 0);
    QVERIFY2(iAnsweredSoon >= iMade * 8 / 10, qPrintable(QString::number(iAnsweredSoon)));
    QVERIFY2(iLoggedSoon >= iMade * 8 / 10, qPrintable(QString::number(iLoggedSoon)));

    // The ticker stops; Echo answers its last tick; SIGTERM drops nothing of Echo's.
    tick.stop();
    NORVEX_TRY_VERIFY(hashOfAnswers(norvex).contains(lTicks.last()));
    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
    for (const QByteArray &baLine : QByteArray(norvex.log() + norvex.output()).split('\n'))
        QVERIFY2(!baLine.contains("Echo: ") || !baLine.contains("not handled"), baLine.constData());
}

// 20 test items each sleep in every message of one flood: each nests as deep
// as its own bound and the GUI thread's stack let it, the program neither
// crashes nor grows without bound, and SIGTERM ends it within 2 s.
void TestScriptNesting::manySleepersNestWithinTheStack()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uUdp = freeUdpPort();
    QVERIFY(uUdp);
    constexpr int kScripts = 20;
    QMap<QString, QVariantMap> project{{"Project", {{"ProjectName", "many"}}},
                                       {"ComDevice1", udpServer(QStringLiteral("Udp"), uUdp)}};
    QStringList lTargets;
    for (int i = 0; i < kScripts; ++i) {
        const QString strItem = QStringLiteral("ConfigItem%1").arg(i + 2);
        const QString strGroup = QStringLiteral("TestObject%1").arg(i + 1);
        const QString strTitle = QStringLiteral("S%1").arg(i);
        lTargets << strItem;
        QVERIFY(norvex.writeFile(QStringLiteral("project/%1.js").arg(strTitle),
                                 marker(strTitle + QStringLiteral(".txt"))
                                     + "var depth = 0;\n"
                                       "function processMessage(t, s, p, m) {\n"
                                       "  ++depth;\n"
                                       "  try { mark(depth); so.sleep(300); } finally { --depth; }\n"
                                       "}\n"));
        project.insert(strItem, projectItem("TestObject", strTitle, strGroup));
        project.insert(strGroup, testItem(strTitle, strTitle + QStringLiteral(".js")));
    }
    project.insert(QStringLiteral("ConfigItem1"), projectItem("ComObject", "Udp", "ComDevice1", lTargets));
    QVERIFY(norvex.writeIni(QStringLiteral("project/many.nvp"), project));
    QVERIFY2(norvex.startProject(QStringLiteral("project/many.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("S19")));

    // Every script nests; together deeper than one script's bound. The
    // flood goes on until they do (the server may come up after the first).
    const auto deepest = [&](int iScript) {
        int iDeepest = 0;
        for (const QByteArray &baMark : marks(norvex, QStringLiteral("S%1.txt").arg(iScript)))
            iDeepest = qMax(iDeepest, baMark.toInt());
        return iDeepest;
    };
    const auto allNest = [&] {
        int iSum = 0;
        for (int i = 0; i < kScripts; ++i) {
            if (deepest(i) < 1)
                return false;
            iSum += deepest(i);
        }
        return iSum > 16;
    };
    QUdpSocket peer;
    QDeadlineTimer deadline(testDeadlineMs());
    int iSent = 0;
    while (!allNest() && !deadline.hasExpired()) {
        for (int i = 0; i < 100; ++i, ++iSent) {
            const QByteArray baLine = "F" + QByteArray::number(iSent) + "\n";
            peer.writeDatagram(baLine, QHostAddress::LocalHost, uUdp);
        }
        QTest::qWait(20);
    }
    QVERIFY2(allNest(), qPrintable(QStringLiteral("%1 datagrams sent").arg(iSent)));
    // Some seconds of the flood: the thread's stack holds them all.
    QTest::qWait(3000);
    QVERIFY2(norvex.isRunning(), norvex.log().right(3000).constData());
    int iSum = 0;
    for (int i = 0; i < kScripts; ++i) {
        QVERIFY2(deepest(i) <= 16, qPrintable(QStringLiteral("S%1 %2 deep; %3").arg(i).arg(deepest(i))
                                                  .arg(QString::fromUtf8(norvex.log().right(3000)))));
        iSum += deepest(i);
    }
    rlimit stackLimit{};
    QCOMPARE(getrlimit(RLIMIT_STACK, &stackLimit), 0);
    const qint64 iStackKib = statusKib(norvex.processId(), "VmStk");
    const qint64 iRssKib = statusKib(norvex.processId(), "VmRSS");
    qInfo().noquote() << QStringLiteral("20 sleepers: %1 levels in all, stack %2 KiB, RSS %3 MiB, stack-room traces %4")
                             .arg(iSum)
                             .arg(iStackKib)
                             .arg(iRssKib / 1024)
                             .arg(QByteArray(norvex.log() + norvex.output()).count("of the thread's stack left"));
    QVERIFY(iStackKib > 0);
    if (stackLimit.rlim_cur != RLIM_INFINITY)
        QVERIFY(quint64(iStackKib) * 1024 < stackLimit.rlim_cur);
    QVERIFY2(iRssKib < 1024 * 1024, qPrintable(QString::number(iRssKib)));
    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
}

void TestScriptNesting::sleepingTranslatorKeepsTheOrder_data()
{
    QTest::addColumn<QString>("strType");
    QTest::newRow("fed by a test item") << "TestObject";
    QTest::newRow("fed by a simulation") << "SimObject";
}

// S forwards each of 3,000 lines to the translator Tr, sleeping 1 ms every
// 100; Tr's script sleeps 1 ms every 100 messages and translates none: the
// log behind Tr gets every line once, in order.
void TestScriptNesting::sleepingTranslatorKeepsTheOrder()
{
    QFETCH(QString, strType);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    constexpr int kLines = 3000;
    QVERIFY(norvex.writeFile(QStringLiteral("project/lines.sh"),
                             "i=0; while [ $i -lt 3000 ]; do printf '%04x\\n' $i; i=$((i+1)); done\nexec sleep 600\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/s.js"),
                             "var n = 0;\n"
                             "function processMessage(t, s, p, m) {\n"
                             "  so.sendMessage(p);\n"
                             "  if (++n % 100 == 0) so.sleep(1);\n"
                             "}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/tr.js"),
                             "var n = 0;\n"
                             "function processMessage(t, s, p, m) {\n"
                             "  if (++n % 100 == 0) so.sleep(1);\n"
                             "  return false;\n"
                             "}\n"));
    const bool bSim = strType == QLatin1String("SimObject");
    const QString strGroup = strType + QStringLiteral("1");
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/order.nvp"),
        {{"Project", {{"ProjectName", "order"}}},
         {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
         {"ComDevice1", shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/lines.sh")))},
         {"ConfigItem2", projectItem(strType, "S", strGroup, {"ConfigItem3"})},
         {strGroup,
          {{"Active", true},
           {"Title", "S"},
           {"SimObjectType", "Script"},
           {bSim ? QStringLiteral("FileName") : QStringLiteral("ScriptFileName"), "s.js"}}},
         {"ConfigItem3", projectItem("TranslatorObject", "Tr", "TranslatorObject1", {"ConfigItem4"})},
         {"TranslatorObject1", {{"ScriptFileName", "tr.js"}}},
         {"ConfigItem4", projectItem("LogViewerObject", "Log", "LogViewer1")},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/order.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY2(logFilePayloads(norvex.fileContent(QStringLiteral("project/out.log"))).size() >= kLines,
                       qPrintable(QStringLiteral("%1 lines in the log, %2 errors")
                                      .arg(logFilePayloads(norvex.fileContent(QStringLiteral("project/out.log"))).size())
                                      .arg(norvex.countInLog(QStringLiteral("Error")))));
    const QStringList lGot = logFilePayloads(norvex.fileContent(QStringLiteral("project/out.log")));
    QStringList lWant;
    for (int i = 0; i < kLines; ++i)
        lWant << QStringLiteral("%1").arg(i, 4, 16, QLatin1Char('0'));
    int iFirstOff = 0;
    while (iFirstOff < qMin(lGot.size(), kLines) && lGot.at(iFirstOff) == lWant.at(iFirstOff))
        ++iFirstOff;
    QVERIFY2(lGot == lWant, qPrintable(QStringLiteral("%1 lines, the first out of place at %2: %3")
                                           .arg(lGot.size())
                                           .arg(iFirstOff)
                                           .arg(lGot.mid(qMax(0, iFirstOff - 2), 5).join(u' '))));
    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
}

void TestScriptNesting::sleepingTranslatorHoldsTheFlood_data()
{
    QTest::addColumn<int>("iSleepMs");
    QTest::newRow("its script sleeps 8 s on its first message") << 8000;
    QTest::newRow("its script does not sleep") << 0;
}

// Tr's script sleeps on its first message, which comes from Dev1; then Dev2
// floods Tr without end. The program's memory stays bounded (the flood's
// source is held while Tr's inbox is full), the first message goes on once
// the script is awake, and SIGTERM ends the program within 2 s.
void TestScriptNesting::sleepingTranslatorHoldsTheFlood()
{
    QFETCH(int, iSleepMs);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/first.sh"), "echo first\nexec sleep 600\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/flood.sh"),
                             "cd \"$(dirname \"$0\")\"\nwhile [ ! -s marks.txt ]; do sleep 0.05; done\nexec yes\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/tr.js"),
                             marker(QStringLiteral("marks.txt"))
                                 + "var n = 0;\n"
                                   "function processMessage(t, s, p, m) {\n"
                                   "  if (++n > 1) return false;\n"
                                   "  mark('first ' + p);\n"
                                   "  so.sleep(" + QByteArray::number(iSleepMs) + ");\n"
                                   "  mark('awake');\n"
                                   "  return false;\n"
                                   "}\n"));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/flood.nvp"),
        {{"Project", {{"ProjectName", "flood"}}},
         {"ConfigItem1", projectItem("ComObject", "Dev1", "ComDevice1", {"ConfigItem3"})},
         {"ComDevice1", shellDevice(QStringLiteral("Dev1"), norvex.filePath(QStringLiteral("project/first.sh")))},
         {"ConfigItem2", projectItem("ComObject", "Dev2", "ComDevice2", {"ConfigItem3"})},
         {"ComDevice2", shellDevice(QStringLiteral("Dev2"), norvex.filePath(QStringLiteral("project/flood.sh")))},
         {"ConfigItem3", projectItem("TranslatorObject", "Tr", "TranslatorObject1", {"ConfigItem4"})},
         {"TranslatorObject1", {{"ScriptFileName", "tr.js"}}},
         {"ConfigItem4", projectItem("FilterObject", "First", "Filter1", {"ConfigItem5"})},
         {"Filter1", {{"ModePassThrough", true}, {"Expression1", "^first$"}}},
         {"ConfigItem5", projectItem("LogViewerObject", "Log", "LogViewer1")},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/flood.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/marks.txt")).startsWith("first first;"));
    // The flood for as long as the script sleeps, and as long again.
    QElapsedTimer flooding;
    flooding.start();
    qint64 iPeak = 0;
    while (flooding.elapsed() < qMax(4000, 2 * iSleepMs)) {
        iPeak = qMax(iPeak, residentBytes(norvex.processId()));
        QTest::qWait(100);
    }
    qInfo().noquote() << QStringLiteral("peak memory %1 MiB").arg(iPeak / (1024 * 1024));
    // The script wakes and goes on: the watchdog charged it nothing for the flood.
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/marks.txt")).endsWith("awake;")
                      || norvex.countInLog(QStringLiteral("Runtime timeout")) > 0);
    qInfo().noquote() << QStringLiteral("%1 runtime time-outs").arg(norvex.countInLog(QStringLiteral("Runtime timeout")));
    QCOMPARE(norvex.countInLog(QStringLiteral("Runtime timeout")), 0);
    QVERIFY(norvex.fileContent(QStringLiteral("project/marks.txt")).endsWith("awake;"));
    if (!Sanitized)
        QVERIFY2(iPeak < 200 * 1024 * 1024, qPrintable(QString::number(iPeak)));
    NORVEX_TRY_COMPARE(logFilePayloads(norvex.fileContent(QStringLiteral("project/out.log"))),
                       QStringList{QStringLiteral("first")});
    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
}

QTEST_GUILESS_MAIN(TestScriptNesting)
// Diver sleeps 100 ms in every line of a burst of 40, so its lines nest in
// its sleeps up to its bound of 16; meanwhile a strip loop runs in slices in
// the same thread, and Waiter's timer marks every 20 ms. Each level of the
// dive first serves what else was posted to the thread (a slice of the
// loop): the timer still runs at least every 250 ms while Diver dives, and
// Diver still nests to its bound and handles each line once. The burst goes
// once the loop has begun (Begun marks its line), and the loop must still
// run when Diver is deepest (Ended marks its end): a loop that ran before
// or after the dive would hold nothing back, and prove nothing.
void TestScriptNesting::aDiveLeavesTheThreadsTimersOnTime()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Devices devices;
    QVERIFY(devices.listen(2));
    QVERIFY(norvex.writeFile(QStringLiteral("project/diver.js"),
                             marker(QStringLiteral("diver.txt"))
                                 + "var depth = 0;\n"
                                   "function processMessage(t, s, p, m) {\n"
                                   "  ++depth; mark('in ' + p + ' ' + depth + ' ' + Date.now());\n"
                                   "  so.sleep(100);\n"
                                   "  mark('out ' + p + ' ' + depth + ' ' + Date.now()); --depth;\n"
                                   "}\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/waiter.js"),
                             marker(QStringLiteral("waiter.txt"))
                                 + "function tick(p) { mark(Date.now()); }\n"
                                   "function start() { so.timerStartCyclic(so.timerCreate('tick', ''), 20); }\n"));
    for (const char *pszEdge : {"begun", "ended"})
        QVERIFY(norvex.writeFile(QStringLiteral("project/%1.js").arg(QLatin1String(pszEdge)),
                                 marker(QStringLiteral("%1.txt").arg(QLatin1String(pszEdge)))
                                     + "function processMessage(t, s, p, m) { mark(Date.now()); }\n"));
    // Dev2 -> Strip ("^x" -> "") -> More ("^x") -> Strip, and Strip -> Rest
    // (no "^x") -> Log: a line loses an "x" a round until none is left.
    // Dev2 -> Begun first, and Rest -> Ended, mark when the loop begins and ends.
    const Groups groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("dive")}}},
        {QStringLiteral("ConfigItem1"), projectItem("ComObject", "Dev1", "ComDevice1", {"ConfigItem2"})},
        {QStringLiteral("ComDevice1"), devices.device(0)},
        {QStringLiteral("ConfigItem2"), projectItem("TestObject", "Diver", "TestObject2")},
        {QStringLiteral("TestObject2"), testItem(QStringLiteral("Diver"), QStringLiteral("diver.js"))},
        {QStringLiteral("ConfigItem3"), projectItem("TestObject", "Waiter", "TestObject3")},
        {QStringLiteral("TestObject3"), testItem(QStringLiteral("Waiter"), QStringLiteral("waiter.js"))},
        {QStringLiteral("ConfigItem4"), projectItem("ComObject", "Dev2", "ComDevice4", {"ConfigItem9", "ConfigItem5"})},
        {QStringLiteral("ComDevice4"), devices.device(1)},
        {QStringLiteral("ConfigItem5"),
         projectItem("EditorObject", "Strip", "Editor5", {"ConfigItem6", "ConfigItem7"})},
        {QStringLiteral("Editor5"), editor(QStringLiteral("^x"), QString())},
        {QStringLiteral("ConfigItem6"), projectItem("FilterObject", "More", "Filter6", {"ConfigItem5"})},
        {QStringLiteral("Filter6"), filter(QStringLiteral("^x"))},
        {QStringLiteral("ConfigItem7"),
         projectItem("FilterObject", "Rest", "Filter7", {"ConfigItem8", "ConfigItem10"})},
        {QStringLiteral("Filter7"), filter(QStringLiteral("^x"), false)},
        {QStringLiteral("ConfigItem8"), projectItem("LogViewerObject", "Log", "LogViewer8")},
        {QStringLiteral("LogViewer8"), logFile(QStringLiteral("logs/log.log"))},
        {QStringLiteral("ConfigItem9"), projectItem("TestObject", "Begun", "TestObject9")},
        {QStringLiteral("TestObject9"), testItem(QStringLiteral("Begun"), QStringLiteral("begun.js"))},
        {QStringLiteral("ConfigItem10"), projectItem("TestObject", "Ended", "TestObject10")},
        {QStringLiteral("TestObject10"), testItem(QStringLiteral("Ended"), QStringLiteral("ended.js"))}};
    QVERIFY2(startProject(norvex, QStringLiteral("project/dive.nvp"), groups, devices),
             qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(marks(norvex, QStringLiteral("waiter.txt")).size() >= 5);

    // The loop first, running for seconds; then the burst.
    const int iStrip = Sanitized ? 30000 : 100000;
    QVERIFY(devices.write(1, QByteArray(iStrip, 'x') + "stripped\n"));
    NORVEX_TRY_VERIFY(marks(norvex, QStringLiteral("begun.txt")).size() == 1);
    constexpr int kLines = 40;
    QByteArray baBurst;
    for (int i = 0; i < kLines; ++i)
        baBurst += "D" + QByteArray::number(i) + "\n";
    QVERIFY(devices.write(0, baBurst));
    QVERIFY2(
        QTest::qWaitFor([&] { return norvex.fileContent(QStringLiteral("project/diver.txt")).count("out ") == kLines; },
                        scaledMs(60000)),
        norvex.fileContent(QStringLiteral("project/diver.txt")).right(2000).constData());

    // Diver: each line once in and once out, nested to its bound.
    QSet<QByteArray> setIn;
    int iDeepest = 0;
    qint64 iFirstIn = 0;
    qint64 iDeepestAt = 0;
    for (const QByteArray &baMark : marks(norvex, QStringLiteral("diver.txt"))) {
        const QList<QByteArray> lFields = baMark.split(' ');
        QCOMPARE(lFields.size(), 4);
        if (lFields.at(0) != "in")
            continue;
        QVERIFY2(!setIn.contains(lFields.at(1)), baMark.constData());
        setIn.insert(lFields.at(1));
        if (!iFirstIn)
            iFirstIn = lFields.at(3).toLongLong();
        if (lFields.at(2).toInt() > iDeepest) {
            iDeepest = lFields.at(2).toInt();
            iDeepestAt = lFields.at(3).toLongLong();
        }
    }
    QCOMPARE(setIn.size(), kLines);
    QCOMPARE(iDeepest, 16);
    // Waiter while Diver went down to its bound.
    qint64 iLongestGap = 0;
    qint64 iLast = 0;
    for (const QByteArray &baMark : marks(norvex, QStringLiteral("waiter.txt"))) {
        const qint64 iAt = baMark.toLongLong();
        if (iLast && iAt > iFirstIn && iLast < iDeepestAt)
            iLongestGap = qMax(iLongestGap, iAt - iLast);
        iLast = iAt;
    }
    qInfo().noquote() << QStringLiteral("Diver went 16 deep in %1 ms; Waiter's timer at most %2 ms apart meanwhile")
                             .arg(iDeepestAt - iFirstIn)
                             .arg(iLongestGap);
    QVERIFY(iLongestGap > 0);
    QVERIFY2(iLongestGap < scaledMs(250), qPrintable(QString::number(iLongestGap)));
    // The loop ended whole, after Diver was deepest.
    QTRY_COMPARE_WITH_TIMEOUT(logFilePayloads(norvex.fileContent(QStringLiteral("project/logs/log.log"))),
                              QStringList{QStringLiteral("stripped")}, 4 * testDeadlineMs());
    NORVEX_TRY_VERIFY(marks(norvex, QStringLiteral("ended.txt")).size() == 1);
    const qint64 iBegunAt = marks(norvex, QStringLiteral("begun.txt")).constFirst().toLongLong();
    const qint64 iEndedAt = marks(norvex, QStringLiteral("ended.txt")).constFirst().toLongLong();
    qInfo().noquote() << QStringLiteral("the loop ran %1 ms, from %2 ms before Diver's first line to %3 ms after "
                                        "it was deepest")
                             .arg(iEndedAt - iBegunAt)
                             .arg(iFirstIn - iBegunAt)
                             .arg(iEndedAt - iDeepestAt);
    QVERIFY(iBegunAt <= iFirstIn);
    QVERIFY2(iEndedAt > iDeepestAt, "the loop ended before Diver was deepest: a longer line is needed");
}

#include "tst_scriptnesting.moc"
