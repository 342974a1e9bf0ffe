/*
 * Builds the descriptive rows that registerViewers() hands to the factories. Five functions
 * describe project items, and five more describe their windows by calling the matching item
 * function and adding a window kind, an open text and flags. A change to an item row therefore
 * also reaches the row its window is built from. The functions are inline because the header may
 * be included by several sources, and they read the key strings when called, not during static
 * initialization.
 */
#pragma once

#include "configview/childwindowconfigviewer.h"
#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"
#include "viewers/plotterkeys.h"
#include "viewers/terminalkeys.h"
#include "viewers/uikeys.h"
#include "viewers/viewerkeys.h"

// The rows of the viewer item kinds and of their windows: the one place their
// type texts, name bases, menu entries and pictures are written.

inline ConfigItemKind logViewerKind()
{
    // QT_TRANSLATE_NOOP only marks the menu text for the translation tools and yields it
    // untranslated. A later lookup must use the same context, "ChildWindowConfigViewer", to find
    // the translation. The ampersand marks the letter after it as the menu mnemonic, here V.
    return itemKindRow(ConfigItem::IT_LOGVIEWEROBJECT, QStringLiteral("LogViewerObject"), ViewerKeys::LogViewerNameBase,
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New Log&Viewer"), ViewerKeys::LogViewerPicture, 13,
                       &ChildWindowConfigViewer::slotNewLogViewer, KindNamedWhenNew);
}

inline ConfigItemKind traceViewerKind()
{
    // Shares the log viewer's picture; the type text, name base, number and slot are its own.
    return itemKindRow(ConfigItem::IT_TRACEVIEWEROBJECT, QStringLiteral("TraceViewerObject"),
                       ViewerKeys::TraceViewerNameBase,
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TraceViewer"), ViewerKeys::LogViewerPicture,
                       12, &ChildWindowConfigViewer::slotNewTraceViewer, KindNamedWhenNew);
}

inline ConfigItemKind userInterfaceKind()
{
    return itemKindRow(ConfigItem::IT_USERINTERFACEOBJECT, QStringLiteral("UserInterfaceObject"), UiKeys::NameBase,
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &UserInterface"), UiKeys::Picture, 15,
                       &ChildWindowConfigViewer::slotNewUserInterface, KindNamedWhenNew);
}

inline ConfigItemKind plotterKind()
{
    return itemKindRow(ConfigItem::IT_PLOTTEROBJECT, QStringLiteral("PlotterObject"), PlotterKeys::NameBase,
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &Plotter"), PlotterKeys::Picture, 6,
                       &ChildWindowConfigViewer::slotNewPlotter, KindNamedWhenNew);
}

inline ConfigItemKind terminalObjectKind()
{
    // The last argument is 0 here, where the other four item rows pass KindNamedWhenNew.
    return itemKindRow(ConfigItem::IT_TERMINALOBJECT, QStringLiteral("TerminalObject"), TerminalKeys::NameBase,
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TerminalObject"), TerminalKeys::Picture, 14,
                       &ChildWindowConfigViewer::slotNewTerminalObject, 0);
}

inline ChildWindowKind logViewerWindowKind()
{
    // The item row is built anew and passed in whole, so its texts need not be repeated for the
    // window. The flags are joined bitwise, and this pair is the set that four of the five windows
    // use.
    return ChildWindowFactory::standardKind(ChildWindowFactory::WK_LOGVIEWER, logViewerKind(),
                                            QStringLiteral("openLogViewer"),
                                            ChildWindowFactory::ReadSettings | ChildWindowFactory::ClosedByProject);
}

inline ChildWindowKind traceViewerWindowKind()
{
    return ChildWindowFactory::standardKind(ChildWindowFactory::WK_TRACEVIEWER, traceViewerKind(),
                                            QStringLiteral("openTraceViewer"),
                                            ChildWindowFactory::ReadSettings | ChildWindowFactory::ClosedByProject);
}

inline ChildWindowKind userInterfaceWindowKind()
{
    // The one window row that adds the Simulation flag to the usual two.
    return ChildWindowFactory::standardKind(
        ChildWindowFactory::WK_USERINTERFACE, userInterfaceKind(), QStringLiteral("openUserInterface"),
        ChildWindowFactory::ReadSettings | ChildWindowFactory::Simulation | ChildWindowFactory::ClosedByProject);
}

inline ChildWindowKind plotterWindowKind()
{
    return ChildWindowFactory::standardKind(ChildWindowFactory::WK_PLOTTER, plotterKind(),
                                            QStringLiteral("openPlotter"),
                                            ChildWindowFactory::ReadSettings | ChildWindowFactory::ClosedByProject);
}

inline ChildWindowKind terminalObjectWindowKind()
{
    // The window flags are separate from the item's own: the terminal item passes 0, yet its
    // window carries the same pair as the log viewer's.
    return ChildWindowFactory::standardKind(ChildWindowFactory::WK_TERMINALOBJECT, terminalObjectKind(),
                                            QStringLiteral("openTerminalObject"),
                                            ChildWindowFactory::ReadSettings | ChildWindowFactory::ClosedByProject);
}
