#pragma once

#include "translator/translatorsignal.h"

#include <QHash>

#include <cstring>
#include <type_traits>

// Base of the signal types a script builds: numbers shown in hexadecimal or decimal, the
// settings copies used by clone, the offset check of reception and the tx-valid check of
// transmission, and the length fields of the container types. GUI thread only.
class TranslatorSignalUser : public TranslatorSignal
{
    Q_OBJECT
public:
    TranslatorSignalUser(Translator *pTranslator, const QString &strName, uint uOffset);

    using TranslatorSignal::translate;
    // Skips the offset; appends nothing.
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override;
    // The offset's zero bytes, when a value to send is present.
    bool translate(QByteArray &aTo) override;

    // Byte order, suppressed flag and display base of the other signal.
    virtual void copyUserSettings(TranslatorSignalUser *pOther);
    virtual void copyTypeSettings(TranslatorSignalUser *pOther) = 0;

    // Text of an integer of iBytes bytes: decimal, or upper-case hexadecimal with two
    // digits per byte (a negative value: minus sign, then its magnitude).
    QString numberText(qint64 iValue, int iBytes) const;
    QString numberText(quint64 uValue, int iBytes) const;

    // Reads and writes unsigned values of 1 to 8 bytes in the given byte order.
    static quint64 readUnsigned(const QByteArray &aFrom, qsizetype iPos, int iBytes, bool bBigEndian);
    static void appendUnsigned(QByteArray &aTo, quint64 uValue, int iBytes, bool bBigEndian);

    // Length fields: allowed widths 0, 1, 2, 4; the largest value a width can carry (a
    // 4-byte field carries 24 bits).
    static bool isLengthFieldLength(uint uLength);
    static quint64 lengthFieldLimit(int iLength);
    // Appends a length field holding uLength after the width's check; a value too large is
    // traced ("<Kind> length exceeds length field length") and nothing is appended.
    bool appendLengthField(QByteArray &aTo, quint64 uLength, int iLength, const char *pszClass,
                           const char *pszKind) const;
    // Reads a length field of iLength bytes at iPos in the signal's byte order and moves
    // iPos behind it; false (iPos unchanged) when the frame is too short.
    bool readLengthField(const QByteArray &aFrom, int &iPos, int iLength, quint64 &uValue) const;

public Q_SLOTS:
    TranslatorSignal *clone() override = 0;
    int translate() override;
    bool isHex();
    bool isDecimal();
    TranslatorSignalUser *setHex();
    TranslatorSignalUser *setDecimal();

protected:
    // Appends the name, "=" and the text, or the suppressed form.
    void appendText(QString &strTo, const QString &strText) const;
    // Appends the whole text, or the suppressed form.
    void appendOrSuppressed(QString &strTo, const QString &strText) const;

    // A new signal made by clone: settings copied, no value.
    template <typename T>
    T *makeClone()
    {
        auto *pClone = new T(m_pTranslator, m_strName, m_uOffset);
        pClone->copyTypeSettings(this);
        return pClone;
    }
    // Stores a length-field width after the check, or traces the refusal.
    TranslatorSignal *storeLengthFieldLength(uint uLength, quint8 &uTarget, const char *pszClass,
                                             const char *pszKind);

    bool m_bHex = false;
};

// Name and value tables of an enumerated signal.
class Enum
{
public:
    virtual ~Enum();

    // Adds strEnum = iValue after the checks (range up to uLimit, 0: any value; value
    // and name not yet present); a refusal is traced with the signal's name.
    bool appendEntry(Translator *pTranslator, const QString &strSignal, const QString &strEnum, qint32 iValue,
                     quint32 uLimit, const char *pszClass, int iBits);
    // The value a script gives: an entry name, a number up to uLimit (0: any), a boolean.
    bool valueOf(const QJSValue &svValue, quint32 uLimit, quint32 &uValue) const;
    // The entry's name for a received value, else svNumber.
    QJSValue nameOrNumber(qint32 iKey, const QJSValue &svNumber) const;
    // Replaces the text of a received value with its entry's name.
    void applyEntryName(const QString &strSignal, qint32 iKey, QString &strText) const;

    QHash<qint32, QString> m_hashValueToName;
    QHash<QString, qint32> m_hashNameToValue;
};

// A fixed-width value type: the received value, the value to send, reception and
// transmission of its bytes. Value texts and script conversions come from the type.
template <typename V>
class TranslatorSignalUserValue : public TranslatorSignalUser
{
public:
    TranslatorSignalUserValue(Translator *pTranslator, const QString &strName, uint uOffset)
        : TranslatorSignalUser(pTranslator, strName, uOffset)
    {
    }

    using TranslatorSignalUser::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override
    {
        if (!TranslatorSignalUser::translate(aFrom, strTo, iPos))
            return false;
        if (qint64(iPos) + qint64(sizeof(V)) > aFrom.size())
            return false;
        V value;
        if (!decode(readUnsigned(aFrom, iPos, int(sizeof(V)), m_bBigEndian), value)) {
            iPos += int(sizeof(V));
            return false;
        }
        m_bValueHasChanged = differs(value);
        if (m_bValueHasChanged)
            m_rxValue = value;
        m_bValid = true;
        appendText(strTo, valueText(value));
        iPos += int(sizeof(V));
        return true;
    }
    bool translate(QByteArray &aTo) override
    {
        if (!TranslatorSignalUser::translate(aTo))
            return false;
        appendUnsigned(aTo, encode(m_txValue), int(sizeof(V)), m_bBigEndian);
        return true;
    }
    void copyTypeSettings(TranslatorSignalUser *pOther) override { copyUserSettings(pOther); }
    TranslatorSignal *copyValue() override
    {
        m_txValue = m_rxValue;
        setTxIsValid(isValid());
        return this;
    }

    V getRxValue() const { return m_rxValue; }
    V getTxValue() const { return m_txValue; }

protected:
    // Value of the raw bytes (false: not a value of the type); the raw bytes of a value.
    virtual bool decode(quint64 uRaw, V &value) const = 0;
    virtual quint64 encode(V value) const = 0;
    virtual QString valueText(V value) const = 0;
    virtual bool differs(V value) const { return value != m_rxValue; }
    // Takes a value to send (or refuses it: not tx-valid, null).
    TranslatorSignal *storeTxValue(bool bAccepted, V value)
    {
        if (bAccepted)
            m_txValue = value;
        setTxIsValid(bAccepted);
        return bAccepted ? this : nullptr;
    }

    V m_rxValue{};
    V m_txValue{};
};

class TranslatorSignalUserBool : public TranslatorSignalUserValue<bool>
{
    Q_OBJECT
public:
    TranslatorSignalUserBool(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;

protected:
    bool decode(quint64 uRaw, bool &value) const override;
    quint64 encode(bool value) const override { return value ? 1 : 0; }
    QString valueText(bool value) const override;
};

// Signed integers. Values a script sets must lie in the type's range.
template <typename V>
class TranslatorSignalUserSigned : public TranslatorSignalUserValue<V>
{
public:
    using TranslatorSignalUserValue<V>::TranslatorSignalUserValue;

protected:
    bool decode(quint64 uRaw, V &value) const override
    {
        // Sign extension of the width's bits.
        using U = std::make_unsigned_t<V>;
        value = V(U(uRaw));
        return true;
    }
    quint64 encode(V value) const override { return quint64(std::make_unsigned_t<V>(value)); }
    QString valueText(V value) const override { return this->numberText(qint64(value), int(sizeof(V))); }
    // The script value as a number of the type, refused (traced) outside its range.
    TranslatorSignal *setSigned(const QJSValue &svValue, const char *pszClass, const char *pszKind);
};

extern template class TranslatorSignalUserSigned<qint8>;
extern template class TranslatorSignalUserSigned<qint16>;
extern template class TranslatorSignalUserSigned<qint32>;
extern template class TranslatorSignalUserSigned<qint64>;

class TranslatorSignalUserInt8 : public TranslatorSignalUserSigned<qint8>
{
    Q_OBJECT
public:
    TranslatorSignalUserInt8(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;
};

class TranslatorSignalUserInt16 : public TranslatorSignalUserSigned<qint16>
{
    Q_OBJECT
public:
    TranslatorSignalUserInt16(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;
};

class TranslatorSignalUserInt32 : public TranslatorSignalUserSigned<qint32>
{
    Q_OBJECT
public:
    TranslatorSignalUserInt32(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;
};

class TranslatorSignalUserInt64 : public TranslatorSignalUserSigned<qint64>
{
    Q_OBJECT
public:
    TranslatorSignalUserInt64(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    // The signed decimal text: a script number cannot hold every 64-bit value.
    QJSValue getValue() override;
    // A number or a decimal text in the 64-bit range.
    TranslatorSignal *setValue(QJSValue svValue) override;
};

// IEEE 754 numbers: the bit pattern in the signal's byte order.
template <typename V>
class TranslatorSignalUserFloat : public TranslatorSignalUserValue<V>
{
public:
    using TranslatorSignalUserValue<V>::TranslatorSignalUserValue;

protected:
    bool decode(quint64 uRaw, V &value) const override;
    quint64 encode(V value) const override;
    QString valueText(V value) const override;
    bool differs(V value) const override;
};

extern template class TranslatorSignalUserFloat<float>;
extern template class TranslatorSignalUserFloat<double>;

class TranslatorSignalUserFloat32 : public TranslatorSignalUserFloat<float>
{
    Q_OBJECT
public:
    TranslatorSignalUserFloat32(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;
};

class TranslatorSignalUserFloat64 : public TranslatorSignalUserFloat<double>
{
    Q_OBJECT
public:
    TranslatorSignalUserFloat64(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;
};

// Unsigned integers.
template <typename V>
class TranslatorSignalUserUnsigned : public TranslatorSignalUserValue<V>
{
public:
    using TranslatorSignalUserValue<V>::TranslatorSignalUserValue;

protected:
    bool decode(quint64 uRaw, V &value) const override
    {
        value = V(uRaw);
        return true;
    }
    quint64 encode(V value) const override { return quint64(value); }
    QString valueText(V value) const override { return this->numberText(quint64(value), int(sizeof(V))); }
    // ToUint32 of the script value, refused above uLimit.
    TranslatorSignal *setUnsigned(const QJSValue &svValue, quint32 uLimit)
    {
        const quint32 u = svValue.toUInt();
        return this->storeTxValue(u <= uLimit, V(u));
    }
};

class TranslatorSignalUserUint8 : public TranslatorSignalUserUnsigned<quint8>
{
    Q_OBJECT
public:
    TranslatorSignalUserUint8(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;
};

class TranslatorSignalUserUint16 : public TranslatorSignalUserUnsigned<quint16>
{
    Q_OBJECT
public:
    TranslatorSignalUserUint16(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;
};

class TranslatorSignalUserUint32 : public TranslatorSignalUserUnsigned<quint32>
{
    Q_OBJECT
public:
    TranslatorSignalUserUint32(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;
};

class TranslatorSignalUserUint64 : public TranslatorSignalUserUnsigned<quint64>
{
    Q_OBJECT
public:
    TranslatorSignalUserUint64(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *clone() override;
    // The decimal text.
    QJSValue getValue() override;
    // A number or a decimal text in the 64-bit range.
    TranslatorSignal *setValue(QJSValue svValue) override;
};

// Enumerated unsigned integers: received values with an entry show its name; scripts set
// them by name, number or boolean. E is the class, U the unsigned type of its width.
template <typename E, typename U, quint32 Limit, int Bits>
class TranslatorSignalUserEnumN : public U, public Enum
{
public:
    TranslatorSignalUserEnumN(Translator *pTranslator, const QString &strName, uint uOffset)
        : U(pTranslator, strName, uOffset)
    {
    }

    // The mixin answers a cast by its name.
    void *qt_metacast(const char *pszClass) override
    {
        if (pszClass && std::strcmp(pszClass, "Enum") == 0)
            return static_cast<Enum *>(this);
        return U::qt_metacast(pszClass);
    }

    using U::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override
    {
        QString strText;
        if (!U::translate(aFrom, strText, iPos))
            return false;
        if (!this->m_bSuppressed)
            applyEntryName(this->m_strName, qint32(this->m_rxValue), strText);
        strTo += strText;
        return true;
    }
    // Settings and entries of another enumeration of this class.
    virtual void copyEnumEntries(TranslatorSignalUser *pOther)
    {
        if (!pOther)
            return;
        this->copyUserSettings(pOther);
        if (auto *pEnum = qobject_cast<E *>(pOther)) {
            m_hashValueToName = pEnum->m_hashValueToName;
            m_hashNameToValue = pEnum->m_hashNameToValue;
        }
    }
    TranslatorSignal *clone() override
    {
        auto *pClone = new E(this->m_pTranslator, this->m_strName, this->m_uOffset);
        pClone->copyEnumEntries(this);
        return pClone;
    }
    QJSValue getValue() override
    {
        return this->isValid() ? nameOrNumber(qint32(this->m_rxValue), U::getValue()) : QJSValue();
    }
    TranslatorSignal *setValue(QJSValue svValue) override
    {
        using V = std::remove_reference_t<decltype(this->m_rxValue)>;
        quint32 uValue = 0;
        const bool bOk = valueOf(svValue, Limit, uValue);
        return this->storeTxValue(bOk, V(uValue));
    }

protected:
    TranslatorSignal *appendEntry(const QString &strEnum, qint32 iValue, const char *pszClass)
    {
        const bool bAdded =
            Enum::appendEntry(this->m_pTranslator, this->m_strName, strEnum, iValue, Limit, pszClass, Bits);
        return bAdded ? this : nullptr;
    }
};

class TranslatorSignalUserEnum8;
class TranslatorSignalUserEnum16;
class TranslatorSignalUserEnum32;
using TranslatorSignalUserEnum8Base =
    TranslatorSignalUserEnumN<TranslatorSignalUserEnum8, TranslatorSignalUserUint8, 0xff, 8>;
using TranslatorSignalUserEnum16Base =
    TranslatorSignalUserEnumN<TranslatorSignalUserEnum16, TranslatorSignalUserUint16, 0xffff, 16>;
using TranslatorSignalUserEnum32Base =
    TranslatorSignalUserEnumN<TranslatorSignalUserEnum32, TranslatorSignalUserUint32, 0, 32>;

class TranslatorSignalUserEnum8 : public TranslatorSignalUserEnum8Base
{
    Q_OBJECT
public:
    TranslatorSignalUserEnum8(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *append(QString strEnum, int32_t uValue);
    TranslatorSignal *append(QString strEnum);
};

class TranslatorSignalUserEnum16 : public TranslatorSignalUserEnum16Base
{
    Q_OBJECT
public:
    TranslatorSignalUserEnum16(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *append(QString strEnum, int32_t uValue);
    TranslatorSignal *append(QString strEnum);
};

class TranslatorSignalUserEnum32 : public TranslatorSignalUserEnum32Base
{
    Q_OBJECT
public:
    TranslatorSignalUserEnum32(Translator *pTranslator, const QString &strName, uint uOffset);

public Q_SLOTS:
    TranslatorSignal *append(QString strEnum, int32_t uValue);
    TranslatorSignal *append(QString strEnum);
};

// Bytes without a value: reception shows them in hexadecimal, transmission writes zeros.
// Always valid and ready to send.
class TranslatorSignalUserSpace : public TranslatorSignalUser
{
    Q_OBJECT
public:
    TranslatorSignalUserSpace(Translator *pTranslator, const QString &strName, uint uOffset);

    using TranslatorSignalUser::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override;
    bool translate(QByteArray &aTo) override;
    void copyTypeSettings(TranslatorSignalUser *pOther) override;

public Q_SLOTS:
    TranslatorSignal *clone() override;
    TranslatorSignal *copyValue() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;
    TranslatorSignal *setLengthFieldLength(uint uLength);
    TranslatorSignal *setLength(uint32_t uLength);

private:
    quint8 m_uLengthFieldLength = 0;
    quint32 m_uLength = 0;
};

