#pragma once

#include "configview/configitemfeature.h"
#include "configview/itemconfiguredialog.h"

#include <optional>

// An item that stands between other items and hands on, along its own arrows,
// each message that arrives along an arrow, after its own decision or rewrite.
// Commands end here; responses pass back unchanged. It has no window and no
// worker. GUI thread only.
class ConfigItemStage : public ConfigItemFeature
{
    Q_OBJECT

public:
    ConfigItemStage(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile, QString strSettingsKey,
                    const FeatureItemKind &kind);
    ~ConfigItemStage() override;

public Q_SLOTS:
    void receiveCommand(const Message &mMsg) override;
    void receiveMessages(const MessageBatch &vMessages) override;
    void receiveResponse(const Message &mMsg) override;
    void processCommand(const Message &mMsg) override;
    // The messages that pass, rewritten where the stage rewrites them, go on
    // as one batch: the batch itself when every message goes on as it came,
    // otherwise one built in m_passed of copies, each changed only where the
    // stage changes it.
    void processMessages(const MessageBatch &vMessages) override;
    void processResponse(const Message &mMsg) override;

protected:
    // Whether the message goes on; every message by default.
    virtual bool passes(const Message &mMsg);
    // The payload the message goes on with, or nothing when it goes on as it came.
    virtual std::optional<QString> rewrittenPayload(const Message &mMsg);
    ItemConfigureDialog *createConfigureDialog() override = 0;

    ItemConfigureDialog *itemDialog() const { return static_cast<ItemConfigureDialog *>(featureDialog()); }

private:
    enum class Outcome { Stays, AsItCame, Changed };
    // Whether the message goes on, and whether as it came or as *pmChanged.
    Outcome stage(const Message &mMsg, Message *pmChanged);
    BatchRoom m_passed;
};
