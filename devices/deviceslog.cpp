/*
 * Defines the log category of the devices library and composes the device labels used in its
 * traces.
 */
#include "devices/deviceslog.h"

Q_LOGGING_CATEGORY(lcDevices, "norvex.devices")

QString deviceTraceName(const QString &strTitle, const QString &strKey)
{
    if (strTitle.isEmpty() || strTitle == strKey)
        return strKey;
    return QStringLiteral("%1 (%2)").arg(strTitle, strKey);
}
