// Scripts of the built program, run as a daemon, that are slower than the
// device feeding them: the device is held while the script's inbox is full,
// so what it has not read waits in the kernel, the program's memory stays
// bounded, and the script gets every line in order once it catches up. A
// datagram device cannot hold its sender: held, it drops what it reads and
// counts it (the kernel drops what its buffer cannot take), and what arrives
// stays in order. An end signal is served at once while the source is held.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/logfilepayloads.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/sanitized.h"
#include "common/streamconnect.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

namespace {

// The line numbered i as the peer sends it, without its end.
QByteArray lineOf(int i)
{
    return QByteArray::number(i).rightJustified(6, '0');
}

// A script that hands each message on to its targets and sleeps 50 ms after
// it until the file "fast" is in the project directory; a translator's
// hands it on untranslated.
QByteArray slowScript(const QString &strType)
{
    const bool bTranslator = strType == QLatin1String("TranslatorObject");
    return QByteArray("function processMessage(t, s, p, m) {\n") + (bTranslator ? "" : "  so.sendMessage(p);\n")
        + "  if (!so.fileExists(so.projectDir() + '/fast')) so.sleep(50);\n" + (bTranslator ? "  return false;\n" : "")
        + "}\n";
}

const QByteArray s_baForm = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<ui version=\"4.0\"><class>Form</class>\n"
                            "<widget class=\"QWidget\" name=\"Form\"><widget class=\"QLabel\" name=\"labelOut\"/>"
                            "</widget></ui>\n";

// Dev (a line server of strProtocol on uPort) -> Slow (an item of strType
// whose script is slow.js) -> Log (out.log).
QMap<QString, QVariantMap> slowProject(const QString &strType, const QString &strProtocol, quint16 uPort)
{
    QVariantMap device = udpServer(QStringLiteral("Dev"), uPort);
    device.insert(QStringLiteral("Protocol"), strProtocol);
    const QString strGroup = strType + QStringLiteral("1");
    QVariantMap script{{"Active", true}, {"Title", "Slow"}};
    if (strType == QLatin1String("TranslatorObject")) {
        script = {{"ScriptFileName", QStringLiteral("slow.js")}};
    } else if (strType == QLatin1String("SimObject")) {
        script.insert(QStringLiteral("SimObjectType"), QStringLiteral("Script"));
        script.insert(QStringLiteral("FileName"), QStringLiteral("slow.js"));
    } else {
        script.insert(QStringLiteral("ScriptFileName"), QStringLiteral("slow.js"));
    }
    if (strType == QLatin1String("UserInterfaceObject"))
        script.insert(QStringLiteral("UserInterfaceFileName"), QStringLiteral("form.ui"));
    return {{"Project", {{"ProjectName", "slow"}}},
            {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
            {"ComDevice1", device},
            {"ConfigItem2", projectItem(strType, "Slow", strGroup, {"ConfigItem3"})},
            {strGroup, script},
            {"ConfigItem3", projectItem("LogViewerObject", "Log", "LogViewer1")},
            {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}}}};
}

bool startSlow(NorvexProcess &norvex, const QString &strType, const QString &strProtocol, quint16 uPort)
{
    return norvex.writeFile(QStringLiteral("project/slow.js"), slowScript(strType))
        && norvex.writeFile(QStringLiteral("project/form.ui"), s_baForm)
        && norvex.writeIni(QStringLiteral("project/slow.nvp"), slowProject(strType, strProtocol, uPort))
        && norvex.startProject(QStringLiteral("project/slow.nvp"));
}

// The datagrams the kernel dropped at 127.0.0.1:uPort (/proc/net/udp); -1 when unknown.
qint64 udpDrops(quint16 uPort)
{
    QFile file(QStringLiteral("/proc/net/udp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray baLocal = "0100007F:" + QByteArray::number(uPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &baLine : file.readAll().split('\n')) {
        const QList<QByteArray> lFields = baLine.simplified().split(' ');
        if (lFields.size() > 12 && lFields.at(1) == baLocal)
            return lFields.last().toLongLong();
    }
    return -1;
}

// The received messages the program says its devices dropped in all (the
// last count of its traces); -1 when it says none.
qint64 droppedInAll(const QByteArray &baLog)
{
    const QRegularExpression re(QStringLiteral("received messages dropped, [^\\n]*\\((\\d+) in all\\)"));
    qint64 iDropped = -1;
    for (QRegularExpressionMatchIterator it = re.globalMatch(QString::fromUtf8(baLog)); it.hasNext();)
        iDropped = it.next().captured(1).toLongLong();
    return iDropped;
}

// What the program and the kernel say they dropped of the datagrams to uPort.
qint64 udpDropped(const NorvexProcess &norvex, quint16 uPort)
{
    return qMax<qint64>(0, droppedInAll(norvex.log())) + qMax<qint64>(0, udpDrops(uPort));
}

// The first line's copies beyond the first, sent until one arrived.
int iWarmUps(const QStringList &lGot)
{
    int n = 0;
    while (n + 1 < lGot.size() && lGot.at(n + 1) == QString::fromLatin1(lineOf(0)))
        ++n;
    return n;
}

} // namespace

class TestSlowScripts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slowScriptHoldsItsSource_data();
    void slowScriptHoldsItsSource();
    void heldSourceEndsAtStop_data();
    void heldSourceEndsAtStop();
};

void TestSlowScripts::slowScriptHoldsItsSource_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QString>("strProtocol");
    QTest::addColumn<int>("iSeconds");
    QTest::newRow("test item, TCP") << "TestObject" << "Tcp" << 30;
    QTest::newRow("simulation, TCP") << "SimObject" << "Tcp" << 30;
    QTest::newRow("form, TCP") << "UserInterfaceObject" << "Tcp" << 15;
    QTest::newRow("translator, TCP") << "TranslatorObject" << "Tcp" << 15;
    QTest::newRow("test item, UDP") << "TestObject" << "Udp" << 30;
    QTest::newRow("simulation, UDP") << "SimObject" << "Udp" << 10;
}

// Dev gets 200 short lines a second for iSeconds; Slow sleeps 50 ms in each
// until the flood is over. The program grows by less than 24 MiB meanwhile;
// afterwards Log gets every line once and in order (over UDP: in order, what
// the kernel dropped while Dev was held missing).
void TestSlowScripts::slowScriptHoldsItsSource()
{
    QFETCH(QString, strType);
    QFETCH(QString, strProtocol);
    QFETCH(int, iSeconds);
    const bool bTcp = strProtocol == QLatin1String("Tcp");
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uPort = bTcp ? freeLoopbackTcpPort() : freeUdpPort();
    QVERIFY(uPort);
    QVERIFY2(startSlow(norvex, strType, strProtocol, uPort), qPrintable(norvex.errorString()));
    QTcpSocket stream;
    QUdpSocket datagrams;
    if (bTcp)
        QTRY_VERIFY_WITH_TIMEOUT(tryConnectLoopbackTcp(stream, uPort), testDeadlineMs());
    // The script runs before the flood: its first line arrives.
    const auto send = [&](int i) {
        const QByteArray baLine = lineOf(i) + '\n';
        if (bTcp)
            stream.write(baLine);
        else
            datagrams.writeDatagram(baLine, QHostAddress::LocalHost, uPort);
    };
    // Datagrams before the device is bound go nowhere: the first line again
    // until it arrives.
    const auto logged = [&norvex]() {
        return logFilePayloads(norvex.fileContent(QStringLiteral("project/out.log")));
    };
    send(0);
    if (bTcp)
        NORVEX_TRY_COMPARE(logged().size(), 1);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!logged().isEmpty() || (send(0), false), testDeadlineMs());
    const qint64 iBefore = residentBytes(norvex.processId());
    QVERIFY(iBefore > 0);

    // 200 lines a second, paced by the clock however late the timer fires.
    const int kLines = 1 + 200 * iSeconds;
    int iSent = 1;
    qint64 iPeak = iBefore;
    QElapsedTimer flood;
    flood.start();
    while (iSent < kLines) {
        const int iDue = qMin(kLines, 1 + int(flood.elapsed() / 5));
        while (iSent < iDue)
            send(iSent++);
        iPeak = qMax(iPeak, residentBytes(norvex.processId()));
        QTest::qWait(5);
    }
    if (bTcp)
        QTRY_COMPARE_WITH_TIMEOUT(stream.bytesToWrite(), qint64(0), testDeadlineMs());
    // The backlog waits as long again with the script still slow.
    for (QElapsedTimer held; !held.isValid() || held.elapsed() < 3000;) {
        if (!held.isValid())
            held.start();
        iPeak = qMax(iPeak, residentBytes(norvex.processId()));
        QTest::qWait(100);
    }
    const int iHandledSlowly = logFilePayloads(norvex.fileContent(QStringLiteral("project/out.log"))).size();
    qInfo().noquote() << QStringLiteral("%1 of %2 lines handled while slow, memory %3 MiB -> peak %4 MiB")
                             .arg(iHandledSlowly)
                             .arg(kLines)
                             .arg(iBefore / (1024 * 1024))
                             .arg(iPeak / (1024 * 1024));
    // The script was behind: the flood was not handled as it came.
    QVERIFY2(iHandledSlowly < kLines / 2, qPrintable(QString::number(iHandledSlowly)));
    if (!Sanitized)
        QVERIFY2(iPeak - iBefore < 24 * 1024 * 1024, qPrintable(QString::number(iPeak - iBefore)));

    // Fast again: it catches up with what waited.
    QVERIFY(norvex.writeFile(QStringLiteral("project/fast"), "1"));
    QStringList lGot;
    if (bTcp) {
        NORVEX_TRY_VERIFY2((lGot = logFilePayloads(norvex.fileContent(QStringLiteral("project/out.log")))).size()
                               >= kLines,
                           qPrintable(QString::number(lGot.size())));
    } else {
        // Every datagram arrives or is counted as dropped: by Dev, which
        // cannot leave what comes unread and drops what it reads while held,
        // or by the kernel, where its buffer was full.
        NORVEX_TRY_VERIFY2((lGot = logged()).size() + udpDropped(norvex, uPort) >= kLines + iWarmUps(lGot),
                           qPrintable(QStringLiteral("%1 arrived, %2 dropped")
                                          .arg(lGot.size())
                                          .arg(udpDropped(norvex, uPort))));
    }
    QStringList lWant;
    for (int i = 0; i < kLines; ++i)
        lWant << QString::fromLatin1(lineOf(i));
    if (bTcp) {
        QCOMPARE(lGot.size(), lWant.size());
        QCOMPARE(lGot, lWant);
    } else {
        // The first line as often as it was sent before it arrived.
        while (lGot.size() > 1 && lGot.at(1) == QString::fromLatin1(lineOf(0)))
            lGot.removeAt(1);
        // In order, each once; what is missing was dropped and counted.
        int iPrevious = -1;
        for (const QString &strGot : std::as_const(lGot)) {
            const int i = strGot.toInt();
            QVERIFY2(i > iPrevious, qPrintable(strGot));
            iPrevious = i;
        }
        qInfo().noquote() << QStringLiteral("%1 of %2 datagrams arrived, %3 dropped by Dev, %4 by the kernel")
                                 .arg(lGot.size())
                                 .arg(kLines)
                                 .arg(qMax<qint64>(0, droppedInAll(norvex.log())))
                                 .arg(qMax<qint64>(0, udpDrops(uPort)));
        QCOMPARE(lGot.size() + udpDropped(norvex, uPort), qint64(kLines));
    }
    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
}

void TestSlowScripts::heldSourceEndsAtStop_data()
{
    QTest::addColumn<QString>("strType");
    QTest::newRow("test item") << "TestObject";
    QTest::newRow("simulation") << "SimObject";
    QTest::newRow("form") << "UserInterfaceObject";
    QTest::newRow("translator") << "TranslatorObject";
}

// 2,000,000 lines in one go into Dev, Slow sleeping in each: Dev is held, so
// the peer cannot hand all of them over, the program stays small, and SIGTERM
// ends it within 2 s.
void TestSlowScripts::heldSourceEndsAtStop()
{
    QFETCH(QString, strType);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uPort = freeLoopbackTcpPort();
    QVERIFY(uPort);
    QVERIFY2(startSlow(norvex, strType, QStringLiteral("Tcp"), uPort), qPrintable(norvex.errorString()));
    QTcpSocket stream;
    QTRY_VERIFY_WITH_TIMEOUT(tryConnectLoopbackTcp(stream, uPort), testDeadlineMs());
    stream.write(lineOf(0) + '\n');
    NORVEX_TRY_COMPARE(logFilePayloads(norvex.fileContent(QStringLiteral("project/out.log"))).size(), 1);
    const qint64 iBefore = residentBytes(norvex.processId());
    constexpr int kLines = 2000000;
    QByteArray baFlood;
    baFlood.reserve(kLines * 7);
    for (int i = 1; i < kLines; ++i)
        baFlood += lineOf(i % 1000000) + '\n';
    stream.write(baFlood);
    // Held: what the peer has not handed over stops going down.
    qint64 iPeak = iBefore;
    qint64 iLeft = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            iPeak = qMax(iPeak, residentBytes(norvex.processId()));
            const qint64 iNow = stream.bytesToWrite();
            const bool bStill = iNow > 0 && iNow == iLeft;
            iLeft = iNow;
            QTest::qWait(250);
            return bStill;
        }(),
        testDeadlineMs());
    qInfo().noquote() << QStringLiteral("%1 of %2 bytes held at the peer, memory %3 MiB -> peak %4 MiB")
                             .arg(iLeft)
                             .arg(baFlood.size())
                             .arg(iBefore / (1024 * 1024))
                             .arg(iPeak / (1024 * 1024));
    // Taking the flood in would cost some GB (about 1 KiB a waiting line);
    // held, the growth is the threads' buffers and allocators, 11-26 MiB as
    // busy as the machine is.
    if (!Sanitized)
        QVERIFY2(iPeak - iBefore < 48 * 1024 * 1024, qPrintable(QString::number(iPeak - iBefore)));
    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
}

QTEST_GUILESS_MAIN(TestSlowScripts)
#include "tst_slowscripts.moc"
