/*
 * Gives a simulation type its default slots and a read loop that reschedules itself with
 * single-shot timers. A start arms the first tick, a tick arms the next, and a stop only leaves a
 * request that the following tick carries out. That is why there are two flags: m_bStopped tells
 * whether the loop is idle, m_bStopRead whether its end is pending.
 */
#include "script/simtype.h"
#include "script/scriptlog.h"

#include "script/simthread.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

SimType::SimType(SimThread *pThread, QString strSettingsFile, QString strKey)
    : QObject(nullptr)
    , m_pSimThread(pThread)
    , m_strSettingsFile(strSettingsFile)
    , m_dirProjectPath(QFileInfo(strSettingsFile).absolutePath())
    , m_strKey(strKey)
{
}

SimType::~SimType() = default;

void SimType::releaseThread()
{
    if (m_pSimThread)
        m_pSimThread->releaseComplete();
}

void SimType::slotOpen(QString strKey)
{
    open(strKey);
}

void SimType::slotClose()
{
    qCDebug(lcScript) << "SimType::slotClose";
    close();
}

void SimType::slotReadSettings(QString strKey)
{
    // An empty key keeps the one already set.
    if (!strKey.isEmpty())
        m_strKey = strKey;
    readSettings();
}

void SimType::slotStartSimulation()
{
    qCDebug(lcScript) << "SimType::slotStartSimulation";
}

void SimType::slotStopSimulation()
{
}

void SimType::slotStartRead(int iReadTimer)
{
    // Refused while a loop runs or its stop is pending, so that no second chain of ticks begins
    // beside the first.
    if (!m_bStopped || m_bStopRead || (m_eOpenMode != 1 && m_eOpenMode != 3))
        return;
    m_bStopped = false;
    QTimer::singleShot(iReadTimer, this, &SimType::slotTimerRead);
}

void SimType::slotStopRead()
{
    if (!m_bStopped)
        m_bStopRead = true;
}

void SimType::slotPause()
{
}

void SimType::slotTimerRead()
{
    if (m_bStopRead) {
        m_bStopRead = false;
        m_bStopped = true;
        return;
    }
    QTimer::singleShot(m_iReadTimer, this, &SimType::slotTimerRead);
}

void SimType::cancelRead()
{
}

void SimType::slotSendMessage(const Message &mMsg)
{
    processMessage(mMsg);
}
