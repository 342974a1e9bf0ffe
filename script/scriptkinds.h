/*
 * Builds the table row for simulation items, joining their type, names, icon and creating slot;
 * the menu text is only marked for translation here and is returned untranslated.
 */
#pragma once

#include "configview/childwindowconfigviewer.h"
#include "configview/configitemfactory.h"
#include "script/scriptkeys.h"

// The row of the simulation item kind.

inline ConfigItemKind simObjectKind()
{
    return itemKindRow(ConfigItem::IT_SIMOBJECT, QStringLiteral("SimObject"), ScriptKeys::SimObjectNameBase,
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &ScriptObject"),
                       QStringLiteral("./images/script.png"), 11, &ChildWindowConfigViewer::slotNewScriptObject,
                       KindFrontsWorker | KindFeedsWorker);
}
