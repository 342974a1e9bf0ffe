// Text forms of a decoded DLT message: header line, payload line, argument values
// and storage times.

#include "dlt/decodeddltmessage.h"

#include "core/asciitext.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// Bytes of the payload from iOffset on, at most 256.
QByteArray payloadTail(const QByteArray &baPayload, int iOffset)
{
    if (iOffset >= baPayload.size())
        return QByteArray();
    return baPayload.mid(iOffset, 256);
}

// strftime "%Y/%m/%d %H:%M:%S" of a local time; the last second converted is kept,
// since a stream shows the same second many times.
QString localTimeText(qint64 tSeconds)
{
    struct Cache
    {
        qint64 tSeconds = -1;
        QString str;
        bool bValid = false;
    };
    thread_local Cache cache;
    if (cache.bValid && cache.tSeconds == tSeconds)
        return cache.str;
    const time_t t = time_t(tSeconds);
    struct tm tmLocal;
    char szBuffer[64];
    QString str;
    if (localtime_r(&t, &tmLocal) && std::strftime(szBuffer, sizeof szBuffer, "%Y/%m/%d %H:%M:%S", &tmLocal) > 0)
        str = QString::fromLatin1(szBuffer);
    cache.tSeconds = tSeconds;
    cache.str = str;
    cache.bValid = true;
    return str;
}

// The bytes decoded as UTF-8 (as QString::fromUtf8 decodes them), appended:
// their ASCII beginning widened in place, the rest decoded.
void appendUtf8(QString &str, const char *p, qsizetype n)
{
    if (n <= 0)
        return;
    const qsizetype iOld = str.size();
    str.resize(iOld + n);
    const qsizetype iAscii = widenAsciiPrefix(p, n, reinterpret_cast<char16_t *>(str.data()) + iOld);
    if (iAscii == n)
        return;
    str.truncate(iOld + iAscii);
    str += QString::fromUtf8(p + iAscii, n - iAscii);
}

// The value is exactly (10 uDigits + 5) * 10^(iExponent - 6): half-way
// between uDigits * 10^(iExponent - 5) and the next number of six digits.
// dMagnitude is positive and finite.
bool isHalfWay(double dMagnitude, quint64 uDigits, int iExponent)
{
    using Wide = unsigned __int128;
    // dMagnitude = m * 2^e, m of 53 bits at most.
    int iBinary = 0;
    const Wide m = Wide(quint64(std::ldexp(std::frexp(dMagnitude, &iBinary), 53)));
    const int e = iBinary - 53;
    const quint64 uHalf = 10 * uDigits + 5;
    const int a = iExponent - 6;
    if (a >= 0) {
        // m * 2^e = uHalf * 5^a * 2^a: 5^a must fit beside m's 53 bits.
        if (a > 22)
            return false;
        Wide r = uHalf;
        for (int i = 0; i < a; ++i)
            r *= 5;
        const int s = e - a;
        if (s >= 0)
            return s <= 30 && (m << s) == r;
        return -s < 64 && (m & ((Wide(1) << -s) - 1)) == 0 && (m >> -s) == r;
    }
    // m * 5^k * 2^(e + k) = uHalf: 5^k divides uHalf, below 10^7.
    const int k = -a;
    if (k > 10)
        return false;
    Wide p = m;
    for (int i = 0; i < k; ++i)
        p *= 5;
    const int t = e + k;
    if (t >= 0)
        return t <= 24 && (p << t) == Wide(uHalf);
    return -t < 100 && (p & ((Wide(1) << -t) - 1)) == 0 && (p >> -t) == Wide(uHalf);
}

// The six significant digits of a positive finite value, rounded half away
// from zero (*puDigits, 100000 to 999999), and the decimal exponent of the
// first. Values of a usual size by one scaling by an exact power of ten,
// where the error it makes cannot cross a rounding boundary; the others from
// their exact digits.
void sixDigits(double dMagnitude, quint64 *puDigits, int *piExponent)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (dMagnitude >= 1e-17 && dMagnitude < 1e22) {
        int iExponent = 0;
        if (dMagnitude >= 1) {
            while (iExponent < 21 && dMagnitude >= kPowers[iExponent + 1])
                ++iExponent;
        } else {
            while (iExponent > -17 && dMagnitude * kPowers[-iExponent] < 1)
                --iExponent;
        }
        // One rounding: at most 2^-53 of the result off, far below 1e-9.
        const int iScale = 5 - iExponent;
        const double dScaled = iScale >= 0 ? dMagnitude * kPowers[iScale] : dMagnitude / kPowers[-iScale];
        const double dFloor = std::floor(dScaled);
        const double dFraction = dScaled - dFloor;
        if (dScaled >= 1e5 && dScaled < 1e6 && std::fabs(dFraction - 0.5) > 1e-9) {
            quint64 uDigits = quint64(dFloor) + (dFraction > 0.5 ? 1 : 0);
            if (uDigits == 1000000) {
                uDigits = 100000;
                ++iExponent;
            }
            *puDigits = uDigits;
            *piExponent = iExponent;
            return;
        }
    }
    // The exact value's digits, half-way rounded to even: "d.ddddde[+-]xx[x]".
    char szSci[32];
    const auto result = std::to_chars(szSci, szSci + sizeof szSci, dMagnitude, std::chars_format::scientific, 5);
    quint64 uDigits = quint64(szSci[0] - '0');
    for (int i = 2; i < 7; ++i)
        uDigits = 10 * uDigits + quint64(szSci[i] - '0');
    int iExponent = 0;
    for (const char *p = szSci + 9; p < result.ptr; ++p)
        iExponent = 10 * iExponent + (*p - '0');
    if (szSci[8] == '-')
        iExponent = -iExponent;
    // Half-way goes up; an even last digit is below it (no carry: it is at most 8).
    if (uDigits % 2 == 0 && isHalfWay(dMagnitude, uDigits, iExponent))
        ++uDigits;
    *puDigits = uDigits;
    *piExponent = iExponent;
}

// A number in general format with six significant digits, as
// QString::number(value, 'g', -1) writes it: fixed from 1e-4 to below 1e6,
// otherwise with an exponent of at least two digits; trailing zeros dropped,
// half-way rounded away from zero, zero without a sign.
void appendFloat(QString &str, double dValue)
{
    if (std::isnan(dValue)) {
        str += QLatin1String("nan");
        return;
    }
    if (std::isinf(dValue)) {
        str += dValue < 0 ? QLatin1String("-inf") : QLatin1String("inf");
        return;
    }
    if (dValue == 0) {
        str += QLatin1Char('0');
        return;
    }
    quint64 uDigits = 0;
    int iExponent = 0;
    sixDigits(std::fabs(dValue), &uDigits, &iExponent);
    char szDigits[6];
    for (int i = 5; i >= 0; --i) {
        szDigits[i] = char('0' + uDigits % 10);
        uDigits /= 10;
    }
    int n = 6;
    while (n > 1 && szDigits[n - 1] == '0')
        --n;
    char szText[32];
    char *p = szText;
    if (dValue < 0)
        *p++ = '-';
    if (iExponent < -4 || iExponent >= 6) {
        *p++ = szDigits[0];
        if (n > 1)
            *p++ = '.';
        p = std::copy(szDigits + 1, szDigits + n, p);
        *p++ = 'e';
        *p++ = iExponent < 0 ? '-' : '+';
        int iAbs = iExponent < 0 ? -iExponent : iExponent;
        if (iAbs >= 100) {
            *p++ = char('0' + iAbs / 100);
            iAbs %= 100;
        }
        *p++ = char('0' + iAbs / 10);
        *p++ = char('0' + iAbs % 10);
    } else if (iExponent < 0) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -iExponent - 1, '0');
        p = std::copy(szDigits, szDigits + n, p);
    } else {
        for (int i = 0; i <= iExponent; ++i)
            *p++ = i < n ? szDigits[i] : '0';
        if (n > iExponent + 1) {
            *p++ = '.';
            p = std::copy(szDigits + iExponent + 1, szDigits + n, p);
        }
    }
    str += QLatin1String(szText, p - szText);
}

// Writes a line's fields straight into the room at the end of a text, which
// it grows by at most the room it was given: one resize before and one after,
// instead of one append per field.
class TextWriter
{
public:
    TextWriter(QString &str, qsizetype iRoom)
        : m_str(str)
        , m_iStart(str.size())
    {
        m_str.resize(m_iStart + iRoom);
        m_p = reinterpret_cast<char16_t *>(m_str.data()) + m_iStart;
    }
    ~TextWriter() { m_str.resize(m_p - reinterpret_cast<const char16_t *>(m_str.constData())); }
    TextWriter(const TextWriter &) = delete;
    TextWriter &operator=(const TextWriter &) = delete;

    void put(char16_t c) { *m_p++ = c; }
    void put(QStringView text)
    {
        const auto *p = reinterpret_cast<const char16_t *>(text.data());
        const qsizetype n = text.size();
        // Ids, names and times without a call: eight or four code units at a
        // time, the last ones over some already copied.
        if (n >= 8 && n <= 32) {
            for (qsizetype i = 0; i + 8 < n; i += 8)
                std::memcpy(m_p + i, p + i, 16);
            std::memcpy(m_p + n - 8, p + n - 8, 16);
        } else if (n >= 4 && n < 8) {
            std::memcpy(m_p, p, 8);
            std::memcpy(m_p + n - 4, p + n - 4, 8);
        } else if (n < 4) {
            for (qsizetype i = 0; i < n; ++i)
                m_p[i] = p[i];
        } else {
            std::copy_n(p, n, m_p);
        }
        m_p += n;
    }
    void putLatin1(const char *psz)
    {
        for (; psz && *psz; ++psz)
            *m_p++ = char16_t(uchar(*psz));
    }
    // The decimal digits of uValue, at least iDigits (at most 20) with leading zeros.
    void putNumber(quint64 uValue, int iDigits = 1)
    {
        // Written from its end in place: the width is counted first.
        int nDigits = 1;
        for (quint64 u = uValue; u >= 10; u /= 10)
            ++nDigits;
        char16_t *const pEnd = m_p + std::max(nDigits, std::min(iDigits, 24));
        char16_t *p = pEnd;
        do {
            *--p = char16_t(u'0' + uValue % 10);
            uValue /= 10;
        } while (uValue > 0);
        while (p > m_p)
            *--p = u'0';
        m_p = pEnd;
    }

private:
    QString &m_str;
    const qsizetype m_iStart;
    char16_t *m_p;
};

// The decimal digits of uValue, at least iDigits (at most 20) with leading zeros.
void appendPadded(QString &str, quint64 uValue, int iDigits)
{
    TextWriter out(str, 24);
    out.putNumber(uValue, iDigits);
}

// A signed value as QString::number writes it.
void appendSigned(QString &str, qint64 iValue)
{
    TextWriter out(str, 24);
    if (iValue < 0) {
        out.put(u'-');
        out.putNumber(0 - quint64(iValue));
    } else {
        out.putNumber(quint64(iValue));
    }
}

} // namespace

QString DecodedDltMessage::storageTimeText() const
{
    return localTimeText(m_tStorageSeconds);
}

QString DecodedDltMessage::storageTimeTextUtc(int iOffsetSeconds, bool bDaylightSaving) const
{
    const qint64 tSeconds = m_tStorageSeconds + iOffsetSeconds + (bDaylightSaving ? 3600 : 0);
    const QDateTime t = QDateTime::fromSecsSinceEpoch(tSeconds, Qt::UTC);
    if (!t.isValid() || !t.date().isValid() || !t.time().isValid())
        return QStringLiteral("Invalid date");
    return t.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

QString DecodedDltMessage::headerText() const
{
    QString str;
    str.reserve(1024);
    appendHeaderText(str);
    return str;
}

void DecodedDltMessage::appendHeaderText(QString &str) const
{
    const QString strTime = localTimeText(m_tStorageSeconds);
    const QString strType = typeName();
    const QString strMode = modeName();
    // The texts, ten numbers of up to 20 digits, blanks and points, a subtype name.
    const qsizetype iRoom = strTime.size() + m_strEcuId.size() + m_strApplicationId.size()
        + m_strContextId.size() + strType.size() + strMode.size() + 10 * 20 + 16 + 16;
    TextWriter out(str, iRoom);
    out.put(strTime);
    out.put(u'.');
    out.putNumber(m_uStorageMicroseconds, 6);
    out.put(u' ');
    out.putNumber(m_uTimestamp / 10000);
    out.put(u'.');
    out.putNumber(m_uTimestamp % 10000, 4);
    out.put(u' ');
    out.putNumber(m_uMessageCounter);
    out.put(u' ');
    out.put(m_strEcuId);
    out.put(u' ');
    out.put(m_strApplicationId);
    out.put(u' ');
    out.put(m_strContextId);
    out.put(u' ');
    out.putNumber(m_uSessionId);
    out.put(u' ');
    out.put(strType);
    out.put(u' ');
    out.putLatin1(subtypeNameLatin1(m_eType, m_iSubtype));
    out.put(u' ');
    out.put(strMode);
    out.put(u' ');
    out.putNumber(noar());
}

QString DecodedDltMessage::payloadText() const
{
    QString str;
    str.reserve(1024);
    appendPayloadText(str);
    return str;
}

void DecodedDltMessage::appendPayloadText(QString &str) const
{
    const bool bBig = m_eByteOrder == DltBigEndian;
    if (m_eType == DltTypeControl && m_iSubtype == 2) {
        if (m_uServiceId == 0xF04) {
            str += QLatin1String("MARKER");
            return;
        }
        str += QLatin1Char('[') + serviceName() + QLatin1Char(' ') + returnValueName() + QLatin1String("] ");
        const char *p = m_baPayload.constData();
        if (m_uServiceId == 19) {
            str += QString::fromLatin1(payloadTail(m_baPayload, 9));
        } else if (m_uServiceId == 0xF02 && m_baPayload.size() == 10) {
            const char cState = p[5];
            str += cState == 1 ? QLatin1String("disconnected")
                : cState == 2  ? QLatin1String("connected")
                               : QLatin1String("unknown");
            str += QLatin1Char(' ') + QString::fromUtf8(p + 6, 4);
        } else if (m_uServiceId == 0xF03 && m_baPayload.size() == 10) {
            const qint32 iOffset = bBig ? qFromBigEndian<qint32>(p + 5) : qFromLittleEndian<qint32>(p + 5);
            str += QStringLiteral("%1 s").arg(iOffset);
            str += QStringLiteral(" %1").arg(p[9] != 0 ? QStringLiteral("DST") : QString());
        } else {
            str += hexDump(payloadTail(m_baPayload, 5));
        }
        return;
    }
    if (m_eType == DltTypeControl) {
        str += QLatin1Char('[') + serviceName() + QLatin1String("] ");
        str += hexDump(payloadTail(m_baPayload, 4));
        return;
    }
    if (m_eMode == DltModeNonVerbose && noar() == 0) {
        str += QLatin1Char('[');
        appendPadded(str, m_uMessageId, 1);
        str += QLatin1String("] ");
        if (m_baPayload.size() > 4) {
            const QByteArray baRest = payloadTail(m_baPayload, 4);
            str += dumpText(baRest, false, false, true, 16, 1024, false);
            str += QLatin1Char('|');
            str += hexDump(baRest);
        }
        return;
    }
    for (int i = 0; i < m_lArguments.size(); ++i) {
        if (i > 0)
            str += QLatin1Char(' ');
        m_lArguments.at(i).appendText(str, false);
    }
}

QString DecodedDltArgument::toText(bool bRawHex) const
{
    QString str;
    appendText(str, bRawHex);
    return str;
}

void DecodedDltArgument::appendText(QString &str, bool bRawHex) const
{
    if (bRawHex) {
        str += hexDump(m_baData);
        return;
    }
    const bool bBig = bigEndian();
    const char *p = m_baData.constData();
    const qsizetype iSize = m_baData.size();
    // A number cut off at the payload end is shorter than its type length says.
    if ((m_eType == DltArgumentSignedInteger || m_eType == DltArgumentUnsignedInteger || m_eType == DltArgumentFloat)
        && (m_uTypeInfo & TypeLengthMask) >= 1 && (m_uTypeInfo & TypeLengthMask) <= 5
        && iSize < (qsizetype(1) << ((m_uTypeInfo & TypeLengthMask) - 1))) {
        str += QLatin1Char('?');
        return;
    }
    switch (m_eType) {
    case DltArgumentString:
        appendUtf8(str, p, iSize);
        return;
    case DltArgumentUtf8String:
        appendUtf8(str, p, qsizetype(qstrnlen(p, size_t(iSize))));
        return;
    case DltArgumentBool:
        if (iSize == 0)
            str += QLatin1Char('?');
        else
            str += p[0] != 0 ? QLatin1String("true") : QLatin1String("false");
        return;
    case DltArgumentSignedInteger:
        switch (iSize) {
        case 1:
            appendSigned(str, qint8(p[0]));
            return;
        case 2:
            appendSigned(str, bBig ? qFromBigEndian<qint16>(p) : qFromLittleEndian<qint16>(p));
            return;
        case 4:
            appendSigned(str, bBig ? qFromBigEndian<qint32>(p) : qFromLittleEndian<qint32>(p));
            return;
        case 8:
            appendSigned(str, bBig ? qFromBigEndian<qint64>(p) : qFromLittleEndian<qint64>(p));
            return;
        default:
            str += QLatin1Char('?');
            return;
        }
    case DltArgumentUnsignedInteger: {
        const quint32 uCoding = m_uTypeInfo & CodingMask;
        const quint32 uLength = m_uTypeInfo & TypeLengthMask;
        if (uCoding == CodingHex || uCoding == CodingBinary) {
            int iWidth = 0;
            if (uCoding == CodingHex && uLength >= 1 && uLength <= 4)
                iWidth = 1 << (uLength - 1);
            else if (uCoding == CodingBinary && (uLength == 1 || uLength == 2))
                iWidth = int(uLength);
            if (iWidth == 0)
                return;
            if (iSize < iWidth) {
                str += QLatin1Char('?');
                return;
            }
            QByteArray baValue = m_baData.left(iWidth);
            if (bBig)
                reverseBytes(baValue);
            str += bytesToText(baValue, uCoding == CodingHex ? TextHex : TextBinary, iWidth);
            return;
        }
        switch (iSize) {
        case 1:
            appendPadded(str, uchar(p[0]), 1);
            return;
        case 2:
            appendPadded(str, bBig ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p), 1);
            return;
        case 4:
            appendPadded(str, bBig ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p), 1);
            return;
        case 8:
            appendPadded(str, bBig ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p), 1);
            return;
        default:
            str += QLatin1Char('?');
            return;
        }
    }
    case DltArgumentFloat:
        if (iSize == 4)
            appendFloat(str, double(bBig ? qFromBigEndian<float>(p) : qFromLittleEndian<float>(p)));
        else if (iSize == 8)
            appendFloat(str, bBig ? qFromBigEndian<double>(p) : qFromLittleEndian<double>(p));
        else
            str += QLatin1Char('?');
        return;
    case DltArgumentRawData:
        str += hexDump(m_baData);
        return;
    default:
        str += QLatin1Char('?');
        return;
    }
}
