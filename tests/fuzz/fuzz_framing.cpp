// Device data through MessageCollector, in every framing mode.
//
// Input: one byte of mode flags (bit 0 binary, 1 run-length, 2 line, 3 byte
// stuffing, 4 chunks given as text instead of bytes, 5 messages made in place
// by a sink that hands each text back as room for the next, 6 pending lines
// cut at a size of 2 to 33 characters drawn from the input instead of 1 Mi),
// then fields separated by 0x1F: receive delimiter, send delimiter, then the
// received chunks.
//
// Line mode frames a stream: the chunks as given, the whole stream as one
// input and the stream cut again in pieces of 1 to 7 (at places drawn from
// the input) give the same lines, and the same bytes sent on: each line
// followed by a delimiter, a piece cut for size without one. No piece is
// empty, only a piece of the size cut is unended, and what waits stays
// bounded.

#include "fuzzsupport.h"

#include "core/messagecollector.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

constexpr char kFieldSeparator = '\x1f';
constexpr qsizetype kMaxDelimiter = 16;

// Makes each message in place and keeps its text as the spare for a later
// line, as the device worker does.
class RecyclingSink final : public MessageCollector::Sink
{
public:
    explicit RecyclingSink(QString *pEmitted)
        : m_pEmitted(pEmitted)
    {
    }
    Message &place() override
    {
        m_mPlaced = Message();
        return m_mPlaced;
    }
    void placed(Message &msg) override
    {
        *m_pEmitted += msg.m_strPayload;
        m_strSpare = std::move(msg.m_strPayload);
    }
    QString spareText() override { return std::exchange(m_strSpare, QString()); }

private:
    QString *m_pEmitted;
    Message m_mPlaced;
    QString m_strSpare;
};

// What waits in a collector beside a line up to the cut: a delimiter begun
// behind it, the bytes of one character.
constexpr qsizetype kMostPendingBeyondCut = 4096 + 3;

// What a collector makes of a stream.
struct Framed
{
    QStringList lLines;
    // The lines as a line-mode device sends them on with the delimiter "\n",
    // by their length and digest (a line at the cut is long).
    qsizetype iSent = 0;
    QByteArray baSentDigest;
    // Every piece holds text, only one of the size cut is unended, the last
    // one ends its line, and what waited never passed its bound.
    bool bSound = true;

    bool sentAlike(const Framed &other) const { return iSent == other.iSent && baSentDigest == other.baSentDigest; }
    bool operator==(const Framed &other) const { return lLines == other.lLines && sentAlike(other); }
};

// What a collector makes of the inputs, the rest flushed as at the stream's
// end; pending lines are cut at iCut characters.
Framed framedLines(const MessageCollector::Modes &modes, const QList<Message> &lInputs, qsizetype iCut)
{
    MessageCollector::Modes sendModes = modes;
    sendModes.strSend = QStringLiteral("\n");
    MessageCollector collector;
    collector.setFraming(sendModes);
    collector.setLineCut(iCut);
    Framed framed;
    QCryptographicHash sent(QCryptographicHash::Md5);
    bool bLastEnded = true;
    QObject::connect(&collector, &MessageCollector::signalMessage, [&](const Message &mMsg) {
        framed.lLines << mMsg.m_strPayload;
        const qsizetype n = mMsg.m_strPayload.size();
        if (n == 0 || (mMsg.m_bUnended && n != iCut && n != iCut - 1))
            framed.bSound = false;
        bLastEnded = !mMsg.m_bUnended;
        const auto add = [&](QStringView sv) {
            sent.addData(QByteArrayView(reinterpret_cast<const char *>(sv.utf16()), sv.size() * 2));
            framed.iSent += sv.size();
        };
        add(mMsg.m_strPayload);
        if (!mMsg.m_bUnended)
            add(u"\n");
        // The send side of a text device agrees.
        Message mSent = mMsg;
        if (!modes.bBinary
            && (!collector.frameSend(mSent) || mSent.m_strPayload.size() != n + (mMsg.m_bUnended ? 0 : 1)
                || !mSent.m_strPayload.startsWith(mMsg.m_strPayload)
                || (!mMsg.m_bUnended && !mSent.m_strPayload.endsWith(u'\n'))))
            framed.bSound = false;
    });
    for (const Message &mInput : lInputs) {
        collector.collect(QStringLiteral("fuzz"), mInput, QString());
        framed.bSound = framed.bSound && collector.pendingChars() <= iCut + kMostPendingBeyondCut;
    }
    collector.flush(true);
    framed.bSound = framed.bSound && bLastEnded && !collector.hasPending();
    framed.baSentDigest = sent.result();
    return framed;
}

// A delimiter matched the same in the stream as in pieces: not one whose
// match depends on where a search begins (anchors, look-behind, verbs), nor
// one that matches the empty string (matched in each input on its own).
bool streamDelimiter(const QString &strDelimiter)
{
    for (const char *pszPart : {"^", "$", "\\b", "\\B", "\\A", "\\G", "\\z", "\\Z", "\\K", "(?<", "(*", "(?("}) {
        if (strDelimiter.contains(QLatin1String(pszPart)))
            return false;
    }
    const QRegularExpression re(QLatin1Char('(') + strDelimiter + QLatin1String(")+"));
    return !(re.isValid() && re.match(QString()).hasMatch());
}

QString withoutLineEnds(const QString &str)
{
    QString strOut;
    for (QChar c : str) {
        if (c != u'\r' && c != u'\n')
            strOut += c;
    }
    return strOut;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *pArgc, char ***pArgv)
{
    // The collector's flush timer needs an event dispatcher.
    static QCoreApplication app(*pArgc, *pArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    if (uSize < 1)
        return 0;
    const uint8_t uFlags = pData[0];
    const bool bBinary = uFlags & 1;
    const bool bRunLength = uFlags & 2;
    const bool bLine = uFlags & 4;
    const bool bStuffing = uFlags & 8;
    const bool bText = uFlags & 16;
    const bool bSink = uFlags & 32;
    const bool bAtCut = uFlags & 64;
    const QList<QByteArray> lFields =
        QByteArray::fromRawData(reinterpret_cast<const char *>(pData) + 1, qsizetype(uSize - 1)).split(kFieldSeparator);
    if (lFields.size() < 2 || lFields.at(0).size() > kMaxDelimiter || lFields.at(1).size() > kMaxDelimiter)
        return 0;

    quint32 uDraw = 2166136261u;
    for (size_t i = 0; i < uSize; ++i)
        uDraw = (uDraw ^ pData[i]) * 16777619u;
    const qsizetype iCut = bAtCut ? 2 + qsizetype(uDraw % 32) : MessageCollector::kMaxPendingChars;

    MessageCollector collector;
    collector.setFraming(bBinary, bRunLength, bLine, bStuffing, QString::fromLatin1(lFields.at(0)),
                         QString::fromLatin1(lFields.at(1)));
    collector.setLineCut(iCut);
    QString strEmitted;
    QObject::connect(&collector, &MessageCollector::signalMessage,
                     [&strEmitted](const Message &mMsg) { strEmitted += mMsg.m_strPayload; });
    RecyclingSink sink(&strEmitted);
    if (bSink)
        collector.setSink(&sink);

    QString strFed;
    QByteArray baFed;
    for (qsizetype i = 2; i < lFields.size(); ++i) {
        Message mInput;
        if (bText)
            mInput.m_strPayload = QString::fromUtf8(lFields.at(i));
        else
            mInput.m_baPayload = QByteArray(lFields.at(i));
        if (bText)
            strFed += mInput.m_strPayload;
        else
            baFed += mInput.m_baPayload;
        collector.collect(QStringLiteral("fuzz"), mInput, QString());
    }
    if (collector.state() == MessageCollector::StateWaiting)
        collector.slotDelimiterTimeout();
    // Received bytes are one UTF-8 stream, whatever the chunks: compare with the
    // whole stream where it is valid UTF-8 (invalid bytes have no one text).
    bool bComparable = bText;
    if (!bText) {
        strFed = QString::fromUtf8(baFed);
        bComparable = strFed.toUtf8() == baFed;
    }

    // Plain text is handed on whole; lines lose only their line ends.
    if (bComparable && !bBinary && !bLine && !bRunLength && !bStuffing && strEmitted != strFed)
        abort();
    if (bComparable && !bBinary && bLine && !bRunLength && collector.lineDelimiterReceive() == QLatin1String("\\n")
        && withoutLineEnds(strEmitted) != withoutLineEnds(strFed))
        abort();

    // Line mode over text, or over bytes (as hex text in binary mode): the
    // stream's lines, however it is cut. A carry waits for at most 4096
    // characters of a delimiter, so the stream stays below that.
    const bool bStream = (bBinary ? !bText : bComparable) && bLine && !bRunLength
        && streamDelimiter(collector.lineDelimiterReceive()) && strFed.size() + baFed.size() < 2000;
    if (bStream) {
        const MessageCollector::Modes modes = collector.modes();
        // Lines cut for size are cut where the reads leave them: the bytes
        // sent on are the same.
        const auto same = [bAtCut](const Framed &a, const Framed &b) {
            return a.bSound && b.bSound && (bAtCut ? a.sentAlike(b) : a == b);
        };
        QList<Message> lChunks;
        for (qsizetype i = 2; i < lFields.size(); ++i)
            lChunks << (bText ? Message(QString(), QString(), QDateTime(), QString::fromUtf8(lFields.at(i)), QString())
                              : Message(QString(), QString(), QDateTime(), QByteArray(lFields.at(i)), QString()));
        const Framed whole = framedLines(modes,
                                         {bText ? Message(QString(), QString(), QDateTime(), strFed, QString())
                                                : Message(QString(), QString(), QDateTime(), baFed, QString())},
                                         iCut);
        if (!same(framedLines(modes, lChunks, iCut), whole))
            abort();
        // Pieces of 1 to 7, drawn from the input's bytes; a pair of UTF-16
        // units stays whole (a text payload holds whole characters).
        QList<Message> lPieces;
        const qsizetype nTotal = bText ? strFed.size() : baFed.size();
        for (qsizetype i = 0; i < nTotal;) {
            uDraw = uDraw * 1103515245u + 12345u;
            qsizetype n = qMin<qsizetype>(1 + (uDraw >> 16) % 7, nTotal - i);
            if (bText && strFed.at(i + n - 1).isHighSurrogate() && i + n < nTotal)
                ++n;
            lPieces << (bText ? Message(QString(), QString(), QDateTime(), strFed.mid(i, n), QString())
                              : Message(QString(), QString(), QDateTime(), baFed.mid(i, n), QString()));
            i += n;
        }
        if (!same(framedLines(modes, lPieces, iCut), whole))
            abort();
    }

    // The send side of every mode, on the last chunk.
    Message mSend;
    mSend.m_strPayload = QString::fromLatin1(lFields.last());
    collector.frameSend(mSend);
    Message mSendBytes;
    mSendBytes.m_baPayload = lFields.last();
    collector.frameSend(mSendBytes);
    return 0;
}
