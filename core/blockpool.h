#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

// Blocks of one size for small objects made in one thread and freed in
// another, at the rate of messages (the budget a message carries into a
// script's inbox): a thread keeps up to kCache free blocks of its own and
// trades them with the others through a shared stock, kBunch at a time, so
// neither the making thread nor the freeing one goes to the allocator's slow
// path for each object. The stock keeps at most kStock blocks; past it, and
// at a thread's end past the stock's room, blocks go back to the allocator.
//
// Free blocks are poisoned for AddressSanitizer, so a use after free is
// still reported.
//
// Threads: any; a block may be given back in another thread than took it.
class BlockPool
{
public:
    static constexpr std::size_t kCache = 64;
    static constexpr std::size_t kBunch = 32;
    static constexpr std::size_t kStock = 4096;
    // Blocks are aligned as operator new aligns.
    static constexpr std::size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

    explicit BlockPool(std::size_t uSize)
        : m_uSize(uSize)
    {
    }
    // Frees the stock. A pool outlives every thread that used it (those of
    // of() are never destroyed).
    ~BlockPool();
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;

    void *take();
    void give(void *pBlock);
    std::size_t size() const { return m_uSize; }
    // Free blocks in the shared stock now.
    std::size_t stocked() const;

    // The pool of blocks of uSize bytes (for one type: PoolAllocator).
    template <std::size_t uSize>
    static BlockPool &of()
    {
        // Never destroyed: blocks may come back from threads that end after
        // the program's statics went.
        static BlockPool *const s_pPool = new BlockPool(uSize);
        return *s_pPool;
    }

private:
    friend struct BlockCaches;
    // Up to nMost blocks from the stock into ppBlocks; how many.
    std::size_t refill(void **ppBlocks, std::size_t nMost);
    // A bunch of blocks back, into the stock where it has room.
    void putBack(void *const *ppBlocks, std::size_t nBlocks);

    const std::size_t m_uSize;
    mutable std::mutex m_mutex;
    std::vector<void *> m_vStock;
};

// An allocator for std::allocate_shared whose single objects come from the
// BlockPool of their size (the shared pointer's control block and object).
template <typename T>
class PoolAllocator
{
public:
    using value_type = T;

    PoolAllocator() = default;
    template <typename U>
    PoolAllocator(const PoolAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        if (n != 1 || alignof(T) > BlockPool::kAlign)
            return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        return static_cast<T *>(BlockPool::of<sizeof(T)>().take());
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        if (n != 1 || alignof(T) > BlockPool::kAlign) {
            ::operator delete(p, std::align_val_t(alignof(T)));
            return;
        }
        BlockPool::of<sizeof(T)>().give(p);
    }

    template <typename U>
    bool operator==(const PoolAllocator<U> &) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const PoolAllocator<U> &) const noexcept
    {
        return false;
    }
};
