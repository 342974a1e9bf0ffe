#pragma once

#include "common/deadline.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Telnet peers for the tests: a server driven byte by byte by the test, and
// Debian's busybox telnetd running a login script.

namespace telnet {

enum : uchar { SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255 };
enum : uchar { ECHO_ = 1, SGA = 3, LOGOUT = 18, TTYPE = 24, NAWS = 31, ENVIRON = 39, PROBE = 99 };

inline QByteArray bytes(std::initializer_list<int> lst)
{
    QByteArray ba;
    for (int i : lst)
        ba.append(char(i));
    return ba;
}

inline QByteArray cmd(uchar cCommand, uchar cOption)
{
    return bytes({IAC, cCommand, cOption});
}

} // namespace telnet

// A Telnet server on a loopback port, driven by the test: it writes what the
// test asks, one byte at a time with the events processed in between so the
// client sees sequences cut into pieces, and records what the client sends.
// The client may live in another thread.
class TelnetTestServer
{
public:
    TelnetTestServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_pPeer = m_server.nextPendingConnection();
            QObject::connect(m_pPeer, &QTcpSocket::readyRead, [this] { m_baReceived += m_pPeer->readAll(); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QTcpSocket *peer() const { return m_pPeer; }
    bool waitForPeer()
    {
        return QTest::qWaitFor([this] { return m_pPeer != nullptr; }, testDeadlineMs());
    }

    void send(const QByteArray &baData)
    {
        for (char c : baData) {
            m_pPeer->write(&c, 1);
            m_pPeer->flush();
            QCoreApplication::processEvents();
        }
    }
    // In one write, as a server sends a line.
    void sendWhole(const QByteArray &baData)
    {
        m_pPeer->write(baData);
        m_pPeer->flush();
    }
    // Everything the client sent.
    QByteArray received() const { return m_baReceived; }
    // What the client sent with the option sequences taken out.
    QByteArray data() const
    {
        using namespace telnet;
        QByteArray baData;
        for (qsizetype i = 0; i < m_baReceived.size(); ++i) {
            const uchar c = uchar(m_baReceived.at(i));
            const uchar cNext = i + 1 < m_baReceived.size() ? uchar(m_baReceived.at(i + 1)) : 0;
            if (c != IAC) {
                baData.append(char(c));
            } else if (cNext == IAC) {
                baData.append(char(IAC));
                ++i;
            } else if (cNext == SB) {
                const qsizetype iEnd = m_baReceived.indexOf(bytes({IAC, SE}), i);
                i = iEnd < 0 ? m_baReceived.size() : iEnd + 1;
            } else {
                i += 2;
            }
        }
        return baData;
    }
    // Asks for an option the client refuses and waits for the refusal: all
    // the client answered before is then in received().
    bool sync()
    {
        using namespace telnet;
        send(cmd(DO, PROBE));
        const QByteArray baRefusal = cmd(WONT, PROBE);
        const bool bOk = QTest::qWaitFor([&] { return m_baReceived.endsWith(baRefusal); }, testDeadlineMs());
        m_baReceived.chop(baRefusal.size());
        return bOk;
    }

private:
    QTcpServer m_server;
    QTcpSocket *m_pPeer = nullptr;
    QByteArray m_baReceived;
};

// busybox telnetd on a free loopback port, running a login program in the
// manner of a real one: "login: ", "Password: " without echo, then for the
// right answers the terminal size, a "$ " prompt and an echo service.
class BusyboxTelnetd
{
public:
    // Empty when it runs, else why not (a reason to skip).
    QString start(const QString &strDir, const QString &strUser, const QString &strPassword)
    {
        const QString strBusybox = QStandardPaths::findExecutable(QStringLiteral("busybox"));
        if (strBusybox.isEmpty())
            return QStringLiteral("busybox is not installed (Debian package busybox-static)");
        QProcess probe;
        probe.start(strBusybox, {QStringLiteral("telnetd"), QStringLiteral("--help")});
        probe.waitForFinished(testDeadlineMs());
        if (probe.readAllStandardError().contains("applet not found"))
            return QStringLiteral("this busybox has no telnetd (Debian package busybox-static has it)");

        const QString strScript = strDir + QStringLiteral("/login.sh");
        QFile script(strScript);
        if (!script.open(QIODevice::WriteOnly))
            return script.errorString();
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "printf 'login: '\n"
                                    "read user\n"
                                    "stty -echo\n"
                                    "printf 'Password: '\n"
                                    "read pass\n"
                                    "stty echo\n"
                                    "printf '\\n'\n"
                                    "if [ \"$user\" = '%1' ] && [ \"$pass\" = '%2' ]; then\n"
                                    "  printf 'window %s\\n' \"$(stty size)\"\n"
                                    "  printf '$ '\n"
                                    "  exec cat\n"
                                    "fi\n"
                                    "printf 'Login incorrect\\n'\n")
                         .arg(strUser, strPassword)
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

        // telnetd takes a port number only: take a free one, retry if it was lost.
        for (int iTry = 0; iTry < 5; ++iTry) {
            quint16 uFree = 0;
            {
                QTcpServer free;
                if (!free.listen(QHostAddress::LocalHost, 0))
                    return free.errorString();
                uFree = free.serverPort();
            }
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(strBusybox, {QStringLiteral("telnetd"), QStringLiteral("-F"), QStringLiteral("-p"),
                                         QString::number(uFree), QStringLiteral("-b"), QStringLiteral("127.0.0.1"),
                                         QStringLiteral("-l"), strScript});
            if (!m_process.waitForStarted(testDeadlineMs()))
                return m_process.errorString();
            (void)QTest::qWaitFor(
                [&] {
                    if (m_process.state() != QProcess::Running)
                        return true;
                    QTcpSocket knock;
                    knock.connectToHost(QHostAddress::LocalHost, uFree);
                    return knock.waitForConnected(200);
                },
                testDeadlineMs());
            if (m_process.state() == QProcess::Running) {
                m_uPort = uFree;
                return QString();
            }
            m_process.waitForFinished(testDeadlineMs());
        }
        return QStringLiteral("busybox telnetd did not start: ") + QString::fromLocal8Bit(m_process.readAll());
    }
    quint16 port() const { return m_uPort; }
    ~BusyboxTelnetd()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(testDeadlineMs());
        }
    }

private:
    QProcess m_process;
    quint16 m_uPort = 0;
};
