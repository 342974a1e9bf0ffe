/*
 * Compares the minor page faults two threads take for the same 1 MiB of small allocations, one on
 * a fresh heap, the other after Prefetch::warmHeap. Each thread counts its own faults, reports
 * through one semaphore, then waits on a second until both have counted. The verdict is a ratio,
 * and the test skips where the cold heap faults too little to compare.
 */
#include "core/prefetch.h"

#include "common/deadline.h"
#include "common/sanitized.h"
#include "core/heap.h"

#include <QSemaphore>
#include <QTest>

#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The faults a thread takes while it allocates 1 MiB in message-sized pieces,
// after warming its heap by warmBytes.
long faultsOfFirstMiB(size_t warmBytes)
{
    constexpr size_t kPiece = 128;
    constexpr size_t kPieces = 1024 * 1024 / kPiece;
    std::vector<void *> vPieces;
    // Reserved ahead so that no regrowth allocates or copies inside the counted loop.
    vPieces.reserve(kPieces);
    if (warmBytes)
        Prefetch::warmHeap(warmBytes);
    const long nBefore = threadFaults();
    for (size_t i = 0; i < kPieces; ++i) {
        auto *p = static_cast<char *>(std::malloc(kPiece));
        // Writing both ends touches the piece's pages; malloc alone need not.
        p[0] = char(i);
        p[kPiece - 1] = char(i);
        vPieces.push_back(p);
    }
    const long nFaults = threadFaults() - nBefore;
    for (void *p : vPieces)
        std::free(p);
    return nFaults;
}

} // namespace

class TestPrefetch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void warmHeapTakesTheFaultsAhead();
};

void TestPrefetch::warmHeapTakesTheFaultsAhead()
{
    if (Sanitized)
        QSKIP("the sanitizer brings its own allocator");
    setUpHeap();
    // Both threads live until both have counted, so that each has a heap of
    // its own and neither finds the other's pages.
    QSemaphore semCounted;
    QSemaphore semDone;
    long nCold = 0;
    long nWarm = 0;
    auto run = [&](size_t warmBytes, long &nFaults) {
        return std::thread([&, warmBytes] {
            nFaults = faultsOfFirstMiB(warmBytes);
            semCounted.release();
            semDone.tryAcquire(1, testDeadlineMs());
        });
    };
    std::thread cold = run(0, nCold);
    std::thread warm = run(2 * 1024 * 1024, nWarm);
    const bool bCounted = semCounted.tryAcquire(2, testDeadlineMs());
    // Released even if the count timed out, so the joins need not sit out the threads' own
    // deadline.
    semDone.release(2);
    cold.join();
    warm.join();
    QVERIFY(bCounted);
    if (nCold < 128)
        QSKIP(qPrintable(QStringLiteral("fresh heap took only %1 faults for 1 MiB here").arg(nCold)));
    // With 256 cold faults (1 MiB in 4 KiB pages), at most 31 warmed ones pass.
    QVERIFY2(nWarm * 8 < nCold, qPrintable(QStringLiteral("cold %1 faults, warmed %2").arg(nCold).arg(nWarm)));
}

QTEST_GUILESS_MAIN(TestPrefetch)
#include "tst_prefetch.moc"
