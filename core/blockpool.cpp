#include "core/blockpool.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>

// The calling thread's free blocks, a cache for each of the first few pools
// it uses (the others trade with their stock at each call). At the thread's
// end they go back to their pools.
struct BlockCaches
{
    struct Cache
    {
        BlockPool *pPool = nullptr;
        std::size_t nBlocks = 0;
        void *apBlocks[BlockPool::kCache];
    };
    std::array<Cache, 4> aCaches;

    ~BlockCaches();

    Cache *of(BlockPool *pPool)
    {
        for (Cache &cache : aCaches) {
            if (cache.pPool == pPool)
                return &cache;
            if (!cache.pPool) {
                cache.pPool = pPool;
                return &cache;
            }
        }
        return nullptr;
    }
};

namespace {

// The calling thread's caches once made (a plain pointer: no guard to pass
// at each call), and whether they are gone already (objects freed later in
// its end trade with the stock).
thread_local BlockCaches *t_pCaches = nullptr;
thread_local bool t_bCachesGone = false;

BlockCaches::Cache *cacheOf(BlockPool *pPool)
{
    if (!t_pCaches) {
        if (t_bCachesGone)
            return nullptr;
        thread_local BlockCaches t_caches;
        t_pCaches = &t_caches;
    }
    return t_pCaches->of(pPool);
}

} // namespace

BlockCaches::~BlockCaches()
{
    t_pCaches = nullptr;
    t_bCachesGone = true;
    for (Cache &cache : aCaches) {
        if (cache.pPool)
            cache.pPool->putBack(cache.apBlocks, cache.nBlocks);
    }
}

BlockPool::~BlockPool()
{
    for (void *pBlock : m_vStock) {
        ASAN_UNPOISON_MEMORY_REGION(pBlock, m_uSize);
        ::operator delete(pBlock);
    }
}

void *BlockPool::take()
{
    BlockCaches::Cache *pCache = cacheOf(this);
    void *pBlock = nullptr;
    if (pCache) {
        if (pCache->nBlocks == 0)
            pCache->nBlocks = refill(pCache->apBlocks, kBunch);
        if (pCache->nBlocks > 0)
            pBlock = pCache->apBlocks[--pCache->nBlocks];
    } else {
        // No cache of its own: one block from the stock.
        refill(&pBlock, 1);
    }
    if (!pBlock)
        return ::operator new(m_uSize);
    ASAN_UNPOISON_MEMORY_REGION(pBlock, m_uSize);
    return pBlock;
}

void BlockPool::give(void *pBlock)
{
    if (!pBlock)
        return;
    ASAN_POISON_MEMORY_REGION(pBlock, m_uSize);
    BlockCaches::Cache *pCache = cacheOf(this);
    if (!pCache) {
        putBack(&pBlock, 1);
        return;
    }
    if (pCache->nBlocks == kCache) {
        // The oldest half goes to the stock; the blocks freed last stay.
        putBack(pCache->apBlocks, kBunch);
        std::copy(pCache->apBlocks + kBunch, pCache->apBlocks + kCache, pCache->apBlocks);
        pCache->nBlocks -= kBunch;
    }
    pCache->apBlocks[pCache->nBlocks++] = pBlock;
}

std::size_t BlockPool::stocked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vStock.size();
}

std::size_t BlockPool::refill(void **ppBlocks, std::size_t nMost)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t n = std::min(nMost, m_vStock.size());
    std::copy(m_vStock.end() - std::ptrdiff_t(n), m_vStock.end(), ppBlocks);
    m_vStock.resize(m_vStock.size() - n);
    return n;
}

void BlockPool::putBack(void *const *ppBlocks, std::size_t nBlocks)
{
    std::size_t nKept = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nKept = std::min(nBlocks, kStock - std::min(kStock, m_vStock.size()));
        if (nKept > 0) {
            // Room for the whole stock at once: no allocation while it fills.
            if (m_vStock.capacity() < kStock)
                m_vStock.reserve(kStock);
            m_vStock.insert(m_vStock.end(), ppBlocks, ppBlocks + nKept);
        }
    }
    for (std::size_t i = nKept; i < nBlocks; ++i) {
        ASAN_UNPOISON_MEMORY_REGION(ppBlocks[i], m_uSize);
        ::operator delete(ppBlocks[i]);
    }
}
