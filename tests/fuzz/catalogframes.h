#pragma once

// Frames for a catalog that a fuzz target has read, translated as the items
// hand frames to their translator: the input's frame bytes alone, and behind
// the id bytes of every message the catalog made.

#include "fuzzsupport.h"

#include "translator/translator.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>

namespace fuzz {

// The input part of a frame is capped as a CAN payload is.
constexpr qsizetype kMaxFrameBytes = 64;

inline void translateFrame(Translator &translator, const QByteArray &aFrame)
{
    QString strText;
    int iPosition = 0;
    const int iRead = translator.translate(aFrame, strText, iPosition);
    // The bytes read are added to the position; a translation has a text.
    if (iRead < 0 || iPosition != iRead || (iRead == 0) != strText.isEmpty())
        abort();
}

// lHeaders: the id bytes of each message; aTail: the input's frame bytes.
inline void translateFrames(Translator &translator, const QList<QByteArray> &lHeaders, const QByteArray &aTail)
{
    const QByteArray aData = aTail.left(kMaxFrameBytes);
    translateFrame(translator, aData);
    for (const QByteArray &aHeader : lHeaders)
        translateFrame(translator, aHeader + aData);
}

// A MOST or TolvanCom frame head: FBlock id in byte 7, function id in bytes
// 10-11, op type in byte 12; the parameters follow.
inline QByteArray functionFrameHead(quint32 uId)
{
    QByteArray aHead(13, '\0');
    aHead[7] = char(uId >> 24);
    aHead[10] = char(uId >> 16);
    aHead[11] = char(uId >> 8);
    aHead[12] = char(uId);
    return aHead;
}

// The id bytes in front of the frame bytes, one per message of the catalog.
using HeadersOf = QList<QByteArray> (*)(const Translator &translator, const QByteArray &aFrameBytes);

// The input: a catalog up to the first zero byte, read with the translator's
// reader as a file of that name; after it the frame bytes, translated alone
// and behind the id bytes of every message.
inline void readCatalogAndTranslate(const uint8_t *pData, size_t uSize, const QString &strFileName,
                                    bool (Translator::*pfnOpen)(QString), HeadersOf headersOf)
{
    const Parts parts = splitOnce(bytes(pData, uSize), QByteArrayView("\0", 1));
    InputFolder folder;
    Translator translator;
    (translator.*pfnOpen)(folder.write(strFileName, parts.first));
    translateFrames(translator, headersOf(translator, parts.rest), parts.rest);
}

} // namespace fuzz
