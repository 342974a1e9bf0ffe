#pragma once

#include <QString>

#include <functional>

class QSettings;

// "Title" and "ItemName" of an item's placement group: the one place that reads
// and writes them. GUI thread only.
struct ItemIdentity
{
    QString strTitle;
    QString strItemName;

    // Reads both from the group the settings object has entered; a missing
    // title gives strDefaultTitle.
    static ItemIdentity read(const QSettings &settings, const QString &strDefaultTitle = QString());
    // The same from the group strSettingsKey of the file.
    static ItemIdentity read(const QString &strSettingsFile, const QString &strSettingsKey,
                             const QString &strDefaultTitle = QString());

    // Whether a stored "ItemName" may stay; otherwise the item gets a new one.
    using NameCheck = std::function<bool(const QString &strItemName)>;

    // Writes "Title" into the group strSettingsKey and returns "ItemName". A name
    // that fails the check (by default: an empty one) is replaced by strNameBase
    // and the first free number, and stored.
    static QString write(const QString &strSettingsFile, const QString &strSettingsKey, const QString &strTitle,
                         const QString &strNameBase, const NameCheck &keepName = NameCheck());
};

// The "ConfigItem..." group whose "ItemName" equals the name, or "".
QString getConfigItemByItemName(QString strSettingsFile, QString strItemName);
