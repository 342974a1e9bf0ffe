#pragma once

// The rows of the standard item and window kinds as their features write them,
// without the features' classes: tests register stand-ins for them.

#include "deviceitems/deviceitemkinds.h"
#include "dlt/dltkinds.h"
#include "regex/regexkinds.h"
#include "script/scriptkinds.h"
#include "testobjects/testobjectkinds.h"
#include "translator/translatorkinds.h"
#include "viewers/viewerkinds.h"
#include "zema/zemakinds.h"

inline QList<ConfigItemKind> standardItemKinds()
{
    return {comObjectKind(),       filterObjectKind(), editorObjectKind(),     simObjectKind(),
            logViewerKind(),       traceViewerKind(),  userInterfaceKind(),    plotterKind(),
            optolyzerObjectKind(), mostObjectKind(),   zemaCanObjectKind(),    dltObjectKind(),
            audioObjectKind(),     testObjectKind(),   translatorObjectKind(), terminalObjectKind()};
}

inline QList<ChildWindowKind> standardWindowKinds()
{
    return {logViewerWindowKind(),      traceViewerWindowKind(), userInterfaceWindowKind(),   plotterWindowKind(),
            terminalObjectWindowKind(), testObjectWindowKind(),  translatorObjectWindowKind()};
}

// Adds the rows; a creator registered before stays.
inline void addStandardKinds()
{
    for (const ConfigItemKind &kind : standardItemKinds())
        ConfigItemFactory::addKind(kind);
    for (const ChildWindowKind &kind : standardWindowKinds())
        ChildWindowFactory::addKind(kind);
}
