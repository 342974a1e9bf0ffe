#pragma once

// Registers every feature library's item and window kinds: the program does
// it first thing, and tests that drive the whole program in their own process
// do the same. Header only, for the executable and those tests, which link
// the features; the shell's library never includes it.

#include "deviceitems/registerdeviceitems.h"
#include "dlt/registerdlt.h"
#include "regex/registerregex.h"
#include "script/registerscript.h"
#include "testobjects/registertestobjects.h"
#include "translator/registertranslator.h"
#include "viewers/registerviewers.h"
#include "zema/registerzema.h"

inline void registerFeatures()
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
