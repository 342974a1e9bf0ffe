/*
 * Files messages under their ids and finds the message that a received frame names. The
 * constructor turns the position text into byte ranges once; getMessageId cuts those bytes out of
 * a frame as hex text, and getMessageById looks that text up, first in the exact table, then in
 * the patterns. Both appends pass through prepareAppend, file the message it returns and then tell
 * the owner, if there is one. Exact lookup depends on lower-case keys: append and getMessageById
 * convert, insertMessage does not.
 */
#include "translator/translatorprotocol.h"
#include "translator/translatorlog.h"

#include "translator/translator.h"
#include "translator/translatormessage.h"
#include "translator/translatorowner.h"
#include "translator/translatortext.h"

#include <QDebug>
#include <QJSEngine>

TranslatorProtocol::TranslatorProtocol(Translator *pTranslator, const QString &strName, uint uOffset,
                                       const QString &strMessageIdPositions)
    : m_pTranslator(pTranslator), m_strName(strName), m_strMessageIdPositions(strMessageIdPositions),
      m_lPositions(parsePositions(strMessageIdPositions)), m_uOffset(uOffset)
{
    // Without this the script engine could take ownership of a parentless object returned to a
    // script and delete it during garbage collection, while the translator still holds it.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

TranslatorProtocol::~TranslatorProtocol() = default;

// "4,7-9" gives (4, 1) and (7, 3): start and count, with the end included. An empty text gives no
// ranges, and getMessageId then returns an empty id.
QList<TranslatorProtocol::Position> TranslatorProtocol::parsePositions(const QString &strMessageIdPositions)
{
    QList<Position> lPositions;
    const QStringList lParts = strMessageIdPositions.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString &strPart : lParts) {
        // Empty pieces are kept so that "-3" and "7-" fail the number check and are dropped;
        // otherwise they would pass as the single bytes 3 and 7.
        const QStringList lPieces = strPart.split(QLatin1Char('-'), Qt::KeepEmptyParts);
        bool bOk = false;
        const quint32 uStart = lPieces.at(0).toUInt(&bOk, 10);
        if (!bOk)
            continue;
        quint64 uCount = 1;
        if (lPieces.size() == 2) {
            const quint32 uEnd = lPieces.at(1).toUInt(&bOk, 10);
            // A range whose end lies below its start names no bytes.
            if (!bOk || uEnd < uStart)
                continue;
            // Counted in 64 bits because the range 0-4294967295 has one byte more than 32 bits can
            // hold.
            uCount = quint64(uEnd) - uStart + 1;
        }
        lPositions.append(Position(uStart, uCount));
    }
    return lPositions;
}

QString TranslatorProtocol::getMessageId(const QByteArray &aFrame) const
{
    QString strId;
    const quint64 uSize = quint64(aFrame.size());
    for (const Position &position : m_lPositions) {
        // Positions count from the offset. With offset 1 and "0,2-3", the frame 00 1a 02 03 ff
        // gives "1a03ff"; without its last byte it gives just "1a". The 64-bit sum cannot wrap, so
        // the size check below holds for large positions too.
        const quint64 uFrom = quint64(position.first) + m_uOffset;
        if (uFrom + position.second > uSize)
            break;
        appendHex(strId, aFrame.constData() + uFrom, qsizetype(position.second), false);
    }
    return strId;
}

QList<TranslatorMessage *> TranslatorProtocol::getMessages() const
{
    QList<TranslatorMessage *> lMessages = m_hMessages.values();
    for (const auto &entry : m_lRegExpMessages)
        lMessages.append(entry.second);
    return lMessages;
}

void TranslatorProtocol::insertMessage(const QString &strKey, TranslatorMessage *pMessage)
{
    // The key is stored as given. One with upper-case letters is out of reach of getMessageById,
    // which lower-cases its argument first.
    m_hMessages.insert(strKey, pMessage);
}

QString TranslatorProtocol::getName()
{
    return m_strName;
}

void TranslatorProtocol::traceDuplicate(const TranslatorMessage *pMessage)
{
    if (m_pTranslator->getVerboseLevel() != 0)
        m_pTranslator->trace(QStringLiteral("TranslatorProtocol::append: Protocol %1 already contains messageId %2!")
                                 .arg(m_strName, pMessage->getMessageId()));
}

// A null result means refused, and nothing has been changed. The exact table is checked by id for
// both appends; patterns are checked by message name, and just when a pattern is being added.
TranslatorMessage *TranslatorProtocol::prepareAppend(TranslatorMessage *pMessage, bool bPattern)
{
    if (!pMessage) {
        m_pTranslator->trace(QStringLiteral("TranslatorProtocol::append: Protocol %1: Invalid message!").arg(m_strName));
        return nullptr;
    }
    if (m_hMessages.contains(pMessage->getMessageId().toLower())) {
        traceDuplicate(pMessage);
        return nullptr;
    }
    if (bPattern) {
        const QString strName = pMessage->getName();
        for (const auto &entry : qAsConst(m_lRegExpMessages)) {
            if (entry.second->getName() == strName) {
                traceDuplicate(pMessage);
                return nullptr;
            }
        }
    }
    // A message points to one protocol, so filing it a second time needs a clone; otherwise its
    // getProtocol would switch to this one. The caller's pointer is then not the filed message.
    TranslatorMessage *pFiled = pMessage->getProtocol() ? pMessage->clone() : pMessage;
    pFiled->setProtocol(this);
    return pFiled;
}

TranslatorProtocol *TranslatorProtocol::append(TranslatorMessage *pMessage)
{
    TranslatorMessage *pFiled = prepareAppend(pMessage, false);
    if (!pFiled)
        return nullptr;
    m_hMessages.insert(pFiled->getMessageId().toLower(), pFiled);
    if (TranslatorOwner *pOwner = m_pTranslator->getOwner())
        pOwner->appendMessageItem(this, pFiled);
    return this;
}

TranslatorProtocol *TranslatorProtocol::append(TranslatorMessage *pMessage, QString strRegExp)
{
    TranslatorMessage *pFiled = prepareAppend(pMessage, true);
    if (!pFiled)
        return nullptr;
    m_lRegExpMessages.append(
        qMakePair(QRegularExpression(strRegExp, QRegularExpression::CaseInsensitiveOption), pFiled));
    if (TranslatorOwner *pOwner = m_pTranslator->getOwner())
        pOwner->appendMessageItem(this, pFiled);
    return this;
}

TranslatorMessage *TranslatorProtocol::getMessage(QString strId)
{
    // The table is keyed by id, so a name needs a full scan; among equal names the hash order
    // decides. Null is checked because insertMessage accepts it, while pattern entries have passed
    // prepareAppend.
    for (TranslatorMessage *pMessage : qAsConst(m_hMessages)) {
        if (pMessage && pMessage->getName() == strId)
            return pMessage;
    }
    for (const auto &entry : qAsConst(m_lRegExpMessages)) {
        qCDebug(lcTranslator) << "TranslatorProtocol::getMessage: " << strId << entry.first.pattern();
        if (entry.second->getName() == strId)
            return entry.second;
    }
    return nullptr;
}

TranslatorMessage *TranslatorProtocol::getMessageById(QString strId)
{
    if (TranslatorMessage *pMessage = m_hMessages.value(strId.toLower()))
        return pMessage;
    for (const auto &entry : qAsConst(m_lRegExpMessages)) {
        // The match is not anchored: the pattern "1a" also accepts the id "221a03" unless it is
        // written with ^ and $. The pattern appended first wins.
        if (entry.first.match(strId).hasMatch())
            return entry.second;
    }
    return nullptr;
}
