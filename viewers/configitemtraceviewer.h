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
    void receiveCommand(Message mMsg) override;
    void receiveMessage(Message mMsg) override;
    void receiveResponse(Message mMsg) override;
    void processCommand(Message mMsg) override;
    void processMessage(Message mMsg) override;
    void processResponse(Message mMsg) override;

protected:
    ItemConfigureDialog *createConfigureDialog() override;
};
