#include "script/registerscript.h"

#include "script/script.h"

void registerScript()
{
    Script::registerMetaTypes();
}
