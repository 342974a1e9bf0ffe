// CAN databases (DBC) as the translator item and the I/O board item load
// them, then CAN frames of every message read through the database.
//
// Input: the DBC file; after a zero byte, the payload of the frames.

#include "catalogframes.h"

namespace {

// A frame: identifier big-endian (bit 31 for an extended one), payload
// length, payload.
QList<QByteArray> canHeaders(const Translator &translator, const QByteArray &aPayload)
{
    QList<QByteArray> lHeaders;
    const QHash<quint64, TranslatorMessage *> &hIds = translator.getNumericIdTable();
    for (auto it = hIds.cbegin(); it != hIds.cend(); ++it) {
        const quint32 uId = quint32(it.key()) | (it.key() > 0x7FF ? 0x80000000u : 0u);
        QByteArray aHeader;
        for (int iShift = 24; iShift >= 0; iShift -= 8)
            aHeader += char(uId >> iShift);
        aHeader += char(qMin(aPayload.size(), fuzz::kMaxFrameBytes));
        lHeaders.append(aHeader);
    }
    return lHeaders;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    fuzz::readCatalogAndTranslate(pData, uSize, QStringLiteral("database.dbc"), &Translator::openCanDbcFile,
                                  canHeaders);
    return 0;
}
