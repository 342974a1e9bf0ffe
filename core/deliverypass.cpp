#include "core/deliverypass.h"

#include "core/flowcontrol.h"
#include "core/runningcode.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <vector>

namespace {

// The pass running in this thread, null for none.
thread_local DeliveryPass *t_pPass = nullptr;
// Waits that serve events, open in this thread.
thread_local int t_iWaits = 0;
thread_local std::vector<std::function<void()>> t_vAfterPasses;

} // namespace

DeliveryPass::DeliveryPass(std::shared_ptr<InputGate> pFeeder)
    : m_pFeeder(std::move(pFeeder))
    , m_pOuter(t_pPass)
    , m_iWaitDepth(t_iWaits)
    , m_iLoopLevel(QThread::currentThread()->loopLevel())
{
    if (!m_pOuter)
        t_pPass = this;
}

DeliveryPass::~DeliveryPass()
{
    if (m_pOuter)
        return;
    // What the pass kept for its end goes first; what that hands on is run too.
    while (!m_vAtEnd.empty()) {
        std::vector<std::function<void()>> vRun;
        vRun.swap(m_vAtEnd);
        for (const std::function<void()> &fn : vRun)
            fn();
    }
    t_pPass = nullptr;
    // What runs here may hand on more (a pass posted again): in order, to the end.
    while (!t_vAfterPasses.empty() && !t_pPass) {
        std::vector<std::function<void()>> vRun;
        vRun.swap(t_vAfterPasses);
        for (const std::function<void()> &fn : vRun)
            fn();
    }
    if (!t_pPass)
        RunningCode::codeReturned();
}

bool DeliveryPass::isDelivering()
{
    return t_pPass != nullptr;
}

bool DeliveryPass::inPass()
{
    return t_pPass && t_pPass->m_iWaitDepth == t_iWaits
        && t_pPass->m_iLoopLevel == QThread::currentThread()->loopLevel();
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

void DeliveryPass::runAfterPasses(std::function<void()> fn)
{
    if (!t_pPass) {
        fn();
        return;
    }
    t_vAfterPasses.push_back(std::move(fn));
}

DeliveryPass::Wait::Wait()
{
    ++t_iWaits;
}

DeliveryPass::Wait::~Wait()
{
    --t_iWaits;
}

int DeliveryPass::Wait::depth()
{
    return t_iWaits;
}

void DeliveryPass::Wait::serve(int iMaxWaitMs) const
{
    if (!QThread::currentThread()->eventDispatcher()) {
        QThread::msleep(static_cast<unsigned long>(qMax(0, iMaxWaitMs)));
        return;
    }
    if (iMaxWaitMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The timer ends the wait for an event at the latest; what is pending runs at once.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(iMaxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
