#include "dlt/dltlinedecoder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// The decoders' mode argument: decode for display.
constexpr int DecodeForDisplay = 1;

QString fileState(const QFileInfo &info)
{
    return info.exists() ? QStringLiteral("%1 %2 %3\n")
                               .arg(info.fileName())
                               .arg(info.size())
                               .arg(info.lastModified().toMSecsSinceEpoch())
                         : QStringLiteral("-\n");
}

// What a FIBEX path names as the catalogue reader finds it.
QString fibexState(const QString &strPath)
{
    const QFileInfo info(strPath);
    QString strState = strPath + QLatin1Char('\n') + fileState(info);
    if (info.isDir()) {
        const QFileInfoList lFiles =
            QDir(strPath).entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &file : lFiles)
            strState += fileState(file);
    }
    return strState;
}
} // namespace

DltLineDecoder::FibexLoad DltLineDecoder::loadFibexIfChanged(const QString &strPath)
{
    QString strState = fibexState(strPath);
    if (strState == m_strFibexState)
        return FibexUnchanged;
    m_strFibexState = std::move(strState);
    return loadFibex(strPath) ? FibexLoaded : FibexFailed;
}

QByteArray DltLineDecoder::streamBytes(const Message &mMsg)
{
    if (!mMsg.m_strPayload.isEmpty())
        return hexBytes(mMsg.m_strPayload);
    return mMsg.m_baPayload;
}

namespace {

// The value of a hex digit, -1 for any other code unit.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

#ifdef __SSE2__
// Sixteen code units from p as the nibbles of sixteen bytes; false when one of
// them is not a hex digit.
bool nibbles16(const char16_t *p, __m128i &nibbles)
{
    // Code units above 0xFF saturate to 0xFF, which is no digit.
    const __m128i c = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)));
    // '0' to '9', and 'a' to 'f' of either case, moved to the lowest signed
    // bytes: each range is one signed comparison.
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(char(0x80 - '0'))),
                                         _mm_set1_epi8(char(0x80 + 10)));
    const __m128i letter =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8(char(0x80 - 'a'))),
                       _mm_set1_epi8(char(0x80 + 6)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF)
        return false;
    // A digit's low four bits are its value; a letter's are 1 to 6, nine below it.
    nibbles = _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
    return true;
}

// The nibbles of sixteen digits as the eight bytes they pair into, in the
// low half of each 16-bit lane (its high half zero).
__m128i pairedNibbles(__m128i nibbles)
{
    // Each 16-bit lane holds the high nibble in its low byte.
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
                        _mm_srli_epi16(nibbles, 8));
}
#endif

// Removes every carriage return and line feed from the text, in one pass.
void removeLineBreaks(QString &str)
{
    const auto *p = reinterpret_cast<const char16_t *>(str.constData());
    const qsizetype n = str.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Texts without either, eight code units at a time.
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf))) != 0)
            break;
    }
#endif
    while (i < n && p[i] != u'\r' && p[i] != u'\n')
        ++i;
    if (i == n)
        return;
    auto *pOut = reinterpret_cast<char16_t *>(str.data());
    qsizetype iOut = i;
    for (; i < n; ++i) {
        if (pOut[i] != u'\r' && pOut[i] != u'\n')
            pOut[iOut++] = pOut[i];
    }
    str.truncate(iOut);
}

} // namespace

QByteArray DltLineDecoder::hexBytes(QStringView text)
{
    const auto *p = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype n = text.size();
    if (n % 2 == 0) {
        // Pairs of digits only: read straight through.
        QByteArray baBytes(n / 2, Qt::Uninitialized);
        auto *pOut = reinterpret_cast<uchar *>(baBytes.data());
        qsizetype i = 0;
        bool bDigits = true;
#ifdef __SSE2__
        // Thirty-two digits into sixteen bytes at a time, then sixteen; the
        // last sixteen of a longer text over some already read.
        __m128i first, second;
        for (; i + 32 <= n && nibbles16(p + i, first) && nibbles16(p + i + 16, second); i += 32)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + i / 2),
                             _mm_packus_epi16(pairedNibbles(first), pairedNibbles(second)));
        for (; i + 16 <= n && nibbles16(p + i, first); i += 16)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(pOut + i / 2),
                             _mm_packus_epi16(pairedNibbles(first), pairedNibbles(first)));
        if (i < n && i + 16 > n && n >= 16 && nibbles16(p + n - 16, first)) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(pOut + (n - 16) / 2),
                             _mm_packus_epi16(pairedNibbles(first), pairedNibbles(first)));
            i = n;
        }
#endif
        for (; bDigits && i < n; i += 2) {
            const int iHigh = hexValue(p[i]);
            const int iLow = hexValue(p[i + 1]);
            if (iHigh < 0 || iLow < 0)
                bDigits = false;
            else
                pOut[i / 2] = uchar(iHigh << 4 | iLow);
        }
        if (bDigits)
            return baBytes;
    }
    // Anything else: the digits alone, paired from the end.
    QByteArray baBytes((n + 1) / 2, Qt::Uninitialized);
    auto *pEnd = reinterpret_cast<uchar *>(baBytes.data()) + baBytes.size();
    auto *pOut = pEnd;
    bool bLow = true;
    for (qsizetype i = n - 1; i >= 0; --i) {
        const int iValue = hexValue(p[i]);
        if (iValue < 0)
            continue;
        if (bLow)
            *--pOut = uchar(iValue);
        else
            *pOut |= uchar(iValue << 4);
        bLow = !bLow;
    }
    baBytes.remove(0, pOut - reinterpret_cast<uchar *>(baBytes.data()));
    return baBytes;
}

QString DltLineDecoder::line(DecodedDltMessage &message)
{
    if (m_plugin.acceptsMessage(message, DecodeForDisplay))
        m_plugin.decodeMessage(message, DecodeForDisplay);
    m_strLine.resize(0);
    if (m_strLine.capacity() < 1024)
        m_strLine.reserve(1024);
    message.appendHeaderText(m_strLine);
    m_strLine += QLatin1Char(' ');
    message.appendPayloadText(m_strLine);
    removeLineBreaks(m_strLine);
    // The line in room of its own size; the room here is kept for the next.
    return QString(m_strLine.constData(), m_strLine.size());
}
