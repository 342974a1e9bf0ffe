#pragma once

#include "viewers/configitemviewer.h"

class ConfigureTerminalObject;

// The terminal item: what arrives along its arrows is shown in its window as
// text; what the user types there leaves along the item's arrows. GUI thread only.
class ConfigItemTerminalObject : public ConfigItemViewer
{
    Q_OBJECT

public:
    ConfigItemTerminalObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                             QString strSettingsKey);
    ~ConfigItemTerminalObject() override;

    ConfigureTerminalObject *configureDialog() const;

    void readSettings() override;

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
