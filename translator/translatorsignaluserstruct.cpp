/*
 * Runs an ordered group of signals over one frame. On reception the elements share one position
 * and one text, each starting where the one before it stopped; on sending they fill a separate
 * buffer whose size then goes into the length field. Elements enter through append(), whose
 * containment check keeps these recursive walks finite. Whether the struct can be sent is derived
 * from its elements and stored again after a value is set.
 */
#include "translator/translatorsignaluserstruct.h"
#include "translator/translatorlog.h"

#include "translator/translator.h"
#include "translator/translatorowner.h"

#include <QDebug>

TranslatorSignalUserStruct::TranslatorSignalUserStruct(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignalUserContainer(pTranslator, strName, uOffset)
{
}

bool TranslatorSignalUserStruct::translate(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    QString strText = QStringLiteral("%1(").arg(m_strName);
    bool bResult = true;
    const int iLength = m_uLengthFieldLength;
    quint64 uLength = 0;
    // Cleared on a short length field, which skips the elements but still lets the closing text,
    // the change flag and the validity be set at the end.
    bool bDecode = true;
    if (iLength != 0) {
        if (!readLengthField(aFrom, iPos, iLength, uLength)) {
            m_pTranslator->trace(
                QStringLiteral("TranslatorSignalUserStruct::translate: Struct %1: Check length field: message is to short!")
                    .arg(m_strName));
            bResult = false;
            bDecode = false;
        } else {
            // The text shows the length as a signed 32-bit number, so a field of ffffffff is
            // passed on as -1, while decoding compares the unsigned value.
            strText += QStringLiteral("StructLength=%1,").arg(numberText(qint64(qint32(quint32(uLength))), iLength));
        }
    }
    // A false from the base call leaves the elements out, yet the result stays true.
    if (bDecode && TranslatorSignalUser::translate(aFrom, strText, iPos)) {
        quint64 uConsumed = 0;
        const int iCount = int(m_lSignals.size());
        for (int i = 0; i < iCount; ++i) {
            // Elements left over once the announced length is exactly used up, or the position is
            // beyond the frame, are passed over without an error. One that starts right at the end
            // of the frame is still tried.
            if ((iLength != 0 && uConsumed == uLength) || iPos > aFrom.size())
                continue;
            TranslatorSignal *pElement = m_lSignals.at(i);
            const int iStart = iPos;
            if (!pElement->translate(aFrom, strText, iPos)) {
                m_pTranslator->trace(
                    QStringLiteral("TranslatorSignalUserStruct::translate: Struct %1: Error on translating signal %2!")
                        .arg(m_strName, pElement->getName()));
                bResult = false;
                break;
            }
            // Taken from the movement of iPos, so whatever an element skips or reads counts. With
            // an announced length of 3 and two elements of 2 bytes, the sum reaches 4 and iPos
            // goes back by 1.
            uConsumed += quint64(iPos - iStart);
            if (i + 1 < iCount)
                strText += QLatin1Char(',');
        }
        // Elements that ran past the announced length give the surplus back.
        if (iLength != 0 && uLength < uConsumed)
            iPos -= int(uConsumed - uLength);
    }
    strText += QLatin1Char(')');
    m_bValueHasChanged = anyElementChanged();
    m_bValid = bResult;
    appendOrSuppressed(strTo, strText);
    return bResult;
}

bool TranslatorSignalUserStruct::translate(QByteArray &aTo)
{
    if (!isTxValid())
        return false;
    // A buffer of its own leaves aTo untouched when an element fails. The leading offset bytes
    // belong to the announced length: offset 2 plus 3 element bytes gives 5.
    QByteArray aBytes(qsizetype(m_uOffset), '\0');
    for (TranslatorSignal *pElement : qAsConst(m_lSignals)) {
        if (!pElement->translate(aBytes)) {
            qCDebug(lcTranslator) << "TranslatorSignalUserStruct::translate(QByteArray & aTo): translate of struct signal failed:"
                     << pElement->getName();
            return false;
        }
    }
    if (m_uLengthFieldLength != 0 &&
        !appendLengthField(aTo, quint64(aBytes.size()), m_uLengthFieldLength, "TranslatorSignalUserStruct", "Struct"))
        return false;
    aTo += aBytes;
    return true;
}

void TranslatorSignalUserStruct::copyTypeSettings(TranslatorSignalUser *pOther)
{
    // Elements are not taken over here; clone() copies those itself.
    if (!pOther)
        return;
    copyUserSettings(pOther);
    if (auto *pStruct = qobject_cast<TranslatorSignalUserStruct *>(pOther))
        m_uLengthFieldLength = pStruct->m_uLengthFieldLength;
}

TranslatorSignal *TranslatorSignalUserStruct::clone()
{
    auto *pClone = makeClone<TranslatorSignalUserStruct>();
    // Must precede the loop, because append() hands the clone's message on to the element copies.
    pClone->TranslatorSignal::setMessage(m_pMessage);
    for (TranslatorSignal *pElement : qAsConst(m_lSignals)) {
        // An element that gives no clone is left out, which moves the later ones to lower indexes.
        if (TranslatorSignal *pElementClone = pElement->clone())
            pClone->append(pElementClone);
    }
    return pClone;
}

int TranslatorSignalUserStruct::translate()
{
    return TranslatorSignalUser::translate();
}

TranslatorSignal *TranslatorSignalUserStruct::append(TranslatorSignal *pSignal)
{
    if (!pSignal) {
        m_pTranslator->trace(
            QStringLiteral("TranslatorSignalUserStruct::append: Struct %1: Invalid signal!").arg(m_strName));
        return nullptr;
    }
    // Refuses the struct itself as well as a container holding it. The same signal may still be
    // appended twice, and both places then share one object and its value.
    if (signalHolds(pSignal, this)) {
        m_pTranslator->trace(
            QStringLiteral("TranslatorSignalUserStruct::append: Struct %1: Signal contains the struct!").arg(m_strName));
        return nullptr;
    }
    m_lSignals.append(pSignal);
    pSignal->setMessage(m_pMessage);
    // Without an owner there is no one to show the element, and the struct works the same.
    if (TranslatorOwner *pOwner = m_pTranslator->getOwner())
        pOwner->appendSignalItem(this, pSignal);
    return this;
}

TranslatorSignal *TranslatorSignalUserStruct::setLengthFieldLength(uint uLength)
{
    return storeLengthFieldLength(uLength, m_uLengthFieldLength, "TranslatorSignalUserStruct", "Struct");
}

TranslatorSignal *TranslatorSignalUserStruct::getSignal(QString strSignalName)
{
    return findElement(strSignalName);
}

TranslatorSignal *TranslatorSignalUserStruct::setValue(QJSValue svValue)
{
    // A group has no single value to take, so the null result reports a refusal.
    Q_UNUSED(svValue)
    return nullptr;
}

TranslatorSignal *TranslatorSignalUserStruct::setValue(uint uValueIndex, QJSValue svValue)
{
    bool bAccepted = false;
    if (uValueIndex < uint(m_lSignals.size()))
        bAccepted = m_lSignals.at(int(uValueIndex))->setValue(svValue) != nullptr;
    // Also runs after a bad index or a refused value. Unlike isTxValid(), it writes no trace for
    // the struct's own elements still lacking a value, so filling them one by one stays quiet.
    setTxIsValid(allElementsTxValid());
    return bAccepted ? this : nullptr;
}

TranslatorSignal *TranslatorSignalUserStruct::setValue(QString strValue, QJSValue svValue)
{
    // Looks at direct elements; a signal inside a nested struct is not found by its name here.
    TranslatorSignal *pElement = getSignal(strValue);
    if (!pElement) {
        m_pTranslator->trace(
            QStringLiteral("TranslatorSignalUserStruct::setValue: Signal %1: not found!").arg(strValue));
        return nullptr;
    }
    const bool bAccepted = pElement->setValue(svValue) != nullptr;
    if (!pElement->isTxValid())
        qCDebug(lcTranslator) << "TranslatorSignalUserStruct::setValue:" << strValue << svValue.toString()
                 << "leads to m_bTxIsValid=false";
    setTxIsValid(allElementsTxValid());
    return bAccepted ? this : nullptr;
}

bool TranslatorSignalUserStruct::isTxValid()
{
    bool bValid = true;
    // Goes on after the first invalid element so that one call traces them all.
    for (TranslatorSignal *pElement : qAsConst(m_lSignals)) {
        if (!pElement->isTxValid()) {
            m_pTranslator->trace(
                QStringLiteral("TranslatorSignalUserStruct::isTxValid: Struct %1: txValue of Signal %2 is invalid!")
                    .arg(m_strName, pElement->getName()));
            bValid = false;
        }
    }
    setTxIsValid(bValid);
    return bValid;
}
