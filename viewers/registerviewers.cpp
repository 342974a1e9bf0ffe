/*
 * Ties five item classes and five window classes to their kind rows, one factory call for each
 * class. An item and its window are registered separately, with the item row going to
 * ConfigItemFactory and the window row to ChildWindowFactory, so a new viewer with a window needs
 * both calls.
 */
#include "viewers/registerviewers.h"

#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"
#include "viewers/childwindowlogviewer.h"
#include "viewers/childwindowplotter.h"
#include "viewers/childwindowterminalobject.h"
#include "viewers/childwindowtraceviewer.h"
#include "viewers/childwindowui.h"
#include "viewers/configitemlogviewer.h"
#include "viewers/configitemplotter.h"
#include "viewers/configitemterminalobject.h"
#include "viewers/configitemtraceviewer.h"
#include "viewers/configitemui.h"
#include "viewers/viewerkinds.h"

void registerViewers()
{
    // The class and the row are matched by hand, so the two must describe the same viewer.
    ConfigItemFactory::addKind<ConfigItemLogViewer>(logViewerKind());
    ConfigItemFactory::addKind<ConfigItemTraceViewer>(traceViewerKind());
    ConfigItemFactory::addKind<ConfigItemTerminalObject>(terminalObjectKind());
    ChildWindowFactory::addKind<ChildWindowTerminalObject>(terminalObjectWindowKind());
    ConfigItemFactory::addKind<ConfigItemPlotter>(plotterKind());
    ChildWindowFactory::addKind<ChildWindowPlotter>(plotterWindowKind());
    ConfigItemFactory::addKind<ConfigItemUi>(userInterfaceKind());
    ChildWindowFactory::addKind<ChildWindowUi>(userInterfaceWindowKind());
    ChildWindowFactory::addKind<ChildWindowLogViewer>(logViewerWindowKind());
    ChildWindowFactory::addKind<ChildWindowTraceViewer>(traceViewerWindowKind());
}
