#include "script/configitemscriptobject.h"

#include "script/configurescriptobject.h"
#include "script/scriptkeys.h"

namespace {

const FeatureItemKind kKind{ConfigItem::IT_SIMOBJECT,
                             QStringLiteral("ConfigItemScriptObject"),
                             QStringLiteral("ScriptObject"),
                             ScriptKeys::SimObjectNameBase,
                             QStringLiteral("./images/script.png"),
                             QStringLiteral("pageScriptObject.html"),
                             0.75};

} // namespace

ConfigItemScriptObject::ConfigItemScriptObject(ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                               QString strSettingsFile, QString strSettingsKey)
    : ConfigItemFeature(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    setUp();
}

ConfigItemScriptObject::~ConfigItemScriptObject() = default;

ConfigureScriptObject *ConfigItemScriptObject::configureDialog() const
{
    return static_cast<ConfigureScriptObject *>(featureDialog());
}

ConfigureDialog *ConfigItemScriptObject::createConfigureDialog()
{
    return new ConfigureScriptObject(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemScriptObject::receiveCommand(const Message &mMsg)
{
    Q_EMIT signalVCommand(mMsg);
}

void ConfigItemScriptObject::receiveMessage(const Message &mMsg)
{
    Q_EMIT signalVMessage(mMsg);
}

void ConfigItemScriptObject::receiveResponse(const Message &mMsg)
{
    Q_EMIT signalVResponse(mMsg);
}

void ConfigItemScriptObject::processCommand(const Message &mMsg)
{
    sendCommand(mMsg);
}

void ConfigItemScriptObject::processMessage(const Message &mMsg)
{
    sendMessage(mMsg);
}

void ConfigItemScriptObject::processResponse(const Message &mMsg)
{
    sendResponse(mMsg);
}
