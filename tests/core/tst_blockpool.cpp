// Blocks of one size made in one thread and freed in another: no block is
// handed out twice while it lives, a thread's cache goes back at its end, and
// the shared stock stays bounded.

#include "core/blockpool.h"

#include <QtTest>

#include <sanitizer/asan_interface.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// An object that checks, at its end, that no other was made in its block.
struct Tracked
{
    static std::mutex s_mutex;
    static std::set<const void *> s_live;
    static int s_iClashes;
    static int s_iBroken;

    explicit Tracked(quint64 u)
        : uValue(u)
        , uCheck(~u)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_live.insert(this).second)
            ++s_iClashes;
    }
    ~Tracked()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (uCheck != ~uValue)
            ++s_iBroken;
        s_live.erase(this);
    }
    quint64 uValue;
    quint64 uCheck;
    char acPad[48] = {};
};
std::mutex Tracked::s_mutex;
std::set<const void *> Tracked::s_live;
int Tracked::s_iClashes = 0;
int Tracked::s_iBroken = 0;

// Objects handed from makers to takers, as a road hands budgets to inboxes.
class Handover
{
public:
    void put(std::shared_ptr<Tracked> p)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_q.push_back(std::move(p));
        m_cv.notify_one();
    }
    // Null once every maker is done and nothing is left.
    std::shared_ptr<Tracked> get()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_q.empty() || m_iMakers == 0; });
        if (m_q.empty())
            return nullptr;
        std::shared_ptr<Tracked> p = std::move(m_q.front());
        m_q.pop_front();
        return p;
    }
    void makers(int n) { m_iMakers = n; }
    void makerDone()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_iMakers;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Tracked>> m_q;
    int m_iMakers = 0;
};

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVEX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(NORVEX_TEST_ASAN)
#define NORVEX_TEST_ASAN 1
#endif

#ifdef NORVEX_TEST_ASAN
constexpr bool kSanitized = true;
bool isPoisoned(void *pBlock, size_t uFrom, size_t uSize)
{
    return __asan_region_is_poisoned(static_cast<char *>(pBlock) + uFrom, uSize) != nullptr;
}
#else
constexpr bool kSanitized = false;
bool isPoisoned(void *, size_t, size_t)
{
    return false;
}
#endif

} // namespace

class TestBlockPool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blocksMadeHereAndFreedThere_data();
    void blocksMadeHereAndFreedThere();
    void aFreeBlockIsPoisoned();
    void aThreadsEndGivesItsBlocksBack();
    void aThreadWithMorePoolsThanCaches();
    void theStockIsBounded();
};

void TestBlockPool::blocksMadeHereAndFreedThere_data()
{
    QTest::addColumn<int>("objects");
    QTest::addColumn<int>("makers");
    QTest::addColumn<int>("takers");
    QTest::addColumn<int>("keptByMaker");
    QTest::newRow("one object") << 1 << 1 << 1 << 0;
    QTest::newRow("a bunch less one") << int(BlockPool::kBunch) - 1 << 1 << 1 << 0;
    QTest::newRow("past a cache") << int(BlockPool::kCache) * 3 + 1 << 1 << 1 << 0;
    QTest::newRow("a stream, one maker, one taker") << 100000 << 1 << 1 << 0;
    QTest::newRow("a stream, makers keeping some") << 50000 << 2 << 1 << 100;
    QTest::newRow("two makers, three takers") << 60000 << 2 << 3 << 0;
}

void TestBlockPool::blocksMadeHereAndFreedThere()
{
    QFETCH(int, objects);
    QFETCH(int, makers);
    QFETCH(int, takers);
    QFETCH(int, keptByMaker);
    Tracked::s_iClashes = 0;
    Tracked::s_iBroken = 0;
    Handover handover;
    handover.makers(makers);
    std::vector<std::thread> vThreads;
    for (int m = 0; m < makers; ++m) {
        vThreads.emplace_back([&, m] {
            // Some objects live on in the maker while others come and go.
            std::deque<std::shared_ptr<Tracked>> kept;
            for (int i = m; i < objects; i += makers) {
                auto p = std::allocate_shared<Tracked>(PoolAllocator<Tracked>(), quint64(i));
                if (keptByMaker > 0 && i % 7 == 0) {
                    kept.push_back(p);
                    if (int(kept.size()) > keptByMaker)
                        kept.pop_front();
                }
                handover.put(std::move(p));
            }
            handover.makerDone();
        });
    }
    std::atomic<qint64> iSum{0};
    for (int t = 0; t < takers; ++t) {
        vThreads.emplace_back([&] {
            while (std::shared_ptr<Tracked> p = handover.get())
                iSum += qint64(p->uValue);
        });
    }
    for (std::thread &thread : vThreads)
        thread.join();
    QCOMPARE(iSum.load(), qint64(objects) * (objects - 1) / 2);
    QCOMPARE(Tracked::s_iClashes, 0);
    QCOMPARE(Tracked::s_iBroken, 0);
    std::lock_guard<std::mutex> lock(Tracked::s_mutex);
    QVERIFY(Tracked::s_live.empty());
}

void TestBlockPool::aFreeBlockIsPoisoned()
{
    // Under AddressSanitizer a use of a block given back is reported as a
    // use after free would be; elsewhere the block is only reused.
    // Checked here, after the thread ended (a pool is used only by
    // threads that end before it goes).
    BlockPool pool(48);
    void *pBlock = nullptr;
    void *pAgain = nullptr;
    bool abPoisoned[3] = {};
    std::thread([&] {
        pBlock = pool.take();
        abPoisoned[0] = isPoisoned(pBlock, 0, pool.size());
        pool.give(pBlock);
        // Its first byte and its last.
        abPoisoned[1] = isPoisoned(pBlock, 0, 1) && isPoisoned(pBlock, pool.size() - 1, 1);
        pAgain = pool.take();
        abPoisoned[2] = isPoisoned(pAgain, 0, pool.size());
        pool.give(pAgain);
    }).join();
    QCOMPARE(pAgain, pBlock);
    QVERIFY(!abPoisoned[0]);
    QVERIFY(!abPoisoned[2]);
    QCOMPARE(abPoisoned[1], kSanitized);
}

void TestBlockPool::aThreadsEndGivesItsBlocksBack()
{
    // Checked here, in the test's thread, after each thread ended.
    BlockPool pool(64);
    std::set<void *> given;
    size_t nStockedInThread = 99;
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            given.insert(pool.take());
        for (void *p : given)
            pool.give(p);
        // Still in this thread's cache, not the stock.
        nStockedInThread = pool.stocked();
    }).join();
    QCOMPARE(given.size(), size_t(3));
    QCOMPARE(nStockedInThread, size_t(0));
    QCOMPARE(pool.stocked(), size_t(3));
    // Another thread takes them from the stock before it allocates.
    std::set<void *> taken;
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            taken.insert(pool.take());
        nStockedInThread = pool.stocked();
        for (void *p : taken)
            pool.give(p);
    }).join();
    QCOMPARE(taken, given);
    QCOMPARE(nStockedInThread, size_t(0));
    QCOMPARE(pool.stocked(), size_t(3));
}

void TestBlockPool::aThreadWithMorePoolsThanCaches()
{
    // A thread caches blocks of its first few pools only; the others trade
    // with their stock a block at a time, none lost, none written past.
    std::vector<std::unique_ptr<BlockPool>> vPools;
    for (int i = 0; i < 6; ++i)
        vPools.push_back(std::make_unique<BlockPool>(size_t(32 + 16 * i)));
    std::vector<size_t> vStocked;
    std::vector<size_t> vDistinct;
    std::thread([&] {
        for (const std::unique_ptr<BlockPool> &pPool : vPools) {
            std::set<void *> given;
            for (int i = 0; i < 5; ++i)
                given.insert(pPool->take());
            for (void *p : given)
                pPool->give(p);
            // Taken again from where they went: the cache, or the stock.
            std::set<void *> taken;
            for (int i = 0; i < 5; ++i)
                taken.insert(pPool->take());
            vStocked.push_back(pPool->stocked());
            vDistinct.push_back(taken == given ? taken.size() : 0);
            for (void *p : taken)
                pPool->give(p);
        }
    }).join();
    for (size_t i = 0; i < vPools.size(); ++i) {
        QCOMPARE(vDistinct[i], size_t(5));
        QCOMPARE(vStocked[i], size_t(0));
        // Every block back, in the stock now (the cached ones since the thread ended).
        QCOMPARE(vPools[i]->stocked(), size_t(5));
    }
}

void TestBlockPool::theStockIsBounded()
{
    BlockPool pool(32);
    const size_t n = BlockPool::kStock + 3 * BlockPool::kCache + 5;
    std::vector<void *> blocks;
    std::thread([&] {
        for (size_t i = 0; i < n; ++i)
            blocks.push_back(pool.take());
    }).join();
    size_t nMostStocked = 0;
    std::thread([&] {
        for (void *p : blocks) {
            pool.give(p);
            nMostStocked = std::max(nMostStocked, pool.stocked());
        }
    }).join();
    QCOMPARE(nMostStocked, BlockPool::kStock);
    // The rest went back to the allocator (the sanitized run sees no leak).
    QCOMPARE(pool.stocked(), BlockPool::kStock);
}

QTEST_GUILESS_MAIN(TestBlockPool)
#include "tst_blockpool.moc"
