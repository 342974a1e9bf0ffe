/*
 * Converts the fields of user-described frames between bytes, text and script values. On receipt a
 * signal reads its bytes in its own byte order and appends "name=value", or a "(suppressed)" note;
 * on sending it appends the bytes of the value set before. Scripts read the received value with
 * getValue(), undefined until it is valid, and give the value to send to setValue(), which passes
 * it on to storeTxValue(). The shared helpers handle byte order, length fields and number format,
 * and Enum adds the names of values. Space carries no value: it shows the bytes it skips and sends
 * zeros.
 */
#include "translator/translatorsignaluser.h"

#include "translator/translator.h"
#include "translator/translatortext.h"

#include <QDebug>

#include <cmath>
#include <cstring>
#include <limits>

TranslatorSignalUser::TranslatorSignalUser(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignal(pTranslator, strName, uOffset)
{
}

bool TranslatorSignalUser::translate(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    return TranslatorSignal::translate(aFrom, strTo, iPos);
}

// Without a valid value to send, it returns false before the base is called and leaves aTo alone.
// Space bypasses this check by calling TranslatorSignal directly.
bool TranslatorSignalUser::translate(QByteArray &aTo)
{
    if (!isTxValid())
        return false;
    return TranslatorSignal::translate(aTo);
}

// The settings shared by the user signals: the base's own plus the choice of hex or decimal.
// Space's copyTypeSettings() builds on it. A null pointer changes nothing.
void TranslatorSignalUser::copyUserSettings(TranslatorSignalUser *pOther)
{
    if (!pOther)
        return;
    copySettings(pOther);
    m_bHex = pOther->m_bHex;
}

// In hex the text is padded to two digits per byte, so 10 in 2 bytes gives "000A"; decimal text
// ignores iBytes. The width is a minimum and does not cut longer numbers.
QString TranslatorSignalUser::numberText(qint64 iValue, int iBytes) const
{
    if (!m_bHex)
        return QString::number(iValue);
    return QStringLiteral("%1").arg(iValue, 2 * iBytes, 16, QLatin1Char('0')).toUpper();
}

QString TranslatorSignalUser::numberText(quint64 uValue, int iBytes) const
{
    if (!m_bHex)
        return QString::number(uValue);
    return QStringLiteral("%1").arg(uValue, 2 * iBytes, 16, QLatin1Char('0')).toUpper();
}

// Does no bounds check: the caller makes sure that iBytes bytes exist at iPos. The most
// significant byte is taken first in either order, so the bytes 12 34 give 0x1234 as big-endian
// and 0x3412 as little-endian. More than 8 bytes would push the first ones out of the result.
quint64 TranslatorSignalUser::readUnsigned(const QByteArray &aFrom, qsizetype iPos, int iBytes, bool bBigEndian)
{
    const auto *p = reinterpret_cast<const uchar *>(aFrom.constData()) + iPos;
    quint64 uValue = 0;
    for (int i = 0; i < iBytes; ++i) {
        const uchar u = bBigEndian ? p[i] : p[iBytes - 1 - i];
        uValue = (uValue << 8) | u;
    }
    return uValue;
}

// The reverse of readUnsigned(): 0x1234 in 2 bytes becomes 12 34 big-endian or 34 12
// little-endian. Bits beyond iBytes are dropped without notice, so a value that might not fit has
// to be checked first, as appendLengthField() does.
void TranslatorSignalUser::appendUnsigned(QByteArray &aTo, quint64 uValue, int iBytes, bool bBigEndian)
{
    for (int i = 0; i < iBytes; ++i) {
        const int iShift = 8 * (bBigEndian ? iBytes - 1 - i : i);
        aTo.append(char(uValue >> iShift));
    }
}

// 0 stands for no length field at all; 3 is not accepted.
bool TranslatorSignalUser::isLengthFieldLength(uint uLength)
{
    return uLength == 0 || uLength == 1 || uLength == 2 || uLength == 4;
}

quint64 TranslatorSignalUser::lengthFieldLimit(int iLength)
{
    switch (iLength) {
    case 1:
        return 0xff;
    case 2:
        return 0xffff;
    default:
        return 0xffffff;
    }
}

// Checks before it writes, so a refused length adds nothing to aTo: 256 for a 1-byte field is
// traced and returns false. In the message, pszKind fills both places marked %2.
bool TranslatorSignalUser::appendLengthField(QByteArray &aTo, quint64 uLength, int iLength, const char *pszClass,
                                             const char *pszKind) const
{
    if (uLength > lengthFieldLimit(iLength)) {
        m_pTranslator->trace(QStringLiteral("%1::translate: %2 %3: %2 length exceeds length field length %4!")
                                 .arg(QLatin1String(pszClass), QLatin1String(pszKind), m_strName)
                                 .arg(iLength));
        return false;
    }
    appendUnsigned(aTo, uLength, iLength, m_bBigEndian);
    return true;
}

// Moves iPos past the field only on success. The sum is taken in 64 bits so that a large iPos
// cannot overflow. It does not check that the content announced by the field is there; that is
// left to the caller.
bool TranslatorSignalUser::readLengthField(const QByteArray &aFrom, int &iPos, int iLength, quint64 &uValue) const
{
    if (iPos < 0 || qint64(iPos) + iLength > aFrom.size())
        return false;
    uValue = readUnsigned(aFrom, iPos, iLength, m_bBigEndian);
    iPos += iLength;
    return true;
}

int TranslatorSignalUser::translate()
{
    return TranslatorSignal::translate();
}

bool TranslatorSignalUser::isHex()
{
    return m_bHex;
}

bool TranslatorSignalUser::isDecimal()
{
    return !m_bHex;
}

// Returns the signal itself so that calls can be chained.
TranslatorSignalUser *TranslatorSignalUser::setHex()
{
    m_bHex = true;
    return this;
}

TranslatorSignalUser *TranslatorSignalUser::setDecimal()
{
    m_bHex = false;
    return this;
}

// Puts the name in front of strText, so the caller passes the bare value. appendOrSuppressed() is
// for text that already holds its names, such as Space's with its leading length. Both write the
// same note for a suppressed signal.
void TranslatorSignalUser::appendText(QString &strTo, const QString &strText) const
{
    if (m_bSuppressed) {
        strTo += QStringLiteral("%1(suppressed)").arg(m_strName);
        return;
    }
    strTo += m_strName;
    strTo += QLatin1Char('=');
    strTo += strText;
}

void TranslatorSignalUser::appendOrSuppressed(QString &strTo, const QString &strText) const
{
    if (m_bSuppressed)
        strTo += QStringLiteral("%1(suppressed)").arg(m_strName);
    else
        strTo += strText;
}

// A refused length is traced, leaves uTarget unchanged and returns null instead of the signal. The
// narrowing to quint8 loses nothing, as 4 is the largest length accepted.
TranslatorSignal *TranslatorSignalUser::storeLengthFieldLength(uint uLength, quint8 &uTarget, const char *pszClass,
                                                               const char *pszKind)
{
    if (!isLengthFieldLength(uLength)) {
        m_pTranslator->trace(QStringLiteral("%1::setLengthFieldLength: %2 %3: Invalid length field length!")
                                 .arg(QLatin1String(pszClass), QLatin1String(pszKind), m_strName));
        return nullptr;
    }
    uTarget = quint8(uLength);
    return this;
}

// Enum

Enum::~Enum() = default;

// Keeps the two hashes exact mirrors of each other: a value has one name and a name one value. The
// checks come before both inserts, so a refused entry changes neither hash.
bool Enum::appendEntry(Translator *pTranslator, const QString &strSignal, const QString &strEnum, qint32 iValue,
                       quint32 uLimit, const char *pszClass, int iBits)
{
    const QString strPrefix = QStringLiteral("%1::append: Enum %2:").arg(QLatin1String(pszClass), strSignal);
    // A limit of 0 means no range check. The cast turns negative values into large ones, so -1
    // becomes 4294967295 and fails a limit of 0xff.
    if (uLimit != 0 && quint32(iValue) > uLimit) {
        pTranslator->trace(QStringLiteral("%1 value is out of range of %2 bit").arg(strPrefix).arg(iBits));
        return false;
    }
    if (m_hashValueToName.contains(iValue)) {
        pTranslator->trace(QStringLiteral("%1 value %2 already exist").arg(strPrefix).arg(iValue));
        return false;
    }
    if (m_hashNameToValue.contains(strEnum)) {
        pTranslator->trace(QStringLiteral("%1  enum %2 already exist").arg(strPrefix, strEnum));
        return false;
    }
    m_hashValueToName.insert(iValue, strEnum);
    m_hashNameToValue.insert(strEnum, iValue);
    return true;
}

// Turns a script value into the number to send. Text has to be a listed name, so "5" is not read
// as the number 5, while a number need not be listed and is only held against uLimit. On a number
// over the limit uValue has already been written, so the caller must go by the result.
bool Enum::valueOf(const QJSValue &svValue, quint32 uLimit, quint32 &uValue) const
{
    if (svValue.isString()) {
        const auto it = m_hashNameToValue.constFind(svValue.toString());
        if (it == m_hashNameToValue.constEnd())
            return false;
        // A negative entry comes out as its 32-bit pattern: -1 becomes 0xffffffff.
        uValue = quint32(it.value());
        return true;
    }
    if (svValue.isNumber()) {
        uValue = svValue.toUInt();
        return uLimit == 0 || uValue <= uLimit;
    }
    if (svValue.isBool()) {
        uValue = svValue.toBool() ? 1 : 0;
        return true;
    }
    return false;
}

// The caller passes the plain number along as the answer for values that have no name.
QJSValue Enum::nameOrNumber(qint32 iKey, const QJSValue &svNumber) const
{
    const auto it = m_hashValueToName.constFind(iKey);
    return it == m_hashValueToName.constEnd() ? svNumber : QJSValue(it.value());
}

// Replaces the whole text, including the signal name, when the value is listed; otherwise the
// caller's numeric text stays.
void Enum::applyEntryName(const QString &strSignal, qint32 iKey, QString &strText) const
{
    const auto it = m_hashValueToName.constFind(iKey);
    if (it != m_hashValueToName.constEnd())
        strText = QStringLiteral("%1=%2").arg(strSignal, it.value());
}

// Bool

TranslatorSignalUserBool::TranslatorSignalUserBool(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignalUserValue<bool>(pTranslator, strName, uOffset)
{
}

// Accepts just 0 and 1; for a larger raw value it traces a message and leaves value untouched.
bool TranslatorSignalUserBool::decode(quint64 uRaw, bool &value) const
{
    if (uRaw > 1) {
        m_pTranslator->trace(QStringLiteral("TranslatorSignalUserBool::translate: Bool %1: Invalid bool!").arg(m_strName));
        return false;
    }
    value = uRaw == 1;
    return true;
}

QString TranslatorSignalUserBool::valueText(bool value) const
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

TranslatorSignal *TranslatorSignalUserBool::clone()
{
    return makeClone<TranslatorSignalUserBool>();
}

QJSValue TranslatorSignalUserBool::getValue()
{
    return isValid() ? QJSValue(m_rxValue) : QJSValue();
}

// Follows the script rules for truth, so no input is refused: 0 gives false, 7 gives true.
TranslatorSignal *TranslatorSignalUserBool::setValue(QJSValue svValue)
{
    return storeTxValue(true, svValue.toBool());
}

// Signed integers

template <typename V>
TranslatorSignal *TranslatorSignalUserSigned<V>::setSigned(const QJSValue &svValue, const char *pszClass,
                                                            const char *pszKind)
{
    bool bOk = false;
    V value = 0;
    // Only the 64-bit type needs this: script numbers are exact for integers up to 2^53, while the
    // text "9007199254740993" arrives intact. Text that fails here gets a second try as a script
    // number, so "1e3" still gives 1000.
    if (sizeof(V) == 8 && svValue.isString()) {
        // Decimal texts reach the values a script number cannot hold.
        const qint64 i = svValue.toString().trimmed().toLongLong(&bOk, 10);
        value = V(i);
    }
    if (!bOk) {
        // The fraction is cut off before the range check, so 127.9 fits a qint8 as 127 and 128
        // does not.
        const double d = std::trunc(svValue.toNumber());
        const double dMin = double(std::numeric_limits<V>::min());
        // The end is exclusive because the largest qint64 has no exact double: it rounds to 2^63,
        // and adding 1.0 leaves it there. Comparing with "<" keeps 2^63 out, whose conversion to
        // qint64 would be undefined. NaN and infinities are stopped by isfinite().
        const double dEnd = double(std::numeric_limits<V>::max()) + 1.0;
        bOk = std::isfinite(d) && d >= dMin && d < dEnd;
        if (bOk)
            value = V(d);
    }
    if (!bOk)
        this->m_pTranslator->trace(QStringLiteral("%1::setValue: %2 %3: value %4 is out of range!")
                                       .arg(QLatin1String(pszClass), QLatin1String(pszKind), this->m_strName,
                                            svValue.toString()));
    return this->storeTxValue(bOk, value);
}

// The body of setSigned() is in this file, so each width used elsewhere has to be instantiated
// here.
template class TranslatorSignalUserSigned<qint8>;
template class TranslatorSignalUserSigned<qint16>;
template class TranslatorSignalUserSigned<qint32>;
template class TranslatorSignalUserSigned<qint64>;

TranslatorSignalUserInt8::TranslatorSignalUserInt8(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignalUserSigned<qint8>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserInt8::clone()
{
    return makeClone<TranslatorSignalUserInt8>();
}

QJSValue TranslatorSignalUserInt8::getValue()
{
    return isValid() ? QJSValue(int(m_rxValue)) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserInt8::setValue(QJSValue svValue)
{
    return setSigned(svValue, "TranslatorSignalUserInt8", "Int8");
}

TranslatorSignalUserInt16::TranslatorSignalUserInt16(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignalUserSigned<qint16>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserInt16::clone()
{
    return makeClone<TranslatorSignalUserInt16>();
}

QJSValue TranslatorSignalUserInt16::getValue()
{
    return isValid() ? QJSValue(int(m_rxValue)) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserInt16::setValue(QJSValue svValue)
{
    return setSigned(svValue, "TranslatorSignalUserInt16", "Int16");
}

TranslatorSignalUserInt32::TranslatorSignalUserInt32(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignalUserSigned<qint32>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserInt32::clone()
{
    return makeClone<TranslatorSignalUserInt32>();
}

QJSValue TranslatorSignalUserInt32::getValue()
{
    return isValid() ? QJSValue(int(m_rxValue)) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserInt32::setValue(QJSValue svValue)
{
    // Uses the script conversion to 32 bits in place of a range check, so numbers outside the
    // range wrap: 4294967301 becomes 5 and no message is traced.
    return storeTxValue(true, svValue.toInt());
}

TranslatorSignalUserInt64::TranslatorSignalUserInt64(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignalUserSigned<qint64>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserInt64::clone()
{
    return makeClone<TranslatorSignalUserInt64>();
}

QJSValue TranslatorSignalUserInt64::getValue()
{
    // Given as decimal text because a script number would round values beyond 2^53. setValue()
    // takes the same text back, but arithmetic in a script has to convert it first.
    return isValid() ? QJSValue(QString::number(m_rxValue)) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserInt64::setValue(QJSValue svValue)
{
    return setSigned(svValue, "TranslatorSignalUserInt64", "Int64");
}

// Floating point

template <typename V>
bool TranslatorSignalUserFloat<V>::decode(quint64 uRaw, V &value) const
{
    // Copies the bit pattern rather than converting the number: raw 0x3F800000 becomes 1.0f.
    // memcpy avoids reading an integer through a pointer of another type. A 4-byte value uses the
    // low half of uRaw. Every pattern is accepted, NaN included.
    if constexpr (sizeof(V) == 4) {
        const quint32 u = quint32(uRaw);
        std::memcpy(&value, &u, sizeof value);
    } else {
        std::memcpy(&value, &uRaw, sizeof value);
    }
    return true;
}

template <typename V>
quint64 TranslatorSignalUserFloat<V>::encode(V value) const
{
    // The reverse of decode(): 1.0f gives 0x3F800000, with the upper half of the result zero for a
    // 4-byte value.
    if constexpr (sizeof(V) == 4) {
        quint32 u = 0;
        std::memcpy(&u, &value, sizeof u);
        return u;
    } else {
        quint64 u = 0;
        std::memcpy(&u, &value, sizeof u);
        return u;
    }
}

template <typename V>
QString TranslatorSignalUserFloat<V>::valueText(V value) const
{
    // Uses exponent form whether the signal is set to hex or decimal. Widening a float to double
    // is exact, so one format serves both types.
    return QStringLiteral("%1").arg(double(value), 0, 'E', -1).toUpper();
}

template <typename V>
bool TranslatorSignalUserFloat<V>::differs(V value) const
{
    // A NaN counts as a change even after another NaN, while 0.0 and -0.0 count as equal.
    return value != this->m_rxValue || std::isnan(value) || std::isnan(this->m_rxValue);
}

template class TranslatorSignalUserFloat<float>;
template class TranslatorSignalUserFloat<double>;

TranslatorSignalUserFloat32::TranslatorSignalUserFloat32(Translator *pTranslator, const QString &strName,
                                                         uint uOffset)
    : TranslatorSignalUserFloat<float>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserFloat32::clone()
{
    return makeClone<TranslatorSignalUserFloat32>();
}

QJSValue TranslatorSignalUserFloat32::getValue()
{
    // The widening can show digits that the float's short form hides: 0.1f reaches the script as
    // 0.10000000149011612.
    return isValid() ? QJSValue(double(m_rxValue)) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserFloat32::setValue(QJSValue svValue)
{
    // Nothing is refused: text that is not a number becomes NaN and is passed on as a valid value.
    // Other numbers are rounded to float precision.
    return storeTxValue(true, float(svValue.toNumber()));
}

TranslatorSignalUserFloat64::TranslatorSignalUserFloat64(Translator *pTranslator, const QString &strName,
                                                         uint uOffset)
    : TranslatorSignalUserFloat<double>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserFloat64::clone()
{
    return makeClone<TranslatorSignalUserFloat64>();
}

QJSValue TranslatorSignalUserFloat64::getValue()
{
    return isValid() ? QJSValue(m_rxValue) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserFloat64::setValue(QJSValue svValue)
{
    return storeTxValue(true, svValue.toNumber());
}

// Unsigned integers

TranslatorSignalUserUint8::TranslatorSignalUserUint8(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignalUserUnsigned<quint8>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserUint8::clone()
{
    return makeClone<TranslatorSignalUserUint8>();
}

QJSValue TranslatorSignalUserUint8::getValue()
{
    return isValid() ? QJSValue(int(m_rxValue)) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserUint8::setValue(QJSValue svValue)
{
    return setUnsigned(svValue, 0xff);
}

TranslatorSignalUserUint16::TranslatorSignalUserUint16(Translator *pTranslator, const QString &strName,
                                                       uint uOffset)
    : TranslatorSignalUserUnsigned<quint16>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserUint16::clone()
{
    return makeClone<TranslatorSignalUserUint16>();
}

QJSValue TranslatorSignalUserUint16::getValue()
{
    return isValid() ? QJSValue(int(m_rxValue)) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserUint16::setValue(QJSValue svValue)
{
    return setUnsigned(svValue, 0xffff);
}

TranslatorSignalUserUint32::TranslatorSignalUserUint32(Translator *pTranslator, const QString &strName,
                                                       uint uOffset)
    : TranslatorSignalUserUnsigned<quint32>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserUint32::clone()
{
    return makeClone<TranslatorSignalUserUint32>();
}

QJSValue TranslatorSignalUserUint32::getValue()
{
    // Goes through uint, not int as in the narrower types, so values above 2147483647 stay
    // positive.
    return isValid() ? QJSValue(uint(m_rxValue)) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserUint32::setValue(QJSValue svValue)
{
    return setUnsigned(svValue, 0xffffffffu);
}

TranslatorSignalUserUint64::TranslatorSignalUserUint64(Translator *pTranslator, const QString &strName,
                                                       uint uOffset)
    : TranslatorSignalUserUnsigned<quint64>(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserUint64::clone()
{
    return makeClone<TranslatorSignalUserUint64>();
}

QJSValue TranslatorSignalUserUint64::getValue()
{
    // Text for the same reason as in the signed 64-bit type.
    return isValid() ? QJSValue(QString::number(m_rxValue)) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserUint64::setValue(QJSValue svValue)
{
    bool bOk = false;
    quint64 uValue = 0;
    if (svValue.isString()) {
        // Decimal texts reach the values a script number cannot hold.
        const QString strText = svValue.toString().trimmed();
        // Text with a minus sign is left to the number check below: "-5" is refused there, while
        // "-0.5" is cut to zero and accepted.
        if (!strText.startsWith(QLatin1Char('-')))
            uValue = strText.toULongLong(&bOk, 10);
    }
    if (!bOk) {
        const double d = std::trunc(svValue.toNumber());
        // The limit is 2^64, exclusive. The largest quint64 therefore gets through as the text
        // "18446744073709551615", but not as a script number, which rounds up to 2^64.
        bOk = std::isfinite(d) && d >= 0.0 && d < 18446744073709551616.0;
        if (bOk)
            uValue = quint64(d);
    }
    if (!bOk)
        m_pTranslator->trace(QStringLiteral("TranslatorSignalUserUint64::setValue: Uint64 %1: value %2 is out of range!")
                                 .arg(m_strName, svValue.toString()));
    return storeTxValue(bOk, uValue);
}

// Enumerations

TranslatorSignalUserEnum8::TranslatorSignalUserEnum8(Translator *pTranslator, const QString &strName, uint uOffset)
    : TranslatorSignalUserEnum8Base(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserEnum8::append(QString strEnum, int32_t uValue)
{
    return appendEntry(strEnum, uValue, "TranslatorSignalUserEnum8");
}

TranslatorSignal *TranslatorSignalUserEnum8::append(QString strEnum)
{
    // Lists the name under the value 0; no running number is kept.
    return append(strEnum, 0);
}

TranslatorSignalUserEnum16::TranslatorSignalUserEnum16(Translator *pTranslator, const QString &strName,
                                                       uint uOffset)
    : TranslatorSignalUserEnum16Base(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserEnum16::append(QString strEnum, int32_t uValue)
{
    return appendEntry(strEnum, uValue, "TranslatorSignalUserEnum16");
}

TranslatorSignal *TranslatorSignalUserEnum16::append(QString strEnum)
{
    return append(strEnum, 0);
}

TranslatorSignalUserEnum32::TranslatorSignalUserEnum32(Translator *pTranslator, const QString &strName,
                                                       uint uOffset)
    : TranslatorSignalUserEnum32Base(pTranslator, strName, uOffset)
{
}

TranslatorSignal *TranslatorSignalUserEnum32::append(QString strEnum, int32_t uValue)
{
    return appendEntry(strEnum, uValue, "TranslatorSignalUserEnum32");
}

TranslatorSignal *TranslatorSignalUserEnum32::append(QString strEnum)
{
    return append(strEnum, 0);
}

// Space

TranslatorSignalUserSpace::TranslatorSignalUserSpace(Translator *pTranslator, const QString &strName,
                                                     uint uOffset)
    : TranslatorSignalUser(pTranslator, strName, uOffset)
{
    // Valid from the start in both directions, since there is no value that first has to be
    // received or set.
    m_bValid = true;
    m_bTxIsValid = true;
}

bool TranslatorSignalUserSpace::translate(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    QString strText;
    // The configured length applies unless a length field holds something other than 0; a field of
    // 0 falls back to m_uLength.
    quint64 uCount = m_uLength;
    if (m_uLengthFieldLength != 0) {
        quint64 uField = 0;
        if (!readLengthField(aFrom, iPos, m_uLengthFieldLength, uField)) {
            // The frame ends before the length field does: iPos stays where it was, and only the
            // note for a suppressed signal is written.
            if (m_bSuppressed)
                strTo += QStringLiteral("%1(suppressed)").arg(m_strName);
            return false;
        }
        strText = QStringLiteral("SpaceLength=%1,").arg(numberText(uField, m_uLengthFieldLength));
        if (uField != 0)
            uCount = uField;
    }
    // Captures by reference, so it writes strText as it stands at the call: just the length part
    // on the early return, length and bytes at the end.
    auto finish = [&]() { appendOrSuppressed(strTo, strText); };
    // When the base declines, the length read so far is still shown and the result is true. iPos
    // then stands after the length field, before the content.
    if (!TranslatorSignalUser::translate(aFrom, strTo, iPos)) {
        finish();
        return true;
    }
    // Only the bytes the frame holds are shown; the position never passes its end.
    const qint64 iEnd = qint64(iPos) + qint64(uCount);
    const bool bInside = iEnd <= aFrom.size();
    const qsizetype iShown = bInside ? qsizetype(uCount) : aFrom.size() - iPos;
    strText += m_strName;
    strText += QLatin1Char('=');
    appendHex(strText, aFrom.constData() + iPos, iShown, true);
    iPos += int(iShown);
    finish();
    return bInside;
}

// Sends the length field, if there is one, and then m_uLength zero bytes: length 3 with a 2-byte
// big-endian field gives 00 03 00 00 00. Bytes received earlier are not sent back. The base's
// result is not used.
bool TranslatorSignalUserSpace::translate(QByteArray &aTo)
{
    TranslatorSignal::translate(aTo);
    if (m_uLengthFieldLength != 0)
        appendUnsigned(aTo, m_uLength, m_uLengthFieldLength, m_bBigEndian);
    aTo.append(qsizetype(m_uLength), '\0');
    return true;
}

void TranslatorSignalUserSpace::copyTypeSettings(TranslatorSignalUser *pOther)
{
    if (!pOther)
        return;
    copyUserSettings(pOther);
    // The cast gives null for another kind of signal, which then passes on just the common
    // settings.
    if (auto *pSpace = qobject_cast<TranslatorSignalUserSpace *>(pOther)) {
        m_uLengthFieldLength = pSpace->m_uLengthFieldLength;
        m_uLength = pSpace->m_uLength;
    }
}

TranslatorSignal *TranslatorSignalUserSpace::clone()
{
    return makeClone<TranslatorSignalUserSpace>();
}

TranslatorSignal *TranslatorSignalUserSpace::copyValue()
{
    return this;
}

QJSValue TranslatorSignalUserSpace::getValue()
{
    return QJSValue();
}

TranslatorSignal *TranslatorSignalUserSpace::setValue(QJSValue svValue)
{
    // Null tells the caller that there is no value to set; getValue() is undefined in the same
    // way.
    Q_UNUSED(svValue)
    return nullptr;
}

TranslatorSignal *TranslatorSignalUserSpace::setLengthFieldLength(uint uLength)
{
    return storeLengthFieldLength(uLength, m_uLengthFieldLength, "TranslatorSignalUserSpace", "Space");
}

TranslatorSignal *TranslatorSignalUserSpace::setLength(uint32_t uLength)
{
    // Serves both directions: the number of zero bytes sent, and the number of bytes skipped on
    // receipt when no length field says otherwise.
    m_uLength = uLength;
    return this;
}
