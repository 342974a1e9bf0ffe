#include "core/inboxnesting.h"

#include <QDebug>

#include <pthread.h>

#include <cstdint>
#include <limits>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVEX_ASAN_FRAMES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(NORVEX_ASAN_FRAMES)
#define NORVEX_ASAN_FRAMES 1
#endif

namespace {

// The lowest address of the calling thread's stack (0: unknown), looked up once a thread.
std::uintptr_t stackLow()
{
    thread_local const std::uintptr_t t_uLow = []() -> std::uintptr_t {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return 0;
        void *pAddr = nullptr;
        std::size_t uSize = 0;
        const bool bKnown = pthread_attr_getstack(&attr, &pAddr, &uSize) == 0;
        pthread_attr_destroy(&attr);
        return bKnown ? reinterpret_cast<std::uintptr_t>(pAddr) : 0;
    }();
    return t_uLow;
}

} // namespace

std::size_t InboxNesting::stackRoom()
{
    const std::uintptr_t uLow = stackLow();
    if (uLow == 0)
        return std::numeric_limits<std::size_t>::max();
    // The frame itself, not a local: a sanitizer may keep locals elsewhere.
    const auto uHere = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return uHere > uLow ? uHere - uLow : 0;
}

std::size_t InboxNesting::stackMargin()
{
    // A script call may itself go deep (the engine's own bound of calls);
    // a thread's stack is 8 MiB unless its owner says otherwise.
#ifdef NORVEX_ASAN_FRAMES
    return std::size_t(4) * 1024 * 1024;
#else
    return std::size_t(2) * 1024 * 1024;
#endif
}

InboxNesting::Bound InboxNesting::bound() const
{
    if (m_iDepth >= kMaxDepth)
        return Bound::Depth;
    if (stackRoom() < stackMargin())
        return Bound::Stack;
    return Bound::None;
}

bool InboxNesting::mayNest() const
{
    return bound() == Bound::None;
}

bool InboxNesting::turn(const QString &strName, std::function<void()> fnAgain)
{
    const Bound eBound = bound();
    if (eBound == Bound::None)
        return true;
    // Past its own bound it waits for its own innermost pass; short of stack,
    // for the thread's innermost inbox pass (any inbox's).
    if (!DeliveryPass::putOffInbox(eBound == Bound::Depth ? m_pInbox : nullptr, std::move(fnAgain))) {
        // No inbox pass on the stack to wait for: it runs now.
        return true;
    }
    if (!m_bTold) {
        m_bTold = true;
        if (eBound == Bound::Depth) {
            qInfo().noquote() << QStringLiteral("%1: its messages wait until a wait of a script returns: "
                                                "%2 inbox deliveries wait, one inside the other")
                                     .arg(strName)
                                     .arg(m_iDepth);
        } else {
            qInfo().noquote() << QStringLiteral("%1: its messages wait until a wait of a script returns: "
                                                "%2 KiB of the thread's stack left, %3 inbox deliveries of its own wait")
                                     .arg(strName)
                                     .arg(stackRoom() / 1024)
                                     .arg(m_iDepth);
        }
    }
    return false;
}

InboxNesting::Pass::Pass(InboxNesting &nesting, std::shared_ptr<InputGate> pFeeder)
    : m_nesting(nesting)
    , m_pass(nesting.m_pInbox, std::move(pFeeder), DeliveryPass::Kind::Inbox)
{
    ++m_nesting.m_iDepth;
}

InboxNesting::Pass::~Pass()
{
    --m_nesting.m_iDepth;
}
