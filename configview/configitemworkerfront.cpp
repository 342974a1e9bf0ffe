/*
 * Six one-step relays that neither change nor store what they are given: the receive slots emit it
 * as the matching V signal, the process slots pass it to the matching inherited send call.
 */
#include "configview/configitemworkerfront.h"

void ConfigItemWorkerFront::receiveCommand(const Message &mMsg)
{
    Q_EMIT signalVCommand(mMsg);
}

void ConfigItemWorkerFront::receiveMessages(const MessageBatch &vMessages)
{
    Q_EMIT signalVMessages(vMessages);
}

void ConfigItemWorkerFront::receiveResponse(const Message &mMsg)
{
    Q_EMIT signalVResponse(mMsg);
}

void ConfigItemWorkerFront::processCommand(const Message &mMsg)
{
    sendCommand(mMsg);
}

void ConfigItemWorkerFront::processMessages(const MessageBatch &vMessages)
{
    sendMessages(vMessages);
}

void ConfigItemWorkerFront::processResponse(const Message &mMsg)
{
    sendResponse(mMsg);
}
