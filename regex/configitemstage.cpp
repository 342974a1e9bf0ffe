#include "regex/configitemstage.h"

ConfigItemStage::ConfigItemStage(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile,
                                 QString strSettingsKey, const FeatureItemKind &kind)
    : ConfigItemFeature(scene, items, strSettingsFile, strSettingsKey, kind)
{
}

ConfigItemStage::~ConfigItemStage() = default;

void ConfigItemStage::receiveCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemStage::receiveMessage(const Message &mMsg)
{
    processMessage(mMsg);
}

void ConfigItemStage::receiveResponse(const Message &mMsg)
{
    processResponse(mMsg);
}

void ConfigItemStage::processCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemStage::processMessage(const Message &mMsg)
{
    // Addressed to this item: it travels on along the arrows.
    Message mStage(mMsg);
    if (mStage.m_strTarget == m_strTitle)
        mStage.m_strTarget.clear();
    if (handleMessage(mStage))
        sendMessage(mStage);
}

void ConfigItemStage::processResponse(const Message &mMsg)
{
    sendResponse(mMsg);
}
