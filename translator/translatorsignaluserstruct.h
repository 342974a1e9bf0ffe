#pragma once

#include "translator/translatorsignalusercontainer.h"

// An ordered group of signals (structs and arrays included), optionally after a length
// field. Reception wraps the elements' texts in parentheses after its name. GUI thread
// only.
class TranslatorSignalUserStruct : public TranslatorSignalUserContainer
{
    Q_OBJECT
public:
    TranslatorSignalUserStruct(Translator *pTranslator, const QString &strName, uint uOffset);

    using TranslatorSignalUser::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override;
    bool translate(QByteArray &aTo) override;
    void copyTypeSettings(TranslatorSignalUser *pOther) override;

public Q_SLOTS:
    TranslatorSignal *clone() override;
    int translate() override;
    TranslatorSignal *append(TranslatorSignal *pSignal);
    TranslatorSignal *setLengthFieldLength(uint uLength);
    TranslatorSignal *getSignal(QString strSignalName);
    TranslatorSignal *setValue(QJSValue svValue) override;
    TranslatorSignal *setValue(uint uValueIndex, QJSValue svValue);
    TranslatorSignal *setValue(QString strValue, QJSValue svValue);
    bool isTxValid() override;

private:
    quint8 m_uLengthFieldLength = 0;
};
