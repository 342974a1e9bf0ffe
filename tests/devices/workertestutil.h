#pragma once

#include "core/settings.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QVariantMap>

// Writes one device group into an INI project file.
inline void writeGroup(const QString &strFile, const QString &strGroup, const QVariantMap &values)
{
    Settings settings(strFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
}

// Returns once the object's thread has handled everything posted to it before.
inline void syncWith(QObject *pObject)
{
    QMetaObject::invokeMethod(pObject, [] {}, Qt::BlockingQueuedConnection);
}

inline Message textMessage(const QString &strText, const QString &strMetadata = QString())
{
    return Message(QString(), QString(), QDateTime::currentDateTime(), strText, strMetadata);
}
