#pragma once

#include "dlt/decodeddltmessage.h"

#include <QByteArray>

// Cuts a DLT byte stream that arrives in chunks of any size into messages. Each
// message may be led by a serial header ("DLS" and 0x01); no storage headers.
// Pattern: append() a chunk, then call next() until it returns false.
//
// Without synchronisation a serial header is recognised only directly in front of
// a message; with it, every message is taken from one serial header to the next
// and bytes outside are dropped. A complete message whose arguments cannot be
// decoded is skipped by its length with one trace line. Owned by one thread.
class DltStreamSplitter
{
public:
    // An incomplete message waits until more than this many bytes are pending.
    static constexpr int PendingLimit = 0x10000;

    void append(const QByteArray &baBytes);
    bool next(DecodedDltMessage &message);
    void clear();

    void setWithSerialHeader(bool bWith) { m_bWithSerialHeader = bWith; }
    bool withSerialHeader() const { return m_bWithSerialHeader; }
    void setSyncToSerialHeader(bool bSync) { m_bSyncToSerialHeader = bSync; }
    bool syncToSerialHeader() const { return m_bSyncToSerialHeader; }

    // Diagnostics.
    quint32 received() const { return m_uReceived; }
    quint32 dropped() const { return m_uDropped; }
    quint32 headersSeen() const { return m_uHeadersSeen; }
    quint32 skipped() const { return m_uSkipped; }
    int pending() const { return int(m_baBuffer.size()) - m_iPosition; }

private:
    bool nextUnsynchronised(DecodedDltMessage &message);
    bool nextSynchronised(DecodedDltMessage &message);
    // Parses the message at [iStart, iEnd) and handles an undecodable one: true when
    // a message was produced; iConsumed gets the bytes the message (or the skipped
    // one) took, 0 when it is still incomplete.
    bool parseAt(DecodedDltMessage &message, int iStart, int iEnd, int &iConsumed);
    void dropAll();

    QByteArray m_baBuffer;
    int m_iPosition = 0;
    quint32 m_uReceived = 0;
    quint32 m_uDropped = 0;
    quint32 m_uHeadersSeen = 0;
    quint32 m_uSkipped = 0;
    bool m_bWithSerialHeader = false;
    bool m_bSyncToSerialHeader = false;
};
