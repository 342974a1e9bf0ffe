// TolvanCom function catalogs as the translator item loads them, then a
// TolvanCom frame of every message of the protocol the catalog filled.
//
// Input: the catalog (XML); after a zero byte, the parameter bytes of the
// frames.

#include "catalogframes.h"
#include "fuzzsupport.h"

#include "translator/translator.h"
#include "translator/translatorprotocol.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    const fuzz::Parts parts = fuzz::splitOnce(fuzz::bytes(pData, uSize), QByteArrayView("\0", 1));
    fuzz::InputFolder folder;
    Translator translator;
    translator.openTolvanComXmlFile(folder.write(QStringLiteral("catalog.xml"), parts.first));
    QList<QByteArray> lHeaders;
    for (const TranslatorProtocol *pProtocol : translator.getProtocols()) {
        const QHash<QString, TranslatorMessage *> &hMessages = pProtocol->getMessageTable();
        for (auto it = hMessages.cbegin(); it != hMessages.cend(); ++it)
            lHeaders.append(fuzz::functionFrameHead(it.key().toUInt(nullptr, 16)));
    }
    fuzz::translateFrames(translator, Translator::MODE_ZEMACOM, lHeaders, parts.rest);
    return 0;
}
