/*
 * Adds ConfigItemDltObject to the item factory under the kind dltObjectKind() returns.
 */
#include "dlt/registerdlt.h"

#include "configview/configitemfactory.h"
#include "dlt/configitemdltobject.h"
#include "dlt/dltkinds.h"

void registerDlt()
{
    ConfigItemFactory::addKind<ConfigItemDltObject>(dltObjectKind());
}
