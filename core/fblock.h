#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One function block of the I/O board (a GPIO port, a serial channel, the ADC, ...).
// Made on the heap and owned by the board item, used on the GUI thread only.
class FBlock : public QObject
{
public:
    FBlock(quint8 uFBlockId, quint8 uInstId, quint8 uPinCount);
    FBlock(quint8 uFBlockId, quint8 uInstId, const QString &strName);
    ~FBlock() override;

    // The id is offered and the block is active.
    bool hasFunction(quint16 uFunctionId) const;
    // Every id of the list is offered (the active flag plays no part).
    bool hasFunctions(const QList<quint16> &lFunctionIds) const;

    bool m_bActive = false;
    quint8 m_uFBlockId = 0;
    quint8 m_uInstId = 0;
    quint16 m_uKey = 0;
    quint8 m_uPinCount = 0;
    quint8 m_uPinMask = 0;
    QString m_strName;
    QList<quint16> m_lFunctions;
    QList<quint16> m_lBlockedFBlocks;
};
