#include "core/runningcode.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>

namespace {

std::atomic<void (*)()> s_fnEndScripts{nullptr};

// A step that waits for the frames of its owner (of all, for null) to return.
struct IdleStep
{
    const void *pOwner;
    std::function<void()> fn;
};

// The frames of one thread and the steps that wait for them; the object their
// run is posted to is made in that thread when first needed.
struct ThreadFrames
{
    int iFrames = 0;
    int iScripts = 0;
    // Owners of the frames that have one, in the order they began, and of calls
    // made on behalf of other threads.
    std::vector<const void *> vOwners;
    std::vector<const void *> vOnBehalf;
    std::unique_ptr<QObject> pPoster;
    std::deque<IdleStep> dqSteps;
    bool bPosted = false;

    bool runs(const void *pOwner) const
    {
        if (!pOwner)
            return iFrames > 0;
        return std::find(vOwners.begin(), vOwners.end(), pOwner) != vOwners.end()
            || std::find(vOnBehalf.begin(), vOnBehalf.end(), pOwner) != vOnBehalf.end();
    }
};
thread_local ThreadFrames t_frames;

void removeLast(std::vector<const void *> &vOwners, const void *pOwner)
{
    const auto it = std::find(vOwners.rbegin(), vOwners.rend(), pOwner);
    if (it != vOwners.rend())
        vOwners.erase(std::next(it).base());
}

void runIdleSteps();

// A frame returned: the steps that may run now go from the event loop, where the
// frames that returned are off the stack.
void codeReturned()
{
    ThreadFrames &frames = t_frames;
    if (frames.dqSteps.empty() || frames.bPosted)
        return;
    const bool bReady = std::any_of(frames.dqSteps.begin(), frames.dqSteps.end(),
                                    [&frames](const IdleStep &step) { return !frames.runs(step.pOwner); });
    if (!bReady)
        return;
    if (!frames.pPoster)
        frames.pPoster = std::make_unique<QObject>();
    frames.bPosted = true;
    QMetaObject::invokeMethod(frames.pPoster.get(), &runIdleSteps, Qt::QueuedConnection);
}

void runIdleSteps()
{
    ThreadFrames &frames = t_frames;
    frames.bPosted = false;
    // A step runs when its owner is idle; one that runs may begin code or add
    // steps, so the list is looked at again after each.
    for (;;) {
        const auto it = std::find_if(frames.dqSteps.begin(), frames.dqSteps.end(),
                                     [&frames](const IdleStep &step) { return !frames.runs(step.pOwner); });
        if (it == frames.dqSteps.end())
            return;
        const std::function<void()> fn = std::move(it->fn);
        frames.dqSteps.erase(it);
        fn();
    }
}

} // namespace

RunningCode::Frame::Frame(const void *pOwner)
    : m_pOwner(pOwner)
{
    ++t_frames.iFrames;
    if (m_pOwner)
        t_frames.vOwners.push_back(m_pOwner);
}

RunningCode::Frame::~Frame()
{
    --t_frames.iFrames;
    if (m_pOwner)
        removeLast(t_frames.vOwners, m_pOwner);
    codeReturned();
}

RunningCode::ScriptEntry::ScriptEntry(const void *pOwner)
    : m_frame(pOwner)
{
    ++t_frames.iScripts;
}

RunningCode::ScriptEntry::~ScriptEntry()
{
    --t_frames.iScripts;
}

RunningCode::OnBehalf::OnBehalf(Owners vOwners)
    : m_vOwners(std::move(vOwners))
{
    ++t_frames.iFrames;
    std::vector<const void *> &vOnBehalf = t_frames.vOnBehalf;
    vOnBehalf.insert(vOnBehalf.end(), m_vOwners.begin(), m_vOwners.end());
}

RunningCode::OnBehalf::~OnBehalf()
{
    for (const void *pOwner : m_vOwners)
        removeLast(t_frames.vOnBehalf, pOwner);
    --t_frames.iFrames;
    codeReturned();
}

RunningCode::Owners RunningCode::owners()
{
    Owners vOwners = t_frames.vOwners;
    vOwners.insert(vOwners.end(), t_frames.vOnBehalf.begin(), t_frames.vOnBehalf.end());
    return vOwners;
}

bool RunningCode::scriptRuns()
{
    return t_frames.iScripts > 0;
}

int RunningCode::scriptEntries()
{
    return t_frames.iScripts;
}

bool RunningCode::isRunning()
{
    return t_frames.iFrames > 0;
}

bool RunningCode::runs(const void *pOwner)
{
    return pOwner && t_frames.runs(pOwner);
}

bool RunningCode::runsOnBehalf(const void *pOwner)
{
    const std::vector<const void *> &vOnBehalf = t_frames.vOnBehalf;
    return pOwner && std::find(vOnBehalf.begin(), vOnBehalf.end(), pOwner) != vOnBehalf.end();
}

void RunningCode::whenIdle(const void *pOwner, std::function<void()> fn)
{
    ThreadFrames &frames = t_frames;
    // Behind a step of the same owner that waits: the order given holds.
    const bool bBehind = std::any_of(frames.dqSteps.begin(), frames.dqSteps.end(),
                                     [pOwner](const IdleStep &step) { return step.pOwner == pOwner; });
    if (!frames.runs(pOwner) && !bBehind) {
        fn();
        return;
    }
    frames.dqSteps.push_back(IdleStep{pOwner, std::move(fn)});
    codeReturned();
}

void RunningCode::endScripts()
{
    if (void (*fnEnd)() = s_fnEndScripts.load())
        fnEnd();
}

void RunningCode::setScriptEnder(void (*fnEnd)())
{
    s_fnEndScripts = fnEnd;
}
