#pragma once

#include <QtGlobal>

#include <chrono>

// The one clock of the end-to-end figures: each runs from the first byte its
// sender wrote to the last output seen, for our road and its reference alike,
// so the time to the first output counts on both sides.

// Now on the steady clock, in nanoseconds.
inline qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds from iStartNs to iEndNs (steadyNs() values); 0 unless both are set.
inline double secondsBetween(qint64 iStartNs, qint64 iEndNs)
{
    return iStartNs > 0 && iEndNs > iStartNs ? double(iEndNs - iStartNs) / 1e9 : 0.0;
}

// When the latest output of a road was seen.
class OutputClock
{
public:
    void note() { m_iLastNs = steadyNs(); }
    // 0 before any output.
    qint64 lastNs() const { return m_iLastNs; }
    // Seconds from iStartNs (the first byte sent) to the latest output; 0 before any.
    double secondsSince(qint64 iStartNs) const { return secondsBetween(iStartNs, m_iLastNs); }

private:
    qint64 m_iLastNs = 0;
};
