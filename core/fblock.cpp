/*
 * Builds a function block's identity and answers which function ids it offers.
 */
#include "core/fblock.h"

// The key packs both ids into 16 bits: block 2, instance 1 gives 513.
FBlock::FBlock(quint8 uFBlockId, quint8 uInstId, quint8 uPinCount)
    : m_uFBlockId(uFBlockId)
    , m_uInstId(uInstId)
    , m_uKey(quint16(uFBlockId * 256 + uInstId))
    , m_uPinCount(uPinCount)
{
}

FBlock::FBlock(quint8 uFBlockId, quint8 uInstId, const QString &strName)
    : m_uFBlockId(uFBlockId)
    , m_uInstId(uInstId)
    , m_uKey(quint16(uFBlockId * 256 + uInstId))
    , m_strName(strName)
{
}

FBlock::~FBlock() = default;

bool FBlock::hasFunction(quint16 uFunctionId) const
{
    return m_bActive && m_lFunctions.contains(uFunctionId);
}

bool FBlock::hasFunctions(const QList<quint16> &lFunctionIds) const
{
    // Counts the offered ids found in the request, so an empty request is met.
    qsizetype nOffered = 0;
    for (quint16 uId : m_lFunctions) {
        if (lFunctionIds.contains(uId))
            ++nOffered;
    }
    return nOffered == lFunctionIds.size();
}
