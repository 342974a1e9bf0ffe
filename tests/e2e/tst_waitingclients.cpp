// A server device of the built program run as a daemon (TCP, local socket or
// named pipe) while crowds of clients connect at once: the device serves one
// connection at a time and the others wait, held by the kernel. Every line
// of every client reaches the log file once, in its client's order, in every
// round; what waiting clients send stays in the kernel, not in the program;
// and a line its client sends slowly is one row. The clients still waiting
// when the server closes are named with what they had sent.

#include "common/clientcrowd.h"
#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/streamconnect.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int kClients = 200;
constexpr int kLines = 500;
constexpr int kRounds = 3;

enum Kind { KindTcp, KindLocal, KindPipe };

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

// A project of one server device "In" of the kind, in line mode or not,
// feeding a log viewer's file "out.nvl" when bLog; its clients come from
// crowd() and connectPeer().
class ServerProject
{
public:
    ServerProject(NorvexProcess &norvex, Kind eKind)
        : m_eKind(eKind)
        , m_uPort(eKind == KindTcp ? freeLoopbackTcpPort() : 0)
        , m_strPath(norvex.filePath(QStringLiteral("in.sock")))
    {
    }
    // Writes the project and runs it in the program until its devices run.
    bool start(NorvexProcess &norvex, bool bLines, bool bLog) const
    {
        return write(norvex, bLines, bLog) && norvex.startProject(QStringLiteral("project/crowd.nvp"))
            && norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects"));
    }
    ClientCrowd crowd(int nClients) const
    {
        return m_eKind == KindTcp ? ClientCrowd(nClients, m_uPort) : ClientCrowd(nClients, m_strPath);
    }
    // A client once the program listens.
    std::unique_ptr<QIODevice> connectPeer() const
    {
        std::unique_ptr<QIODevice> pPeer;
        (void)QTest::qWaitFor(
            [&] {
                if (m_eKind == KindTcp) {
                    auto pSocket = std::make_unique<QTcpSocket>();
                    if (tryConnectLoopbackTcp(*pSocket, m_uPort))
                        pPeer = std::move(pSocket);
                } else {
                    auto pSocket = std::make_unique<QLocalSocket>();
                    pSocket->connectToServer(m_strPath);
                    if (pSocket->waitForConnected(500))
                        pPeer = std::move(pSocket);
                }
                return pPeer != nullptr;
            },
            testDeadlineMs());
        return pPeer;
    }

private:
    bool write(NorvexProcess &norvex, bool bLines, bool bLog) const
    {
        QVariantMap in{{"DeviceName", "In"}, {"Title", "In"}, {"OpenMode", "ReadWrite"}, {"Active", true},
                       {"Mode", "Server"}};
        if (bLines)
            in.insert({{"LineMode", true}, {"LineDelimiterReceive", "\\n"}});
        if (m_eKind == KindPipe)
            in.insert({{"DeviceType", "Pipe"}, {"RxPipe", m_strPath}});
        else if (m_eKind == KindLocal)
            in.insert({{"DeviceType", "Socket"}, {"Protocol", "Uds"}, {"LocalAddress", m_strPath}});
        else
            in.insert({{"DeviceType", "Socket"},
                       {"Protocol", "Tcp"},
                       {"LocalAddress", "127.0.0.1"},
                       {"LocalPort", int(m_uPort)}});
        QMap<QString, QVariantMap> groups{
            {"Project", {{"ProjectName", "crowd"}}},
            {"ConfigItem1", projectItem("ComObject", "In", "ComDevice1", bLog ? QStringList{"ConfigItem2"} : QStringList())},
            {"ComDevice1", in}};
        if (bLog) {
            groups.insert("ConfigItem2", projectItem("LogViewerObject", "Log", "LogViewer1"));
            groups.insert("LogViewer1",
                          {{"WriteSynchronousToFile", true}, {"IsNorvexFile", true}, {"FileName", "out.nvl"}});
        }
        return norvex.writeIni(QStringLiteral("project/crowd.nvp"), groups);
    }

    const Kind m_eKind;
    const quint16 m_uPort;
    const QString m_strPath;
};

void addKindRows()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("TCP") << int(KindTcp);
    QTest::newRow("local socket") << int(KindLocal);
    QTest::newRow("pipe") << int(KindPipe);
}

bool sendNow(QIODevice *pPeer, const QByteArray &baBytes)
{
    pPeer->write(baBytes);
    return pPeer->waitForBytesWritten(testDeadlineMs());
}

// Runs the project in line mode with its log file and connects a client
// whose line baFirst has reached the log: the one served, others wait.
std::unique_ptr<QIODevice> startServing(NorvexProcess &norvex, const ServerProject &project, LogFollower &log,
                                        const QByteArray &baFirst)
{
    if (!project.start(norvex, true, true))
        return nullptr;
    std::unique_ptr<QIODevice> pServed = project.connectPeer();
    if (!pServed || !sendNow(pServed.get(), baFirst))
        return nullptr;
    (void)QTest::qWaitFor([&] { return log.poll(), log.payloads().size() == 1; }, testDeadlineMs());
    return log.payloads().size() == 1 ? std::move(pServed) : nullptr;
}

} // namespace

class TestWaitingClients : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crowdsReachTheLogWhole_data();
    void crowdsReachTheLogWhole();
    void waitersStayInTheKernel_data();
    void waitersStayInTheKernel();
    void slowLineIsOneRow_data();
    void slowLineIsOneRow();
    void closeNamesDroppedWaiters_data();
    void closeNamesDroppedWaiters();
};

void TestWaitingClients::crowdsReachTheLogWhole_data()
{
    addKindRows();
}

void TestWaitingClients::crowdsReachTheLogWhole()
{
    QFETCH(int, kind);
    if (ClientCrowd::kernelListenQueueCap() < kClients + 8)
        QSKIP("the kernel's listen queue is too short for the crowd");
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const ServerProject project(norvex, Kind(kind));
    QVERIFY2(project.start(norvex, true, true), qPrintable(norvex.errorString()));
    LogFollower log(norvex.filePath(QStringLiteral("project/out.nvl")));

    for (int iRound = 0; iRound < kRounds; ++iRound) {
        // Every client connects before any sends: all but one wait their turn.
        ClientCrowd crowd = project.crowd(kClients);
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

void TestWaitingClients::waitersStayInTheKernel_data()
{
    addKindRows();
}

// Five clients that wait while one is served each try to send 64 MiB: the
// kernel holds them back, and the program's memory stays where it was.
void TestWaitingClients::waitersStayInTheKernel()
{
    QFETCH(int, kind);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const ServerProject project(norvex, Kind(kind));
    QVERIFY2(project.start(norvex, false, false), qPrintable(norvex.errorString()));
    std::unique_ptr<QIODevice> pServed = project.connectPeer();
    QVERIFY(pServed);
    QVERIFY(sendNow(pServed.get(), "served\n"));

    const qint64 iBefore = residentBytes(norvex.processId());
    QVERIFY(iBefore > 0);
    ClientCrowd waiting = project.crowd(5);
    QVERIFY2(waiting.connectAll(testDeadlineMs()), qPrintable(waiting.errorString()));
    const qint64 iTaken = waiting.sendWhileTaken(64 * 1024 * 1024, scaledMs(1000));
    const qint64 iGrowth = residentBytes(norvex.processId()) - iBefore;
    QVERIFY2(iGrowth < 32 * 1024 * 1024,
             qPrintable(QStringLiteral("the program grew by %1 bytes while waiting clients offered 320 MiB (%2 "
                                       "taken by the kernel and the program)")
                            .arg(iGrowth)
                            .arg(iTaken)));
    QVERIFY(waiting.closeAll());
    pServed->close();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

void TestWaitingClients::slowLineIsOneRow_data()
{
    addKindRows();
}

// The client served sends its lines slowly while others wait behind it: a
// line whose pieces come less than 333 ms apart is one row, a line that
// stops goes up 333 ms after its last piece; the waiting clients' lines
// follow once it has gone.
void TestWaitingClients::slowLineIsOneRow()
{
    QFETCH(int, kind);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const ServerProject project(norvex, Kind(kind));
    LogFollower log(norvex.filePath(QStringLiteral("project/out.nvl")));
    std::unique_ptr<QIODevice> pServed = startServing(norvex, project, log, "first\n");
    QVERIFY2(pServed, qPrintable(norvex.errorString()));
    constexpr int kWaiting = 20;
    ClientCrowd waiting = project.crowd(kWaiting);
    QVERIFY2(waiting.connectAll(testDeadlineMs()), qPrintable(waiting.errorString()));

    // Three pieces 200 ms apart, then 2,000 characters at 9600 baud (ten
    // characters every 10 ms or so).
    QList<QPair<QByteArray, int>> lPieces{{"L1-ab", 0}, {"cd", 200}, {"ef\n", 200}};
    for (int i = 0; i < 200; ++i)
        lPieces.append({QByteArray(10, char('a' + i % 26)) + (i == 199 ? "\n" : ""), 10});
    QElapsedTimer clock;
    clock.start();
    qint64 iLastWrite = 0;
    qint64 iLongestGap = 0;
    for (qsizetype i = 0; i < lPieces.size(); ++i) {
        if (i > 0) {
            QTest::qWait(int(qMax<qint64>(0, iLastWrite + lPieces.at(i).second - clock.elapsed())));
            iLongestGap = qMax(iLongestGap, clock.elapsed() - iLastWrite);
        }
        iLastWrite = clock.elapsed();
        QVERIFY(sendNow(pServed.get(), lPieces.at(i).first));
    }
    QByteArray baLong;
    for (qsizetype i = 3; i < lPieces.size(); ++i)
        baLong += lPieces.at(i).first;
    baLong.chop(1);
    const QList<QByteArray> lLines{"first", "L1-abcdef", baLong};
    NORVEX_TRY_VERIFY((log.poll(), log.payloads().join().size() >= lLines.join().size()));
    QCOMPARE(log.payloads().join(), lLines.join());
    // A pace the machine kept is one row a line; one it could not keep may be
    // more. The margin is for the kernel, which may hand a piece on late when busy.
    if (iLongestGap < 250)
        QCOMPARE(log.payloads(), lLines);

    // A line that stops goes up 333 ms after its last piece.
    log.payloads().clear();
    QElapsedTimer sinceStop;
    sinceStop.start();
    QVERIFY(sendNow(pServed.get(), "stop-"));
    NORVEX_TRY_VERIFY((log.poll(), !log.payloads().isEmpty()));
    QVERIFY2(sinceStop.elapsed() >= 333, qPrintable(QStringLiteral("flushed after %1 ms").arg(sinceStop.elapsed())));
    QCOMPARE(log.payloads(), QList<QByteArray>{"stop-"});

    // The waiting clients follow, whole.
    QVERIFY2(waiting.sendAndClose([](int i) { return crowdLines(0, i, 5); }), qPrintable(waiting.errorString()));
    pServed->close();
    log.payloads().clear();
    NORVEX_TRY_VERIFY((log.poll(), log.payloads().size() >= kWaiting * 5));
    QCOMPARE(crowdLinesProblem(log.payloads(), 0, kWaiting, 5), QString());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

void TestWaitingClients::closeNamesDroppedWaiters_data()
{
    addKindRows();
}

// Forty clients wait behind the one served, each having sent a line, when
// the program ends: its output names them all and the bytes they sent, those
// the server object took ahead of their turn (it takes 30 at most) and those
// still in the kernel's listen queue.
void TestWaitingClients::closeNamesDroppedWaiters()
{
    QFETCH(int, kind);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const ServerProject project(norvex, Kind(kind));
    LogFollower log(norvex.filePath(QStringLiteral("project/out.nvl")));
    std::unique_ptr<QIODevice> pServed = startServing(norvex, project, log, "served\n");
    QVERIFY2(pServed, qPrintable(norvex.errorString()));

    std::vector<std::unique_ptr<QIODevice>> vWaiting;
    qint64 iSent = 0;
    constexpr int kWaiting = 40;
    for (int i = 0; i < kWaiting; ++i) {
        vWaiting.push_back(project.connectPeer());
        QVERIFY(vWaiting.back());
        const QByteArray baLine = "waiting " + QByteArray(10 * (i + 1), 'x') + '\n';
        QVERIFY(sendNow(vWaiting.back().get(), baLine));
        iSent += baLine.size();
    }
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    const QByteArray baNamed =
        QStringLiteral(": %1 waiting clients dropped with the %2 bytes they had sent: the server closed")
            .arg(kWaiting)
            .arg(iSent)
            .toUtf8();
    QVERIFY2(norvex.output().contains(baNamed), norvex.output().right(3000).constData());
    QCOMPARE(norvex.output().count("waiting clients dropped"), 1);
    // None of them was served.
    log.poll();
    QCOMPARE(log.payloads().size(), 1);
}

QTEST_GUILESS_MAIN(TestWaitingClients)
#include "tst_waitingclients.moc"
