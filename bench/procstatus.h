#pragma once

// Figures of a running process the benchmarks print beside their times.

#include "common/processcpu.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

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

// CPU seconds of a process so far as /proc/<pid>/stat counts them (utime +
// stime, in clock ticks).
inline double statCpuSeconds(qint64 iPid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(iPid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray baStat = file.readAll();
    // The fields after the command, which is in parentheses and may hold spaces.
    const QList<QByteArray> lFields = baStat.mid(baStat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command.
    return (lFields.value(11).toLongLong() + lFields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Context switches of every thread of a process so far, of one kind:
// "voluntary" (a thread slept and was woken) or "nonvoluntary" (a running
// thread was preempted, which a loaded machine adds without any wake-up).
inline qint64 contextSwitches(qint64 iPid, const QByteArray &baKind)
{
    qint64 iSum = 0;
    const QByteArray baKey = baKind + "_ctxt_switches:";
    const QDir dir(QStringLiteral("/proc/%1/task").arg(iPid));
    for (const QString &strTask : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(strTask + QStringLiteral("/status")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &baLine : file.readAll().split('\n')) {
            if (baLine.startsWith(baKey))
                iSum += baLine.mid(baLine.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return iSum;
}
