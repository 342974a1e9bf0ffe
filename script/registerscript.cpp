#include "script/registerscript.h"

#include "configview/project.h"
#include "script/script.h"
#include "script/simobject.h"

void registerScript()
{
    Script::registerMetaTypes();
    Project::setSimObjectCreator([](Project *pProject, QString strSettingsFile, QString strKey) -> QObject * {
        return new SimObject(pProject, strSettingsFile, strKey);
    });
}
