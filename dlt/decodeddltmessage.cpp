/*
 * Takes DLT messages apart into a record of header fields and typed arguments, and puts such a
 * record back into bytes. parseView works out the header size from the flag byte, reads the fields
 * and then has DecodedDltArgument::readFrom walk a verbose payload, one offset running through all
 * arguments; toBytes goes the other way with appendTo. Numbers in the storage header are
 * little-endian and those in the message headers big-endian, while the payload follows the byte
 * order flag. A record can be reused from message to message and then keeps its allocated room.
 * The name functions turn the numeric codes into fixed texts.
 */
#include "dlt/decodeddltmessage.h"

#include <QtEndian>

#include <cstring>

namespace {

// p may have any alignment, as payload fields do; Qt's endian readers allow that where a cast
// pointer would not. The caller has made sure that two bytes are there.
quint16 read16(const char *p, bool bBigEndian)
{
    return bBigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
}

quint32 read32(const char *p, bool bBigEndian)
{
    return bBigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

// The value 0x0102 is appended as 01 02 in big-endian order and as 02 01 in little-endian order.
void append16(QByteArray &baOut, quint16 u, bool bBigEndian)
{
    char sz[2];
    if (bBigEndian)
        qToBigEndian(u, sz);
    else
        qToLittleEndian(u, sz);
    baOut.append(sz, 2);
}

void append32(QByteArray &baOut, quint32 u, bool bBigEndian)
{
    char sz[4];
    if (bBigEndian)
        qToBigEndian(u, sz);
    else
        qToLittleEndian(u, sz);
    baOut.append(sz, 4);
}

// Four identifier bytes as text, zero padding included. Streams repeat a few ids,
// so the last text made for each field is kept and shared.
struct IdCache
{
    char szKey[4] = {0, 0, 0, 0};
    QString str;
};

QString idText(const char *p, IdCache &cache)
{
    // The null test makes the first call build its text whatever the key holds at that time.
    if (std::memcmp(p, cache.szKey, 4) != 0 || cache.str.isNull()) {
        std::memcpy(cache.szKey, p, 4);
        cache.str = QString::fromUtf8(p, 4);
    }
    // QString shares its data, so a repeated id costs a comparison and no allocation.
    return cache.str;
}

// An id as four Latin-1 bytes, cut or zero-padded.
void appendId(QByteArray &baOut, const QString &strId)
{
    QByteArray ba = strId.toLatin1().left(4);
    // "AB" becomes 41 42 00 00, and "ABCDE" has already been cut to "ABCD". The field is four
    // bytes wide in either case, which keeps the fields behind it in place.
    ba.append(4 - ba.size(), '\0');
    baOut += ba;
}

// Width of a numeric argument from its type length, 0 when not supported.
int numericWidth(quint32 uTypeInfo)
{
    // Each code doubles the width of the one before: code 3 stands for 4 bytes, code 5 for 16.
    // appendTo holds the reverse mapping and has to be changed along with this one.
    switch (uTypeInfo & DecodedDltArgument::TypeLengthMask) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    case 5:
        return 16;
    default:
        return 0;
    }
}

bool isNumeric(DltArgumentType eType)
{
    // These types carry a unit beside their name and have data whose bytes depend on the byte
    // order.
    return eType == DltArgumentSignedInteger || eType == DltArgumentUnsignedInteger || eType == DltArgumentFloat;
}

bool hasLengthField(DltArgumentType eType)
{
    // Reader and writer both ask here which types have a 16-bit length ahead of their data, so the
    // two stay in step.
    return eType == DltArgumentString || eType == DltArgumentUtf8String || eType == DltArgumentRawData
        || eType == DltArgumentTraceInfo;
}

// The bytes at [iOffset, iOffset + iCount) that the view still holds.
QByteArray clippedBytes(QByteArrayView view, qsizetype iOffset, qsizetype iCount)
{
    // The first test also keeps the subtraction below from going negative. For a view of 10 bytes,
    // offset 8 and count 5 give the last 2 bytes. iOffset must not be negative.
    if (iOffset >= view.size() || iCount <= 0)
        return QByteArray();
    return QByteArray(view.data() + iOffset, std::min(iCount, view.size() - iOffset));
}

// baOut becomes the n bytes at p, in its own room when it has enough and no
// one shares it: a record parsed message after message allocates once.
void setBytes(QByteArray &baOut, const char *p, qsizetype n)
{
    if (n <= 0) {
        // resize(0) keeps the allocated room, which clear() would release.
        baOut.resize(0);
        return;
    }
    // Resizing a shared array would first copy old bytes that are about to be overwritten, so that
    // case gets a new array below and other holders keep their data. p must not point into baOut.
    if (baOut.isDetached() && baOut.capacity() >= n) {
        baOut.resize(n);
        std::memcpy(baOut.data(), p, size_t(n));
        return;
    }
    baOut = QByteArray(p, n);
}

// The same for what the view still holds of [iOffset, iOffset + iCount).
void setClippedBytes(QByteArray &baOut, QByteArrayView view, qsizetype iOffset, qsizetype iCount)
{
    if (iOffset >= view.size() || iCount <= 0)
        setBytes(baOut, nullptr, 0);
    else
        setBytes(baOut, view.data() + iOffset, std::min(iCount, view.size() - iOffset));
}

} // namespace

// ---------------------------------------------------------------------------
// DecodedDltArgument

void DecodedDltArgument::clear()
{
    // Unlike the reset in readFrom, this also gives up the room of m_baData.
    m_eByteOrder = DltByteOrderUnknown;
    m_uTypeInfo = 0;
    m_eType = DltArgumentUnknown;
    m_iOffset = 0;
    m_baData.clear();
    m_strName.clear();
    m_strUnit.clear();
}

// Reads one argument at iOffset and moves iOffset behind it. The layout is type info (4 bytes),
// data length (2, for the types with a length field), name and unit details if flagged, then the
// data. A three-byte string without a name takes 4 + 2 + 3 = 9 bytes. After false, iOffset may
// stand inside the argument, so the caller cannot go on to the next one.
bool DecodedDltArgument::readFrom(QByteArrayView payload, int &iOffset, bool bBigEndian)
{
    // As clear(), but the data keeps its room.
    m_uTypeInfo = 0;
    m_eType = DltArgumentUnknown;
    m_baData.resize(0);
    m_strName.clear();
    m_strUnit.clear();
    m_eByteOrder = bBigEndian ? DltBigEndian : DltLittleEndian;
    m_iOffset = iOffset;
    const qsizetype iSize = payload.size();
    const char *p = payload.data();
    // Signed on purpose: a name length that points past the end makes this negative, and the
    // comparisons below then still fail as they should.
    auto remaining = [&]() { return iSize - qsizetype(iOffset); };

    if (iOffset < 0 || remaining() < 4)
        return false;
    m_uTypeInfo = read32(p + iOffset, bBigEndian);
    iOffset += 4;

    // The first matching flag wins when several are set, so the order of the tests is part of the
    // result. The coding bits are looked at for strings alone.
    if (m_uTypeInfo & TypeString)
        m_eType = (m_uTypeInfo & CodingMask) == CodingUtf8 ? DltArgumentUtf8String : DltArgumentString;
    else if (m_uTypeInfo & TypeBool)
        m_eType = DltArgumentBool;
    else if (m_uTypeInfo & TypeSigned)
        m_eType = DltArgumentSignedInteger;
    else if (m_uTypeInfo & TypeUnsigned)
        m_eType = DltArgumentUnsignedInteger;
    else if (m_uTypeInfo & TypeFloat)
        m_eType = DltArgumentFloat;
    else if (m_uTypeInfo & TypeRaw)
        m_eType = DltArgumentRawData;
    else if (m_uTypeInfo & TypeTraceInfo)
        m_eType = DltArgumentTraceInfo;
    else
        return false;

    int iDataLength = 0;
    // The length stands ahead of the name details but the data behind them, so it is kept in
    // iDataLength until then.
    if (hasLengthField(m_eType)) {
        if (remaining() < 2)
            return false;
        iDataLength = read16(p + iOffset, bBigEndian);
        iOffset += 2;
    }

    if (m_uTypeInfo & TypeVariableInfo) {
        if (remaining() < 2)
            return false;
        const int iNameLength = read16(p + iOffset, bBigEndian);
        iOffset += 2;
        int iUnitLength = 0;
        // Both length fields come before both texts: name length, unit length, name, unit. Reading
        // the name straight after its own length would take the unit length for text.
        if (isNumeric(m_eType)) {
            if (remaining() < 2)
                return false;
            iUnitLength = read16(p + iOffset, bBigEndian);
            iOffset += 2;
        }
        m_strName = QString::fromUtf8(clippedBytes(payload, iOffset, iNameLength));
        // Moves by the stated length even when the name was clipped, so that a length pointing
        // past the end leaves nothing for the fields that follow.
        iOffset += iNameLength;
        if (isNumeric(m_eType)) {
            m_strUnit = QString::fromUtf8(clippedBytes(payload, iOffset, iUnitLength));
            iOffset += iUnitLength;
        }
    }

    // Fixed-point arguments are not decoded. The test comes after the name and unit, which
    // therefore stay set although the result is false.
    if (m_uTypeInfo & TypeFixedPoint)
        return false;

    if (hasLengthField(m_eType)) {
        if (remaining() < iDataLength)
            return false;
        setBytes(m_baData, p + iOffset, iDataLength);
        iOffset += iDataLength;
        return true;
    }
    // A bool takes one byte whatever its length bits say.
    const int iWidth = m_eType == DltArgumentBool ? 1 : numericWidth(m_uTypeInfo);
    if (iWidth == 0)
        return false;
    // When fewer than iWidth bytes are left, m_baData gets those and iOffset still moves by the
    // full width, so a further readFrom finds no type info and fails.
    setClippedBytes(m_baData, payload, iOffset, iWidth);
    iOffset += iWidth;
    return true;
}

// The verbose form builds the type info afresh from m_eType and the size of the data; m_uTypeInfo,
// name and unit are not written. A false result leaves baOut as it was, because each check comes
// before the first append.
bool DecodedDltArgument::appendTo(QByteArray &baOut, bool bVerbose) const
{
    if (!bVerbose) {
        baOut += m_baData;
        return true;
    }
    quint32 uTypeInfo = 0;
    switch (m_eType) {
    case DltArgumentString:
        uTypeInfo = TypeString;
        break;
    case DltArgumentUtf8String:
        uTypeInfo = TypeString | CodingUtf8;
        break;
    case DltArgumentRawData:
        uTypeInfo = TypeRaw;
        break;
    case DltArgumentBool:
        uTypeInfo = TypeBool;
        break;
    case DltArgumentSignedInteger:
    case DltArgumentUnsignedInteger:
    case DltArgumentFloat: {
        uTypeInfo = m_eType == DltArgumentSignedInteger ? TypeSigned
            : m_eType == DltArgumentUnsignedInteger     ? TypeUnsigned
                                                        : TypeFloat;
        // The length code follows from the data: 4 bytes give code 3, 8 bytes code 4. A size such
        // as 3 has no code and cannot be written.
        switch (m_baData.size()) {
        case 1:
            uTypeInfo |= 1;
            break;
        case 2:
            uTypeInfo |= 2;
            break;
        case 4:
            uTypeInfo |= 3;
            break;
        case 8:
            uTypeInfo |= 4;
            break;
        case 16:
            uTypeInfo |= 5;
            break;
        default:
            return false;
        }
        break;
    }
    // Trace info and unknown arguments have no verbose form here.
    default:
        return false;
    }
    const bool bBig = bigEndian();
    if (hasLengthField(m_eType)) {
        // The length field has 16 bits, so 65535 bytes is the most it can state.
        if (m_baData.size() > 0xffff)
            return false;
        append32(baOut, uTypeInfo, bBig);
        append16(baOut, quint16(m_baData.size()), bBig);
    } else {
        append32(baOut, uTypeInfo, bBig);
    }
    baOut += m_baData;
    return true;
}

bool DecodedDltArgument::setFromVariant(const QVariant &value)
{
    // The numbers below are stored in little-endian order to match this; toBytes reverses them if
    // the message is big-endian.
    m_eByteOrder = DltLittleEndian;
    QByteArray ba;
    DltArgumentType eType;
    switch (value.typeId()) {
    case QMetaType::Bool:
        ba = QByteArray(1, value.toBool() ? 1 : 0);
        eType = DltArgumentSignedInteger;
        break;
    case QMetaType::Int:
        ba.resize(4);
        qToLittleEndian<qint32>(value.toInt(), ba.data());
        eType = DltArgumentSignedInteger;
        break;
    case QMetaType::UInt:
        ba.resize(4);
        qToLittleEndian<quint32>(value.toUInt(), ba.data());
        eType = DltArgumentUnsignedInteger;
        break;
    case QMetaType::LongLong:
        ba.resize(8);
        qToLittleEndian<qint64>(value.toLongLong(), ba.data());
        eType = DltArgumentSignedInteger;
        break;
    case QMetaType::ULongLong:
        ba.resize(8);
        qToLittleEndian<quint64>(value.toULongLong(), ba.data());
        eType = DltArgumentUnsignedInteger;
        break;
    case QMetaType::Double: {
        const double d = value.toDouble();
        ba.resize(8);
        qToLittleEndian<double>(d, ba.data());
        eType = DltArgumentFloat;
        break;
    }
    case QMetaType::QString:
        ba = value.toString().toUtf8();
        eType = DltArgumentString;
        break;
    case QMetaType::QByteArray:
        ba = value.toByteArray();
        eType = DltArgumentRawData;
        break;
    default:
        // m_eType and m_baData are set after the switch, so an unsupported value leaves both as
        // they were.
        return false;
    }
    m_eType = eType;
    m_baData = ba;
    return true;
}

// An invalid QVariant stands for "no value": empty text, a size the type has no case for, or a
// type without a conversion such as trace info.
QVariant DecodedDltArgument::toVariant() const
{
    const bool bBig = bigEndian();
    const char *p = m_baData.constData();
    switch (m_eType) {
    case DltArgumentString:
        return m_baData.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(m_baData));
    case DltArgumentUtf8String:
        // The text ends at the first zero byte, so a terminator sent along is not part of it: 48
        // 69 00 gives "Hi".
        return m_baData.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(m_baData.constData(), qstrnlen(p, m_baData.size())));
    case DltArgumentBool:
        return m_baData.isEmpty() ? QVariant() : QVariant(m_baData.at(0) != 0);
    case DltArgumentSignedInteger:
        switch (m_baData.size()) {
        case 1:
            // The cast through qint8 keeps the sign: the byte 0xFF gives -1. The two-byte case
            // does the same through qint16.
            return QVariant(int(qint8(p[0])));
        case 2:
            return QVariant(int(qint16(read16(p, bBig))));
        case 4:
            return QVariant(qint32(read32(p, bBig)));
        case 8:
            return QVariant(bBig ? qFromBigEndian<qint64>(p) : qFromLittleEndian<qint64>(p));
        default:
            return QVariant();
        }
    case DltArgumentUnsignedInteger:
        switch (m_baData.size()) {
        case 1:
            // The cast through uchar makes the byte 0xFF give 255 also where char is signed.
            return QVariant(uint(uchar(p[0])));
        case 2:
            return QVariant(uint(read16(p, bBig)));
        case 4:
            return QVariant(read32(p, bBig));
        case 8:
            return QVariant(bBig ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p));
        default:
            return QVariant();
        }
    case DltArgumentFloat:
        // readFrom accepts other widths as well, but a float of 2 or 16 bytes has no conversion
        // and ends in the invalid result.
        if (m_baData.size() == 4)
            return QVariant(double(bBig ? qFromBigEndian<float>(p) : qFromLittleEndian<float>(p)));
        if (m_baData.size() == 8)
            return QVariant(bBig ? qFromBigEndian<double>(p) : qFromLittleEndian<double>(p));
        return QVariant();
    case DltArgumentRawData:
        return QVariant(m_baData);
    default:
        return QVariant();
    }
}

QString DecodedDltArgument::typeName() const
{
    switch (m_eType) {
    case DltArgumentString:
        return QStringLiteral("String");
    case DltArgumentBool:
        return QStringLiteral("Bool");
    case DltArgumentSignedInteger:
        return QStringLiteral("SignedInteger");
    case DltArgumentUnsignedInteger:
        return QStringLiteral("UnsignedInteger");
    case DltArgumentFloat:
        return QStringLiteral("Float");
    case DltArgumentRawData:
        return QStringLiteral("RawData");
    case DltArgumentTraceInfo:
        return QStringLiteral("TraceInfo");
    case DltArgumentUtf8String:
        return QStringLiteral("Utf8String");
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------
// DecodedDltMessage

void DecodedDltMessage::clear()
{
    m_strEcuId.clear();
    m_strApplicationId.clear();
    m_strContextId.clear();
    m_eType = DltTypeUnknown;
    // Outside the 0 to 15 that parseView can store, so an unset subtype differs from a received
    // one, and subtypeNameLatin1 has no name for it.
    m_iSubtype = -2;
    m_eMode = DltModeUnknown;
    m_eByteOrder = DltByteOrderUnknown;
    m_tStorageSeconds = 0;
    m_uStorageMicroseconds = 0;
    m_uTimestamp = 0;
    m_uSessionId = 0;
    m_uMessageCounter = 0;
    m_uArgumentCount = 0;
    m_baHeader.clear();
    m_iHeaderSize = 0;
    m_baPayload.clear();
    m_iPayloadSize = 0;
    m_uMessageId = 0;
    m_uServiceId = 0;
    m_uReturnValue = 0;
    m_lArguments.clear();
}

// Joins Incomplete and Undecodable into false; a caller that has to tell missing bytes from an
// unreadable argument needs parseView.
bool DecodedDltMessage::parse(QByteArrayView bytes, bool bWithStorageHeader)
{
    return parseView(bytes, bWithStorageHeader) == Parsed;
}

// Expects a message to start at the first byte and ignores bytes behind its end. Incomplete means
// the bytes ran out, possibly after the header fields were set. Undecodable means an argument of a
// verbose message could not be read; the ones before it are kept.
DecodedDltMessage::ParseResult DecodedDltMessage::parseView(QByteArrayView bytes, bool bWithStorageHeader)
{
    // One cache per field, so that ECU, application and context ids do not displace each other,
    // and one set per thread, so no lock is needed.
    thread_local IdCache ecuCache, appCache, ctxCache;

    // As clear(), but the bytes and the arguments keep their room for this
    // message: a record parsed message after message allocates little.
    QList<DecodedDltArgument> lArguments;
    // Swapped out so that clear() finds nothing to release. The old arguments come back on the
    // verbose path alone; with any earlier return m_lArguments stays empty.
    lArguments.swap(m_lArguments);
    QByteArray baHeader, baPayload;
    baHeader.swap(m_baHeader);
    baPayload.swap(m_baPayload);
    clear();
    baHeader.resize(0);
    baPayload.resize(0);
    m_baHeader.swap(baHeader);
    m_baPayload.swap(baPayload);
    const int iBase = bWithStorageHeader ? StorageHeaderSize : 0;
    const qsizetype iSize = bytes.size();
    const char *p = bytes.data();
    if (iSize < iBase + StandardHeaderSize)
        return Incomplete;

    // The flags tell which optional fields follow. Adding up their sizes first lets one check
    // cover all header reads below. With all of them present the size is 4 + 4 + 4 + 4 + 10 = 26
    // bytes behind the storage header.
    const quint8 uHtyp = quint8(p[iBase]);
    int iHeaderSize = iBase + StandardHeaderSize;
    if (uHtyp & HtypEcuId)
        iHeaderSize += 4;
    if (uHtyp & HtypSessionId)
        iHeaderSize += 4;
    if (uHtyp & HtypTimestamp)
        iHeaderSize += 4;
    if (uHtyp & HtypExtendedHeader)
        iHeaderSize += ExtendedHeaderSize;

    // The length field counts from the standard header on and leaves out the storage header. A
    // length of 40 with 26 header bytes gives 14 payload bytes; a length smaller than the headers
    // gives 0 rather than a negative size.
    const int iLength = qFromBigEndian<quint16>(p + iBase + 2);
    const int iPayloadSize = iLength < iHeaderSize - iBase ? 0 : iLength - (iHeaderSize - iBase);

    if (iSize < iHeaderSize)
        return Incomplete;
    // Set ahead of the payload check, so that after an Incomplete at that check the two sizes add
    // up to the bytes the message needs.
    m_iPayloadSize = iPayloadSize;
    m_iHeaderSize = iHeaderSize;
    setBytes(m_baHeader, p, iHeaderSize);

    int iPos = iBase + StandardHeaderSize;
    // The id in the message header wins over the one in the storage header, which stands at byte
    // 12 behind the marker, seconds and microseconds.
    if (uHtyp & HtypEcuId) {
        m_strEcuId = idText(p + iPos, ecuCache);
        iPos += 4;
    } else if (bWithStorageHeader) {
        m_strEcuId = idText(p + 12, ecuCache);
    }
    if (uHtyp & HtypSessionId) {
        m_uSessionId = qFromBigEndian<quint32>(p + iPos);
        iPos += 4;
    }
    if (uHtyp & HtypTimestamp) {
        m_uTimestamp = qFromBigEndian<quint32>(p + iPos);
        iPos += 4;
    }
    if (uHtyp & HtypExtendedHeader) {
        // The extended header holds the info byte, the argument count, the application id at 2 and
        // the context id at 6.
        const quint8 uMsin = quint8(p[iPos]);
        // An id that starts with a zero byte counts as not set and stays empty, instead of
        // becoming a text of zero characters.
        if (p[iPos + 2] != 0)
            m_strApplicationId = idText(p + iPos + 2, appCache);
        if (p[iPos + 6] != 0)
            m_strContextId = idText(p + iPos + 6, ctxCache);
        // Bit 0 is the mode, bits 1 to 3 the type and bits 4 to 7 the subtype: 0x41 gives verbose,
        // type 0 and subtype 4.
        m_eType = DltMessageType((uMsin >> 1) & 0x07);
        m_iSubtype = (uMsin >> 4) & 0x0f;
        m_eMode = (uMsin & 0x01) ? DltModeVerbose : DltModeNonVerbose;
        if (m_eMode == DltModeVerbose)
            m_uArgumentCount = quint8(p[iPos + 1]);
    } else {
        // Without an extended header m_eType stays DltTypeUnknown, so such a message is not taken
        // for a control message below.
        m_eMode = DltModeNonVerbose;
    }
    m_eByteOrder = (uHtyp & HtypBigEndian) ? DltBigEndian : DltLittleEndian;
    if (bWithStorageHeader) {
        m_tStorageSeconds = qFromLittleEndian<quint32>(p + 4);
        m_uStorageMicroseconds = qFromLittleEndian<quint32>(p + 8);
    }
    m_uMessageCounter = quint8(p[iBase + 1]);

    // Checked after the header fields are filled, so these are available even while the payload is
    // still arriving.
    if (iSize < qsizetype(iHeaderSize) + iPayloadSize)
        return Incomplete;
    setBytes(m_baPayload, p + iHeaderSize, iPayloadSize);

    const bool bBig = m_eByteOrder == DltBigEndian;
    const char *pPayload = m_baPayload.constData();
    if (m_eMode == DltModeNonVerbose) {
        // A non-verbose payload begins with the message id, which for a control message is the
        // service id as well. A shorter payload still counts as parsed, with both ids 0.
        if (iPayloadSize >= 4) {
            m_uMessageId = read32(pPayload, bBig);
            if (m_eType == DltTypeControl) {
                m_uServiceId = m_uMessageId;
                // In a response (subtype 2) the status byte follows the service id. As at least 4
                // bytes are there, "not 4" means that byte 4 exists.
                if (m_iSubtype == 2 && iPayloadSize != 4)
                    m_uReturnValue = quint8(pPayload[4]);
            }
        }
        return Parsed;
    }

    if (m_eType == DltTypeControl && iPayloadSize >= 4) {
        m_uServiceId = read32(pPayload, bBig);
        if (m_iSubtype == 2 && iPayloadSize != 4)
            m_uReturnValue = quint8(pPayload[4]);
    }
    // The arguments are read into those of the last message where there are
    // some; the list ends with the last one read whole.
    m_lArguments.swap(lArguments);
    // Drops arguments left from a longer message before, so the list cannot end up longer than the
    // count in the header.
    if (m_lArguments.size() > m_uArgumentCount)
        m_lArguments.resize(m_uArgumentCount);
    m_lArguments.reserve(m_uArgumentCount);
    int iOffset = 0;
    const QByteArrayView payload(m_baPayload);
    for (int i = 0; i < m_uArgumentCount; ++i) {
        // True once the old arguments are used up; up to then an existing one is overwritten in
        // place.
        if (i == m_lArguments.size())
            m_lArguments.emplace_back();
        if (!m_lArguments[i].readFrom(payload, iOffset, bBig)) {
            // Cuts off the failed argument and leftovers behind it. If the second of three fails,
            // one remains, while m_uArgumentCount still says 3.
            m_lArguments.resize(i);
            return Undecodable;
        }
    }
    return Parsed;
}

// Builds the payload from m_lArguments and stores it in m_baPayload, replacing what was there,
// which is why the method is not const. On false baOut is empty and m_baPayload unchanged.
bool DecodedDltMessage::toBytes(QByteArray &baOut, bool bWithStorageHeader)
{
    baOut.clear();
    const bool bVerbose = m_eMode == DltModeVerbose;
    const bool bBig = m_eByteOrder == DltBigEndian;
    // NOAR counts the arguments written in one byte.
    if (bVerbose && m_lArguments.size() > 0xFF)
        return false;
    QByteArray baPayload;
    for (const DecodedDltArgument &argument : std::as_const(m_lArguments)) {
        // Works on a copy, so the stored argument keeps its own byte order.
        DecodedDltArgument written = argument;
        // Every multi-byte field goes in the message's byte order.
        const bool bArgumentBig = argument.m_eByteOrder == DltBigEndian;
        // Strings, raw data and single bytes read the same in both orders. A 32-bit 1 held as 01
        // 00 00 00 is turned into 00 00 00 01 for a big-endian message.
        if (bArgumentBig != bBig && isNumeric(written.m_eType) && written.m_baData.size() > 1)
            reverseBytes(written.m_baData);
        // Set together with the reversal, because appendTo takes the order of the type info and
        // length from here.
        written.m_eByteOrder = bBig ? DltBigEndian : DltLittleEndian;
        if (!written.appendTo(baPayload, bVerbose))
            return false;
    }
    // The verbose 26 is the standard header (4), ECU id, session id and time stamp (4 each) and
    // the extended header (10), so the fields written below must add up to it. A verbose payload
    // can thus have at most 65535 - 26 = 65509 bytes.
    const int iLength = int(baPayload.size()) + (bVerbose ? 26 : StandardHeaderSize);
    if (iLength > 0xffff)
        return false;
    m_baPayload = baPayload;

    if (bWithStorageHeader) {
        baOut += QByteArrayView("DLT\x01", 4);
        // The storage header is little-endian whatever the order of the message, and its 16 bytes
        // are not part of iLength.
        append32(baOut, quint32(m_tStorageSeconds), false);
        append32(baOut, m_uStorageMicroseconds, false);
        appendId(baOut, m_strEcuId);
    }
    quint8 uHtyp = HtypVersion1 | (bBig ? HtypBigEndian : 0);
    // A verbose message gets every optional field, a non-verbose one none, so for the latter the
    // type, session id, time stamp, application id and context id are not written.
    if (bVerbose)
        uHtyp |= HtypExtendedHeader | HtypEcuId | HtypSessionId | HtypTimestamp;
    baOut += char(uHtyp);
    baOut += char(m_uMessageCounter);
    append16(baOut, quint16(iLength), true);
    if (bVerbose) {
        appendId(baOut, m_strEcuId);
        append32(baOut, m_uSessionId, true);
        append32(baOut, m_uTimestamp, true);
        // The reverse of the split in parseView: type 0 with subtype 4 gives 0x01 | 0x00 | 0x40 =
        // 0x41.
        baOut += char(0x01 | ((quint32(m_eType) & 0x07) << 1) | ((quint32(m_iSubtype) & 0x0f) << 4));
        // The count comes from the list, not from m_uArgumentCount, and fits its byte thanks to
        // the check at the top.
        baOut += char(m_lArguments.size());
        appendId(baOut, m_strApplicationId);
        appendId(baOut, m_strContextId);
    }
    baOut += m_baPayload;
    return true;
}

bool DecodedDltMessage::argument(int iIndex, DecodedDltArgument &argument) const
{
    // An index out of range leaves the caller's argument untouched.
    if (iIndex < 0 || iIndex >= m_lArguments.size())
        return false;
    argument = m_lArguments.at(iIndex);
    return true;
}

void DecodedDltMessage::addArgument(const DecodedDltArgument &argument, int iIndex)
{
    // -1 appends; any other index has to lie between 0 and the present number of arguments, as
    // QList::insert requires. m_uArgumentCount is not adjusted.
    if (iIndex == -1)
        m_lArguments.append(argument);
    else
        m_lArguments.insert(iIndex, argument);
}

void DecodedDltMessage::removeArgument(int iIndex)
{
    // iIndex has to be that of an existing argument, as QList::removeAt requires.
    m_lArguments.removeAt(iIndex);
}

// ---------------------------------------------------------------------------
// Names

QString DecodedDltMessage::typeName(qint32 iType)
{
    switch (iType) {
    case DltTypeLog:
        return QStringLiteral("log");
    case DltTypeAppTrace:
        return QStringLiteral("app_trace");
    case DltTypeNwTrace:
        return QStringLiteral("nw_trace");
    case DltTypeControl:
        return QStringLiteral("control");
    default:
        return QString();
    }
}

const char *DecodedDltMessage::subtypeNameLatin1(qint32 iType, qint32 iSubtype)
{
    static const char *const s_aLog[] = {"fatal", "error", "warn", "info", "debug", "verbose"};
    static const char *const s_aAppTrace[] = {"variable", "func_in", "func_out", "state", "vfb"};
    static const char *const s_aNwTrace[] = {"ipc", "can", "flexray", "most", "vfb"};
    static const char *const s_aControl[] = {"request", "response", "time"};
    // Subtypes count from 1, so 0 and the unset -2 are turned away before they could index in
    // front of a table.
    if (iSubtype < 1 || iSubtype > 7)
        return nullptr;
    const char *const *pNames = nullptr;
    int iCount = 0;
    switch (iType) {
    case DltTypeLog:
        pNames = s_aLog;
        // The counts are written by hand and have to match the tables above.
        iCount = 6;
        break;
    case DltTypeAppTrace:
        pNames = s_aAppTrace;
        iCount = 5;
        break;
    case DltTypeNwTrace:
        pNames = s_aNwTrace;
        iCount = 5;
        break;
    case DltTypeControl:
        pNames = s_aControl;
        iCount = 3;
        break;
    default:
        return nullptr;
    }
    // Log subtype 4 takes entry 3, "info"; control subtype 4 is beyond its three names and gives
    // null. The texts are static, so the caller must not free them.
    return iSubtype <= iCount ? pNames[iSubtype - 1] : nullptr;
}

QString DecodedDltMessage::subtypeName(qint32 iType, qint32 iSubtype)
{
    const char *pszName = subtypeNameLatin1(iType, iSubtype);
    // A code without a name gives a null QString.
    return pszName ? QString::fromLatin1(pszName) : QString();
}

QString DecodedDltMessage::serviceName(quint32 uServiceId)
{
    static const char *const s_aNames[] = {"set_log_level",
                                          "set_trace_status",
                                          "get_log_info",
                                          "get_default_log_level",
                                          "store_config",
                                          "reset_to_factory_default",
                                          "set_com_interface_status",
                                          "set_com_interface_max_bandwidth",
                                          "set_verbose_mode",
                                          "set_message_filtering",
                                          "set_timing_packets",
                                          "get_local_time",
                                          "use_ecu_id",
                                          "use_session_id",
                                          "use_timestamp",
                                          "use_extended_header",
                                          "set_default_log_level",
                                          "set_default_trace_status",
                                          "get_software_version",
                                          "message_buffer_overflow"};
    // The table is ordered by id: service 3 is entry 2, "get_log_info". An entry put in or taken
    // out would shift the names behind it and change the limit of 20.
    if (uServiceId >= 1 && uServiceId <= 20)
        return QString::fromLatin1(s_aNames[uServiceId - 1]);
    switch (uServiceId) {
    case 0xF01:
        return QStringLiteral("unregister_context");
    case 0xF02:
        return QStringLiteral("connection_info");
    case 0xF03:
        return QStringLiteral("timezone");
    case 0xF04:
        return QStringLiteral("marker");
    default:
        return QString();
    }
}

QString DecodedDltMessage::returnValueName(quint32 uReturnValue)
{
    switch (uReturnValue) {
    case 0:
        return QStringLiteral("ok");
    case 1:
        return QStringLiteral("not_supported");
    case 2:
        return QStringLiteral("error");
    case 8:
        return QStringLiteral("no_matching_context_id");
    default:
        // 3 to 7 have no name and are shown as their number, so 5 gives "5"; above 8 the result is
        // empty.
        return uReturnValue <= 8 ? QString::number(uReturnValue) : QString();
    }
}

QString DecodedDltMessage::typeName() const
{
    return typeName(m_eType);
}

QString DecodedDltMessage::subtypeName() const
{
    return subtypeName(m_eType, m_iSubtype);
}

QString DecodedDltMessage::modeName() const
{
    switch (m_eMode) {
    case DltModeNonVerbose:
        return QStringLiteral("non-verbose");
    case DltModeVerbose:
        return QStringLiteral("verbose");
    default:
        return QString();
    }
}

QString DecodedDltMessage::byteOrderName() const
{
    switch (m_eByteOrder) {
    case DltLittleEndian:
        return QStringLiteral("little-endian");
    case DltBigEndian:
        return QStringLiteral("big-endian");
    default:
        return QString();
    }
}

QString DecodedDltMessage::serviceName() const
{
    // An id of 0, as in a message without a service, gives an empty name.
    return serviceName(m_uServiceId);
}

QString DecodedDltMessage::returnValueName() const
{
    // m_uReturnValue is 0 also when the message carried no status, which reads as "ok" here, so
    // the type and subtype have to be checked first.
    return returnValueName(m_uReturnValue);
}
