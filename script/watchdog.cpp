#include "script/watchdog.h"
#include "script/scriptlog.h"

#include "script/script.h"
#include "script/scriptkeys.h"

#include <QDebug>
#include <QTimer>

Watchdog::Watchdog()
    : Thread(nullptr)
{
}

Watchdog::~Watchdog()
{
    end();
}

void Watchdog::watch(Script *pScript)
{
    m_pScript = pScript;
    m_pHomeThread = QThread::currentThread();
    connect(this, &Watchdog::signalRestartTimer, this, &Watchdog::slotRestartTimer);
    connect(this, &Watchdog::signalStartTimer, this, &Watchdog::slotStartTimer);
    connect(this, &Watchdog::signalStopTimer, this, &Watchdog::slotStopTimer);
    moveToThread(this);
    start();
}

void Watchdog::end()
{
    if (!isRunning())
        return;
    quit();
    wait();
}

void Watchdog::run()
{
    m_pTimer = new QTimer;
    connect(m_pTimer, &QTimer::timeout, this, &Watchdog::watchdogTimeout);
    exec();
    m_pTimer->stop();
    disconnect(m_pTimer, &QTimer::timeout, this, &Watchdog::watchdogTimeout);
    delete m_pTimer;
    m_pTimer = nullptr;
    if (m_pHomeThread)
        moveToThread(m_pHomeThread);
}

void Watchdog::slotRestartTimer()
{
    if (!m_pTimer || !m_pTimer->isActive())
        return;
    m_uArmedEntry = m_pScript ? m_pScript->watchdogGate().innermost() : 0;
    m_pTimer->start(ScriptKeys::WatchdogIntervalMs);
}

void Watchdog::slotStartTimer()
{
    if (!m_pTimer)
        return;
    m_uArmedEntry = m_pScript ? m_pScript->watchdogGate().innermost() : 0;
    m_pTimer->start(ScriptKeys::WatchdogIntervalMs);
}

void Watchdog::slotStopTimer()
{
    if (m_pTimer)
        m_pTimer->stop();
}

void Watchdog::watchdogTimeout()
{
    if (m_pTimer)
        m_pTimer->stop();
    if (!m_pScript)
        return;
    if (m_pScript->watchdogGate().interrupt(m_uArmedEntry))
        qCDebug(lcScript) << "Watchdog::watchdogTimeout: throwError";
    else
        qCDebug(lcScript) << "Watchdog::watchdogTimeout: the watched entry has already ended";
}
