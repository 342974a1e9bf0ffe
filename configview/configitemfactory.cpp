#include "configview/configitemfactory.h"

#include "configview/childwindowconfigviewer.h"

#include <QCoreApplication>

#include <algorithm>
#include <deque>

// A deque, so that the kinds a feature adds leave the rows' addresses as they are.
using KindTable = std::deque<ConfigItemKind>;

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
            void (ChildWindowConfigViewer::*pNewSlot)();
            int iMenuPosition;
            unsigned flags;
        };
        using V = ChildWindowConfigViewer;
        static const Row rows[17] = {
            {"", "", nullptr, nullptr, nullptr, -1, 0},
            {"ComObject", "ComDevice", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &ComObject"),
             "./images/unspecified-comdevice.png", &V::slotNewComObject, 0, Fronts | Feeds},
            {"FilterObject", "Filter", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &FilterObject"),
             "./images/filter.png", &V::slotNewFilterObject, 9, 0},
            {"EditorObject", "Editor", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &EditorObject"),
             "./images/editor.png", &V::slotNewEditorObject, 10, 0},
            {"SimObject", "SimObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &ScriptObject"),
             "./images/script.png", &V::slotNewScriptObject, 11, Fronts | Feeds},
            {"LogViewerObject", "LogViewer", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New Log&Viewer"),
             "./images/logviewer.png", &V::slotNewLogViewer, 13, Named},
            {"TraceViewerObject", "TraceViewer", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TraceViewer"),
             "./images/logviewer.png", &V::slotNewTraceViewer, 12, Named},
            {"UserInterfaceObject", "UserInterface", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &UserInterface"),
             "./images/userinterface.png", &V::slotNewUserInterface, 15, Named},
            {"PlotterObject", "PlotterObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &Plotter"),
             "./images/plotter.png", &V::slotNewPlotter, 6, Named},
            {"OptolyzerObject", "OptolyzerObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New Opto&lyzerObject"),
             "./images/optolyzerg2.png", &V::slotNewOptolyzerObject, 3, Fronts | Feeds},
            {"MostObject", "MostObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &MostObject"),
             "./images/mostsg.png", &V::slotNewMostObject, 4, 0},
            {"ZemaCanObject", "ZemaCanObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &ZemaCanObject"),
             "./images/zemacan.png", &V::slotNewZemaCanObject, 2, Fronts | Feeds},
            {"DltObject", "Dlt", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &DltObject"), "./images/dltsg.png",
             &V::slotNewDltObject, 5, 0},
            // The audio item only listens to its worker.
            {"AudioObject", "AudioObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &AudioObject"),
             "./images/audio-card.png", &V::slotNewAudioObject, 1, Fronts},
            {"TestObject", "TestObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TestObject"),
             "./images/testobject.png", &V::slotNewTestObject, 7, 0},
            {"TranslatorObject", "TranslatorObject",
             QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TranslatorObject"), "./images/translatorobject.png",
             &V::slotNewTranslatorObject, 8, 0},
            {"TerminalObject", "TerminalObject", QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TerminalObject"),
             "./images/terminal.png", &V::slotNewTerminalObject, 14, 0},
        };
        KindTable t(17);
        for (int i = 0; i < 17; ++i) {
            const Row &row = rows[i];
            ConfigItemKind &k = t[i];
            k.strItemType = QString::fromLatin1(row.pszType);
            k.eItemType = ConfigItem::ItemType(i);
            k.strNameBase = QString::fromLatin1(row.pszNameBase);
            k.strMenuText = QString::fromLatin1(row.pszMenuText);
            k.strPicture = QString::fromLatin1(row.pszPicture);
            k.iMenuPosition = row.iMenuPosition;
            k.pNewSlot = row.pNewSlot;
            k.bNamedWhenNew = row.flags & Named;
            k.bFrontsWorker = row.flags & Fronts;
            k.bFeedsWorker = row.flags & Feeds;
        }
        return t;
    }();
    return table;
}

static bool inTable(ConfigItem::ItemType eItemType)
{
    return eItemType > ConfigItem::IT_INVALID && size_t(eItemType) < kindTable().size();
}

bool ConfigItemFactory::hasItemClass(ConfigItem::ItemType eItemType)
{
    return inTable(eItemType) && eItemType != ConfigItem::IT_OPTOLYZEROBJECT && eItemType != ConfigItem::IT_MOSTOBJECT;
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
    if (kind.strItemType.isEmpty() || kind.strNameBase.isEmpty() || !kind.creator
        || ConfigItemFactory::kind(kind.strItemType))
        return ConfigItem::IT_INVALID;
    KindTable &t = kindTable();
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
    std::stable_sort(lKinds.begin(), lKinds.end(), [](const ConfigItemKind &a, const ConfigItemKind &b) {
        return a.iMenuPosition < b.iMenuPosition;
    });
    return lKinds;
}
