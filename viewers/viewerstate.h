#pragma once

#include <QString>

// Run state of the log, trace and plotter windows.
// Every int is a value of the type: a state read from elsewhere may be any number.
enum ViewerState : int { VS_RUNNING = 1, VS_PAUSED = 2, VS_STOPPED = 3 };

// The status-bar text of a state; any value but running and paused reads as stopped.
inline QString viewerStateText(ViewerState eState)
{
    switch (eState) {
    case VS_RUNNING:
        return QStringLiteral("    State: running");
    case VS_PAUSED:
        return QStringLiteral("    State: paused");
    default:
        return QStringLiteral("    State: stopped");
    }
}
