/*
 * Runs a daemon process on files written into a temporary folder and feeds it log lines through a
 * second, short-lived process. start() picks the port, writes the configuration, launches the
 * daemon and probes the port until a connection succeeds. inject() relies on the same folder to
 * reach that daemon, so it belongs between start() and stop(). Failures come back as false with a
 * reason text, which lets a test skip or fail with it. The destructor calls stop(), so no daemon
 * outlives its object.
 */
#include "common/dltdaemonpeer.h"
#include "common/streamconnect.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

DltDaemonPeer::DltDaemonPeer() = default;

DltDaemonPeer::~DltDaemonPeer()
{
    stop();
}

quint16 DltDaemonPeer::freePort()
{
    return freeLoopbackTcpPort();
}

bool DltDaemonPeer::start(bool bSerialHeader, QString &strReason)
{
    const QString strProgram = QStandardPaths::findExecutable(QStringLiteral("dlt-daemon"));
    if (strProgram.isEmpty()) {
        strReason = QStringLiteral("dlt-daemon is not installed (Debian package dlt-daemon)");
        return false;
    }
    if (!m_dir.isValid()) {
        strReason = QStringLiteral("no temporary folder for the daemon");
        return false;
    }
    const QString strDir = m_dir.path();
    m_uPort = freePort();
    QFile conf(strDir + QStringLiteral("/dlt.conf"));
    if (!conf.open(QIODevice::WriteOnly)) {
        strReason = QStringLiteral("cannot write the daemon configuration");
        return false;
    }
    // The folder fills every %2 at once, which puts the storage, the log and the control socket of
    // this daemon into its own directory.
    conf.write(QStringLiteral("ECUId = NVX0\n"
                              "SendSerialHeader = %1\n"
                              "SendContextRegistration = 1\n"
                              "PersistanceStoragePath = %2\n"
                              "LoggingMode = 2\n"
                              "LoggingLevel = 6\n"
                              "LoggingFilename = %2/daemon.log\n"
                              "ControlSocketPath = %2/dlt-ctrl.sock\n"
                              "ContextLogLevel = 4\n"
                              "RingbufferMinSize = 500000\n"
                              "RingbufferMaxSize = 100000000\n"
                              "RingbufferStepSize = 500000\n")
                   .arg(bSerialHeader ? 1 : 0)
                   .arg(strDir)
                   .toUtf8());
    // One file for everything a test logs.
    if (!m_strOfflineTrace.isEmpty())
        conf.write(QStringLiteral("OfflineTraceDirectory = %1\n"
                                  "OfflineTraceFileSize = 100000000\n"
                                  "OfflineTraceMaxSize = 200000000\n")
                       .arg(m_strOfflineTrace)
                       .toUtf8());
    // Closing flushes the text to disk; the daemon is started below and must find the file
    // complete.
    conf.close();
    // The mode the daemon starts in: 3 sends to the clients and writes the offline
    // trace (the client library's request for it is refused by this daemon).
    if (!m_strOfflineTrace.isEmpty()) {
        // This file is closed at the end of the block, also before the daemon starts.
        QFile runtime(strDir + QStringLiteral("/dlt-runtime.cfg"));
        if (!runtime.open(QIODevice::WriteOnly) || runtime.write("LoggingMode = 3\n") < 0) {
            strReason = QStringLiteral("cannot write the daemon's runtime configuration");
            return false;
        }
    }

    m_pDaemon = std::make_unique<QProcess>();
    // With both channels merged, output() and the reason for an early end include what the daemon
    // wrote to standard error.
    m_pDaemon->setProcessChannelMode(QProcess::MergedChannels);
    m_pDaemon->start(strProgram, {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-t"), strDir,
                                  QStringLiteral("-p"), QString::number(m_uPort)});
    // This only shows that the program was launched, not that it listens yet; the probing below
    // finds that out.
    if (!m_pDaemon->waitForStarted(testDeadlineMs())) {
        strReason = QStringLiteral("dlt-daemon does not start: ") + m_pDaemon->errorString();
        return false;
    }
    // The daemon listens once it has set up its folder; try until it answers.
    const QDeadlineTimer deadline(testDeadlineMs());
    while (!deadline.hasExpired()) {
        // Each try takes a new socket, so nothing of a failed attempt carries over. The successful
        // probe is a real connection that the daemon sees before the test's own.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_uPort);
        if (probe.waitForConnected(500)) {
            probe.disconnectFromHost();
            return true;
        }
        // A daemon that has already ended, for example over its configuration, is reported at once
        // with its output instead of after the full deadline.
        if (m_pDaemon->state() != QProcess::Running) {
            strReason = QStringLiteral("dlt-daemon ended at start: ") + QString::fromLocal8Bit(m_pDaemon->readAll());
            return false;
        }
        QThread::msleep(50);
    }
    // The daemon is still running at this point and stays so until stop() or the destructor ends
    // it.
    strReason = QStringLiteral("dlt-daemon does not accept connections on port %1").arg(m_uPort);
    return false;
}

void DltDaemonPeer::stop()
{
    if (!m_pDaemon)
        return;
    // A polite request first, so that the daemon can clean up; it is killed only if it ignores
    // that for a whole deadline. The last step clears the pointer, which makes a second stop() do
    // nothing.
    m_pDaemon->terminate();
    if (!m_pDaemon->waitForFinished(testDeadlineMs())) {
        m_pDaemon->kill();
        m_pDaemon->waitForFinished(testDeadlineMs());
    }
    m_pDaemon.reset();
}

QByteArray DltDaemonPeer::output()
{
    // readAll() takes the text out of the buffer, so a second call returns only what came in
    // between. After stop() the result is empty; read it before.
    return m_pDaemon ? m_pDaemon->readAll() : QByteArray();
}

bool DltDaemonPeer::inject(const QByteArray &baLines, const QString &strApplicationId, const QString &strContextId,
                           QString &strReason, int iTimeoutMs)
{
    const QString strAdaptor = QStandardPaths::findExecutable(QStringLiteral("dlt-adaptor-stdin"));
    if (strAdaptor.isEmpty()) {
        strReason = QStringLiteral("dlt-adaptor-stdin is not installed (Debian package dlt-tools)");
        return false;
    }
    QProcess adaptor;
    // The variable is added to a copy of the test's environment, so the adaptor keeps the rest,
    // such as its search path.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DLT_PIPE_DIR"), directory());
    adaptor.setProcessEnvironment(env);
    adaptor.setProcessChannelMode(QProcess::MergedChannels);
    // -b: the buffered lines go out before the adaptor unregisters.
    adaptor.start(strAdaptor, {QStringLiteral("-a"), strApplicationId, QStringLiteral("-c"), strContextId,
                               QStringLiteral("-b")});
    if (!adaptor.waitForStarted(testDeadlineMs())) {
        strReason = QStringLiteral("dlt-adaptor-stdin does not start: ") + adaptor.errorString();
        return false;
    }
    adaptor.write(baLines);
    // This marks the end of the adaptor's input once the written lines have gone out; the loop
    // below counts on it ending by itself after that.
    adaptor.closeWriteChannel();
    // The caller's event loop keeps running meanwhile: it receives what the daemon sends.
    const QDeadlineTimer deadline(iTimeoutMs);
    // Each pass gives up to 20 ms to the event loop and up to 20 ms to the adaptor. A single long
    // waitForFinished() would keep the caller's sockets from being read through their signals.
    while (adaptor.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        adaptor.waitForFinished(20);
    }
    if (adaptor.state() != QProcess::NotRunning) {
        adaptor.kill();
        adaptor.waitForFinished(testDeadlineMs());
        strReason = QStringLiteral("dlt-adaptor-stdin did not end in time");
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (adaptor.exitStatus() != QProcess::NormalExit || adaptor.exitCode() != 0) {
        strReason = QStringLiteral("dlt-adaptor-stdin failed: ") + QString::fromLocal8Bit(adaptor.readAll());
        return false;
    }
    return true;
}
