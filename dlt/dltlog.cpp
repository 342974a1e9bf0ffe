/*
 * Defines the logging category that DLT trace lines are written to.
 */
#include "dlt/dltlog.h"

Q_LOGGING_CATEGORY(lcDlt, "norvex.dlt")
