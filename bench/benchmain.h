#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

// Runs the benchmarks named on the command line; 1 for arguments it does not know.
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Trace lines are muted so they do not drown the figures.
inline void muteTraces()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

// Widgets are drawn offscreen unless a platform is named.
inline void offscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// main() of a benchmark that needs a Qt event loop, with muted traces.
#define NORVEX_BENCHMARK_MAIN()                                                    \
    int main(int argc, char **argv)                                                \
    {                                                                              \
        QCoreApplication app(argc, argv);                                          \
        muteTraces();                                                              \
        return runBenchmarks(argc, argv);                                          \
    }
