/*
 * Builds the rows that describe the test item kind and its window. The window's row is made from
 * the item's row, so both share one set of names, icon and menu text.
 */
#pragma once

#include "configview/childwindowconfigviewer.h"
#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"

// The row of the test item kind and of its window.

inline ConfigItemKind testObjectKind()
{
    // QT_TRANSLATE_NOOP only marks the menu text for translation and passes it on untranslated.
    return itemKindRow(ConfigItem::IT_TESTOBJECT, QStringLiteral("TestObject"), QStringLiteral("TestObject"),
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &TestObject"),
                       QStringLiteral("./images/testobject.png"), 7, &ChildWindowConfigViewer::slotNewTestObject, 0);
}

inline ChildWindowKind testObjectWindowKind()
{
    return ChildWindowFactory::standardKind(ChildWindowFactory::WK_TESTOBJECT, testObjectKind(),
                                            QStringLiteral("openTestObject"),
                                            ChildWindowFactory::ReadSettings | ChildWindowFactory::ClosedByProject);
}
