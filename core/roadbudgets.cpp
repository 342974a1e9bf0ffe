#include "core/roadbudgets.h"

namespace RoadBudgets {

qint64 added(qint64 iSum, qint64 iMore)
{
    return iMore > kTop - iSum ? kTop : iSum + iMore;
}

qint64 copiesOf(qint64 iWork, qint64 iCopies)
{
    return iCopies > 0 && iWork > kTop / iCopies ? kTop : iWork * iCopies;
}

qint64 workOf(qint64 iBytes, qint64 nMessages)
{
    return added(iBytes, copiesOf(nMessages, kMessageWork));
}

qint64 shareOf(qint64 iBase, qint64 nShares)
{
    return (iBase < 0 ? 0 : iBase) / (nShares < 1 ? 1 : nShares);
}

Verdict countRound(LoopCount &count, qint64 iWork, qint64 nMessages, bool bGrows)
{
    count.iSends = added(count.iSends, 1);
    count.iWork = added(count.iWork, iWork);
    if (bGrows) {
        count.iGrowthSends = added(count.iGrowthSends, 1);
        count.iGrowthWork = added(count.iGrowthWork, iWork);
        count.iGrowthPerMessage = added(count.iGrowthPerMessage, iWork / (nMessages < 1 ? 1 : nMessages));
        if (count.iGrowthPerMessage > kGrowthWork
            || (count.iGrowthWork > kGrowthWork && count.iGrowthSends > kGrowthSends))
            return Verdict::Grew;
    }
    if (count.iSends > kLoopSends || count.iWork > kLoopWork)
        return Verdict::RoundAndRound;
    return Verdict::Passes;
}

bool mayKeep(qint64 iHeld, qint64 iMore)
{
    return added(iHeld, iMore) <= kHeldBytes;
}

} // namespace RoadBudgets
