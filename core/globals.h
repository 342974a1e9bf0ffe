#pragma once

#include <QString>

#include <cstdio>

// Process-wide settings of the start-up. Written on the GUI thread before the event
// loop runs (g_strEditor also later, by the main window); read from any thread.

// Absolute application directory, also the working directory; base of images/,
// doc/html/ and templates/.
extern QString g_strProgramPath;
// Path of the external text editor.
extern QString g_strEditor;
// No window: message boxes become log lines, no questions are asked.
extern bool g_bDaemon;
// While set, debug and warning lines are not written to the log.
extern bool g_bLogQuiet;
// The open log (a file opened for appending, or stdout), or null.
extern FILE *g_pLogFile;
