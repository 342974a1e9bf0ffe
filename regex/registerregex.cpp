/*
 * Binds each of the two regex item kinds to its class through the template argument of the factory
 * call.
 */
#include "regex/registerregex.h"

#include "configview/configitemfactory.h"
#include "regex/configitemeditorobject.h"
#include "regex/configitemfilterobject.h"
#include "regex/regexkinds.h"

void registerRegex()
{
    ConfigItemFactory::addKind<ConfigItemFilterObject>(filterObjectKind());
    ConfigItemFactory::addKind<ConfigItemEditorObject>(editorObjectKind());
}
