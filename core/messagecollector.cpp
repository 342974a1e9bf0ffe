#include "core/messagecollector.h"
#include "core/asciitext.h"
#include "core/corelog.h"

#include "core/hextext.h"

#include <QDebug>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int kDelimiterTimeoutMs = 333;
// Longest text a delimiter found in the stream may match: the most a carry
// keeps waiting for the rest of one.
constexpr qsizetype kMaxDelimiterChars = 4096;
// Largest run-length frame, in characters, the collector will wait for.
constexpr quint64 kMaxFrameChars = quint64(MessageCollector::kMaxPendingChars);

// A text read the way the settings give numbers: 0 when it is not one.
quint64 parseHex(const QString &str)
{
    bool bOk = false;
    const quint64 v = str.toULongLong(&bOk, 16);
    return bOk ? v : 0;
}

qint64 parseDecimal(const QString &str)
{
    bool bOk = false;
    const qint64 v = str.toLongLong(&bOk, 10);
    return bOk ? v : 0;
}

// Bytes at the end of a chunk that begin a UTF-8 sequence the chunk does not complete.
qsizetype incompleteUtf8Tail(const QByteArray &baData)
{
    const qsizetype n = baData.size();
    qsizetype iLead = n;
    // At most three continuation bytes (10xxxxxx) stand behind a lead byte.
    while (iLead > 0 && n - iLead < 3 && (uchar(baData.at(iLead - 1)) & 0xC0) == 0x80)
        --iLead;
    if (iLead == 0)
        return 0;
    const uchar uLead = uchar(baData.at(iLead - 1));
    qsizetype iLength = 0;
    if ((uLead & 0xE0) == 0xC0)
        iLength = 2;
    else if ((uLead & 0xF0) == 0xE0)
        iLength = 3;
    else if ((uLead & 0xF8) == 0xF0)
        iLength = 4;
    const qsizetype iHave = n - (iLead - 1);
    return iHave < iLength ? iHave : 0;
}

// First position at or after iFrom, an even distance from iBase, holding the
// two-character marker; -1 when there is none.
qsizetype findEven(const QString &strBuffer, const QString &strMarker, qsizetype iBase, qsizetype iFrom)
{
    if (strMarker.size() != 2) {
        qsizetype i = iFrom;
        for (;;) {
            i = strBuffer.indexOf(strMarker, i);
            if (i < 0 || ((i - iBase) & 1) == 0)
                return i;
            ++i;
        }
    }
    const char16_t c0 = strMarker.at(0).unicode();
    const char16_t c1 = strMarker.at(1).unicode();
    const char16_t *p = reinterpret_cast<const char16_t *>(strBuffer.constData());
    const qsizetype n = strBuffer.size();
    qsizetype i = iFrom + ((iFrom - iBase) & 1);
    for (; i + 1 < n; i += 2) {
        if (p[i] == c0 && p[i + 1] == c1)
            return i;
    }
    return -1;
}

// A sender stuffs every byte from the start to the end byte and the escape
// byte: then a start byte inside a frame is never data, and a bare one begins
// a new frame (what came before it was cut off).
bool startAlwaysStuffed(uchar uStart, uchar uEnd, uchar uEscape)
{
    return uStart <= uEnd || uStart == uEscape;
}

// Upper-case hex text of the bytes, in one pass.
QString hexText(const QByteArray &baBytes)
{
    QString str(baBytes.size() * 2, Qt::Uninitialized);
    putUpperHex(reinterpret_cast<const uchar *>(baBytes.constData()), baBytes.size(),
                reinterpret_cast<char16_t *>(str.data()));
    return str;
}

// Upper-case hex text of a stuffed frame's plain bytes: an escape byte followed
// by X stands for escape + X; a trailing escape for itself.
QString unstuffBytes(const char *pFrame, qsizetype nBytes, uchar uEscape)
{
    static const char kDigits[] = "0123456789ABCDEF";
    const auto *pIn = reinterpret_cast<const uchar *>(pFrame);
    QString strOut(nBytes * 2, Qt::Uninitialized);
    char16_t *pOut = reinterpret_cast<char16_t *>(strOut.data());
    char16_t *const pBegin = pOut;
    for (qsizetype i = 0; i < nBytes; ++i) {
        uchar b = pIn[i];
        if (b == uEscape && i + 1 < nBytes)
            b = uchar(b + pIn[++i]);
        *pOut++ = char16_t(kDigits[b >> 4]);
        *pOut++ = char16_t(kDigits[b & 0xF]);
    }
    strOut.truncate(pOut - pBegin);
    return strOut;
}

// Hex text of a stuffed frame to the upper-case hex text of its plain bytes: an
// escape byte followed by X stands for escape + X; a trailing escape for itself.
QString unstuffFrame(QStringView svFrame, uchar uEscape)
{
    QVarLengthArray<char, 512> baFrame;
    const qsizetype nChars = svFrame.size();
    if ((nChars & 1) == 0) {
        baFrame.resize(nChars / 2);
        char *pByte = baFrame.data();
        for (qsizetype i = 0; i < nChars; i += 2) {
            const int iHigh = hexDigitValue(svFrame[i]);
            const int iLow = hexDigitValue(svFrame[i + 1]);
            if ((iHigh | iLow) < 0) {
                baFrame.clear();
                break;
            }
            *pByte++ = char(iHigh * 16 + iLow);
        }
    }
    if (baFrame.isEmpty() && nChars > 0) {
        const QByteArray baBytes = QByteArray::fromHex(svFrame.toLatin1());
        baFrame.append(baBytes.constData(), baBytes.size());
    }
    return unstuffBytes(baFrame.constData(), baFrame.size(), uEscape);
}

// The first carriage return or line feed in [p, pEnd), or null.
const char *firstLineEnd(const char *p, const char *pEnd)
{
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    for (; pEnd - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int iMask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lineFeed), _mm_cmpeq_epi8(v, carriageReturn)));
        if (iMask != 0)
            return p + __builtin_ctz(unsigned(iMask));
    }
#endif
    for (; p < pEnd; ++p) {
        if (*p == '\n' || *p == '\r')
            return p;
    }
    return nullptr;
}

// A carriage return or two line feeds in a row: the text needs its line ends collapsed.
bool needsLineEndCollapse(const QString &str)
{
    const QChar *p = str.constData();
    const QChar *pEnd = p + str.size();
    bool bLineFeed = false;
    for (; p != pEnd; ++p) {
        const ushort u = p->unicode();
        if (u == '\r' || (u == '\n' && bLineFeed))
            return true;
        bLineFeed = u == '\n';
    }
    return false;
}

// Delimiter patterns that can only match carriage returns and line feeds.
bool matchesOnlyLineEnds(const QString &strPattern)
{
    QString s = strPattern;
    s.replace(QLatin1String("\\r"), QLatin1String("\r")).replace(QLatin1String("\\n"), QLatin1String("\n"));
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            return false;
    }
    return true;
}

} // namespace

// Everything one collect call emits shares the source, the metadata and the time stamp.
struct MessageCollector::Emission
{
    MessageCollector *pCollector;
    const QString &strSource;
    QString strMetadata;
    QDateTime tTimestamp;
    int iCount = 0;

    // The piece is moved into its message, made in place for a sink: the
    // worker's hot path takes no reference counts and makes no copies per line.
    void operator()(QString strPiece, bool bUnended = false)
    {
        if (iCount++ == 0)
            tTimestamp = QDateTime::currentDateTime();
        if (Sink *pSink = pCollector->m_pSink) {
            Message &mPlaced = pSink->place();
            fill(mPlaced, std::move(strPiece), bUnended);
            pSink->placed(mPlaced);
            return;
        }
        Message mPiece;
        fill(mPiece, std::move(strPiece), bUnended);
        Q_EMIT pCollector->signalMessage(mPiece);
    }
    void fill(Message &mPiece, QString &&strPiece, bool bUnended) const
    {
        // A place used before may hold the same source and metadata already;
        // a sink fed without a source gives its messages their own.
        if (!strSource.isNull())
            assign(mPiece.m_strSource, strSource);
        mPiece.m_tTimestamp = tTimestamp;
        mPiece.m_strPayload = std::move(strPiece);
        assign(mPiece.m_strMetadata, strMetadata);
        mPiece.m_bUnended = bUnended;
    }
    static void assign(QString &strTo, const QString &strFrom)
    {
        if (!sameTextData(strTo, strFrom))
            strTo = strFrom;
    }
};

MessageCollector::MessageCollector(QObject *pParent)
    : QObject(pParent)
    , m_timerDelimiter(this)
{
    m_timerDelimiter.setSingleShot(true);
    m_timerDelimiter.setTimerType(Qt::PreciseTimer);
    m_timerDelimiter.setInterval(kDelimiterTimeoutMs);
    connect(&m_timerDelimiter, &QTimer::timeout, this, &MessageCollector::delimiterTimerExpired);
}

MessageCollector::~MessageCollector() = default;

void MessageCollector::setFraming(const Modes &modes)
{
    m_modes = modes;
    deriveValues();
}

void MessageCollector::setBinaryMode(bool bBinaryMode)
{
    m_modes.bBinary = bBinaryMode;
}

void MessageCollector::deriveValues()
{
    m_strEscape.clear();
    m_strStart.clear();
    m_strEnd.clear();
    m_uEscape = m_uStart = m_uEnd = 0;
    m_uRleOffset = 0;
    m_uRleLength = 0;
    m_iEndScanFrom = 0;
    stuffedBytesToText();
    if (m_modes.bStuffing) {
        m_strEscape = m_modes.strReceive;
        m_uEscape = uchar(parseHex(m_strEscape));
    }
    if (m_modes.bStuffing && m_modes.strSend.size() == 4) {
        m_strStart = m_modes.strSend.left(2);
        m_strEnd = m_modes.strSend.right(2);
        m_uStart = uchar(parseHex(m_strStart));
        m_uEnd = uchar(parseHex(m_strEnd));
    } else if (m_modes.bRunLength && !m_modes.strSend.isEmpty()) {
        m_uRleOffset = uint(parseDecimal(m_modes.strReceive));
        m_uRleLength = int(parseDecimal(m_modes.strSend));
    }
    m_bCanonicalMarkers = !m_strStart.isEmpty() && !m_strEnd.isEmpty()
                          && m_strStart == hexText(QByteArray(1, char(m_uStart)))
                          && m_strEnd == hexText(QByteArray(1, char(m_uEnd)));
    m_regExpDelimiter = QRegularExpression(QLatin1Char('(') + m_modes.strReceive + QLatin1String(")+"));
    m_bDelimiterOnlyLineEnds = matchesOnlyLineEnds(m_modes.strReceive);
    m_bDelimiterMatchesEmpty = m_regExpDelimiter.isValid() && m_regExpDelimiter.match(QString()).hasMatch();
    m_bDelimiterPlain = std::none_of(m_modes.strReceive.cbegin(), m_modes.strReceive.cend(),
                                     [](QChar c) { return QStringView(u"\\^$.|?*+()[]{}").contains(c); });
    // Text that waited for the rest of a delimiter waits on as text of the line.
    m_strBuffer += std::exchange(m_strDelimiterCarry, QString());
}

QString MessageCollector::buffer() const
{
    const QString strText = m_strDelimiterCarry.isEmpty() ? m_strBuffer : m_strBuffer + m_strDelimiterCarry;
    return m_baStuffed.isEmpty() ? strText : hexText(m_baStuffed) + strText;
}

void MessageCollector::clearBuffer()
{
    m_strBuffer.clear();
    m_strDelimiterCarry.clear();
    m_baStuffed.clear();
    m_baUtf8Tail.clear();
    m_iEndScanFrom = 0;
    m_timerDelimiter.stop();
    m_iState = StateIdle;
}

QString MessageCollector::inputText(const Message &mInput, bool bFlush)
{
    // A character cut by the end of the previous chunk is completed by this one;
    // the flush gives up waiting for the rest.
    QByteArray baBytes = mInput.m_baPayload;
    // A flush keeps them unless the stream ends: the peer may only have paused.
    if (!m_baUtf8Tail.isEmpty() && (!baBytes.isEmpty() || m_bStreamEnds || !mInput.m_strPayload.isEmpty())) {
        baBytes.prepend(m_baUtf8Tail);
        m_baUtf8Tail.clear();
    }
    if (!m_modes.bBinary) {
        if (baBytes.isEmpty())
            return mInput.m_strPayload;
        if (!mInput.m_baPayload.isEmpty() && !bFlush) {
            const qsizetype iTail = incompleteUtf8Tail(baBytes);
            m_baUtf8Tail = baBytes.right(iTail);
            baBytes.chop(iTail);
        }
        QString strText = QString::fromUtf8(baBytes);
        if (mInput.m_baPayload.isEmpty())
            strText += mInput.m_strPayload;
        return strText;
    }
    if (!baBytes.isEmpty())
        return hexText(baBytes);
    return QString::fromUtf8(QByteArray::fromHex(mInput.m_strPayload.toLatin1()));
}

void MessageCollector::collect(const QString &strSource, const Message &mInput, const QString &strMetadataPrefix)
{
    m_strLastSource = strSource;
    const bool bFlush = m_iState == StateTimedOut;
    if (m_iState == StateWaiting && (!m_modes.bLines || m_modes.strReceive.isEmpty())) {
        // The framing changed while a line waited: no flush is due any more.
        m_timerDelimiter.stop();
        m_iState = StateIdle;
    }
    Emission emission{this, strSource, strMetadataPrefix + mInput.m_strMetadata, QDateTime()};
    if (m_modes.bLines && !m_modes.bBinary && !m_modes.bRunLength && m_bDelimiterOnlyLineEnds && !bFlush
        && mInput.m_strPayload.isEmpty() && !mInput.m_baPayload.isEmpty()) {
        cutByteLines(emission, mInput.m_baPayload);
        finishLineInput(emission, true);
        return;
    }
    if (stuffedBytesPath(mInput)) {
        cutStuffedBytes(emission, mInput.m_baPayload);
        return;
    }
    stuffedBytesToText();
    const QString strInput = inputText(mInput, bFlush);

    if (!m_modes.bLines) {
        if (m_strBuffer.isEmpty())
            m_strBuffer = strInput;
        else
            m_strBuffer += strInput;
        if (m_modes.bStuffing && !m_strStart.isEmpty() && !m_strEnd.isEmpty()) {
            cutByteStuffing(emission);
        } else if (m_modes.bRunLength) {
            cutRunLength(emission);
        } else {
            emission(std::exchange(m_strBuffer, QString()));
        }
        return;
    }
    if (m_modes.strReceive.isEmpty()) {
        emission(strInput);
        return;
    }
    const qsizetype iOldSize = m_strBuffer.size();
    m_strBuffer += normalizeLineEnds(strInput, bFlush);
    qsizetype iScanFrom = iOldSize;
    if (m_modes.bRunLength) {
        cutLineFrames();
        iScanFrom = 0;
    }
    cutLines(emission, iScanFrom, bFlush);
    if (!bFlush)
        finishLineInput(emission, !mInput.m_strPayload.isEmpty() || !mInput.m_baPayload.isEmpty()
                                      || !mInput.m_strMetadata.isEmpty());
}

void MessageCollector::finishLineInput(Emission &emission, bool bInput)
{
    // A line that never ends goes up in pieces of the largest size kept,
    // marked unended: they are parts of one line, not lines of the peer.
    // Text always stays behind the last piece, so the line's end, whenever it
    // comes, ends a piece that holds text: an empty line would be dropped, and
    // the end with it. A delimiter begun behind the text waits in its carry,
    // as at any length. Each piece leaves the buffer before it goes out.
    while (m_strBuffer.size() > m_iLineCut) {
        qsizetype iPiece = m_iLineCut;
        // A surrogate pair stays whole.
        if (m_strBuffer.at(iPiece - 1).isHighSurrogate())
            --iPiece;
        const QString strPiece = m_strBuffer.left(iPiece);
        m_strBuffer.remove(0, iPiece);
        emission(strPiece, true);
    }
    if (m_strBuffer.isEmpty() && m_strDelimiterCarry.isEmpty() && m_baUtf8Tail.isEmpty()) {
        m_timerDelimiter.stop();
        m_iState = StateIdle;
        return;
    }
    // The flush comes 333 ms after the last input: an input notes its time,
    // and the timer, started once, goes round again when it expires early.
    if (bInput || m_iState != StateWaiting)
        m_tLastInput = std::chrono::steady_clock::now();
    if (m_iState != StateWaiting) {
        m_iState = StateWaiting;
        m_timerDelimiter.start(kDelimiterTimeoutMs);
    }
}

void MessageCollector::delimiterTimerExpired()
{
    const auto tDue = m_tLastInput + std::chrono::milliseconds(kDelimiterTimeoutMs);
    const auto tNow = std::chrono::steady_clock::now();
    if (m_iState == StateWaiting && tNow < tDue) {
        m_timerDelimiter.start(int(std::chrono::ceil<std::chrono::milliseconds>(tDue - tNow).count()));
        return;
    }
    slotDelimiterTimeout();
}

void MessageCollector::slotDelimiterTimeout()
{
    if (m_iState == StateWaiting && m_fnFlushDeferred && m_fnFlushDeferred()) {
        m_timerDelimiter.start(kDelimiterTimeoutMs);
        return;
    }
    flush();
}

void MessageCollector::flush(bool bStreamEnds)
{
    m_timerDelimiter.stop();
    m_iState = StateTimedOut;
    m_bStreamEnds = bStreamEnds;
    collect(m_strLastSource, Message(), QString());
    m_bStreamEnds = false;
    m_iState = StateIdle;
}

QString MessageCollector::replaceDelimiters(const QString &strInput, bool bFinal)
{
    if (m_bDelimiterOnlyLineEnds || !m_regExpDelimiter.isValid())
        return strInput;
    if (m_bDelimiterMatchesEmpty)
        return QString(strInput).replace(m_regExpDelimiter, QStringLiteral("\n"));
    const QString strText =
        m_strDelimiterCarry.isEmpty() ? strInput : std::exchange(m_strDelimiterCarry, QString()) + strInput;
    // The text is checked once, not at every search in it.
    const QRegularExpression::MatchOptions checked = QStringView(strText).isValidUtf16()
        ? QRegularExpression::DontCheckSubjectStringMatchOption
        : QRegularExpression::NoMatchOption;
    QString strOut;
    qsizetype iFrom = 0;
    for (;;) {
        // A match the next input might change (complete it, or make it
        // longer) is partial: the text from its start waits in the carry.
        const QRegularExpressionMatch match = m_regExpDelimiter.match(
            strText, iFrom, bFinal ? QRegularExpression::NormalMatch : QRegularExpression::PartialPreferFirstMatch,
            checked);
        if (match.hasPartialMatch()) {
            const qsizetype iStart = match.capturedStart();
            if (strText.size() - iStart > kMaxDelimiterChars) {
                // No delimiter is that long: what is here is matched as it is.
                bFinal = true;
                continue;
            }
            strOut += QStringView(strText).mid(iFrom, iStart - iFrom);
            // A delimiter stands here whatever follows: the line in front of
            // it has ended, the carry only keeps what more the delimiter may take.
            const QRegularExpressionMatch found =
                m_regExpDelimiter.match(strText, iStart, QRegularExpression::NormalMatch,
                                        checked | QRegularExpression::AnchorAtOffsetMatchOption);
            if (found.hasMatch()) {
                strOut += QLatin1Char('\n');
                // More of a plain word would only be another of its run.
                if (m_bDelimiterPlain && found.capturedEnd() == strText.size())
                    return strOut;
            }
            m_strDelimiterCarry = strText.mid(iStart);
            return strOut;
        }
        if (!match.hasMatch()) {
            if (iFrom == 0)
                return strText;
            strOut += QStringView(strText).mid(iFrom);
            return strOut;
        }
        strOut += QStringView(strText).mid(iFrom, match.capturedStart() - iFrom);
        strOut += QLatin1Char('\n');
        iFrom = match.capturedEnd();
        if (match.capturedLength() == 0) {
            // Found where no text is (a look-ahead): the search goes on
            // behind the next character.
            if (iFrom >= strText.size())
                return strOut;
            strOut += strText.at(iFrom++);
        }
    }
}

QString MessageCollector::normalizeLineEnds(const QString &strInput, bool bFinal)
{
    QString strText = replaceDelimiters(strInput, bFinal);
    if (!needsLineEndCollapse(strText))
        return strText;
    // Every run of carriage returns and line feeds becomes one line feed.
    QString strOut;
    strOut.reserve(strText.size());
    bool bInRun = false;
    for (QChar c : std::as_const(strText)) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (!bInRun)
                strOut += QLatin1Char('\n');
            bInRun = true;
        } else {
            strOut += c;
            bInRun = false;
        }
    }
    return strOut;
}

void MessageCollector::cutLines(Emission &emission, qsizetype iScanFrom, bool bFlush)
{
    qsizetype iLineFeed = m_strBuffer.indexOf(QLatin1Char('\n'), iScanFrom);
    if (iLineFeed < 0 && !(bFlush && !m_strBuffer.isEmpty()))
        return;
    // Pieces are taken from the front; the buffer is shortened once at the end.
    qsizetype iStart = 0;
    while (iLineFeed >= 0) {
        if (iLineFeed > iStart)
            emission(m_strBuffer.mid(iStart, iLineFeed - iStart));
        iStart = iLineFeed + 1;
        iLineFeed = m_strBuffer.indexOf(QLatin1Char('\n'), iStart);
    }
    m_strBuffer.remove(0, iStart);
    if (bFlush) {
        const QString strRest = m_strBuffer;
        m_strBuffer.clear();
        if (!strRest.isEmpty())
            emission(strRest);
    }
}

QString MessageCollector::decodedLine(const char *p, qsizetype n) const
{
    // An ASCII line goes into the room of a spare text where there is one:
    // no allocation, and memory this thread used a moment ago. Not into much
    // more room than it needs: a queue counts its messages by their length.
    QString strLine = m_pSink ? m_pSink->spareText() : QString();
    if (strLine.isDetached() && strLine.capacity() <= 2 * n + 64) {
        strLine.resize(n);
        if (widenAsciiPrefix(p, n, reinterpret_cast<char16_t *>(strLine.data())) == n)
            return strLine;
    }
    return QString::fromUtf8(p, n);
}

void MessageCollector::cutByteLines(Emission &emission, const QByteArray &baPayload)
{
    QByteArray baBytes = baPayload;
    if (!m_baUtf8Tail.isEmpty()) {
        baBytes.prepend(m_baUtf8Tail);
        m_baUtf8Tail.clear();
    }
    // Carriage returns and line feeds end lines; empty lines are skipped. Line
    // ends are ASCII bytes and never occur inside a UTF-8 sequence, so each line
    // is decoded on its own.
    const char *pLine = baBytes.constData();
    const char *const pEnd = pLine + baBytes.size();
    for (;;) {
        const char *pBreak = firstLineEnd(pLine, pEnd);
        if (!pBreak)
            break;
        if (pBreak > pLine || !m_strBuffer.isEmpty()) {
            QString strLine = decodedLine(pLine, pBreak - pLine);
            if (!m_strBuffer.isEmpty()) {
                strLine.prepend(m_strBuffer);
                m_strBuffer.clear();
            }
            emission(std::move(strLine));
        }
        pLine = pBreak + 1;
    }
    const qsizetype nRest = pEnd - pLine;
    if (nRest == 0)
        return;
    const qsizetype iTail = incompleteUtf8Tail(QByteArray::fromRawData(pLine, nRest));
    m_strBuffer += QString::fromUtf8(pLine, nRest - iTail);
    m_baUtf8Tail = QByteArray(pEnd - iTail, iTail);
}

void MessageCollector::cutLineFrames()
{
    const qsizetype n = m_strBuffer.size();
    const QStringView sv(m_strBuffer);
    qsizetype p = 0;
    // Zero (or unreadable) length words in front are padding.
    while (n - p >= 4 && hexTextValue(sv.mid(p, 4)) == 0) {
        p += 2;
        if (n - p == 2 && hexTextValue(sv.mid(p, 2)) == 0)
            p += 2;
    }
    QString strResult;
    while (p < n) {
        const qsizetype iWord = qMin<qsizetype>(4, n - p);
        const qsizetype iFrame = qsizetype(2 * hexTextValue(sv.mid(p, iWord)) + 4);
        if (n - p < iFrame)
            break;
        strResult += sv.mid(p, iFrame);
        strResult += QLatin1Char('\n');
        p += iFrame;
    }
    if (p == 0)
        return;
    strResult += sv.mid(p);
    m_strBuffer = strResult;
}

void MessageCollector::cutRunLength(Emission &emission)
{
    const quint64 uOffset = m_uRleOffset;
    const qint64 iSize = qAbs(qint64(m_uRleLength));
    const quint64 uHeaderChars = (uOffset + quint64(iSize)) * 2;
    const QStringView sv(m_strBuffer);
    const qsizetype n = m_strBuffer.size();
    qsizetype p = 0;
    qsizetype nDropped = 0;
    while (p < n && quint64(n - p) >= uHeaderChars) {
        quint64 uValue = 0;
        bool bFits = true;
        for (qint64 i = 0; i < iSize; ++i) {
            const quint64 uByte = hexTextValue(sv.mid(p + qsizetype((uOffset + quint64(i)) * 2), 2));
            const qint64 iShift = m_uRleLength > 0 ? 8 * (iSize - 1 - i) : 8 * i;
            if (iShift >= 64) {
                bFits = bFits && uByte == 0;
                continue;
            }
            uValue |= uByte << iShift;
        }
        bFits = bFits && uOffset <= kMaxFrameChars / 2 && uValue <= kMaxFrameChars / 2 - uOffset;
        const quint64 uFrameChars = (uOffset + uValue) * 2;
        if (!bFits || uFrameChars == 0 || uFrameChars < uHeaderChars) {
            // A frame that cannot hold its own header, or longer than any frame
            // kept: drop the header and look for the next one behind it.
            const qsizetype iDrop = uHeaderChars > 0 ? qsizetype(uHeaderChars) : n - p;
            p += iDrop;
            nDropped += iDrop;
            continue;
        }
        if (quint64(n - p) < uFrameChars)
            break;
        emission(m_strBuffer.mid(p, qsizetype(uFrameChars)));
        p += qsizetype(uFrameChars);
    }
    if (nDropped > 0)
        qCDebug(lcCore).noquote()
            << "MessageCollector::collect: dropped" << nDropped / 2
            << "bytes of run-length frames that cannot hold their length field or are longer than any frame kept";
    m_strBuffer.remove(0, p);
}

void MessageCollector::cutByteStuffing(Emission &emission)
{
    const QString &buf = m_strBuffer;
    const qsizetype n = buf.size();
    // The logical buffer is strKept followed by buf[p..n): text kept in front of a
    // start marker, then what is still to be cut. strKept never holds a marker and
    // has an even length, so even positions stay even relative to p.
    QString strKept;
    qsizetype p = 0;
    qsizetype iEndFrom = qMin(m_iEndScanFrom, n);
    m_iEndScanFrom = 0;
    for (;;) {
        if (strKept.isEmpty() && p >= n) {
            m_strBuffer.clear();
            return;
        }
        qsizetype iStart = findEven(buf, m_strStart, p, p);
        qsizetype iEnd = findEven(buf, m_strEnd, p, qMax(p, iEndFrom));
        iEndFrom = 0;
        if (iEnd < 0) {
            if (iStart < 0) {
                m_strBuffer.clear();
                return;
            }
            // An incomplete frame: keep it and remember how far it holds no end marker.
            m_strBuffer = strKept + QStringView(buf).mid(p);
            m_iEndScanFrom = m_strBuffer.size() & ~qsizetype(1);
            dropOverlongFrame(m_strBuffer.size());
            return;
        }
        while (iStart >= 0 && iStart < iEnd) {
            strKept += QStringView(buf).mid(p, iStart - p);
            if (startAlwaysStuffed(m_uStart, m_uEnd, m_uEscape)) {
                for (qsizetype i = findEven(buf, m_strStart, p, iStart + 2); i >= 0 && i < iEnd;
                     i = findEven(buf, m_strStart, p, i + 2))
                    iStart = i;
            }
            emission(unstuffFrame(QStringView(buf).mid(iStart + 2, iEnd - iStart - 2), m_uEscape));
            p = iEnd + 2;
            iStart = findEven(buf, m_strStart, p, p);
            iEnd = findEven(buf, m_strEnd, p, p);
        }
        if (iEnd >= 0) {
            // An end marker without its start: drop everything up to it, then go on
            // cutting what follows.
            strKept.clear();
            p = iEnd + 2;
        }
    }
}

void MessageCollector::dropOverlongFrame(qsizetype iChars)
{
    if (iChars <= kMaxPendingChars)
        return;
    qCDebug(lcCore).noquote() << "MessageCollector::collect: dropped an unended frame of" << iChars / 2
                              << "bytes, longer than any frame kept";
    m_strBuffer.clear();
    m_baStuffed.clear();
    m_iEndScanFrom = 0;
}

bool MessageCollector::stuffedBytesPath(const Message &mInput) const
{
    return m_bCanonicalMarkers && !m_modes.bLines && m_modes.bStuffing && m_modes.bBinary && m_strBuffer.isEmpty()
           && m_baUtf8Tail.isEmpty() && mInput.m_strPayload.isEmpty() && !mInput.m_baPayload.isEmpty();
}

void MessageCollector::stuffedBytesToText()
{
    if (m_baStuffed.isEmpty())
        return;
    m_strBuffer.prepend(hexText(m_baStuffed));
    m_baStuffed.clear();
    m_iEndScanFrom = 0;
}

void MessageCollector::cutStuffedBytes(Emission &emission, const QByteArray &baPayload)
{
    // Same cutting as cutByteStuffing, one byte per marker instead of two hex digits.
    if (m_baStuffed.isEmpty())
        m_baStuffed = baPayload;
    else
        m_baStuffed += baPayload;
    // A reference of its own: a receiver may clear the buffer while frames go out.
    const QByteArray baBuf = m_baStuffed;
    const char *const pBuf = baBuf.constData();
    const qsizetype n = baBuf.size();
    const auto find = [pBuf, n](uchar uByte, qsizetype iFrom) -> qsizetype {
        if (iFrom >= n)
            return -1;
        const void *pHit = std::memchr(pBuf + iFrom, uByte, size_t(n - iFrom));
        return pHit ? static_cast<const char *>(pHit) - pBuf : -1;
    };
    QByteArray baKept;
    qsizetype p = 0;
    qsizetype iEndFrom = qMin(m_iEndScanFrom, n);
    m_iEndScanFrom = 0;
    for (;;) {
        if (baKept.isEmpty() && p >= n) {
            m_baStuffed.clear();
            return;
        }
        qsizetype iStart = find(m_uStart, p);
        qsizetype iEnd = find(m_uEnd, qMax(p, iEndFrom));
        iEndFrom = 0;
        if (iEnd < 0) {
            if (iStart < 0) {
                m_baStuffed.clear();
                return;
            }
            // An incomplete frame: keep it and remember how far it holds no end marker.
            QByteArray baRest = baKept;
            baRest.append(pBuf + p, n - p);
            m_baStuffed = baRest;
            m_iEndScanFrom = m_baStuffed.size();
            dropOverlongFrame(m_baStuffed.size() * 2);
            return;
        }
        while (iStart >= 0 && iStart < iEnd) {
            baKept.append(pBuf + p, iStart - p);
            if (startAlwaysStuffed(m_uStart, m_uEnd, m_uEscape)) {
                const void *pLast = memrchr(pBuf + iStart, m_uStart, size_t(iEnd - iStart));
                iStart = static_cast<const char *>(pLast) - pBuf;
            }
            emission(unstuffBytes(pBuf + iStart + 1, iEnd - iStart - 1, m_uEscape));
            p = iEnd + 1;
            iStart = find(m_uStart, p);
            iEnd = find(m_uEnd, p);
        }
        if (iEnd >= 0) {
            // An end marker without its start: drop everything up to it, then go on
            // cutting what follows.
            baKept.clear();
            p = iEnd + 1;
        }
    }
}

bool MessageCollector::frameSend(Message &mMsg) const
{
    if (!m_modes.bBinary) {
        // A piece of a line cut for size goes out as it is: the delimiter
        // follows the line's last piece only.
        if (m_modes.bLines && !m_modes.strSend.isEmpty() && !mMsg.m_bUnended) {
            if (!mMsg.m_strPayload.isEmpty())
                mMsg.m_strPayload += m_modes.strSend;
            else if (!mMsg.m_baPayload.isEmpty())
                mMsg.m_baPayload += m_modes.strSend.toUtf8();
        }
        return true;
    }
    if (!mMsg.m_strPayload.isEmpty()) {
        if ((mMsg.m_strPayload.size() & 1) != 0 || !isHexText(mMsg.m_strPayload)) {
            qCDebug(lcCore).noquote() << "MessageCollector::frameSend: dropped, not even-length hexadecimal text:"
                               << mMsg.m_strPayload.left(64);
            return false;
        }
        mMsg.m_baPayload = QByteArray::fromHex(mMsg.m_strPayload.toLatin1());
        mMsg.m_strPayload.clear();
    }
    QByteArray &baPayload = mMsg.m_baPayload;
    if (baPayload.isEmpty())
        return false;
    if (m_modes.bRunLength) {
        if (baPayload.size() > 0xFFFF) {
            qCDebug(lcCore).noquote() << "MessageCollector::frameSend: dropped, payload of" << baPayload.size()
                               << "bytes does not fit the 16-bit length field";
            return false;
        }
        const quint16 uCount = quint16(baPayload.size());
        baPayload.prepend(char(uCount & 0xFF));
        baPayload.prepend(char(uCount >> 8));
    }
    if (m_modes.bStuffing) {
        QByteArray baStuffed;
        baStuffed.reserve(baPayload.size() * 2 + 2);
        baStuffed.append(char(m_uStart));
        for (char c : std::as_const(baPayload)) {
            const uchar b = uchar(c);
            if (b == m_uEscape) {
                baStuffed.append(char(m_uEscape));
                baStuffed.append('\0');
            } else if (b >= m_uStart && b <= m_uEnd) {
                baStuffed.append(char(m_uEscape));
                baStuffed.append(char(uchar(b - m_uEscape)));
            } else {
                baStuffed.append(c);
            }
        }
        baStuffed.append(char(m_uEnd));
        baPayload = baStuffed;
    }
    return true;
}
