// Copies of Message per received line along the road device -> log viewer (with
// its file), straight and with a regex filter between them, in process over
// loopback TCP; beside the cost of one copy. Copies are counted only in a tree
// configured with -DNORVEX_COUNT_MESSAGE_COPIES=ON (e.g. build-count); other
// trees print the cost per copy and the rate alone.

#include "core/settings.h"
#include "deviceitems/registerdeviceitems.h"
#include "regex/registerregex.h"
#include "viewers/registerviewers.h"

#include "benchmain.h"
#include "loopbacksender.h"
#include "projectroad.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The index has to fit the seven digits at the start of each line; 199999 is the highest here.
// With LineLength this makes a payload of 8,000,000 bytes.
constexpr qint64 Lines = 200 * 1000;
constexpr int LineLength = 40; // line feed included

const QByteArray &payload()
{
    // Built once, on the first call. Being static, it outlives each LoopbackSender, whose thread
    // reads the bytes through a reference.
    static const QByteArray ba = [] {
        QByteArray baAll;
        baAll.reserve(Lines * LineLength);
        // For i = 42 the text is "0000042 road", 12 characters, padded with x to 39; the line feed
        // makes it 40.
        for (qint64 i = 0; i < Lines; ++i)
            baAll += QByteArray(QByteArray::number(i).rightJustified(7, '0') + " road").leftJustified(LineLength - 1, 'x') + '\n';
        return baAll;
    }();
    return ba;
}

// Running total of message copies, or -1 in a tree that doesn't count; runRoad reads the sign to
// decide whether to report copies.
qint64 copies()
{
#ifdef NORVEX_COUNT_MESSAGE_COPIES
    return MessageCopyCounter::s_iCopies.load();
#else
    return -1;
#endif
}

// Each iteration writes a fresh project file, runs it against a new sender and waits for the log
// to reach a size computed beforehand.
void runRoad(benchmark::State &state, bool bFilter)
{
    // Builds the payload ahead of the loop, so the first round doesn't include that work.
    payload();
    for (auto _ : state) {
        QTemporaryDir dir;
        LoopbackSender sender(payload());
        const QString strFile = dir.filePath(QStringLiteral("copies.nvp"));
        {
            // The inner block ends the life of settings, which puts the keys on disk before
            // runProjectRoad opens the file.
            Settings settings(strFile, QSettings::IniFormat);
            settings.setValue("ConfigItem1/ItemType", "ComObject");
            settings.setValue("ConfigItem1/Title", "Tcp");
            settings.setValue("ConfigItem1/ItemName", "ComDevice1");
            // With the filter the road is item 1, 3, 2; without it, item 1 feeds item 2 directly.
            settings.setValue("ConfigItem1/TargetItem", bFilter ? "ConfigItem3" : "ConfigItem2");
            settings.setValue("ComDevice1/Active", true);
            writeLoopbackClient(settings, QStringLiteral("ComDevice1"), QStringLiteral("Tcp"), sender.port());
            settings.setValue("ConfigItem2/ItemType", "LogViewerObject");
            settings.setValue("ConfigItem2/Title", "Log");
            settings.setValue("ConfigItem2/ItemName", "LogViewer1");
            settings.setValue("LogViewer1/WriteSynchronousToFile", true);
            settings.setValue("LogViewer1/FileName", "copies.log");
            if (bFilter) {
                settings.setValue("ConfigItem3/ItemType", "FilterObject");
                settings.setValue("ConfigItem3/Title", "Filter");
                settings.setValue("ConfigItem3/ItemName", "Filter1");
                settings.setValue("ConfigItem3/TargetItem", "ConfigItem2");
                settings.setValue("Filter1/ModePassThrough", true);
                // Matches every payload line, so both roads are held to the same expected size.
                settings.setValue("Filter1/Expression1", "^\\d+ road");
            }
        }
        const QString strLog = dir.filePath(QStringLiteral("copies.log"));
        // Time, ":  Tcp:  ", the line without its line feed.
        const qint64 iExpectedSize = Lines * (23 + 9 + LineLength);

        // The counter runs on across benchmarks, so only the difference belongs to this road.
        const qint64 iCopiesBefore = copies();
        const double dSeconds = runProjectRoad(strFile, [&] { return QFileInfo(strLog).size() >= iExpectedSize; });
        const qint64 iCopies = copies() - iCopiesBefore;

        state.SetIterationTime(dSeconds);
        state.counters["lines/s"] = benchmark::Counter(double(Lines) / dSeconds);
        if (iCopiesBefore >= 0)
            state.counters["copies/line"] = benchmark::Counter(double(iCopies) / double(Lines));
        // The wait ends at or above the expected size; this exact comparison also catches a
        // timeout or surplus output. It checks size, not content.
        if (QFileInfo(strLog).size() != iExpectedSize)
            state.SkipWithError("not every line reached the file");
    }
}

void BM_CopiesDeviceLogViewerFile(benchmark::State &state)
{
    runRoad(state, false);
}

void BM_CopiesDeviceFilterLogViewerFile(benchmark::State &state)
{
    runRoad(state, true);
}

// One copy of a received line's message.
void BM_MessageCopy(benchmark::State &state)
{
    Message original(QStringLiteral("Tcp"), QString(), QDateTime::currentDateTime(),
                     QString::fromLatin1(payload().left(LineLength - 1)), QStringLiteral("rx"));
    original.m_strSourceProject = QStringLiteral("road");
    for (auto _ : state) {
        Message copy(original);
        benchmark::DoNotOptimize(copy);
    }
    // Inverting the rate gives seconds per copy, so 25 ns is stored as 2.5e-8.
    state.counters["ns/copy"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Reference: one copy of the payload text alone.
void BM_QStringCopyReference(benchmark::State &state)
{
    const QString strOriginal = QString::fromLatin1(payload().left(LineLength - 1));
    for (auto _ : state) {
        // QString is implicitly shared: this copy raises a reference count and doesn't duplicate
        // the characters.
        QString strCopy(strOriginal);
        benchmark::DoNotOptimize(strCopy);
    }
    state.counters["ns/copy"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// One iteration already carries all the lines; manual time makes the benchmark report the seconds
// runRoad sets.
BENCHMARK(BM_CopiesDeviceLogViewerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopiesDeviceFilterLogViewerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageCopy);
BENCHMARK(BM_QStringCopyReference);

int main(int argc, char **argv)
{
    // Has to precede QApplication, which picks its platform plugin while being constructed.
    offscreenUnlessSet();
    QApplication app(argc, argv);
    muteTraces();
    registerDeviceItems();
    registerRegex();
    registerViewers();
    return runBenchmarks(argc, argv);
}
