/*
 * Turns raw bytes into hexadecimal text and number text into integers, keeping no state between
 * calls.
 */
#pragma once

#include <QByteArray>
#include <QString>

// Hexadecimal text of frame bytes, two digits per byte, no separator.
inline void appendHex(QString &strTo, const char *pData, qsizetype iCount, bool bUpperCase)
{
    static const char s_szLower[] = "0123456789abcdef";
    static const char s_szUpper[] = "0123456789ABCDEF";
    const char *pDigits = bUpperCase ? s_szUpper : s_szLower;
    const qsizetype iStart = strTo.size();
    strTo.resize(iStart + 2 * iCount);
    // Taken after resize(), which may move the text to new memory.
    QChar *pOut = strTo.data() + iStart;
    for (qsizetype i = 0; i < iCount; ++i) {
        // A plain char may be negative and would give a negative table index; as uchar, 0xa5
        // yields the digits a and 5.
        const uchar u = uchar(pData[i]);
        *pOut++ = QLatin1Char(pDigits[u >> 4]);
        *pOut++ = QLatin1Char(pDigits[u & 0x0f]);
    }
}

inline QString toHex(const QByteArray &aBytes, bool bUpperCase)
{
    QString str;
    appendHex(str, aBytes.constData(), aBytes.size(), bUpperCase);
    return str;
}

// A catalog number: 0 when the text is none.
inline quint64 unsignedOrZero(const QString &strText, int iBase)
{
    bool bOk = false;
    const quint64 u = strText.toULongLong(&bOk, iBase);
    // A result of 0 can thus mean a real zero or a failed conversion.
    return bOk ? u : 0;
}
