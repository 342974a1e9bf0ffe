#include "zema/registerzema.h"

#include "configview/configitemfactory.h"
#include "deviceitems/registerdeviceitems.h"
#include "zema/configitemzemacan.h"
#include "zema/zemakinds.h"

void registerZema()
{
    ConfigItemFactory::addKind<ConfigItemZemaCan>(zemaCanObjectKind());
    // The board's dialog asks the registry for its serial and USB panels.
    registerDevicePanels();
}
