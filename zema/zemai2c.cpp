/*
 * Builds the I2C telegrams and mirrors the board's I2C settings, which decide how messages are
 * treated. As master, messageSet() gives its telegram back for sending; as slave it queues it, and
 * process() releases one queued telegram for each get that arrives from the bus. The mode flags
 * come from setModeText() or from a status report, whichever was last. Received messages leave
 * process() as a log message and a script callback in the effects.
 */
#include "zema/zemai2c.h"
#include "zema/zemalog.h"

#include <QDebug>

namespace {

// All I2C telegrams go to instance 1.
QString i2cTelegram(quint8 uFunctionId, quint8 uOpType, const QString &strData = QString())
{
    return ZemaTelegram::build(ZemaTelegram::FB_I2C, 0x01, uFunctionId, uOpType, strData);
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
}

} // namespace

QString ZemaI2c::initGet()
{
    return i2cTelegram(0x00, ZemaTelegram::OP_GET);
}

QString ZemaI2c::initSet(quint8 uI2cMode, quint8 uHwMode, quint8 uSwMode, quint8 uAddress, quint8 uMask,
                         quint32 uBaudRate, quint16 uPollingInterval)
{
    return i2cTelegram(0x00, ZemaTelegram::OP_SET,
                       ZemaTelegram::hex(uI2cMode, 2) + ZemaTelegram::hex(uHwMode, 2) + ZemaTelegram::hex(uSwMode, 2)
                           + ZemaTelegram::hex(uAddress, 2) + ZemaTelegram::hex(uMask, 2)
                           + ZemaTelegram::hex(uBaudRate, 8) + ZemaTelegram::hex(uPollingInterval, 4));
}

// Sends the mirrored settings back to the board. The polling interval is cut to 16 bits because
// its field has four hex digits.
QString ZemaI2c::initSetStored() const
{
    return initSet(quint8(mode()), m_bI2cInternalPullup, m_bI2cIgnoreAck, m_uI2cAddress, m_uI2cMask, m_uI2cBitRate,
                   quint16(m_uI2cPollInterval));
}

// Sets exactly one flag: any text other than "Master" or "Slave", an empty one included, selects
// spy.
void ZemaI2c::setModeText(const QString &strMode)
{
    m_bI2cMaster = strMode == QLatin1String("Master");
    m_bI2cSlave = strMode == QLatin1String("Slave");
    m_bI2cSpy = !m_bI2cMaster && !m_bI2cSlave;
}

// An empty result is not a failure in slave mode, where the telegram now waits in the queue. With
// neither role, or with both flags set, the message is dropped.
QString ZemaI2c::messageSet(quint8 uAddress, const QString &strPayload)
{
    const QString strTelegram = i2cTelegram(0x01, ZemaTelegram::OP_SET, ZemaTelegram::hex(uAddress, 2) + strPayload);
    if (m_bI2cMaster && !m_bI2cSlave)
        return strTelegram;
    if (m_bI2cSlave && !m_bI2cMaster)
        m_lI2cSlaveMessages.append(strTelegram);
    return QString();
}

QString ZemaI2c::messageGet(quint8 uAddress, quint8 uLength) const
{
    // Only a pure master may ask for data; otherwise the result is empty.
    if (!m_bI2cMaster || m_bI2cSlave)
        return QString();
    return i2cTelegram(0x01, ZemaTelegram::OP_GET, ZemaTelegram::hex(uAddress, 2) + ZemaTelegram::hex(uLength, 2));
}

ZemaEffects ZemaI2c::process(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp)
{
    ZemaEffects effects;
    const quint8 uFunction = telegram.functionId();
    const quint8 uOpType = telegram.opType();
    if (uFunction == 0x00 && uOpType == ZemaTelegram::OP_STATUS) {
        // The fields lie in the order initSet() writes them, after eight header digits: five of
        // two digits, the bit rate with eight from 18, the interval with four from 26.
        const quint8 uMode = quint8(telegram.field(8, 2));
        // Each flag has its own bit, so a report can set several at once; that is why the role
        // tests check both master and slave.
        m_bI2cMaster = uMode & 0x01;
        m_bI2cSlave = uMode & 0x02;
        m_bI2cSpy = uMode & 0x04;
        m_bI2cInternalPullup = telegram.field(10, 2) & 0x01;
        m_bI2cIgnoreAck = telegram.field(12, 2) & 0x01;
        m_uI2cAddress = quint8(telegram.field(14, 2));
        m_uI2cMask = quint8(telegram.field(16, 2));
        m_uI2cBitRate = quint32(telegram.field(18, 8));
        m_uI2cPollInterval = quint32(telegram.field(26, 4));
    } else if (uFunction == 0x01 && uOpType == ZemaTelegram::OP_SETGET) {
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBI2c: I2C get received at" << now();
        // A slave answers with its oldest queued telegram and removes it, so each is used once.
        // With an empty queue no request is made, and a master only logs the event.
        if (m_bI2cMaster && !m_bI2cSlave)
            qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBI2c: I2C get received but we are the master!";
        else if (m_bI2cSlave && !m_lI2cSlaveMessages.isEmpty())
            effects.lRequests.append(m_lI2cSlaveMessages.takeFirst());
    } else if (uFunction == 0x01 && uOpType == ZemaTelegram::OP_STATUS) {
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBI2c: I2C message received at" << now();
        const QString strText = telegram.text();
        // After the header come two address digits; everything behind them is payload.
        const QString strAddress = strText.mid(8, 2);
        const QString strData = strText.mid(10);
        // Two hex digits are one byte, so the payload "0A1B2C" has length 3.
        const int iDlc = int(strData.size() / 2);
        effects.lMessages.append(Message(strTitle, QString(), tTimestamp, strData,
                                         QStringLiteral("zemaCan, I2C, Address=%1, PayloadLength=%2, Payload=%3")
                                             .arg(strAddress)
                                             .arg(iDlc)
                                             .arg(strData)));
        // Address and payload are passed as hex text, the length as a number.
        effects.lCallbacks.append({QStringLiteral("FBI2c_Message_Status"),
                                   {QJSValue(strAddress), QJSValue(iDlc), QJSValue(strData)},
                                   {QStringLiteral("Address"), QStringLiteral("DLC"), QStringLiteral("Payload")}});
    }
    return effects;
}
