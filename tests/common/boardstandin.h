#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class PtyPair;
class QSocketNotifier;

// Plays the I/O board on the master side of a pty pair: cuts FD ... FE frames
// out of what it reads, restores the FC-escaped bytes, checks the two length
// bytes, records each telegram and answers it from a table. Written apart
// from the program's own framing so that tests check one against the other.
// GUI thread.
class BoardStandIn : public QObject
{
    Q_OBJECT

public:
    explicit BoardStandIn(PtyPair &pty, QObject *pParent = nullptr);
    ~BoardStandIn() override;

    // A telegram whose text begins with strPrefix (upper-case hex, without the
    // length bytes) is answered with lAnswers, in order. The first matching
    // entry counts; later calls for the same prefix replace it.
    void answer(const QString &strPrefix, const QStringList &lAnswers);
    // Sends a telegram (hex text) of its own, framed for the link.
    void send(const QString &strTelegram);

    // The wire bytes of one telegram: FD, length bytes and data stuffed, FE.
    static QByteArray frame(const QString &strTelegram);

    // Telegrams received so far, upper-case hex without length bytes.
    QStringList received() const { return m_lReceived; }
    void clearReceived() { m_lReceived.clear(); }
    // Frames that failed the check, with the reason.
    QStringList errors() const { return m_lErrors; }
    // Processes events until a telegram equal to strTelegram arrived.
    bool waitFor(const QString &strTelegram, int iTimeoutMs = 5000) const;

Q_SIGNALS:
    void signalReceived(QString strTelegram);

private:
    void slotReadable();
    void cutFrames();
    void handle(const QByteArray &baStuffed);

    PtyPair &m_pty;
    QSocketNotifier *m_pNotifier;
    QByteArray m_baPending;
    QList<QPair<QString, QStringList>> m_lAnswers;
    QStringList m_lReceived;
    QStringList m_lErrors;
};
