#include "configview/windowplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>

bool isSeenIn(const QRect &rect, const QList<QRect> &lAreas)
{
    const int iGripHeight = qMin(qMax(rect.height(), 1), kSeenGrip);
    const int iGripWidth = qMin(qMax(rect.width(), 1), kSeenGrip);
    const QRect rectTop(rect.x(), rect.y(), qMax(rect.width(), 1), iGripHeight);
    for (const QRect &rectArea : lAreas) {
        const QRect rectCommon = rectTop.intersected(rectArea);
        if (rectCommon.height() == iGripHeight && rectCommon.width() >= iGripWidth)
            return true;
    }
    return false;
}

QRect withSize(const QRect &rectStored, const QRect &rectDefault)
{
    return QRect(rectStored.topLeft(), QSize(rectStored.width() > 0 ? rectStored.width() : rectDefault.width(),
                                             rectStored.height() > 0 ? rectStored.height() : rectDefault.height()));
}

QRect seenPlace(const QRect &rectStored, const QList<QRect> &lAreas, const QRect &rectInto, const QRect &rectDefault,
                bool bFit)
{
    QRect rect = withSize(rectStored, rectDefault);
    if (isSeenIn(rect, lAreas) || rectInto.isEmpty())
        return rect;
    if (bFit)
        rect.setSize(rect.size().boundedTo(rectInto.size()));
    rect.moveTopLeft(rectInto.topLeft() + rectDefault.topLeft());
    // In as far as it must: its right and bottom edges first, then its left and top.
    rect.moveLeft(qMax(rectInto.left(), qMin(rect.left(), rectInto.right() + 1 - rect.width())));
    rect.moveTop(qMax(rectInto.top(), qMin(rect.top(), rectInto.bottom() + 1 - rect.height())));
    return rect;
}

QString seenPlaceAllowed(const QRect &rectStored, const QString &strWhere)
{
    const bool bEmpty = rectStored.width() <= 0 || rectStored.height() <= 0;
    return bEmpty ? QStringLiteral("allowed a size above 0 at a place %1 shows").arg(strWhere)
                  : QStringLiteral("allowed a place %1 shows").arg(strWhere);
}

QList<QRect> screenAreas()
{
    QList<QRect> lAreas;
    for (const QScreen *pScreen : QGuiApplication::screens())
        lAreas.append(pScreen->geometry());
    return lAreas;
}

QRect screenInto(const QWidget *pNear)
{
    const QScreen *pScreen = pNear ? pNear->screen() : nullptr;
    if (!pScreen)
        pScreen = QGuiApplication::primaryScreen();
    return pScreen ? pScreen->availableGeometry() : QRect();
}
