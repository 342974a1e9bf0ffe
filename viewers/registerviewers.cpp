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

void registerViewers()
{
    ConfigItemFactory::registerKind<ConfigItemLogViewer>(ConfigItem::IT_LOGVIEWEROBJECT);
    ConfigItemFactory::registerKind<ConfigItemTraceViewer>(ConfigItem::IT_TRACEVIEWEROBJECT);
    ConfigItemFactory::registerKind<ConfigItemTerminalObject>(ConfigItem::IT_TERMINALOBJECT);
    ChildWindowFactory::registerKind<ChildWindowTerminalObject>(ChildWindowFactory::WK_TERMINALOBJECT);
    ConfigItemFactory::registerKind<ConfigItemPlotter>(ConfigItem::IT_PLOTTEROBJECT);
    ChildWindowFactory::registerKind<ChildWindowPlotter>(ChildWindowFactory::WK_PLOTTER);
    ConfigItemFactory::registerKind<ConfigItemUi>(ConfigItem::IT_USERINTERFACEOBJECT);
    ChildWindowFactory::registerKind<ChildWindowUi>(ChildWindowFactory::WK_USERINTERFACE);
    ChildWindowFactory::registerKind<ChildWindowLogViewer>(ChildWindowFactory::WK_LOGVIEWER);
    ChildWindowFactory::registerKind<ChildWindowTraceViewer>(ChildWindowFactory::WK_TRACEVIEWER);
}
