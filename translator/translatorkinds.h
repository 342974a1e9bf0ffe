/*
 * Builds the rows that describe the translator's configuration item and its child window; the
 * window row is made from the item row, so a change to the item reaches both.
 */
#pragma once

#include "configview/childwindowconfigviewer.h"
#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"

// The row of the translator item kind and of its window.

inline ConfigItemKind translatorObjectKind()
{
    // QT_TRANSLATE_NOOP only marks the menu text; it must be looked up in the same context.
    return itemKindRow(
        ConfigItem::IT_TRANSLATOROBJECT, QStringLiteral("TranslatorObject"), QStringLiteral("TranslatorObject"),
        QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TranslatorObject"),
        QStringLiteral("./images/translatorobject.png"), 8, &ChildWindowConfigViewer::slotNewTranslatorObject, 0);
}

inline ChildWindowKind translatorObjectWindowKind()
{
    return ChildWindowFactory::standardKind(ChildWindowFactory::WK_TRANSLATOROBJECT, translatorObjectKind(),
                                            QStringLiteral("openTranslatorObject"), 0);
}
