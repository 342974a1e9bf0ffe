/*
 * Describes the simulation script item to its base class and supplies the matching configure
 * dialog.
 */
#include "script/configitemscriptobject.h"

#include "script/configurescriptobject.h"
#include "script/scriptkeys.h"
#include "script/scriptkinds.h"

namespace {

const FeatureItemKind kKind{simObjectKind(), QStringLiteral("ConfigItemScriptObject"), QStringLiteral("ScriptObject"),
                            QStringLiteral("pageScriptObject.html"), 0.75};

} // namespace

ConfigItemScriptObject::ConfigItemScriptObject(ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                               QString strSettingsFile, QString strSettingsKey)
    : ConfigItemWorkerFront(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    // Called from this constructor because virtual calls made during the base's construction would
    // not reach createConfigureDialog below.
    setUp();
}

ConfigItemScriptObject::~ConfigItemScriptObject() = default;

ConfigureScriptObject *ConfigItemScriptObject::configureDialog() const
{
    // The unchecked cast holds because createConfigureDialog creates no other type.
    return static_cast<ConfigureScriptObject *>(featureDialog());
}

ConfigureDialog *ConfigItemScriptObject::createConfigureDialog()
{
    return new ConfigureScriptObject(m_strSettingsFile, m_strSettingsKey, this);
}
