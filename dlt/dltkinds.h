/*
 * Ties the DLT item type to its name base, menu text, icon and creation slot; the text is only
 * marked for translation here.
 */
#pragma once

#include "configview/childwindowconfigviewer.h"
#include "configview/configitemfactory.h"
#include "dlt/dltitemsettings.h"

// The row of the DLT item kind.

inline ConfigItemKind dltObjectKind()
{
    return itemKindRow(ConfigItem::IT_DLTOBJECT, QStringLiteral("DltObject"), DltKeys::NameBase,
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &DltObject"),
                       QStringLiteral("./images/dltsg.png"), 5, &ChildWindowConfigViewer::slotNewDltObject, 0);
}
