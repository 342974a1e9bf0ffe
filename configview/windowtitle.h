#pragma once

#include <QString>

class QWidget;

// Names from a project file (a project's, an item's, a window's title) have
// no bound of their own, and a widget lays out what it is given in full,
// again at each change: a title bar, a tree entry or a menu shows a name
// bounded first. The name itself (in the project file, in messages, in the
// fields that edit it) stays whole.

// The most characters of a name a widget is given.
constexpr qsizetype kShownNameMax = 256;
// The most characters of a window title, which may hold a few names.
constexpr qsizetype kShownTitleMax = 4 * kShownNameMax;

// strName as a widget shows it: whole up to kShownNameMax characters, else
// its first ones (never half a surrogate pair) and an ellipsis.
QString shownName(const QString &strName);

// Sets pWindow's title to strTitle, bounded as shownName() bounds a name but
// at kShownTitleMax characters.
void setShownTitle(QWidget *pWindow, const QString &strTitle);
