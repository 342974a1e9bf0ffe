#pragma once

#include <QtGlobal>

// Peak resident memory of this process since the last reset, in bytes; 0 when unknown.
qint64 peakRss();
// The same of another process of ours, by its pid.
qint64 peakRssOf(qint64 iPid);
// Starts counting the peak anew (Linux: "5" to clear_refs); false when it cannot.
bool resetPeakRss();
