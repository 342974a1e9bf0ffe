#pragma once

#include <QByteArray>
#include <QString>

#include <dlt_common.h>

// One outgoing DLT control or injection request, built in libdlt's message record.
// A setter writes the payload of one service into the record; completeRequest
// then fills in the headers and returns the bytes that leave, from the standard
// header on: HTYP 0x35, counter 0, ECU id "ZEMA", the uptime stamp, a non-verbose
// control request with one argument, the payload little-endian. A setter refuses,
// with a trace line and false, an argument that does not fit its field.
// Made, used and released by one thread.
class DltControlRequest
{
public:
    // Bytes in front of the payload, from the standard header on.
    static constexpr int HeaderSize = 22;
    static constexpr int MaxRequestSize = 0xffff;

    DltControlRequest();
    ~DltControlRequest();
    DltControlRequest(const DltControlRequest &) = delete;
    DltControlRequest &operator=(const DltControlRequest &) = delete;

    DltMessage &record() { return m_msg; }
    QByteArray payload() const;
    // Why the last setter refused its argument, naming the value and the range
    // ("invalid value 260 (allowed 0 to 255)"); empty when none was refused so.
    QString refusal() const { return m_strRefusal; }

    bool setLogLevel(const QString &strApplicationId, const QString &strContextId, int iLogLevel);
    bool setTraceStatus(const QString &strApplicationId, const QString &strContextId, int iActive);
    bool getLogInfo();
    bool storeConfig();
    bool resetToFactoryDefault();
    bool setVerboseMode(int iVerboseMode);
    bool setTimingPackets(bool bEnable);
    bool setDefaultLogLevel(int iStatus);
    bool setDefaultTraceStatus(int iActive);
    bool getSoftwareVersion();
    // User data for an application's injection callback: refused when an id is
    // empty, the service id is no number, below 0xFFF (as unsigned) or the request
    // would not fit the 16-bit length. The ids go to completeRequest.
    bool injection(const QString &strApplicationId, const QString &strContextId, const QString &strServiceId,
                   bool bDataBinary, const QString &strData);

    // Completes the headers of a record whose payload is set; an empty application
    // or context id becomes "APP" or "CON". Empty when the request is too long.
    static QByteArray completeRequest(DltMessage &msg, const QString &strApplicationId,
                                      const QString &strContextId, bool bSerialHeader);
    QByteArray bytes(bool bSerialHeader, const QString &strApplicationId = QString(),
                     const QString &strContextId = QString())
    {
        return completeRequest(m_msg, strApplicationId, strContextId, bSerialHeader);
    }

    // The four bytes of an identifier: Latin-1, at most four characters, ending
    // early at a zero character, zero-filled.
    static QByteArray identifier(const QString &strId);
    // The timestamp of a request: the millisecond uptime in units of 0.1 ms.
    static quint32 uptimeStamp();

private:
    // Allocates a payload of iSize bytes starting with the service id; the cursor
    // then points behind it.
    void startPayload(quint32 uServiceId, int iSize);
    void put8(quint8 u);
    void put32(quint32 u);
    void putId(const QString &strId);
    // False, with a trace line and the refusal, when iValue does not fit one byte.
    bool fitsByte(const char *pszOperation, int iValue);

    DltMessage m_msg;
    int m_iCursor = 0;
    QString m_strRefusal;
};
