/*
 * Builds the payload of one DLT control or injection request and turns it into the bytes to send.
 * A setter first checks what could be out of range, then has startPayload allocate a buffer headed
 * by the service id and fills the rest through the put methods, which advance a shared cursor.
 * completeRequest writes the headers into the same record and joins them with the payload, so a
 * setter comes first. A refused setter leaves the previous payload in place.
 */
#include "dlt/dltcontrolrequest.h"
#include "dlt/dltlog.h"
#include "dlt/dltrecordbase.h"

#include <QDebug>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Control service ids.
enum : quint32 {
    ServiceSetLogLevel = 0x01,
    ServiceSetTraceStatus = 0x02,
    ServiceGetLogInfo = 0x03,
    ServiceStoreConfig = 0x05,
    ServiceResetToFactoryDefault = 0x06,
    ServiceSetVerboseMode = 0x09,
    ServiceSetTimingPackets = 0x0B,
    ServiceSetDefaultLogLevel = 0x11,
    ServiceSetDefaultTraceStatus = 0x12,
    ServiceGetSoftwareVersion = 0x13,
    LowestInjectionServiceId = 0xFFF
};

// Needs four characters: completeRequest copies exactly four bytes from it, without the closing
// zero.
const char kEcuId[] = "ZEMA";
const char kInterface[] = "remo";

// 0x35 is 0x01 + 0x04 + 0x10 + 0x20. The big-endian bit 0x02 is clear, which is why put32 writes
// little-endian.
constexpr quint8 RequestHtyp = 0x35; // extended header, ECU id, timestamp, version 1
constexpr quint8 RequestMsin = 0x16; // non-verbose control request

} // namespace

DltControlRequest::DltControlRequest()
{
    std::memset(&m_msg, 0, sizeof m_msg);
    dlt_message_init(&m_msg, 0);
}

DltControlRequest::~DltControlRequest()
{
    dlt_message_free(&m_msg, 0);
}

// Empty before the first setter; otherwise a deep copy, which stays valid when the next setter
// frees the buffer.
QByteArray DltControlRequest::payload() const
{
    if (!m_msg.databuffer || m_msg.datasize <= 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(m_msg.databuffer), m_msg.datasize);
}

// The result is always four bytes long, so callers can copy four without a check: "CONTROL" gives
// "CONT", "APP" gives its letters and one zero byte.
QByteArray DltControlRequest::identifier(const QString &strId)
{
    QByteArray ba = strId.left(4).toLatin1();
    const qsizetype iZero = ba.indexOf('\0');
    if (iZero >= 0)
        ba.truncate(iZero);
    ba.append(4 - ba.size(), '\0');
    return ba;
}

quint32 DltControlRequest::uptimeStamp()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const quint64 uMilliseconds = quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1000000;
    // Steps by 10, since the part below a millisecond is already cut off: 1.2345678 s gives 1234
    // ms and then 12340. The cast wraps to 0 after 2^32 units, about 4.97 days of uptime.
    return quint32(uMilliseconds * 10);
}

// Called before startPayload, so a refusal leaves the record untouched. Without it the cast to
// quint8 would keep only the low byte and send 260 as 4.
bool DltControlRequest::fitsByte(const char *pszOperation, int iValue)
{
    if (iValue >= 0 && iValue <= 0xff)
        return true;
    qCDebug(lcDlt).noquote() << QStringLiteral("DltControlRequest::%1: refused, value %2 does not fit one byte")
                              .arg(QLatin1String(pszOperation))
                              .arg(iValue);
    m_strRefusal = QStringLiteral("invalid value %1 (allowed 0 to 255)").arg(iValue);
    return false;
}

// iSize has to be the exact sum of the four service id bytes and all that the setter puts
// afterwards: the put methods rely on it for room, and datasize sends the whole of it.
void DltControlRequest::startPayload(quint32 uServiceId, int iSize)
{
    // Drops the payload of an earlier setter, so one object can build several requests in turn.
    // The new buffer comes from malloc because libdlt releases it with free in the destructor.
    free(m_msg.databuffer);
    m_msg.databuffer = static_cast<uint8_t *>(malloc(size_t(iSize)));
    m_msg.databuffersize = iSize;
    m_msg.datasize = iSize;
    std::memset(m_msg.databuffer, 0, size_t(iSize));
    m_iCursor = 0;
    put32(uServiceId);
}

void DltControlRequest::put8(quint8 u)
{
    m_msg.databuffer[m_iCursor++] = u;
}

void DltControlRequest::put32(quint32 u)
{
    qToLittleEndian(u, m_msg.databuffer + m_iCursor);
    m_iCursor += 4;
}

void DltControlRequest::putId(const QString &strId)
{
    std::memcpy(m_msg.databuffer + m_iCursor, identifier(strId).constData(), 4);
    m_iCursor += 4;
}

// 17 bytes: service id 4, application id 4, context id 4, level 1, interface 4. These ids belong
// to the payload and are separate from those completeRequest puts into the extended header.
bool DltControlRequest::setLogLevel(const QString &strApplicationId, const QString &strContextId, int iLogLevel)
{
    if (!fitsByte("setLogLevel", iLogLevel))
        return false;
    startPayload(ServiceSetLogLevel, 17);
    putId(strApplicationId);
    putId(strContextId);
    put8(quint8(iLogLevel));
    putId(QLatin1String(kInterface));
    return true;
}

bool DltControlRequest::setTraceStatus(const QString &strApplicationId, const QString &strContextId, int iActive)
{
    if (!fitsByte("setTraceStatus", iActive))
        return false;
    startPayload(ServiceSetTraceStatus, 17);
    putId(strApplicationId);
    putId(strContextId);
    put8(quint8(iActive));
    putId(QLatin1String(kInterface));
    return true;
}

// Also 17 bytes, but here the single byte precedes the ids: 4 + 1 + 4 + 4 + 4. Both ids go out as
// zero bytes.
bool DltControlRequest::getLogInfo()
{
    startPayload(ServiceGetLogInfo, 17);
    put8(7);
    putId(QString());
    putId(QString());
    putId(QLatin1String(kInterface));
    return true;
}

bool DltControlRequest::storeConfig()
{
    startPayload(ServiceStoreConfig, 4);
    return true;
}

bool DltControlRequest::resetToFactoryDefault()
{
    startPayload(ServiceResetToFactoryDefault, 4);
    return true;
}

bool DltControlRequest::setVerboseMode(int iVerboseMode)
{
    if (!fitsByte("setVerboseMode", iVerboseMode))
        return false;
    startPayload(ServiceSetVerboseMode, 5);
    put8(quint8(iVerboseMode));
    return true;
}

bool DltControlRequest::setTimingPackets(bool bEnable)
{
    startPayload(ServiceSetTimingPackets, 5);
    put8(bEnable ? 1 : 0);
    return true;
}

// 9 bytes: service id 4, level 1, interface 4, with no application or context id.
bool DltControlRequest::setDefaultLogLevel(int iStatus)
{
    if (!fitsByte("setDefaultLogLevel", iStatus))
        return false;
    startPayload(ServiceSetDefaultLogLevel, 9);
    put8(quint8(iStatus));
    putId(QLatin1String(kInterface));
    return true;
}

bool DltControlRequest::setDefaultTraceStatus(int iActive)
{
    if (!fitsByte("setDefaultTraceStatus", iActive))
        return false;
    startPayload(ServiceSetDefaultTraceStatus, 9);
    put8(quint8(iActive));
    putId(QLatin1String(kInterface));
    return true;
}

bool DltControlRequest::getSoftwareVersion()
{
    startPayload(ServiceGetSoftwareVersion, 4);
    return true;
}

// The payload is the service id, the data length and the data. The text "abc" takes 8 + 4 = 12
// bytes with a length field of 4, as the closing zero counts.
bool DltControlRequest::injection(const QString &strApplicationId, const QString &strContextId,
                                  const QString &strServiceId, bool bDataBinary, const QString &strData)
{
    if (strApplicationId.isEmpty() || strContextId.isEmpty() || strServiceId.isEmpty())
        return false;
    bool bOk = false;
    const int iServiceId = strServiceId.toInt(&bOk, 10);
    if (!bOk)
        return false;
    // toInt stops at 2147483647, so ids from 0x80000000 up are reached through negative numbers:
    // -1 becomes 0xFFFFFFFF.
    const quint32 uServiceId = quint32(iServiceId);
    if (uServiceId < LowestInjectionServiceId)
        return false;

    QByteArray baData;
    if (bDataBinary) {
        baData = QByteArray::fromHex(strData.toLatin1());
    } else {
        baData = strData.toUtf8();
        baData.append('\0');
    }
    // Summed in 64 bits and checked before the narrowing to int. At most 65535 - 22 - 8 = 65505
    // data bytes fit.
    const qint64 iPayloadSize = 8 + qint64(baData.size());
    if (HeaderSize + iPayloadSize > MaxRequestSize) {
        qCDebug(lcDlt).noquote() << "DltControlRequest::injection: refused," << baData.size()
                           << "data bytes do not fit one request of at most" << MaxRequestSize << "bytes";
        return false;
    }
    startPayload(uServiceId, int(iPayloadSize));
    put32(quint32(baData.size()));
    if (!baData.isEmpty())
        std::memcpy(m_msg.databuffer + m_iCursor, baData.constData(), size_t(baData.size()));
    m_iCursor += int(baData.size());
    return true;
}

QByteArray DltControlRequest::completeRequest(DltMessage &msg, const QString &strApplicationId,
                                              const QString &strContextId, bool bSerialHeader)
{
    const int iRequestSize = HeaderSize + msg.datasize;
    if (msg.datasize < 0 || iRequestSize > MaxRequestSize) {
        qCDebug(lcDlt).noquote() << "DltControlRequest::completeRequest: refused, a request of" << iRequestSize
                           << "bytes does not fit the 16-bit length";
        return QByteArray();
    }

    // Storage header (kept in the record, not sent), standard header, extras, extended header.
    msg.storageheader = reinterpret_cast<DltStorageHeader *>(msg.headerbuffer);
    dlt_set_storageheader(msg.storageheader, kEcuId);
    msg.standardheader = reinterpret_cast<DltStandardHeader *>(msg.headerbuffer + sizeof(DltStorageHeader));
    // Must be set before dlt_message_set_extraparameters, which reads it to decide which extras to
    // write.
    msg.standardheader->htyp = RequestHtyp;
    msg.standardheader->mcnt = 0;
    std::memcpy(msg.headerextra.ecu, kEcuId, 4);
    msg.headerextra.seid = 0;
    msg.headerextra.tmsp = uptimeStamp();
    dlt_message_set_extraparameters(&msg, 0);
    // The 8 bytes are the ECU id and the timestamp, four each.
    msg.extendedheader = reinterpret_cast<DltExtendedHeader *>(
        msg.headerbuffer + sizeof(DltStorageHeader) + sizeof(DltStandardHeader) + 8);
    msg.extendedheader->msin = RequestMsin;
    msg.extendedheader->noar = 1;
    std::memcpy(msg.extendedheader->apid,
                identifier(strApplicationId.isEmpty() ? QStringLiteral("APP") : strApplicationId).constData(), 4);
    std::memcpy(msg.extendedheader->ctid,
                identifier(strContextId.isEmpty() ? QStringLiteral("CON") : strContextId).constData(), 4);
    msg.headersize = int32_t(sizeof(DltStorageHeader)) + HeaderSize;
    // Big-endian even though the payload is little-endian, and without the storage header: a
    // setLogLevel request gives 38 - 16 + 17 = 39.
    msg.standardheader->len = qToBigEndian(quint16(msg.headersize - int32_t(sizeof(DltStorageHeader)) + msg.datasize));

    QByteArray baOut;
    baOut.reserve(4 + iRequestSize);
    if (bSerialHeader)
        baOut.append(kDltSerialHeader, kDltSerialHeaderSize);
    baOut.append(reinterpret_cast<const char *>(msg.headerbuffer) + sizeof(DltStorageHeader), HeaderSize);
    if (msg.datasize > 0)
        baOut.append(reinterpret_cast<const char *>(msg.databuffer), msg.datasize);
    return baOut;
}
