#include "regex/registerregex.h"

#include "configview/configitemfactory.h"
#include "regex/configitemeditorobject.h"
#include "regex/configitemfilterobject.h"

void registerRegex()
{
    ConfigItemFactory::registerKind<ConfigItemFilterObject>(ConfigItem::IT_FILTEROBJECT);
    ConfigItemFactory::registerKind<ConfigItemEditorObject>(ConfigItem::IT_EDITOROBJECT);
}
