#include "configview/configitemfactory.h"

#include <array>

using KindTable = std::array<ConfigItemKind, 17>;

static KindTable &kindTable()
{
    static KindTable table = [] {
        struct Row { const char *pszType; const char *pszNameBase; };
        static const Row rows[17] = {
            {"", ""},
            {"ComObject", "ComDevice"},
            {"FilterObject", "Filter"},
            {"EditorObject", "Editor"},
            {"SimObject", "SimObject"},
            {"LogViewerObject", "LogViewer"},
            {"TraceViewerObject", "TraceViewer"},
            {"UserInterfaceObject", "UserInterface"},
            {"PlotterObject", "PlotterObject"},
            {"OptolyzerObject", "OptolyzerObject"},
            {"MostObject", "MostObject"},
            {"ZemaCanObject", "ZemaCanObject"},
            {"DltObject", "Dlt"},
            {"AudioObject", "AudioObject"},
            {"TestObject", "TestObject"},
            {"TranslatorObject", "TranslatorObject"},
            {"TerminalObject", "TerminalObject"},
        };
        KindTable t;
        for (int i = 0; i < 17; ++i) {
            t[i].strItemType = QString::fromLatin1(rows[i].pszType);
            t[i].eItemType = ConfigItem::ItemType(i);
            t[i].strNameBase = QString::fromLatin1(rows[i].pszNameBase);
        }
        return t;
    }();
    return table;
}

static bool hasItemClass(ConfigItem::ItemType eItemType)
{
    return eItemType > ConfigItem::IT_INVALID && eItemType <= ConfigItem::IT_TERMINALOBJECT
        && eItemType != ConfigItem::IT_OPTOLYZEROBJECT && eItemType != ConfigItem::IT_MOSTOBJECT;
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
    if (eItemType <= ConfigItem::IT_INVALID || eItemType > ConfigItem::IT_TERMINALOBJECT)
        return nullptr;
    return &kindTable()[size_t(eItemType)];
}

QList<ConfigItemKind> ConfigItemFactory::kinds()
{
    const KindTable &t = kindTable();
    return QList<ConfigItemKind>(t.begin() + 1, t.end());
}
