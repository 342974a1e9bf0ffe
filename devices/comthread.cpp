#include "devices/comthread.h"
#include "devices/deviceslog.h"

#include "core/deliverypass.h"
#include "core/messagecollector.h"
#include "core/prefetch.h"
#include "devices/comdevice.h"
#include "devices/comdevicefactory.h"
#include "devices/comobject.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Longer than any back-end's own wait (a child process gets 30 s to start).
std::atomic<int> s_iHandshakeTimeoutMs{45000};
std::atomic<qsizetype> s_iQueueHighBytes{ComThread::kQueueHighBytes};
std::atomic<int> s_iQueueHighEntries{ComThread::kQueueHighEntries};
// Heap a worker takes in before its device starts: about what a road's first
// burst allocates in it.
constexpr size_t kWarmHeapBytes = 2 * 1024 * 1024;

// The devices sent to by the delivery pass of this thread, waiting for the
// pass to end.
thread_local std::vector<ComThread *> t_vSendingTo;

} // namespace

// The framers of one user of the worker: a child's stdout and stderr apart.
// They make their messages in place at the end of the worker's queue.
struct ComThread::WorkerUser final : MessageCollector::Sink
{
    ComThread *pThread = nullptr;
    int iUser = -1;
    ComThread::Framing framing;
    std::unique_ptr<MessageCollector> aFramers[2];
    // The run in which what each framer keeps began.
    quint64 aPendingSince[2] = {0, 0};

    void apply()
    {
        for (const std::unique_ptr<MessageCollector> &pFramer : aFramers)
            pFramer->setFraming(framing.modes);
    }
    qsizetype pendingChars() const
    {
        qsizetype n = 0;
        for (const std::unique_ptr<MessageCollector> &pFramer : aFramers)
            n += pFramer->pendingChars();
        return n;
    }
    Message &place() override { return pThread->placeFramed(iUser, &framing.strSource); }
    void placed(Message &msg) override { pThread->placedFramed(msg); }
    QString spareText() override { return std::exchange(pThread->m_strSpareText, QString()); }
};

void WorkerGate::hold()
{
    QMutexLocker locker(&m_mutex);
    if (m_pThread)
        m_pThread->holdForSink();
}

void WorkerGate::release()
{
    QMutexLocker locker(&m_mutex);
    if (m_pThread)
        m_pThread->releaseForSink();
}

void WorkerGate::detach()
{
    QMutexLocker locker(&m_mutex);
    m_pThread = nullptr;
}

ComThread::ComThread(const QString &strSettingsFile, const QString &strKey, int eDeviceType, const QString &strDevice)
    : m_strSettingsFile(strSettingsFile)
    , m_strKey(strKey)
    , m_eDeviceType(eDeviceType)
    , m_strDevice(strDevice)
    , m_flow(QueueMark{qMax<qsizetype>(1, s_iQueueHighBytes.load()), qMax(1, s_iQueueHighEntries.load())})
    , m_pGate(std::make_shared<WorkerGate>(this))
{
    start(QThread::InheritPriority);
    m_semStarted.acquire();
}

ComThread::~ComThread()
{
    qCDebug(lcDevices) << "ComThread::~ComThread";
    // What a delivery pass still had for this device goes with it.
    t_vSendingTo.erase(std::remove(t_vSendingTo.begin(), t_vSendingTo.end(), this), t_vSendingTo.end());
    m_pGate->detach();
    quit();
    wait();
    qCDebug(lcDevices) << "ComThread::~ComThread: finished";
}

void ComThread::setHandshakeTimeout(int iMs)
{
    s_iHandshakeTimeoutMs = iMs;
}

int ComThread::handshakeTimeout()
{
    return s_iHandshakeTimeoutMs;
}

void ComThread::setQueueBounds(qsizetype iHighBytes, int iHighEntries)
{
    s_iQueueHighBytes = iHighBytes;
    s_iQueueHighEntries = iHighEntries;
}

qsizetype ComThread::queuedBytes() const
{
    const QMutexLocker locker(&m_mutexReceived);
    return m_iQueuedBytes;
}

int ComThread::queuedEntries() const
{
    const QMutexLocker locker(&m_mutexReceived);
    return int(m_dqReceived.size());
}

qsizetype ComThread::queuedPeakBytes() const
{
    const QMutexLocker locker(&m_mutexReceived);
    return m_iPeakBytes;
}

int ComThread::queuedPeakEntries() const
{
    const QMutexLocker locker(&m_mutexReceived);
    return m_iPeakEntries;
}

int ComThread::sinkHolds() const
{
    const QMutexLocker locker(&m_mutexReceived);
    return m_iSinkHolds;
}

void ComThread::holdForSink()
{
    const QMutexLocker locker(&m_mutexReceived);
    ++m_iSinkHolds;
    m_bInputHeld = true;
}

void ComThread::releaseForSink()
{
    {
        const QMutexLocker locker(&m_mutexReceived);
        if (m_iSinkHolds > 0)
            --m_iSinkHolds;
        // A burst of drops ends when nothing holds the source any longer, even
        // when no more input comes.
        if (m_iSinkHolds == 0 && !m_flow.sourceHeld())
            traceDropBurst();
        if (m_iSinkHolds > 0 || m_flow.sourceHeld() || !m_bInputHeld)
            return;
        m_bInputHeld = false;
    }
    Q_EMIT signalResumeInput();
}

void ComThread::run()
{
    qCDebug(lcDevices).noquote().nospace() << "ComThread::run: m_strSettingsFile=" << m_strSettingsFile
                                 << ", m_strKey=" << m_strKey << ", m_eDeviceType=" << m_eDeviceType
                                 << ", m_strDevice=" << m_strDevice;
    ComDevice *pDevice = createComDevice(m_eDeviceType, this, m_strSettingsFile, m_strKey);
    if (!pDevice) {
        qCDebug(lcDevices) << "ComThread::run: m_pComDevice is 0";
        m_semStarted.release();
        return;
    }
    connect(this, &ComThread::signalOpen, pDevice, &ComDevice::slotOpen);
    connect(this, &ComThread::signalClose, pDevice, &ComDevice::slotClose);
    connect(this, &ComThread::signalStartDevice, pDevice, &ComDevice::slotStartDevice);
    connect(this, &ComThread::signalStopDevice, pDevice, &ComDevice::slotStopDevice);
    connect(this, &ComThread::signalStartSimulation, pDevice, &ComDevice::slotStartSimulation);
    connect(this, &ComThread::signalStopSimulation, pDevice, &ComDevice::slotStopSimulation);
    connect(this, &ComThread::signalStartRead, pDevice, qOverload<>(&ComDevice::slotStartRead));
    connect(this, &ComThread::signalStopRead, pDevice, &ComDevice::slotStopRead);
    connect(this, &ComThread::signalPause, pDevice, &ComDevice::slotPause);
    connect(this, &ComThread::signalResumeInput, pDevice, &ComDevice::slotResumeInput);
    // Direct: the queue is filled in this thread and drained in the GUI thread.
    connect(
        pDevice, &ComDevice::signalMessageReceived, this, [this](const Message &msg) { queueReceived(msg, false); },
        Qt::DirectConnection);
    connect(
        pDevice, &ComDevice::signalConnectionEnded, this, [this] { queueReceived(Message(), true); },
        Qt::DirectConnection);
    m_pComDevice = pDevice;
    m_bIsRunning = true;
    m_semStarted.release();
    // Before the device's first event: what it frames and joins comes from
    // this thread's heap.
    Prefetch::warmHeap(kWarmHeapBytes);
    exec();
    qCDebug(lcDevices) << "ComThread::run: main loop has ended";
    {
        const QMutexLocker locker(&m_mutexReceived);
        traceDropBurst();
    }
    // The framers' timers belong to this thread, and so does the memory of
    // what it framed.
    m_vWorkerUsers.clear();
    freeAllDelivered();
    m_bTrimArmed = false;
    m_bIsRunning = false;
    m_pComDevice = nullptr;
    delete pDevice;
}

template<typename Request>
bool ComThread::handshake(Request request)
{
    quint64 uTicket = 0;
    {
        QMutexLocker locker(&m_mutexHandshake);
        uTicket = ++m_uRequested;
    }
    request();
    QMutexLocker locker(&m_mutexHandshake);
    return Thread::waitBounded(s_iHandshakeTimeoutMs.load(), [&](int iSliceMs) {
        if (m_uAnswered < uTicket)
            m_condHandshake.wait(&m_mutexHandshake, QDeadlineTimer(iSliceMs));
        return m_uAnswered >= uTicket;
    });
}

bool ComThread::waitForEnd(int iTimeoutMs)
{
    return Thread::waitBounded(iTimeoutMs, [this](int iSliceMs) { return wait(QDeadlineTimer(iSliceMs)); })
        || isFinished();
}

void ComThread::answerHandshake()
{
    QMutexLocker locker(&m_mutexHandshake);
    ++m_uAnswered;
    m_condHandshake.wakeAll();
}

bool ComThread::open(QString strKey)
{
    handOverSends();
    nextRun();
    ComDevice *pDevice = m_pComDevice;
    if (!m_bIsRunning || !pDevice) {
        qCDebug(lcDevices).noquote() << QStringLiteral("ComThread::open(%1): m_bIsRunning=%2, m_pComDevice=0x%3")
                                  .arg(strKey)
                                  .arg(int(m_bIsRunning.load()))
                                  .arg(quintptr(pDevice), 0, 16);
        return false;
    }
    if (!handshake([&] { Q_EMIT signalOpen(strKey); })) {
        qCDebug(lcDevices).noquote() << "ComThread::open: no answer from the device within" << s_iHandshakeTimeoutMs.load()
                           << "ms" << strKey;
        return false;
    }
    if (pDevice->isOpened()) {
        m_strKey = strKey;
        return true;
    }
    qCDebug(lcDevices).noquote() << "ComThread::open: failure on open " + strKey;
    return false;
}

void ComThread::close()
{
    handOverSends();
    nextRun();
    qCDebug(lcDevices) << "ComThread::close";
    ComDevice *pDevice = m_pComDevice;
    if (pDevice && m_bIsRunning && !handshake([&] { Q_EMIT signalClose(); }))
        qCDebug(lcDevices) << "ComThread::close: no answer from the device within" << s_iHandshakeTimeoutMs.load()
                           << "ms";
    // A closed device writes nothing: the sources it held read again (and
    // are held anew should they reach its queue while it is still full).
    if (pDevice)
        pDevice->releaseFeeders();
    qCDebug(lcDevices) << "ComThread::close: finished";
}

QString ComThread::errorString() const
{
    ComDevice *pDevice = m_pComDevice;
    return pDevice ? pDevice->errorString() : QString();
}

void ComThread::startDevice()
{
    handOverSends();
    Q_EMIT signalStartDevice();
}

void ComThread::stopDevice()
{
    handOverSends();
    nextRun();
    qCDebug(lcDevices) << "ComThread::stopDevice";
    if (ComDevice *pDevice = m_pComDevice)
        pDevice->cancelRead();
    Q_EMIT signalStopDevice();
    // What was received so far still reaches the items, which go next.
    deliverReceived();
    qCDebug(lcDevices) << "ComThread::stopDevice: finished";
}

void ComThread::startSimulation()
{
    handOverSends();
    Q_EMIT signalStartSimulation();
}

void ComThread::stopSimulation()
{
    handOverSends();
    Q_EMIT signalStopSimulation();
}

void ComThread::startRead()
{
    handOverSends();
    Q_EMIT signalStartRead();
}

void ComThread::stopRead()
{
    handOverSends();
    if (ComDevice *pDevice = m_pComDevice)
        pDevice->cancelRead();
    Q_EMIT signalStopRead();
}

void ComThread::pause()
{
    handOverSends();
    Q_EMIT signalPause();
}

void ComThread::postToWorker(std::function<void()> fn)
{
    if (ComDevice *pDevice = m_pComDevice)
        QMetaObject::invokeMethod(pDevice, std::move(fn), Qt::QueuedConnection);
}

int ComThread::addReceiver(std::function<void(const Message &)> fnDeliver, const Framing &framing,
                           std::function<void(MessageBatch &)> fnDeliverBatch)
{
    const int iUser = m_iNextUser++;
    m_vReceivers.push_back(Receiver{iUser, std::move(fnDeliver), std::move(fnDeliverBatch), QString(), QString()});
    postToWorker([this, iUser, framing] { addWorkerUser(iUser, framing); });
    return iUser;
}

void ComThread::removeReceiver(int iUser)
{
    for (Receiver &receiver : m_vReceivers) {
        if (receiver.iUser == iUser)
            receiver.iUser = -1;
    }
    if (m_iDelivering == 0)
        m_vReceivers.erase(std::remove_if(m_vReceivers.begin(), m_vReceivers.end(),
                                          [](const Receiver &receiver) { return receiver.iUser < 0; }),
                           m_vReceivers.end());
    postToWorker([this, iUser] {
        m_vWorkerUsers.erase(
            std::remove_if(m_vWorkerUsers.begin(), m_vWorkerUsers.end(),
                           [iUser](const std::unique_ptr<WorkerUser> &p) { return p->iUser == iUser; }),
            m_vWorkerUsers.end());
        const QMutexLocker locker(&m_mutexReceived);
        m_vPendingChars.erase(std::remove_if(m_vPendingChars.begin(), m_vPendingChars.end(),
                                             [iUser](const auto &entry) { return entry.first == iUser; }),
                              m_vPendingChars.end());
    });
}

void ComThread::setFraming(int iUser, const Framing &framing)
{
    postToWorker([this, iUser, framing] {
        if (WorkerUser *pUser = workerUser(iUser)) {
            pUser->framing = framing;
            pUser->apply();
        }
    });
}

void ComThread::setBinaryMode(int iUser, bool bBinary)
{
    postToWorker([this, iUser, bBinary] {
        if (WorkerUser *pUser = workerUser(iUser)) {
            pUser->framing.modes.bBinary = bBinary;
            for (const std::unique_ptr<MessageCollector> &pFramer : pUser->aFramers)
                pFramer->setBinaryMode(bBinary);
        }
    });
}

void ComThread::nextRun()
{
    postToWorker([this] { ++m_uRunEpoch; });
}

void ComThread::clearFraming(int iUser)
{
    postToWorker([this, iUser] {
        if (WorkerUser *pUser = workerUser(iUser)) {
            for (int i = 0; i < 2; ++i) {
                if (pUser->aPendingSince[i] < m_uRunEpoch)
                    pUser->aFramers[i]->clearBuffer();
            }
        }
        const QMutexLocker locker(&m_mutexReceived);
        for (auto &entry : m_vPendingChars) {
            if (entry.first == iUser)
                entry.second = 0;
        }
    });
}

void ComThread::feedReceived(const Message &msg)
{
    postToWorker([this, msg] { queueReceived(msg, false); });
}

qsizetype ComThread::pendingChars(int iUser) const
{
    const QMutexLocker locker(&m_mutexReceived);
    for (const auto &entry : m_vPendingChars) {
        if (entry.first == iUser)
            return entry.second;
    }
    return 0;
}

ComThread::WorkerUser *ComThread::workerUser(int iUser)
{
    for (const std::unique_ptr<WorkerUser> &pUser : m_vWorkerUsers) {
        if (pUser->iUser == iUser)
            return pUser.get();
    }
    return nullptr;
}

void ComThread::addWorkerUser(int iUser, const Framing &framing)
{
    auto pUser = std::make_unique<WorkerUser>();
    pUser->pThread = this;
    pUser->iUser = iUser;
    pUser->framing = framing;
    for (std::unique_ptr<MessageCollector> &pFramer : pUser->aFramers) {
        pFramer = std::make_unique<MessageCollector>();
        pFramer->setSink(pUser.get());
        pFramer->setFlushDeferral([this] { return flushDeferred(); });
    }
    pUser->apply();
    m_vWorkerUsers.push_back(std::move(pUser));
    const QMutexLocker locker(&m_mutexReceived);
    m_vPendingChars.emplace_back(iUser, 0);
}

bool ComThread::flushDeferred() const
{
    // Held input waits at its source; so do bytes the device or the kernel
    // holds that this thread has not read yet (a loaded machine kept it away).
    ComDevice *pDevice = m_pComDevice;
    return m_bInputHeld || (pDevice && pDevice->hasUnreadInput());
}

void ComThread::takeFramed(int iUser, Message &&msg, const QString *pstrSource)
{
    Message &mPlaced = placeFramed(iUser, pstrSource);
    mPlaced = std::move(msg);
    placedFramed(mPlaced);
}

Message &ComThread::placeFramed(int iUser, const QString *pstrSource)
{
    const bool bFramed = pstrSource != nullptr;
    const QString strNone;
    const QString &strSource = bFramed ? *pstrSource : strNone;
    if (m_vFramed.empty() || m_vFramed.back().iUser != iUser || m_vFramed.back().bConnectionEnded
        || m_vFramed.back().bFramed != bFramed || m_vFramed.back().strSource.constData() != strSource.constData()) {
        m_vFramed.push_back(Received{{}, iUser, false, 0, strSource, bFramed});
        makeRoom(m_vFramed.back().vMessages);
    }
    freeOneDelivered();
    MessageBatch &vMessages = m_vFramed.back().vMessages;
    // The room a few messages on was another core's last: fetched meanwhile.
    const size_t iAhead = vMessages.size() + Prefetch::kAhead;
    if (iAhead < vMessages.capacity())
        Prefetch::range(vMessages.data() + iAhead, sizeof(Message), Prefetch::forWrite);
    return vMessages.emplace_back();
}

void ComThread::placedFramed(const Message &msg)
{
    Received &entry = m_vFramed.back();
    // The queue's bound is memory: a framed line costs its record and its
    // text in UTF-16 beside the bytes it came from.
    entry.iBytes += entry.bFramed ? qsizetype(sizeof(Message)) + msg.m_baPayload.size() + 2 * msg.m_strPayload.size()
                                  : msg.payloadSize();
    // A flush of the timer comes outside any input: it goes up at once.
    if (!m_bFraming)
        publishFramed();
}

void ComThread::queueReceived(const Message &msg, bool bConnectionEnded)
{
    // What was read is kept: a back-end that can hold back stops before it
    // reads more, one that cannot loses what comes while the queue is full.
    ComDevice *pDevice = m_pComDevice;
    const bool bHolds = !pDevice || pDevice->holdsInput();
    if (!bHolds && !bConnectionEnded) {
        const QMutexLocker locker(&m_mutexReceived);
        if (m_flow.full(m_iQueuedBytes, qsizetype(m_dqReceived.size())) || m_iSinkHolds > 0) {
            ++m_uDropped;
            ++m_uBurstDropped;
            return;
        }
    }
    ++m_uInputs;
    m_iFramedHint = size_t(std::clamp(msg.payloadSize() / 48, qsizetype(1), qsizetype(4096)));
    m_bFraming = true;
    if (m_vWorkerUsers.empty()) {
        if (!bConnectionEnded)
            takeFramed(-1, Message(msg));
    } else if (bConnectionEnded) {
        // What waits for its end goes up before the end; the next connection starts empty.
        for (const std::unique_ptr<WorkerUser> &pUser : m_vWorkerUsers) {
            for (const std::unique_ptr<MessageCollector> &pFramer : pUser->aFramers) {
                if (pFramer->hasPending())
                    pFramer->flush(true);
                pFramer->clearBuffer();
            }
        }
    } else {
        const bool bApart = m_eDeviceType == ComObject::DT_PROCESS && msg.m_strMetadata == QLatin1String("stderr");
        const int iStream = bApart ? 1 : 0;
        for (const std::unique_ptr<WorkerUser> &pUser : m_vWorkerUsers) {
            if (msg.m_bComplete) {
                takeFramed(pUser->iUser, Message(msg));
                continue;
            }
            MessageCollector &framer = *pUser->aFramers[iStream];
            const bool bHadPending = framer.hasPending();
            const size_t nBefore = m_vFramed.size();
            framer.collect(QString(), msg, pUser->framing.strMetadataPrefix);
            // What waits now began in this run unless it is the rest of an older line.
            if (!bHadPending || m_vFramed.size() > nBefore)
                pUser->aPendingSince[iStream] = m_uRunEpoch;
        }
    }
    m_bFraming = false;
    if (bConnectionEnded)
        m_vFramed.push_back(Received{{}, -1, true, 0, QString(), false});
    publishFramed();
}

void ComThread::freeOneDelivered()
{
    while (m_iRecycleEntry < m_vRecycling.size()) {
        MessageBatch &vMessages = m_vRecycling[m_iRecycleEntry].vMessages;
        if (m_iRecycleMessage < vMessages.size()) {
            // The GUI thread read these last: what is freed a few messages
            // from now is fetched meanwhile (the message, then its text).
            Prefetch::along(vMessages, m_iRecycleMessage, Prefetch::forWrite);
            Message mGone(std::move(vMessages[m_iRecycleMessage++]));
            // A text no one else holds serves the next line.
            if (m_strSpareText.isNull() && mGone.m_strPayload.isDetached()
                && mGone.m_strPayload.capacity() <= kSpareTextChars)
                m_strSpareText = std::move(mGone.m_strPayload);
            return;
        }
        ++m_iRecycleEntry;
        m_iRecycleMessage = 0;
    }
}

void ComThread::adoptDelivered(std::vector<Received> &vFree)
{
    if (m_vSpent.empty())
        return;
    // Queued behind the ones still being freed; the entries already emptied
    // go to the caller.
    const auto itFreed = m_vRecycling.begin() + qsizetype(m_iRecycleEntry);
    for (auto it = m_vRecycling.begin(); it != itFreed; ++it) {
        // An emptied batch's room serves a later one: fresh pages cost a
        // fault each. A connection's end has no room to give.
        const size_t iRoom = it->vMessages.capacity() * sizeof(Message);
        if (iRoom > 0 && m_vSpareBatches.size() < kSpareBatches && m_iSpareBytes + iRoom <= kSpareBytes) {
            m_iSpareBytes += iRoom;
            m_vSpareBatches.push_back(std::move(it->vMessages));
        }
    }
    vFree.assign(std::make_move_iterator(m_vRecycling.begin()), std::make_move_iterator(itFreed));
    m_vRecycling.erase(m_vRecycling.begin(), itFreed);
    m_iRecycleEntry = 0;
    m_vRecycling.insert(m_vRecycling.end(), std::make_move_iterator(m_vSpent.begin()),
                        std::make_move_iterator(m_vSpent.end()));
    m_vSpent.clear();
}

void ComThread::freeAllDelivered()
{
    std::vector<Received> vFree;
    {
        const QMutexLocker locker(&m_mutexReceived);
        vFree.swap(m_vSpent);
    }
    // Freed after the lock.
    m_vRecycling.clear();
    m_iRecycleEntry = 0;
    m_iRecycleMessage = 0;
    m_vSpareBatches.clear();
    m_iSpareBytes = 0;
    m_strSpareText = QString();
}

void ComThread::makeRoom(MessageBatch &vMessages)
{
    if (!m_vSpareBatches.empty()) {
        vMessages.swap(m_vSpareBatches.back());
        m_vSpareBatches.pop_back();
        m_iSpareBytes -= vMessages.capacity() * sizeof(Message);
        // What is left in it was moved out when it was freed.
        vMessages.clear();
    }
    if (vMessages.capacity() < m_iFramedHint) {
        vMessages.reserve(m_iFramedHint);
        Prefetch::pagesForWrite(vMessages.data(), vMessages.capacity() * sizeof(Message));
    }
}

void ComThread::armTrim()
{
    // m_bTrimArmed is set: by the GUI thread, which posted this once, or by
    // the timer going round again.
    ComDevice *pDevice = m_pComDevice;
    if (!pDevice) {
        m_bTrimArmed = false;
        return;
    }
    m_uTrimInputs = m_uInputs;
    QTimer::singleShot(kTrimMs, pDevice, [this] {
        if (m_uInputs != m_uTrimInputs) {
            armTrim();
            return;
        }
        // A batch handed back from now on arms it again.
        m_bTrimArmed = false;
        freeAllDelivered();
    });
}

void ComThread::publishFramed()
{
    // What is left of older handed up batches is freed here, after the lock.
    std::vector<Received> vSpent;
    QMutexLocker locker(&m_mutexReceived);
    adoptDelivered(vSpent);
    for (auto &entry : m_vPendingChars) {
        if (WorkerUser *pUser = workerUser(entry.first))
            entry.second = pUser->pendingChars();
    }
    if (m_vFramed.empty())
        return;
    traceDropBurst();
    for (Received &received : m_vFramed) {
        m_iQueuedBytes += received.iBytes;
        m_dqReceived.push_back(std::move(received));
    }
    m_vFramed.clear();
    m_iPeakBytes = qMax(m_iPeakBytes, m_iQueuedBytes);
    m_iPeakEntries = qMax(m_iPeakEntries, int(m_dqReceived.size()));
    ComDevice *pDevice = m_pComDevice;
    const bool bHolds = !pDevice || pDevice->holdsInput();
    if (bHolds && m_flow.holdSource(m_iQueuedBytes, qsizetype(m_dqReceived.size())))
        m_bInputHeld = true;
    if (m_bDeliveryPosted)
        return;
    m_bDeliveryPosted = true;
    // Posted once the lock is free: the GUI thread it wakes does not wait for it.
    locker.unlock();
    postDelivery();
}

void ComThread::traceDropBurst()
{
    if (m_uBurstDropped == 0)
        return;
    qCDebug(lcDevices).noquote() << QStringLiteral(
                                        "ComThread::queueReceived: %1 received messages dropped, "
                                        "the queue to the GUI thread or a device it feeds was full (%2 in all)")
                                        .arg(m_uBurstDropped)
                                        .arg(m_uDropped.load());
    m_uBurstDropped = 0;
}

void ComThread::countSourceDrops(quint64 n, const QString &strWho)
{
    if (n == 0)
        return;
    m_uDropped += n;
    qCDebug(lcDevices).noquote() << QStringLiteral("ComThread::countSourceDrops: %1 received messages of %2 dropped by "
                                                   "%3 before they were read (%4 in all)")
                                        .arg(n)
                                        .arg(m_strKey, strWho)
                                        .arg(m_uDropped.load());
}

void ComThread::postDelivery()
{
    QMetaObject::invokeMethod(this, [this] { deliverReceived(kDeliveryBatch); }, Qt::QueuedConnection);
}

void ComThread::deliverReceived(int iMax)
{
    // A device this batch reaches with its send queue full holds this source.
    const DeliveryPass pass(m_pGate);
    if (pass.isNested()) {
        // Inside another pass of this thread (a script's wait serves events):
        // this batch waits for its end, so the order of the lines holds.
        DeliveryPass::runAfterPasses([pThis = QPointer<ComThread>(this)]() {
            if (pThis)
                pThis->postDelivery();
        });
        return;
    }
    std::vector<Received> vBatch;
    bool bResume = false;
    {
        const QMutexLocker locker(&m_mutexReceived);
        // A pass ends after iMax entries or kDeliveryBytes of payload, whichever
        // comes first (one chunk may carry thousands of lines).
        size_t n = 0;
        qsizetype iBytes = 0;
        while (n < m_dqReceived.size() && (iMax < 0 || (int(n) < iMax && iBytes < kDeliveryBytes))) {
            iBytes += m_dqReceived[n].iBytes;
            ++n;
        }
        m_iQueuedBytes -= iBytes;
        vBatch.reserve(n);
        vBatch.insert(vBatch.end(), std::make_move_iterator(m_dqReceived.begin()),
                       std::make_move_iterator(m_dqReceived.begin() + qsizetype(n)));
        m_dqReceived.erase(m_dqReceived.begin(), m_dqReceived.begin() + qsizetype(n));
        // The rest waits for the next pass, after the events queued meanwhile.
        if (iMax >= 0 && !m_dqReceived.empty())
            postDelivery();
        else if (iMax >= 0)
            m_bDeliveryPosted = false;
        // Reading goes on once the queue is down to a quarter of its bounds
        // (and no sink holds the source).
        const qsizetype iEntries = qsizetype(m_dqReceived.size());
        // Drops of a source that cannot wait end here too, even when no more input comes.
        if (m_iSinkHolds == 0 && m_flow.low(m_iQueuedBytes, iEntries))
            traceDropBurst();
        if (m_flow.releaseSource(m_iQueuedBytes, iEntries)) {
            bResume = m_iSinkHolds == 0;
            if (bResume)
                m_bInputHeld = false;
        }
    }
    if (bResume)
        Q_EMIT signalResumeInput();
    // A receiver that goes (or comes) meanwhile stays in the list, marked,
    // until the outermost pass ends.
    ++m_iDelivering;
    size_t iReceiver = m_vReceivers.size();
    // The receiver of the user at iReceiver, copied: a call may add a
    // receiver, which moves the list.
    std::function<void(const Message &)> fnDeliver;
    for (Received &received : vBatch) {
        if (received.bConnectionEnded) {
            Q_EMIT signalConnectionEnded();
            continue;
        }
        if (received.iUser < 0) {
            for (const Message &msg : received.vMessages)
                Q_EMIT signalMessageReceived(msg);
            continue;
        }
        const auto findReceiver = [&] {
            if (iReceiver < m_vReceivers.size() && m_vReceivers[iReceiver].iUser == received.iUser)
                return true;
            iReceiver = 0;
            while (iReceiver < m_vReceivers.size() && m_vReceivers[iReceiver].iUser != received.iUser)
                ++iReceiver;
            if (iReceiver >= m_vReceivers.size())
                return false;
            fnDeliver = m_vReceivers[iReceiver].fnDeliver;
            return true;
        };
        QString strSource;
        const auto takeSource = [&] {
            if (strSource.isNull() && !received.strSource.isNull()) {
                Receiver &receiver = m_vReceivers[iReceiver];
                if (receiver.strWorkerSource.constData() != received.strSource.constData()) {
                    receiver.strWorkerSource = received.strSource;
                    receiver.strSource = QString(received.strSource.constData(), received.strSource.size());
                }
                strSource = receiver.strSource;
            }
        };
        if (received.bFramed && !received.vMessages.empty() && findReceiver()
            && m_vReceivers[iReceiver].fnDeliverBatch) {
            takeSource();
            // Made in the worker's core: fetched a few messages ahead.
            Prefetch::each(received.vMessages, Prefetch::forWrite, [&](Message &msg) { msg.m_strSource = strSource; });
            // Copied: a call may add a receiver, which moves the list.
            const std::function<void(MessageBatch &)> fnDeliverBatch = m_vReceivers[iReceiver].fnDeliverBatch;
            fnDeliverBatch(received.vMessages);
            for (Message &msg : received.vMessages)
                msg.m_strSource = QString();
            continue;
        }
        for (Message &msg : received.vMessages) {
            if (!findReceiver())
                break;
            if (!received.bFramed) {
                fnDeliver(msg);
                continue;
            }
            takeSource();
            msg.m_strSource = strSource;
            fnDeliver(msg);
            // The worker frees the batch: it keeps no count of this thread's copy.
            msg.m_strSource = QString();
        }
    }
    // The worker that made the messages frees them (no allocator lock
    // between the threads), one for each it makes; what is left when no
    // more input comes is freed a moment later.
    bool bFirstSpent = false;
    {
        const QMutexLocker locker(&m_mutexReceived);
        bFirstSpent = m_vSpent.empty();
        if (bFirstSpent)
            m_vSpent.swap(vBatch);
        else
            m_vSpent.insert(m_vSpent.end(), std::make_move_iterator(vBatch.begin()),
                            std::make_move_iterator(vBatch.end()));
    }
    // One wake-up of the worker for it while its timer is not running.
    if (bFirstSpent && !m_bTrimArmed.exchange(true))
        postToWorker([this] { armTrim(); });
    if (--m_iDelivering == 0)
        m_vReceivers.erase(std::remove_if(m_vReceivers.begin(), m_vReceivers.end(),
                                          [](const Receiver &receiver) { return receiver.iUser < 0; }),
                           m_vReceivers.end());
}

void ComThread::handOverPendingSends()
{
    while (!t_vSendingTo.empty()) {
        ComThread *pSink = t_vSendingTo.back();
        t_vSendingTo.pop_back();
        pSink->handOverSends();
    }
}

void ComThread::keepSend(const ComDevice *pDevice, const Message &msg, const QByteArray &baSuffix)
{
    if (m_vSends.empty()) {
        // The pass hands what it sent over when it ends.
        if (t_vSendingTo.empty())
            DeliveryPass::atPassEnd(&ComThread::handOverPendingSends);
        t_vSendingTo.push_back(this);
    }
    const std::shared_ptr<InputGate> pFeeder = DeliveryPass::feeder();
    if (std::find(m_vSendFeeders.begin(), m_vSendFeeders.end(), pFeeder) == m_vSendFeeders.end())
        m_vSendFeeders.push_back(pFeeder);
    const qsizetype iLimit = pDevice->joinLimit();
    const qsizetype iText = msg.m_strPayload.size();
    // At most this many wire bytes (a UTF-16 unit gives at most 3 in UTF-8).
    const qsizetype iMost = (iText > 0 ? 3 * iText : msg.m_baPayload.size()) + baSuffix.size();
    if (iLimit <= 0 || iMost <= 0 || iMost > iLimit) {
        endJoin();
        m_vSends.push_back(ComDevice::TxEntry{msg, baSuffix});
        return;
    }
    if (!m_bJoining || m_vSends.back().msg.m_strMetadata != msg.m_strMetadata
        || m_vSends.back().msg.m_baPayload.size() + iMost > iLimit) {
        endJoin();
        ComDevice::TxEntry joined;
        joined.nMessages = 0;
        joined.msg.m_strMetadata = msg.m_strMetadata;
        joined.msg.m_baPayload.reserve(iLimit);
        m_vSends.push_back(std::move(joined));
        m_bJoining = true;
    }
    QByteArray &baJoined = m_vSends.back().msg.m_baPayload;
    ComDevice::appendWireBytes(&baJoined, msg, baSuffix);
    ++m_vSends.back().nMessages;
}

void ComThread::endJoin()
{
    if (!m_bJoining)
        return;
    m_bJoining = false;
    QByteArray &baJoined = m_vSends.back().msg.m_baPayload;
    if (baJoined.capacity() > 2 * baJoined.size())
        baJoined.squeeze();
}

void ComThread::handOverSends()
{
    if (m_vSends.empty())
        return;
    endJoin();
    t_vSendingTo.erase(std::remove(t_vSendingTo.begin(), t_vSendingTo.end(), this), t_vSendingTo.end());
    std::vector<std::shared_ptr<InputGate>> vFeeders;
    vFeeders.swap(m_vSendFeeders);
    ComDevice *pDevice = m_pComDevice;
    // The vector keeps its room for the next pass.
    if (pDevice)
        pDevice->enqueueBatch(m_vSends);
    m_vSends.clear();
    if (!pDevice)
        return;
    // Above the queue's mark the sources of the pass wait (or drop what they
    // cannot hold back) until the queue is low again.
    if (pDevice->sendQueueFull()) {
        for (const std::shared_ptr<InputGate> &pFeeder : vFeeders)
            pDevice->holdFeeder(pFeeder);
    }
}

std::shared_ptr<InputGate> ComThread::deliveringGate()
{
    return DeliveryPass::feeder();
}

void ComThread::slotSendCommand(Message msg)
{
    handOverSends();
    if (ComDevice *pDevice = m_pComDevice)
        pDevice->slotHandleCommand(msg);
}

void ComThread::slotSendMessage(Message msg)
{
    sendMessageWithSuffix(msg, QByteArray());
}

void ComThread::sendMessagesWithSuffix(const MessageBatch &vMessages, const QByteArray &baSuffix)
{
    const QByteArray baNone;
    ComDevice *pDevice = m_pComDevice;
    // Kept for the pass's end as sendMessageWithSuffix does, the checks made
    // once for the batch: no call on the way runs an event loop.
    const bool bKeep = pDevice && pDevice->writesFromQueue() && DeliveryPass::feeder();
    Prefetch::each(vMessages, Prefetch::forRead, [&](const Message &msg) {
        const QByteArray &baEnd = msg.m_bUnended ? baNone : baSuffix;
        if (bKeep)
            keepSend(pDevice, msg, baEnd);
        else
            sendMessageWithSuffix(msg, baEnd);
    });
}

void ComThread::sendMessageWithSuffix(const Message &msg, const QByteArray &baSuffix)
{
    ComDevice *pDevice = m_pComDevice;
    if (!pDevice)
        return;
    // Sent while a source hands up what it received: the pass's messages go
    // to the queue together once it ends.
    const std::shared_ptr<InputGate> pFeeder = DeliveryPass::feeder();
    if (pFeeder && pDevice->writesFromQueue()) {
        keepSend(pDevice, msg, baSuffix);
        return;
    }
    handOverSends();
    if (baSuffix.isEmpty())
        pDevice->slotSendMessage(msg);
    else
        pDevice->sendMessageWithSuffix(msg, baSuffix);
    // Sent while a source hands up what it received: above the queue's mark
    // that source waits (or drops what it cannot hold back) until the queue
    // is low again.
    if (pFeeder && pDevice->sendQueueFull())
        pDevice->holdFeeder(pFeeder);
}
