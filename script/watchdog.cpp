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
    connect(this, &Watchdog::signalStartTimer, this, &Watchdog::slotStartTimer);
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

void Watchdog::slotStartTimer()
{
    if (m_pTimer)
        m_pTimer->start(ScriptKeys::WatchdogIntervalMs);
}

void Watchdog::watchdogTimeout()
{
    if (!m_pTimer || !m_pScript)
        return;
    bool bInterrupted = false;
    const int iNextMs = m_pScript->watchdogGate().check(ScriptKeys::WatchdogIntervalMs, &bInterrupted);
    if (bInterrupted)
        qCDebug(lcScript) << "Watchdog::watchdogTimeout: throwError";
    if (iNextMs < 0)
        m_pTimer->stop();
    else
        m_pTimer->start(iNextMs);
}
