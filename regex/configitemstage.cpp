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
    if (!passes(mMsg))
        return;
    std::optional<QString> payload = rewrittenPayload(mMsg);
    // Addressed to this item: it travels on along the arrows. A message this
    // stage leaves as it is goes on as it came, without a copy.
    const bool bRetarget = mMsg.m_strTarget == m_strTitle;
    if (!payload && !bRetarget) {
        sendMessage(mMsg);
        return;
    }
    Message mStage(mMsg);
    if (bRetarget)
        mStage.m_strTarget.clear();
    if (payload)
        mStage.m_strPayload = std::move(*payload);
    sendMessage(mStage);
}

bool ConfigItemStage::passes(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return true;
}

std::optional<QString> ConfigItemStage::rewrittenPayload(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return std::nullopt;
}

void ConfigItemStage::processResponse(const Message &mMsg)
{
    sendResponse(mMsg);
}
