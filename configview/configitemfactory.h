#pragma once

#include "configview/configitem.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class ChildWindowConfigViewer;

// Builds an item of one kind on the view's scene and item list, from the
// settings group strSettingsKey of strSettingsFile.
using ConfigItemCreator = std::function<ConfigItem *(ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                                     QString strSettingsFile, QString strSettingsKey)>;

// One item kind: its "ItemType" text, number, the base of generated item
// names, its entry of the view's "New ..." menu, what it is to the workers,
// and the creator of its items. The feature of the kind writes its row once
// and registers it (ConfigItemFactory::addKind).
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
    // False for a kind that never has items: its "New ..." entry adds nothing.
    bool bItemClass = true;
    ConfigItemCreator creator;
};

// The row of a kind without its creator: number (1 to 16; IT_INVALID for a
// kind a feature adds), type text, name base, "New ..." entry (menu text, a
// QT_TRANSLATE_NOOP of "ChildWindowConfigViewer", picture, position, slot) and
// flags.
enum ItemKindFlag : unsigned {
    KindNamedWhenNew = 1,
    KindFrontsWorker = 2,
    KindFeedsWorker = 4,
    KindWithoutItems = 8,
};
inline ConfigItemKind itemKindRow(ConfigItem::ItemType eItemType, const QString &strItemType,
                                  const QString &strNameBase, const char *pszMenuText, const QString &strPicture,
                                  int iMenuPosition, void (ChildWindowConfigViewer::*pNewSlot)(), unsigned flags)
{
    ConfigItemKind kind;
    kind.strItemType = strItemType;
    kind.eItemType = eItemType;
    kind.strNameBase = strNameBase;
    kind.strMenuText = QString::fromLatin1(pszMenuText);
    kind.strPicture = strPicture;
    kind.iMenuPosition = iMenuPosition;
    kind.pNewSlot = pNewSlot;
    kind.bNamedWhenNew = flags & KindNamedWhenNew;
    kind.bFrontsWorker = flags & KindFrontsWorker;
    kind.bFeedsWorker = flags & KindFeedsWorker;
    kind.bItemClass = !(flags & KindWithoutItems);
    return kind;
}

// The table of item kinds. Every kind is added by its feature library in its
// registerXxx(), which main and the tests call: the kinds 1 to 16 at their
// fixed numbers, a feature's own kinds after them. GUI thread only.
class ConfigItemFactory
{
public:
    // The usual constructor of an item class as a creator.
    template <class T>
    static ConfigItemCreator creatorOf()
    {
        return [](ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                  QString strSettingsKey) -> ConfigItem * {
            return new T(pScene, pItems, strSettingsFile, strSettingsKey);
        };
    }

    // Registers (or replaces) the creator of a kind. Refused for 0, for
    // numbers no kind has and for the kinds without an item class.
    static bool registerKind(ConfigItem::ItemType eItemType, ConfigItemCreator creator);

    template <class T>
    static bool registerKind(ConfigItem::ItemType eItemType)
    {
        return registerKind(eItemType, creatorOf<T>());
    }

    static void unregisterKind(ConfigItem::ItemType eItemType);
    // False for the kinds that never have an item class: their "New ..."
    // entry adds nothing.
    static bool hasItemClass(ConfigItem::ItemType eItemType);

    // Adds a kind and returns its number; the kind needs a type text and a
    // name base. A kind numbered 1 to 16 takes that place (again, with the
    // same type text; without a creator until one is registered); any other
    // number is ignored and the kind goes after the others, with a type text
    // no kind has and a creator. IT_INVALID when refused.
    static ConfigItem::ItemType addKind(ConfigItemKind kind);

    // addKind of the row with the creator of an item class.
    template <class T>
    static ConfigItem::ItemType addKind(ConfigItemKind kind)
    {
        kind.creator = creatorOf<T>();
        return addKind(std::move(kind));
    }

    // The kind of a type text (exact, case-sensitive) or number; null when
    // there is none.
    static const ConfigItemKind *kind(const QString &strItemType);
    static const ConfigItemKind *kind(ConfigItem::ItemType eItemType);

    // Every kind added, in number order.
    static QList<ConfigItemKind> kinds();
    // The kinds of the view's "New ..." menu, in menu order; the view shows
    // a kind with an item class but no creator registered disabled.
    static QList<ConfigItemKind> menuKinds();
};
