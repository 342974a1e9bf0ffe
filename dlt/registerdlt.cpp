#include "dlt/registerdlt.h"

#include "configview/configitemfactory.h"
#include "dlt/configitemdltobject.h"

void registerDlt()
{
    ConfigItemFactory::registerKind<ConfigItemDltObject>(ConfigItem::IT_DLTOBJECT);
}
