#include "zema/registerzema.h"

#include "configview/configitemfactory.h"
#include "zema/configitemzemacan.h"

void registerZema()
{
    ConfigItemFactory::registerKind<ConfigItemZemaCan>(ConfigItem::IT_ZEMACANOBJECT);
}
