#include "testobjects/registertestobjects.h"

#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"
#include "script/script.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/dialogtestdialog.h"

void registerTestObjects()
{
    Script::registerMetaTypes();
    qRegisterMetaType<Test *>("Test*");
    qRegisterMetaType<TestCondition *>("TestCondition*");
    qRegisterMetaType<DialogTestDialog *>("DialogTestDialog*");
    ConfigItemFactory::registerKind<ConfigItemTestObject>(ConfigItem::IT_TESTOBJECT);
    ChildWindowFactory::registerKind<ChildWindowTestObject>(ChildWindowFactory::WK_TESTOBJECT);
}
