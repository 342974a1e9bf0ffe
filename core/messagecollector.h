#pragma once

#include "core/message.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

// The two texts are one: copies of the same text, or both null. Writing one
// over the other would change nothing but the counts of their data.
inline bool sameTextData(const QString &str1, const QString &str2)
{
    return str1.constData() == str2.constData() && str1.size() == str2.size() && str1.isNull() == str2.isNull();
}

// Framing of a device's data stream, both directions, driven by four mode flags and
// two delimiter texts of a device group:
// - receive side: collect() cuts received chunks into messages (to its sink,
//   or signalMessage);
// - send side: frameSend() gives one outgoing message its wire form.
// In binary mode device bytes travel as upper-case hexadecimal text.
//
// One collector frames one stream: a device with two streams (a child's stdout
// and stderr) uses one for each, so neither joins the other's unended text.
// Lives in its owner's thread (a device worker's framers: the worker thread;
// the board's: the GUI thread); collect, the flush timer and the signal run
// there. Not to be fed from two threads.
class MessageCollector : public QObject
{
    Q_OBJECT
public:
    enum State { StateIdle = 0, StateWaiting = 1, StateTimedOut = 2 };
    // Most characters of an unended line kept waiting for its end: a line
    // that grows beyond it is handed up in pieces of exactly this size, each
    // marked unended (Message::m_bUnended), while text remains behind them;
    // its rest, never empty, follows as usual and carries the line's end.
    // A delimiter begun at the end waits beside it (up to 4096 characters).
    // Incomplete frames of the other modes are bounded by it as well.
    static constexpr qsizetype kMaxPendingChars = 1024 * 1024;

    explicit MessageCollector(QObject *pParent = nullptr);
    ~MessageCollector() override;

    // The framing settings as one value (handed to a worker's framers).
    struct Modes
    {
        bool bBinary = false;
        bool bRunLength = false;
        bool bLines = false;
        bool bStuffing = false;
        QString strReceive;
        QString strSend;
    };

    // Sets all framing settings at once and derives the escape, start and end bytes
    // and the run-length offset and size from them.
    void setFraming(const Modes &modes);
    void setFraming(bool bBinaryMode, bool bRunLengthEncodedMode, bool bLineMode, bool bByteStuffingMode,
                    const QString &strLineDelimiterReceive, const QString &strLineDelimiterSend)
    {
        setFraming(Modes{bBinaryMode, bRunLengthEncodedMode, bLineMode, bByteStuffingMode, strLineDelimiterReceive,
                         strLineDelimiterSend});
    }
    const Modes &modes() const { return m_modes; }
    // Where a pending line is cut: kMaxPendingChars, or less (at least 2)
    // for a test that meets the cut with a short stream.
    void setLineCut(qsizetype iChars) { m_iLineCut = qMax<qsizetype>(2, iChars); }
    qsizetype lineCut() const { return m_iLineCut; }
    // Binary mode alone (the "setBinMode=" command); both directions change at once.
    void setBinaryMode(bool bBinaryMode);

    bool binaryMode() const { return m_modes.bBinary; }
    bool runLengthEncodedMode() const { return m_modes.bRunLength; }
    bool lineMode() const { return m_modes.bLines; }
    bool byteStuffingMode() const { return m_modes.bStuffing; }
    const QString &lineDelimiterReceive() const { return m_modes.strReceive; }
    const QString &lineDelimiterSend() const { return m_modes.strSend; }
    uchar escapeByte() const { return m_uEscape; }
    uchar startByte() const { return m_uStart; }
    uchar endByte() const { return m_uEnd; }
    uint rleOffset() const { return m_uRleOffset; }
    int rleLength() const { return m_uRleLength; }
    int state() const { return m_iState; }
    QString buffer() const;
    // Characters of buffer(), and bytes of an incomplete character.
    qsizetype pendingChars() const
    {
        return m_strBuffer.size() + m_strDelimiterCarry.size() + 2 * m_baStuffed.size() + m_baUtf8Tail.size();
    }
    // Something waits for its end: text, a frame, or the bytes of a character.
    bool hasPending() const
    {
        return !m_strBuffer.isEmpty() || !m_strDelimiterCarry.isEmpty() || !m_baStuffed.isEmpty()
            || !m_baUtf8Tail.isEmpty();
    }

    // Feeds one received message; emits zero or more framed messages before returning.
    // Line mode finds its delimiter in the stream, not in each input alone: a
    // delimiter cut by a read ends its line all the same (one of up to 4096
    // characters; text that may begin one waits for the next input or the
    // flush). An expression that matches the empty string is matched per input.
    void collect(const QString &strSource, const Message &mInput, const QString &strMetadataPrefix);
    // Drops unframed data and a pending flush.
    void clearBuffer();
    // Hands up what waits for its end now, as the flush does. The bytes of a
    // character still incomplete are kept for the next input, unless the
    // stream ends (bStreamEnds): then they go up too.
    void flush(bool bStreamEnds = false);
    // A receiver that keeps the framed messages where they are made: each is
    // filled in the message place() gives, then placed() is called with it.
    // signalMessage is not emitted then. Before the first input. Fed with a
    // null source, the framer leaves the source a place has: the sink gives
    // its messages their source itself.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        virtual Message &place() = 0;
        virtual void placed(Message &msg) = 0;
        // A text no one else holds, whose room the next line may take (null
        // when there is none).
        virtual QString spareText() { return QString(); }
    };
    void setSink(Sink *pSink) { m_pSink = pSink; }
    // The flush waits another period while this says so: the unended line is
    // not the peer's silence, its rest waits unread or undelivered on our side.
    void setFlushDeferral(std::function<bool()> fnDeferred) { m_fnFlushDeferred = std::move(fnDeferred); }

    // Send side: turns the message into its wire form. False when it is not to be sent
    // (binary text that is not even-length hex, an empty binary payload, a run-length
    // payload over 65535 bytes). A message marked unended gets no send delimiter.
    bool frameSend(Message &mMsg) const;

Q_SIGNALS:
    void signalMessage(const Message &mMsg);

public Q_SLOTS:
    // The flush of an unterminated line, run 333 ms after the last input
    // that carried anything (text, bytes or metadata): every such input puts
    // it off. The timer runs only while something is pending. A line that
    // never ends is bounded by kMaxPendingChars, not by time.
    void slotDelimiterTimeout();

private:
    QString m_strBuffer;
    Modes m_modes;
    qsizetype m_iLineCut = kMaxPendingChars;
    QRegularExpression m_regExpDelimiter;
    QTimer m_timerDelimiter;
    // When the last input that puts the flush off came.
    std::chrono::steady_clock::time_point m_tLastInput;
    int m_iState = StateIdle;
    QString m_strEscape;
    QString m_strStart;
    QString m_strEnd;
    uchar m_uEscape = 0;
    uchar m_uStart = 0;
    uchar m_uEnd = 0;
    uint m_uRleOffset = 0;
    int m_uRleLength = 0;
    QString m_strLastSource;

    struct Emission;

    void deriveValues();
    // The input as text; in text mode the bytes of a character that the chunk ends
    // in the middle of are kept for the next chunk (or the flush).
    QString inputText(const Message &mInput, bool bFlush);
    void cutByteStuffing(Emission &emission);
    // Binary byte stuffing over the received bytes themselves, when the markers are
    // the upper-case hex text of their bytes: the same frames as cutByteStuffing.
    bool stuffedBytesPath(const Message &mInput) const;
    void cutStuffedBytes(Emission &emission, const QByteArray &baPayload);
    // Byte stuffing: an unended frame of iChars hex characters that grew
    // beyond the bound is dropped with a trace.
    void dropOverlongFrame(qsizetype iChars);
    // Moves bytes held by cutStuffedBytes into the text buffer.
    void stuffedBytesToText();
    void cutRunLength(Emission &emission);
    void cutLineFrames();
    void cutLines(Emission &emission, qsizetype iScanFrom, bool bFlush);
    // After a line-mode input: hands up an over-long pending line and runs
    // the flush timer while something is pending.
    // bInput: the input carried something, and puts the flush off.
    void finishLineInput(Emission &emission, bool bInput);
    // The timer went off: the flush when the last input is 333 ms old, else
    // the timer again for the time left. Each input only notes its time, so
    // a stream of chunks costs no timer restart per chunk.
    void delimiterTimerExpired();
    // Text line mode with line-end delimiters: cuts the received bytes at line
    // ends first and decodes each line once.
    void cutByteLines(Emission &emission, const QByteArray &baPayload);
    QString decodedLine(const char *p, qsizetype n) const;
    // Delimiters become line feeds, then runs of line ends one line feed.
    // The delimiter is found in the stream, not in each input alone: text at
    // the end that may be the start of a delimiter waits in the carry for the
    // next input (bFinal: no more input comes, the carry is matched as it is).
    QString normalizeLineEnds(const QString &strInput, bool bFinal);
    QString replaceDelimiters(const QString &strInput, bool bFinal);

    // Delimiter handling only needs the expression when it can match more than
    // carriage returns and line feeds, which always end lines anyway.
    bool m_bDelimiterOnlyLineEnds = true;
    // The delimiter can match where no text is: it is matched in each input
    // on its own (a device refuses such a delimiter).
    bool m_bDelimiterMatchesEmpty = false;
    // The delimiter is a plain text, without characters the expression treats
    // apart: it matches itself and nothing longer.
    bool m_bDelimiterPlain = false;
    // Received text, not matched yet, that may begin a delimiter the next
    // input completes; it stands behind m_strBuffer.
    QString m_strDelimiterCarry;
    // Byte stuffing: even positions before this one are known to hold no end marker.
    qsizetype m_iEndScanFrom = 0;
    // Received bytes of a character whose remaining bytes have not arrived yet.
    QByteArray m_baUtf8Tail;
    // Unframed bytes of binary byte stuffing (the text buffer is empty meanwhile).
    QByteArray m_baStuffed;
    // Both markers are the upper-case hex text of the start and end bytes.
    bool m_bCanonicalMarkers = false;
    // The flush running now hands up an incomplete character too.
    bool m_bStreamEnds = false;
    std::function<bool()> m_fnFlushDeferred;
    Sink *m_pSink = nullptr;
};
