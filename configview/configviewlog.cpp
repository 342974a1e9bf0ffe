/*
 * Defines the logging category that the qCDebug lines of these sources use.
 */
#include "configview/configviewlog.h"

Q_LOGGING_CATEGORY(lcShell, "norvex.shell")
