#pragma once

// A feature of the tests' own: two item kinds with their tool windows and
// their "New ..." entries, brought in entirely from here, the way a feature
// library's registerXxx() brings its kinds. Add tests/common/shellfixture.h to
// the test's SOURCES (moc).

#include "configview/childwindowfactory.h"
#include "configview/configitem.h"

struct ProbeKinds
{
    // "ProbeObject": named when new; its windows are read, run with the
    // simulation and closed by the project.
    ConfigItem::ItemType eProbe;
    ChildWindowFactory::WindowKind eProbeWindow;
    // "QuietProbeObject": a plain new item; the project leaves its windows alone.
    ConfigItem::ItemType eQuiet;
    ChildWindowFactory::WindowKind eQuietWindow;
};

// Adds the kinds on the first call; later calls return the same numbers.
const ProbeKinds &registerProbe();
