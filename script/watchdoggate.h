#pragma once

#include <QList>
#include <QMutex>
#include <QtGlobal>

class QJSEngine;

// Which entries into a script's engine are running, shared by the script's thread and
// its watchdog thread. The script's thread enters and leaves (entries nest: a timer or
// message handled while a script sleeps runs inside the sleeping entry). The watchdog
// arms for the innermost entry and, on expiry, interrupts the engine only while that
// entry is still the innermost one running, so an expiry handled late never hits a
// later entry. The interruption is cleared when the interrupted entry leaves, before
// anything else runs in the engine.
// Thread-safe: every member function locks.
class WatchdogGate
{
public:
    // Script's thread: the engine whose execution is interrupted (null for none).
    void setEngine(QJSEngine *pEngine);
    // Script's thread: a new innermost entry begins; returns its serial (never 0).
    quint64 enter();
    // Script's thread: the entry ends; true when the watchdog interrupted it.
    bool leave(quint64 uSerial);
    // Number of entries running.
    int depth() const;
    // Watchdog thread: the innermost running entry, 0 when none runs.
    quint64 innermost() const;
    // Watchdog thread: interrupts the engine when uSerial names the innermost running
    // entry; true when it did.
    bool interrupt(quint64 uSerial);
    // Any thread: the script is being ended; the running entry is interrupted and
    // no entry is to begin any more.
    void end();
    bool isEnding() const;
    // Whether a running entry is interrupted (or the script ending).
    bool isInterrupted() const;

private:
    mutable QMutex m_mutex;
    QJSEngine *m_pEngine = nullptr;
    QList<quint64> m_lEntries;
    quint64 m_uLastSerial = 0;
    quint64 m_uInterrupted = 0;
    bool m_bEnding = false;
};
