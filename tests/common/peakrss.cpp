#include "common/peakrss.h"

#include <QFile>

#include <unistd.h>

namespace {

// A field of a process's status file counted in kB ("VmHWM:"), in bytes; 0 when unknown.
qint64 statusBytes(const QString &strProcess, const QByteArray &baField)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(strProcess));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &baLine : file.readAll().split('\n')) {
        if (baLine.startsWith(baField))
            return baLine.mid(baField.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

qint64 peakRss()
{
    return statusBytes(QStringLiteral("self"), "VmHWM:");
}

qint64 residentBytes(qint64 iPid)
{
    return statusBytes(QString::number(iPid), "VmRSS:");
}

qint64 peakRssOf(qint64 iPid)
{
    return statusBytes(QString::number(iPid), "VmHWM:");
}

bool resetPeakRss()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

qint64 cpuMsOf(qint64 iPid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(iPid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the name: state is the first, utime the 12th, stime the 13th.
    const QByteArray baStat = file.readAll();
    const QList<QByteArray> lFields = baStat.mid(baStat.lastIndexOf(')') + 2).split(' ');
    const long iTicks = ::sysconf(_SC_CLK_TCK);
    if (lFields.size() < 13 || iTicks <= 0)
        return 0;
    return (lFields[11].toLongLong() + lFields[12].toLongLong()) * 1000 / iTicks;
}
