#pragma once

#include <functional>
#include <memory>
#include <vector>

// What runs on the calling thread's stack that its objects must outlive. Each
// frame names its owner, the project whose objects the code uses:
//
// - the code of a script (an entry into a script's engine), owned by the
//   script's project;
// - a batch a device or a simulation hands to the items of its project,
//   owned by that project;
// - a call another thread's code makes here and waits for (runInObjectThread),
//   owned as that code is (OnBehalf);
// - a delivery pass (DeliveryPass), owned by no project: what it reaches runs
//   in frames of its own.
//
// A script's wait serves its thread's events, so a step that deletes a
// project's items, windows, workers or a script's timers could otherwise run
// under frames that still use them: such a step waits until no frame of that
// project runs (whenIdle), here and in the thread whose code waits for a call
// running here. Code of one project never holds back another's.
//
// Threads: acts on the calling thread only.
class RunningCode
{
public:
    using Owners = std::vector<const void *>;
    // Where the steps left for a thread by calls it waits for go (whenIdle).
    struct Handoff;
    // The calling thread as a call it waits for sees it: the owners of its
    // frames, and its handoff.
    struct Caller
    {
        Owners vOwners;
        std::shared_ptr<Handoff> pHandoff;
    };

    // Code of pOwner (null: of no project) runs while it lives.
    class Frame
    {
    public:
        explicit Frame(const void *pOwner);
        ~Frame();
        Frame(const Frame &) = delete;
        Frame &operator=(const Frame &) = delete;

    private:
        const void *const m_pOwner;
    };

    // Opened by the script host around every entry into a script's engine.
    class ScriptEntry
    {
    public:
        explicit ScriptEntry(const void *pOwner);
        ~ScriptEntry();
        ScriptEntry(const ScriptEntry &) = delete;
        ScriptEntry &operator=(const ScriptEntry &) = delete;

    private:
        const Frame m_frame;
    };

    // While it lives, the owners of another thread's frames (caller(), taken
    // there) run here too: that thread waits for what runs here.
    class OnBehalf
    {
    public:
        explicit OnBehalf(Caller caller);
        ~OnBehalf();
        OnBehalf(const OnBehalf &) = delete;
        OnBehalf &operator=(const OnBehalf &) = delete;

    private:
        const Caller m_caller;
    };

    // The calling thread, as OnBehalf takes it.
    static Caller caller();
    // The owners of the frames running in the calling thread.
    static Owners owners();
    // Whether script code runs in the calling thread.
    static bool scriptRuns();
    // How many script entries are open in the calling thread.
    static int scriptEntries();
    // Whether any frame runs in the calling thread.
    static bool isRunning();
    // Whether code of pOwner runs in the calling thread, its own or a call
    // made on behalf of another thread's. False for null.
    static bool runs(const void *pOwner);
    // Whether code of pOwner runs here only on behalf of another thread's code,
    // which waits for this call.
    static bool runsOnBehalf(const void *pOwner);

    // Runs fn in the calling thread once no frame of pOwner runs there (of any
    // owner, for null): at once when none does, otherwise from the thread's
    // event loop after they have returned, in the order given among those that
    // wait for the same. Where code of pOwner runs here on behalf of another
    // thread (a call it waits for), the step waits for that thread's frames of
    // pOwner too: it is left with that thread and comes back once they have
    // returned; the steps of pOwner given meanwhile wait for it, in order.
    // What is still waiting when the thread ends is dropped.
    static void whenIdle(const void *pOwner, std::function<void()> fn);
    static void whenIdle(std::function<void()> fn) { whenIdle(nullptr, std::move(fn)); }

    // Ends the script code running in the calling thread: it returns soon, its
    // waits included, and runs no more (the program ends). The script library
    // sets how (setScriptEnder); nothing without one.
    static void endScripts();
    static void setScriptEnder(void (*fnEnd)());
};
