/*
 * Reads and writes a run of repeated elements, with an optional length field in front. Signals
 * given to setSignal form the element list, and its first entry is the template that
 * appendElementCopy clones when reception or setValue needs one more. Reception walks the frame
 * until a byte length, an element count or the end of the frame stops it, and the grown list is
 * kept for later frames. Transmission rechecks the elements through isTxValid, then collects their
 * bytes before the length field is written. Without a signal set first, there are no elements to
 * decode or send.
 */
#include "translator/translatorsignaluserarray.h"
#include "translator/translatorlog.h"

#include "translator/translator.h"
#include "translator/translatorowner.h"

#include <QDebug>

TranslatorSignalUserArray::TranslatorSignalUserArray(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignalUserContainer(pTranslator, strName, uOffset)
{
}

// With no offset, a one-byte length field holding 4 and two-byte elements, uConsumed goes 2, 4 and
// the loop stops with a dimension of 2. The text grows in strText and reaches strTo only at the
// end, so suppression can replace it as a whole.
bool TranslatorSignalUserArray::translate(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    m_uDimension = 0;
    QString strText = QStringLiteral("%1(").arg(m_strName);
    // The configured length counts bytes, not elements, and is overwritten by the field's value
    // when a length field is set.
    quint64 uByteLength = m_uLength;
    if (m_uLengthFieldLength != 0) {
        if (!readLengthField(aFrom, iPos, m_uLengthFieldLength, uByteLength)) {
            m_pTranslator->trace(
                QStringLiteral("TranslatorSignalUserArray::translate: Array %1: Check length field: message is to short!")
                    .arg(m_strName));
            return false;
        }
        strText += QStringLiteral("ArrayLength=%1,").arg(numberText(uByteLength, m_uLengthFieldLength));
    }

    bool bResult = true;
    quint32 uIndex = 0;
    if (TranslatorSignalUser::translate(aFrom, strText, iPos) && !m_lSignals.isEmpty() && uByteLength != 0) {
        const int iStart = iPos;
        quint64 uConsumed = 0;
        while (iPos < aFrom.size()) {
            TranslatorSignal *pElement = m_lSignals.at(int(uIndex));
            strText += QStringLiteral("%1[%2](").arg(m_strName).arg(uIndex);
            const int iBefore = iPos;
            const bool bElement = pElement->translate(aFrom, strText, iPos);
            if (!bElement)
                m_pTranslator->trace(
                    QStringLiteral("TranslatorSignalUserArray::translate: Array %1: Error on translating signal %2[%3]!")
                        .arg(m_strName, pElement->getName())
                        .arg(uIndex));
            strText += QLatin1Char(')');
            ++uIndex;
            uConsumed += quint64(iPos - iBefore);
            // Tested before the byte length, so the element count wins when both are reached. With
            // iStart 10, a length of 8 and two elements of 2 bytes, iPos moves from 14 to 18, or
            // to 16 in a 16-byte frame.
            if (m_uRxDimension != 0 && uIndex == m_uRxDimension) {
                // The rest of the announced length is skipped, never past the frame.
                iPos = int(qMin<qint64>(qint64(iStart) + qint64(uByteLength), aFrom.size()));
                bResult = bElement;
                break;
            }
            if (uConsumed == uByteLength || !bElement) {
                bResult = bElement;
                break;
            }
            // A frame that ends after a good element leaves bResult true, even if the length
            // announced more.
            if (iPos >= aFrom.size())
                break;
            if (iPos == iBefore) {
                // An element that reads nothing would repeat for ever.
                m_pTranslator->trace(
                    QStringLiteral("TranslatorSignalUserArray::translate: Array %1: Signal %2[%3] read no bytes, "
                                   "decoding stopped!")
                        .arg(m_strName, pElement->getName())
                        .arg(uIndex - 1));
                break;
            }
            strText += QLatin1Char(',');
            // Makes sure that at(uIndex) exists in the next round. Copies made for earlier frames
            // are reused first.
            if (uIndex >= quint32(m_lSignals.size()) && !appendElementCopy())
                break;
        }
    }
    m_uDimension = uIndex;
    strText += QLatin1Char(')');
    m_bValueHasChanged = anyElementChanged();
    m_bValid = bResult;
    appendOrSuppressed(strTo, strText);
    return bResult;
}

bool TranslatorSignalUserArray::translate(QByteArray &aTo)
{
    if (!isTxValid())
        return false;
    QByteArray aBytes(qsizetype(m_uOffset), '\0');
    // The smaller number counts: a TX dimension of 5 with 3 elements sends 3, and a dimension of 0
    // sends none.
    const int iCount = int(qMin<quint64>(m_uTxDimension, quint64(m_lSignals.size())));
    for (int i = 0; i < iCount; ++i) {
        if (!m_lSignals.at(i)->translate(aBytes))
            return false;
    }
    // The field precedes the elements but holds their size, hence the separate buffer. A refused
    // length or a failing element leaves aTo unchanged.
    if (m_uLengthFieldLength != 0 &&
        !appendLengthField(aTo, quint64(aBytes.size()), m_uLengthFieldLength, "TranslatorSignalUserArray", "Array"))
        return false;
    aTo += aBytes;
    return true;
}

void TranslatorSignalUserArray::copyTypeSettings(TranslatorSignalUser *pOther)
{
    if (!pOther)
        return;
    copyUserSettings(pOther);
    // A signal of another type passes on only the user settings. Elements are not taken over here,
    // clone adds them itself.
    if (auto *pArray = qobject_cast<TranslatorSignalUserArray *>(pOther)) {
        m_uLengthFieldLength = pArray->m_uLengthFieldLength;
        m_uLength = pArray->m_uLength;
        m_uRxDimension = pArray->m_uRxDimension;
    }
}

TranslatorSignal *TranslatorSignalUserArray::clone()
{
    auto *pClone = makeClone<TranslatorSignalUserArray>();
    // The qualified call runs the base version, not an override; the elements get the message one
    // by one below.
    pClone->TranslatorSignal::setMessage(m_pMessage);
    for (int i = 0; i < m_lSignals.size(); ++i) {
        TranslatorSignal *pElement = m_lSignals.at(i)->clone();
        if (!pElement)
            continue;
        pElement->setMessage(m_pMessage);
        pClone->m_lSignals.append(pElement);
        if (i == 0) {
            if (TranslatorOwner *pOwner = m_pTranslator->getOwner())
                pOwner->appendSignalItem(pClone, pElement);
        }
    }
    return pClone;
}

int TranslatorSignalUserArray::translate()
{
    return TranslatorSignalUser::translate();
}

// Counts the elements tried in the last reception, including one that failed, and not the entries
// in the list.
uint32_t TranslatorSignalUserArray::getDimension()
{
    return m_uDimension;
}

TranslatorSignal *TranslatorSignalUserArray::getSignal(uint32_t uIndex)
{
    return uIndex < quint32(m_lSignals.size()) ? m_lSignals.at(int(uIndex)) : nullptr;
}

TranslatorSignal *TranslatorSignalUserArray::setSignal(TranslatorSignal *pSignal)
{
    if (!pSignal) {
        m_pTranslator->trace(
            QStringLiteral("TranslatorSignalUserArray::setSignal: Array %1: Invalid signal!").arg(m_strName));
        return nullptr;
    }
    // A cycle would make translate, clone and isTxValid call each other without end.
    if (signalHolds(pSignal, this)) {
        m_pTranslator->trace(
            QStringLiteral("TranslatorSignalUserArray::setSignal: Array %1: Signal contains the array!").arg(m_strName));
        return nullptr;
    }
    m_lSignals.append(pSignal);
    pSignal->setMessage(m_pMessage);
    if (TranslatorOwner *pOwner = m_pTranslator->getOwner())
        pOwner->appendSignalItem(this, pSignal);
    return this;
}

TranslatorSignal *TranslatorSignalUserArray::setLengthFieldLength(uint uLength)
{
    return storeLengthFieldLength(uLength, m_uLengthFieldLength, "TranslatorSignalUserArray", "Array");
}

TranslatorSignal *TranslatorSignalUserArray::setLength(uint32_t uLength)
{
    m_uLength = uLength;
    return this;
}

TranslatorSignal *TranslatorSignalUserArray::setRxDimension(uint32_t uElements)
{
    m_uRxDimension = uElements;
    return this;
}

TranslatorSignal *TranslatorSignalUserArray::setTxDimension(uint32_t uElements)
{
    m_uTxDimension = uElements;
    return this;
}

// An array has no single value, so this form always refuses and leaves the elements alone.
TranslatorSignal *TranslatorSignalUserArray::setValue(QJSValue svValue)
{
    Q_UNUSED(svValue)
    return nullptr;
}

TranslatorSignal *TranslatorSignalUserArray::setValue(uint uSignalIndex, QJSValue svValue)
{
    TranslatorSignal *pResult = nullptr;
    const uint uCount = uint(m_lSignals.size());
    // With 3 elements, index 2 sets an existing one, 3 appends a copy and 4 is refused. The
    // appended copy stays in the list even if it refuses the value.
    if (uSignalIndex < uCount) {
        pResult = m_lSignals.at(int(uSignalIndex))->setValue(svValue);
    } else if (uSignalIndex == uCount) {
        if (TranslatorSignal *pElement = appendElementCopy())
            pResult = pElement->setValue(svValue);
    } else {
        m_pTranslator->trace(QStringLiteral("TranslatorSignalUserArray::setValue: %1: Signal index is to big. Allowed "
                                            "as index is only the actual signal count. See: tr.getSignalCount()")
                                 .arg(m_strName));
    }
    setTxIsValid(allElementsTxValid());
    return pResult ? this : nullptr;
}

// More than a getter: it recomputes the stored flag from the elements that would be sent. With a
// TX dimension of 2, a third element without a value does not matter. The loop runs on after a
// miss so that each one is logged.
bool TranslatorSignalUserArray::isTxValid()
{
    bool bValid = true;
    const int iCount = int(qMin<quint64>(m_uTxDimension, quint64(m_lSignals.size())));
    for (int i = 0; i < iCount; ++i) {
        if (!m_lSignals.at(i)->isTxValid()) {
            qCDebug(lcTranslator) << "TranslatorSignalUserArray::isTxValid: Array" << m_strName << "element" << i
                     << "has no value to send";
            bValid = false;
        }
    }
    setTxIsValid(bValid);
    return bValid;
}

// Returns null when there is no template or its clone fails; reception then stops and setValue
// reports failure.
TranslatorSignal *TranslatorSignalUserArray::appendElementCopy()
{
    if (m_lSignals.isEmpty())
        return nullptr;
    TranslatorSignal *pElement = m_lSignals.first()->clone();
    if (!pElement)
        return nullptr;
    pElement->setMessage(m_pMessage);
    m_lSignals.append(pElement);
    return pElement;
}
