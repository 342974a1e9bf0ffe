/*
 * Turns payload bytes into text and reverses byte ranges, keeping no state between calls. Numbers
 * are read as little-endian, so a caller holding big-endian data reverses the bytes first and then
 * asks for the text. Input that does not fit the request gives an empty text or false.
 */
#include "dlt/dltrecordbase.h"

#include <algorithm>

namespace {

const char kHexDigits[] = "0123456789abcdef";

// Goes from the last byte, the most significant one, to the first: the bytes 34 12 at width 2 give
// 0x12, then 0x1234. The caller has checked that iWidth bytes are there; more than eight would not
// fit the result.
quint64 littleEndianValue(const QByteArray &baData, int iWidth)
{
    quint64 uValue = 0;
    for (int i = iWidth - 1; i >= 0; --i)
        uValue = (uValue << 8) | uchar(baData.at(i));
    return uValue;
}

// Binary digits of the low iDigits bits, a blank after every four.
QString groupedBinary(quint64 uValue, int iDigits)
{
    QString str;
    str.reserve(iDigits + iDigits / 4);
    for (int i = iDigits - 1; i >= 0; --i) {
        str += QLatin1Char((uValue >> i) & 1 ? '1' : '0');
        // Bit 0 gets no blank after it: 0xA5 with eight digits becomes 1010 0101.
        if (i % 4 == 0 && i > 0)
            str += QLatin1Char(' ');
    }
    return str;
}

} // namespace

bool DltRecordBase::reverseBytes(QByteArray &baData, int iCount, int iStart)
{
    const qsizetype iSize = baData.size();
    if (iStart < 0 || iStart >= iSize)
        return false;
    if (iCount == -1)
        iCount = int(iSize - iStart);
    // The sum is formed in qsizetype, so a large count cannot overflow int and slip through.
    if (iCount < 0 || qsizetype(iStart) + iCount > iSize)
        return false;
    // data() detaches a shared array, so other copies keep their byte order.
    char *pData = baData.data();
    std::reverse(pData + iStart, pData + iStart + iCount);
    return true;
}

QString DltRecordBase::hexDump(const char *pData, qsizetype iSize)
{
    if (iSize <= 0)
        return QString();
    // Two digits per byte and a blank between bytes: 3 bytes take 8 characters. The text starts
    // uninitialised, so the loop must fill exactly this many.
    QString str(iSize * 3 - 1, Qt::Uninitialized);
    QChar *pOut = str.data();
    for (qsizetype i = 0; i < iSize; ++i) {
        // Unsigned, since a byte from 0x80 up could otherwise give a negative index into the
        // digits.
        const uchar c = uchar(pData[i]);
        if (i > 0)
            *pOut++ = QLatin1Char(' ');
        *pOut++ = QLatin1Char(kHexDigits[c >> 4]);
        *pOut++ = QLatin1Char(kHexDigits[c & 0x0f]);
    }
    return str;
}

QString DltRecordBase::bytesToText(const QByteArray &baData, int iForm, int iWidth)
{
    switch (iForm) {
    case TextHex:
        if (iWidth == WidthAll)
            return hexDump(baData);
        if (iWidth != 1 && iWidth != 2 && iWidth != 4 && iWidth != 8)
            return QString();
        if (baData.size() < iWidth)
            return QString();
        // Padded to two digits per byte: the bytes 01 00 at width 2 give 0x0001.
        return QStringLiteral("0x%1").arg(littleEndianValue(baData, iWidth), iWidth * 2, 16, QLatin1Char('0'));
    case TextLatin1:
        return QString::fromLatin1(baData);
    case TextBinary:
        if (baData.isEmpty())
            return QString();
        if (iWidth == 1)
            return QStringLiteral("0b") + groupedBinary(uchar(baData.at(0)), 8);
        if (baData.size() < 2)
            return QString();
        return QStringLiteral("0b") + groupedBinary(littleEndianValue(baData, 2), 16);
    default:
        return QString();
    }
}

QString DltRecordBase::dumpText(const QByteArray &baData, bool bWithOffsets, bool bWithHex, bool bWithAscii,
                                int iGroupSize, int iBytesPerLine, bool bHtml)
{
    QString str;
    str.reserve(baData.size() + 1024);
    if (bHtml)
        str += QLatin1String("<html><body><pre>");
    // A step below 1 would keep the line loop from advancing.
    if (iBytesPerLine < 1)
        iBytesPerLine = 16;
    const qsizetype iSize = baData.size();
    for (qsizetype iLine = 0; iLine < iSize; iLine += iBytesPerLine) {
        const qsizetype iEnd = std::min(iSize, iLine + iBytesPerLine);
        if (iLine > 0)
            str += bHtml ? QLatin1String("<BR>") : QLatin1String("\n");
        if (bWithOffsets)
            str += QStringLiteral("%1: ").arg(iLine, 4, 16, QLatin1Char('0'));
        if (bWithHex) {
            for (qsizetype i = iLine; i < iEnd; ++i) {
                // With a group size of 8 the ninth byte of a line gets two blanks in front; a size
                // of 0 or below never matches.
                if (i > iLine)
                    str += (i - iLine == iGroupSize) ? QLatin1String("  ") : QLatin1String(" ");
                const uchar c = uchar(baData.at(i));
                str += QLatin1Char(kHexDigits[c >> 4]);
                str += QLatin1Char(kHexDigits[c & 0x0f]);
            }
        }
        if (bWithAscii) {
            str += QLatin1Char(' ');
            for (qsizetype i = iLine; i < iEnd; ++i) {
                const uchar c = uchar(baData.at(i));
                if (bHtml && c == '<')
                    str += QLatin1String("&lt;");
                else if (bHtml && c == '>')
                    str += QLatin1String("&gt;");
                else
                    str += QLatin1Char(c >= 0x20 && c <= 0x7e ? char(c) : '-');
            }
        }
    }
    if (bHtml)
        str += QLatin1String("</pre></body></html>");
    return str;
}
