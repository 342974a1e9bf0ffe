#include "core/deliverypass.h"

#include "core/flowcontrol.h"

#include <QThread>

namespace {

// The innermost pass running in this thread, null for none; each links the one around it.
thread_local DeliveryPass *t_pPass = nullptr;
// Suspensions open in this thread (waits that serve events).
thread_local int t_iSuspensions = 0;
// What waits for the stack's room, in the order given.
thread_local std::vector<std::function<void()>> t_vForRoom;
thread_local quint64 t_uSuspensionsBegun = 0;

} // namespace

DeliveryPass::DeliveryPass(const void *pSource, std::shared_ptr<InputGate> pFeeder, Kind eKind)
    : m_pSource(pSource)
    , m_eKind(eKind)
    , m_pRoad(eKind == Kind::Road ? Roads::begin(pSource, pFeeder) : nullptr)
    , m_pFeeder(std::move(pFeeder))
    , m_pOuter(t_pPass)
    , m_iSuspensions(t_iSuspensions)
    , m_iLoopLevel(QThread::currentThread()->loopLevel())
    , m_frame(nullptr)
{
    // An inbox's delivery is no part of a road around it: its script's
    // sends begin roads of their own.
    if (eKind == Kind::Inbox)
        Roads::enter(nullptr);
    t_pPass = this;
}

DeliveryPass::DeliveryPass(Road *pRoad)
    : m_pSource(nullptr)
    , m_eKind(Kind::Road)
    , m_pRoad(pRoad)
    , m_pFeeder(Roads::feederOf(pRoad))
    , m_pOuter(t_pPass)
    , m_iSuspensions(t_iSuspensions)
    , m_iLoopLevel(QThread::currentThread()->loopLevel())
    , m_frame(nullptr)
{
    Roads::enter(pRoad);
    t_pPass = this;
}

DeliveryPass::~DeliveryPass()
{
    runAtEnd();
    t_pPass = m_pOuter;
    Roads::leave(m_pRoad, m_pSource != nullptr);
    // The inbox's deliveries put off meanwhile, in order.
    std::vector<std::function<void()>> vAgain;
    vAgain.swap(m_vPutOff);
    for (const std::function<void()> &fn : vAgain)
        fn();
}

void DeliveryPass::runAtEnd()
{
    // What the pass kept for its end; what that hands on is run too.
    while (!m_vAtEnd.empty()) {
        std::vector<std::function<void()>> vRun;
        vRun.swap(m_vAtEnd);
        for (const std::function<void()> &fn : vRun)
            fn();
    }
}

DeliveryPass *DeliveryPass::innermostInbox(const void *pInbox)
{
    for (DeliveryPass *pPass = t_pPass; pPass; pPass = pPass->m_pOuter) {
        if (pPass->m_eKind == Kind::Inbox && pPass->m_pSource == pInbox)
            return pPass;
    }
    return nullptr;
}

bool DeliveryPass::putOffInbox(const void *pInbox, std::function<void()> fnAgain)
{
    DeliveryPass *pPass = innermostInbox(pInbox);
    if (!pPass)
        return false;
    pPass->m_vPutOff.push_back(std::move(fnAgain));
    return true;
}

bool DeliveryPass::whenStackHasRoom(std::function<void()> fnAgain)
{
    if (t_iSuspensions == 0)
        return false;
    t_vForRoom.push_back(std::move(fnAgain));
    return true;
}

bool DeliveryPass::inPass()
{
    return t_pPass && t_pPass->m_iSuspensions == t_iSuspensions
        && t_pPass->m_iLoopLevel == QThread::currentThread()->loopLevel();
}

const DeliveryPass *DeliveryPass::current()
{
    return inPass() ? t_pPass : nullptr;
}

std::shared_ptr<InputGate> DeliveryPass::feeder()
{
    return inPass() ? t_pPass->m_pFeeder : nullptr;
}

void DeliveryPass::atPassEnd(std::function<void()> fn)
{
    if (!inPass()) {
        fn();
        return;
    }
    t_pPass->m_vAtEnd.push_back(std::move(fn));
}

DeliveryPass::Suspension::Suspension()
{
    // The code of the pass waits: what it kept must not wait with it.
    if (inPass())
        t_pPass->runAtEnd();
    // The passes whose code waits now (those not waiting already) are told.
    for (DeliveryPass *pPass = t_pPass; pPass && pPass->m_iSuspensions == t_iSuspensions; pPass = pPass->m_pOuter) {
        if (pPass->m_fnOnWait)
            pPass->m_fnOnWait(pPass->m_pOnWaitContext);
    }
    ++t_iSuspensions;
    ++t_uSuspensionsBegun;
}

DeliveryPass::Suspension::~Suspension()
{
    --t_iSuspensions;
    // What waits for the stack's room asks again; what is still short of it
    // waits for the next wait to return.
    if (t_vForRoom.empty())
        return;
    std::vector<std::function<void()>> vAgain;
    vAgain.swap(t_vForRoom);
    for (const std::function<void()> &fnAgain : vAgain)
        fnAgain();
}

int DeliveryPass::Suspension::depth()
{
    return t_iSuspensions;
}

quint64 DeliveryPass::Suspension::begun()
{
    return t_uSuspensionsBegun;
}
