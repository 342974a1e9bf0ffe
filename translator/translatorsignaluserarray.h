#pragma once

#include "translator/translatorsignalusercontainer.h"

// Repeats one element signal. Reception decodes elements until the byte length (from a
// length field or set) is used up, adding copies of the first element as needed;
// transmission sends the first elements, optionally after a length field. GUI
// thread only.
class TranslatorSignalUserArray : public TranslatorSignalUserContainer
{
    Q_OBJECT
public:
    TranslatorSignalUserArray(Translator *pTranslator, const QString &strName, uint uOffset);

    using TranslatorSignalUser::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override;
    bool translate(QByteArray &aTo) override;
    void copyTypeSettings(TranslatorSignalUser *pOther) override;

public Q_SLOTS:
    TranslatorSignal *clone() override;
    int translate() override;
    uint32_t getDimension();
    TranslatorSignal *getSignal(uint32_t uIndex);
    TranslatorSignal *setSignal(TranslatorSignal *pSignal);
    TranslatorSignal *setLengthFieldLength(uint uLength);
    TranslatorSignal *setLength(uint32_t uLength);
    TranslatorSignal *setRxDimension(uint32_t uElements);
    TranslatorSignal *setTxDimension(uint32_t uElements);
    TranslatorSignal *setValue(QJSValue svValue) override;
    TranslatorSignal *setValue(uint uSignalIndex, QJSValue svValue);
    bool isTxValid() override;

private:
    // A copy of the first element, held by the array but shown in no tree.
    TranslatorSignal *appendElementCopy();

    quint8 m_uLengthFieldLength = 0;
    quint32 m_uLength = 0;
    quint32 m_uRxDimension = 0;
    quint32 m_uTxDimension = 0;
    quint32 m_uDimension = 0;
};
