#pragma once

#include "zema/zematelegram.h"

#include <QStringList>

// The I2C interface of the I/O board (FBlock 02): configuration, the slave
// answers waiting for a master's read, and the message reports. Plain class of
// the board item, GUI thread only.
class ZemaI2c
{
public:
    // Requests.
    static QString initGet();
    static QString initSet(quint8 uI2cMode, quint8 uHwMode, quint8 uSwMode, quint8 uAddress, quint8 uMask,
                           quint32 uBaudRate, quint16 uPollingInterval);
    // The configuration held now, as the start push sends it.
    QString initSetStored() const;
    // Master: the telegram to send. Slave: queued, nothing to send. Spy: nothing.
    QString messageSet(quint8 uAddress, const QString &strPayload);
    // Only a master reads.
    QString messageGet(quint8 uAddress, quint8 uLength) const;

    // 1 master, 2 slave, 4 spy (several bits after a board report).
    int mode() const { return (m_bI2cSpy ? 4 : 0) | (m_bI2cSlave ? 2 : 0) | (m_bI2cMaster ? 1 : 0); }
    // "Master", "Slave", anything else spy.
    void setModeText(const QString &strMode);

    // An I2C report (text from the FBlock id).
    ZemaEffects process(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp);

    bool m_bI2cMaster = false;
    bool m_bI2cSlave = false;
    bool m_bI2cSpy = true;
    bool m_bI2cInternalPullup = false;
    bool m_bI2cIgnoreAck = false;
    quint8 m_uI2cAddress = 0;
    quint8 m_uI2cMask = 0;
    quint32 m_uI2cBitRate = 0;
    quint32 m_uI2cPollInterval = 0;
    bool m_bI2cDataModeBinary = false;
    bool m_bI2cDataModeRle = false;
    QStringList m_lI2cSlaveMessages;
};
