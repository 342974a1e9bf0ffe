/*
 * Keeps one process-wide table of item kinds in which a kind's number is its index, and answers
 * lookups by number or by type text. addKind writes a row first; registerKind and unregisterKind
 * then only change the creator of a row that is already there. Rows are never removed, so a
 * pointer from kind() stays valid, though adding a fixed kind again rewrites the row behind it.
 */
#include "configview/configitemfactory.h"

#include <algorithm>
#include <deque>

// A deque, so that the kinds a feature adds leave the rows' addresses as they are.
using KindTable = std::deque<ConfigItemKind>;

// The fixed numbers 1 to 16; their rows are empty until their features add them.
constexpr size_t kStandardKinds = 17;

static KindTable &kindTable()
{
    static KindTable table(kStandardKinds);
    return table;
}

// A row a feature added.
static bool inTable(ConfigItem::ItemType eItemType)
{
    // The checks run in this order because a number must be known to be positive and within the
    // table before it may serve as an index.
    return eItemType > ConfigItem::IT_INVALID && size_t(eItemType) < kindTable().size()
        && !kindTable()[size_t(eItemType)].strItemType.isEmpty();
}

bool ConfigItemFactory::hasItemClass(ConfigItem::ItemType eItemType)
{
    return inTable(eItemType) && kindTable()[size_t(eItemType)].bItemClass;
}

bool ConfigItemFactory::registerKind(ConfigItem::ItemType eItemType, ConfigItemCreator creator)
{
    if (!hasItemClass(eItemType) || !creator)
        return false;
    kindTable()[size_t(eItemType)].creator = std::move(creator);
    return true;
}

void ConfigItemFactory::unregisterKind(ConfigItem::ItemType eItemType)
{
    if (hasItemClass(eItemType))
        kindTable()[size_t(eItemType)].creator = nullptr;
}

ConfigItem::ItemType ConfigItemFactory::addKind(ConfigItemKind kind)
{
    if (kind.strItemType.isEmpty() || kind.strNameBase.isEmpty())
        return ConfigItem::IT_INVALID;
    KindTable &t = kindTable();
    // Looked up before anything is written, as a type text may stand in one row only.
    const ConfigItemKind *pSameType = ConfigItemFactory::kind(kind.strItemType);
    if (kind.eItemType > ConfigItem::IT_INVALID && size_t(kind.eItemType) < kStandardKinds) {
        ConfigItemKind &row = t[size_t(kind.eItemType)];
        // Adding number 3 with a text that row 5 holds is refused; with the text row 3 itself
        // holds, it goes on.
        if (pSameType && pSameType != &row)
            return ConfigItem::IT_INVALID;
        if (!row.strItemType.isEmpty() && row.strItemType != kind.strItemType)
            return ConfigItem::IT_INVALID;
        // The row again without a creator keeps the one registered.
        if (!kind.bItemClass)
            kind.creator = nullptr;
        else if (!kind.creator)
            kind.creator = row.creator;
        row = std::move(kind);
        return row.eItemType;
    }
    if (!kind.creator || !kind.bItemClass || pSameType)
        return ConfigItem::IT_INVALID;
    // The number is the index the row is about to get: the table starts with rows 0 to 16, so the
    // first kind added here becomes 17, the next 18.
    kind.eItemType = ConfigItem::ItemType(t.size());
    t.push_back(std::move(kind));
    return t.back().eItemType;
}

const ConfigItemKind *ConfigItemFactory::kind(const QString &strItemType)
{
    if (strItemType.isEmpty())
        return nullptr;
    for (const ConfigItemKind &k : kindTable()) {
        if (k.strItemType == strItemType)
            return &k;
    }
    return nullptr;
}

const ConfigItemKind *ConfigItemFactory::kind(ConfigItem::ItemType eItemType)
{
    if (!inTable(eItemType))
        return nullptr;
    return &kindTable()[size_t(eItemType)];
}

QList<ConfigItemKind> ConfigItemFactory::kinds()
{
    QList<ConfigItemKind> lKinds;
    for (const ConfigItemKind &k : kindTable()) {
        if (!k.strItemType.isEmpty())
            lKinds.append(k);
    }
    return lKinds;
}

QList<ConfigItemKind> ConfigItemFactory::menuKinds()
{
    QList<ConfigItemKind> lKinds;
    for (const ConfigItemKind &k : kindTable()) {
        if (!k.strItemType.isEmpty() && !k.strMenuText.isEmpty())
            lKinds.append(k);
    }
    // Stable, so kinds with equal positions stay in number order.
    std::stable_sort(lKinds.begin(), lKinds.end(), [](const ConfigItemKind &a, const ConfigItemKind &b) {
        return a.iMenuPosition < b.iMenuPosition;
    });
    return lKinds;
}
