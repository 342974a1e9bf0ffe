/*
 * Turns telegrams into wire frames and back for a simulated board. Bytes read from the pty gather
 * in m_baPending; cutFrames takes out each finished frame and handle unstuffs and checks it, then
 * records, announces and answers the telegram. Answers leave through send and frame. Reading is
 * driven by a socket notifier, so nothing arrives unless the thread's event loop runs.
 */
#include "common/boardstandin.h"

#include "common/ptypair.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QCoreApplication>

namespace {

constexpr char kEscape = char(0xFC);
constexpr char kStart = char(0xFD);
constexpr char kEnd = char(0xFE);

} // namespace

// Keeps only a reference to pty, which must outlive this object.
BoardStandIn::BoardStandIn(PtyPair &pty, QObject *pParent)
    : QObject(pParent)
    , m_pty(pty)
    , m_pNotifier(new QSocketNotifier(pty.master(), QSocketNotifier::Read, this))
{
    connect(m_pNotifier, &QSocketNotifier::activated, this, &BoardStandIn::slotReadable);
}

BoardStandIn::~BoardStandIn() = default;

void BoardStandIn::answer(const QString &strPrefix, const QStringList &lAnswers)
{
    for (auto &entry : m_lAnswers) {
        if (entry.first == strPrefix) {
            entry.second = lAnswers;
            return;
        }
    }
    m_lAnswers.append({strPrefix, lAnswers});
}

QByteArray BoardStandIn::frame(const QString &strTelegram)
{
    QByteArray baPlain = QByteArray::fromHex(strTelegram.toLatin1());
    const int iLength = int(baPlain.size());
    // The low byte is prepended first so that the high byte ends up in front.
    baPlain.prepend(char(iLength & 0xFF));
    baPlain.prepend(char(iLength >> 8 & 0xFF));
    QByteArray baWire(1, kStart);
    for (char c : std::as_const(baPlain)) {
        if (c == kEscape || c == kStart || c == kEnd) {
            baWire.append(kEscape);
            // Telegram "FD01" has length 2, so 00 02 FD 01 goes out as FD 00 02 FC 01 01 FE.
            baWire.append(char(uchar(c) - 0xFC));
        } else {
            baWire.append(c);
        }
    }
    baWire.append(kEnd);
    return baWire;
}

void BoardStandIn::send(const QString &strTelegram)
{
    m_pty.writeAll(frame(strTelegram));
}

bool BoardStandIn::waitFor(const QString &strTelegram, int iTimeoutMs) const
{
    QDeadlineTimer deadline(iTimeoutMs);
    // Looks through the whole record, so a telegram received before the call counts at once; use
    // clearReceived() first to wait for a fresh one.
    while (!m_lReceived.contains(strTelegram)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void BoardStandIn::slotReadable()
{
    m_baPending += m_pty.readAvailable();
    cutFrames();
}

void BoardStandIn::cutFrames()
{
    for (;;) {
        const qsizetype iStart = m_baPending.indexOf(kStart);
        if (iStart < 0) {
            m_baPending.clear();
            return;
        }
        const qsizetype iEnd = m_baPending.indexOf(kEnd, iStart + 1);
        if (iEnd < 0) {
            // Keeps the unfinished frame from its start byte on; the next read completes it.
            m_baPending.remove(0, iStart);
            return;
        }
        const QByteArray baStuffed = m_baPending.mid(iStart + 1, iEnd - iStart - 1);
        // Removed before handling, because a slot on signalReceived may process events and
        // re-enter cutFrames.
        m_baPending.remove(0, iEnd + 1);
        handle(baStuffed);
    }
}

void BoardStandIn::handle(const QByteArray &baStuffed)
{
    QByteArray baPlain;
    for (qsizetype i = 0; i < baStuffed.size(); ++i) {
        char c = baStuffed.at(i);
        if (c == kStart) {
            m_lErrors.append(QStringLiteral("start byte inside a frame: ") + QString::fromLatin1(baStuffed.toHex()));
            return;
        }
        if (c == kEscape) {
            if (i + 1 >= baStuffed.size() || uchar(baStuffed.at(i + 1)) > 2) {
                m_lErrors.append(QStringLiteral("bad escape: ") + QString::fromLatin1(baStuffed.toHex()));
                return;
            }
            c = char(0xFC + baStuffed.at(++i));
        }
        baPlain.append(c);
    }
    // The size test comes first, as it guards the two index accesses.
    if (baPlain.size() < 2 || (uchar(baPlain[0]) << 8 | uchar(baPlain[1])) != baPlain.size() - 2) {
        m_lErrors.append(QStringLiteral("length bytes wrong: ") + QString::fromLatin1(baPlain.toHex()));
        return;
    }
    const QString strTelegram = QString::fromLatin1(baPlain.mid(2).toHex().toUpper());
    m_lReceived.append(strTelegram);
    // Emitted before the table is searched, so a directly connected slot can still set the answer
    // with answer().
    Q_EMIT signalReceived(strTelegram);
    for (const auto &entry : std::as_const(m_lAnswers)) {
        if (strTelegram.startsWith(entry.first)) {
            for (const QString &strAnswer : entry.second)
                send(strAnswer);
            return;
        }
    }
}
