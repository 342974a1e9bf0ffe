/*
 * Passes message, copy, change and validity calls from a container to its elements. An element
 * that is itself a container does the same for its own, so nested groups are covered by recursion.
 * The element list holds plain pointers, and nothing here deletes one.
 */
#include "translator/translatorsignalusercontainer.h"

bool signalHolds(const TranslatorSignal *pSignal, const TranslatorSignal *pTarget)
{
    if (pSignal == pTarget)
        return true;
    if (auto *pContainer = qobject_cast<const TranslatorSignalUserContainer *>(pSignal)) {
        for (const TranslatorSignal *pElement : pContainer->getSignals()) {
            if (signalHolds(pElement, pTarget))
                return true;
        }
    }
    return false;
}

void TranslatorSignalUserContainer::setMessage(TranslatorMessage *pMessage)
{
    TranslatorSignal::setMessage(pMessage);
    for (TranslatorSignal *pElement : qAsConst(m_lSignals))
        pElement->setMessage(pMessage);
}

TranslatorSignal *TranslatorSignalUserContainer::copyValue()
{
    for (TranslatorSignal *pElement : qAsConst(m_lSignals))
        pElement->copyValue();
    setTxIsValid(isValid());
    return this;
}

QJSValue TranslatorSignalUserContainer::getValue(uint uValue)
{
    return uValue < uint(m_lSignals.size()) ? m_lSignals.at(qsizetype(uValue))->getValue() : QJSValue();
}

QJSValue TranslatorSignalUserContainer::getValue(QString strValue)
{
    TranslatorSignal *pElement = findElement(strValue);
    return pElement ? pElement->getValue() : QJSValue();
}

QJSValue TranslatorSignalUserContainer::getValue()
{
    return QJSValue();
}

uint TranslatorSignalUserContainer::getSignalCount()
{
    // An empty container gives 0, and indexes for getValue() run up to one below this count.
    return uint(m_lSignals.size());
}

bool TranslatorSignalUserContainer::anyElementChanged() const
{
    for (TranslatorSignal *pElement : m_lSignals) {
        if (pElement->valueHasChanged())
            return true;
    }
    return false;
}

bool TranslatorSignalUserContainer::allElementsTxValid() const
{
    bool bValid = true;
    // The call stands to the left of && so that an earlier false cannot skip it: a nested struct's
    // isTxValid() also stores its own state and traces.
    for (TranslatorSignal *pElement : m_lSignals)
        bValid = pElement->isTxValid() && bValid;
    return bValid;
}

TranslatorSignal *TranslatorSignalUserContainer::findElement(const QString &strName) const
{
    // With duplicate names the first element wins; later ones are reached by index.
    for (TranslatorSignal *pElement : m_lSignals) {
        if (pElement->getName() == strName)
            return pElement;
    }
    return nullptr;
}
