#pragma once

#include "core/message.h"

#include <QByteArray>
#include <QCanBusFrame>
#include <QDateTime>
#include <QString>

// The byte layout of CAN frames on the message road:
//   bytes 0..3  frame identifier (29 bits), big-endian
//   byte  4     payload length (received) or dlc (sent)
//   bytes 5..   payload
// Error and remote request frames arrive as fixed text payloads. Plain functions,
// usable from any thread.
class CanFrameCodec
{
public:
    static const QString s_strErrorFramePayload;          // hex of "CanErrorFrame"
    static const QString s_strRemoteRequestFramePayload;  // hex of "CanRemoteRequestFrame"
    static constexpr int s_iHeaderSize = 5;

    // The error classes of an error frame, joined by ", ", "AnyError" last.
    static QString errorText(QCanBusFrame::FrameErrors eErrors);

    // The bytes of a received data frame.
    static QByteArray frameBytes(const QCanBusFrame &frame);

    // The message a received frame becomes. False for a frame type without message.
    static bool toMessage(const QCanBusFrame &frame, const QDateTime &tTime, Message *pMsg);

    enum Result {
        FrameBuilt,        // pFrame holds the frame (which may still be invalid)
        TooShort,          // fewer than 5 bytes
        DlcBeyondPayload   // the dlc announces more bytes than follow the header
    };
    // The data frame of outgoing bytes: identifier above 0x7FF in extended format
    // (cut to 29 bits), payload every byte after the header, FD format above 8 bytes,
    // marked as local echo. *piDlc receives byte 4 when the header is complete.
    static Result fromBytes(const QByteArray &baData, QCanBusFrame *pFrame, int *piDlc);
};
