// Non-verbose DLT messages decoded through a FIBEX catalogue, as the DLT item
// does: its decoder loads the FIBEX file, then turns a received stream into
// lines, each non-verbose message the catalogue describes with its arguments.
//
// Input: the FIBEX file, four zero bytes, then the stream (no serial or
// storage headers needed).

#include "fuzzsupport.h"

#include "core/message.h"
#include "dlt/dltlinedecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    const fuzz::Parts parts = fuzz::splitOnce(fuzz::bytes(pData, uSize), QByteArrayView("\0\0\0\0", 4));
    fuzz::InputFolder folder;
    DltLineDecoder decoder;
    decoder.loadFibex(folder.write(QStringLiteral("catalogue.xml"), parts.first));
    Message mStream;
    mStream.m_baPayload = parts.rest;
    decoder.decode(mStream, [](const Message &) {});
    return 0;
}
