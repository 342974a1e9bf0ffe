// A received DLT stream through the DLT item's decoder: the splitter cuts the
// pieces into messages (with or without serial headers, synchronised on them
// or not), each message becomes one line.
//
// Input: one byte of options (bit 0 synchronise on serial headers, bit 1 the
// pieces come as hexadecimal text, bits 2-7 the piece size), one byte for how
// often the stream arrives (1 to 256 times: streams beyond the splitter's
// pending limit), then the stream.

#include "fuzzsupport.h"

#include "core/message.h"
#include "dlt/dltlinedecoder.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    if (uSize < 2)
        return 0;
    const uint8_t uOptions = pData[0];
    const int iTimes = pData[1] + 1;
    const bool bSynchronised = uOptions & 1;
    const bool bText = uOptions & 2;
    const QByteArray baStream = fuzz::bytes(pData + 2, uSize - 2).repeated(iTimes);
    // 1 to 64 bytes, or in steps of 128 bytes up to 4 KiB; at most 2048 pieces.
    const int iStep = uOptions >> 2;
    const qsizetype iPiece =
        std::max<qsizetype>(iStep < 32 ? iStep * 2 + 1 : (iStep - 31) * 128, baStream.size() / 2048 + 1);

    DltLineDecoder decoder;
    decoder.setSyncToSerialHeader(bSynchronised);
    int iLines = 0;
    for (qsizetype i = 0; i < baStream.size(); i += iPiece) {
        const QByteArray baPiece = baStream.mid(i, iPiece);
        Message mPiece;
        if (bText)
            mPiece.m_strPayload = QString::fromLatin1(baPiece);
        else
            mPiece.m_baPayload = baPiece;
        iLines += decoder.decode(mPiece, [](const Message &mLine) {
            // One line per message: line ends never pass.
            if (mLine.m_strPayload.contains(u'\n') || mLine.m_strPayload.contains(u'\r'))
                abort();
        });
        // What waits for more bytes stays bounded, whatever arrives.
        if (decoder.splitter().pending() > DltStreamSplitter::PendingLimit + 2 * kDltSerialHeaderSize)
            abort();
    }
    // A message takes at least its 4-byte standard header.
    if (iLines > baStream.size() / 4)
        abort();
    return 0;
}
