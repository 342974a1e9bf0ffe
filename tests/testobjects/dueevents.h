#pragma once

#include "common/deadline.h"

#include <QTest>
#include <QTimer>

// Lets everything due within iMs happen: posted events first, then every timer
// that expires before a last one of iMs started now (timers fire in the order
// they expire).
inline void letDueEventsHappen(int iMs)
{
    bool bDone = false;
    QTimer::singleShot(iMs, [&bDone] { bDone = true; });
    NORVEX_TRY_VERIFY(bDone);
}
