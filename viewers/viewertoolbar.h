#pragma once

#include <QString>

class QObject;
class QToolBar;

// Tool-bar actions shared by the viewer items and their windows. GUI thread only.

// "<title>: continue", ": pause", ": stop" and ": clear", wired by name to the
// window's slotPlay, slotPause, slotStop and slotDelete (any window that has
// them; none when pWindow is null).
void addRunActions(QToolBar *pToolBar, const QString &strTitle, QObject *pWindow);

// "<title>: snapshot", wired by name to the plotter window's slotSnapshot
// (none when pWindow is null).
void addSnapshotAction(QToolBar *pToolBar, const QString &strTitle, QObject *pWindow);
