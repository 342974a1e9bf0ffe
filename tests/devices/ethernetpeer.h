#pragma once

// Test peer for raw Ethernet: a packet socket bound to one interface, used to
// put frames on a link and to capture what arrives, independently of libpcap.
// Also makes the veth pair the capture tests run on (inside a private network
// namespace, see common/privatenetwork.h).

#include "common/deadline.h"
#include "devices/pcap.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

// An EtherType for local experiments: frames of the tests carry it.
constexpr quint16 TestEtherType = 0x88B5;

// Inside a private network: makes the veth pair, or fails the test; skips it
// where capture is not permitted.
#define NORVEX_REQUIRE_LINK(peerSide, captureSide)                                              \
    do {                                                                                       \
        const QString strProblem_ = EthernetPeer::makeVethPair(QString::fromLatin1(peerSide),   \
                                                               QString::fromLatin1(captureSide)); \
        QVERIFY2(strProblem_.isEmpty(), qPrintable(strProblem_));                              \
        const QString strReason_ = EthernetPeer::captureUnavailable(QString::fromLatin1(captureSide)); \
        if (!strReason_.isEmpty())                                                             \
            QSKIP(qPrintable(strReason_));                                                     \
    } while (false)

class EthernetPeer
{
public:
    explicit EthernetPeer(const QString &strInterface)
    {
        m_iIndex = int(if_nametoindex(strInterface.toLocal8Bit().constData()));
        m_iSocket = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        if (m_iSocket < 0 || m_iIndex == 0)
            return;
        sockaddr_ll address = {};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = m_iIndex;
        if (::bind(m_iSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_iSocket);
            m_iSocket = -1;
        }
    }
    ~EthernetPeer()
    {
        if (m_iSocket >= 0)
            ::close(m_iSocket);
    }
    EthernetPeer(const EthernetPeer &) = delete;
    EthernetPeer &operator=(const EthernetPeer &) = delete;

    bool isValid() const { return m_iSocket >= 0; }

    bool send(const QByteArray &baFrame)
    {
        return ::send(m_iSocket, baFrame.constData(), size_t(baFrame.size()), 0) == baFrame.size();
    }

    // The next frame that arrives (not one this socket sent) and that the
    // predicate accepts, or an empty array after the time-out.
    QByteArray receive(int iTimeoutMs, const std::function<bool(const QByteArray &)> &accept)
    {
        QDeadlineTimer deadline(iTimeoutMs);
        char acBuffer[2048];
        while (!deadline.hasExpired()) {
            pollfd pfd = {m_iSocket, POLLIN, 0};
            if (::poll(&pfd, 1, int(qMax<qint64>(deadline.remainingTime(), 1))) <= 0)
                continue;
            sockaddr_ll from = {};
            socklen_t uLength = sizeof from;
            const ssize_t n = ::recvfrom(m_iSocket, acBuffer, sizeof acBuffer, 0,
                                         reinterpret_cast<sockaddr *>(&from), &uLength);
            if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            const QByteArray ba(acBuffer, int(n));
            if (accept(ba))
                return ba;
        }
        return QByteArray();
    }

    // A frame to nobody in particular with the test EtherType, the marker and
    // fill bytes up to iSize bytes.
    static QByteArray frame(const QByteArray &baMarker, int iSize = 60)
    {
        QByteArray ba(6, char(0xFF));                        // broadcast
        ba += QByteArray::fromHex("02aabbccddee");           // locally administered source
        ba += char(TestEtherType >> 8);
        ba += char(TestEtherType & 0xFF);
        ba += baMarker;
        while (ba.size() < iSize)
            ba += char(ba.size() & 0xFF);
        return ba;
    }
    static bool isTestFrame(const QByteArray &ba)
    {
        return ba.size() >= 14 && quint8(ba[12]) == (TestEtherType >> 8)
               && quint8(ba[13]) == (TestEtherType & 0xFF);
    }

    // Makes the veth pair strA <-> strB and sets both ends up; an empty text on
    // success, otherwise what went wrong.
    static QString makeVethPair(const QString &strA, const QString &strB)
    {
        QList<QStringList> lCommands = {
            {"link", "set", strA, "up"},
            {"link", "set", strB, "up"},
        };
        if (if_nametoindex(strA.toLocal8Bit().constData()) == 0)
            lCommands.prepend({"link", "add", strA, "type", "veth", "peer", "name", strB});
        for (const QStringList &lArguments : lCommands) {
            QProcess ip;
            ip.setProcessChannelMode(QProcess::MergedChannels);
            ip.start(QStringLiteral("ip"), lArguments);
            if (!ip.waitForFinished(testDeadlineMs()) || ip.exitCode() != 0)
                return QStringLiteral("ip %1: %2").arg(lArguments.join(' '),
                                                      QString::fromLocal8Bit(ip.readAll()).trimmed());
        }
        return QString();
    }

    // Why frames cannot be captured on the interface here; empty when they can.
    static QString captureUnavailable(const QString &strInterface)
    {
        if (!isLibPcapLoaded())
            return QStringLiteral("libpcap is not loaded");
        Pcap probe;
        if (probe.open(strInterface, QString(), 1))
            return QString();
        return QStringLiteral("capture is not permitted here: ") + probe.errorString().section('\n', 0, 0);
    }

private:
    int m_iSocket = -1;
    int m_iIndex = 0;
};
