#pragma once

#include <QLoggingCategory>
#include <QString>

// Trace lines of the devices library ("norvex.devices"). The program turns the debug
// level off when no log file takes it, so those lines are not even formatted.
Q_DECLARE_LOGGING_CATEGORY(lcDevices)

// How a trace names a device: its title and group ("Out (ComDevice2)"), the
// group alone when it has no title of its own.
QString deviceTraceName(const QString &strTitle, const QString &strKey);
