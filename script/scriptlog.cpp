/*
 * Defines the logging category shared by the script sources, so their output can be filtered by
 * one name.
 */
#include "script/scriptlog.h"

Q_LOGGING_CATEGORY(lcScript, "norvex.script")
