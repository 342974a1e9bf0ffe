// Text forms of a decoded DLT message: header line, payload line, argument values
// and storage times.

#include "dlt/decodeddltmessage.h"

#include <QDateTime>
#include <QtEndian>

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

void appendPadded(QString &str, quint64 uValue, int iDigits)
{
    char sz[24];
    int n = 0;
    do {
        sz[n++] = char('0' + uValue % 10);
        uValue /= 10;
    } while (uValue > 0);
    for (int i = n; i < iDigits; ++i)
        str += QLatin1Char('0');
    while (n > 0)
        str += QLatin1Char(sz[--n]);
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
    str += localTimeText(m_tStorageSeconds);
    str += QLatin1Char('.');
    appendPadded(str, m_uStorageMicroseconds, 6);
    str += QLatin1Char(' ');
    appendPadded(str, m_uTimestamp / 10000, 1);
    str += QLatin1Char('.');
    appendPadded(str, m_uTimestamp % 10000, 4);
    str += QLatin1Char(' ');
    appendPadded(str, m_uMessageCounter, 1);
    str += QLatin1Char(' ');
    str += m_strEcuId;
    str += QLatin1Char(' ');
    str += m_strApplicationId;
    str += QLatin1Char(' ');
    str += m_strContextId;
    str += QLatin1Char(' ');
    appendPadded(str, m_uSessionId, 1);
    str += QLatin1Char(' ');
    str += typeName();
    str += QLatin1Char(' ');
    str += subtypeName();
    str += QLatin1Char(' ');
    str += modeName();
    str += QLatin1Char(' ');
    appendPadded(str, noar(), 1);
    return str;
}

QString DecodedDltMessage::payloadText() const
{
    QString str;
    str.reserve(1024);
    const bool bBig = m_eByteOrder == DltBigEndian;
    if (m_eType == DltTypeControl && m_iSubtype == 2) {
        if (m_uServiceId == 0xF04)
            return QStringLiteral("MARKER");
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
        return str;
    }
    if (m_eType == DltTypeControl) {
        str += QLatin1Char('[') + serviceName() + QLatin1String("] ");
        str += hexDump(payloadTail(m_baPayload, 4));
        return str;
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
        return str;
    }
    for (int i = 0; i < m_lArguments.size(); ++i) {
        if (i > 0)
            str += QLatin1Char(' ');
        str += m_lArguments.at(i).toText(false);
    }
    return str;
}

QString DecodedDltArgument::toText(bool bRawHex) const
{
    if (bRawHex)
        return hexDump(m_baData);
    const bool bBig = bigEndian();
    const char *p = m_baData.constData();
    const qsizetype iSize = m_baData.size();
    // A number cut off at the payload end is shorter than its type length says.
    if ((m_eType == DltArgumentSignedInteger || m_eType == DltArgumentUnsignedInteger || m_eType == DltArgumentFloat)
        && (m_uTypeInfo & TypeLengthMask) >= 1 && (m_uTypeInfo & TypeLengthMask) <= 5
        && iSize < (qsizetype(1) << ((m_uTypeInfo & TypeLengthMask) - 1)))
        return QStringLiteral("?");
    switch (m_eType) {
    case DltArgumentString:
        return QString::fromUtf8(m_baData);
    case DltArgumentUtf8String:
        return QString::fromUtf8(p, qstrnlen(p, iSize));
    case DltArgumentBool:
        if (iSize == 0)
            return QStringLiteral("?");
        return p[0] != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case DltArgumentSignedInteger:
        switch (iSize) {
        case 1:
            return QString::number(qint8(p[0]));
        case 2:
            return QString::number(bBig ? qFromBigEndian<qint16>(p) : qFromLittleEndian<qint16>(p));
        case 4:
            return QString::number(bBig ? qFromBigEndian<qint32>(p) : qFromLittleEndian<qint32>(p));
        case 8:
            return QString::number(bBig ? qFromBigEndian<qint64>(p) : qFromLittleEndian<qint64>(p));
        default:
            return QStringLiteral("?");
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
                return QString();
            if (iSize < iWidth)
                return QStringLiteral("?");
            QByteArray baValue = m_baData.left(iWidth);
            if (bBig)
                reverseBytes(baValue);
            return bytesToText(baValue, uCoding == CodingHex ? TextHex : TextBinary, iWidth);
        }
        switch (iSize) {
        case 1:
            return QString::number(uchar(p[0]));
        case 2:
            return QString::number(bBig ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p));
        case 4:
            return QString::number(bBig ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p));
        case 8:
            return QString::number(bBig ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p));
        default:
            return QStringLiteral("?");
        }
    }
    case DltArgumentFloat:
        if (iSize == 4)
            return QStringLiteral("%1").arg(double(bBig ? qFromBigEndian<float>(p) : qFromLittleEndian<float>(p)),
                                            0, 'g', -1);
        if (iSize == 8)
            return QStringLiteral("%1").arg(bBig ? qFromBigEndian<double>(p) : qFromLittleEndian<double>(p), 0, 'g',
                                            -1);
        return QStringLiteral("?");
    case DltArgumentRawData:
        return hexDump(m_baData);
    default:
        return QStringLiteral("?");
    }
}
