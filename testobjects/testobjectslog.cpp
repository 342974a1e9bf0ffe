/*
 * Defines the logging category that the library's trace lines go through.
 */
#include "testobjects/testobjectslog.h"

Q_LOGGING_CATEGORY(lcTestObjects, "norvex.testobjects")
