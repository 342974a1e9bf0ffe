#pragma once

#include "viewers/configitemviewer.h"

class ConfigureLogViewer;

// The log viewer item: shows in its window every message and response that
// arrives along its arrows and the commands tagged "log". GUI thread only.
class ConfigItemLogViewer : public ConfigItemViewer
{
    Q_OBJECT

public:
    ConfigItemLogViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                        QString strSettingsKey);
    ~ConfigItemLogViewer() override;

    ConfigureLogViewer *configureDialog() const;

public Q_SLOTS:
    void receiveCommand(const Message &mMsg) override;
    void receiveMessage(const Message &mMsg) override;
    void receiveResponse(const Message &mMsg) override;
    void processCommand(const Message &mMsg) override;
    void processMessage(const Message &mMsg) override;
    void processResponse(const Message &mMsg) override;

protected:
    ItemConfigureDialog *createConfigureDialog() override;
};
