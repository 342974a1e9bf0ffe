#pragma once

#include <QString>

#include <functional>

// The script that called the operation running in this thread, if one did. An
// operation a script can call (an item's slot) tells that script of a bad
// argument with raise(); called from elsewhere, raise() finds no script and the
// operation keeps to its trace line. The script host opens a scope around each
// call into the program, in the thread the call runs in; scopes nest.
class ScriptCaller
{
public:
    explicit ScriptCaller(std::function<void(const QString &)> fnRaise);
    ~ScriptCaller();
    ScriptCaller(const ScriptCaller &) = delete;
    ScriptCaller &operator=(const ScriptCaller &) = delete;

    // Hands strText to the innermost scope of this thread as a script error;
    // false when no script is calling.
    static bool raise(const QString &strText);

private:
    std::function<void(const QString &)> m_fnRaise;
    ScriptCaller *m_pOuter;
};
