// A line-mode server device of the built program run as a daemon, feeding a
// log file, while crowds of clients connect at once, send numbered lines and
// leave: the device serves one connection at a time, the others wait, and
// every line of every client reaches the file once, in its client's order,
// in every round.

#include "common/clientcrowd.h"
#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"
#include "common/streamconnect.h"

#include <QFile>
#include <QtTest>

namespace {

constexpr int kClients = 200;
constexpr int kLines = 500;
constexpr int kRounds = 3;

// The payloads of the records appended to a log file since the last call.
class LogFollower
{
public:
    explicit LogFollower(const QString &strFile) : m_file(strFile) {}
    // Reads what was appended; the records whose two lines are whole so far.
    void poll()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return;
        m_baRest += m_file.readAll();
        const qsizetype iEnd = m_baRest.lastIndexOf('\n');
        if (iEnd < 0)
            return;
        QByteArray baWhole = m_baRest.left(iEnd + 1);
        // Two lines a record: a whole record ends at an even line.
        const qsizetype nLines = baWhole.count('\n');
        if (nLines % 2 != 0)
            baWhole.truncate(baWhole.lastIndexOf('\n', baWhole.size() - 2) + 1);
        m_baRest.remove(0, baWhole.size());
        for (const QString &strPayload : logRecordPayloads(baWhole))
            m_lPayloads.append(strPayload.toLatin1());
    }
    QList<QByteArray> &payloads() { return m_lPayloads; }

private:
    QFile m_file;
    QByteArray m_baRest;
    QList<QByteArray> m_lPayloads;
};

} // namespace

class TestWaitingClients : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crowdsReachTheLogWhole_data();
    void crowdsReachTheLogWhole();
};

void TestWaitingClients::crowdsReachTheLogWhole_data()
{
    QTest::addColumn<bool>("local");
    QTest::newRow("TCP") << false;
    QTest::newRow("local socket") << true;
}

void TestWaitingClients::crowdsReachTheLogWhole()
{
    QFETCH(bool, local);
    if (ClientCrowd::kernelListenQueueCap() < kClients + 8)
        QSKIP("the kernel's listen queue is too short for the crowd");
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uPort = freeLoopbackTcpPort();
    const QString strSocket = norvex.filePath(QStringLiteral("in.sock"));
    QVariantMap in{{"DeviceType", "Socket"},  {"DeviceName", "In"},         {"Title", "In"},
                   {"OpenMode", "ReadWrite"}, {"Active", true},             {"LineMode", true},
                   {"Mode", "Server"},        {"LineDelimiterReceive", "\\n"}};
    if (local)
        in.insert({{"Protocol", "Uds"}, {"LocalAddress", strSocket}});
    else
        in.insert({{"Protocol", "Tcp"}, {"LocalAddress", "127.0.0.1"}, {"LocalPort", int(uPort)}});
    QVERIFY(norvex.writeIni(QStringLiteral("project/crowd.nvp"),
                            {{"Project", {{"ProjectName", "crowd"}}},
                             {"ConfigItem1", projectItem("ComObject", "In", "ComDevice1", {"ConfigItem2"})},
                             {"ComDevice1", in},
                             {"ConfigItem2", projectItem("LogViewerObject", "Log", "LogViewer1")},
                             {"LogViewer1", {{"WriteSynchronousToFile", true}, {"IsNorvexFile", true},
                                             {"FileName", "out.nvl"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/crowd.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    LogFollower log(norvex.filePath(QStringLiteral("project/out.nvl")));

    for (int iRound = 0; iRound < kRounds; ++iRound) {
        // Every client connects before any sends: all but one wait their turn.
        ClientCrowd crowd = local ? ClientCrowd(kClients, strSocket) : ClientCrowd(kClients, uPort);
        QVERIFY2(crowd.connectAll(testDeadlineMs()), qPrintable(crowd.errorString()));
        QVERIFY2(crowd.sendAndClose([iRound](int i) { return crowdLines(iRound, i, kLines); }),
                 qPrintable(crowd.errorString()));
        log.payloads().clear();
        const qsizetype iAll = qsizetype(kClients) * kLines;
        (void)QTest::qWaitFor(
            [&] {
                log.poll();
                return log.payloads().size() >= iAll;
            },
            testDeadlineMs());
        QList<QByteArray> lLines;
        for (const QByteArray &baPayload : std::as_const(log.payloads()))
            lLines.append(baPayload.trimmed());
        QCOMPARE(crowdLinesProblem(lLines, iRound, kClients, kLines), QString());
    }
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

QTEST_GUILESS_MAIN(TestWaitingClients)
#include "tst_waitingclients.moc"
