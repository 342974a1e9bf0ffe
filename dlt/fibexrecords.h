#pragma once

#include "dlt/dltrecordbase.h"

#include <QHash>
#include <QList>
#include <QString>

// One PDU of a FIBEX file: a static text (its description) or a typed value of a
// given byte length.
struct FibexPdu
{
    QString m_strId;
    QString m_strDescription;
    qint32 m_iByteLength = 0;
    DltArgumentType m_eArgumentType = DltArgumentString;
};

// A frame's reference to a PDU; m_pPdu is a link into the catalogue's PDU table,
// null while no PDU has the referenced id.
struct FibexPduReference
{
    QString m_strReferencedId;
    FibexPdu *m_pPdu = nullptr;
};

// One FRAME of a FIBEX file: the description of one non-verbose message id.
struct FibexFrame
{
    QString m_strId;
    qint32 m_iByteLength = 0;
    quint8 m_uMessageType = 0;
    // A DLT log level; 0xFF is the default level.
    quint8 m_uMessageInfo = 0;
    QString m_strApplicationId;
    QString m_strContextId;
    QList<FibexPduReference> m_lPduReferences;
};

struct FibexFrameKey
{
    QString m_strFrameId;
    QString m_strApplicationId;
    QString m_strContextId;

    bool operator==(const FibexFrameKey &other) const
    {
        return m_strFrameId == other.m_strFrameId && m_strApplicationId == other.m_strApplicationId
            && m_strContextId == other.m_strContextId;
    }
};

inline size_t qHash(const FibexFrameKey &key, size_t uSeed = 0)
{
    return uSeed ^ qHash(key.m_strFrameId, 0) ^ qHash(key.m_strApplicationId, 0) ^ qHash(key.m_strContextId, 0);
}
