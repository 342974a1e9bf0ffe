#include "core/runningcode.h"

#include "core/deliverypass.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <deque>
#include <memory>

namespace {

thread_local int t_iScriptEntries = 0;
std::atomic<void (*)()> s_fnEndScripts{nullptr};

// The steps of one thread that wait for its running code to return, and the
// object their run is posted to, made in that thread when first needed.
struct IdleSteps
{
    QObject poster;
    std::deque<std::function<void()>> dqSteps;
    bool bPosted = false;
};
thread_local std::unique_ptr<IdleSteps> t_pIdle;

void runIdleSteps()
{
    IdleSteps *pIdle = t_pIdle.get();
    if (!pIdle)
        return;
    pIdle->bPosted = false;
    // Served by a wait of code that runs again: posted once more when it has returned.
    while (!RunningCode::isRunning() && !pIdle->dqSteps.empty()) {
        const std::function<void()> fn = std::move(pIdle->dqSteps.front());
        pIdle->dqSteps.pop_front();
        fn();
    }
}

} // namespace

RunningCode::ScriptEntry::ScriptEntry()
{
    ++t_iScriptEntries;
}

RunningCode::ScriptEntry::~ScriptEntry()
{
    if (--t_iScriptEntries == 0)
        codeReturned();
}

bool RunningCode::scriptRuns()
{
    return t_iScriptEntries > 0;
}

int RunningCode::scriptEntries()
{
    return t_iScriptEntries;
}

bool RunningCode::isRunning()
{
    return t_iScriptEntries > 0 || DeliveryPass::isDelivering();
}

void RunningCode::whenIdle(std::function<void()> fn)
{
    if (!isRunning()) {
        fn();
        return;
    }
    if (!t_pIdle)
        t_pIdle = std::make_unique<IdleSteps>();
    t_pIdle->dqSteps.push_back(std::move(fn));
}

void RunningCode::codeReturned()
{
    IdleSteps *pIdle = t_pIdle.get();
    if (!pIdle || pIdle->bPosted || pIdle->dqSteps.empty() || isRunning())
        return;
    // From the event loop: the frames that returned are still on the stack here.
    pIdle->bPosted = true;
    QMetaObject::invokeMethod(&pIdle->poster, &runIdleSteps, Qt::QueuedConnection);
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
