/*
 * Describes the board item to the configuration view as one row: its type and name, menu text,
 * icon, the slot that creates it and its worker flags.
 */
#pragma once

#include "configview/childwindowconfigviewer.h"
#include "configview/configitemfactory.h"

// The row of the I/O board item kind.

inline ConfigItemKind zemaCanObjectKind()
{
    return itemKindRow(ConfigItem::IT_ZEMACANOBJECT, QStringLiteral("ZemaCanObject"), QStringLiteral("ZemaCanObject"),
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &ZemaCanObject"),
                       QStringLiteral("./images/zemacan.png"), 2, &ChildWindowConfigViewer::slotNewZemaCanObject,
                       KindFrontsWorker | KindFeedsWorker);
}
