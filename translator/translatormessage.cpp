/*
 * Converts between frame bytes and signal values by passing the work to an ordered list of
 * signals. When reading, the text and the byte position travel from one signal to the next; when
 * writing, the signals fill one byte array, which sendTo passes to the owner as hex text. Signals
 * enter through append, which keeps names unique and clones a signal that already belongs to a
 * message. The translator must outlive its messages, as their constructor and destructor register
 * and release a handle with it.
 */
#include "translator/translatormessage.h"

#include "translator/translator.h"
#include "translator/translatorowner.h"
#include "translator/translatorprotocol.h"
#include "translator/translatorsignal.h"
#include "translator/translatortext.h"

#include <QJSEngine>

TranslatorMessage::TranslatorMessage(Translator *pTranslator, const QString &strName, qulonglong uMessageId)
    : TranslatorMessage(pTranslator, strName, idText(uMessageId))
{
}

TranslatorMessage::TranslatorMessage(Translator *pTranslator, const QString &strName, const QString &strMessageId)
    : m_pTranslator(pTranslator), m_strName(strName), m_strMessageId(strMessageId),
      m_uHandle(pTranslator->registerMessage(this))
{
    // Scripts get pointers to messages; without this the script engine's garbage collector could
    // delete one that the translator still holds.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

TranslatorMessage::~TranslatorMessage()
{
    m_pTranslator->releaseMessage(m_uHandle);
}

QString TranslatorMessage::idText(qulonglong uMessageId)
{
    // Lowercase hex with at least two digits: 10 gives "0a" and 291 gives "123".
    return QStringLiteral("%1").arg(uMessageId, 2, 16, QLatin1Char('0'));
}

// After a failure no further signal is read, but text and position keep what was done up to then,
// so the caller has to restore them.
bool TranslatorMessage::translate(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    bool bFailed = false;
    const int iCount = int(m_lSignals.size());
    for (int i = 0; i < iCount; ++i) {
        TranslatorSignal *pSignal = m_lSignals.at(i);
        // Signals beyond the end of the frame are left out without an error, so a short frame
        // still translates.
        if (!pSignal || iPos >= aFrom.size())
            continue;
        const qsizetype iBefore = strTo.size();
        if (!bFailed && !pSignal->translate(aFrom, strTo, iPos))
            bFailed = true;
        // A signal that shows nothing (another multiplexed layout, another op type) gets
        // no separator of its own.
        if (i + 1 < iCount && strTo.size() != iBefore)
            strTo += QLatin1Char(',');
    }
    if (bFailed)
        return false;
    // If the last signals show nothing, the separator of an earlier one is left over: "5," becomes
    // "5".
    if (strTo.endsWith(QLatin1Char(',')))
        strTo.chop(1);
    return true;
}

// Returns the size of the whole array, so it is the message length only if aTo came in empty. 0
// stands for a failed signal as well as for no bytes, and a failure can leave aTo partly filled.
int TranslatorMessage::translate(QByteArray &aTo)
{
    for (TranslatorSignal *pSignal : qAsConst(m_lSignals)) {
        if (!pSignal)
            continue;
        if (!pSignal->translate(aTo)) {
            if (m_pTranslator->getVerboseLevel() != 0)
                m_pTranslator->trace(
                    QStringLiteral("TranslatorMessage::translate: Message %1, translation of signal failed: %2")
                        .arg(m_strName, pSignal->getName()));
            return 0;
        }
    }
    return int(aTo.size());
}

QString TranslatorMessage::getName()
{
    return m_strName;
}

TranslatorMessage *TranslatorMessage::copyValues()
{
    for (TranslatorSignal *pSignal : qAsConst(m_lSignals)) {
        if (pSignal)
            pSignal->copyValue();
    }
    return this;
}

TranslatorMessage *TranslatorMessage::clone()
{
    auto *pClone = new TranslatorMessage(m_pTranslator, m_strName, m_strMessageId);
    // Adopted for release only, not filed under the numeric id, so frame lookup keeps finding the
    // original.
    m_pTranslator->adoptMessage(pClone);
    pClone->m_strCallback = m_strCallback;
    pClone->m_bBigEndian = m_bBigEndian;
    pClone->m_strComment = m_strComment;
    // These signals already belong to this message, so append puts clones of them into the new
    // one.
    for (TranslatorSignal *pSignal : qAsConst(m_lSignals))
        pClone->append(pSignal);
    return pClone;
}

bool TranslatorMessage::isBigEndian()
{
    return m_bBigEndian;
}

bool TranslatorMessage::isLittleEndian()
{
    return !m_bBigEndian;
}

// Sets the order on the signals present now; append does not apply it to signals added later.
TranslatorMessage *TranslatorMessage::setByteOrder(bool bBigEndian)
{
    m_bBigEndian = bBigEndian;
    for (TranslatorSignal *pSignal : qAsConst(m_lSignals)) {
        if (!pSignal)
            continue;
        if (bBigEndian)
            pSignal->setBigEndian();
        else
            pSignal->setLittleEndian();
    }
    return this;
}

TranslatorMessage *TranslatorMessage::setBigEndian()
{
    return setByteOrder(true);
}

TranslatorMessage *TranslatorMessage::setLittleEndian()
{
    return setByteOrder(false);
}

TranslatorMessage *TranslatorMessage::setCallback(QString strCallback)
{
    m_strCallback = strCallback;
    m_strTarget.clear();
    return this;
}

TranslatorMessage *TranslatorMessage::setCallback(QString strTarget, QString strCallback)
{
    m_strCallback = strCallback;
    m_strTarget = strTarget;
    return this;
}

TranslatorMessage *TranslatorMessage::setCallback(QString strProject, QString strTarget, QString strCallback)
{
    m_strCallback = strCallback;
    m_strTarget = strTarget;
    m_strProject = strProject;
    return this;
}

// Returns null when nothing was added, so a chained script call must expect that.
TranslatorMessage *TranslatorMessage::append(TranslatorSignal *pSignal)
{
    if (!pSignal)
        return nullptr;
    const QString strName = pSignal->getName();
    for (TranslatorSignal *pPresent : qAsConst(m_lSignals)) {
        if (pPresent && pPresent->getName() == strName) {
            if (m_pTranslator->getVerboseLevel() != 0)
                m_pTranslator->trace(
                    QStringLiteral("TranslatorMessage::append: A signal with that name is already part of Message %1: %2")
                        .arg(m_strName, strName));
            return nullptr;
        }
    }
    // A signal belongs to one message. For one already in use a clone is added, and later changes
    // must go to that clone, found through getSignal.
    if (pSignal->getMessage()) {
        pSignal = pSignal->clone();
        if (!pSignal)
            return nullptr;
    }
    pSignal->setMessage(this);
    m_lSignals.append(pSignal);
    if (TranslatorOwner *pOwner = m_pTranslator->getOwner())
        pOwner->appendSignalItem(this, pSignal);
    return this;
}

TranslatorProtocol *TranslatorMessage::getProtocol()
{
    return m_pProtocol;
}

TranslatorSignal *TranslatorMessage::getSignal(uint uSignal)
{
    return uSignal < uint(m_lSignals.size()) ? m_lSignals.at(int(uSignal)) : nullptr;
}

TranslatorSignal *TranslatorMessage::getSignal(QString strSignal)
{
    for (TranslatorSignal *pSignal : qAsConst(m_lSignals)) {
        if (pSignal && pSignal->getName() == strSignal)
            return pSignal;
    }
    return nullptr;
}

// Sends nothing, and reports nothing itself, without a protocol or an owner or when the signals
// give no bytes.
void TranslatorMessage::sendTo(const QString &strTargetProject, const QString &strTarget,
                               const QString &strMetadata)
{
    TranslatorOwner *pOwner = m_pTranslator->getOwner();
    if (!m_pProtocol || !pOwner)
        return;
    QByteArray aBytes;
    if (translate(aBytes) == 0)
        return;
    pOwner->sendScriptMessage(strTargetProject, strTarget, toHex(aBytes, true), strMetadata);
}

void TranslatorMessage::send(QString strTarget)
{
    sendTo(QString(), strTarget, QString());
}

void TranslatorMessage::send(QString strTarget, QString strMetadata)
{
    sendTo(QString(), strTarget, strMetadata);
}

void TranslatorMessage::send(QString strTargetProject, QString strTarget, QString strMetadata)
{
    sendTo(strTargetProject, strTarget, strMetadata);
}

// Builds the bytes and discards them, so a script can learn the encoded length, or 0 on failure,
// without sending.
int TranslatorMessage::translate()
{
    QByteArray aBytes;
    return translate(aBytes);
}
