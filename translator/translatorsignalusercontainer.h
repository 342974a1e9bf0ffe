#pragma once

#include "translator/translatorsignaluser.h"

#include <QList>

// Base of the signal types that hold other signals (struct, array): their
// elements in order, held without owning them, which share the container's
// message; the values to send copied from the received ones element by
// element; an element's value by place or name. GUI thread only.
class TranslatorSignalUserContainer : public TranslatorSignalUser
{
    Q_OBJECT
public:
    using TranslatorSignalUser::TranslatorSignalUser;

    void setMessage(TranslatorMessage *pMessage) override;

    const QList<TranslatorSignal *> &getSignals() const { return m_lSignals; }

public Q_SLOTS:
    TranslatorSignal *copyValue() override;
    // The value of the element at uValue, or of the one named strValue; undefined
    // when there is none. The container itself has no value.
    QJSValue getValue(uint uValue);
    QJSValue getValue(QString strValue);
    QJSValue getValue() override;
    uint getSignalCount();

protected:
    bool anyElementChanged() const;
    // Every element is asked.
    bool allElementsTxValid() const;
    TranslatorSignal *findElement(const QString &strName) const;

    QList<TranslatorSignal *> m_lSignals;
};

// Whether pSignal is pTarget or holds it in a container, at any depth. A
// container appended into itself would make every walk over it endless.
bool signalHolds(const TranslatorSignal *pSignal, const TranslatorSignal *pTarget);
