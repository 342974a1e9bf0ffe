// The end signals: the first one asks for the end once, and from then on the
// kernel drops every further end signal and every held one (they are ignored,
// not handled one by one), so a storm of them costs the end nothing.

#include "app/unixsignalnotifier.h"

#include "common/deadline.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

bool ignored(int iSignal)
{
    struct sigaction action = {};
    return ::sigaction(iSignal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// The signals waiting for this process or thread, from /proc/self/status.
QByteArray pendingSignals()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray baPending;
    for (const QByteArray &baLine : status.readAll().split('\n')) {
        if (baLine.startsWith("SigPnd:") || baLine.startsWith("ShdPnd:"))
            baPending += baLine.simplified() + ' ';
    }
    return baPending;
}

} // namespace

class TestSignalNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstEndSignalIgnoresTheRest();
};

// One test only: what it checks lasts for the rest of the process.
void TestSignalNotifier::firstEndSignalIgnoresTheRest()
{
    // A runner started under nohup hands hang-ups on ignored, which the notifier keeps.
    ::signal(SIGHUP, SIG_DFL);
    UnixSignalNotifier notifier;
    QSignalSpy spy(&notifier, &UnixSignalNotifier::signalReceived);
    const int aiSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGRTMIN};
    for (const int iSignal : aiSignals)
        QVERIFY2(!ignored(iSignal), qPrintable(QString::number(iSignal)));

    QCOMPARE(::raise(SIGTERM), 0);
    for (const int iSignal : aiSignals)
        QVERIFY2(ignored(iSignal), qPrintable(QStringLiteral("signal %1 is not ignored").arg(iSignal)));

    // A storm: nothing of it is kept, nothing asks for another end.
    for (int i = 0; i < 100000; ++i) {
        ::kill(::getpid(), SIGTERM);
        ::kill(::getpid(), SIGINT);
        ::kill(::getpid(), SIGHUP);
    }
    QCOMPARE(pendingSignals(), QByteArray("SigPnd: 0000000000000000 ShdPnd: 0000000000000000 "));
    QVERIFY(spy.wait(testDeadlineMs()));
    // All the handlers wrote is read by now.
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().first().toInt(), int(SIGTERM));
}

QTEST_GUILESS_MAIN(TestSignalNotifier)
#include "tst_signalnotifier.moc"
