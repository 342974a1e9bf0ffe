// MOST function catalogs as the translator item loads them, then a MOST
// frame of every message the catalog made.
//
// Input: the catalog (XML); after a zero byte, the parameter bytes of the
// frames.

#include "catalogframes.h"

namespace {

QList<QByteArray> mostHeaders(const Translator &translator, const QByteArray &)
{
    QList<QByteArray> lHeaders;
    const QHash<quint64, TranslatorMessage *> &hIds = translator.getNumericIdTable();
    for (auto it = hIds.cbegin(); it != hIds.cend(); ++it)
        lHeaders.append(fuzz::functionFrameHead(quint32(it.key())));
    return lHeaders;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    fuzz::readCatalogAndTranslate(pData, uSize, QStringLiteral("catalog.xml"), &Translator::openMostXmlFile,
                                  mostHeaders);
    return 0;
}
