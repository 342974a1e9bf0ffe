#pragma once

#include "configview/configitemworkerfront.h"

class ConfigureScriptObject;

// The item that stands for one simulation script. The project opens the simulation
// object of the item's group and the item base wires the item to it: what the script
// sends arrives at the process slots and goes on along the item's lines; messages
// and responses of other items are handed down to the simulation. Commands have no
// way down: a simulation takes none. GUI thread only.
class ConfigItemScriptObject : public ConfigItemWorkerFront
{
    Q_OBJECT

public:
    ConfigItemScriptObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                           QString strSettingsKey);
    ~ConfigItemScriptObject() override;

    // The project drives the simulation object itself.
    void startDevice() override {}
    void stopDevice() override {}
    void startSimulation() override {}
    void stopSimulation() override {}

    ConfigureScriptObject *configureDialog() const;

protected:
    ConfigureDialog *createConfigureDialog() override;
};
