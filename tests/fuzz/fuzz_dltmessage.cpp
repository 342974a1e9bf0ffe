// DLT messages: the parse of one message as a DLT file stores it (storage
// header first) and as it arrives on a link (from the standard header on),
// the text forms of the DLT item's line, the argument values and the writer.
//
// Input: a DLT file; the messages are read one after the other while they
// parse.

#include "fuzzsupport.h"

#include "dlt/decodeddltmessage.h"

#include <QByteArrayView>

#include <algorithm>

namespace {

constexpr int kMaxMessages = 64;

// A verbose message written back and read again has the same arguments:
// type and bytes (names, units and codings are not written).
void checkWrittenArguments(DecodedDltMessage &message, bool bStored)
{
    if (message.m_eMode != DltModeVerbose)
        return;
    const QList<DecodedDltArgument> lArguments = message.m_lArguments;
    QByteArray baWritten;
    if (!message.toBytes(baWritten, bStored))
        return;
    DecodedDltMessage again;
    if (again.parseView(baWritten, bStored) != DecodedDltMessage::Parsed || again.size() != baWritten.size()
        || again.m_lArguments.size() != lArguments.size())
        abort();
    for (qsizetype i = 0; i < lArguments.size(); ++i) {
        if (again.m_lArguments.at(i).type() != lArguments.at(i).type()
            || again.m_lArguments.at(i).data() != lArguments.at(i).data())
            abort();
    }
}

void readMessage(DecodedDltMessage &message, QByteArrayView bytes, bool bStored)
{
    const DecodedDltMessage::ParseResult eResult = message.parseView(bytes, bStored);
    if (eResult == DecodedDltMessage::Incomplete)
        return;
    // A parsed message never claims bytes it was not given.
    if (eResult == DecodedDltMessage::Parsed && message.size() > bytes.size())
        abort();
    message.headerText();
    message.payloadText();
    message.storageTimeTextUtc(3600, true);
    message.serviceName();
    message.returnValueName();
    for (const DecodedDltArgument &argument : std::as_const(message.m_lArguments)) {
        argument.toText(false);
        argument.toText(true);
        argument.toVariant();
    }
    if (eResult == DecodedDltMessage::Parsed)
        checkWrittenArguments(message, bStored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    const QByteArrayView input(pData, qsizetype(uSize));
    DecodedDltMessage message;
    qsizetype iPosition = 0;
    for (int i = 0; i < kMaxMessages && iPosition < input.size(); ++i) {
        const QByteArrayView rest = input.sliced(iPosition);
        readMessage(message, rest.sliced(std::min<qsizetype>(DecodedDltMessage::StorageHeaderSize, rest.size())),
                    false);
        readMessage(message, rest, true);
        if (message.parseView(rest, true) != DecodedDltMessage::Parsed || message.size() == 0)
            break;
        iPosition += message.size();
    }
    return 0;
}
