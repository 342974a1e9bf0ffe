#pragma once

#include <QtGlobal>

#include <functional>
#include <limits>

// A long pass over a text that gives way when it is asked to end: it looks
// at fnStopped after every kLookBytes of work (bytes walked, and a share for
// every line or item it makes), never after a count of lines alone, so the
// end is seen as soon whatever the lines hold. Without fnStopped it never
// stops. One pass, one thread.
//
//     StopLook look(fnStopped);
//     while (i < iEnd) {
//         const qsizetype iTo = i + qMin(iEnd - i, look.room());
//         ... walk [i, iTo) ...
//         if (look.after(iTo - i))
//             return; // asked to end
//         i = iTo;
//     }
class StopLook
{
public:
    static constexpr qsizetype kLookBytes = 1024 * 1024;
    // What a line or an item counts for beside its bytes.
    static constexpr qsizetype kItemWork = 64;

    explicit StopLook(std::function<bool()> fnStopped = {})
        : m_fnStopped(std::move(fnStopped))
    {
    }

    // After iWork more of work: whether to stop (once true, for good).
    bool after(qsizetype iWork)
    {
        if (m_bStopped || !m_fnStopped)
            return m_bStopped;
        m_iWork += iWork;
        if (m_iWork < kLookBytes)
            return false;
        m_iWork = 0;
        m_bStopped = m_fnStopped();
        return m_bStopped;
    }
    // How much a walk may take before it looks again.
    qsizetype room() const
    {
        return m_fnStopped ? qMax<qsizetype>(1, kLookBytes - m_iWork) : std::numeric_limits<qsizetype>::max();
    }
    bool stopped() const { return m_bStopped; }

private:
    std::function<bool()> m_fnStopped;
    qsizetype m_iWork = 0;
    bool m_bStopped = false;
};
