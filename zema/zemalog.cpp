/*
 * Defines the logging category for the board classes' debug output.
 */
#include "zema/zemalog.h"

Q_LOGGING_CATEGORY(lcZema, "norvex.zema")
