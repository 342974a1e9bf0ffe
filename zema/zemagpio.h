#pragma once

#include "zema/zematelegram.h"

#include <QList>
#include <QString>

class FBlock;

// The GPIO ports of the I/O board (FBlock 01, instance = port 1-6): a mirror
// of every pin's function and level as the board reports them, the two text
// forms kept in the project, and the port telegrams. Plain class of the board
// item, GUI thread only.
class ZemaGpio
{
public:
    static constexpr int s_iPorts = 6;
    static constexpr int s_iPins = 8;

    // Requests.
    static QString initSet(quint8 uInstId, quint8 uPin, quint8 uFunction);
    static QString initGet(quint8 uInstId, quint8 uPin);
    static QString completePortStateSet(quint8 uInstId, quint8 uState);
    static QString completePortStateGet(quint8 uInstId);
    static QString singlePinStateGet(quint8 uInstId, quint8 uPin);
    // Empty unless the pin is a plain output (function code 2).
    QString singlePinStateSet(quint8 uInstId, quint8 uPin, quint8 uState) const;
    // One function telegram per group "ppnnff" whose port has a record among
    // lFBlocks (key 0x0100 + port).
    static QStringList initSetFromText(const QString &strPortFunction, const QList<FBlock *> &lFBlocks);
    // One port-state telegram per group "ppss".
    static QStringList completePortStatesSetFromText(const QString &strPortStates);

    // Mirror; a port outside 1-6 or a pin outside 0-7 gives 0.
    quint8 portState(quint8 uInstId, quint8 uPin) const { return pinByte(uInstId, uPin) & 0x01; }
    quint8 portMode(quint8 uInstId, quint8 uPin) const { return quint8((pinByte(uInstId, uPin) >> 1) & 0x0F); }
    quint8 completePortState(quint8 uInstId) const;
    static quint8 interruptCapabilities(quint8 uInstId, quint8 uPin, const QList<FBlock *> &lFBlocks);

    // A GPIO report (text from the FBlock id): updates the mirror and the
    // text forms; callbacks for all-port-state and trigger reports.
    ZemaEffects process(const ZemaTelegram &telegram);

    // Rebuilds both text forms from the mirror.
    void rebuildTexts();

    quint8 m_uGpioPins[s_iPorts][s_iPins] = {};
    QString m_strGpioFunctions;
    QString m_strGpioStates;

private:
    quint8 pinByte(quint8 uInstId, quint8 uPin) const;
    void applyPortState(quint8 uInstId, quint8 uState);
};
