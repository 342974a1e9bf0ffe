/*
 * Turns telegram fields into hexadecimal text and back, and converts between telegram text and the
 * framed bytes of the board link. ZemaBoardLink leaves the framing to a MessageCollector: frame()
 * uses its sending side, cut() its receiving side. The collector's signal fills a list that cut()
 * hands out, and the collector lives as long as the link.
 */
#include "zema/zematelegram.h"

#include "core/hextext.h"
#include "core/messagecollector.h"

QString ZemaTelegram::build(quint8 uFBlockId, quint8 uInstId, quint8 uFunctionId, quint8 uOpType,
                            const QString &strData)
{
    return hex(uFBlockId, 2) + hex(uInstId, 2) + hex(uFunctionId, 2) + hex(uOpType, 2) + strData;
}

QString ZemaTelegram::hex(quint64 uValue, int iDigits)
{
    // The field width only pads, so right() cuts longer numbers to keep later fields in place:
    // 0x123 with two digits gives 23.
    return QStringLiteral("%1").arg(uValue, iDigits, 16, QLatin1Char('0')).toUpper().right(iDigits);
}

QString ZemaTelegram::hexLower(quint64 uValue, int iDigits)
{
    return QStringLiteral("%1").arg(uValue, iDigits, 16, QLatin1Char('0')).right(iDigits);
}

quint64 ZemaTelegram::hexValue(QStringView sv)
{
    return hexTextValue(sv);
}

bool ZemaTelegram::isWholeHexBytes(const QString &strText)
{
    return (strText.size() & 1) == 0 && isHexText(strText);
}

int hexCodedDigitValue(const QString &strText, int iStart, int iCount)
{
    if (iCount < 1)
        return 0;
    quint64 uCode = 0;
    for (int i = 0; i < iCount; ++i) {
        // Positions outside the text count as 0, so a short text is not an error.
        const QChar c = iStart + i >= 0 && iStart + i < strText.size() ? strText.at(iStart + i) : QChar(u'0');
        const int d = hexDigitValue(c);
        uCode = (uCode << 4) | quint64(d < 0 ? 0 : d);
    }
    if (uCode >= 0x30 && uCode <= 0x39)
        return int(uCode - 0x30);
    // Text 41 forms code 0x41, the letter A, and gives 10.
    if (uCode >= 0x41 && uCode <= 0x46)
        return int(uCode - 0x41 + 10);
    return uCode == 0 ? 0 : -1;
}

// ------------------------------------------------------------ board link

ZemaBoardLink::ZemaBoardLink()
    : m_pCollector(new MessageCollector)
{
    applyFraming(*m_pCollector);
    // The lambda holds this object's address, which is one reason the link must not be copied.
    QObject::connect(m_pCollector, &MessageCollector::signalMessage,
                     [this](const Message &mMsg) { m_lCut.append(mMsg.m_strPayload); });
}

ZemaBoardLink::~ZemaBoardLink()
{
    delete m_pCollector;
}

QList<QPair<QString, QVariant>> ZemaBoardLink::linkSettings()
{
    return {
        {QStringLiteral("BinaryMode"), true},
        {QStringLiteral("RunLengthEncodedMode"), true},
        {QStringLiteral("ByteStuffingMode"), true},
        {QStringLiteral("LineMode"), false},
        {QStringLiteral("LineDelimiterReceive"), QStringLiteral("FC")},
        {QStringLiteral("LineDelimiterSend"), QStringLiteral("FDFE")},
    };
}

void ZemaBoardLink::applyFraming(MessageCollector &collector)
{
    // Must agree with linkSettings(), which describes the same framing as keys.
    collector.setFraming(true, true, false, true, QStringLiteral("FC"), QStringLiteral("FDFE"));
}

QByteArray ZemaBoardLink::frame(const QString &strTelegram) const
{
    Message mMsg(QString(), QString(), QDateTime(), strTelegram, QString());
    if (!m_pCollector->frameSend(mMsg))
        return QByteArray();
    return mMsg.m_baPayload;
}

QStringList ZemaBoardLink::cut(const QByteArray &baBytes)
{
    // The signal handler appends during collect(), so the list must be empty before it and is
    // complete after it.
    m_lCut.clear();
    m_pCollector->collect(QString(), Message(QString(), QString(), QDateTime(), baBytes, QString()), QString());
    return std::exchange(m_lCut, {});
}
