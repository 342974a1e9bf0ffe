#include "devices/comdevice.h"
#include "devices/deviceslog.h"

#include "core/asciitext.h"
#include "core/settings.h"
#include "devices/comthread.h"
#include "devices/devicekeys.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Below this many queued messages every enqueue posts a drain request.
constexpr int kDrainRequestLimit = 20;
// Retry of a drain that waits for a stream to write, beside its notices.
constexpr int kStreamRetryMs = 50;
std::atomic<qsizetype> s_iSendMarkBytes{ComDevice::kSendQueueMarkBytes};
std::atomic<int> s_iSendMarkEntries{ComDevice::kSendQueueMarkEntries};
std::atomic<int> s_iHoldNoticeMs{ComDevice::kHoldNoticeMs};

// A drain pass writes while the device takes data, for at most this long; then
// it yields to the thread's other events and goes on in the next pass.
constexpr qint64 kDrainSliceNs = 5 * 1000 * 1000;

// The notifier of a descriptor goes (it may be the sender of the notice being
// handled), and one of the type for fd, off, takes its place (none for -1).
void renewNotifier(QSocketNotifier *&pNotifier, int fd, QSocketNotifier::Type eType, QObject *pOwner)
{
    if (pNotifier) {
        pNotifier->setEnabled(false);
        pNotifier->disconnect(pOwner);
        pNotifier->deleteLater();
        pNotifier = nullptr;
    }
    if (fd < 0)
        return;
    pNotifier = new QSocketNotifier(qintptr(fd), eType, pOwner);
    pNotifier->setEnabled(false);
}

int openModeFromText(const QString &strMode)
{
    if (strMode == QLatin1String("ReadOnly"))
        return QIODevice::ReadOnly;
    if (strMode == QLatin1String("WriteOnly"))
        return QIODevice::WriteOnly;
    if (strMode == QLatin1String("ReadWrite"))
        return QIODevice::ReadWrite;
    return QIODevice::NotOpen;
}

} // namespace

ComDevice::ComDevice(ComThread *pThread, const QString &strSettingsFile, const QString &strKey)
    : m_pComThread(pThread)
    , m_strSettingsFile(strSettingsFile)
    , m_dirProjectPath(QFileInfo(strSettingsFile).absolutePath())
    , m_strKey(strKey)
    , m_txFlow(QueueMark{qMax<qsizetype>(1, s_iSendMarkBytes.load()), qMax(1, s_iSendMarkEntries.load())})
    , m_iHoldNoticeMs(qMax(1, s_iHoldNoticeMs.load()))
{
    qCDebug(lcDevices).noquote() << "ComDevice::ComDevice: m_dirProjectPath:" << m_dirProjectPath.absolutePath();
    m_iCancelFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    connect(this, &ComDevice::signalCommand, this, &ComDevice::runCommand);
    connect(this, &ComDevice::signalSendMessages, this, &ComDevice::slotSendMessages);
}

ComDevice::~ComDevice()
{
    // What a device that was never closed still holds is counted as it goes.
    discardSends();
    clearTxQueue();
    delete m_pWriteTimer;
    if (m_iCancelFd >= 0)
        ::close(m_iCancelFd);
}

QString ComDevice::errorString() const
{
    QMutexLocker locker(&m_mutexError);
    return m_strErrorString;
}

void ComDevice::setErrorString(const QString &strError)
{
    QMutexLocker locker(&m_mutexError);
    m_strErrorString = strError;
}

QString ComDevice::refusedKeyText(const QString &strKey, const QString &strText, const QString &strAllowed)
{
    if (strText.isEmpty())
        return QStringLiteral("%1: not set (%2)").arg(strKey, strAllowed);
    return QStringLiteral("%1: not supported %2 (%3)").arg(strKey, strText, strAllowed);
}

int ComDevice::pendingMessages() const
{
    const QMutexLocker lock(&m_mutexTxQueue);
    return int(m_dqTxMessages.size());
}

qsizetype ComDevice::pendingBytes() const
{
    const QMutexLocker lock(&m_mutexTxQueue);
    return m_baTxBuffer.size();
}

void ComDevice::setSendQueueMark(qsizetype iBytes, int iMessages)
{
    s_iSendMarkBytes = iBytes;
    s_iSendMarkEntries = iMessages;
}

void ComDevice::setHoldNoticeMs(int iMs)
{
    s_iHoldNoticeMs = iMs;
}

qsizetype ComDevice::queuedSendBytes() const
{
    const QMutexLocker lock(&m_mutexTxQueue);
    return m_iTxQueuedBytes;
}

qsizetype ComDevice::queuedSendMessages() const
{
    const QMutexLocker lock(&m_mutexTxQueue);
    return txFlowEntries();
}

void ComDevice::bufferWritten(qsizetype n)
{
    n = qMin(n, m_baTxBuffer.size());
    if (n == m_baTxBuffer.size()) {
        clearTxBuffer();
        return;
    }
    m_baTxBuffer.remove(0, n);
    while (!m_dqTxBufferEnds.empty() && m_dqTxBufferEnds.front().iEnd <= n) {
        m_nTxBufferMessages -= m_dqTxBufferEnds.front().nMessages;
        m_dqTxBufferEnds.pop_front();
    }
    for (BufferedEnd &end : m_dqTxBufferEnds)
        end.iEnd -= n;
}

qsizetype ComDevice::clearTxBuffer()
{
    const qsizetype n = m_nTxBufferMessages;
    // Its room serves the next drain.
    m_baTxBuffer.truncate(0);
    m_dqTxBufferEnds.clear();
    m_nTxBufferMessages = 0;
    return n;
}

qsizetype ComDevice::queuedSendPeakBytes() const
{
    const QMutexLocker lock(&m_mutexTxQueue);
    return m_iTxPeakBytes;
}

QString ComDevice::deviceName() const
{
    const QMutexLocker lock(&m_mutexTxQueue);
    return m_strQueueName;
}

void ComDevice::dequeued(const TxEntry &entry)
{
    m_iTxQueuedBytes -= entry.msg.payloadSize() + entry.baSuffix.size();
    m_nTxQueuedMessages -= entry.nMessages;
}

QString ComDevice::markText() const
{
    const QueueMark &mark = m_txFlow.mark();
    return QStringLiteral("%1 bytes or %2 messages").arg(mark.iBytes).arg(mark.iEntries);
}

QString ComDevice::heldNames() const
{
    QStringList lNames;
    for (const std::shared_ptr<InputGate> &pFeeder : m_txFlow.heldList()) {
        // A device's gate is named at its open; the others are the send gates of scripts.
        const QString strName = pFeeder->name();
        lNames.append(strName.isEmpty() ? QStringLiteral("a script") : strName);
    }
    return lNames.join(QStringLiteral(", "));
}

qint64 ComDevice::nowMs()
{
    static const QElapsedTimer s_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    return s_clock.elapsed();
}

bool ComDevice::holdFeeder(const std::shared_ptr<InputGate> &pFeeder)
{
    bool bHeld = false;
    bool bWatch = false;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        const int nBefore = m_txFlow.heldFeeders();
        bHeld = m_txFlow.holdFeeder(pFeeder, txFlowBytes(), txFlowEntries());
        if (nBefore == 0 && m_txFlow.heldFeeders() > 0)
            m_iHeldSinceMs = nowMs();
        bWatch = followHold();
    }
    if (bWatch)
        postHoldWatch();
    return bHeld;
}

bool ComDevice::followHold()
{
    if (m_txFlow.heldFeeders() == 0 || m_bHoldWatched)
        return false;
    m_bHoldWatched = true;
    return true;
}

void ComDevice::postHoldWatch()
{
    QMetaObject::invokeMethod(this, &ComDevice::watchHold, Qt::QueuedConnection);
}

void ComDevice::watchHold()
{
    // Fewer bytes in the device's kernel queue than at the last look: its
    // peer took some, though no write of ours went out (a slow line wakes a
    // writer only once most of its buffer is sent).
    const qint64 iUnsent = unsentInKernel();
    if (iUnsent >= 0 && m_iLastUnsent >= 0 && iUnsent < m_iLastUnsent)
        noteTaken();
    m_iLastUnsent = iUnsent;
    QString strTrace;
    qint64 iWait = 0;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        if (m_txFlow.heldFeeders() == 0) {
            m_bHoldWatched = false;
            m_iLastUnsent = -1;
            return;
        }
        const qint64 iLookMs = qBound(1, m_iHoldNoticeMs / 10, 1000);
        const qint64 iSince = qMax(m_iLastTakenMs.load(), m_iHeldSinceMs);
        const qint64 iStalled = nowMs() - iSince;
        if (m_bHoldNoticed || iStalled < m_iHoldNoticeMs) {
            iWait = m_bHoldNoticed ? iLookMs : qMin(iLookMs, m_iHoldNoticeMs - iStalled);
        } else {
            m_bHoldNoticed = true;
            m_iHeldSinceMs = iSince;
            iWait = iLookMs;
            strTrace = QStringLiteral("ComDevice::watchHold: %1 holds %2: its peer has taken nothing for %3 s and "
                                      "its send queue is full (%4); what is sent waits in it, nothing is dropped")
                           .arg(m_strQueueName, heldNames())
                           .arg(iStalled / 1000)
                           .arg(markText());
        }
    }
    if (!strTrace.isEmpty())
        qCDebug(lcDevices).noquote() << strTrace;
    if (!m_pHoldTimer) {
        m_pHoldTimer = new QTimer(this);
        m_pHoldTimer->setSingleShot(true);
        connect(m_pHoldTimer, &QTimer::timeout, this, &ComDevice::watchHold);
    }
    m_pHoldTimer->start(int(qMax<qint64>(1, iWait)));
}

void ComDevice::endHoldNotice(const QString &strWhy, QString *pstrTrace)
{
    if (!m_bHoldNoticed)
        return;
    m_bHoldNoticed = false;
    *pstrTrace = QStringLiteral("%1 goes on after %2 s: %3")
                     .arg(m_strQueueName)
                     .arg((nowMs() - m_iHeldSinceMs) / 1000)
                     .arg(strWhy);
}

void ComDevice::noteTaken()
{
    m_iLastTakenMs = nowMs();
    if (!m_bHoldNoticed.load(std::memory_order_relaxed))
        return;
    QString strTrace;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        // Should the peer stop again before the queue is low, the watch,
        // which goes on while the source is held, tells it anew.
        endHoldNotice(QStringLiteral("its peer takes data again; %1 reads again once the send queue is down to a "
                                     "quarter of its mark")
                          .arg(heldNames()),
                      &strTrace);
    }
    if (!strTrace.isEmpty())
        qCDebug(lcDevices).noquote() << QStringLiteral("ComDevice::noteTaken: ") + strTrace;
}

FlowControl::Feeders ComDevice::takeFeedersIfLow()
{
    return m_txFlow.takeFeedersIfLow(txFlowBytes(), txFlowEntries());
}

void ComDevice::releaseFeeders()
{
    FlowControl::Feeders vFeeders;
    QString strTrace;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        if (m_bHoldNoticed && m_txFlow.heldFeeders() > 0)
            endHoldNotice(QStringLiteral("%1 is let go, its device writes no more").arg(heldNames()), &strTrace);
        vFeeders = m_txFlow.takeFeeders();
    }
    if (!strTrace.isEmpty())
        qCDebug(lcDevices).noquote() << QStringLiteral("ComDevice::releaseFeeders: ") + strTrace;
    FlowControl::release(vFeeders);
}

void ComDevice::clearTxQueue()
{
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        m_dqTxMessages.clear();
        m_iTxQueuedBytes = 0;
        m_nTxQueuedMessages = 0;
        m_bDrainRequested = false;
        updateFull();
    }
    releaseFeeders();
}

void ComDevice::discardSends()
{
    QString strTrace;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        const quint64 nQueued = quint64(txFlowEntries());
        clearTxBuffer();
        m_dqTxMessages.clear();
        m_iTxQueuedBytes = 0;
        m_nTxQueuedMessages = 0;
        m_bDrainRequested = false;
        updateFull();
        m_uDroppedSends += nQueued;
        QStringList lParts;
        if (nQueued > 0)
            lParts.append(QStringLiteral("%1 messages to send are discarded from its queue").arg(nQueued));
        if (m_uNoPeerDropped > 0)
            lParts.append(QStringLiteral("%1 were dropped while it had no peer").arg(m_uNoPeerDropped));
        if (m_uRefused > 0)
            lParts.append(QStringLiteral("%1 were refused, it is open for reading only").arg(m_uRefused));
        if (!lParts.isEmpty())
            strTrace = QStringLiteral("ComDevice::discardSends: %1 closes: %2 (%3 messages to send lost in all)")
                           .arg(m_strQueueName, lParts.join(QStringLiteral("; ")))
                           .arg(m_uDroppedSends.load());
        m_uNoPeerDropped = 0;
        m_bNoPeerTraced = false;
        m_uRefused = 0;
        m_bRefusedTraced = false;
    }
    if (!strTrace.isEmpty())
        qCDebug(lcDevices).noquote() << strTrace;
}

void ComDevice::setNoPeer(bool bNoPeer, qint64 iLostBytes)
{
    quint64 nDropped = 0;
    qsizetype nWaiting = 0;
    bool bDrain = false;
    bool bChanged = false;
    FlowControl::Feeders vReleased;
    QString strHoldEnd;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        bChanged = m_bNoPeer != bNoPeer;
        if (bChanged) {
            m_bNoPeer = bNoPeer;
            if (bNoPeer && m_bHoldNoticed && m_txFlow.heldFeeders() > 0)
                endHoldNotice(QStringLiteral("%1 is let go, its device has no peer").arg(heldNames()), &strHoldEnd);
            // Without a peer nothing is written: no source is held for it.
            vReleased = m_txFlow.setHolding(!bNoPeer);
        }
        nWaiting = txFlowEntries();
        if (bChanged && !bNoPeer) {
            nDropped = m_uNoPeerDropped;
            m_uNoPeerDropped = 0;
            m_bNoPeerTraced = false;
            bDrain = !m_dqTxMessages.empty() || !m_baTxBuffer.isEmpty();
            m_bDrainRequested = m_bDrainRequested || bDrain;
        }
    }
    if (!strHoldEnd.isEmpty())
        qCDebug(lcDevices).noquote() << QStringLiteral("ComDevice::setNoPeer: ") + strHoldEnd;
    const QString strLost =
        iLostBytes > 0 ? QStringLiteral("; %1 bytes its last peer had not taken went with it").arg(iLostBytes)
                       : QString();
    if (!bChanged) {
        if (!strLost.isEmpty())
            qCDebug(lcDevices).noquote() << QStringLiteral("ComDevice::setNoPeer: %1 has no peer%2")
                                                .arg(traceName(), strLost);
        return;
    }
    if (bNoPeer) {
        qCDebug(lcDevices).noquote() << QStringLiteral("ComDevice::setNoPeer: %1 has no peer: what it is sent waits "
                                                       "in its send queue for the next one, up to %2 (%3 messages "
                                                       "wait now)%4")
                                            .arg(traceName(), markText())
                                            .arg(nWaiting)
                                            .arg(strLost);
        FlowControl::release(vReleased);
        rearmWriteTimer(false);
        return;
    }
    qCDebug(lcDevices).noquote() << QStringLiteral("ComDevice::setNoPeer: %1 has a peer: the %2 messages queued go "
                                                   "to it; %3 messages to send were dropped while it had none (%4 "
                                                   "lost in all)")
                                        .arg(traceName())
                                        .arg(nWaiting)
                                        .arg(nDropped)
                                        .arg(m_uDroppedSends.load());
    // What waited goes to the new peer.
    if (bDrain)
        QMetaObject::invokeMethod(this, &ComDevice::slotSendMessages, Qt::QueuedConnection);
}

void ComDevice::followPeer()
{
    if (writesFromQueue())
        setNoPeer(!m_bRefusing && !hasPeer());
}

void ComDevice::peerLeft(qint64 iLostBytes)
{
    if (!writesFromQueue())
        return;
    if (!hasPeer()) {
        setNoPeer(true, iLostBytes);
        return;
    }
    // Taken at once: the queue and the sources it holds stay as they are.
    qsizetype nWaiting = 0;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        nWaiting = txFlowEntries();
    }
    qCDebug(lcDevices).noquote() << QStringLiteral("ComDevice::peerLeft: the peer of %1 left%2; the next one, which "
                                                   "waited, takes its place and the %3 messages queued")
                                        .arg(traceName(),
                                             iLostBytes > 0 ? QStringLiteral(" with %1 bytes it had not taken")
                                                                  .arg(iLostBytes)
                                                            : QString())
                                        .arg(nWaiting);
    QMetaObject::invokeMethod(this, &ComDevice::slotSendMessages, Qt::QueuedConnection);
}

bool ComDevice::dropsSends(quint64 n, QString *pstrTrace)
{
    if (m_bRefusing) {
        m_uRefused += n;
        m_uDroppedSends += n;
        if (!m_bRefusedTraced) {
            m_bRefusedTraced = true;
            *pstrTrace = QStringLiteral("ComDevice::enqueue: %1 is open for reading only: what it is sent is refused")
                             .arg(m_strQueueName);
        }
        return true;
    }
    if (!m_bNoPeer || !m_txFlow.full(txFlowBytes(), txFlowEntries()))
        return false;
    m_uNoPeerDropped += n;
    m_uDroppedSends += n;
    if (!m_bNoPeerTraced) {
        m_bNoPeerTraced = true;
        *pstrTrace = QStringLiteral("ComDevice::enqueue: %1 has no peer and its send queue is full (%2; %3 messages "
                                    "of %4 bytes wait): what passes the mark is dropped until a peer comes")
                         .arg(m_strQueueName, markText())
                         .arg(txFlowEntries())
                         .arg(txFlowBytes());
    }
    return true;
}

QString ComDevice::traceName() const
{
    return deviceTraceName(m_strTitle, m_strKey);
}

void ComDevice::answerHandshake()
{
    if (m_pComThread)
        m_pComThread->answerHandshake();
}

void ComDevice::slotReadSettings(QString strKey)
{
    if (!strKey.isEmpty())
        m_strKey = strKey;
    {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strKey);
        m_strDevice = readString(settings, SET_CD_DEVICENAME);
        m_strTitle = readString(settings, SET_CD_TITLE);
        m_eOpenMode = openModeFromText(readString(settings, SET_CD_OPENMODE));
        m_iWriteTimer = int(readInteger(settings, SET_CD_WRITETIMER, 1, 0, kMaxMilliseconds));
        m_bAppendMessages = readBool(settings, SET_CD_APPENDMESSAGES, false);
        m_iMaxMessagesSizeTx = int(readInteger(settings, SET_CD_MAXMESSAGESSIZETX, 65535, 1, kMaxInt));
        settings.endGroup();
    }
    if (m_iMaxMessagesSizeTx < 1)
        m_iMaxMessagesSizeTx = 1;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        m_strQueueName = traceName();
    }
    // The sinks it feeds name it by the same name when they hold it.
    if (m_pComThread)
        m_pComThread->inputGate()->setName(traceName());
    readSettings();
    // A stream that gathers its writes sees the same bytes from joined messages.
    m_iJoinLimit = writesFromQueue() && gathersWrites() ? qMin<qsizetype>(kJoinBytes, m_iMaxMessagesSizeTx) : 0;
}

bool ComDevice::openWithSettings(QString strKey)
{
    slotReadSettings(strKey);
    if (!m_pWriteTimer) {
        m_pWriteTimer = new QTimer();
        connect(m_pWriteTimer, &QTimer::timeout, this, &ComDevice::slotSendMessages);
        m_pWriteTimer->start(qMax(0, m_iWriteTimer));
    }
    // A stop left pending by an earlier run must not swallow the sends of this one.
    m_bStopRequested = false;
    // The reason of an earlier failure does not belong to this attempt.
    setErrorString(QString());
    const bool bOpened = open(QIODevice::OpenMode(m_eOpenMode));
    if (bOpened) {
        followRefusal();
        // A server without its client yet waits for one.
        followPeer();
    }
    return bOpened;
}

void ComDevice::slotOpen(QString strKey)
{
    m_bOpened = openWithSettings(strKey);
    answerHandshake();
}

void ComDevice::slotClose()
{
    close();
    answerHandshake();
}

void ComDevice::slotStartDevice()
{
    slotStartRead(1);
}

void ComDevice::slotStopDevice()
{
    requestStop();
}

void ComDevice::slotStartSimulation()
{
}

void ComDevice::slotStopSimulation()
{
}

void ComDevice::slotStartRead(int iReadTimer)
{
    m_bStopRequested = false;
    if (!m_bReadIdle)
        return;
    if (m_eOpenMode != QIODevice::ReadOnly && m_eOpenMode != QIODevice::ReadWrite)
        return;
    m_bReadIdle = false;
    scheduleRead(iReadTimer);
}

void ComDevice::slotStartRead()
{
    slotStartRead(m_iStartDelay);
}

void ComDevice::slotStopRead()
{
    if (m_bReadIdle)
        return;
    if (m_bPollScheduled || m_bPollHeld) {
        // The next poll ends the polling.
        m_bStopRequested = true;
        return;
    }
    // Reading follows the device's notices and no poll is due: it ends now.
    m_bReadIdle = true;
}

void ComDevice::slotPause()
{
    if (m_eState == m_eRequestedState)
        m_eState = m_eRequestedState = StatePaused;
}

void ComDevice::requestStop()
{
    m_eRequestedState = StateStopped;
}

void ComDevice::scheduleRead(int iMs)
{
    m_bPollScheduled = true;
    QTimer::singleShot(qMax(0, iMs), this, &ComDevice::slotTimerRead);
}

void ComDevice::slotTimerRead()
{
    m_bPollScheduled = false;
    if (m_bStopRequested) {
        m_bStopRequested = false;
        m_bReadIdle = true;
        return;
    }
    if (inputHeld()) {
        // Polled again once the queue has room.
        m_bPollHeld = true;
        return;
    }
    read();
    // A device whose input announces itself is read on its notices alone once
    // the first poll took what came before: an idle device does not wake.
    if (m_iReadTimer < 0)
        m_bReadIdle = true;
    else if (!announcesInput())
        scheduleRead(m_iReadTimer);
    armReadNotice();
}

void ComDevice::readAnnounced()
{
    if (m_bReadIdle || m_bStopRequested)
        return;
    read();
    armReadNotice();
}

void ComDevice::watchReadable(int fd)
{
    renewNotifier(m_pReadNotifier, fd, QSocketNotifier::Read, this);
    if (!m_pReadNotifier)
        return;
    connect(m_pReadNotifier, &QSocketNotifier::activated, this, &ComDevice::slotReadNotice);
    armReadNotice();
}

void ComDevice::armReadNotice()
{
    if (m_pReadNotifier)
        m_pReadNotifier->setEnabled(!m_bReadIdle && !m_bStopRequested && !inputHeld());
}

void ComDevice::slotReadNotice()
{
    // Level-triggered: off while nothing may be read, or the notice would
    // come again at once.
    if (m_bReadIdle || m_bStopRequested || inputHeld()) {
        m_pReadNotifier->setEnabled(false);
        return;
    }
    m_bOnNotice = true;
    read();
    m_bOnNotice = false;
    // The device gave up its descriptor (a hung-up line): polled again.
    if (!announcesInput() && !m_bPollScheduled && !m_bReadIdle)
        scheduleRead(qMax(0, m_iReadTimer));
    armReadNotice();
}

bool ComDevice::inputHeld() const
{
    return m_pComThread && m_pComThread->inputHeld();
}

void ComDevice::slotResumeInput()
{
    resumePoll();
    readAnnounced();
}

void ComDevice::resumePoll()
{
    if (!m_bPollHeld)
        return;
    m_bPollHeld = false;
    scheduleRead(0);
}

void ComDevice::readChunks(QIODevice *pDevice, bool bEvenIfHeld, const QString &strMetadata)
{
    while (pDevice && (bEvenIfHeld || !inputHeld()) && pDevice->bytesAvailable() > 0) {
        const QByteArray baData = pDevice->read(kReadChunk);
        if (baData.isEmpty())
            break;
        Q_EMIT signalMessageReceived(Message(QString(), QString(), QDateTime::currentDateTime(), baData, strMetadata));
    }
}

bool ComDevice::unreadAt(const QIODevice *pDevice, qintptr fd)
{
    if (pDevice && pDevice->bytesAvailable() > 0)
        return true;
    int iBytes = 0;
    return fd >= 0 && ::ioctl(int(fd), FIONREAD, &iBytes) == 0 && iBytes > 0;
}

qint64 ComDevice::unsentAt(qintptr fd)
{
    int iBytes = 0;
    return fd >= 0 && ::ioctl(int(fd), TIOCOUTQ, &iBytes) == 0 ? qint64(iBytes) : -1;
}

bool ComDevice::hasUnreadInput() const
{
    return m_pReadNotifier && unreadAt(nullptr, m_pReadNotifier->socket());
}

void ComDevice::cancelRead()
{
    if (m_hReadHandle >= 0 && m_iCancelFd >= 0) {
        const quint64 uOne = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_iCancelFd, &uOne, sizeof(uOne));
    }
}

bool ComDevice::waitForReadable(int iTimeoutMs)
{
    const int fd = m_hReadHandle;
    if (fd < 0)
        return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_iCancelFd, POLLIN, 0}};
    const int n = ::poll(fds, m_iCancelFd >= 0 ? 2 : 1, iTimeoutMs);
    if (n <= 0)
        return false;
    if (m_iCancelFd >= 0 && (fds[1].revents & POLLIN)) {
        quint64 uCount = 0;
        [[maybe_unused]] const ssize_t r = ::read(m_iCancelFd, &uCount, sizeof(uCount));
        return false;
    }
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void ComDevice::slotCommand(Message mMsg)
{
    const QString &strCommand = mMsg.m_strPayload;
    if (strCommand == CMD_CLOSE) {
        close();
        return;
    }
    if (strCommand != CMD_OPEN && strCommand != CMD_REOPEN)
        return;
    if (strCommand == CMD_REOPEN)
        close();
    m_bStopRequested = false;
    // Whether a connection came or not, what is sent waits for one (runCommand).
    open(QIODevice::ReadWrite);
}

void ComDevice::slotHandleCommand(Message mMsg)
{
    Q_EMIT signalCommand(mMsg);
}

void ComDevice::runCommand(Message mMsg)
{
    slotCommand(mMsg);
    // A device closed by the command (or opened without a peer yet) waits for one.
    followPeer();
}

void ComDevice::followRefusal()
{
    const bool bRefusing = writesFromQueue() && refusesSends();
    quint64 nQueued = 0;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        m_bRefusing = bRefusing;
        m_bRefusedTraced = false;
        if (!bRefusing)
            return;
        // Left from an earlier open that could write: it goes the way of what comes.
        nQueued = quint64(txFlowEntries());
        m_dqTxMessages.clear();
        clearTxBuffer();
        m_iTxQueuedBytes = 0;
        m_nTxQueuedMessages = 0;
        m_bDrainRequested = false;
        updateFull();
        m_uRefused += nQueued;
        m_uDroppedSends += nQueued;
    }
    releaseFeeders();
}

void ComDevice::slotSendMessage(Message mMsg)
{
    enqueue(std::move(mMsg), QByteArray());
}

void ComDevice::appendSuffix(Message &mMsg, const QByteArray &baSuffix)
{
    if (baSuffix.isEmpty())
        return;
    if (!mMsg.m_strPayload.isEmpty())
        mMsg.m_strPayload += QString::fromUtf8(baSuffix);
    else if (!mMsg.m_baPayload.isEmpty())
        mMsg.m_baPayload += baSuffix;
}

void ComDevice::appendWireBytes(QByteArray *pBuffer, const Message &msg, const QByteArray &baSuffix)
{
    if (msg.m_strPayload.isEmpty()) {
        *pBuffer += msg.m_baPayload;
        *pBuffer += baSuffix;
        return;
    }
    const qsizetype iBefore = pBuffer->size();
    const qsizetype n = msg.m_strPayload.size();
    const qsizetype iSuffix = baSuffix.size();
    // One resize for the text and the suffix when the text is ASCII.
    pBuffer->resize(iBefore + n + iSuffix);
    char *pOut = pBuffer->data() + iBefore;
    const qsizetype i = copyAsciiPrefix(reinterpret_cast<const char16_t *>(msg.m_strPayload.constData()), n, pOut);
    if (i == n) {
        if (iSuffix > 0)
            std::memcpy(pOut + n, baSuffix.constData(), size_t(iSuffix));
        return;
    }
    // The rest from its first other character on: the ASCII before it is
    // its own UTF-8.
    pBuffer->truncate(iBefore + i);
    *pBuffer += QStringView(msg.m_strPayload).mid(i).toUtf8();
    *pBuffer += baSuffix;
}

char *ComDevice::putWireBytes(char *pOut, const Message &msg, const QByteArray &baSuffix)
{
    const auto put = [&pOut](const char *p, qsizetype n) {
        // A line delimiter's byte or two without a call.
        if (n <= 2) {
            if (n > 0)
                pOut[0] = p[0];
            if (n > 1)
                pOut[1] = p[1];
        } else {
            std::memcpy(pOut, p, size_t(n));
        }
        pOut += n;
    };
    const qsizetype n = msg.m_strPayload.size();
    if (n == 0) {
        put(msg.m_baPayload.constData(), msg.m_baPayload.size());
    } else {
        const qsizetype i = copyAsciiPrefix(reinterpret_cast<const char16_t *>(msg.m_strPayload.constData()), n, pOut);
        pOut += i;
        // The rest from its first other character on, as appendWireBytes.
        if (i < n) {
            const QByteArray baRest = QStringView(msg.m_strPayload).mid(i).toUtf8();
            put(baRest.constData(), baRest.size());
        }
    }
    put(baSuffix.constData(), baSuffix.size());
    return pOut;
}

void ComDevice::sendMessageWithSuffix(Message mMsg, const QByteArray &baSuffix)
{
    if (writesFromQueue() && (!mMsg.m_strPayload.isEmpty() || !mMsg.m_baPayload.isEmpty())) {
        enqueue(std::move(mMsg), baSuffix);
        return;
    }
    appendSuffix(mMsg, baSuffix);
    slotSendMessage(std::move(mMsg));
}

bool ComDevice::pushTx(TxEntry &&entry)
{
    m_iTxQueuedBytes += entry.msg.payloadSize() + entry.baSuffix.size();
    m_nTxQueuedMessages += entry.nMessages;
    m_iTxPeakBytes = qMax(m_iTxPeakBytes, m_iTxQueuedBytes);
    m_dqTxMessages.push_back(std::move(entry));
    // One request until a drain finds the queue empty: a drain under way,
    // or one it left due, takes what comes meanwhile.
    // Without a peer the queue waits; the peer's coming drains it.
    const bool bRequestDrain = !m_bNoPeer && m_dqTxMessages.size() < size_t(kDrainRequestLimit) && !m_bDrainRequested;
    m_bDrainRequested = m_bDrainRequested || bRequestDrain;
    return bRequestDrain;
}

void ComDevice::enqueue(Message &&mMsg, const QByteArray &baSuffix)
{
    if (m_bStopRequested)
        return;
    bool bRequestDrain = false;
    QString strTrace;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        if (!dropsSends(1, &strTrace)) {
            bRequestDrain = pushTx(TxEntry{std::move(mMsg), baSuffix});
            updateFull();
        }
    }
    if (!strTrace.isEmpty())
        qCDebug(lcDevices).noquote() << strTrace;
    if (bRequestDrain)
        Q_EMIT signalSendMessages();
}

void ComDevice::enqueueBatch(std::vector<TxEntry> &vEntries)
{
    if (m_bStopRequested || vEntries.empty())
        return;
    bool bRequestDrain = false;
    QString strTrace;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        for (TxEntry &entry : vEntries) {
            if (dropsSends(entry.nMessages, &strTrace))
                continue;
            // An empty message is queued without its suffix, as it is sent alone.
            if (entry.msg.payloadSize() == 0)
                entry.baSuffix.clear();
            bRequestDrain = pushTx(std::move(entry)) || bRequestDrain;
        }
        updateFull();
    }
    vEntries.clear();
    if (!strTrace.isEmpty())
        qCDebug(lcDevices).noquote() << strTrace;
    if (bRequestDrain)
        Q_EMIT signalSendMessages();
}

QString ComDevice::takeMessagesForWrite()
{
    QString strMetadata;
    const qsizetype iMax = m_iMaxMessagesSizeTx;
    if (m_baTxBuffer.size() > iMax)
        return strMetadata;
    // A datagram back-end sends what is left of a buffer on its own: appending
    // the next message would merge two frames into one.
    if (!isStream() && !m_baTxBuffer.isEmpty())
        return strMetadata;
    while (!m_dqTxMessages.empty()) {
        TxEntry &head = m_dqTxMessages.front();
        const qsizetype iBefore = m_baTxBuffer.size();
        appendWireBytes(&m_baTxBuffer, head.msg, head.baSuffix);
        const qsizetype iBytes = m_baTxBuffer.size() - iBefore;
        if (iBefore + iBytes > iMax) {
            // A message that cannot fit even an empty buffer would block the queue
            // for ever: a stream takes what fits and leaves the rest at the head, a
            // datagram goes out whole on its own.
            if (iBefore > 0 || iBytes <= iMax) {
                m_baTxBuffer.truncate(iBefore);
                break;
            }
            if (isStream()) {
                dequeued(head);
                head.msg.m_strPayload.clear();
                head.msg.m_baPayload = m_baTxBuffer.mid(iMax);
                head.baSuffix.clear();
                // The rest stays at the head, the same messages.
                m_iTxQueuedBytes += head.msg.payloadSize();
                m_nTxQueuedMessages += head.nMessages;
                m_baTxBuffer.truncate(iMax);
                strMetadata = head.msg.m_strMetadata;
                break;
            }
        }
        strMetadata = head.msg.m_strMetadata;
        dequeued(head);
        m_dqTxBufferEnds.push_back(BufferedEnd{m_baTxBuffer.size(), head.nMessages});
        m_nTxBufferMessages += head.nMessages;
        m_dqTxMessages.pop_front();
        // A stream's peer sees the same bytes in one write as in many.
        if (!(m_bAppendMessages || gathersWrites()) || m_baTxBuffer.size() > iMax)
            break;
    }
    return strMetadata;
}

void ComDevice::slotSendMessages()
{
    if (m_bStopRequested) {
        beginDrain();
        return;
    }
    if (m_bNoPeer) {
        // The queue waits for a peer, whose coming drains it.
        beginDrain();
        rearmWriteTimer(false);
        return;
    }
    bool bIdle = false;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        bIdle = m_dqTxMessages.empty() && m_baTxBuffer.isEmpty();
        if (bIdle)
            m_bDrainRequested = false;
    }
    if (bIdle) {
        releaseFeeders();
        rearmWriteTimer(false);
        return;
    }
    bool bPending = false;
    bool bTookAll = true;
    m_bWaitingForStream = false;
    FlowControl::Feeders vReleased;
    QElapsedTimer timerSlice;
    timerSlice.start();
    for (;;) {
        // A stream that holds enough already is left to write it first.
        if (writeBacklog() >= kWriteAhead) {
            m_bWaitingForStream = true;
            break;
        }
        QByteArray baOut;
        QString strMetadata;
        {
            const QMutexLocker lock(&m_mutexTxQueue);
            strMetadata = takeMessagesForWrite();
            baOut = m_baTxBuffer;
        }
        const qint64 nWritten = baOut.isEmpty() ? 0 : write(baOut, strMetadata);
        if (nWritten > 0)
            noteTaken();
        // The buffer is no longer shared: what went out is cut off in place and
        // its room serves the next drain.
        baOut = QByteArray();
        {
            const QMutexLocker lock(&m_mutexTxQueue);
            if (nWritten > 0)
                bufferWritten(qsizetype(qMin<qint64>(nWritten, m_baTxBuffer.size())));
            bPending = !m_dqTxMessages.empty() || !m_baTxBuffer.isEmpty();
            // Emptied under the lock: the next message asks for a drain again.
            if (!bPending)
                m_bDrainRequested = false;
            updateFull();
            FlowControl::Feeders vLow = takeFeedersIfLow();
            vReleased.insert(vReleased.end(), vLow.begin(), vLow.end());
        }
        // Stop when everything went out, and yield to the timer when the device
        // took nothing.
        if (!bPending || nWritten <= 0) {
            bTookAll = nWritten > 0;
            break;
        }
        if (timerSlice.nsecsElapsed() > kDrainSliceNs)
            break;
    }
    // The sources held for this queue read again once it is low.
    FlowControl::release(vReleased);
    if (m_bWaitingForStream) {
        // Its notice of bytes written goes on; the timer only covers a lost one.
        if (m_pWriteTimer)
            m_pWriteTimer->start(qMax(kStreamRetryMs, m_iWriteTimer));
        return;
    }
    if (bPending && bTookAll) {
        // The device still takes data: go on right after the events waiting now.
        QMetaObject::invokeMethod(this, &ComDevice::slotSendMessages, Qt::QueuedConnection);
        return;
    }
    // Nobody to take it: the queue waits for a peer, holding no source.
    if (bPending && !hasPeer()) {
        setNoPeer(true);
        if (m_bNoPeer)
            return;
    }
    // Refused for now: the descriptor tells when the device takes data again.
    if (bPending && waitUntilWritable())
        return;
    rearmWriteTimer(bPending);
}

void ComDevice::watchWritable(int fd)
{
    renewNotifier(m_pWriteNotifier, fd, QSocketNotifier::Write, this);
    if (!m_pWriteNotifier)
        return;
    connect(m_pWriteNotifier, &QSocketNotifier::activated, this, [this] {
        // Level-triggered: off until the next drain finds the device full again.
        stopWriteNotice();
        slotSendMessages();
    });
}

bool ComDevice::waitUntilWritable()
{
    if (!m_pWriteNotifier)
        return false;
    if (m_pWriteTimer)
        m_pWriteTimer->stop();
    m_pWriteNotifier->setEnabled(true);
    return true;
}

void ComDevice::stopWriteNotice()
{
    if (m_pWriteNotifier)
        m_pWriteNotifier->setEnabled(false);
}

void ComDevice::slotWritten()
{
    noteTaken();
    if (m_bWaitingForStream && writeBacklog() < kWriteAhead)
        slotSendMessages();
}

void ComDevice::beginDrain()
{
    // Messages enqueued from now on ask for a drain of their own.
    const QMutexLocker lock(&m_mutexTxQueue);
    m_bDrainRequested = false;
}

void ComDevice::updateFull()
{
    m_bTxFull = m_txFlow.full(txFlowBytes(), txFlowEntries());
}

bool ComDevice::sendQueueFull() const
{
    return m_bTxFull;
}

bool ComDevice::firstTxMessage(Message *pMsg) const
{
    const QMutexLocker lock(&m_mutexTxQueue);
    if (m_dqTxMessages.empty())
        return false;
    *pMsg = m_dqTxMessages.front().msg;
    appendSuffix(*pMsg, m_dqTxMessages.front().baSuffix);
    return true;
}

void ComDevice::dropFirstTxMessage()
{
    dropFirstTxMessages(1);
}

QList<Message> ComDevice::firstTxMessages(qsizetype iMaxBytes, int nMax) const
{
    QList<Message> lMessages;
    const QMutexLocker lock(&m_mutexTxQueue);
    qsizetype iBytes = 0;
    for (const TxEntry &entry : m_dqTxMessages) {
        iBytes += entry.msg.payloadSize() + entry.baSuffix.size();
        if (lMessages.size() >= nMax || (!lMessages.isEmpty() && iBytes > iMaxBytes))
            break;
        lMessages.append(entry.msg);
        appendSuffix(lMessages.last(), entry.baSuffix);
    }
    return lMessages;
}

void ComDevice::dropFirstTxMessages(int n)
{
    noteTaken();
    FlowControl::Feeders vReleased;
    {
        const QMutexLocker lock(&m_mutexTxQueue);
        for (; n > 0 && !m_dqTxMessages.empty(); --n) {
            dequeued(m_dqTxMessages.front());
            m_dqTxMessages.pop_front();
        }
        updateFull();
        vReleased = takeFeedersIfLow();
    }
    FlowControl::release(vReleased);
}

bool ComDevice::txMessagesWaiting() const
{
    const QMutexLocker lock(&m_mutexTxQueue);
    return !m_dqTxMessages.empty();
}

void ComDevice::rearmWriteTimer(bool bPending)
{
    stopWriteNotice();
    if (!m_pWriteTimer)
        return;
    if (bPending)
        m_pWriteTimer->start(qMax(0, m_iWriteTimer));
    else
        m_pWriteTimer->stop();
}
