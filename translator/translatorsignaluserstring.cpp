/*
 * Converts between a text and its encoded bytes. Reception settles on an encoding, from a
 * byte-order mark or the set type, and decodes up to a zero code unit; sending writes length
 * field, mark, text and terminator in that order. The string type indexes the encoding table, so
 * the enum and the table must keep the same order. Received and sent text are held apart, and
 * copyValue() carries the first over to the second.
 */
#include "translator/translatorsignaluserstring.h"

#include "translator/translator.h"
#include "translator/translatortext.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace {

// The mark has an explicit size because the UTF-32 marks contain zero bytes, which would end a C
// string early.
struct Encoding
{
    QStringConverter::Encoding eEncoding;
    // Bytes per code unit: the step of the terminator search and the size of the terminator
    // itself.
    int iUnit;
    const char *pszBom;
    int iBomSize;
};

// Per string type 1-5; type 0 (dynamic) sends as UTF-8.
const Encoding kEncodings[] = {
    {QStringConverter::Utf8, 1, "\xef\xbb\xbf", 3},         {QStringConverter::Utf8, 1, "\xef\xbb\xbf", 3},
    {QStringConverter::Utf16BE, 2, "\xfe\xff", 2},          {QStringConverter::Utf16LE, 2, "\xff\xfe", 2},
    {QStringConverter::Utf32BE, 4, "\x00\x00\xfe\xff", 4}, {QStringConverter::Utf32LE, 4, "\xff\xfe\x00\x00", 4},
};

// The order in which a received mark is recognised: the UTF-32 little-endian mark
// starts like the UTF-16 one.
const int kBomOrder[] = {TranslatorSignalUserString::ST_UTF8, TranslatorSignalUserString::ST_UTF16BE,
                            TranslatorSignalUserString::ST_UTF32LE, TranslatorSignalUserString::ST_UTF16LE,
                            TranslatorSignalUserString::ST_UTF32BE};

} // namespace

TranslatorSignalUserString::TranslatorSignalUserString(Translator *pTranslator, const QString &strName,
                                                       uint uOffset)
    : TranslatorSignalUser(pTranslator, strName, uOffset)
{
}

bool TranslatorSignalUserString::translate(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    auto append = [&](const QString &strText) { appendOrSuppressed(strTo, strText); };
    QString strText;
    if (m_uLengthFieldLength != 0) {
        quint64 uField = 0;
        if (!readLengthField(aFrom, iPos, m_uLengthFieldLength, uField)) {
            m_pTranslator->trace(
                QStringLiteral("TranslatorSignalUserString::translate: String %1: Check length field: message is to short!")
                    .arg(m_strName));
            if (m_bSuppressed)
                append(QString());
            return false;
        }
        strText = QStringLiteral("StringLength=%1,").arg(numberText(uField, m_uLengthFieldLength));
    }
    // A false from the base call is no error here: the length text gathered so far is written and
    // the caller may go on with the next signal.
    if (!TranslatorSignalUser::translate(aFrom, strTo, iPos)) {
        append(strText);
        return true;
    }

    int iType = m_eStringType;
    if (m_eStringType == ST_DYNAMIC || m_bBomUsage) {
        // The set type gives way to the mark found in the frame; -1 remains when no known mark
        // fits. For the bytes ff fe 41 00 the UTF-32 test fails at the third byte, UTF-16LE
        // matches and iPos moves on by 2.
        iType = -1;
        for (int iCandidate : kBomOrder) {
            const Encoding &encoding = kEncodings[iCandidate];
            // The size test must come first, as memcmp would otherwise read beyond the frame. The
            // sum is taken in 64 bits so that it cannot overflow int.
            if (qint64(iPos) + encoding.iBomSize <= aFrom.size() &&
                std::memcmp(aFrom.constData() + iPos, encoding.pszBom, size_t(encoding.iBomSize)) == 0) {
                iType = iCandidate;
                iPos += encoding.iBomSize;
                break;
            }
        }
        if (iType < 0) {
            QString strBytes;
            appendHex(strBytes, aFrom.constData() + iPos, qMin<qsizetype>(4, aFrom.size() - iPos), false);
            m_pTranslator->trace(
                QStringLiteral("TranslatorSignalUserString::translate: String %1: Dynamic String type: Unkown BOM: %2")
                    .arg(m_strName, strBytes));
            return false;
        }
    } else if (iType < ST_UTF8 || iType > ST_UTF32LE) {
        // A type outside the table must stop here, because it is used as an index below.
        m_pTranslator->trace(
            QStringLiteral("TranslatorSignalUserString::translate: String %1: Static String type: Unknown type!")
                .arg(m_strName));
        return false;
    }

    // The terminator: the first code unit of zero bytes. Without one the text runs to the
    // last whole code unit of the frame.
    const Encoding &encoding = kEncodings[iType];
    const int iUnit = encoding.iUnit;
    const char *pData = aFrom.constData();
    qsizetype iEnd = iPos;
    bool bTerminated = false;
    // Stepping in whole units from iPos keeps zero bytes of two neighbouring characters from
    // passing for a terminator: in UTF-16BE the bytes 01 00 00 41 are two characters, although the
    // middle two are zero.
    for (; iEnd + iUnit <= aFrom.size(); iEnd += iUnit) {
        bool bZero = true;
        for (int i = 0; i < iUnit && bZero; ++i)
            bZero = pData[iEnd + i] == '\0';
        if (bZero) {
            bTerminated = true;
            break;
        }
    }
    QStringDecoder decoder(encoding.eEncoding);
    const QString strValue = decoder.decode(QByteArrayView(pData + iPos, iEnd - iPos));
    strText += m_strName;
    strText += QLatin1Char('=');
    strText += strValue;
    // Compared before the stored text is replaced. That text starts out empty, so an empty first
    // reception counts as unchanged.
    m_bValueHasChanged = strValue != m_strRxValue;
    if (m_bValueHasChanged)
        m_strRxValue = strValue;
    m_bValid = true;
    // The terminator is consumed but not decoded. Without one, a partial last unit is skipped too:
    // of 5 remaining UTF-16 bytes, 4 are decoded and iPos still goes to the end of the frame.
    iPos = int(bTerminated ? iEnd + iUnit : aFrom.size());
    append(strText);
    return true;
}

bool TranslatorSignalUserString::translate(QByteArray &aTo)
{
    if (!TranslatorSignalUser::translate(aTo))
        return false;
    const int iType = m_eStringType == ST_DYNAMIC ? int(ST_UTF8) : int(m_eStringType);
    if (iType < ST_UTF8 || iType > ST_UTF32LE) {
        m_pTranslator->trace(
            QStringLiteral("TranslatorSignalUserString::translate: String %1: Static String type: Unsupported TX type %2!")
                .arg(m_strName)
                .arg(quint32(iType)));
        return false;
    }
    const Encoding &encoding = kEncodings[iType];
    QStringEncoder encoder(encoding.eEncoding);
    const QByteArray aText = encoder.encode(m_strTxValue);
    const int iBom = m_bBomUsage ? encoding.iBomSize : 0;
    if (m_uLengthFieldLength != 0) {
        // Mark, text and terminator count, the length field itself does not: "abc" in UTF-16LE
        // with a mark gives 2 + 6 + 2 = 10.
        const quint64 uLength = quint64(iBom) + quint64(aText.size()) + quint64(encoding.iUnit);
        if (!appendLengthField(aTo, uLength, m_uLengthFieldLength, "TranslatorSignalUserString", "String"))
            return false;
    }
    aTo.append(encoding.pszBom, iBom);
    aTo += aText;
    aTo.append(qsizetype(encoding.iUnit), '\0');
    return true;
}

void TranslatorSignalUserString::copyTypeSettings(TranslatorSignalUser *pOther)
{
    // Null is ignored, and a signal of another type passes on just the common user settings.
    if (!pOther)
        return;
    copyUserSettings(pOther);
    if (auto *pString = qobject_cast<TranslatorSignalUserString *>(pOther)) {
        m_eStringType = pString->m_eStringType;
        m_uLengthFieldLength = pString->m_uLengthFieldLength;
        m_uLength = pString->m_uLength;
    }
}

TranslatorSignal *TranslatorSignalUserString::clone()
{
    return makeClone<TranslatorSignalUserString>();
}

int TranslatorSignalUserString::translate()
{
    return TranslatorSignalUser::translate();
}

TranslatorSignal *TranslatorSignalUserString::setBomUsage(bool bBomUsage)
{
    m_bBomUsage = bBomUsage;
    return this;
}

TranslatorSignal *TranslatorSignalUserString::setStringType(StringType_t eStringType)
{
    // A refused type leaves the former one in place, and the null result ends a chain of setter
    // calls.
    if (eStringType > ST_UTF32LE) {
        m_pTranslator->trace(
            QStringLiteral("TranslatorSignalUserString::setStringType: String %1: Unknown type!").arg(m_strName));
        return nullptr;
    }
    m_eStringType = eStringType;
    return this;
}

TranslatorSignal *TranslatorSignalUserString::setLengthFieldLength(uint uLength)
{
    return storeLengthFieldLength(uLength, m_uLengthFieldLength, "TranslatorSignalUserString", "String");
}

TranslatorSignal *TranslatorSignalUserString::setLength(uint32_t uLength)
{
    m_uLength = uLength;
    return this;
}

TranslatorSignal *TranslatorSignalUserString::copyValue()
{
    // The text is copied even after a failed reception; the flag set next decides whether it
    // counts as a value to send.
    m_strTxValue = m_strRxValue;
    setTxIsValid(isValid());
    return this;
}

QJSValue TranslatorSignalUserString::getValue()
{
    // Undefined lets a script tell a signal without a valid value from a received empty text.
    return isValid() ? QJSValue(m_strRxValue) : QJSValue();
}

TranslatorSignal *TranslatorSignalUserString::setValue(QJSValue svValue)
{
    // toString() converts other script types as well, so the number 5 is sent as the text "5".
    m_strTxValue = svValue.toString();
    setTxIsValid(true);
    return this;
}
