/*
 * Cuts buffered bytes into DLT messages, one per successful call of next(). append() adds bytes
 * behind the unread rest, and next() moves a read position over what was parsed, skipped or
 * dropped, so used bytes leave the buffer only at a later append() or clear(). Both search modes
 * leave the parsing to parseAt() and see from its consumed count whether the message was complete.
 * One still waiting for bytes stays in place and is parsed again from its start.
 */
#include "dlt/dltstreamsplitter.h"
#include "dlt/dltlog.h"

#include <QDebug>

#include <cstring>

namespace {

// States of the serial-header matcher: the bytes seen so far of "DLS" 0x01.
enum MatchState { MatchNone = 0, MatchD = 1, MatchDL = 2, MatchDLS = 3 };

// Offsets count from the start of the scanned range and are -1 while not found. The end state is
// set only when the scan reaches the end of the range.
struct HeaderScan
{
    int iHeaders = 0;
    int iFirstEnd = -1;    // offset just after the first header
    int iSecondStart = -1; // offset of the second header's first byte
    MatchState eEndState = MatchNone;
};

// Runs the matcher over [0, iSize), stopping at the second header found.
HeaderScan scanHeaders(const char *p, int iSize)
{
    HeaderScan scan;
    MatchState eState = MatchNone;
    for (int i = 0; i < iSize; ++i) {
        const char c = p[i];
        // D occurs only at the beginning of the header, so it starts a new match from any state:
        // in D L D L S 0x01 the header is found at the second D.
        if (c == 'D') {
            eState = MatchD;
            continue;
        }
        switch (eState) {
        case MatchD:
            eState = c == 'L' ? MatchDL : MatchNone;
            break;
        case MatchDL:
            eState = c == 'S' ? MatchDLS : MatchNone;
            break;
        case MatchDLS:
            eState = MatchNone;
            if (c == '\x01') {
                if (++scan.iHeaders == 1) {
                    scan.iFirstEnd = i + 1;
                } else {
                    // i is at the header's last byte: with i = 23 the header starts at 24 - 4 =
                    // 20.
                    scan.iSecondStart = i + 1 - kDltSerialHeaderSize;
                    return scan;
                }
            }
            break;
        case MatchNone:
            break;
        }
    }
    scan.eEndState = eState;
    return scan;
}

} // namespace

void DltStreamSplitter::append(const QByteArray &baBytes)
{
    m_uReceived += quint32(baBytes.size());
    // With nothing unread the new array simply takes the buffer's place; otherwise the used front
    // is cut off before the new bytes follow.
    if (m_iPosition >= m_baBuffer.size()) {
        m_baBuffer = baBytes;
    } else {
        m_baBuffer.remove(0, m_iPosition);
        m_baBuffer.append(baBytes);
    }
    m_iPosition = 0;
}

// Starts the stream and its counters afresh; the serial header settings stay as they are.
void DltStreamSplitter::clear()
{
    m_baBuffer.clear();
    m_iPosition = 0;
    m_uReceived = 0;
    m_uDropped = 0;
    m_uHeadersSeen = 0;
    m_uSkipped = 0;
}

void DltStreamSplitter::dropAll()
{
    m_uDropped += quint32(m_baBuffer.size() - m_iPosition);
    m_iPosition = int(m_baBuffer.size());
}

bool DltStreamSplitter::next(DecodedDltMessage &message)
{
    return m_bSyncToSerialHeader ? nextSynchronised(message) : nextUnsynchronised(message);
}

bool DltStreamSplitter::parseAt(DecodedDltMessage &message, int iStart, int iEnd, int &iConsumed)
{
    const QByteArrayView view(m_baBuffer.constData() + iStart, iEnd - iStart);
    switch (message.parseView(view, false)) {
    case DecodedDltMessage::Parsed:
        // Capped at the range, so the read position cannot move past iEnd.
        iConsumed = std::min(message.size(), iEnd - iStart);
        return true;
    case DecodedDltMessage::Undecodable:
        // Its length is known: skip exactly this message.
        iConsumed = std::min(message.size(), iEnd - iStart);
        ++m_uSkipped;
        qCDebug(lcDlt).noquote() << "DltStreamSplitter::next: skipped an undecodable message of" << iConsumed
                           << "bytes";
        return false;
    case DecodedDltMessage::Incomplete:
        break;
    }
    // Zero tells the caller that no bytes were used and the position must not move on its account.
    iConsumed = 0;
    return false;
}

bool DltStreamSplitter::nextUnsynchronised(DecodedDltMessage &message)
{
    const int iSize = int(m_baBuffer.size());
    while (m_iPosition < iSize) {
        const int iRemaining = iSize - m_iPosition;
        const char *p = m_baBuffer.constData() + m_iPosition;
        const bool bHeader = iRemaining >= kDltSerialHeaderSize && std::memcmp(p, kDltSerialHeader, kDltSerialHeaderSize) == 0;
        const int iStart = bHeader ? kDltSerialHeaderSize : 0;
        int iConsumed = 0;
        const bool bParsed = parseAt(message, m_iPosition + iStart, iSize, iConsumed);
        // Header and message are passed together. While the message is incomplete neither is, so
        // the next call finds the header again and it is counted once.
        if (iConsumed > 0) {
            m_iPosition += iStart + iConsumed;
            if (bHeader)
                ++m_uHeadersSeen;
            if (bParsed)
                return true;
            continue;
        }
        // Incomplete. No message is longer than 65,535 bytes, so the limit only
        // guards against a buffer that can never complete.
        if (iRemaining - iStart > PendingLimit)
            dropAll();
        return false;
    }
    return false;
}

bool DltStreamSplitter::nextSynchronised(DecodedDltMessage &message)
{
    for (;;) {
        const int iSize = int(m_baBuffer.size());
        if (m_iPosition >= iSize)
            return false;
        const int iRemaining = iSize - m_iPosition;
        const char *p = m_baBuffer.constData() + m_iPosition;
        const HeaderScan scan = scanHeaders(p, iRemaining);

        if (scan.iHeaders == 0) {
            // Keep only what may be the beginning of a header: the bytes in
            // front of a header are never read, and kept they would let a peer
            // that never sends one pile them up.
            const int iKeep = int(scan.eEndState);
            // The state's value is the number of header bytes matched so far: 10 bytes ending in D
            // L leave state 2, so 8 are dropped and 2 wait for the rest.
            m_uDropped += quint32(iRemaining - iKeep);
            m_iPosition = iSize - iKeep;
            return false;
        }

        const int iFirstStart = scan.iFirstEnd - kDltSerialHeaderSize;
        if (iFirstStart > 0) {
            m_uDropped += quint32(iFirstStart);
            m_iPosition += iFirstStart;
        }
        const int iMessageStart = m_iPosition + kDltSerialHeaderSize;

        if (scan.iHeaders == 2) {
            // Both scan offsets count from the position before it was moved up to the first
            // header. From position 100, with headers at 5 and 25, the position is now 105 and the
            // next header is at 105 + 20 = 125.
            const int iNextHeader = m_iPosition + (scan.iSecondStart - iFirstStart);
            int iConsumed = 0;
            const bool bParsed = parseAt(message, iMessageStart, iNextHeader, iConsumed);
            ++m_uHeadersSeen;
            // The next header closes the range, so waiting cannot complete this message: it is
            // dropped together with its own header.
            if (!bParsed && iConsumed == 0)
                m_uDropped += quint32(iNextHeader - m_iPosition);
            m_iPosition = iNextHeader;
            if (bParsed)
                return true;
            continue;
        }

        // With a single header the range is still open, and the message's own length decides where
        // it ends. Bytes behind it are searched for a header in the next round.
        int iConsumed = 0;
        const bool bParsed = parseAt(message, iMessageStart, iSize, iConsumed);
        if (iConsumed > 0) {
            ++m_uHeadersSeen;
            m_iPosition = iMessageStart + iConsumed;
            if (bParsed)
                return true;
            continue;
        }
        // The position still stands on the header, so dropping counts the header as well as the
        // pending bytes.
        if (iSize - iMessageStart > PendingLimit)
            dropAll();
        return false;
    }
}
