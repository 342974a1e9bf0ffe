#include "viewers/registerviewers.h"

#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"
#include "viewers/childwindowlogviewer.h"
#include "viewers/childwindowtraceviewer.h"
#include "viewers/configitemlogviewer.h"
#include "viewers/configitemtraceviewer.h"

void registerViewers()
{
    ConfigItemFactory::registerKind<ConfigItemLogViewer>(ConfigItem::IT_LOGVIEWEROBJECT);
    ConfigItemFactory::registerKind<ConfigItemTraceViewer>(ConfigItem::IT_TRACEVIEWEROBJECT);
    ChildWindowFactory::registerKind<ChildWindowLogViewer>(ChildWindowFactory::WK_LOGVIEWER);
    ChildWindowFactory::registerKind<ChildWindowTraceViewer>(ChildWindowFactory::WK_TRACEVIEWER);
}
