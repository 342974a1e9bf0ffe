#pragma once

// Registers every feature's kinds, as the program does at start, for tests
// that drive the whole program in their own process. Header only: the tests
// that include it link the features.

#include "deviceitems/registerdeviceitems.h"
#include "dlt/registerdlt.h"
#include "regex/registerregex.h"
#include "script/registerscript.h"
#include "testobjects/registertestobjects.h"
#include "translator/registertranslator.h"
#include "viewers/registerviewers.h"
#include "zema/registerzema.h"

inline void registerAllFeatures()
{
    registerDeviceItems();
    registerDlt();
    registerRegex();
    registerScript();
    registerTestObjects();
    registerTranslator();
    registerViewers();
    registerZema();
}
