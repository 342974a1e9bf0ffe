#pragma once

#include <QString>

// Leaves a local socket file at the path whose server is gone, as a crashed
// server does: a connect to it is refused. False when it could not be made.
bool createStaleSocketFile(const QString &strPath);
