/*
 * Defines the logging category that log filter rules address as norvex.regex.
 */
#include "regex/regexlog.h"

Q_LOGGING_CATEGORY(lcRegex, "norvex.regex")
