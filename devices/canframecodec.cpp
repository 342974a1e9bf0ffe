/*
 * Translates between CAN frames and the byte layout used in messages. Incoming frames pass through
 * toMessage, which packs data frames with frameBytes and replaces error and remote request frames
 * by a fixed payload; outgoing bytes pass through fromBytes. The layout has no field for the frame
 * format, so fromBytes derives it from the identifier and the payload length.
 */
#include "devices/canframecodec.h"

#include <QtEndian>

const QString CanFrameCodec::s_strErrorFramePayload = QStringLiteral("43616E4572726F724672616D65");
const QString CanFrameCodec::s_strRemoteRequestFramePayload =
    QStringLiteral("43616E52656D6F7465526571756573744672616D65");

QString CanFrameCodec::errorText(QCanBusFrame::FrameErrors eErrors)
{
    static const struct
    {
        QCanBusFrame::FrameError eError;
        const char *pszName;
    } s_names[] = {
        {QCanBusFrame::TransmissionTimeoutError, "TransmissionTimeoutError"},
        {QCanBusFrame::LostArbitrationError, "LostArbitrationError"},
        {QCanBusFrame::ControllerError, "ControllerError"},
        {QCanBusFrame::ProtocolViolationError, "ProtocolViolationError"},
        {QCanBusFrame::TransceiverError, "TransceiverError"},
        {QCanBusFrame::MissingAcknowledgmentError, "MissingAcknowledgmentError"},
        {QCanBusFrame::BusOffError, "BusOffError"},
        {QCanBusFrame::BusError, "BusError"},
        {QCanBusFrame::ControllerRestartError, "ControllerRestartError"},
        {QCanBusFrame::UnknownError, "UnknownError"},
    };
    QStringList lNames;
    for (const auto &name : s_names) {
        if (eErrors & name.eError)
            lNames.append(QLatin1String(name.pszName));
    }
    // AnyError is a mask over the error classes, so it is tested apart from the table: a lone
    // BusOffError gives "BusOffError, AnyError".
    if (eErrors & QCanBusFrame::AnyError)
        lNames.append(QStringLiteral("AnyError"));
    return lNames.join(QStringLiteral(", "));
}

QByteArray CanFrameCodec::frameBytes(const QCanBusFrame &frame)
{
    const QByteArray baPayload = frame.payload();
    QByteArray baData(s_iHeaderSize, '\0');
    // Identifier 0x123 with payload AA BB becomes 00 00 01 23 02 AA BB.
    qToBigEndian<quint32>(frame.frameId(), baData.data());
    baData[4] = char(quint8(baPayload.size()));
    baData.append(baPayload);
    return baData;
}

bool CanFrameCodec::toMessage(const QCanBusFrame &frame, const QDateTime &tTime, Message *pMsg)
{
    switch (frame.frameType()) {
    case QCanBusFrame::DataFrame:
        *pMsg = Message(QString(), QString(), tTime, frameBytes(frame), QString());
        return true;
    case QCanBusFrame::ErrorFrame:
        *pMsg = Message(QString(), QString(), tTime, s_strErrorFramePayload,
                        errorText(frame.error()));
        return true;
    case QCanBusFrame::RemoteRequestFrame:
        *pMsg = Message(QString(), QString(), tTime, s_strRemoteRequestFramePayload, QString());
        return true;
    default:
        // *pMsg is left as it was.
        return false;
    }
}

CanFrameCodec::Result CanFrameCodec::fromBytes(const QByteArray &baData, QCanBusFrame *pFrame,
                                               int *piDlc)
{
    if (baData.size() < s_iHeaderSize)
        return TooShort;
    quint32 uId = qFromBigEndian<quint32>(baData.constData());
    // Through quint8, so that a byte from 0x80 up does not turn negative where char is signed. The
    // value is handed out before the check below, so the caller has it for DlcBeyondPayload too.
    const int iDlc = quint8(baData.at(4));
    *piDlc = iDlc;
    if (iDlc > baData.size() - s_iHeaderSize)
        return DlcBeyondPayload;

    // Decided before the cut: 0x80000123 is cut to 0x123 but still sent in extended format.
    const bool bExtended = uId > 0x7FF;
    if (bExtended)
        uId &= 0x1FFFFFFF;
    const QByteArray baPayload = baData.mid(s_iHeaderSize);
    QCanBusFrame frame(QCanBusFrame::DataFrame);
    frame.setFrameId(uId);
    frame.setExtendedFrameFormat(bExtended);
    frame.setPayload(baPayload);
    frame.setFlexibleDataRateFormat(baPayload.size() > 8);
    frame.setLocalEcho(true);
    *pFrame = frame;
    return FrameBuilt;
}
