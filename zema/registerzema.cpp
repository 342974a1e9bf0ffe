#include "zema/registerzema.h"

#include "configview/configitemfactory.h"
#include "deviceitems/registerdeviceitems.h"
#include "zema/configitemzemacan.h"

void registerZema()
{
    ConfigItemFactory::registerKind<ConfigItemZemaCan>(ConfigItem::IT_ZEMACANOBJECT);
    // The board's dialog asks the registry for its serial and USB panels.
    registerDevicePanels();
}
