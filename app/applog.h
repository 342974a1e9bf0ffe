#pragma once

#include <QLoggingCategory>

// Trace lines of the app library ("norvex.app"). The program turns the debug
// level off when no log file takes it, so those lines are not even formatted.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
