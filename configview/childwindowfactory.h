#pragma once

#include <QList>
#include <QString>

#include <functional>

class ChildWindow;
class ConfigItem;
class Project;

// Builds the tool window of an item for a project; strKey is the window's
// settings group (the item's name).
using ChildWindowCreator = std::function<ChildWindow *(Project *pProject, ConfigItem *pConfigItem, QString strKey)>;

// One kind of item window, with what the project and the configuration view
// do with windows of that kind, and the creator a feature registered (empty
// until then).
struct ChildWindowKind
{
    int eKind = 0;                 // ChildWindowFactory::WindowKind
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

// The table of item window kinds. The rows of the project's seven open slots
// are fixed; each feature library registers the creators of its windows in its
// registerXxx(), which main and the tests call, and a feature may add a kind of
// its own there (addKind). The project opens every window through it. GUI
// thread only.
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

    // Registers (or replaces) the creator of a kind; false for kinds outside
    // the table and empty creators.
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

    // Adds a kind after those of the table and returns its number; the kind
    // needs a trace name, a tree type and a creator. Its number is ignored.
    // -1 when refused.
    static WindowKind addKind(ChildWindowKind kind);
    // The number of kinds, the added ones included.
    static int count();

    // The row of a kind; null outside the table.
    static const ChildWindowKind *kind(WindowKind eKind);
};
