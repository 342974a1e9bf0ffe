#pragma once

#include "common/deadline.h"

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
    // Flashing side: a flash piece ("00010400", flag, block, index, length,
    // data) is answered with op type 0C and its bytes kept at address
    // (block * 8 + index) * 32. A piece must follow the last one, repeat it,
    // or start a new run at the first address of the last run; anything else,
    // and a wrong flag or length, goes to errors().
    // After iPieces more answered pieces the stand-in falls silent on
    // flashing (-1: it always answers).
    void setFlashAnswers(int iPieces) { m_iFlashAnswersLeft = iPieces; }
    // The bytes of the last run, from its first address on, and that address.
    QByteArray flashed() const { return m_baFlashed; }
    qint64 flashBase() const { return m_iFlashBase; }
    // Closing telegrams received since the last run started.
    int flashClosings() const { return m_iFlashClosings; }

    // Processes events until a telegram equal to strTelegram arrived.
    bool waitFor(const QString &strTelegram, int iTimeoutMs = testDeadlineMs()) const;

Q_SIGNALS:
    void signalReceived(QString strTelegram);

private:
    void slotReadable();
    void cutFrames();
    void handle(const QByteArray &baStuffed);
    // A flash piece; false when it is not answered.
    bool flashPiece(const QString &strTelegram);

    PtyPair &m_pty;
    QSocketNotifier *m_pNotifier;
    QByteArray m_baPending;
    QList<QPair<QString, QStringList>> m_lAnswers;
    QStringList m_lReceived;
    QStringList m_lErrors;
    int m_iFlashAnswersLeft = -1;
    QByteArray m_baFlashed;
    qint64 m_iFlashBase = -1;
    qint64 m_iFlashLast = -1;
    int m_iFlashClosings = 0;
};
