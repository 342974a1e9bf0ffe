#pragma once

#include "common/deadline.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Debian's dlt-daemon as a peer: started on a free loopback port with a private
// configuration and folder (its FIFOs, its control socket, its log), so tests
// running in parallel never meet. Log lines are fed in with dlt-adaptor-stdin,
// which finds the daemon through DLT_PIPE_DIR. The daemon is ended when the
// object goes. GUI or main thread only.
//
//     DltDaemonPeer daemon;
//     QString strReason;
//     if (!daemon.start(false, strReason))
//         QSKIP(qPrintable(strReason));
//     ... connect to 127.0.0.1:daemon.port() ...
class DltDaemonPeer
{
public:
    DltDaemonPeer();
    ~DltDaemonPeer();
    DltDaemonPeer(const DltDaemonPeer &) = delete;
    DltDaemonPeer &operator=(const DltDaemonPeer &) = delete;

    // Starts the daemon (bSerialHeader: it puts "DLS" 0x01 in front of every message
    // it sends) and waits until it accepts connections. False, with the reason, when
    // the daemon is not installed or does not come up.
    bool start(bool bSerialHeader, QString &strReason);
    // Before start: the daemon also writes every message it sends or keeps for
    // its clients into offline trace files in strDirectory (an existing folder),
    // with storage headers, as dlt-convert reads them.
    void setOfflineTraceDirectory(const QString &strDirectory) { m_strOfflineTrace = strDirectory; }
    void stop();

    quint16 port() const { return m_uPort; }
    // The private folder; DLT_PIPE_DIR of every logging client.
    QString directory() const { return m_dir.path(); }
    // What the daemon wrote to its standard output and error so far.
    QByteArray output();

    // Runs dlt-adaptor-stdin with the application and context ids, writes the lines
    // to it and waits until it has sent them and ended. False with the reason.
    bool inject(const QByteArray &baLines, const QString &strApplicationId, const QString &strContextId,
                QString &strReason, int iTimeoutMs = testDeadlineMs());

    // An unused loopback port (free when asked).
    static quint16 freePort();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_pDaemon;
    quint16 m_uPort = 0;
    QString m_strOfflineTrace;
};
