/*
 * Reads a field of 1 to 64 bits from a CAN frame by its bit position, in Intel or Motorola order.
 * The constructor works out once how many payload bytes the field needs; readBits checks each
 * frame against that before extractRaw touches the payload. From there two paths lead to text:
 * translate writes the raw bytes in hex, while readRaw adds the sign and appendValueText turns its
 * result into a description or a scaled number.
 */
#include "translator/translatorsignalcan.h"

#include "translator/translatortext.h"

#include <QtGlobal>

#include <charconv>

#include <limits>

namespace {

// Motorola bits run from the start bit (the most significant bit) down to bit 0 of its
// byte, then on from bit 7 of the next byte. Calls visit(byte, highest bit, bit count)
// per byte touched, most significant part first.
template <typename Visit>
void walkMotorola(qint64 iStartBit, qint64 iBitLength, Visit visit)
{
    // The start bit is byte * 8 + bit. Start bit 3 with length 12 visits byte 0 from bit 3 with
    // four bits, then byte 1 from bit 7 with eight.
    qint64 iByte = iStartBit >> 3;
    int iHigh = int(iStartBit & 7);
    qint64 iRemaining = iBitLength;
    while (iRemaining > 0) {
        const int iTake = int(qMin<qint64>(iHigh + 1, iRemaining));
        visit(iByte, iHigh, iTake);
        iRemaining -= iTake;
        ++iByte;
        iHigh = 7;
    }
}

} // namespace

// An impossible layout gets the largest int as its required size, so the size check in readBits
// turns frames away and extractRaw never shifts by invalid amounts. The base offset is 0 because
// the start bit alone gives the position.
TranslatorSignalCan::TranslatorSignalCan(Translator *pTranslator, const QString &strName, bool bCanBigEndian,
                                         qint64 iStartBit, qint64 iBitLength)
    : TranslatorSignal(pTranslator, strName, 0), m_bCanBigEndian(bCanBigEndian), m_iStartBit(iStartBit),
      m_iBitLength(iBitLength),
      m_iRequiredBytes(isValidLayout(bCanBigEndian, iStartBit, iBitLength)
                           ? requiredBytes(bCanBigEndian, iStartBit, iBitLength)
                           : std::numeric_limits<int>::max())
{
}

bool TranslatorSignalCan::isValidLayout(bool bCanBigEndian, qint64 iStartBit, qint64 iBitLength)
{
    // These limits come first: they keep the arithmetic and the walk in requiredBytes small. A
    // field may start inside the payload and still run past its end, which the last line checks.
    if (iBitLength < 1 || iBitLength > 64 || iStartBit < 0 || iStartBit >= s_iMaxPayloadBits)
        return false;
    return qint64(requiredBytes(bCanBigEndian, iStartBit, iBitLength)) * 8 <= s_iMaxPayloadBits;
}

int TranslatorSignalCan::requiredBytes(bool bCanBigEndian, qint64 iStartBit, qint64 iBitLength)
{
    // Index of the last bit, divided down to its byte: start 4 and length 8 end at bit 11, so two
    // bytes are needed.
    if (!bCanBigEndian)
        return int((iStartBit + iBitLength - 1) / 8 + 1);
    qint64 iLastByte = 0;
    walkMotorola(iStartBit, iBitLength, [&](qint64 iByte, int, int) { iLastByte = iByte; });
    return int(iLastByte + 1);
}

// Checks nothing itself: the caller must ensure a valid layout and a payload of at least
// requiredBytes.
quint64 TranslatorSignalCan::extractRaw(const uchar *pPayload, bool bCanBigEndian, int iStartBit, int iBitLength)
{
    quint64 uRaw = 0;
    if (!bCanBigEndian) {
        // Intel: bit n of the payload is bit n % 8 of byte n / 8, least significant first.
        int iDone = 0;
        int iPos = iStartBit;
        // Each round takes what is left of the current byte and places it above the bits already
        // read. Start 4, length 8 and bytes a0 0b give 0xA, then 0xB shifted by four: 0xBA.
        while (iDone < iBitLength) {
            const int iBit = iPos & 7;
            const int iTake = qMin(8 - iBit, iBitLength - iDone);
            const quint64 uChunk = (quint64(pPayload[iPos >> 3]) >> iBit) & ((1u << iTake) - 1);
            uRaw |= uChunk << iDone;
            iDone += iTake;
            iPos += iTake;
        }
        return uRaw;
    }
    // The most significant part comes first, so earlier bits move up to make room. Start 3, length
    // 12 and bytes 0a bc give 0xA, then 0xABC.
    walkMotorola(iStartBit, iBitLength, [&](qint64 iByte, int iHigh, int iTake) {
        const quint64 uChunk = (quint64(pPayload[iByte]) >> (iHigh - iTake + 1)) & ((1u << iTake) - 1);
        uRaw = (uRaw << iTake) | uChunk;
    });
    return uRaw;
}

bool TranslatorSignalCan::readRaw(const QByteArray &aFrame, qint64 &iRaw) const
{
    quint64 uRaw = 0;
    if (!readBits(aFrame, uRaw))
        return false;
    // Copies the sign bit into all higher bits: 12 bits holding 0xFFE become -2. A 64-bit field is
    // left out since it is already full width and a shift by 64 is undefined.
    if (m_bSigned && m_iBitLength < 64 && (uRaw >> (m_iBitLength - 1)) & 1u)
        iRaw = qint64(uRaw | (~quint64(0) << m_iBitLength));
    else
        iRaw = qint64(uRaw);
    return true;
}

void TranslatorSignalCan::appendValueText(QString &strTo, qint64 iRaw) const
{
    if (!m_hValueDescriptions.isEmpty()) {
        // Descriptions are keyed by the raw value, before factor and offset, and replace the
        // number entirely.
        const auto it = m_hValueDescriptions.constFind(iRaw);
        if (it != m_hValueDescriptions.constEnd()) {
            strTo += it.value();
            return;
        }
    }
    char szBuffer[32];
    std::to_chars_result result;
    // Unscaled values stay integers, because a double cannot hold every integer beyond 2^53.
    if (m_dFactor == 1.0 && m_dOffset == 0.0) {
        result = m_bSigned ? std::to_chars(szBuffer, szBuffer + sizeof szBuffer, iRaw)
                           : std::to_chars(szBuffer, szBuffer + sizeof szBuffer, quint64(iRaw));
    } else {
        // An unsigned 64-bit value with its top bit set is negative in iRaw, so it is converted
        // back before it becomes a double.
        const double dRaw = m_bSigned ? double(iRaw) : double(quint64(iRaw));
        double dValue = dRaw * m_dFactor + m_dOffset;
        if (dValue == 0.0)
            dValue = 0.0; // no "-0"
        // Fifteen significant digits hide binary rounding: 3 * 0.1 is written as 0.3. The longest
        // such text has 22 characters and fits the buffer.
        result = std::to_chars(szBuffer, szBuffer + sizeof szBuffer, dValue, std::chars_format::general, 15);
    }
    strTo += QLatin1String(szBuffer, int(result.ptr - szBuffer));
}

bool TranslatorSignalCan::readBits(const QByteArray &aFrame, quint64 &uRaw) const
{
    if (aFrame.size() - s_iHeaderBytes < m_iRequiredBytes)
        return false;
    uRaw = extractRaw(reinterpret_cast<const uchar *>(aFrame.constData()) + s_iHeaderBytes, m_bCanBigEndian,
                      int(m_iStartBit), int(m_iBitLength));
    return true;
}

// Leaves iPos alone, since the field is found by its bits and not by what earlier signals
// consumed. The text is raw, without sign, factor or description: a 12-bit 0xABC is rounded up to
// two bytes, bc then 0a. If the frame is too short, strTo is unchanged.
bool TranslatorSignalCan::translate(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    Q_UNUSED(iPos)
    quint64 uRaw = 0;
    if (!readBits(aFrom, uRaw))
        return false;
    // The value bytes, least significant first, in lower-case hex.
    char acBytes[8];
    const int iBytes = int((m_iBitLength + 7) / 8);
    for (int i = 0; i < iBytes; ++i)
        acBytes[i] = char(uRaw >> (8 * i));
    strTo += m_strName;
    strTo += QLatin1Char('=');
    appendHex(strTo, acBytes, iBytes, false);
    return true;
}

bool TranslatorSignalCan::translateFromText(QString strText, QString strUnused, int &iPos)
{
    Q_UNUSED(strText)
    Q_UNUSED(strUnused)
    Q_UNUSED(iPos)
    return true;
}

TranslatorSignal *TranslatorSignalCan::clone()
{
    return nullptr;
}

TranslatorSignal *TranslatorSignalCan::copyValue()
{
    return this;
}

QJSValue TranslatorSignalCan::getValue()
{
    // A constant: translate and readRaw hand their results to the caller and store no value in the
    // signal.
    return QJSValue(0);
}

TranslatorSignal *TranslatorSignalCan::setValue(QJSValue svValue)
{
    Q_UNUSED(svValue)
    return this;
}
