#pragma once

#include "core/settings.h"

#include <QStringList>
#include <QVariant>

// Reading back what the code under test wrote into an INI file.

// The value of "Group/Key" (invalid when missing).
inline QVariant iniValue(const QString &strFile, const QString &strKey)
{
    return Settings(strFile, QSettings::IniFormat).value(strKey);
}

inline QVariant iniValue(const QString &strFile, const QString &strGroup, const QString &strKey)
{
    return iniValue(strFile, strGroup + QLatin1Char('/') + strKey);
}

// The direct keys of a group, sorted.
inline QStringList iniKeys(const QString &strFile, const QString &strGroup)
{
    Settings settings(strFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    QStringList lKeys = settings.childKeys();
    lKeys.sort();
    return lKeys;
}
