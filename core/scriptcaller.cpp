/*
 * Chains each thread's open scopes so that an error reaches the innermost one.
 */
#include "core/scriptcaller.h"

namespace {
thread_local ScriptCaller *t_pInnermost = nullptr;
} // namespace

ScriptCaller::ScriptCaller(std::function<void(const QString &)> fnRaise)
    : m_fnRaise(std::move(fnRaise))
    , m_pOuter(t_pInnermost)
{
    t_pInnermost = this;
}

ScriptCaller::~ScriptCaller()
{
    // Scopes must end innermost first, in the thread that opened them.
    t_pInnermost = m_pOuter;
}

bool ScriptCaller::raise(const QString &strText)
{
    // An innermost scope with an empty function hides the outer ones.
    if (!t_pInnermost || !t_pInnermost->m_fnRaise)
        return false;
    t_pInnermost->m_fnRaise(strText);
    return true;
}
