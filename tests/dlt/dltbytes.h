#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

// Builders of DLT wire bytes for the tests, written from the wire layout alone.

// Hexadecimal text to bytes; blanks are skipped, "'text'" inserts the characters.
inline QByteArray hexBytes(const char *pszHex)
{
    QByteArray baOut;
    const QByteArray baIn(pszHex);
    for (qsizetype i = 0; i < baIn.size();) {
        if (baIn.at(i) == '\'') {
            const qsizetype iEnd = baIn.indexOf('\'', i + 1);
            baOut += baIn.mid(i + 1, iEnd - i - 1);
            i = iEnd + 1;
            continue;
        }
        qsizetype j = i;
        while (j < baIn.size() && baIn.at(j) != '\'')
            ++j;
        baOut += QByteArray::fromHex(baIn.mid(i, j - i));
        i = j;
    }
    return baOut;
}

template<typename T>
QByteArray word(T u, bool bBig)
{
    QByteArray ba(sizeof(T), '\0');
    if (bBig)
        qToBigEndian(u, ba.data());
    else
        qToLittleEndian(u, ba.data());
    return ba;
}

inline QByteArray word32(quint32 u, bool bBig)
{
    return word(u, bBig);
}

inline QByteArray word16(quint16 u, bool bBig)
{
    return word(u, bBig);
}

// Verbose string argument (type info 0x200 plus the UTF-8 coding when asked).
inline QByteArray stringArgument(const QByteArray &baText, bool bBig = false, bool bUtf8 = false)
{
    return word32(bUtf8 ? 0x8200 : 0x200, bBig) + word16(quint16(baText.size()), bBig) + baText;
}

inline QByteArray uint32Argument(quint32 u, bool bBig = false)
{
    return word32(0x43, bBig) + word32(u, bBig);
}

inline QByteArray int32Argument(qint32 i, bool bBig = false)
{
    return word32(0x23, bBig) + word32(quint32(i), bBig);
}

// A verbose message: HTYP with extended header, ECU id, session id and timestamp.
inline QByteArray verboseMessage(quint8 uCounter, const QList<QByteArray> &lArguments, bool bBig = false,
                                 const QByteArray &baApplication = "APP1", const QByteArray &baContext = "CON1",
                                 quint8 uMsin = 0x41, quint32 uTimestamp = 0)
{
    QByteArray baPayload;
    for (const QByteArray &ba : lArguments)
        baPayload += ba;
    QByteArray ba;
    ba += char(bBig ? 0x3F : 0x3D);
    ba += char(uCounter);
    ba += word16(quint16(26 + baPayload.size()), true);
    ba += "ECU1";
    ba += word32(0, true);
    ba += word32(uTimestamp, true);
    ba += char(uMsin);
    ba += char(lArguments.size());
    ba += baApplication.leftJustified(4, '\0', true);
    ba += baContext.leftJustified(4, '\0', true);
    return ba + baPayload;
}

// A non-verbose message without extended header: the message id, then raw bytes.
inline QByteArray nonVerboseMessage(quint32 uMessageId, const QByteArray &baData, bool bBig = false)
{
    const QByteArray baPayload = word32(uMessageId, bBig) + baData;
    QByteArray ba;
    ba += char(bBig ? 0x22 : 0x20);
    ba += char(0);
    ba += word16(quint16(4 + baPayload.size()), true);
    return ba + baPayload;
}
