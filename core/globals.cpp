/*
 * Defines the process-wide settings with their values before start-up sets them.
 */
#include "core/globals.h"

QString g_strProgramPath;
QString g_strEditor;
bool g_bDaemon = false;
bool g_bLogQuiet = true;
FILE *g_pLogFile = nullptr;
