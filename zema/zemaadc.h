#pragma once

#include "zema/zematelegram.h"

#include <QString>

// The eight analog inputs of the I/O board (FBlock 05): label, full-scale value
// and send flag per channel, the raw readings and their physical values
// (raw x full scale / 1023). Plain class of the board item, GUI thread only.
class ZemaAdc
{
public:
    static constexpr int s_iChannels = 8;

    // Requests.
    static QString initSet(quint16 uSampleTime);
    static QString initGet();
    static QString allAdcValuesGet();
    static QString singleAdcValueGet(quint8 uChannel);

    // Channel above 7: false, 0, 0, empty, 65535, 0.
    bool tx(quint8 uChannel) const { return uChannel < s_iChannels && m_bAdcTx[uChannel]; }
    float factor(quint8 uChannel) const { return uChannel < s_iChannels ? m_fAdcMaxValue[uChannel] / 1023.0f : 0.0f; }
    float maxValue(quint8 uChannel) const { return uChannel < s_iChannels ? m_fAdcMaxValue[uChannel] : 0.0f; }
    QString label(quint8 uChannel) const { return uChannel < s_iChannels ? m_strAdcLabel[uChannel] : QString(); }
    quint16 rawValue(quint8 uChannel) const { return uChannel < s_iChannels ? m_uAdcRawValue[uChannel] : 0xFFFF; }
    float value(quint8 uChannel) const { return uChannel < s_iChannels ? float(rawValue(uChannel)) * factor(uChannel) : 0.0f; }
    // The value as its messages carry it ("%g"-like).
    QString valueText(quint8 uChannel) const { return QString::number(double(value(uChannel))); }

    // An ADC report (text from the FBlock id): stores readings; a message per
    // new reading of a flagged channel.
    ZemaEffects process(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp);

    quint16 m_uAdcSampleTime = 0;
    QString m_strAdcLabel[s_iChannels];
    float m_fAdcMaxValue[s_iChannels] = {};
    bool m_bAdcTx[s_iChannels] = {};
    quint16 m_uAdcRawValue[s_iChannels] = {};

private:
    void store(quint8 uChannel, quint16 uRaw, ZemaEffects &effects, const QString &strTitle,
               const QDateTime &tTimestamp);
};
