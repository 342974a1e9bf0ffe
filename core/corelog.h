#pragma once

#include <QLoggingCategory>

// Trace lines of the core library ("norvex.core"). The program turns the debug
// level off when no log file takes it, so those lines are not even formatted.
Q_DECLARE_LOGGING_CATEGORY(lcCore)

// An information line: on the output, where it is seen without a log file,
// and in the log file too when that is another stream, so the log tells the
// whole story. Any thread.
void logInformation(const QLoggingCategory &category, const QString &strLine);
