/*
 * Asks CPUID whether the processor has PRFCHW, and has the kernel populate whole pages before
 * their first write.
 */
#include "core/prefetch.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

uintptr_t pageSize()
{
    static const uintptr_t s_uPage = uintptr_t(sysconf(_SC_PAGESIZE));
    return s_uPage;
}

} // namespace

bool Prefetch::forWriteAvailable()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // PRFCHW: extended leaf 0x80000001, ECX bit 8.
    return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & (1u << 8)) != 0;
#else
    return false;
#endif
}

void Prefetch::pagesForWrite(void *p, size_t n)
{
#ifdef MADV_POPULATE_WRITE
    // Off for good once the kernel turns the call down.
    static std::atomic<bool> s_bAvailable{true};
    const uintptr_t uPage = pageSize();
    if (!p || !s_bAvailable.load(std::memory_order_relaxed))
        return;
    // Start rounds up and end rounds down, leaving out partly covered pages: with 4096-byte pages,
    // p = 5000 and n = 10000 give 8192 to 12288.
    const uintptr_t uBegin = (uintptr_t(p) + uPage - 1) & ~(uPage - 1);
    const uintptr_t uEnd = (uintptr_t(p) + n) & ~(uPage - 1);
    if (uEnd <= uBegin)
        return;
    // Only EINVAL ends later attempts; after another error the next call tries again, and
    // unpopulated pages fault in when written.
    if (madvise(reinterpret_cast<void *>(uBegin), uEnd - uBegin, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        s_bAvailable.store(false, std::memory_order_relaxed);
#else
    (void)p;
    (void)n;
#endif
}
