#include "viewers/viewerslog.h"

Q_LOGGING_CATEGORY(lcViewers, "norvex.viewers")
