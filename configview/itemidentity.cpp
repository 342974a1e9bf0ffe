/*
 * Reads and writes the title and the name that tie an item's placement group to the group named
 * after the item. The title is stored at each write, while a name that passes the check is kept,
 * so the link stays stable when an item is retitled. getConfigItemByItemName follows the link
 * backwards, from name to placement group.
 */
#include "configview/itemidentity.h"
#include "configview/configviewlog.h"

#include "configview/itemkeys.h"
#include "core/settings.h"

#include <QDebug>

ItemIdentity ItemIdentity::read(const QSettings &settings, const QString &strDefaultTitle)
{
    ItemIdentity identity;
    // A text with commas reads as a list: read back as the one text it is.
    identity.strTitle = readString(settings, ItemKeys::Title, strDefaultTitle);
    identity.strItemName = readString(settings, ItemKeys::ItemName);
    return identity;
}

ItemIdentity ItemIdentity::read(const QString &strSettingsFile, const QString &strSettingsKey,
                                const QString &strDefaultTitle)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strSettingsKey);
    return read(settings, strDefaultTitle);
}

QString ItemIdentity::write(const QString &strSettingsFile, const QString &strSettingsKey, const QString &strTitle,
                            const QString &strNameBase, const NameCheck &keepName)
{
    QString strItemName;
    {
        Settings settings(strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(strSettingsKey);
        settings.setValue(ItemKeys::Title, strTitle);
        strItemName = settings.value(ItemKeys::ItemName).toString();
    }
    // Without a check, an empty name is the sole reason for a new one; a caller's check may also
    // turn down a name that is set.
    const bool bKeep = keepName ? keepName(strItemName) : !strItemName.isEmpty();
    if (!bKeep) {
        // The scope above has ended its Settings object before the file is searched for a free
        // number.
        strItemName = getNextUnusedGroup(strSettingsFile, strNameBase);
        Settings settings(strSettingsFile, QSettings::IniFormat);
        settings.setValue(strSettingsKey + QLatin1Char('/') + ItemKeys::ItemName, strItemName);
    }
    return strItemName;
}

QString getConfigItemByItemName(QString strSettingsFile, QString strItemName)
{
    qCDebug(lcShell).noquote().nospace() << "getConfigItemByItemName: strSettingsFile=" << strSettingsFile
                                 << ", strItemName=" << strItemName;
    const QStringList lGroups = getGroupsWithPrefix(strSettingsFile, QStringLiteral("ConfigItem"));
    Settings settings(strSettingsFile, QSettings::IniFormat);
    for (const QString &strGroup : lGroups) {
        settings.beginGroup(strGroup);
        const QString strName = ItemIdentity::read(settings).strItemName;
        // Groups nest: without this, the next beginGroup would lead to ConfigItem1/ConfigItem2.
        settings.endGroup();
        // The first group in the list wins when two carry the same name.
        if (strName == strItemName)
            return strGroup;
    }
    return QString();
}
