#include "testobjects/registertestobjects.h"

#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"
#include "script/script.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configitemtestobject.h"

void registerTestObjects()
{
    Script::registerMetaTypes();
    qRegisterMetaType<Test *>("Test*");
    qRegisterMetaType<TestCondition *>("TestCondition*");
    ConfigItemFactory::registerKind<ConfigItemTestObject>(ConfigItem::IT_TESTOBJECT);
    ChildWindowFactory::registerKind<ChildWindowTestObject>(ChildWindowFactory::WK_TESTOBJECT);
}
