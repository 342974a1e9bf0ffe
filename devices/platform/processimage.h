#pragma once

#include <QString>

// Linux stand-in for the system's process list: which executable image a
// running process belongs to, read from /proc.

// The path of the executable of process iPid ("/proc/<pid>/exe"), without the
// " (deleted)" mark of a replaced file; empty when there is no such process or
// its image cannot be read.
QString processImagePath(qint64 iPid);

// The short command name of process iPid ("/proc/<pid>/comm"); empty when
// there is no such process.
QString processCommandName(qint64 iPid);

// True when iPid names a running process whose image is the same executable as
// the one of process iOwnPid. When the other process's image cannot be read
// (another user's process) the command names are compared instead.
bool isProcessOfSameImage(qint64 iPid, qint64 iOwnPid);
