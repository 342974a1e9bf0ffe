// MOST function catalogs as the translator item loads them, then a MOST
// frame of every message the catalog made.
//
// Input: the catalog (XML); after a zero byte, the parameter bytes of the
// frames.

#include "catalogframes.h"
#include "fuzzsupport.h"

#include "translator/translator.h"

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
    translator.openMostXmlFile(folder.write(QStringLiteral("catalog.xml"), parts.first));
    QList<QByteArray> lHeaders;
    const QHash<quint64, TranslatorMessage *> &hIds = translator.getNumericIdTable();
    for (auto it = hIds.cbegin(); it != hIds.cend(); ++it)
        lHeaders.append(fuzz::functionFrameHead(quint32(it.key())));
    fuzz::translateFrames(translator, Translator::MODE_MOST, lHeaders, parts.rest);
    return 0;
}
