#include "core/runningcode.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>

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

} // namespace

// Steps that calls made on a thread's behalf left with it, taken by that
// thread when a frame of its own returns.
struct RunningCode::Handoff
{
    QMutex mutex;
    std::vector<IdleStep> vSteps;
    std::atomic<int> iSteps{0};
};

namespace {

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
    // Of each entry of vOnBehalf, the thread whose code waits for it.
    std::vector<std::shared_ptr<RunningCode::Handoff>> vOnBehalfFrom;
    std::unique_ptr<QObject> pPoster;
    std::deque<IdleStep> dqSteps;
    bool bPosted = false;
    // Where calls made on this thread's behalf leave their steps, and the
    // steps taken from there: each goes (it only hands its step back) once
    // this thread runs no frame of its owner.
    std::shared_ptr<RunningCode::Handoff> pHandoff;
    std::deque<IdleStep> dqHanded;
    // Steps of this thread left with another (whenIdle) not back yet, by
    // owner, and the later steps of those owners, waiting for them in order.
    std::vector<std::pair<const void *, int>> vAway;
    std::deque<IdleStep> dqBehindAway;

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

// Takes the first step of dqSteps whose owner runs no frame here and runs it;
// false when there is none.
bool runFirstIdle(ThreadFrames &frames, std::deque<IdleStep> &dqSteps)
{
    if (dqSteps.empty())
        return false;
    const auto it = std::find_if(dqSteps.begin(), dqSteps.end(),
                                 [&frames](const IdleStep &step) { return !frames.runs(step.pOwner); });
    if (it == dqSteps.end())
        return false;
    const std::function<void()> fn = std::move(it->fn);
    dqSteps.erase(it);
    fn();
    return true;
}

// The steps handed to this thread that may go now.
void runHanded(ThreadFrames &frames)
{
    if (frames.pHandoff && frames.pHandoff->iSteps.load() > 0) {
        QMutexLocker locker(&frames.pHandoff->mutex);
        for (IdleStep &step : frames.pHandoff->vSteps)
            frames.dqHanded.push_back(std::move(step));
        frames.pHandoff->vSteps.clear();
        frames.pHandoff->iSteps = 0;
    }
    while (runFirstIdle(frames, frames.dqHanded)) { }
}

// A frame returned: the steps that may run now go from the event loop, where the
// frames that returned are off the stack.
void codeReturned()
{
    ThreadFrames &frames = t_frames;
    runHanded(frames);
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
    while (runFirstIdle(frames, frames.dqSteps)) { }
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

RunningCode::OnBehalf::OnBehalf(Caller caller)
    : m_caller(std::move(caller))
{
    ThreadFrames &frames = t_frames;
    ++frames.iFrames;
    frames.vOnBehalf.insert(frames.vOnBehalf.end(), m_caller.vOwners.begin(), m_caller.vOwners.end());
    frames.vOnBehalfFrom.insert(frames.vOnBehalfFrom.end(), m_caller.vOwners.size(), m_caller.pHandoff);
}

RunningCode::OnBehalf::~OnBehalf()
{
    ThreadFrames &frames = t_frames;
    // Its entries are the last ones: calls on behalf nest.
    const size_t nKept = frames.vOnBehalf.size() - qMin(frames.vOnBehalf.size(), m_caller.vOwners.size());
    frames.vOnBehalf.resize(nKept);
    frames.vOnBehalfFrom.resize(nKept);
    --frames.iFrames;
    codeReturned();
}

RunningCode::Caller RunningCode::caller()
{
    ThreadFrames &frames = t_frames;
    if (!frames.pHandoff)
        frames.pHandoff = std::make_shared<Handoff>();
    return Caller{owners(), frames.pHandoff};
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

namespace {

void queueStep(const void *pOwner, std::function<void()> fn, bool bBack);

std::vector<std::pair<const void *, int>>::iterator awayOf(ThreadFrames &frames, const void *pOwner)
{
    return std::find_if(frames.vAway.begin(), frames.vAway.end(),
                        [pOwner](const std::pair<const void *, int> &away) { return away.first == pOwner; });
}

// A step left with another thread is back: it goes on, then the steps of its
// owner given meanwhile, once none of that owner is away.
void stepBack(const void *pOwner, std::function<void()> fn)
{
    ThreadFrames &frames = t_frames;
    const auto itAway = awayOf(frames, pOwner);
    bool bLast = true;
    if (itAway != frames.vAway.end() && --itAway->second > 0)
        bLast = false;
    else if (itAway != frames.vAway.end())
        frames.vAway.erase(itAway);
    queueStep(pOwner, std::move(fn), true);
    if (!bLast)
        return;
    std::vector<IdleStep> vBehind;
    for (auto it = frames.dqBehindAway.begin(); it != frames.dqBehindAway.end();) {
        if (it->pOwner == pOwner) {
            vBehind.push_back(std::move(*it));
            it = frames.dqBehindAway.erase(it);
        } else {
            ++it;
        }
    }
    for (IdleStep &step : vBehind)
        queueStep(pOwner, std::move(step.fn), false);
}

// bBack: the step comes back from the thread it was left with (the later
// steps of its owner wait for it).
void queueStep(const void *pOwner, std::function<void()> fn, bool bBack)
{
    ThreadFrames &frames = t_frames;
    // Code of pOwner runs here for a thread that waits for it: the step waits
    // for that thread's frames of pOwner, then comes back here.
    for (size_t i = frames.vOnBehalf.size(); pOwner && i-- > 0;) {
        if (frames.vOnBehalf[i] != pOwner || !frames.vOnBehalfFrom[i])
            continue;
        if (!frames.pPoster)
            frames.pPoster = std::make_unique<QObject>();
        // Posted back to this thread's poster, which goes only with the
        // thread: a step for a thread that ended is dropped.
        const QPointer<QObject> pBack(frames.pPoster.get());
        const auto itAway = awayOf(frames, pOwner);
        if (itAway != frames.vAway.end())
            ++itAway->second;
        else
            frames.vAway.emplace_back(pOwner, 1);
        RunningCode::Handoff &handoff = *frames.vOnBehalfFrom[i];
        QMutexLocker locker(&handoff.mutex);
        handoff.vSteps.push_back(IdleStep{pOwner, [pBack, pOwner, fn = std::move(fn)]() {
                                              if (pBack)
                                                  QMetaObject::invokeMethod(
                                                      pBack.data(), [pOwner, fn]() { stepBack(pOwner, fn); },
                                                      Qt::QueuedConnection);
                                          }});
        ++handoff.iSteps;
        return;
    }
    // Behind a step of the same owner that was left with another thread.
    if (!bBack && pOwner && awayOf(frames, pOwner) != frames.vAway.end()) {
        frames.dqBehindAway.push_back(IdleStep{pOwner, std::move(fn)});
        return;
    }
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

} // namespace

void RunningCode::whenIdle(const void *pOwner, std::function<void()> fn)
{
    queueStep(pOwner, std::move(fn), false);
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
