/*
 * Builds the ADC requests and turns the board's status reports into stored raw readings and
 * messages. process() picks the readings out of a report by its function id and hands each to
 * store(), which keeps the raw value and, if the channel's send flag is set, adds a message to the
 * returned effects.
 */
#include "zema/zemaadc.h"
#include "zema/zemalog.h"

#include <QDebug>

namespace {

QString adcTelegram(quint8 uFunctionId, quint8 uOpType, const QString &strData = QString())
{
    return ZemaTelegram::build(ZemaTelegram::FB_ADC, 0x01, uFunctionId, uOpType, strData);
}

} // namespace

QString ZemaAdc::initSet(quint16 uSampleTime)
{
    return adcTelegram(0x00, ZemaTelegram::OP_SETGET, ZemaTelegram::hex(uSampleTime, 4));
}

QString ZemaAdc::initGet()
{
    return adcTelegram(0x00, ZemaTelegram::OP_GET);
}

QString ZemaAdc::allAdcValuesGet()
{
    return adcTelegram(0x01, ZemaTelegram::OP_GET);
}

QString ZemaAdc::singleAdcValueGet(quint8 uChannel)
{
    return adcTelegram(0x02, ZemaTelegram::OP_GET, ZemaTelegram::hex(uChannel, 2));
}

void ZemaAdc::store(quint8 uChannel, quint16 uRaw, ZemaEffects &effects, const QString &strTitle,
                    const QDateTime &tTimestamp)
{
    // Stored before the flag is tested, so unflagged channels stay current too, and before
    // valueText() reads it back: raw 512 at full scale 5 gives "2.50244". The caller must keep
    // uChannel below 8.
    m_uAdcRawValue[uChannel] = uRaw;
    if (!m_bAdcTx[uChannel])
        return;
    const QString strValue = valueText(uChannel);
    effects.lMessages.append(Message(strTitle, QString(), tTimestamp, strValue,
                                     QStringLiteral("zemaCan, ADC, %1=%2").arg(m_strAdcLabel[uChannel], strValue)));
}

ZemaEffects ZemaAdc::process(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp)
{
    ZemaEffects effects;
    if (!telegram.isStatus())
        return effects;
    switch (telegram.functionId()) {
    case 0x01:
        // Four digits per channel from digit 8 on: channel 0 at 8, channel 7 at 36.
        for (quint8 uChannel = 0; uChannel < s_iChannels; ++uChannel)
            store(uChannel, quint16(telegram.field(8 + 4 * uChannel, 4)), effects, strTitle, tTimestamp);
        break;
    case 0x02: {
        const quint8 uChannel = quint8(telegram.field(8, 2));
        // The channel number comes from the report and indexes the arrays, so it is checked first.
        if (uChannel < s_iChannels)
            store(uChannel, quint16(telegram.field(10, 4)), effects, strTitle, tTimestamp);
        break;
    }
    case 0x00:
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBAdc: sampleTime =" << telegram.field(8, 4);
        break;
    default:
        break;
    }
    return effects;
}
