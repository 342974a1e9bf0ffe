/*
 * Decides where windows open so that they are seen, keeping no state between calls. seenPlace()
 * completes the stored size with withSize(), keeps the place if isSeenIn() accepts it, and
 * otherwise relocates it through movedInto(). The screen functions and areaSeen() work out areas
 * from Qt's present screens and window sizes. placeCoveringNone() is a separate search that avoids
 * other windows.
 */
#include "configview/windowplace.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <algorithm>

bool isSeenIn(const QRect &rect, const QList<QRect> &lAreas)
{
    // A height below 1 counts as 1, so the strip is never empty: a height of 300 needs 24 rows,
    // one of 10 needs 10.
    const int iGripHeight = qMin(qMax(rect.height(), 1), kSeenGrip);
    const int iGripWidth = qMin(qMax(rect.width(), 1), kSeenGrip);
    const QRect rectTop(rect.x(), rect.y(), qMax(rect.width(), 1), iGripHeight);
    for (const QRect &rectArea : lAreas) {
        const QRect rectCommon = rectTop.intersected(rectArea);
        // Each area is tested alone: 12 columns on each of two adjoining screens do not add up to
        // 24. A window one row above an area has 23 of its 24 rows there and fails.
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
    // rectDefault's top left is an offset here: with rectInto at (1920, 0) and a default of (40,
    // 30) the window goes to (1960, 30).
    rect.moveTopLeft(rectInto.topLeft() + rectDefault.topLeft());
    return movedInto(rect, rectInto);
}

QRect movedInto(const QRect &rect, const QRect &rectInto)
{
    QRect rectMoved = rect;
    // QRect::right() is left + width - 1, hence the + 1: a window 300 wide at 700 in 0 to 799
    // moves to 500. The outer qMax lets the left edge win when the window is wider than rectInto.
    rectMoved.moveLeft(qMax(rectInto.left(), qMin(rect.left(), rectInto.right() + 1 - rect.width())));
    rectMoved.moveTop(qMax(rectInto.top(), qMin(rect.top(), rectInto.bottom() + 1 - rect.height())));
    return rectMoved;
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
    // Given a null rectangle, seenPlace() returns the place unmoved.
    return pScreen ? pScreen->availableGeometry() : QRect();
}

QRect availableAreaShowing(const QRect &rect)
{
    for (const QScreen *pScreen : QGuiApplication::screens()) {
        if (isSeenIn(rect, {pScreen->geometry()}))
            return pScreen->availableGeometry();
    }
    return QRect();
}

QRect areaSeen(const QMdiArea *pArea)
{
    QRect rectSeen = pArea->viewport()->rect();
    const QWidget *pMain = pArea->window();
    const QScreen *pScreen = pMain->screen();
    if (!pScreen)
        return rectSeen;
    // The frame a window manager put around the window (none before it did:
    // the area is then taken a frame larger than it is, rather a place kept
    // than one named wrongly).
    const QSize sizeFrame = pMain->frameGeometry().size() - pMain->size();
    const QRect rectScreen =
        pMain->windowState() & Qt::WindowFullScreen ? pScreen->geometry() : pScreen->availableGeometry();
    // Clamped at 0 so that a main window larger than its screen does not shrink the area.
    const QSize sizeGain = (rectScreen.size() - sizeFrame - pMain->size()).expandedTo(QSize(0, 0));
    rectSeen.setSize(rectSeen.size() + sizeGain);
    return rectSeen;
}

QRect placeCoveringNone(const QSize &sizeWindow, const QRect &rectInto, const QList<QRect> &lInView)
{
    QList<QPoint> lCandidates{rectInto.topLeft()};
    for (const QRect &rect : lInView) {
        // Without qMax, a neighbour sticking out above rectInto would give a point that contains()
        // rejects.
        lCandidates.append(QPoint(rect.right() + 1, qMax(rect.top(), rectInto.top())));
        lCandidates.append(QPoint(qMax(rect.left(), rectInto.left()), rect.bottom() + 1));
        lCandidates.append(QPoint(rect.right() + 1, rect.bottom() + 1));
        lCandidates.append(QPoint(rectInto.left(), rect.bottom() + 1));
        lCandidates.append(QPoint(rect.right() + 1, rectInto.top()));
    }
    // The first fit is returned, so this order decides the choice.
    std::sort(lCandidates.begin(), lCandidates.end(), [](const QPoint &a, const QPoint &b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    for (const QPoint &pt : std::as_const(lCandidates)) {
        const QRect rect(pt, sizeWindow);
        if (!rectInto.contains(rect))
            continue;
        if (std::none_of(lInView.cbegin(), lInView.cend(), [&rect](const QRect &other) { return other.intersects(rect); }))
            return rect;
    }
    return QRect();
}
