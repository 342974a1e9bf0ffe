#pragma once

#include "translator/translatorsignaluser.h"

#include <QList>

// An ordered group of signals (structs and arrays included), optionally after a length
// field. Reception wraps the elements' texts in parentheses after its name. Holds its
// elements without owning them. GUI thread only.
class TranslatorSignalUserStruct : public TranslatorSignalUser
{
    Q_OBJECT
public:
    TranslatorSignalUserStruct(Translator *pTranslator, const QString &strName, uint uOffset);

    using TranslatorSignalUser::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override;
    bool translate(QByteArray &aTo) override;
    void setMessage(TranslatorMessage *pMessage) override;
    void copyTypeSettings(TranslatorSignalUser *pOther) override;

    const QList<TranslatorSignal *> &getSignals() const { return m_lSignals; }

public Q_SLOTS:
    TranslatorSignal *clone() override;
    int translate() override;
    TranslatorSignal *append(TranslatorSignal *pSignal);
    TranslatorSignal *setLengthFieldLength(uint uLength);
    TranslatorSignal *copyValue() override;
    QJSValue getValue(uint uValue);
    QJSValue getValue(QString strValue);
    QJSValue getValue() override;
    TranslatorSignal *getSignal(QString strSignalName);
    uint getSignalCount();
    TranslatorSignal *setValue(QJSValue svValue) override;
    TranslatorSignal *setValue(uint uValueIndex, QJSValue svValue);
    TranslatorSignal *setValue(QString strValue, QJSValue svValue);
    bool isTxValid() override;

private:

    QList<TranslatorSignal *> m_lSignals;
    quint8 m_uLengthFieldLength = 0;
};
