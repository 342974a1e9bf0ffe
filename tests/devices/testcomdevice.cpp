/*
 * Records what the device base class asks of its back-end and lets a test steer the answers: an
 * open can fail or stall, a write can be cut short or refused. The test thread sets atomics, posts
 * calls to the worker thread and releases a semaphore, while the write log passes between the two
 * threads under a mutex.
 */
#include "testcomdevice.h"

#include "common/deadline.h"
#include "devices/comdevicefactory.h"

#include <QMetaObject>

std::atomic<int> TestComDevice::s_nDestroyed{0};

TestComDevice::TestComDevice(ComThread *pThread, const QString &strSettingsFile, const QString &strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
{
}

TestComDevice::~TestComDevice()
{
    ++s_nDestroyed;
}

void TestComDevice::install(int eDeviceType, bool bInstall)
{
    if (!bInstall) {
        setComDeviceCreator(eDeviceType, {});
        return;
    }
    setComDeviceCreator(eDeviceType, [](ComThread *pThread, const QString &strFile, const QString &strKey) {
        return new TestComDevice(pThread, strFile, strKey);
    });
}

void TestComDevice::readSettings()
{
}

bool TestComDevice::open(QIODevice::OpenMode)
{
    ++m_nOpens;
    if (m_bBlockOpen) {
        // Set before the wait, so a test that sees it may call unblock() at once: a release that
        // comes first stays counted in the semaphore.
        m_bBlocked = true;
        // One test deadline at most: a forgotten unblock() cannot hang CI.
        m_semUnblock.tryAcquire(1, testDeadlineMs());
        m_bBlocked = false;
    }
    return !m_bFailOpen;
}

void TestComDevice::close()
{
    ++m_nCloses;
}

void TestComDevice::read()
{
    ++m_nReads;
}

void TestComDevice::setReadTimer(int iMs)
{
    // Returns once the worker thread has stored the value; called from the worker thread itself it
    // would deadlock.
    QMetaObject::invokeMethod(this, [this, iMs] { m_iReadTimer = iMs; }, Qt::BlockingQueuedConnection);
}

void TestComDevice::writtenDown(qint64 iBacklog)
{
    QMetaObject::invokeMethod(
        this,
        [this, iBacklog] {
            // Stored before slotWritten() runs, so writeBacklog() already gives the new value
            // there.
            m_iBacklog = iBacklog;
            slotWritten();
        },
        Qt::QueuedConnection);
}

qint64 TestComDevice::write(QByteArray baData, QString strMetadata)
{
    qint64 nTaken = baData.size();
    if (m_nRefuseWrites > 0) {
        --m_nRefuseWrites;
        nTaken = 0;
    } else if (m_iAcceptPerWrite >= 0) {
        nTaken = qMin<qint64>(nTaken, m_iAcceptPerWrite);
    }
    QMutexLocker locker(&m_mutex);
    // The whole offer is logged beside the part taken: 10 bytes offered with a limit of 4 give
    // nTaken 4, and written() joins those first 4 only.
    m_lWrites.append({baData, nTaken, strMetadata, m_nDrains});
    return nTaken;
}

void TestComDevice::slotSendMessages()
{
    // Counted before the base drains, so writes made in this pass carry its number in iDrain.
    ++m_nDrains;
    ComDevice::slotSendMessages();
}

void TestComDevice::block()
{
    m_bBlocked = true;
    m_semUnblock.tryAcquire(1, testDeadlineMs());
    m_bBlocked = false;
}

void TestComDevice::unblock()
{
    m_semUnblock.release();
}

QList<TestComDevice::Write> TestComDevice::writes() const
{
    QMutexLocker locker(&m_mutex);
    return m_lWrites;
}

QByteArray TestComDevice::written() const
{
    QMutexLocker locker(&m_mutex);
    QByteArray ba;
    for (const Write &w : m_lWrites)
        ba += w.baOffered.left(w.nTaken);
    return ba;
}
