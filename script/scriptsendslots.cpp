/*
 * Reduces the overloads of sendCommand, sendMessage and sendResponse to one call of the virtual
 * send(), which the deriving class implements. Parts a form does not take travel as empty strings.
 * The shorter message forms go through the four-argument one, so its check for an empty payload
 * covers them too.
 */
#include "script/scriptsendslots.h"

#include "script/scriptkeys.h"

// The lone text travels in the metadata place with an empty payload, so sendCommand("x") becomes
// payload "", metadata "x".
void ScriptSendSlots::sendCommand(QString strCommand)
{
    send(Kind::Command, QString(), QString(), strCommand);
}

void ScriptSendSlots::sendCommand(QString strTarget, QString strCommand)
{
    send(Kind::Command, strTarget, QString(), strCommand);
}

// Only here does the command move to the payload place: ("T", "x", "m") gives payload "x",
// metadata "m".
void ScriptSendSlots::sendCommand(QString strTarget, QString strCommand, QString strMetadata)
{
    send(Kind::Command, strTarget, strCommand, strMetadata);
}

void ScriptSendSlots::sendMessage(QString strPayload)
{
    sendMessage(QString(), QString(), strPayload, QString());
}

void ScriptSendSlots::sendMessage(QString strTarget, QString strPayload)
{
    sendMessage(QString(), strTarget, strPayload, QString());
}

void ScriptSendSlots::sendMessage(QString strTarget, QString strPayload, QString strMetadata)
{
    sendMessage(QString(), strTarget, strPayload, strMetadata);
}

void ScriptSendSlots::sendMessage(QString strTargetProject, QString strTarget, QString strPayload,
                                  QString strMetadata)
{
    // The target and project are dropped as well.
    if (strPayload.isEmpty()) {
        send(Kind::Command, QString(), QStringLiteral("Error: strPayload is empty!"), ScriptKeys::MetaTrace);
        return;
    }
    send(Kind::Message, strTarget, strPayload, strMetadata, strTargetProject);
}

void ScriptSendSlots::sendResponse(QString strPayload)
{
    send(Kind::Response, QString(), strPayload, QString());
}

void ScriptSendSlots::sendResponse(QString strTarget, QString strPayload)
{
    send(Kind::Response, strTarget, strPayload, QString());
}

void ScriptSendSlots::sendResponse(QString strTarget, QString strPayload, QString strMetadata)
{
    send(Kind::Response, strTarget, strPayload, strMetadata);
}
