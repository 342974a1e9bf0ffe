#pragma once

#include <QtGlobal>

// Peak resident memory of this process since the last reset, in bytes; 0 when unknown.
qint64 peakRss();
// Resident memory of another process now, in bytes; 0 when unknown.
qint64 residentBytes(qint64 iPid);
// Peak resident memory of another process of ours, in bytes; 0 when unknown.
qint64 peakRssOf(qint64 iPid);
// Processor time another process of ours has used (user and system), in milliseconds; 0 when unknown.
qint64 cpuMsOf(qint64 iPid);
// Starts counting the peak anew (Linux: "5" to clear_refs); false when it cannot.
bool resetPeakRss();
