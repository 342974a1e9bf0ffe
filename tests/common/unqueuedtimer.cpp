#include "common/unqueuedtimer.h"

#include <QFile>
#include <QList>

namespace {

// Nanoseconds this thread has waited on a run queue; 0 where it is not known.
qint64 queuedNs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // "time on a processor, time waiting on a run queue, time slices", in ns.
    const QList<QByteArray> lFields = file.readAll().simplified().split(' ');
    return lFields.size() >= 2 ? lFields.at(1).toLongLong() : 0;
}

} // namespace

void UnqueuedTimer::restart()
{
    m_iQueuedNs = queuedNs();
    m_wall.start();
}

qint64 UnqueuedTimer::elapsed() const
{
    const qint64 iWall = m_wall.elapsed();
    return qMax<qint64>(0, iWall - queued());
}

qint64 UnqueuedTimer::queued() const
{
    return (queuedNs() - m_iQueuedNs) / 1000000;
}
