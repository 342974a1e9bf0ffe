// Debian's dlt-daemon as the peer: started on a free loopback port with a private
// configuration and folder, asked for its software version and its default log
// level by our control requests (with serial headers when it sends them), and fed
// by dlt-adaptor-stdin; everything it sends is cut by the stream splitter and decoded.

#include "dlt/dltcontrolrequest.h"
#include "dlt/dltstreamsplitter.h"

#include "common/deadline.h"
#include "common/dltdaemonpeer.h"

#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

namespace {

// One decoded message reduced to the texts the tests compare; readStream fills it by position, so
// the order of the fields matters.
struct Line
{
    QString strApplicationId;
    QString strType;
    QString strSubtype;
    QString strText;
};

} // namespace

class TestDltDaemon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void softwareVersionAndLogLevel_data();
    void softwareVersionAndLogLevel();
    void injectedLinesArriveInOrder_data();
    void injectedLinesArriveInOrder();

private:
    // Starts the daemon and connects to it; false with a skip reason when it cannot run.
    bool startDaemon(bool bSerialHeader, QString &strReason);
    void readStream();
    QStringList linesOf(const QString &strApplicationId) const;
    int indexOf(const QString &strPrefix) const;

    // Declared before the socket, so that on destruction the socket goes first, as in cleanup.
    std::unique_ptr<DltDaemonPeer> m_pDaemon;
    std::unique_ptr<QTcpSocket> m_pSocket;
    DltStreamSplitter m_splitter;
    QList<Line> m_lLines;
};

void TestDltDaemon::init()
{
    // Each data row gets its own daemon, and the splitter is emptied so that a message cut off at
    // the end of one row cannot run into the stream of the next.
    m_pDaemon = std::make_unique<DltDaemonPeer>();
    m_splitter.clear();
    m_lLines.clear();
}

void TestDltDaemon::cleanup()
{
    // The connection is dropped before the peer it leads to.
    m_pSocket.reset();
    m_pDaemon.reset();
}

bool TestDltDaemon::startDaemon(bool bSerialHeader, QString &strReason)
{
    if (!m_pDaemon->start(bSerialHeader, strReason))
        return false;
    m_pSocket = std::make_unique<QTcpSocket>();
    m_pSocket->connectToHost(QHostAddress::LocalHost, m_pDaemon->port());
    if (!m_pSocket->waitForConnected(testDeadlineMs())) {
        strReason = QStringLiteral("no connection to dlt-daemon: ") + m_pSocket->errorString();
        return false;
    }
    // The splitter has to know the framing before the first bytes are read, so this comes before
    // readyRead is connected.
    m_splitter.setSyncToSerialHeader(bSerialHeader);
    connect(m_pSocket.get(), &QTcpSocket::readyRead, this, &TestDltDaemon::readStream);
    return true;
}

void TestDltDaemon::readStream()
{
    m_splitter.append(m_pSocket->readAll());
    DecodedDltMessage message;
    // One read may hold several messages or only part of one. The loop takes out what is complete,
    // and the rest waits in the splitter for the next readyRead.
    while (m_splitter.next(message))
        m_lLines.append({message.m_strApplicationId, message.typeName(), message.subtypeName(), message.payloadText()});
}

QStringList TestDltDaemon::linesOf(const QString &strApplicationId) const
{
    QStringList l;
    for (const Line &line : m_lLines) {
        if (line.strApplicationId == strApplicationId)
            l << line.strText;
    }
    return l;
}

int TestDltDaemon::indexOf(const QString &strPrefix) const
{
    // Gives the first match in order of arrival, or -1 when no line starts with the prefix.
    for (int i = 0; i < m_lLines.size(); ++i) {
        if (m_lLines.at(i).strText.startsWith(strPrefix))
            return i;
    }
    return -1;
}

void TestDltDaemon::softwareVersionAndLogLevel_data()
{
    QTest::addColumn<bool>("serialHeader");
    QTest::newRow("plain stream") << false;
    QTest::newRow("serial headers") << true;
}

void TestDltDaemon::softwareVersionAndLogLevel()
{
    QFETCH(bool, serialHeader);
    QString strReason;
    if (!startDaemon(serialHeader, strReason))
        QSKIP(qPrintable(strReason));

    DltControlRequest version;
    QVERIFY(version.getSoftwareVersion());
    m_pSocket->write(version.bytes(serialHeader));
    NORVEX_TRY_VERIFY(indexOf(QStringLiteral("[get_software_version ok] ")) >= 0);
    // The reference points into m_lLines, which readStream may reallocate when it appends. It is
    // therefore used only before the next wait lets more data in.
    const Line &line = m_lLines.at(indexOf(QStringLiteral("[get_software_version ok] ")));
    QCOMPARE(line.strType, QStringLiteral("control"));
    QCOMPARE(line.strSubtype, QStringLiteral("response"));
    QVERIFY2(line.strText.contains(QLatin1String("2.18")), qPrintable(line.strText));

    DltControlRequest level;
    QVERIFY(level.setDefaultLogLevel(5));
    m_pSocket->write(level.bytes(serialHeader));
    NORVEX_TRY_VERIFY(indexOf(QStringLiteral("[set_default_log_level ok]")) >= 0);
    QCOMPARE(m_splitter.skipped(), quint32(0));
    // Two replies have been awaited by now, each with a header of its own. The daemon may send
    // further messages unasked, hence "at least".
    if (serialHeader)
        QVERIFY(m_splitter.headersSeen() >= 2);
}

void TestDltDaemon::injectedLinesArriveInOrder_data()
{
    QTest::addColumn<bool>("serialHeader");
    QTest::newRow("plain stream") << false;
    QTest::newRow("serial headers") << true;
}

void TestDltDaemon::injectedLinesArriveInOrder()
{
    QFETCH(bool, serialHeader);
    // Checked before the daemon is started, so that a missing tool costs no start.
    if (QStandardPaths::findExecutable(QStringLiteral("dlt-adaptor-stdin")).isEmpty())
        QSKIP("dlt-adaptor-stdin is not installed (Debian package dlt-tools)");
    QString strReason;
    if (!startDaemon(serialHeader, strReason))
        QSKIP(qPrintable(strReason));

    constexpr int Lines = 3000;
    QByteArray baInput;
    QStringList lExpected;
    for (int i = 0; i < Lines; ++i) {
        const QString strLine = QStringLiteral("line %1 of the adaptor").arg(i, 5, 10, QLatin1Char('0'));
        // The adaptor sends the line with its line feed as a zero-terminated string.
        lExpected << strLine + QLatin1Char('\n') + QChar(0);
        baInput += strLine.toUtf8() + '\n';
    }

    QVERIFY2(m_pDaemon->inject(baInput, QStringLiteral("NVX1"), QStringLiteral("TST1"), strReason),
             qPrintable(strReason));

    // Waiting for "at least" and comparing the whole list afterwards makes a surplus line fail in
    // the comparison, which shows the difference, and not as a time-out.
    NORVEX_TRY_VERIFY(linesOf(QStringLiteral("NVX1")).size() >= Lines);
    QCOMPARE(linesOf(QStringLiteral("NVX1")), lExpected);
    QCOMPARE(m_splitter.skipped(), quint32(0));
}

// The test needs an event loop for the socket but no windows, so it runs without a display.
QTEST_GUILESS_MAIN(TestDltDaemon)
#include "tst_dltdaemon.moc"
