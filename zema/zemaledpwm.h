#pragma once

#include "zema/zematelegram.h"

#include <QString>

// The LED row of the I/O board (FBlock 06): one state byte, bit n = LED n.
// Plain class of the board item, GUI thread only.
class ZemaLed
{
public:
    static QString completeLedStateGet();
    static QString completeLedStateSet(quint8 uState);
    static QString singleLedStateGet(quint8 uLed);
    static QString singleLedStateSet(quint8 uLed, quint8 uState);

    bool singleState(quint8 uLed) const { return uLed < 8 && (m_uLedState >> uLed & 1); }
    // An LED report (text from the FBlock id).
    void process(const ZemaTelegram &telegram);

    quint8 m_uLedState = 0;
};

// The PWM output of the I/O board (FBlock 0A): frequency and duty value as last
// reported. Plain class of the board item, GUI thread only.
class ZemaPwm
{
public:
    static QString initSet(quint32 uFrequency, quint8 uPercent);
    static QString initGet();
    static QString valueSet(quint8 uPercent);
    static QString valueGet();

    // A PWM report (text from the FBlock id).
    void process(const ZemaTelegram &telegram);

    quint32 m_uPwmFrequency = 0;
    quint8 m_uPwmValue = 0;
};
