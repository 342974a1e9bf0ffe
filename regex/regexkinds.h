/*
 * Describes the filter and editor kinds as rows that tie an item type to its type name, name base,
 * menu text, picture and creating slot.
 */
#pragma once

#include "configview/childwindowconfigviewer.h"
#include "configview/configitemfactory.h"
#include "regex/regexkeys.h"

// The rows of the filter and editor kinds.

inline ConfigItemKind filterObjectKind()
{
    // QT_TRANSLATE_NOOP only marks the text for translation; the lookup has to use the same
    // context, ChildWindowConfigViewer.
    return itemKindRow(ConfigItem::IT_FILTEROBJECT, RegexKeys::FilterType, RegexKeys::FilterNameBase,
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &FilterObject"), RegexKeys::FilterPicture, 9,
                       &ChildWindowConfigViewer::slotNewFilterObject, 0);
}

inline ConfigItemKind editorObjectKind()
{
    return itemKindRow(ConfigItem::IT_EDITOROBJECT, RegexKeys::EditorType, RegexKeys::EditorNameBase,
                       QT_TRANSLATE_NOOP("ChildWindowConfigViewer", "New &EditorObject"), RegexKeys::EditorPicture, 10,
                       &ChildWindowConfigViewer::slotNewEditorObject, 0);
}
