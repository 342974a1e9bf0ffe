/*
 * Builds the port telegrams and keeps a mirror of what the board reports for each pin. Requests
 * leave the mirror alone; process() fills it from status reports, and the text forms are derived
 * from it by rebuildTexts(). A mirror byte holds the level in bit 0 and the function code in bits
 * 1 to 4, and bit 5 is set by each report that writes the pin. The text forms use the same groups
 * that the two FromText methods turn back into telegrams.
 */
#include "zema/zemagpio.h"

#include "core/fblock.h"

#include <algorithm>

namespace {

QString gpioTelegram(quint8 uInstId, quint8 uFunctionId, quint8 uOpType, const QString &strData = QString())
{
    return ZemaTelegram::build(ZemaTelegram::FB_GPIO, uInstId, uFunctionId, uOpType, strData);
}

// Ports count from 1 and pins from 0. The check has to come before the mirror is indexed with
// uInstId - 1.
bool validPin(quint8 uInstId, quint8 uPin)
{
    return uInstId >= 1 && uInstId <= ZemaGpio::s_iPorts && uPin < ZemaGpio::s_iPins;
}

} // namespace

QString ZemaGpio::initSet(quint8 uInstId, quint8 uPin, quint8 uFunction)
{
    return gpioTelegram(uInstId, 0x00, ZemaTelegram::OP_SET, ZemaTelegram::hex(uPin, 2) + ZemaTelegram::hex(uFunction, 2));
}

QString ZemaGpio::initGet(quint8 uInstId, quint8 uPin)
{
    return gpioTelegram(uInstId, 0x00, ZemaTelegram::OP_GET, ZemaTelegram::hex(uPin, 2));
}

QString ZemaGpio::completePortStateSet(quint8 uInstId, quint8 uState)
{
    return gpioTelegram(uInstId, 0x01, ZemaTelegram::OP_SET, ZemaTelegram::hex(uState, 2));
}

QString ZemaGpio::completePortStateGet(quint8 uInstId)
{
    return gpioTelegram(uInstId, 0x01, ZemaTelegram::OP_GET);
}

QString ZemaGpio::singlePinStateGet(quint8 uInstId, quint8 uPin)
{
    return gpioTelegram(uInstId, 0x02, ZemaTelegram::OP_GET, ZemaTelegram::hex(uPin, 2));
}

QString ZemaGpio::singlePinStateSet(quint8 uInstId, quint8 uPin, quint8 uState) const
{
    // The function code comes from the mirror, which starts at 0, so the request stays empty until
    // code 2 has been entered for the pin.
    if (!validPin(uInstId, uPin) || portMode(uInstId, uPin) != 2)
        return QString();
    return gpioTelegram(uInstId, 0x02, ZemaTelegram::OP_SET, ZemaTelegram::hex(uPin, 2) + ZemaTelegram::hex(uState, 2));
}

QStringList ZemaGpio::initSetFromText(const QString &strPortFunction, const QList<FBlock *> &lFBlocks)
{
    QStringList l;
    // Groups of port, pin and function, two hex digits each: "010302" asks for function 2 on pin 3
    // of port 1.
    for (qsizetype i = 0; i < strPortFunction.size(); i += 6) {
        const ZemaTelegram group(strPortFunction.mid(i, 6));
        const quint8 uPort = quint8(group.field(0, 2));
        // The key has the FBlock id 01 in its high byte and the instance, here the port, in its
        // low byte.
        const bool bKnown = std::any_of(lFBlocks.begin(), lFBlocks.end(),
                                        [uPort](const FBlock *p) { return p->m_uKey == 0x0100 + uPort; });
        if (bKnown)
            l.append(initSet(uPort, quint8(group.field(2, 2)), quint8(group.field(4, 2))));
    }
    return l;
}

QStringList ZemaGpio::completePortStatesSetFromText(const QString &strPortStates)
{
    QStringList l;
    // Each group gives a telegram, with no look at the FBlock table as in initSetFromText().
    for (qsizetype i = 0; i < strPortStates.size(); i += 4) {
        const ZemaTelegram group(strPortStates.mid(i, 4));
        l.append(completePortStateSet(quint8(group.field(0, 2)), quint8(group.field(2, 2))));
    }
    return l;
}

quint8 ZemaGpio::pinByte(quint8 uInstId, quint8 uPin) const
{
    return validPin(uInstId, uPin) ? m_uGpioPins[uInstId - 1][uPin] : 0;
}

// Bit n is the level of pin n: pins 0 and 2 high give 0x05. A port out of range gives 0 through
// pinByte().
quint8 ZemaGpio::completePortState(quint8 uInstId) const
{
    quint8 uState = 0;
    for (quint8 uPin = 0; uPin < s_iPins; ++uPin)
        uState |= quint8(portState(uInstId, uPin) << uPin);
    return uState;
}

quint8 ZemaGpio::interruptCapabilities(quint8 uInstId, quint8 uPin, const QList<FBlock *> &lFBlocks)
{
    quint8 uMask = 0;
    // The masks of all GPIO records for this port are combined; without such a record the answer
    // is 0.
    for (const FBlock *pFBlock : lFBlocks) {
        if (pFBlock->m_uFBlockId == ZemaTelegram::FB_GPIO && pFBlock->m_uInstId == uInstId)
            uMask |= pFBlock->m_uPinMask;
    }
    // The range test comes first, so the shift is limited to 0 to 7. A mask of 0x09 gives 1 for
    // pins 0 and 3.
    return uPin < s_iPins && (uMask >> uPin & 1) ? 1 : 0;
}

void ZemaGpio::applyPortState(quint8 uInstId, quint8 uState)
{
    // The port can come straight from a telegram, so it is checked before it becomes an array
    // index.
    if (uInstId < 1 || uInstId > s_iPorts)
        return;
    for (int iPin = 0; iPin < s_iPins; ++iPin) {
        quint8 &uByte = m_uGpioPins[uInstId - 1][iPin];
        // 0xDE clears bits 0 and 5 and keeps the function code: 0x24 (function 2, low) becomes
        // 0x25 when the pin goes high.
        uByte = quint8((uByte & 0xDE) | (uState >> iPin & 1) | 0x20);
    }
}

// Starts from empty strings and covers every port and pin, so the lengths are fixed: 6 * 8 * 6 =
// 288 digits for the functions and 6 * 4 = 24 for the states.
void ZemaGpio::rebuildTexts()
{
    m_strGpioFunctions.clear();
    m_strGpioStates.clear();
    for (quint8 uPort = 1; uPort <= s_iPorts; ++uPort) {
        for (quint8 uPin = 0; uPin < s_iPins; ++uPin)
            m_strGpioFunctions += ZemaTelegram::hexLower(uPort, 2) + ZemaTelegram::hexLower(uPin, 2)
                + ZemaTelegram::hexLower(portMode(uPort, uPin), 2);
        m_strGpioStates += ZemaTelegram::hexLower(uPort, 2) + ZemaTelegram::hexLower(completePortState(uPort), 2);
    }
}

// The callbacks are handed back in the effects, not run here; the mirror and texts are already up
// to date when the caller gets them.
ZemaEffects ZemaGpio::process(const ZemaTelegram &telegram)
{
    ZemaEffects effects;
    if (!telegram.isStatus())
        return effects;
    const quint8 uPort = telegram.instId();
    const QString strText = telegram.text();
    // Code 2 is stored as 0x24. The whole byte is overwritten, so the level reads 0 until the next
    // state report.
    auto setFunction = [this, uPort](quint8 uPin, quint8 uCode) {
        if (validPin(uPort, uPin))
            m_uGpioPins[uPort - 1][uPin] = quint8((uCode & 0x0F) << 1 | 0x20);
    };
    switch (telegram.functionId()) {
    case 0x00:
        // The text length tells the two forms apart: eight header digits plus pin and function
        // make 12, eight header digits plus one code for each of eight pins make 24.
        if (strText.size() == 12) {
            setFunction(quint8(telegram.field(8, 2)), quint8(telegram.field(10, 2)));
        } else if (strText.size() == 24) {
            // The codes run from pin 7 down to pin 0: digits 8 and 9 belong to pin 7, digits 22
            // and 23 to pin 0.
            for (int i = 0; i < s_iPins; ++i)
                setFunction(quint8(7 - i), quint8(telegram.field(8 + 2 * i, 2)));
        }
        return effects;
    case 0x01:
        applyPortState(uPort, quint8(telegram.field(8, 2)));
        break;
    case 0x02: {
        const quint8 uPin = quint8(telegram.field(8, 2));
        if (validPin(uPort, uPin)) {
            quint8 &uByte = m_uGpioPins[uPort - 1][uPin];
            uByte = quint8((uByte & 0xDE) | (telegram.field(10, 2) & 0x01) | 0x20);
        }
        break;
    }
    case 0x03:
        // Two digits per port, port 1 at position 8 and port 6 at position 18.
        for (quint8 uInst = 1; uInst <= s_iPorts; ++uInst)
            applyPortState(uInst, quint8(telegram.field(8 + 2 * (uInst - 1), 2)));
        effects.lCallbacks.append({QStringLiteral("Gpio_AllPortStates_Status"), {}, {}});
        break;
    case 0x04:
        // The port states follow the port, pin, edge and time stamp fields, from digit 28; the
        // callback gets the same 12 digits as text.
        for (quint8 uInst = 1; uInst <= s_iPorts; ++uInst)
            applyPortState(uInst, quint8(telegram.field(28 + 2 * (uInst - 1), 2)));
        effects.lCallbacks.append({QStringLiteral("Gpio_Trigger_Status"),
                                   {QJSValue(int(uPort)), QJSValue(int(telegram.field(8, 2))),
                                    QJSValue(int(telegram.field(10, 2))), QJSValue(strText.mid(12, 16)),
                                    QJSValue(strText.mid(28, 12))},
                                   {QStringLiteral("Port"), QStringLiteral("InterruptPin"), QStringLiteral("Edge"),
                                    QStringLiteral("TimeStamp"), QStringLiteral("GpioStates")}});
        break;
    default:
        return effects;
    }
    rebuildTexts();
    return effects;
}
