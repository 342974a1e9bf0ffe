#pragma once

#include <QtGlobal>

// The mark of a bounded queue, in bytes and entries: full once either reaches
// it, low again once both are down to a quarter of it, so that a source held
// at the mark is not let go and held again for every message.
struct QueueMark
{
    qsizetype iBytes = 0;
    qsizetype iEntries = 0;

    bool full(qsizetype iQueuedBytes, qsizetype iQueuedEntries) const
    {
        return iQueuedBytes >= iBytes || iQueuedEntries >= iEntries;
    }
    bool low(qsizetype iQueuedBytes, qsizetype iQueuedEntries) const
    {
        return iQueuedBytes <= iBytes / 4 && iQueuedEntries <= iEntries / 4;
    }
};
