#pragma once

#include <QByteArray>
#include <QString>

// The serial header that may stand before a message on a serial line.
inline constexpr char kDltSerialHeader[] = "DLS\x01";
inline constexpr int kDltSerialHeaderSize = 4;

// Byte order of a DLT payload (the MSBF flag of the standard header).
enum DltByteOrder : qint32 { DltByteOrderUnknown = -2, DltLittleEndian = 0, DltBigEndian = 1 };

// Verbose bit of the extended header; a message without one is non-verbose.
enum DltMode : qint32 { DltModeUnknown = -2, DltModeNonVerbose = 0, DltModeVerbose = 1 };

// Message type (MSIN bits 1-3); 4 to 7 are carried as values without a name.
enum DltMessageType : qint32 {
    DltTypeUnknown = -2,
    DltTypeLog = 0,
    DltTypeAppTrace = 1,
    DltTypeNwTrace = 2,
    DltTypeControl = 3
};

// Decoded type of a verbose argument.
enum DltArgumentType : qint32 {
    DltArgumentUnknown = -2,
    DltArgumentString = 0,
    DltArgumentBool = 1,
    DltArgumentSignedInteger = 2,
    DltArgumentUnsignedInteger = 3,
    DltArgumentFloat = 4,
    DltArgumentRawData = 5,
    DltArgumentTraceInfo = 6,
    DltArgumentUtf8String = 7
};

// Common base of the decoded DLT message and argument: no data, only the byte and
// text helpers both use. Plain values, no thread affinity.
class DltRecordBase
{
public:
    enum TextForm { TextHex = 0, TextLatin1 = 1, TextBinary = 2 };
    // Width that asks bytesToText for the whole range as a hexadecimal dump.
    static constexpr int WidthAll = 255;

    DltRecordBase() {}
    ~DltRecordBase() {}

    // Reverses data[iStart .. iStart + iCount - 1] in place; iCount -1 means to the
    // end. False, and nothing changed, for a start outside the data or a range past its end.
    static bool reverseBytes(QByteArray &baData, int iCount = -1, int iStart = 0);

    // Hexadecimal ("0x" + 2, 4, 8 or 16 digits of the first iWidth bytes read as a
    // little-endian number, or the dump for WidthAll), Latin-1, or binary text.
    static QString bytesToText(const QByteArray &baData, int iForm, int iWidth);

    // Every byte as two lower-case hex digits, bytes separated by one blank.
    static QString hexDump(const char *pData, qsizetype iSize);
    static QString hexDump(const QByteArray &baData) { return hexDump(baData.constData(), baData.size()); }

    // A multi-line dump: per line of iBytesPerLine bytes an offset, the hex bytes
    // (two blanks before the byte at iGroupSize) and the printable characters.
    static QString dumpText(const QByteArray &baData, bool bWithOffsets, bool bWithHex, bool bWithAscii,
                            int iGroupSize, int iBytesPerLine, bool bHtml);
};
