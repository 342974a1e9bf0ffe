/*
 * Turns the parameters of MOST function frames into "name=value" text. translate() checks the
 * position and the frame's op type, then hands over to the decode() of the parameter's type, which
 * appends the text and moves iPos on to where the next parameter starts. iPos is what links one
 * parameter to the next, so they have to run in frame order. A parameter that finds iPos at or
 * past the end of the frame writes nothing and still reports success, so a short frame just ends
 * the text early.
 */
#include "translator/translatorsignalmost.h"

#include "translator/translatortext.h"

#include <QStringDecoder>

namespace {

struct OpTypeName
{
    const char *pszName;
    quint8 uOpType;
};

// Tried in order; the first name the element's name ends with decides ("SetGet" before
// "Get", "StartResult" before "Result").
const OpTypeName kPropertyOpTypes[] = {{"SetGet", 2},    {"Set", 0},           {"Get", 1},      {"Increment", 3},
                                         {"Decrement", 4}, {"GetInterface", 5},  {"ErrorAck", 9}, {"Status", 12},
                                         {"Interface", 14}, {"Error", 15}};
// The numbers match the property table's, but the names differ: 12 is "Result" here and "Status"
// there. Order matters as in that table: "StartResultAck" has to stand before "ResultAck", or a
// name ending in it would give 13 instead of 6.
const OpTypeName kMethodOpTypes[] = {
    {"StartResult", 2},    {"Start", 0},       {"Abort", 1},    {"GetInterface", 5}, {"StartResultAck", 6},
    {"AbortAck", 7},       {"StartAck", 8},    {"ErrorAck", 9}, {"ProcessingAck", 10}, {"Processing", 11},
    {"Result", 12},        {"ResultAck", 13},  {"Interface", 14}, {"Error", 15}};

// Does no bounds check: the caller makes sure that iFrom + iCount stays inside aFrom.
void appendValue(QString &strTo, const QString &strName, const QByteArray &aFrom, int iFrom, int iCount,
                 bool bUpperCase)
{
    strTo += strName;
    strTo += QLatin1Char('=');
    appendHex(strTo, aFrom.constData() + iFrom, iCount, bUpperCase);
}

} // namespace

// Compares the end of the name, case-sensitively, so a prefix does no harm: "Volume.SetGet" of a
// property gives 2 and the canonical name "SetGet". pstrCanonical may be null when just the number
// is wanted.
quint8 TranslatorSignalMost::opTypeFromName(const QString &strElementName, bool bProperty, QString *pstrCanonical)
{
    const OpTypeName *pBegin = bProperty ? std::begin(kPropertyOpTypes) : std::begin(kMethodOpTypes);
    const OpTypeName *pEnd = bProperty ? std::end(kPropertyOpTypes) : std::end(kMethodOpTypes);
    for (const OpTypeName *p = pBegin; p != pEnd; ++p) {
        if (strElementName.endsWith(QLatin1String(p->pszName))) {
            if (pstrCanonical)
                *pstrCanonical = QLatin1String(p->pszName);
            return p->uOpType;
        }
    }
    if (pstrCanonical)
        *pstrCanonical = QStringLiteral("TranslateError");
    return s_uTranslateError;
}

// The base gets offset 0 because decode() takes its start from iPos alone.
TranslatorSignalMost::TranslatorSignalMost(Translator *pTranslator, const QString &strName, quint16 uOpTypeMask)
    : TranslatorSignal(pTranslator, strName, 0), m_uOpTypeMask(uOpTypeMask)
{
}

// Bit n of the mask stands for op type n: mask 0x1000 accepts 12 and nothing else. A frame needs
// at least 13 bytes to have an op type. Values of 16 and up are refused before the shift, as the
// mask has no bit for them.
bool TranslatorSignalMost::matchesOpType(QByteArray aFrame) const
{
    if (aFrame.size() <= s_iOpTypeByte)
        return false;
    const uchar uOpType = uchar(aFrame.at(s_iOpTypeByte));
    return uOpType < 16 && (m_uOpTypeMask >> uOpType) & 1u;
}

bool TranslatorSignalMost::translate(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    // Guarantees decode() at least one byte at iPos; the decoders read their first byte without a
    // check of their own. A skipped parameter leaves iPos and the text as they were.
    if (iPos < 0 || iPos >= aFrom.size() || !matchesOpType(aFrom))
        return true;
    decode(aFrom, strTo, iPos);
    return true;
}

bool TranslatorSignalMost::translateFromText(QString strText, QString strUnused, int &iPos)
{
    Q_UNUSED(strText)
    Q_UNUSED(strUnused)
    Q_UNUSED(iPos)
    return true;
}

void TranslatorSignalMost::decodeByte(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    appendValue(strTo, m_strName, aFrom, iPos, 1, false);
    iPos += 1;
}

TranslatorSignal *TranslatorSignalMost::clone()
{
    return nullptr;
}

TranslatorSignal *TranslatorSignalMost::copyValue()
{
    return this;
}

QJSValue TranslatorSignalMost::getValue()
{
    return QJSValue(0);
}

TranslatorSignal *TranslatorSignalMost::setValue(QJSValue svValue)
{
    Q_UNUSED(svValue)
    return this;
}

TranslatorSignalMostBitfield::TranslatorSignalMostBitfield(Translator *pTranslator, const QString &strName,
                                                           quint16 uOpTypeMask)
    : TranslatorSignalMost(pTranslator, strName, uOpTypeMask)
{
}

void TranslatorSignalMostBitfield::decode(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    decodeByte(aFrom, strTo, iPos);
}

TranslatorSignalMostBool::TranslatorSignalMostBool(Translator *pTranslator, const QString &strName,
                                                   quint16 uOpTypeMask)
    : TranslatorSignalMost(pTranslator, strName, uOpTypeMask)
{
}

void TranslatorSignalMostBool::decode(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    decodeByte(aFrom, strTo, iPos);
}

TranslatorSignalMostEnum::TranslatorSignalMostEnum(Translator *pTranslator, const QString &strName,
                                                   quint16 uOpTypeMask)
    : TranslatorSignalMost(pTranslator, strName, uOpTypeMask)
{
}

void TranslatorSignalMostEnum::decode(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    decodeByte(aFrom, strTo, iPos);
}

// The two tables run in parallel, and the index of the matching name becomes m_uBasisType. The
// name must match exactly; an unknown one keeps the defaults 0 and 1 and so reads like "TUByte".
TranslatorSignalMostNumber::TranslatorSignalMostNumber(Translator *pTranslator, const QString &strName,
                                                       quint16 uOpTypeMask, const QString &strBasisType)
    : TranslatorSignalMost(pTranslator, strName, uOpTypeMask)
{
    static const char *const s_apszBasisTypes[] = {"TUByte", "TSByte",  "TUWord",     "TSWord",
                                                   "TULong", "TSLong", "TULongLong", "TSLongLong"};
    static const quint8 s_auByteCounts[] = {1, 1, 2, 2, 4, 4, 8, 8};
    for (quint8 u = 0; u < 8; ++u) {
        if (strBasisType == QLatin1String(s_apszBasisTypes[u])) {
            m_uBasisType = u;
            m_uByteCount = s_auByteCounts[u];
            break;
        }
    }
}

void TranslatorSignalMostNumber::decode(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    // A number cut off by the end of the frame shows the bytes that are left: a "TULong" with 3
    // bytes remaining shows 3 and leaves iPos at the end. The bytes go out in frame order, and
    // signedness does not affect the text.
    const int iCount = int(qMin<qsizetype>(m_uByteCount, aFrom.size() - iPos));
    appendValue(strTo, m_strName, aFrom, iPos, iCount, false);
    iPos += iCount;
}

TranslatorSignalMostStream::TranslatorSignalMostStream(Translator *pTranslator, const QString &strName,
                                                       quint16 uOpTypeMask)
    : TranslatorSignalMost(pTranslator, strName, uOpTypeMask)
{
}

void TranslatorSignalMostStream::decode(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    // The whole rest of the frame, however long.
    const int iCount = int(aFrom.size() - iPos);
    appendValue(strTo, m_strName, aFrom, iPos, iCount, true);
    // Leaves iPos at the end of the frame, so translate() skips the parameters that follow.
    iPos += iCount;
}

TranslatorSignalMostStreamShort::TranslatorSignalMostStreamShort(Translator *pTranslator, const QString &strName,
                                                                 quint16 uOpTypeMask)
    : TranslatorSignalMost(pTranslator, strName, uOpTypeMask)
{
}

void TranslatorSignalMostStreamShort::decode(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    const int iLength = uchar(aFrom.at(iPos));
    strTo += m_strName;
    // Shows the length the frame declares, which can be more than the bytes shown: length 5 with 3
    // content bytes left gives "={5." and 3 bytes.
    strTo += QStringLiteral("={%1.").arg(iLength);
    iPos += 2; // the byte after the length byte is not read
    // When the length byte is the last of the frame, iPos is already one past the end and the
    // difference is -1; qMax turns that into 0.
    const int iCount = qMax(0, qMin(iLength, int(aFrom.size()) - iPos));
    if (iCount > 0)
        appendHex(strTo, aFrom.constData() + iPos, iCount, true);
    iPos += iCount;
    strTo += QLatin1Char('}');
}

TranslatorSignalMostStreamClassified::TranslatorSignalMostStreamClassified(Translator *pTranslator,
                                                                           const QString &strName,
                                                                           quint16 uOpTypeMask)
    : TranslatorSignalMost(pTranslator, strName, uOpTypeMask)
{
}

// Reads a two-byte length, most significant byte first, that counts a zero-terminated class text,
// its zero byte and the data. With 00 06 'a' 'b' 00 11 22 33 the length is 6, the class "ab" and
// the data 6 - 2 - 1 = 3 bytes. A length below 2, or one that reaches past the frame, takes the
// raw path at the end.
void TranslatorSignalMostStreamClassified::decode(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    const int iSize = int(aFrom.size());
    const int p = iPos;
    const int iHigh = uchar(aFrom.at(p));
    const int iLow = p + 1 < iSize ? uchar(aFrom.at(p + 1)) : 0;
    const int iLength = (iHigh << 8) | iLow;
    strTo += m_strName;
    if (iLength >= 2 && qint64(p) + 2 + iLength <= iSize) {
        strTo += QStringLiteral("={%1.\"").arg(iLength);
        int i = p + 2;
        const int iClassStart = i;
        while (i < iSize && aFrom.at(i) != '\0')
            ++i;
        strTo += QString::fromLatin1(aFrom.constData() + iClassStart, i - iClassStart);
        const int iClassLength = i - iClassStart;
        i += 1; // the zero byte
        // The inner qMax keeps the upper bound from going below 0 when the scan above ended at the
        // end of the frame without a zero byte.
        const int iDataCount = qBound(0, iLength - iClassLength - 1, qMax(0, iSize - i));
        strTo += QStringLiteral("\".");
        if (iDataCount > 0)
            appendHex(strTo, aFrom.constData() + i, iDataCount, true);
        strTo += QLatin1Char('}');
        iPos = i + iDataCount;
        return;
    }
    // Shown raw: the length bytes in the frame, then content up to L bytes in all.
    const int iCount = qMin(qMax(iLength, qMin(2, iSize - p)), iSize - p);
    strTo += QStringLiteral("={");
    appendHex(strTo, aFrom.constData() + p, iCount, true);
    strTo += QLatin1Char('}');
    iPos = p + iCount;
}

TranslatorSignalMostString::TranslatorSignalMostString(Translator *pTranslator, const QString &strName,
                                                       quint16 uOpTypeMask)
    : TranslatorSignalMost(pTranslator, strName, uOpTypeMask)
{
}

void TranslatorSignalMostString::decode(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    const int iSize = int(aFrom.size());
    // The first byte picks the character format; values other than 0x00 and 0x07 are read as
    // zero-terminated UTF-8.
    const uchar uEncoding = uchar(aFrom.at(iPos));
    iPos += 1;
    strTo += m_strName;
    strTo += QLatin1Char('=');
    if (uEncoding == 0x00 || uEncoding == 0x07) {
        // 16-bit characters, most significant byte first, ended by a zero character.
        int i = iPos;
        QString strText;
        // Needs two bytes per character, so an odd last byte is left out. Each pair is appended as
        // one UTF-16 unit, which lets surrogate pairs come together again.
        while (i + 1 < iSize) {
            const char16_t c = char16_t((uchar(aFrom.at(i)) << 8) | uchar(aFrom.at(i + 1)));
            if (c == 0)
                break;
            strText += QChar(c);
            i += 2;
        }
        strTo += strText;
        // A zero character is stepped over with both its bytes. Without one, iPos ends one past
        // the frame, just as in the UTF-8 case below, and the next parameter is skipped.
        iPos = i + 1 < iSize ? i + 2 : iSize + 1;
        return;
    }
    int i = iPos;
    while (i < iSize && aFrom.at(i) != '\0')
        ++i;
    strTo += QString::fromUtf8(aFrom.constData() + iPos, i - iPos);
    iPos = i + 1;
}
