#include "common/peakrss.h"

#include <QFile>

namespace {

qint64 peakRssIn(const QString &strStatus)
{
    QFile file(strStatus);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &baLine : file.readAll().split('\n')) {
        if (baLine.startsWith("VmHWM:"))
            return baLine.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

qint64 peakRss()
{
    return peakRssIn(QStringLiteral("/proc/self/status"));
}

qint64 peakRssOf(qint64 iPid)
{
    return peakRssIn(QStringLiteral("/proc/%1/status").arg(iPid));
}

bool resetPeakRss()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}
