#pragma once

#include "configview/configitemfeature.h"

// Base of the items that stand for a worker of the registry (device, sound card,
// simulation, I/O board): what arrives along the arrows goes down to the worker
// (the V signals), what comes up from the worker goes on along the item's lines.
// A kind overrides the steps it treats otherwise. GUI thread only.
class ConfigItemWorkerFront : public ConfigItemFeature
{
    Q_OBJECT

public Q_SLOTS:
    void receiveCommand(const Message &mMsg) override;
    void receiveMessages(const MessageBatch &vMessages) override;
    void receiveResponse(const Message &mMsg) override;
    void processCommand(const Message &mMsg) override;
    void processMessages(const MessageBatch &vMessages) override;
    void processResponse(const Message &mMsg) override;

protected:
    using ConfigItemFeature::ConfigItemFeature;
};
