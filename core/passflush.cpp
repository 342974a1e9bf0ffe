/*
 * Joins two triggers, the dispatcher's aboutToBlock and a single-shot timer, in flushNow(), which
 * does nothing unless the dirty flag is set.
 */
#include "core/passflush.h"

#include <QAbstractEventDispatcher>
#include <QThread>

PassFlush::PassFlush(std::function<void()> fnFlush, int iMaxDelayMs, QObject *parent)
    : QObject(parent)
    , m_fnFlush(std::move(fnFlush))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(iMaxDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &PassFlush::flushNow);
    if (QAbstractEventDispatcher *pDispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(pDispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &PassFlush::flushNow);
}

PassFlush::~PassFlush() = default;

void PassFlush::flushNow()
{
    if (!m_bDirty)
        return;
    // Cleared before the callback, so a markDirty() made inside it starts the timer again.
    m_bDirty = false;
    m_timer.stop();
    if (m_fnFlush)
        m_fnFlush();
}
