/*
 * Defines the logging category through which the device panels and pickers trace.
 */
#include "deviceitems/deviceitemslog.h"

Q_LOGGING_CATEGORY(lcDeviceItems, "norvex.deviceitems")
