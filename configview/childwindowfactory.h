#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class ChildWindow;
class ConfigItem;
struct ConfigItemKind;
class Project;

// Builds the tool window of an item for a project; strKey is the window's
// settings group (the item's name).
using ChildWindowCreator = std::function<ChildWindow *(Project *pProject, ConfigItem *pConfigItem, QString strKey)>;

// One kind of item window, with what the project and the configuration view
// do with windows of that kind, and the creator of its windows. The feature of
// the kind registers it (ChildWindowFactory::addKind).
struct ChildWindowKind
{
    int eKind = -1; // ChildWindowFactory::WindowKind
    QString strOpenName;           // "openLogViewer": name of the project's open slot
    QString strTreeType;           // column 1 of the window's project-tree entry
    QString strIcon;               // picture of that entry
    bool bReadSettings = false;    // re-read when the project reads its settings
    bool bSimulation = false;      // started and stopped with the project's simulation
    bool bClosedByProject = false; // closed by the project's close-window slot
    // The view's open-by-number slot: old numbered group, item type and name
    // base (empty for a kind a feature added: it has no such slot).
    QString strGroupFormat;
    QString strItemType;
    QString strNameBase;
    ChildWindowCreator creator;
};

// The table of item window kinds. Every kind is added by its feature library
// in its registerXxx(), which main and the tests call: the kinds of the
// project's seven open slots at their fixed numbers, a feature's own kinds
// after them. The project opens every window through it. GUI thread only.
class ChildWindowFactory
{
public:
    // The kinds of the project's open slots; added kinds follow WK_COUNT.
    enum WindowKind : int {
        WK_LOGVIEWER,
        WK_TRACEVIEWER,
        WK_USERINTERFACE,
        WK_PLOTTER,
        WK_TERMINALOBJECT,
        WK_TESTOBJECT,
        WK_TRANSLATOROBJECT,
        WK_COUNT
    };

    // Registers (or replaces) the creator of a kind; false for kinds not added
    // and empty creators.
    static bool registerKind(WindowKind eKind, ChildWindowCreator creator);

    // For a window class with the usual static T::create(Project*, ConfigItem*, QString).
    template <class T>
    static bool registerKind(WindowKind eKind)
    {
        return registerKind(eKind, [](Project *pProject, ConfigItem *pConfigItem, QString strKey) -> ChildWindow * {
            return T::create(pProject, pConfigItem, strKey);
        });
    }

    static void unregisterKind(WindowKind eKind);

    // Adds a kind and returns its number; the kind needs a trace name and a
    // tree type. A kind numbered below WK_COUNT takes that place (again, with
    // the same trace name; without a creator until one is registered); any
    // other number is ignored and the kind goes after the others, with a
    // creator. -1 when refused.
    static WindowKind addKind(ChildWindowKind kind);

    // addKind of the row with the creator of a window class.
    template <class T>
    static WindowKind addKind(ChildWindowKind kind)
    {
        kind.creator = [](Project *pProject, ConfigItem *pConfigItem, QString strKey) -> ChildWindow * {
            return T::create(pProject, pConfigItem, strKey);
        };
        return addKind(std::move(kind));
    }

    // The row of a standard kind that its window class fronts: the window of the
    // items of itemKind, trace name strOpenName ("openLogViewer") and flags.
    enum KindFlag : unsigned { ReadSettings = 1, Simulation = 2, ClosedByProject = 4 };
    static ChildWindowKind standardKind(WindowKind eKind, const ConfigItemKind &itemKind, const QString &strOpenName,
                                        unsigned flags);

    // The number of kinds, the added ones included.
    static int count();

    // The row of a kind; null outside the table. A standard kind not added yet
    // has an empty row.
    static const ChildWindowKind *kind(WindowKind eKind);
};
