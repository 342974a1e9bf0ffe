/*
 * Keeps a script's timers in a list whose positions serve as their ids, and passes each expiry on
 * to the script as a function name and parameter. Removing a timer takes it out of the list at
 * once, but its entry may have to outlive that, since the removal can come from the very function
 * the entry is calling. Such entries wait in a second list until the script's code is idle or the
 * Timer is destroyed, whichever comes first.
 */
#include "script/timer.h"

#include "core/runningcode.h"
#include "script/script.h"

#include <QTimer>

TimerEntry::TimerEntry(Script *pReceiver, QString strCallback, QString strParam)
    : m_pReceiver(pReceiver)
    , m_strCallback(strCallback)
    , m_strParam(strParam)
    , m_pTimer(new QTimer)
{
    connect(m_pTimer, &QTimer::timeout, this, &TimerEntry::timeout);
}

TimerEntry::~TimerEntry()
{
    delete m_pTimer;
}

void TimerEntry::timeout()
{
    Q_EMIT timerElapsed(m_strCallback, m_strParam);
}

Timer::~Timer()
{
    // The script goes: nothing of it runs any more.
    qDeleteAll(m_listTimerEntries);
    m_listTimerEntries.clear();
    // The entries are QPointers, so one already deleted by its idle callback reads as null here,
    // and a callback that comes later finds null in turn.
    const QList<QPointer<TimerEntry>> lRetired = m_listRetired;
    m_listRetired.clear();
    for (const QPointer<TimerEntry> &pEntry : lRetired)
        delete pEntry.data();
}

int Timer::create(QString strCallback, QString strParam, Script *pReceiver)
{
    // The same function and parameter give back the existing id and leave that timer's state
    // alone. Ids are not stable: with timers 0, 1 and 2, remove(1) turns 2 into 1.
    for (int i = 0; i < m_listTimerEntries.size(); ++i) {
        const TimerEntry *pEntry = m_listTimerEntries.at(i);
        if (pEntry->m_strCallback == strCallback && pEntry->m_strParam == strParam)
            return i;
    }
    auto *pEntry = new TimerEntry(pReceiver, strCallback, strParam);
    m_listTimerEntries.append(pEntry);
    if (pReceiver)
        connect(pEntry, &TimerEntry::timerElapsed, pReceiver, &Script::timerElapsed);
    return int(m_listTimerEntries.size()) - 1;
}

TimerEntry *Timer::entry(int iTimer) const
{
    if (iTimer < 0 || iTimer >= m_listTimerEntries.size())
        return nullptr;
    return m_listTimerEntries.at(iTimer);
}

void Timer::remove(int iTimer)
{
    if (TimerEntry *pEntry = entry(iTimer)) {
        m_listTimerEntries.removeAt(iTimer);
        retire(pEntry);
    }
}

void Timer::retire(TimerEntry *pEntry)
{
    pEntry->m_pTimer->stop();
    // Cuts the entry's outgoing signals, so that nothing it emits while awaiting deletion reaches
    // the script.
    pEntry->disconnect();
    const void *pOwner = pEntry->m_pReceiver ? pEntry->m_pReceiver->runOwner() : nullptr;
    // With a known owner only that owner's running code delays the deletion; without one, any
    // running code does.
    if (pOwner ? !RunningCode::runs(pOwner) : !RunningCode::isRunning()) {
        delete pEntry;
        return;
    }
    // Its function may be running (a script removes the timer that called it,
    // or a hook run inside that function's wait clears the timers): deleted once
    // no code of the script's project runs in this thread any more.
    m_listRetired.removeAll(nullptr);
    m_listRetired.append(pEntry);
    RunningCode::whenIdle(pOwner, [pRetired = QPointer<TimerEntry>(pEntry)]() { delete pRetired.data(); });
}

void Timer::stop(int iTimer)
{
    if (TimerEntry *pEntry = entry(iTimer))
        pEntry->m_pTimer->stop();
}

void Timer::startSingle(int iTimer, int iMs)
{
    if (TimerEntry *pEntry = entry(iTimer)) {
        pEntry->m_pTimer->setSingleShot(true);
        pEntry->m_pTimer->start(iMs);
    }
}

void Timer::startCyclic(int iTimer, int iMs)
{
    if (TimerEntry *pEntry = entry(iTimer)) {
        pEntry->m_pTimer->setSingleShot(false);
        pEntry->m_pTimer->start(iMs);
    }
}

void Timer::restart(int iTimer, int iMs)
{
    if (TimerEntry *pEntry = entry(iTimer)) {
        pEntry->m_pTimer->stop();
        pEntry->m_pTimer->start(iMs);
    }
}

void Timer::clear()
{
    // The list is emptied before the first entry is retired, so it never holds a pointer to an
    // entry already deleted.
    const QList<TimerEntry *> lEntries = m_listTimerEntries;
    m_listTimerEntries.clear();
    for (TimerEntry *pEntry : lEntries)
        retire(pEntry);
}
