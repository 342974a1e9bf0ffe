#include "core/deliverypassguard.h"

#include <vector>

namespace {

thread_local int t_iPasses = 0;
thread_local std::vector<std::function<void()>> t_vAfterPasses;

} // namespace

DeliveryPassGuard::DeliveryPassGuard()
    : m_bNested(t_iPasses > 0)
{
    ++t_iPasses;
}

DeliveryPassGuard::~DeliveryPassGuard()
{
    if (--t_iPasses > 0)
        return;
    // What runs here may hand on more (a pass posted again): in order, to the end.
    while (!t_vAfterPasses.empty()) {
        std::vector<std::function<void()>> vRun;
        vRun.swap(t_vAfterPasses);
        for (const std::function<void()> &fn : vRun)
            fn();
    }
}

bool DeliveryPassGuard::isDelivering()
{
    return t_iPasses > 0;
}

void DeliveryPassGuard::runAfterPasses(std::function<void()> fn)
{
    if (t_iPasses == 0) {
        fn();
        return;
    }
    t_vAfterPasses.push_back(std::move(fn));
}
