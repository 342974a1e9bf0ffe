#include "devices/deviceslog.h"

Q_LOGGING_CATEGORY(lcDevices, "norvex.devices")
