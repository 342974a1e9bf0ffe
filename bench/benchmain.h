#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

// main() of a benchmark that needs a Qt event loop; trace lines are muted so
// they do not drown the figures.
#define NORVEX_BENCHMARK_MAIN()                                                    \
    int main(int argc, char **argv)                                                \
    {                                                                              \
        QCoreApplication app(argc, argv);                                          \
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));         \
        benchmark::Initialize(&argc, argv);                                        \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                    \
            return 1;                                                              \
        benchmark::RunSpecifiedBenchmarks();                                       \
        benchmark::Shutdown();                                                     \
        return 0;                                                                  \
    }
