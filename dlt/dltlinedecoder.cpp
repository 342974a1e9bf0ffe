#include "dlt/dltlinedecoder.h"

namespace {
// The decoders' mode argument: decode for display.
constexpr int DecodeForDisplay = 1;
} // namespace

QByteArray DltLineDecoder::streamBytes(const Message &mMsg)
{
    if (!mMsg.m_strPayload.isEmpty())
        return QByteArray::fromHex(mMsg.m_strPayload.toLatin1());
    return mMsg.m_baPayload;
}

QString DltLineDecoder::line(DecodedDltMessage &message)
{
    if (m_plugin.acceptsMessage(message, DecodeForDisplay))
        m_plugin.decodeMessage(message, DecodeForDisplay);
    QString strLine = message.headerText();
    strLine += QLatin1Char(' ');
    strLine += message.payloadText();
    strLine.remove(QLatin1Char('\r'));
    strLine.remove(QLatin1Char('\n'));
    return strLine;
}
