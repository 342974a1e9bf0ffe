// TolvanCom function catalogs as the translator item loads them, then a
// TolvanCom frame of every message of the protocol the catalog filled.
//
// Input: the catalog (XML); after a zero byte, the parameter bytes of the
// frames.

#include "catalogframes.h"

#include "translator/translatorprotocol.h"

namespace {

// Messages are filed under their id as eight hexadecimal digits.
QList<QByteArray> tolvanComHeaders(const Translator &translator, const QByteArray &)
{
    QList<QByteArray> lHeaders;
    for (const TranslatorProtocol *pProtocol : translator.getProtocols()) {
        const QHash<QString, TranslatorMessage *> &hMessages = pProtocol->getMessageTable();
        for (auto it = hMessages.cbegin(); it != hMessages.cend(); ++it)
            lHeaders.append(fuzz::functionFrameHead(it.key().toUInt(nullptr, 16)));
    }
    return lHeaders;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    fuzz::readCatalogAndTranslate(pData, uSize, QStringLiteral("catalog.xml"), &Translator::openTolvanComXmlFile,
                                  tolvanComHeaders);
    return 0;
}
