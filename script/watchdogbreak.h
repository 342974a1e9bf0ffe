#pragma once

#include <QString>

class QJSEngine;

// Stops a script's engine for its watchdog at the next statement the script runs
// and keeps where that was (the stack, written as the engine writes an error's
// "stack": "function@file:line" a line per frame), then interrupts the engine.
// So the error "Runtime timeout" names the file and line of the code that ran too
// long. The engine compiles what it evaluates after install() so that it can be
// stopped between statements.
//
// Threads: made by install() in the script's thread; request() and cancel() from
// any thread; the stop and takeStack() in the script's thread.
class WatchdogBreak
{
public:
    virtual ~WatchdogBreak() = default;

    // Installs a break into pEngine, which owns it from then on. Before the
    // script is evaluated.
    static WatchdogBreak *install(QJSEngine *pEngine);

    // The script stops at its next statement.
    virtual void request() = 0;
    // A request not yet served is dropped (the entry it was for has ended).
    virtual void cancel() = 0;
    // Whether the script stopped since the last takeStack, and where.
    virtual bool stopped() const = 0;
    // The stack of the last stop, "" when there was none; clears it.
    virtual QString takeStack() = 0;
};
