#pragma once

#include <QJSValue>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>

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

// Where a script's code runs, asked from another thread (the watchdog's, when
// it interrupts an entry that ran too long): the engine's frames at that
// moment, innermost first. The engine keeps them on its own thread's stack and
// changes them at every call, so that thread looks itself: the asking thread
// sends it SIGURG (whose default is to be ignored, and which nothing else of
// the program uses) and its handler copies each frame's line, its function's
// first line and name into the thread's own record, reading only memory of
// the engine that does not change while it runs. The asker waits a bounded
// time for the copy; a thread that does not look in time gives no frames.
//
// Threads: thisThread in the engine's thread; ask in another.
class EngineWhere
{
public:
    struct Frame
    {
        // The frame's function ("" for an anonymous one; the engine names the
        // top level "%entry").
        QString strName;
        // The line of the evaluated text the frame runs at; its function's
        // first line when the engine keeps none for it (a loop that calls
        // nothing keeps none); 0 when neither is known.
        int iLine = 0;
    };
    // The calling thread may be asked from now on; the handle ask takes.
    static void *thisThread();
    // Where pEngine's code runs in the thread of pThread (thisThread's
    // handle), waiting at most iWaitMs for it to look, and no longer once
    // fnGiveUp says so (a stop came); empty when it did not look in time.
    static QList<Frame> ask(void *pThread, QJSEngine *pEngine, int iWaitMs,
                            const std::function<bool()> &fnGiveUp = {});
};

// A global read by its name at every message (a hook): the name is made the
// engine's key once, and each read asks the global object with it, as
// QJSManagedValue::property does after making the key from the text anew.
//
// Threads: the engine's. Goes before its engine.
class EngineGlobal
{
public:
    EngineGlobal() = default;
    EngineGlobal(QJSEngine *pEngine, const QString &strName);
    // The global's value now: a getter runs, and what it throws is left
    // pending in the engine. Undefined when made empty.
    QJSValue read() const;

private:
    QJSEngine *m_pEngine = nullptr;
    // The name as the engine's own identifier.
    QJSValue m_jsKey;
};
