#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>

class Translator;
class TranslatorMessage;

Q_MOC_INCLUDE("translator/translatormessage.h")

// One field of a message: reads its bytes from a received frame and appends its text
// (RX), writes its bytes when the message is sent (TX). Abstract base of the CAN, MOST and
// script-built signal types. Made with new and owned by its translator, which it joins
// in its constructor. GUI thread only.
class TranslatorSignal : public QObject
{
    Q_OBJECT
public:
    TranslatorSignal(Translator *pTranslator, const QString &strName, uint uOffset);
    ~TranslatorSignal() override;

    // RX: aFrom is the whole frame, iPos the next unread byte. The base skips the offset.
    virtual bool translate(const QByteArray &aFrom, QString &strTo, int &iPos);
    virtual bool translateFromText(QString strText, QString strUnused, int &iPos);
    // TX: appends the bytes to aTo. The base appends the offset's zero bytes.
    virtual bool translate(QByteArray &aTo);
    // A new signal of the same type and settings; null for types that cannot be cloned.
    virtual TranslatorSignal *clone() = 0;
    // Byte order and suppressed flag of the other signal.
    virtual void copySettings(TranslatorSignal *pOther);
    virtual void setMessage(TranslatorMessage *pMessage);

    TranslatorMessage *getMessage() const { return m_pMessage; }
    Translator *getTranslator() const { return m_pTranslator; }
    uint getOffset() const { return m_uOffset; }
    bool isSuppressed() const { return m_bSuppressed; }
    void setTxIsValid(bool bTxIsValid) { m_bTxIsValid = bTxIsValid; }

public Q_SLOTS:
    QString getName();
    virtual int translate();
    bool isBigEndian();
    bool isLittleEndian();
    TranslatorSignal *setBigEndian();
    TranslatorSignal *setLittleEndian();
    bool valueHasChanged();
    virtual bool isValid();
    virtual bool isTxValid();
    virtual TranslatorSignal *copyValue() = 0;
    virtual QJSValue getValue() = 0;
    virtual TranslatorSignal *setValue(QJSValue svValue) = 0;
    virtual TranslatorSignal *suppress();
    virtual TranslatorSignal *encourage();

protected:
    Translator *m_pTranslator;
    TranslatorMessage *m_pMessage = nullptr;
    QString m_strName;
    bool m_bBigEndian = true;
    uint m_uOffset;
    bool m_bValueHasChanged = false;
    bool m_bSuppressed = false;
    bool m_bValid = false;
    bool m_bTxIsValid = false;
};
