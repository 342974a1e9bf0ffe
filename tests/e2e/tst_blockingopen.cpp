// The built program as a daemon with a device whose open would wait for a
// peer: SIGTERM is served at once and the program ends cleanly.

#include "common/deadline.h"
#include "common/norvexprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QVariantMap deviceItem()
{
    return {{"ItemType", "ComObject"}, {"Title", "Dev"}, {"ItemName", "ComDevice1"}};
}

// A local stream listener that accepts nobody and whose backlog is full, so a
// further client's connect waits until it gives up.
class FullListener
{
public:
    explicit FullListener(const QString &strPath)
    {
        m_fdListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un sa = address(strPath);
        m_bValid = m_fdListen >= 0 && ::bind(m_fdListen, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0
            && ::listen(m_fdListen, 0) == 0;
        // Fills the backlog; a connection queued, never accepted.
        m_fdFiller = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_bValid = m_bValid && ::connect(m_fdFiller, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
    }
    ~FullListener()
    {
        ::close(m_fdFiller);
        ::close(m_fdListen);
    }
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    bool isValid() const { return m_bValid; }

private:
    static sockaddr_un address(const QString &strPath)
    {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        const QByteArray baPath = QFile::encodeName(strPath);
        std::memcpy(sa.sun_path, baPath.constData(), size_t(qMin<qsizetype>(baPath.size(), sizeof sa.sun_path - 1)));
        return sa;
    }

    int m_fdListen = -1;
    int m_fdFiller = -1;
    bool m_bValid = false;
};

} // namespace

class TestBlockingOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fifoReplayStopsOnSigterm();
    void waitingConnectStopsOnSigterm();

private:
    // SIGTERM, then the time until the program ended cleanly; -1 when it did not.
    qint64 stopMs(NorvexProcess &norvex);
};

qint64 TestBlockingOpen::stopMs(NorvexProcess &norvex)
{
    QElapsedTimer timer;
    timer.start();
    if (!norvex.stop())
        return -1;
    return timer.elapsed();
}

// A named pipe without a writer as the file to replay: the open is refused
// at once, with its reason, and SIGTERM ends the program within a second.
void TestBlockingOpen::fifoReplayStopsOnSigterm()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/fifo.nvp"),
                            {{"Project", {{"ProjectName", "fifo"}}},
                             {"ConfigItem1", deviceItem()},
                             {"ComDevice1",
                              {{"DeviceType", "File"},
                               {"DeviceName", "replay.fifo"},
                               {"Title", "Dev"},
                               {"OpenMode", "ReadOnly"},
                               {"IsNorvexFile", true},
                               {"Active", true},
                               {"StartWithSimulation", true}}}}));
    QCOMPARE(::mkfifo(QFile::encodeName(norvex.filePath(QStringLiteral("project/replay.fifo"))).constData(), 0600), 0);
    QVERIFY2(norvex.startProject(QStringLiteral("project/fifo.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ComThread::run:")));
    QVERIFY2(norvex.waitForLog(QStringLiteral("is not a regular file")), norvex.log().constData());
    NORVEX_TRY_VERIFY(norvex.output().contains("Opening of device 'Dev' failed"));
    const qint64 iMs = stopMs(norvex);
    QVERIFY2(iMs >= 0, qPrintable(norvex.errorString()));
    qInfo("ended %lld ms after SIGTERM", iMs);
    QVERIFY2(iMs < scaledMs(1000), qPrintable(QString::number(iMs)));
}

// A connect that waits (the server's backlog is full) keeps the worker busy for
// its whole time-out; SIGTERM meanwhile still ends the program in a moment.
void TestBlockingOpen::waitingConnectStopsOnSigterm()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const QString strSocket = norvex.filePath(QStringLiteral("full.sock"));
    FullListener listener(strSocket);
    QVERIFY(listener.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/connect.nvp"),
                            {{"Project", {{"ProjectName", "connect"}}},
                             {"ConfigItem1", deviceItem()},
                             {"ComDevice1",
                              {{"DeviceType", "Socket"},
                               {"DeviceName", "uds"},
                               {"Title", "Dev"},
                               {"Protocol", "Uds"},
                               {"Mode", "Client"},
                               {"LocalAddress", strSocket},
                               {"OpenMode", "ReadWrite"},
                               {"Active", true}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/connect.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ComDeviceSocket::open:")));
    const qint64 iMs = stopMs(norvex);
    QVERIFY2(iMs >= 0, qPrintable(norvex.errorString()));
    qInfo("ended %lld ms after SIGTERM", iMs);
    // The worker's own wait is 30 s.
    QVERIFY2(iMs < scaledMs(3000), qPrintable(QString::number(iMs)));
    // The hand-shake that the stop cut short says so, not the wait it was given.
    const QStringList lNoAnswer =
        QString::fromUtf8(norvex.log()).split(QLatin1Char('\n')).filter(QStringLiteral("no answer from the device"));
    QVERIFY2(!lNoAnswer.isEmpty(), norvex.log().constData());
    for (const QString &strLine : lNoAnswer) {
        QVERIFY2(strLine.contains(QStringLiteral(", once the program is stopping")), qPrintable(strLine));
        QVERIFY2(!strLine.contains(QStringLiteral("within %1 ms").arg(45000)), qPrintable(strLine));
    }
}

QTEST_GUILESS_MAIN(TestBlockingOpen)
#include "tst_blockingopen.moc"
