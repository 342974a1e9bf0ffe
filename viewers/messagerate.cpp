/*
 * Turns message counts into a bounded history of per-second rates. Refreshes and idle gaps both
 * append through keep() and move the time from which the next interval is measured, so a gap that
 * skipIdle() has filled does not stretch the next rate.
 */
#include "viewers/messagerate.h"

#include "viewers/viewerkeys.h"

#include <limits>

qint64 MessageRate::actualize(qint64 iNow)
{
    const qint64 iElapsed = iNow - m_iLastActualize;
    m_iLastActualize = iNow;
    const qint64 iRate = iElapsed > 0 ? m_iMessageCount * 1000 / iElapsed : 0;
    keep(qint32(qMin<qint64>(iRate, std::numeric_limits<qint32>::max())));
    m_iMessageCount = 0;
    return iRate;
}

void MessageRate::skipIdle(qint64 iNow)
{
    if (m_iLastActualize <= 0)
        return;
    // A gap of 1000 ms gives 1000 / 333 = 3 missed refreshes.
    const qint64 iSkipped = (iNow - m_iLastActualize) / ViewerKeys::RefreshMs;
    if (iSkipped <= 0)
        return;
    for (qint64 i = 0; i < qMin<qint64>(iSkipped, ViewerKeys::RateHistory); ++i)
        keep(0);
    m_iLastActualize = iNow;
}

void MessageRate::keep(qint32 iRate)
{
    m_lRates.append(iRate);
    while (m_lRates.size() > ViewerKeys::RateHistory)
        m_lRates.removeFirst();
}

qint32 MessageRate::maxRate() const
{
    qint32 iMax = 0;
    for (qint32 iRate : m_lRates)
        iMax = qMax(iMax, iRate);
    return iMax;
}
