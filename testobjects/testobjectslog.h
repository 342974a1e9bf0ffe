#pragma once

#include <QLoggingCategory>

// Trace lines of the testobjects library ("norvex.testobjects"). The program turns the debug
// level off when no log file takes it, so those lines are not even formatted.
Q_DECLARE_LOGGING_CATEGORY(lcTestObjects)
