#pragma once

#include <QtGlobal>

#include <cstddef>

class QJSEngine;

// What the script host does inside its engine through the engine's private
// API (script/qv4private.h, fenced to the Qt release it was checked for).
//
// The engine bounds a script's calls by a fixed number for every thread
// (1234 nested calls, each a frame of its interpreter on the thread's own
// stack, up to about 1.2 KiB): a window's script, run in the GUI thread, whose
// stack is what "ulimit -s" gave the program (1 MiB, 512 KiB), would run off
// its stack before the bound and end the program. While a Bound lives the
// engine's bound is lowered to what the room left on the calling thread's
// stack holds (ThreadStack, core/threadstack.h), keeping ThreadStack::margin
// for what the innermost call may still do (a native function, a nested
// wait, the error itself); a call past it throws the engine's own
// "RangeError: Maximum call stack size exceeded.", which a script may catch.
// On a thread with room for the engine's own bound (a simulation's, or the
// GUI thread under 8 MiB) nothing changes.
//
// Threads: the engine's, for as long as the Bound lives.
class EngineCallDepth
{
public:
    // The room one call of the engine takes of the stack, at most (its frames
    // measured, with a margin; larger in sanitized builds).
    static const std::size_t kBytesPerCall;

    class Bound
    {
    public:
        explicit Bound(QJSEngine *pEngine);
        ~Bound();
        Bound(const Bound &) = delete;
        Bound &operator=(const Bound &) = delete;

    private:
        QJSEngine *m_pEngine;
        qint32 m_iSaved = 0;
        bool m_bLowered = false;
    };

    // The calls the engine's own bound allows from no call at all.
    static int engineLimit(QJSEngine *pEngine);
    // The calls a Bound made now in the calling thread allows from no call at all.
    static int threadLimit();
};
