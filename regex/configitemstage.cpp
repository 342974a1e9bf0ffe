#include "regex/configitemstage.h"

ConfigItemStage::ConfigItemStage(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile,
                                 QString strSettingsKey, const FeatureItemKind &kind)
    : ConfigItemFeature(scene, items, strSettingsFile, strSettingsKey, kind)
{
}

ConfigItemStage::~ConfigItemStage() = default;

void ConfigItemStage::receiveCommand(Message mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemStage::receiveMessage(Message mMsg)
{
    processMessage(mMsg);
}

void ConfigItemStage::receiveResponse(Message mMsg)
{
    processResponse(mMsg);
}

void ConfigItemStage::processCommand(Message mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemStage::processMessage(Message mMsg)
{
    // Addressed to this item: it travels on along the arrows.
    if (mMsg.m_strTarget == m_strTitle)
        mMsg.m_strTarget.clear();
    if (handleMessage(mMsg))
        sendMessage(mMsg);
}

void ConfigItemStage::processResponse(Message mMsg)
{
    sendResponse(mMsg);
}
