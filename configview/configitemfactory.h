#pragma once

#include "configview/configitem.h"

#include <QList>
#include <QString>

#include <functional>

class ChildWindowConfigViewer;

// Builds an item of one kind on the view's scene and item list, from the
// settings group strSettingsKey of strSettingsFile.
using ConfigItemCreator = std::function<ConfigItem *(ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                                     QString strSettingsFile, QString strSettingsKey)>;

// One item kind: its "ItemType" text, number, the base of generated item
// names, its entry of the view's "New ..." menu, what it is to the workers,
// and the creator a feature registered (empty until then).
struct ConfigItemKind
{
    QString strItemType;
    ConfigItem::ItemType eItemType = ConfigItem::IT_INVALID;
    QString strNameBase;
    // The view's "New ..." entry: text, picture and place (entries sort by
    // it); no text: not in the menu. The entry runs the view's slot of the
    // kind, or makes the item itself when the kind has none.
    QString strMenuText;
    QString strPicture;
    int iMenuPosition = -1;
    void (ChildWindowConfigViewer::*pNewSlot)() = nullptr;
    // A new item takes a generated name and title ("<name base><n>") at once.
    bool bNamedWhenNew = false;
    // The item stands for a worker of the registry (device, simulation, board).
    bool bFrontsWorker = false;
    // The item also passes its messages on to that worker.
    bool bFeedsWorker = false;
    ConfigItemCreator creator;
};

// The table of item kinds. The kinds 1 to 16 are fixed; each feature library
// registers the creators of its kinds in its registerXxx(), which main and the
// tests call, and a feature may add a kind of its own there (addKind). GUI
// thread only.
class ConfigItemFactory
{
public:
    // Registers (or replaces) the creator of a kind. Refused for 0, for kinds
    // outside the table and for the kinds that have no item class (9, 10).
    static bool registerKind(ConfigItem::ItemType eItemType, ConfigItemCreator creator);

    template <class T>
    static bool registerKind(ConfigItem::ItemType eItemType)
    {
        return registerKind(eItemType, [](ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                          QString strSettingsKey) -> ConfigItem * {
            return new T(pScene, pItems, strSettingsFile, strSettingsKey);
        });
    }

    static void unregisterKind(ConfigItem::ItemType eItemType);
    // False for the kinds that never have an item class (9, 10): their "New ..."
    // entry adds nothing.
    static bool hasItemClass(ConfigItem::ItemType eItemType);

    // Adds a kind after those of the table and returns its number; the kind
    // needs a type text no other kind has, a name base and a creator. Its
    // number is ignored. IT_INVALID when refused.
    static ConfigItem::ItemType addKind(ConfigItemKind kind);

    // The kind of a type text (exact, case-sensitive) or number; null when
    // there is none.
    static const ConfigItemKind *kind(const QString &strItemType);
    static const ConfigItemKind *kind(ConfigItem::ItemType eItemType);

    // Every kind of the table, registered or not, in number order.
    static QList<ConfigItemKind> kinds();
    // The kinds of the view's "New ..." menu, in menu order.
    static QList<ConfigItemKind> menuKinds();
};
