#pragma once

#include "dlt/dltrecordbase.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>

// One argument of a DLT message: as read from a verbose payload, or as set by the
// non-verbose decoder. m_baData holds the value bytes as on the wire, in m_eByteOrder.
class DecodedDltArgument : public DltRecordBase
{
public:
    // Type info bits of a verbose argument.
    enum : quint32 {
        TypeLengthMask = 0x0000000f,
        TypeBool = 0x00000010,
        TypeSigned = 0x00000020,
        TypeUnsigned = 0x00000040,
        TypeFloat = 0x00000080,
        TypeString = 0x00000200,
        TypeRaw = 0x00000400,
        TypeVariableInfo = 0x00000800,
        TypeFixedPoint = 0x00001000,
        TypeTraceInfo = 0x00002000,
        CodingMask = 0x00038000,
        CodingUtf8 = 0x00008000,
        CodingHex = 0x00010000,
        CodingBinary = 0x00018000
    };

    DecodedDltArgument() { clear(); }

    // Decodes the argument whose type info starts at iOffset of the payload and moves
    // iOffset past it. False for a form it does not support or lengths past the payload.
    bool readFrom(QByteArrayView payload, int &iOffset, bool bBigEndian);
    // Appends the argument in its own byte order: with bVerbose its type info (and
    // length for strings and raw data) first, otherwise the data alone.
    bool appendTo(QByteArray &baOut, bool bVerbose) const;
    void clear();

    // The value as text; with bRawHex the hex dump of the data whatever the type.
    QString toText(bool bRawHex = false) const;
    // The same text appended to str.
    void appendText(QString &str, bool bRawHex = false) const;

    bool setFromVariant(const QVariant &value);
    QVariant toVariant() const;

    DltArgumentType type() const { return m_eType; }
    QString typeName() const;
    int offset() const { return m_iOffset; }
    QByteArray data() const { return m_baData; }
    int dataSize() const { return int(m_baData.size()); }
    QString name() const { return m_strName; }
    QString unit() const { return m_strUnit; }

    DltByteOrder m_eByteOrder;
    quint32 m_uTypeInfo;
    DltArgumentType m_eType;
    qint32 m_iOffset;
    QByteArray m_baData;
    QString m_strName;
    QString m_strUnit;

private:
    bool bigEndian() const { return m_eByteOrder == DltBigEndian; }
};

// One DLT message in decoded form: every header field, the payload and the verbose
// arguments. Read from the bytes of one message, written back with toBytes. A plain
// value used by the thread of its owner.
class DecodedDltMessage : public DltRecordBase
{
public:
    // Header type bits (HTYP).
    enum : quint8 {
        HtypExtendedHeader = 0x01,
        HtypBigEndian = 0x02,
        HtypEcuId = 0x04,
        HtypSessionId = 0x08,
        HtypTimestamp = 0x10,
        HtypVersion1 = 0x20
    };
    enum : int { StorageHeaderSize = 16, StandardHeaderSize = 4, ExtendedHeaderSize = 10 };

    // What parseView found: a message, too few bytes for one yet, or a message whose
    // length is known and complete but whose verbose arguments cannot be decoded.
    enum ParseResult { Parsed, Incomplete, Undecodable };

    DecodedDltMessage() { clear(); }

    // Decodes one message from the start of baBytes (the storage header first when
    // bWithStorageHeader); bytes after the message are ignored.
    bool parse(QByteArrayView bytes, bool bWithStorageHeader);
    ParseResult parseView(QByteArrayView bytes, bool bWithStorageHeader);
    // Bytes the parsed message takes: header (with storage header) and payload.
    int size() const { return m_iHeaderSize + m_iPayloadSize; }

    // Writes the message back; the payload is rebuilt from the arguments, every
    // multi-byte field in the message's byte order.
    bool toBytes(QByteArray &baOut, bool bWithStorageHeader);
    void clear();

    QString headerText() const;
    QString payloadText() const;
    // The same texts appended to str.
    void appendHeaderText(QString &str) const;
    void appendPayloadText(QString &str) const;

    QString typeName() const;
    QString subtypeName() const;
    QString modeName() const;
    QString byteOrderName() const;

    quint32 serviceId() const { return m_uServiceId; }
    QString serviceName() const;
    quint8 returnValue() const { return m_uReturnValue; }
    QString returnValueName() const;

    QString storageTimeText() const;
    QString storageTimeTextUtc(int iOffsetSeconds, bool bDaylightSaving) const;

    int argumentCount() const { return int(m_lArguments.size()); }
    // NOAR as shown: the count the message declared (m_uArgumentCount), or
    // the arguments in the list when there are more (a message built in code).
    quint8 noar() const { return quint8(qBound<qsizetype>(m_uArgumentCount, m_lArguments.size(), 0xFF)); }
    bool argument(int iIndex, DecodedDltArgument &argument) const;
    // Inserts a copy at iIndex (0 to the count); -1 appends.
    void addArgument(const DecodedDltArgument &argument, int iIndex = -1);
    void removeArgument(int iIndex);
    void clearArguments() { m_lArguments.clear(); }

    static QString typeName(qint32 iType);
    static QString subtypeName(qint32 iType, qint32 iSubtype);
    static QString serviceName(quint32 uServiceId);
    static QString returnValueName(quint32 uReturnValue);
    // The subtype's name as Latin-1 text, null when it has none.
    static const char *subtypeNameLatin1(qint32 iType, qint32 iSubtype);

    QString m_strEcuId;
    QString m_strApplicationId;
    QString m_strContextId;
    DltMessageType m_eType;
    qint32 m_iSubtype;
    DltMode m_eMode;
    DltByteOrder m_eByteOrder;
    qint64 m_tStorageSeconds;
    quint32 m_uStorageMicroseconds;
    quint32 m_uTimestamp;
    quint32 m_uSessionId;
    quint8 m_uMessageCounter;
    // The arguments the message declares: NOAR as read, or the references of
    // its catalogue frame set by the non-verbose decoder. Some of them may be
    // missing from m_lArguments; toBytes counts the list.
    quint8 m_uArgumentCount;
    QByteArray m_baHeader;
    qint32 m_iHeaderSize;
    QByteArray m_baPayload;
    qint32 m_iPayloadSize;
    quint32 m_uMessageId;
    quint32 m_uServiceId;
    quint8 m_uReturnValue;
    QList<DecodedDltArgument> m_lArguments;
};
