#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// Measures how long this thread ran or was blocked: the wall time less the time
// it waited for a processor, so a loaded machine does not lengthen it. For a
// test that checks a call of this thread returns at once (it neither blocks
// nor sleeps), or that tells a wait the machine held this thread off from a
// wait that did its work. Where the kernel does not tell the waiting time
// (/proc/thread-self/schedstat), no time counts as waiting. Use it in one
// thread only.
//
//     UnqueuedTimer timer;
//     QCOMPARE(port.read(buffer, sizeof buffer), qint64(0));
//     QVERIFY(timer.elapsed() < 100);
class UnqueuedTimer
{
public:
    UnqueuedTimer() { restart(); }
    void restart();
    // Milliseconds since the start, without the time spent waiting for a processor.
    qint64 elapsed() const;
    // Milliseconds since the start this thread waited for a processor.
    qint64 queued() const;

private:
    QElapsedTimer m_wall;
    qint64 m_iQueuedNs = 0;
};
