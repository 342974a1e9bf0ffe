/*
 * Builds the LED and PWM telegrams and keeps the state the board last reported. The request
 * builders are static and leave the stored values alone; process() updates them from status
 * telegrams, so a value just sent shows up here once the board reports it. Function 00 carries the
 * whole record, function 01 a single part of it.
 */
#include "zema/zemaledpwm.h"
#include "zema/zemalog.h"

#include <QDebug>

QString ZemaLed::completeLedStateGet()
{
    return ZemaTelegram::build(ZemaTelegram::FB_LED, 0x01, 0x00, ZemaTelegram::OP_GET);
}

QString ZemaLed::completeLedStateSet(quint8 uState)
{
    return ZemaTelegram::build(ZemaTelegram::FB_LED, 0x01, 0x00, ZemaTelegram::OP_SET, ZemaTelegram::hex(uState, 2));
}

QString ZemaLed::singleLedStateGet(quint8 uLed)
{
    return ZemaTelegram::build(ZemaTelegram::FB_LED, 0x01, 0x01, ZemaTelegram::OP_GET, ZemaTelegram::hex(uLed, 2));
}

QString ZemaLed::singleLedStateSet(quint8 uLed, quint8 uState)
{
    return ZemaTelegram::build(ZemaTelegram::FB_LED, 0x01, 0x01, ZemaTelegram::OP_SET,
                               ZemaTelegram::hex(uLed, 2) + ZemaTelegram::hex(uState, 2));
}

void ZemaLed::process(const ZemaTelegram &telegram)
{
    if (!telegram.isStatus())
        return;
    if (telegram.functionId() == 0x00) {
        // Digits 0 to 7 are the telegram header, so the data starts at digit 8.
        m_uLedState = quint8(telegram.field(8, 2));
    } else if (telegram.functionId() == 0x01) {
        const quint64 uLed = telegram.field(8, 2);
        // The state byte has eight bits; a higher LED number has no bit to change.
        if (uLed > 7)
            return;
        // Data 0301 means LED 3 on: mask 0x08 is set and the other LEDs keep their bits.
        if (telegram.field(10, 2) != 0)
            m_uLedState |= quint8(1u << uLed);
        else
            m_uLedState &= quint8(~(1u << uLed));
    }
}

QString ZemaPwm::initSet(quint32 uFrequency, quint8 uPercent)
{
    return ZemaTelegram::build(ZemaTelegram::FB_PWM, 0x01, 0x00, ZemaTelegram::OP_SETGET,
                               ZemaTelegram::hex(uFrequency, 8) + ZemaTelegram::hex(uPercent, 2));
}

QString ZemaPwm::initGet()
{
    return ZemaTelegram::build(ZemaTelegram::FB_PWM, 0x01, 0x00, ZemaTelegram::OP_GET);
}

QString ZemaPwm::valueSet(quint8 uPercent)
{
    return ZemaTelegram::build(ZemaTelegram::FB_PWM, 0x01, 0x01, ZemaTelegram::OP_SETGET, ZemaTelegram::hex(uPercent, 2));
}

QString ZemaPwm::valueGet()
{
    return ZemaTelegram::build(ZemaTelegram::FB_PWM, 0x01, 0x01, ZemaTelegram::OP_GET);
}

void ZemaPwm::process(const ZemaTelegram &telegram)
{
    if (!telegram.isStatus())
        return;
    if (telegram.functionId() == 0x00) {
        // Same layout as initSet() writes: data 000003E832 gives frequency 1000 and value 50.
        m_uPwmFrequency = quint32(telegram.field(8, 8));
        m_uPwmValue = quint8(telegram.field(16, 2));
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBPwm: frequency =" << m_uPwmFrequency << ", value ="
                           << m_uPwmValue;
    } else if (telegram.functionId() == 0x01) {
        // A value report leaves the stored frequency as it was.
        m_uPwmValue = quint8(telegram.field(8, 2));
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBPwm: value =" << m_uPwmValue;
    }
}
