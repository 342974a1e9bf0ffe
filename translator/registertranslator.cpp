#include "translator/registertranslator.h"

#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"
#include "translator/childwindowtranslatorobject.h"
#include "translator/configitemtranslatorobject.h"

void registerTranslator()
{
    ConfigItemFactory::registerKind<ConfigItemTranslatorObject>(ConfigItem::IT_TRANSLATOROBJECT);
    ChildWindowFactory::registerKind<ChildWindowTranslatorObject>(ChildWindowFactory::WK_TRANSLATOROBJECT);
}
