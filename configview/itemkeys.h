#pragma once

#include <QString>

// Keys of an item's placement group ("ConfigItem<n>") in the project file, and
// of a window's geometry.
struct ItemKeys
{
    static inline const QString Title = QStringLiteral("Title");
    static inline const QString ItemName = QStringLiteral("ItemName");
    static inline const QString ItemType = QStringLiteral("ItemType");
    static inline const QString Position = QStringLiteral("Position");
    static inline const QString TitlePosition = QStringLiteral("TitlePosition");
    // Settings keys of the targets; an inactive line adds ".inactive".
    static inline const QString TargetItem = QStringLiteral("TargetItem");
    static inline const QString Geometry = QStringLiteral("Geometry");
};
