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

#include <QEventLoop>
#include <QFile>
#include <QJSEngine>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace {

constexpr int kCalls = 5000;

class Target : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    int value(int i) { return i + 1; }
};

// A script host in a thread of its own, as a simulation runs it; "t" is the target.
class ScriptWorker : public QThread
{
public:
    explicit ScriptWorker(const QString &strDir)
        : m_strDir(strDir)
    {
        start();
        m_semReady.acquire();
    }
    ~ScriptWorker() override
    {
        quit();
        wait();
    }
    QObject *context() const { return m_pContext; }
    Script *script() const { return m_pScript; }

    // Runs fn in the worker while the calling thread serves its events.
    void run(const std::function<void()> &fn)
    {
        QEventLoop loop;
        std::atomic<bool> bDone{false};
        QMetaObject::invokeMethod(
            m_pContext,
            [&]() {
                fn();
                bDone = true;
                QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        if (!bDone)
            loop.exec();
    }

protected:
    void run() override
    {
        QObject context;
        Script script(nullptr, nullptr);
        script.readSettings(m_strDir + QStringLiteral("/bench.nvp"), QStringLiteral("SimObject1"), m_strDir);
        script.load(nullptr, QString());
        m_pContext = &context;
        m_pScript = &script;
        m_semReady.release();
        exec();
    }

private:
    QString m_strDir;
    QSemaphore m_semReady;
    QObject *m_pContext = nullptr;
    Script *m_pScript = nullptr;
};

bool writeProject(const QTemporaryDir &dir)
{
    QSettings settings(dir.filePath(QStringLiteral("bench.nvp")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("SimObject1/FileName"), QStringLiteral("bench.js"));
    settings.sync();
    QFile file(dir.filePath(QStringLiteral("bench.js")));
    return file.open(QIODevice::WriteOnly)
        && file.write("function calls(n) { var s = 0; for (var i = 0; i < n; ++i) s += t.value(i); return s; }\n") > 0;
}

// The script's loop on the target, in the worker; false when it failed.
bool runLoop(ScriptWorker &worker)
{
    bool bOk = false;
    worker.run([&]() {
        Script *pScript = worker.script();
        const QJSValue result =
            pScript->engine()->globalObject().property(QStringLiteral("calls")).call({QJSValue(kCalls)});
        bOk = !result.isError() && result.toNumber() > 0;
    });
    return bOk;
}

void BM_StandInCall(benchmark::State &state)
{
    QTemporaryDir dir;
    if (!writeProject(dir)) {
        state.SkipWithError("cannot write the script");
        return;
    }
    ScriptWorker worker(dir.path());
    Target target;
    worker.run([&]() { worker.script()->registerObject(&target, QStringLiteral("t")); });
    for (auto _ : state) {
        if (!runLoop(worker)) {
            state.SkipWithError("the calls failed");
            return;
        }
    }
    state.counters["calls/s"] = benchmark::Counter(double(kCalls) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["s/call"] = benchmark::Counter(double(kCalls) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SameThreadCallReference(benchmark::State &state)
{
    QTemporaryDir dir;
    if (!writeProject(dir)) {
        state.SkipWithError("cannot write the script");
        return;
    }
    ScriptWorker worker(dir.path());
    std::unique_ptr<Target> pTarget;
    worker.run([&]() {
        pTarget = std::make_unique<Target>();
        worker.script()->registerObject(pTarget.get(), QStringLiteral("t"));
    });
    for (auto _ : state) {
        if (!runLoop(worker)) {
            state.SkipWithError("the calls failed");
            return;
        }
    }
    worker.run([&]() { pTarget.reset(); });
    state.counters["calls/s"] = benchmark::Counter(double(kCalls) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["s/call"] = benchmark::Counter(double(kCalls) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BlockingQueuedReference(benchmark::State &state)
{
    QTemporaryDir dir;
    if (!writeProject(dir)) {
        state.SkipWithError("cannot write the script");
        return;
    }
    ScriptWorker worker(dir.path());
    Target target;
    for (auto _ : state) {
        worker.run([&]() {
            int iSum = 0;
            for (int i = 0; i < kCalls; ++i) {
                int iValue = 0;
                QMetaObject::invokeMethod(&target, "value", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, iValue),
                                          Q_ARG(int, i));
                iSum += iValue;
            }
            benchmark::DoNotOptimize(iSum);
        });
    }
    state.counters["calls/s"] = benchmark::Counter(double(kCalls) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["s/call"] = benchmark::Counter(double(kCalls) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_SameThreadCallReference)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockingQueuedReference)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandInCall)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()

#include "scriptseam.moc"
