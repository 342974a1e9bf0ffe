#pragma once

#include <QList>
#include <QRect>

class QMdiArea;
class QWidget;

// Where a window comes up so that it is seen, whatever place its settings
// stored (a monitor that is gone, a size of nothing). Geometry is in the
// coordinates of the window's parent: the area's viewport for a sub-window in
// the main window, the desktop for a window of its own.

// The height of a window's top that must lie on a screen (or in the main
// window's area) for it to count as seen: the part a user takes it by.
constexpr int kSeenGrip = 24;

// The corners a window system can place a window at (X11 keeps them in 16
// bits): a geometry beyond them puts the window where nobody sees it.
constexpr int kGeometryLimit = 32767;

// Whether a window at rect is seen: its top kSeenGrip rows (all of them of a
// lower window) lie within one of the areas over at least kSeenGrip columns
// (all of a narrower window).
bool isSeenIn(const QRect &rect, const QList<QRect> &lAreas);

// rectStored with rectDefault's width or height in place of one that is
// empty or negative.
QRect withSize(const QRect &rectStored, const QRect &rectDefault);

// Where a window stored at rectStored opens: there, with rectDefault's width
// or height in place of one that is empty or negative, while that is seen in
// lAreas; otherwise with that size (with bFit at most rectInto's) at
// rectDefault's top left taken within rectInto, moved into rectInto as far as
// it must. (A sub-window keeps its size: the user sizes the area around it.)
QRect seenPlace(const QRect &rectStored, const QList<QRect> &lAreas, const QRect &rectInto, const QRect &rectDefault,
                bool bFit);

// rect moved into rectInto as far as it must: its right and bottom edges
// first, then its left and top.
QRect movedInto(const QRect &rect, const QRect &rectInto);

// What a report says is allowed when seenPlace() differs from rectStored;
// strWhere: where a window is seen ("a screen", "the main window's area").
QString seenPlaceAllowed(const QRect &rectStored, const QString &strWhere);

// The screens, each whole.
QList<QRect> screenAreas();
// Where a window of its own is put when its place is not seen: the part of
// pNear's screen (the primary screen without it) that windows may take.
QRect screenInto(const QWidget *pNear);
// The part that windows may take of the screen that shows a window at rect
// (isSeenIn), or a null rectangle.
QRect availableAreaShowing(const QRect &rect);

// The largest part of pArea's viewport the user can see: the viewport as it
// is, grown by what its main window gains when maximized on its screen
// (whatever its size now: the 500x350 of a first run, a size given by
// -geometry, or maximized by a window manager after it is shown). A place
// this shows is seen at some size of the main window.
QRect areaSeen(const QMdiArea *pArea);

// Where a window of size sizeWindow goes into rectInto so that it covers
// none of lInView: at the top left of rectInto, or right of or below one of
// them, the highest place first, then the leftmost; a null rectangle when no
// such place holds it whole.
QRect placeCoveringNone(const QSize &sizeWindow, const QRect &rectInto, const QList<QRect> &lInView);
