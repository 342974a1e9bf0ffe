// What a call from a script's thread into an object of the GUI thread costs: a
// simulation script calls a slot of an object living in the main thread through its
// stand-in (argument conversion, the queued call, the wait, the result), in a plain
// JavaScript loop. Beside it, in the same run: the same loop on an object of the
// script's own thread (the engine's direct call, no thread crossed), and the floor
// of one crossing, a C++ BlockingQueuedConnection call of the same slot from the
// same thread. Calls per wall-clock second; the main thread serves the calls in its
// event loop meanwhile.
#include "script/script.h"

#include "benchmain.h"
#include "tests/script/scriptthread.h"

#include <QEventLoop>
#include <QFile>
#include <QJSEngine>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <functional>

namespace {

constexpr int kCalls = 5000;

class Target : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    int value(int i) { return i + 1; }
};

// Runs fn in the script's thread while this thread serves its events.
void runInWorker(ScriptThread &worker, const std::function<void()> &fn)
{
    QEventLoop loop;
    std::atomic<bool> bDone{false};
    worker.post([&]() {
        fn();
        bDone = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    if (!bDone)
        loop.exec();
}

bool writeProject(const QTemporaryDir &dir)
{
    QSettings settings(dir.filePath(QStringLiteral("bench.nvp")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("SimObject1/FileName"), QStringLiteral("bench.js"));
    settings.sync();
    QFile file(dir.filePath(QStringLiteral("bench.js")));
    return file.open(QIODevice::WriteOnly)
        && file.write("function calls(n) { var s = 0; for (var i = 0; i < n; ++i) s += t.value(i); return s; }\n") > 0;
}

// The rounds of a benchmark: a script host in a thread of its own, set up by
// fnSetUp in that thread, each round running fnRound there.
void runRounds(benchmark::State &state, const std::function<void(ScriptThread &)> &fnSetUp,
               const std::function<bool(ScriptThread &)> &fnRound)
{
    QTemporaryDir dir;
    ScriptThread worker;
    if (!writeProject(dir) || !worker.loadScript(dir.filePath(QStringLiteral("bench.nvp")), QStringLiteral("SimObject1"),
                                                 dir.path())) {
        state.SkipWithError("the script does not load");
        return;
    }
    runInWorker(worker, [&]() { fnSetUp(worker); });
    for (auto _ : state) {
        bool bOk = false;
        runInWorker(worker, [&]() { bOk = fnRound(worker); });
        if (!bOk) {
            state.SkipWithError("the calls failed");
            return;
        }
    }
    state.counters["calls/s"] = benchmark::Counter(double(kCalls) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["s/call"] = benchmark::Counter(double(kCalls) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The script's loop on its target "t".
bool scriptLoop(ScriptThread &worker)
{
    const QJSValue result =
        worker.script()->engine()->globalObject().property(QStringLiteral("calls")).call({QJSValue(kCalls)});
    return !result.isError() && result.toNumber() > 0;
}

void BM_StandInCall(benchmark::State &state)
{
    Target target;
    runRounds(
        state, [&](ScriptThread &worker) { worker.script()->registerObject(&target, QStringLiteral("t")); },
        scriptLoop);
}

void BM_SameThreadCallReference(benchmark::State &state)
{
    runRounds(
        state,
        [&](ScriptThread &worker) {
            // Made in the script's thread, deleted with the worker's context.
            auto *pLocal = new Target;
            pLocal->setParent(worker.context());
            worker.script()->registerObject(pLocal, QStringLiteral("t"));
        },
        scriptLoop);
}

void BM_BlockingQueuedReference(benchmark::State &state)
{
    Target target;
    runRounds(
        state, [](ScriptThread &) {},
        [&](ScriptThread &) {
            int iSum = 0;
            for (int i = 0; i < kCalls; ++i) {
                int iValue = 0;
                QMetaObject::invokeMethod(&target, "value", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, iValue),
                                          Q_ARG(int, i));
                iSum += iValue;
            }
            return iSum > 0;
        });
}

} // namespace

BENCHMARK(BM_SameThreadCallReference)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockingQueuedReference)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandInCall)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()

#include "scriptseam.moc"
