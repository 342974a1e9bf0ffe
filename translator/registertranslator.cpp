/*
 * Adds the translator item and its window to the two factories, each under its own kind, so that
 * the factories can make them.
 */
#include "translator/registertranslator.h"

#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"
#include "translator/childwindowtranslatorobject.h"
#include "translator/configitemtranslatorobject.h"
#include "translator/translatorkinds.h"

void registerTranslator()
{
    ConfigItemFactory::addKind<ConfigItemTranslatorObject>(translatorObjectKind());
    ChildWindowFactory::addKind<ChildWindowTranslatorObject>(translatorObjectWindowKind());
}
