#include "configview/configitemfactory.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

using KindTable = std::array<ConfigItemKind, 17>;

static KindTable &kindTable()
{
    static KindTable table = [] {
        enum : unsigned { Named = 1, Fronts = 2, Feeds = 4 };
        struct Row
        {
            const char *pszType;
            const char *pszNameBase;
            const char *pszMenuText;
            const char *pszPicture;
            const char *pszNewSlot;
            int iMenuPosition;
            unsigned flags;
        };
        static const Row rows[17] = {
            {"", "", nullptr, nullptr, nullptr, -1, 0},
            {"ComObject", "ComDevice", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &ComObject"),
             "./images/unspecified-comdevice.png", "slotNewComObject", 0, Fronts | Feeds},
            {"FilterObject", "Filter", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &FilterObject"),
             "./images/filter.png", "slotNewFilterObject", 9, 0},
            {"EditorObject", "Editor", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &EditorObject"),
             "./images/editor.png", "slotNewEditorObject", 10, 0},
            {"SimObject", "SimObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &ScriptObject"),
             "./images/script.png", "slotNewScriptObject", 11, Fronts | Feeds},
            {"LogViewerObject", "LogViewer", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New Log&Viewer"),
             "./images/logviewer.png", "slotNewLogViewer", 13, Named},
            {"TraceViewerObject", "TraceViewer", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TraceViewer"),
             "./images/logviewer.png", "slotNewTraceViewer", 12, Named},
            {"UserInterfaceObject", "UserInterface", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &UserInterface"),
             "./images/userinterface.png", "slotNewUserInterface", 15, Named},
            {"PlotterObject", "PlotterObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &Plotter"),
             "./images/plotter.png", "slotNewPlotter", 6, Named},
            {"OptolyzerObject", "OptolyzerObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New Opto&lyzerObject"),
             "./images/optolyzerg2.png", "slotNewOptolyzerObject", 3, Fronts | Feeds},
            {"MostObject", "MostObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &MostObject"),
             "./images/mostsg.png", "slotNewMostObject", 4, 0},
            {"ZemaCanObject", "ZemaCanObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &ZemaCanObject"),
             "./images/zemacan.png", "slotNewZemaCanObject", 2, Fronts | Feeds},
            {"DltObject", "Dlt", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &DltObject"),
             "./images/dltsg.png", "slotNewDltObject", 5, 0},
            // The audio item only listens to its worker.
            {"AudioObject", "AudioObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &AudioObject"),
             "./images/audio-card.png", "slotNewAudioObject", 1, Fronts},
            {"TestObject", "TestObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TestObject"),
             "./images/testobject.png", "slotNewTestObject", 7, 0},
            {"TranslatorObject", "TranslatorObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TranslatorObject"),
             "./images/translatorobject.png", "slotNewTranslatorObject", 8, 0},
            {"TerminalObject", "TerminalObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TerminalObject"),
             "./images/terminal.png", "slotNewTerminalObject", 14, 0},
        };
        KindTable t;
        for (int i = 0; i < 17; ++i) {
            const Row &row = rows[i];
            ConfigItemKind &k = t[i];
            k.strItemType = QString::fromLatin1(row.pszType);
            k.eItemType = ConfigItem::ItemType(i);
            k.strNameBase = QString::fromLatin1(row.pszNameBase);
            k.strMenuText = QString::fromLatin1(row.pszMenuText);
            k.strPicture = QString::fromLatin1(row.pszPicture);
            k.strNewSlot = QString::fromLatin1(row.pszNewSlot);
            k.iMenuPosition = row.iMenuPosition;
            k.bNamedWhenNew = row.flags & Named;
            k.bFrontsWorker = row.flags & Fronts;
            k.bFeedsWorker = row.flags & Feeds;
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

QList<ConfigItemKind> ConfigItemFactory::menuKinds()
{
    QList<ConfigItemKind> lKinds;
    for (const ConfigItemKind &k : kindTable()) {
        if (!k.strMenuText.isEmpty())
            lKinds.append(k);
    }
    std::sort(lKinds.begin(), lKinds.end(), [](const ConfigItemKind &a, const ConfigItemKind &b) {
        return a.iMenuPosition < b.iMenuPosition;
    });
    return lKinds;
}
