#pragma once

// Figures of a running process the benchmarks print beside their times.

#include "common/processcpu.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// A field of /proc/<pid>/status in kB ("VmHWM", "VmRSS"), as MB; 0 when unknown.
inline double statusMb(qint64 iPid, const QByteArray &baKey)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(iPid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &baLine : file.readAll().split('\n')) {
        if (baLine.startsWith(QByteArray(baKey + ':')))
            return baLine.mid(baKey.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The most resident memory the process has had so far, in MB.
inline double peakRssMb(qint64 iPid)
{
    return statusMb(iPid, "VmHWM");
}
