#pragma once

// Figures of benchmarks that run interleaved rounds.

#include <QFile>
#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <utility>

// NORVEX_BENCH_ROUNDS, 5 when unset or not a positive number.
inline int benchRounds()
{
    bool bOk = false;
    const int iRounds = qEnvironmentVariableIntValue("NORVEX_BENCH_ROUNDS", &bOk);
    return bOk && iRounds > 0 ? iRounds : 5;
}

// The median of every value, negative ones too; 0 for none.
inline double medianOfAll(QList<double> l)
{
    if (l.isEmpty())
        return 0;
    std::sort(l.begin(), l.end());
    return l.size() % 2 ? l.at(l.size() / 2) : (l.at(l.size() / 2 - 1) + l.at(l.size() / 2)) / 2;
}

// The median of the values measured (a negative value is none); -1 when none was.
inline double median(QList<double> l)
{
    l.removeIf([](double d) { return d < 0; });
    return l.isEmpty() ? -1 : medianOfAll(std::move(l));
}

// The one-minute load average now.
inline double loadNow()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}
