/*
 * Handles the board's two serial channels: it loads their line settings, builds the configuration
 * and data telegrams, and sorts incoming reports. The channel's collector supplies the delimiter
 * for sending and frames what is received, so readSettings() affects both directions. Received
 * data leaves through the collector's signal, while a configuration report becomes a script
 * callback in the effects and does not change the stored settings.
 */
#include "zema/zemars232.h"
#include "zema/zemalog.h"

#include "core/settings.h"

#include <QDebug>
#include <QSettings>

namespace {

// Fixed-width record of 18 digits: 115200, 8, 0, 1, 0 gives 0001C200 08 00 01 0000 without the
// spaces. The status branch of process() reads the same offsets, so both must change together.
QString configurationRecord(quint32 uBaudRate, quint8 uDataBits, quint8 uParity, quint8 uStopBits, quint16 uDelayTime)
{
    return ZemaTelegram::hex(uBaudRate, 8) + ZemaTelegram::hex(uDataBits, 2) + ZemaTelegram::hex(uParity, 2)
        + ZemaTelegram::hex(uStopBits, 2) + ZemaTelegram::hex(uDelayTime, 4);
}

// The comparison is case-sensitive; other text, including a missing key, gives 0.
quint8 parityCode(const QString &strParity)
{
    if (strParity == QLatin1String("Odd"))
        return 1;
    if (strParity == QLatin1String("Even"))
        return 2;
    return 0;
}

} // namespace

ZemaRs232::ZemaRs232()
{
    // The same framing that readSettings() falls back to, so a channel can frame data before
    // settings are loaded.
    for (Channel *pChannel : {&m_channel1, &m_channel2})
        pChannel->collector.setFraming(true, false, true, false, QStringLiteral("\\n|\\r"), QStringLiteral("\r\n"));
}

void ZemaRs232::readSettings(QSettings &settings)
{
    for (quint8 uInstId : {quint8(1), quint8(2)}) {
        Channel &ch = channel(uInstId);
        // Completes each key with its channel, as in BaudRate-RS232_2.
        const QString strSuffix = QStringLiteral("-RS232_%1").arg(uInstId);
        auto value = [&](const char *pszKey, const QVariant &vDefault) {
            return settings.value(QLatin1String(pszKey) + strSuffix, vDefault);
        };
        auto flag = [&](const char *pszKey, bool bDefault) {
            return readBool(settings, QLatin1String(pszKey) + strSuffix, bDefault);
        };
        ch.collector.setFraming(flag("BinaryMode", true), false, flag("LineMode", true), false,
                                value("LineDelimiterReceive", QStringLiteral("\\n|\\r")).toString(),
                                value("LineDelimiterSend", QStringLiteral("\r\n")).toString());
        // Each limit passed in is the largest value the target field holds, so the narrowing casts
        // below lose nothing from a value within it.
        auto number = [&](const char *pszKey, qint64 iDefault, qint64 iMax) {
            return readInteger(settings, QLatin1String(pszKey) + strSuffix, iDefault, 0, iMax);
        };
        ch.uBaudRate = quint32(number("BaudRate", 115200, 0xFFFFFFFF));
        ch.uDataBits = quint8(number("DataBits", 8, 0xFF));
        ch.uParity = parityCode(value("Parity", QString()).toString());
        ch.uStopBits = quint8(number("StopBits", 1, 0xFF));
        ch.uDelayTime = quint16(number("DelayTime", 0, 0xFFFF));
    }
}

QString ZemaRs232::initGet(quint8 uInstId)
{
    return ZemaTelegram::build(ZemaTelegram::FB_RS232, uInstId, 0x00, ZemaTelegram::OP_GET);
}

QString ZemaRs232::initSetStored(quint8 uInstId) const
{
    // channel() maps every id except 2 to channel 1; without this check id 3 would send channel
    // 1's settings under instance 3.
    if (uInstId != 1 && uInstId != 2)
        return QString();
    const Channel &ch = channel(uInstId);
    return ZemaTelegram::build(ZemaTelegram::FB_RS232, uInstId, 0x00, ZemaTelegram::OP_SETGET,
                               configurationRecord(ch.uBaudRate, ch.uDataBits, ch.uParity, ch.uStopBits, ch.uDelayTime));
}

QString ZemaRs232::initSet(quint8 uInstId, quint32 uBaudRate, quint8 uDataBits, quint8 uParity, quint8 uStopBits,
                           quint16 uDelayTime)
{
    return ZemaTelegram::build(ZemaTelegram::FB_RS232, uInstId, 0x00, ZemaTelegram::OP_SET,
                               configurationRecord(uBaudRate, uDataBits, uParity, uStopBits, uDelayTime));
}

QString ZemaRs232::messageStart(quint8 uInstId, const QString &strPayload) const
{
    const MessageCollector &collector = channel(uInstId).collector;
    if (!collector.binaryMode() || !collector.lineMode())
        return QString();
    // One byte per character: OK with the default delimiter becomes 4F4B0D0A. Characters outside
    // Latin-1 do not survive the conversion.
    const QByteArray baData = (strPayload + collector.lineDelimiterSend()).toLatin1();
    return ZemaTelegram::build(ZemaTelegram::FB_RS232, uInstId, 0x01, ZemaTelegram::OP_SET,
                               QString::fromLatin1(baData.toHex()));
}

// Returns true just for a configuration status. Received data returns false even though the
// collector has taken it.
bool ZemaRs232::process(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp,
                        ZemaEffects &effects)
{
    const QString strText = telegram.text();
    const QString strData = telegram.data();
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBRs232: mMsg.m_strPayload=" + strText;
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBRs232: strPayload="
            + QString::fromUtf8(QByteArray::fromHex(strData.toLatin1()));
    const QString strInst = strText.mid(2, 2);
    const QString strFunction = strText.mid(4, 2);
    const QString strOpType = strText.mid(6, 2);
    if (strFunction == QLatin1String("01") && strOpType == QLatin1String("0C")) {
        // Other instances are dropped here, since channel() would put their data into channel 1's
        // collector.
        if (strInst != QLatin1String("01") && strInst != QLatin1String("02"))
            return false;
        const bool bFirst = strInst == QLatin1String("01");
        // The payload stays hexadecimal text, two digits per byte, so the length shown is half the
        // digit count: 4F4B0D0A counts as 4.
        const Message mData(strTitle, QString(), tTimestamp, strData,
                            QStringLiteral("zemaCan, SERIAL%1, InstID=%2, PayloadLength=%3")
                                .arg(bFirst ? 1 : 2)
                                .arg(strInst)
                                .arg(strData.size() / 2));
        channel(bFirst ? 1 : 2).collector.collect(strTitle, mData, QString());
        return false;
    }
    if (strFunction == QLatin1String("00") && strOpType == QLatin1String("0C")) {
        // Values and names pair up by position, so keep both lists in the same order. The baud
        // rate goes in as unsigned because its eight digits can exceed the range of int.
        effects.lCallbacks.append({QStringLiteral("FBRs232_Function_Status"),
                                   {QJSValue(int(telegram.instId())), QJSValue(uint(telegram.dataField(0, 8))),
                                    QJSValue(int(telegram.dataField(8, 2))), QJSValue(int(telegram.dataField(10, 2))),
                                    QJSValue(int(telegram.dataField(12, 2))), QJSValue(int(telegram.dataField(14, 4)))},
                                   {QStringLiteral("InstID"), QStringLiteral("Baudrate"), QStringLiteral("Bit"),
                                    QStringLiteral("Parity"), QStringLiteral("Stop"), QStringLiteral("Delay")}});
        return true;
    }
    return false;
}
