#pragma once

#include <QObject>

class QQmlV4Function;
// The meta-object knows the type of the parameter, so that the engine need not
// look it up by name at each call.
Q_MOC_INCLUDE("script/qv4private.h")
class Script;

// The sending functions as a script calls them: one engine function per name,
// which picks the form by the number of arguments (more are left unread; none
// throws the engine's error for a call that no form takes) and makes each
// argument a text as the engine makes one for a text parameter. They take the
// engine's arguments as they come (QQmlV4Function, the engine's own way for a
// method to do so, from its private API: script/qv4private.h, fenced to the Qt
// release it was checked for), so a call makes no choice among overloads. Script hands
// the engine these functions, fetched once per engine, under the same names
// (its properties), so that a call does not make the function anew either.
//
// Threads: the script's.
class ScriptSendFunctions : public QObject
{
    Q_OBJECT

public:
    explicit ScriptSendFunctions(Script *pScript);

    Q_INVOKABLE void sendCommand(QQmlV4Function *pArguments);
    Q_INVOKABLE void sendMessage(QQmlV4Function *pArguments);
    Q_INVOKABLE void sendResponse(QQmlV4Function *pArguments);

private:
    Script *m_pScript;
};
