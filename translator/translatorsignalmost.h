#pragma once

#include "translator/translatorsignal.h"

// Parameter of a bus function from a MOST or TolvanCom function catalog. Decodes only the
// frames whose op-type byte (frame byte 12) is in its mask, appending its name and value;
// never fails, adds no bytes when a message is sent, keeps no value, cannot be cloned.
class TranslatorSignalMost : public TranslatorSignal
{
    Q_OBJECT
public:
    static constexpr int s_iOpTypeByte = 12;
    static constexpr quint8 s_uTranslateError = 0xff;

    // Op type and canonical name of an op-type element's name, for a Property or a
    // Method; s_uTranslateError and "TranslateError" when it names none.
    static quint8 opTypeFromName(const QString &strElementName, bool bProperty, QString *pstrCanonical);

    TranslatorSignalMost(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask);

    bool matchesOpType(QByteArray aFrame) const;
    quint16 getOpTypeMask() const { return m_uOpTypeMask; }

    using TranslatorSignal::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) final;
    bool translateFromText(QString strText, QString strUnused, int &iPos) override;
    TranslatorSignal *clone() override;

public Q_SLOTS:
    TranslatorSignal *copyValue() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;

protected:
    // Reads the parameter at iPos (the op type matched): appends "=" and the value text
    // after the name, moves iPos past what it read.
    virtual void decode(const QByteArray &aFrom, QString &strTo, int &iPos) = 0;
    // The one-byte parameters: the byte in hex.
    void decodeByte(const QByteArray &aFrom, QString &strTo, int &iPos);

    quint16 m_uOpTypeMask;
};

class TranslatorSignalMostBitfield : public TranslatorSignalMost
{
    Q_OBJECT
public:
    TranslatorSignalMostBitfield(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask);

protected:
    void decode(const QByteArray &aFrom, QString &strTo, int &iPos) override;
};

class TranslatorSignalMostBool : public TranslatorSignalMost
{
    Q_OBJECT
public:
    TranslatorSignalMostBool(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask);

protected:
    void decode(const QByteArray &aFrom, QString &strTo, int &iPos) override;
};

class TranslatorSignalMostEnum : public TranslatorSignalMost
{
    Q_OBJECT
public:
    TranslatorSignalMostEnum(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask);

protected:
    void decode(const QByteArray &aFrom, QString &strTo, int &iPos) override;
};

class TranslatorSignalMostNumber : public TranslatorSignalMost
{
    Q_OBJECT
public:
    TranslatorSignalMostNumber(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask,
                               const QString &strBasisType);

    quint8 m_uBasisType = 0;
    quint8 m_uByteCount = 1;

protected:
    void decode(const QByteArray &aFrom, QString &strTo, int &iPos) override;
};

class TranslatorSignalMostStream : public TranslatorSignalMost
{
    Q_OBJECT
public:
    TranslatorSignalMostStream(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask);

protected:
    void decode(const QByteArray &aFrom, QString &strTo, int &iPos) override;
};

class TranslatorSignalMostStreamShort : public TranslatorSignalMost
{
    Q_OBJECT
public:
    TranslatorSignalMostStreamShort(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask);

protected:
    void decode(const QByteArray &aFrom, QString &strTo, int &iPos) override;
};

class TranslatorSignalMostStreamClassified : public TranslatorSignalMost
{
    Q_OBJECT
public:
    TranslatorSignalMostStreamClassified(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask);

protected:
    void decode(const QByteArray &aFrom, QString &strTo, int &iPos) override;
};

class TranslatorSignalMostString : public TranslatorSignalMost
{
    Q_OBJECT
public:
    TranslatorSignalMostString(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask);

protected:
    void decode(const QByteArray &aFrom, QString &strTo, int &iPos) override;
};
