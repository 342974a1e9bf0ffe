#include "configview/configitemworkerfront.h"

void ConfigItemWorkerFront::receiveCommand(const Message &mMsg)
{
    Q_EMIT signalVCommand(mMsg);
}

void ConfigItemWorkerFront::receiveMessage(const Message &mMsg)
{
    Q_EMIT signalVMessage(mMsg);
}

void ConfigItemWorkerFront::receiveResponse(const Message &mMsg)
{
    Q_EMIT signalVResponse(mMsg);
}

void ConfigItemWorkerFront::processCommand(const Message &mMsg)
{
    sendCommand(mMsg);
}

void ConfigItemWorkerFront::processMessage(const Message &mMsg)
{
    sendMessage(mMsg);
}

void ConfigItemWorkerFront::processResponse(const Message &mMsg)
{
    sendResponse(mMsg);
}
