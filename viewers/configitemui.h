#pragma once

#include "viewers/configitemviewer.h"

class ConfigureUi;

// The user-form item: what arrives along its arrows goes to the script of its
// window; what the script sends leaves along the item's arrows. GUI thread only.
class ConfigItemUi : public ConfigItemViewer
{
    Q_OBJECT

public:
    ConfigItemUi(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile, QString strSettingsKey);
    ~ConfigItemUi() override;

    ConfigureUi *configureDialog() const;

public Q_SLOTS:
    void receiveCommand(const Message &mMsg) override;
    void receiveMessages(const MessageBatch &vMessages) override;
    void receiveResponse(const Message &mMsg) override;
    void processCommand(const Message &mMsg) override;
    void processMessages(const MessageBatch &vMessages) override;
    void processResponse(const Message &mMsg) override;

protected:
    ItemConfigureDialog *createConfigureDialog() override;
};
