/*
 * Defines the logging category object that lcPlatform messages go through.
 */
#include "devices/platform/platformlog.h"

Q_LOGGING_CATEGORY(lcPlatform, "norvex.platform")
