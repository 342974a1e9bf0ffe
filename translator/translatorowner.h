#pragma once

#include "core/message.h"

#include <QJSValue>
#include <QString>
#include <QStringList>

class QObject;
class TranslatorProtocol;
class TranslatorMessage;
class TranslatorSignal;

// What a translator needs of the item that owns it: its title, the script host of its
// window (trace lines, callbacks, sending) and the item's own sending along its lines.
// An owner without a window drops traces, callbacks and script sends. The tree hooks let
// the window show new protocols, messages and signals; the translator holds no widgets.
// Everything runs on the GUI thread.
class TranslatorOwner
{
public:
    virtual ~TranslatorOwner() = default;

    // The item's title: source of callback messages and caller of callbacks.
    virtual QString getTitle() const = 0;
    // A trace line through the window's script host.
    virtual void traceTranslation(const QString &strText) = 0;
    // Passes the message along the item's lines (or to its target).
    virtual void sendMessage(const Message &mMsg) = 0;
    // Calls a function of the window's script.
    virtual void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                              bool bTrace) = 0;
    // A fault of the script's own making, shown where its script errors are shown.
    virtual void reportScriptError(const QString &strText) { traceTranslation(strText); }
    // Sends a payload from the window's script host; an empty project means the owner's own.
    virtual void sendScriptMessage(const QString &strTargetProject, const QString &strTarget,
                                   const QString &strPayload, const QString &strMetadata) = 0;

    // A new protocol of the translator.
    virtual void appendProtocolItem(TranslatorProtocol *pProtocol) { Q_UNUSED(pProtocol) }
    // A message filed in a protocol by append (possibly a clone of the one given to append).
    virtual void appendMessageItem(TranslatorProtocol *pProtocol, TranslatorMessage *pMessage)
    {
        Q_UNUSED(pProtocol)
        Q_UNUSED(pMessage)
    }
    // A signal appended to a message (or to a container signal).
    virtual void appendSignalItem(QObject *pParent, TranslatorSignal *pSignal)
    {
        Q_UNUSED(pParent)
        Q_UNUSED(pSignal)
    }
};
