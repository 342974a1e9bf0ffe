/*
 * Tells how much stack the calling thread has left and how much of it is to be kept in reserve.
 * The lowest address and the size come from pthreads at a thread's first question and stay in a
 * thread_local; room() then only subtracts that address from its own frame's, as the stack grows
 * downwards. Unknown bounds stay 0, which makes room() the largest value and floor() 0.
 */
#include "core/threadstack.h"

#include <pthread.h>

#include <algorithm>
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

struct StackBounds
{
    std::uintptr_t uLow = 0; // 0: unknown
    std::size_t uSize = 0;
};

// The calling thread's stack, looked up once a thread.
const StackBounds &bounds()
{
    thread_local const StackBounds t_bounds = []() {
        StackBounds stack;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return stack;
        void *pAddr = nullptr;
        std::size_t uSize = 0;
        if (pthread_attr_getstack(&attr, &pAddr, &uSize) == 0) {
            stack.uLow = reinterpret_cast<std::uintptr_t>(pAddr);
            stack.uSize = uSize;
        }
        // The attributes may own memory, so they are destroyed even when the stack look-up fails.
        pthread_attr_destroy(&attr);
        return stack;
    }();
    return t_bounds;
}

} // namespace

std::size_t ThreadStack::room()
{
    const std::uintptr_t uLow = bounds().uLow;
    if (uLow == 0)
        return std::numeric_limits<std::size_t>::max();
    // The frame itself, not a local: a sanitizer may keep locals elsewhere.
    const auto uHere = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return uHere > uLow ? uHere - uLow : 0;
}

std::size_t ThreadStack::size()
{
    return bounds().uSize;
}

std::size_t ThreadStack::margin()
{
    // A script call may itself go deep (the engine's own bound of calls).
#ifdef NORVEX_ASAN_FRAMES
    constexpr std::size_t kShare = 2;
    constexpr std::size_t kMost = std::size_t(4) * 1024 * 1024;
#else
    constexpr std::size_t kShare = 4;
    constexpr std::size_t kMost = std::size_t(2) * 1024 * 1024;
#endif
    const std::size_t uSize = size();
    // With a share of 4, an 8 MiB stack keeps 2 MiB, which is the cap, and a 256 KiB stack keeps
    // 64 KiB.
    return uSize == 0 ? kMost : std::min(kMost, uSize / kShare);
}

std::uintptr_t ThreadStack::floor()
{
    const std::uintptr_t uLow = bounds().uLow;
    return uLow == 0 ? 0 : uLow + margin();
}
