#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class Script;

// One script timer: on expiry it names the global function and its parameter text.
// Lives in the thread of the script that made it, as does its QTimer.
class TimerEntry : public QObject
{
    Q_OBJECT

public:
    TimerEntry(Script *pReceiver, QString strCallback, QString strParam);
    ~TimerEntry() override;

    Script *m_pReceiver;
    QString m_strCallback;
    QString m_strParam;
    QTimer *m_pTimer;

Q_SIGNALS:
    void timerElapsed(QString strCallback, QString strParam);

public Q_SLOTS:
    void timeout();
};

// The timers of one script. Ids are positions in the list: removing a timer moves
// every later id down by one. Ids out of range are ignored. Owns its entries.
// Lives in the script's thread.
class Timer : public QObject
{
    Q_OBJECT

public:
    Timer() = default;
    ~Timer() override;

    // The id of the timer for this function and parameter, made stopped and periodic
    // when it does not exist; its expiry reaches pReceiver's timerElapsed slot.
    int create(QString strCallback, QString strParam, Script *pReceiver);
    // A removed entry is stopped at once and deleted once no script code runs in
    // this thread (its function may be running: a script may remove the timer that
    // called it).
    void remove(int iTimer);
    void stop(int iTimer);
    void startSingle(int iTimer, int iMs);
    void startCyclic(int iTimer, int iMs);
    // Stops and starts again in the mode chosen last.
    void restart(int iTimer, int iMs);
    // Removes every timer, as remove does.
    void clear();
    int count() const { return int(m_listTimerEntries.size()); }
    // The entry of an id, or null.
    TimerEntry *entry(int iTimer) const;

    QList<TimerEntry *> m_listTimerEntries;

private:
    void retire(TimerEntry *pEntry);

    // Removed entries whose deletion is still pending.
    QList<QPointer<TimerEntry>> m_listRetired;
};
