/*
 * Runs one device back-end in a thread of its own and relays between it and the GUI thread. Input
 * goes from the device's signals straight into the ComWorker, which frames it into the
 * ReceiveQueue, and the GUI thread drains that queue to the users' receivers. Framing changes
 * travel the other way as closures posted to the worker's event loop, while outgoing messages pass
 * through the SendBatcher. The two sides share atomic pointers to the back-end and the ComWorker,
 * which run() sets before its event loop and clears after it, so callers copy the pointer and test
 * it for null. Sends still waiting in the batcher are handed over before a command or a request,
 * which keeps their order.
 */
#include "devices/comthread.h"
#include "devices/deviceslog.h"

#include "core/deliverypass.h"
#include "devices/comdevice.h"
#include "devices/comdevicefactory.h"

#include <QDebug>

namespace {

// Read once by the constructor, which raises each to at least 1: bounds of 0 and 0 give a queue
// that counts as full at 1 byte or 1 entry.
std::atomic<qsizetype> s_iQueueHighBytes{ComThread::kQueueHighBytes};
std::atomic<int> s_iQueueHighEntries{ComThread::kQueueHighEntries};

} // namespace

ComThread::ComThread(const QString &strSettingsFile, const QString &strKey, int eDeviceType, const QString &strDevice)
    : m_strSettingsFile(strSettingsFile)
    , m_strKey(strKey)
    , m_eDeviceType(eDeviceType)
    , m_strDevice(strDevice)
    , m_queue(QueueMark{qMax<qsizetype>(1, s_iQueueHighBytes.load()), qMax(1, s_iQueueHighEntries.load())},
              ReceiveQueue::Outlets{[this](const Message &msg) { Q_EMIT signalMessageReceived(msg); },
                                    [this] { Q_EMIT signalConnectionEnded(); }, [this] { Q_EMIT signalResumeInput(); },
                                    [this] {
                                        if (ComWorker *pWorker = m_pWorker)
                                            pWorker->handedBack();
                                    }})
{
    start(QThread::InheritPriority);
    // Blocks until run() has published the back-end or given up, so comDevice() is settled once
    // the constructor returns.
    m_semStarted.acquire();
}

ComThread::~ComThread()
{
    qCDebug(lcDevices) << "ComThread::~ComThread";
    // Sinks may own the gate through a shared pointer for longer than this object lives, so it is
    // detached while the queue still exists.
    m_queue.detachGate();
    quit();
    // run() uses the members up to its last line, so they must not be destroyed before it has
    // returned.
    wait();
    qCDebug(lcDevices) << "ComThread::~ComThread: finished";
}

void ComThread::setQueueBounds(qsizetype iHighBytes, int iHighEntries)
{
    s_iQueueHighBytes = iHighBytes;
    s_iQueueHighEntries = iHighEntries;
}

void ComThread::run()
{
    qCDebug(lcDevices).noquote().nospace() << "ComThread::run: m_strSettingsFile=" << m_strSettingsFile
                                 << ", m_strKey=" << m_strKey << ", m_eDeviceType=" << m_eDeviceType
                                 << ", m_strDevice=" << m_strDevice;
    // Created here rather than in the constructor, so that the back-end belongs to this thread and
    // its queued slots run here.
    ComDevice *pDevice = createComDevice(m_eDeviceType, this, m_strSettingsFile, m_strKey);
    if (!pDevice) {
        qCDebug(lcDevices) << "ComThread::run: m_pComDevice is 0";
        // Without this release the constructor would wait forever. m_bIsRunning stays false, so
        // open() then fails at once.
        m_semStarted.release();
        return;
    }
    connectRunControl(pDevice);
    connect(this, &ComThread::signalResumeInput, pDevice, &ComDevice::slotResumeInput);
    // Lives on this stack frame, and so outlasts the back-end, which is deleted at the end of
    // run().
    ComWorker worker(pDevice, m_eDeviceType, m_queue);
    // Direct: the queue is filled in this thread and drained in the GUI thread.
    connect(
        pDevice, &ComDevice::signalMessageReceived, &worker, [&worker](const Message &msg) { worker.received(msg); },
        Qt::DirectConnection);
    connect(
        pDevice, &ComDevice::signalConnectionEnded, &worker, [&worker] { worker.connectionEnded(); },
        Qt::DirectConnection);
    m_pWorker = &worker;
    m_pComDevice = pDevice;
    m_bIsRunning = true;
    m_semStarted.release();
    exec();
    qCDebug(lcDevices) << "ComThread::run: main loop has ended";
    // From here on postToWorker and the queue's hand-back outlet find null and post nothing more.
    m_pWorker = nullptr;
    m_queue.tellDroppedInAll();
    // The framers' timers belong to this thread, and so does the memory of
    // what it framed.
    worker.shutDown();
    m_bIsRunning = false;
    m_pComDevice = nullptr;
    delete pDevice;
}

bool ComThread::open(QString strKey)
{
    ComDevice *pDevice = m_pComDevice;
    if (!m_bIsRunning || !pDevice) {
        qCDebug(lcDevices).noquote() << QStringLiteral("ComThread::open(%1): m_bIsRunning=%2, m_pComDevice=0x%3")
                                  .arg(strKey)
                                  .arg(int(m_bIsRunning.load()))
                                  .arg(quintptr(pDevice), 0, 16);
        return false;
    }
    QString strWait;
    if (!waitForAnswer(requestNumbered(Request::Open, strKey), &strWait)) {
        qCDebug(lcDevices).noquote() << "ComThread::open: no answer from the device" << strWait << strKey;
        return false;
    }
    // An answer only means the request was handled; the device's state tells whether it opened.
    // The key is taken over on success alone, so settingsKey() keeps the earlier one after a
    // failure.
    if (pDevice->isOpened()) {
        m_strKey = strKey;
        return true;
    }
    qCDebug(lcDevices).noquote() << "ComThread::open: failure on open " + strKey;
    return false;
}

void ComThread::close()
{
    qCDebug(lcDevices) << "ComThread::close";
    ComDevice *pDevice = m_pComDevice;
    QString strWait;
    if (pDevice && m_bIsRunning && !waitForAnswer(requestNumbered(Request::Close), &strWait))
        qCDebug(lcDevices).noquote() << "ComThread::close: no answer from the device" << strWait;
    // A closed device writes nothing: the sources it held read again, and
    // what its queue holds is discarded with a count.
    if (pDevice) {
        // Done even when the hand-shake timed out, so a silent back-end does not keep its sources
        // held.
        pDevice->releaseFeeders();
        pDevice->discardSends();
    }
    // What it dropped since the open, in all.
    m_queue.tellDroppedInAll();
    qCDebug(lcDevices) << "ComThread::close: finished";
}

QString ComThread::errorString() const
{
    ComDevice *pDevice = m_pComDevice;
    return pDevice ? pDevice->errorString() : QString();
}

void ComThread::beforeRequest(Request eRequest)
{
    handOverSends();
    if (eRequest == Request::Open || eRequest == Request::Close || eRequest == Request::StopDevice)
        nextRun();
    if (eRequest == Request::StopDevice || eRequest == Request::StopRead) {
        // Called directly from this thread: a worker blocked in a read would not get to a queued
        // request.
        if (ComDevice *pDevice = m_pComDevice)
            pDevice->cancelRead();
    }
}

void ComThread::stopDevice()
{
    qCDebug(lcDevices) << "ComThread::stopDevice";
    request(Request::StopDevice);
    // What was received so far still reaches the items, which go next.
    deliverReceived();
    qCDebug(lcDevices) << "ComThread::stopDevice: finished";
}

// The call is dropped silently when there is no worker. It runs later, so fn must own what it
// uses; the callers here capture by value.
void ComThread::postToWorker(std::function<void(ComWorker &)> fn)
{
    if (ComWorker *pWorker = m_pWorker)
        QMetaObject::invokeMethod(
            pWorker, [pWorker, fn = std::move(fn)] { fn(*pWorker); }, Qt::QueuedConnection);
}

int ComThread::addReceiver(std::function<void(MessageBatch &)> fnDeliver, const Framing &framing)
{
    // The receiver is registered before the worker learns the number, so no entry framed for this
    // user can arrive ahead of it.
    const int iUser = m_queue.addReceiver(std::move(fnDeliver));
    postToWorker([iUser, framing](ComWorker &worker) { worker.addUser(iUser, framing); });
    return iUser;
}

void ComThread::removeReceiver(int iUser)
{
    // The receiver goes at once, but the worker still frames for this number until the posted call
    // has run.
    m_queue.removeReceiver(iUser);
    postToWorker([iUser](ComWorker &worker) { worker.removeUser(iUser); });
}

void ComThread::setFraming(int iUser, const Framing &framing)
{
    postToWorker([iUser, framing](ComWorker &worker) { worker.setFraming(iUser, framing); });
}

void ComThread::setBinaryMode(int iUser, bool bBinary)
{
    postToWorker([iUser, bBinary](ComWorker &worker) { worker.setBinaryMode(iUser, bBinary); });
}

void ComThread::nextRun()
{
    postToWorker([](ComWorker &worker) { worker.nextRun(); });
}

// The worker compares run numbers: text that began waiting in run 3 is dropped once an open has
// made it run 4, while text begun in run 4 stays.
void ComThread::clearFraming(int iUser)
{
    postToWorker([iUser](ComWorker &worker) { worker.clearFraming(iUser); });
}

// Takes the same path as device input, so it too is dropped when the queue is full and the
// back-end cannot hold its input.
void ComThread::feedReceived(const Message &msg)
{
    postToWorker([msg](ComWorker &worker) { worker.received(msg); });
}

void ComThread::countSourceDrops(quint64 n, const QString &strWho)
{
    // Named as the device names itself in its traces.
    ComDevice *pDevice = m_pComDevice;
    m_queue.countSourceDrops(n, pDevice ? pDevice->deviceName() : m_strKey, strWho);
}

std::shared_ptr<InputGate> ComThread::deliveringGate()
{
    return DeliveryPass::feeder();
}

void ComThread::slotSendCommand(Message msg)
{
    // Messages sent earlier in the same delivery pass must reach the back-end before this command.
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
    m_sends.sendAll(vMessages, baSuffix);
}

void ComThread::sendMessageWithSuffix(const Message &msg, const QByteArray &baSuffix)
{
    m_sends.send(msg, baSuffix);
}
