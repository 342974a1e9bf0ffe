/*
 * Makes the test classes usable by the script engine and the shell: it registers the pointer types
 * under the names scripts and signals use, then adds the item and window kinds to their factories.
 */
#include "testobjects/registertestobjects.h"

#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"
#include "script/script.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/dialogtestdialog.h"
#include "testobjects/testobjectkinds.h"

void registerTestObjects()
{
    Script::registerMetaTypes();
    qRegisterMetaType<Test *>("Test*");
    qRegisterMetaType<TestCondition *>("TestCondition*");
    qRegisterMetaType<DialogTestDialog *>("DialogTestDialog*");
    ConfigItemFactory::addKind<ConfigItemTestObject>(testObjectKind());
    ChildWindowFactory::addKind<ChildWindowTestObject>(testObjectWindowKind());
}
