#pragma once

#include "viewers/configitemviewer.h"

class ConfigureTraceViewer;

// The trace viewer item: shows in its window the commands tagged "trace" that
// arrive along its arrows; messages and responses end here. GUI thread only.
class ConfigItemTraceViewer : public ConfigItemViewer
{
    Q_OBJECT

public:
    ConfigItemTraceViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                          QString strSettingsKey);
    ~ConfigItemTraceViewer() override;

    ConfigureTraceViewer *configureDialog() const;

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
