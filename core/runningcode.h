#pragma once

#include <functional>

// What runs on the calling thread's stack that its objects must outlive: the
// code of a script (an entry into a script's engine) and delivery passes
// (DeliveryPass). A script's wait serves its thread's events, so a step that
// deletes projects, items, workers or a script's timers could otherwise run
// under frames that still use them: such a step waits until none runs.
//
// Threads: acts on the calling thread only.
class RunningCode
{
public:
    // Opened by the script host around every entry into a script's engine.
    class ScriptEntry
    {
    public:
        ScriptEntry();
        ~ScriptEntry();
        ScriptEntry(const ScriptEntry &) = delete;
        ScriptEntry &operator=(const ScriptEntry &) = delete;
    };

    // Whether script code runs in the calling thread.
    static bool scriptRuns();
    // How many script entries are open in the calling thread.
    static int scriptEntries();
    // Whether script code or a delivery pass runs in the calling thread.
    static bool isRunning();
    // Runs fn in the calling thread once neither runs there: at once when none
    // does, otherwise from the thread's event loop after they have returned, in
    // the order given. What is still waiting when the thread ends is dropped.
    static void whenIdle(std::function<void()> fn);
    // Ends the script code running in the calling thread: it returns soon, its
    // waits included, and runs no more (the program ends). The script library
    // sets how (setScriptEnder); nothing without one.
    static void endScripts();
    static void setScriptEnder(void (*fnEnd)());

private:
    friend class DeliveryPass;
    // A script entry or the outermost delivery pass of the thread ended.
    static void codeReturned();
};
