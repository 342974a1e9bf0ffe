#include "viewers/messagerate.h"

#include "viewers/viewerkeys.h"

#include <limits>

qint64 MessageRate::actualize(qint64 iNow)
{
    const qint64 iElapsed = iNow - m_iLastActualize;
    m_iLastActualize = iNow;
    const qint64 iRate = iElapsed > 0 ? m_iMessageCount * 1000 / iElapsed : 0;
    m_lRates.append(qint32(qMin<qint64>(iRate, std::numeric_limits<qint32>::max())));
    while (m_lRates.size() > ViewerKeys::RateHistory)
        m_lRates.removeFirst();
    m_iMessageCount = 0;
    return iRate;
}

qint32 MessageRate::maxRate() const
{
    qint32 iMax = 0;
    for (qint32 iRate : m_lRates)
        iMax = qMax(iMax, iRate);
    return iMax;
}
