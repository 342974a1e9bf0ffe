#pragma once

// The CPU time of another process, for tests and benchmarks that watch the
// built program.

#include <QDir>
#include <QFile>
#include <QString>

// CPU seconds of every thread of a process so far (the scheduler's own count,
// in nanoseconds, not the 10 ms ticks of /proc/<pid>/stat).
inline double cpuSeconds(qint64 iPid)
{
    qint64 iNs = 0;
    const QDir dir(QStringLiteral("/proc/%1/task").arg(iPid));
    for (const QString &strTask : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(strTask + QStringLiteral("/schedstat")));
        if (file.open(QIODevice::ReadOnly))
            iNs += file.readAll().split(' ').value(0).toLongLong();
    }
    return double(iNs) / 1e9;
}
