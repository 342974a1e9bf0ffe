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
    void receiveCommand(Message mMsg) override;
    void receiveMessage(Message mMsg) override;
    void receiveResponse(Message mMsg) override;
    void processCommand(Message mMsg) override;
    void processMessage(Message mMsg) override;
    void processResponse(Message mMsg) override;

protected:
    ItemConfigureDialog *createConfigureDialog() override;
};
