/*
 * Builds the CAN requests as hexadecimal telegrams and decodes the board's CAN reports. process()
 * puts bit rate, modes and clock reference straight into members and passes received frames to
 * processFrame(), which unpacks the frame header, works out a host time, looks the frame up
 * through translate() and adds one message and one callback to the effects. The clock reference is
 * state shared between reports: a 0x09 report sets it, later frames are dated by it, and
 * resetTimeReference() drops it.
 */
#include "zema/zemacan.h"
#include "zema/zemalog.h"

#include "translator/translator.h"

#include <QDebug>
#include <QJSEngine>

namespace {

QString canTelegram(quint8 uFunctionId, quint8 uOpType, const QString &strData = QString())
{
    return ZemaTelegram::build(ZemaTelegram::FB_CAN, 0x01, uFunctionId, uOpType, strData);
}

// DLC above 8 counts 8; the payload is cut to 2 x DLC digits.
void limitFrame(quint8 &uDlc, QString &strPayload)
{
    // DLC 12 with 20 digits becomes DLC 8 with 16 digits. A payload shorter than its DLC is not
    // padded, and the DLC keeps its value.
    uDlc = qMin<quint8>(uDlc, 8);
    if (strPayload.size() > 2 * uDlc)
        strPayload.truncate(2 * uDlc);
}

} // namespace

ZemaCan::ZemaCan()
    : m_pTranslatorCan(std::make_unique<Translator>(Translator::MODE_CAN))
{
    // A QJSEngine may take ownership of a parentless object that reaches a script and delete it on
    // garbage collection. The unique_ptr owns this one, so that would delete it twice.
    QJSEngine::setObjectOwnership(m_pTranslatorCan.get(), QJSEngine::CppOwnership);
}

ZemaCan::~ZemaCan() = default;

QString ZemaCan::initGet()
{
    return canTelegram(0x00, ZemaTelegram::OP_GET);
}

QString ZemaCan::initSet(quint16 uBaudRate)
{
    return canTelegram(0x00, ZemaTelegram::OP_SET, ZemaTelegram::hex(uBaudRate, 4));
}

QString ZemaCan::messageStart(bool bExtended, quint32 uId, quint8 uDlc, const QString &strPayload)
{
    QString strData = strPayload;
    limitFrame(uDlc, strData);
    // The DLC sent is the limited one, so limitFrame() has to run before this line. The flag takes
    // two digits, the identifier eight, the DLC two, then the payload follows.
    return canTelegram(0x01, ZemaTelegram::OP_SET,
                       ZemaTelegram::hex(bExtended, 2) + ZemaTelegram::hex(uId, 8) + ZemaTelegram::hex(uDlc, 2) + strData);
}

QString ZemaCan::defineTxMessageSet(bool bActive, quint8 uSequenceOffset, quint8 uSequenceLength, quint16 uCycle,
                                    bool bExtended, quint32 uId, quint8 uDlc, const QString &strPayload)
{
    QString strData = strPayload;
    limitFrame(uDlc, strData);
    return canTelegram(0x03, ZemaTelegram::OP_SET,
                       ZemaTelegram::hexLower(bActive, 2) + ZemaTelegram::hexLower(uSequenceOffset, 2)
                           + ZemaTelegram::hexLower(uSequenceLength, 2) + ZemaTelegram::hexLower(uCycle, 4)
                           + ZemaTelegram::hexLower(bExtended, 2) + ZemaTelegram::hexLower(uId, 8)
                           + ZemaTelegram::hexLower(uDlc, 2) + strData);
}

QString ZemaCan::defineTxMessageGet(quint32 uId)
{
    return canTelegram(0x03, ZemaTelegram::OP_GET, ZemaTelegram::hex(uId, 8));
}

QString ZemaCan::deleteTxMessageStart(quint32 uId)
{
    return canTelegram(0x04, ZemaTelegram::OP_SET, ZemaTelegram::hex(uId, 8));
}

QString ZemaCan::defineRxMessageSet(bool bActive, bool bExtended, quint32 uId)
{
    return canTelegram(0x05, ZemaTelegram::OP_SET,
                       ZemaTelegram::hexLower(bActive, 2) + ZemaTelegram::hexLower(bExtended, 2)
                           + ZemaTelegram::hexLower(uId, 8));
}

QString ZemaCan::defineRxMessageGet(quint32 uId)
{
    return canTelegram(0x05, ZemaTelegram::OP_GET, ZemaTelegram::hex(uId, 8));
}

QString ZemaCan::deleteRxMessageStart(quint32 uId)
{
    return canTelegram(0x06, ZemaTelegram::OP_SET, ZemaTelegram::hex(uId, 8));
}

QString ZemaCan::modesSet(bool bEchoModeTx, bool bReceiveAllRx)
{
    return canTelegram(0x08, ZemaTelegram::OP_SET, ZemaTelegram::hex(bEchoModeTx, 2) + ZemaTelegram::hex(bReceiveAllRx, 2));
}

QString ZemaCan::modesGet()
{
    return canTelegram(0x08, ZemaTelegram::OP_GET);
}

void ZemaCan::setTxRxModes(int iModes)
{
    // The low byte holds the receive-all mode and the bits above it the echo mode: 0x0100 turns
    // echo on and receive-all off.
    m_bCanEchoTx = (iModes >> 8) != 0;
    m_bCanReceiveAll = (iModes & 0xFF) != 0;
}

bool ZemaCan::loadDatabase(const QString &strFile)
{
    return m_pTranslatorCan->openCanDbcFile(strFile);
}

void ZemaCan::closeDatabase()
{
    m_pTranslatorCan->clear();
}

bool ZemaCan::translate(const QByteArray &baFrame, QString &strText)
{
    int iPosition = 0;
    return m_pTranslatorCan->translate(baFrame, strText, iPosition) != 0;
}

bool ZemaCan::process(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp,
                      ZemaEffects &effects)
{
    const quint8 uOpType = telegram.opType();
    // The result says whether the report was consumed. Bit rate and mode reports count as consumed
    // with any operation type, but only a status changes the members; a frame report that is not a
    // status is left to the caller.
    switch (telegram.functionId()) {
    case 0x00:
        if (uOpType == ZemaTelegram::OP_STATUS)
            m_uCanBaudRate = quint16(telegram.dataField(0, 4));
        return true;
    case 0x08:
        if (uOpType == ZemaTelegram::OP_STATUS) {
            m_bCanEchoTx = telegram.dataField(0, 2) != 0;
            m_bCanReceiveAll = telegram.dataField(2, 2) != 0;
        }
        return true;
    case 0x09: {
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBCan: mMsg.m_strPayload=" + telegram.text();
        const qint64 iBoard = qint64(telegram.dataField(0, 16));
        // Host clock minus board clock, in microseconds. With the host at 1000000 ms and the board
        // at 400000 us the offset is 999600000, so offset plus board reference gives the host time
        // of this report.
        m_iTimeOffset = tTimestamp.toMSecsSinceEpoch() * 1000 - iBoard;
        m_iBoardReference = iBoard;
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBCan: mMsg.m_tTimestamp.toMSecsSinceEpoch()"
                           << tTimestamp.toMSecsSinceEpoch();
        return true;
    }
    case 0x01:
        if (uOpType != ZemaTelegram::OP_STATUS)
            return false;
        processFrame(telegram, strTitle, tTimestamp, effects);
        return true;
    default:
        return false;
    }
}

void ZemaCan::processFrame(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp,
                           ZemaEffects &effects)
{
    // The first six digits pack the DLC into the top 4 bits and the microsecond counter into the
    // low 20: 0x8186A0 is DLC 8 at 100000 us.
    const quint32 uW24 = quint32(telegram.dataField(0, 6));
    const qint64 iT20 = uW24 % (1u << 20);
    const int iDlc = int(uW24 >> 20);
    // The next eight digits hold three flags above a 29-bit identifier: bit 31 error, bit 30 Tx,
    // bit 29 extended. 0x20000123 is an extended frame with identifier 0x123. The payload starts
    // after these 6 + 8 digits.
    const quint32 uW32 = quint32(telegram.dataField(6, 8));
    QString strPayload = telegram.data().mid(14);
    const bool bError = uW32 >> 31 & 1;
    const bool bTx = uW32 >> 30 & 1;
    const bool bExtended = uW32 >> 29 & 1;
    const quint32 uId = uW32 % (1u << 29);
    const QString strId = ZemaTelegram::hexLower(uId, 8);

    // An offset of 0 stands for "no reference yet", which is also the state resetTimeReference()
    // leaves behind.
    if (m_iTimeOffset == 0) {
        m_iBoardReference = iT20;
        m_iTimeOffset = tTimestamp.toMSecsSinceEpoch() * 1000 - iT20;
    }
    // The conversion to milliseconds below rounds towards the past: -1500 us becomes -2 ms, where
    // plain integer division would give -1.
    const qint64 iMicros = m_iTimeOffset + m_iBoardReference + iT20;
    // Rounded down, also before 1970.
    const qint64 iMillis = iMicros >= 0 ? iMicros / 1000 : -((-iMicros + 999) / 1000);
    const QDateTime tFrame = QDateTime::fromMSecsSinceEpoch(iMillis);
    QString strText;
    if (!bError) {
        QByteArray baFrame;
        // The lookup expects the extended flag in bit 31, not in bit 29 as in the report, so the
        // word is built anew. Extended identifier 0x123 becomes the bytes 80 00 01 23, highest
        // byte first, followed by the DLC byte and the payload bytes.
        const quint32 uIdWord = (bExtended ? 0x80000000u : 0u) + uId;
        for (int iShift = 24; iShift >= 0; iShift -= 8)
            baFrame.append(char(uIdWord >> iShift & 0xFF));
        baFrame.append(char(iDlc));
        baFrame.append(QByteArray::fromHex(strPayload.toLatin1()));
        // A translated frame has its payload padded with blanks to 16 characters, and both the
        // message and the callback below carry the padded text. Without a translation the text is
        // the identifier followed by the payload, which stays unpadded.
        if (translate(baFrame, strText))
            strPayload = strPayload.leftJustified(16, QLatin1Char(' '));
        else
            strText = strId + strPayload;
    }
    // An error report names its identifier "Error" and carries no text.
    effects.lMessages.append(Message(strTitle, QString(), tFrame, strText,
                                     QStringLiteral("zemaCan, CAN, TimeStamp=%1, Tx=%2, Extended=%3, %4=%5, "
                                                    "PayloadLength=%6, Payload=%7")
                                         .arg(iT20, 6, 10, QLatin1Char('0'))
                                         .arg(int(bTx))
                                         .arg(int(bExtended))
                                         .arg(bError ? QStringLiteral("Error") : QStringLiteral("ID"), strId)
                                         .arg(iDlc)
                                         .arg(strPayload)));
    // Values and names are matched by position, so both lists must keep the same order. Errors and
    // frames use different callback names with the same five arguments.
    effects.lCallbacks.append({bError ? QStringLiteral("FBCan_Message_Error") : QStringLiteral("FBCan_Message_Result"),
                               {QJSValue(bTx), QJSValue(bExtended), QJSValue(uint(uId)), QJSValue(iDlc),
                                QJSValue(strPayload)},
                               {QStringLiteral("Tx"), QStringLiteral("Extended"), QStringLiteral("ID"),
                                QStringLiteral("DLC"), QStringLiteral("Payload")}});
}
